// Pictures written into a small page: a new one property by property with its containers and
// payloads, the payload kinds and refusals (each leaving the section as it was), a picture held
// by a new paragraph, and a stored one moved, resized and given or relieved of its text, read back
// as the page model says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/op/apply/objects_support.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace testing::edit_page;
using namespace testing::op_apply;
using namespace objects_support;
namespace doc = testing::doc;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::EditKind;

namespace object_kind = store::object_kind;

// The two identities the tests give to what they add: the picture, and the paragraph that holds it
// when it does not stand on the page itself.
const ExGuid PIC = testing::exguid_of(90);
const ExGuid NEW_P = testing::exguid_of(91);

// PNG and SHOWN share the eight-byte PNG signature and differ only after it. Both are recognised
// as PNG, yet a test that stores one as the payload and the other as the shown raster can tell if
// they were swapped.
const Bytes PNG = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 7, 7, 7};
const Bytes SHOWN = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 5};
// Just the three bytes needed to be recognised as a JPEG. It also serves as the wrong kind of
// shown raster, which has to be a PNG.
const Bytes JPEG = {0xFF, 0xD8, 0xFF};
const Bytes XPS = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00};

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// The base from which the cases vary: an identity, a payload and a position, with no size, text or
// link. The position (36, 72) is stored as 1.0 and 2.0, two different values, so exchanged
// coordinates show up.
page::Image picture(Bytes bytes = PNG) {
    page::Image image;
    image.id = PIC;
    image.bytes = payload(std::move(bytes));
    image.layout.x = 36.0F;
    image.layout.y = 72.0F;
    return image;
}

std::string reference_of(const revisions::Guid& guid) {
    return content::payload_reference(guid);
}

// The picture written through a writer at the test's edit time.
[[nodiscard]] Result write_picture(section::Section& section, const page::Image& image,
                                   const std::optional<ExGuid>& target = std::nullopt,
                                   const write::RandomSource& random = write::system_random()) {
    // The clock is not handed to the writer. It is a named local so that it is still alive while
    // writer.picture runs; as an unnamed temporary it would be gone before the writer is even
    // made.
    const create::EditTime clock(AT);
    Writer writer{section, "Ann", SPACE, random};
    // Writes to the live section without sealing it. Tests that need the stored image seal it
    // afterwards, through reopened_page or seal_as.
    return writer.picture(image, target);
}

// Fills in nearly every part of a picture and compares the stored result exactly. The counting
// random source makes the new identities predictable; with the system source the containers could
// not be looked up by a GUID known beforehand.
TEST(OpApplyPicture, ANewPictureIsStoredPropertyByPropertyWithItsPayloads) {
    Opened o(page_section());
    page::Image image = picture();
    image.display = payload(SHOWN);
    // 72 by 36 points become 2.0 and 1.0, the reverse of the position's 1.0 and 2.0, so size and
    // position cannot stand in for each other unnoticed.
    image.size = page::Size{72.0F, 36.0F};
    image.alt = std::string("A cat");
    image.link = std::string("https://example.com/cat");
    image.text = page::Recognized{"Meow", {{0x10001CFE, {0x09, 0x04}}}};
    image.background = true;
    // The 3 is stored under 0x14001DF9, and the two listed properties follow it with their bytes
    // unchanged.
    image.printout = page::Printout{3, {{0x14003480, {1, 0, 0, 0}}, {0x1C001DFB, {0x41, 0x00}}}};
    ASSERT_TRUE(write_picture(*o.section, image, std::nullopt, counting()).has_value());

    // Each file-data object takes two draws, one for its own identity and one for the payload
    // reference it stores. The payload's container uses draws 0 and 1 and the shown raster's uses
    // 2 and 3, so adding a draw or changing the order breaks these lookups.
    const ExGuid container{drawn(0), 1};
    const ExGuid shown{drawn(2), 1};
    // In stored order. Entries with no bytes are of two sorts: Booleans, whose value is the top
    // bit of the identifier (0x88001D85 is 0x08001D85 set to true), and the two references at the
    // end, for which properties_of reports no bytes.
    const std::vector<std::pair<std::uint32_t, Bytes>> wanted = {
        {LAST_MODIFIED_TIME, le32(AT_TIME32)},
        {0x140034CD, f32(2.0F)},
        {0x140034CE, f32(1.0F)},
        {0x14001C14, f32(1.0F)},
        {0x14001C15, f32(2.0F)},
        {property::IMAGE_ALT_TEXT, utf16z("A cat")},
        {0x1C001E20, utf16z("https://example.com/cat")},
        {0x1C001C22, utf16z("Meow")},
        {0x10001CFE, {0x09, 0x04}},
        {0x88001D13, {}},
        {0x14001C3B, {0x09, 0x04, 0, 0}},
        {0x88001D85, {}},
        {0x14001DF9, le32(3)},
        {0x14003480, {1, 0, 0, 0}},
        {0x1C001DFB, {0x41, 0x00}},
        {0x20001C3F, {}},
        {0x200034C8, {}},
    };
    EXPECT_EQ(properties_of(*o.section, PIC), wanted);
    const auto& objects = view_of(*o.section).revision.objects;
    EXPECT_EQ(objects.at(PIC).jcid, object_kind::IMAGE);
    // The picture's GUID has to be entry 0 of the object's own GUID table; its compact IDs are
    // resolved through that table.
    EXPECT_EQ(objects.at(PIC).global_ids->at(0), PIC.guid);
    ASSERT_TRUE(objects.contains(container));
    EXPECT_EQ(objects.at(container).jcid, object_kind::FILE_DATA);
    // The reference is spelled out here instead of built with reference_of, which ties the helper
    // to a literal once. Draw 1 fills the GUID with 0x11, then the version mark turns byte 7 into
    // 0x41 and the variant mark turns byte 8 into 0x91, giving the groups 4111 and 9111.
    EXPECT_EQ(file_texts(*o.section, container),
              (std::pair{std::string("<ifndf>{11111111-1111-4111-9111-111111111111}"),
                         std::string(".png")}));
    ASSERT_TRUE(objects.contains(shown));
    EXPECT_EQ(objects.at(shown).jcid, object_kind::FILE_DATA);
    EXPECT_EQ(file_texts(*o.section, shown),
              (std::pair{reference_of(drawn(3)), std::string(".png")}));
    // Reads through the view taken when the section was opened. The write must therefore have
    // brought the live document up to date too, not just the stored objects.
    const auto* element = o.view->document.elements.at(PIC).kind.get<Kind::Image>();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->container, container);
    // The page lists the picture after its other objects.
    EXPECT_EQ(o.view->document.elements.at(PAGE).children,
              (std::vector{TITLE, OUTLINE, OUTLINE_B, PIC}));

    // From here on the check is on what a reader gets from the sealed image, not on the state in
    // memory.
    const auto page = reopened_page(*o.section);
    ASSERT_TRUE(page.has_value());
    const auto* read = on_page<page::Image>(*page, PIC);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(bytes_of(read->bytes), PNG);
    EXPECT_EQ(bytes_of(read->display), SHOWN);
    // The reader puts a printout's file name first; there is none here.
    EXPECT_TRUE(*read == image) << json_of(*page);
}

TEST(OpApplyPicture, APlainPictureCarriesTheDefaults) {
    Opened o(page_section());
    // No size, text, link or shown raster is given, and the list below has no identifiers for
    // them: an absent part is left out, not stored as an empty value. The printout flag is the
    // exception.
    ASSERT_TRUE(write_picture(*o.section, picture(JPEG)).has_value());
    // No printout is still written, as false; every picture is in English.
    EXPECT_EQ(ids_of(properties_of(*o.section, PIC)),
              (std::vector<std::uint32_t>{LAST_MODIFIED_TIME, 0x14001C14, 0x14001C15, 0x14001C3B,
                                          0x08001D85, 0x20001C3F}));
}

// Takes the kinds through the whole writer: the extension and object type of the container, the
// payload read back after reopening, and, for a refusal, a section that has not changed.
TEST(OpApplyPicture, PayloadKindsDecideTheStoredExtension) {
    struct Case {
        const char* name;
        Bytes bytes;
        // Absent and empty are different inputs. With no raster at all a PNG payload is fine,
        // while a raster of zero bytes is refused because it is not a PNG.
        std::optional<Bytes> display;
        bool printout;
        std::optional<std::pair<std::string, std::uint32_t>> stored;
        std::optional<ErrorKind> refusal;
    };
    // Two refusals are kept apart. ChooseAPictureKind means that the payload is not acceptable as
    // given, for instance an EMF with no raster beside it; ShownRasterIsAPng means that a raster
    // is there but is not a PNG, even when the payload itself is good.
    const std::vector<Case> cases = {
        {"BM alone",
         {0x42, 0x4D},
         {},
         false,
         std::pair{std::string(".bmp"), object_kind::FILE_DATA},
         {}},
        {"three JPEG bytes",
         JPEG,
         {},
         false,
         std::pair{std::string(".jpg"), object_kind::FILE_DATA},
         {}},
        {"a GIF",
         {0x47, 0x49, 0x46, 0x38, 0x37, 0x61},
         {},
         false,
         std::pair{std::string(".gif"), object_kind::FILE_DATA},
         {}},
        {"a TIFF",
         {0x4D, 0x4D, 0x00, 0x2A},
         {},
         false,
         std::pair{std::string(".tif"), object_kind::FILE_DATA},
         {}},
        {"a printed XPS",
         XPS,
         SHOWN,
         true,
         std::pair{std::string(".xps"), object_kind::XPS_FILE_DATA},
         {}},
        {"an XPS without its printout", XPS, SHOWN, false, {}, EditKind::ChooseAPictureKind},
        {"an XPS without its raster", XPS, {}, true, {}, EditKind::ChooseAPictureKind},
        {"an EMF beside its raster",
         metafile_header(),
         SHOWN,
         false,
         std::pair{std::string(".emf"), object_kind::FILE_DATA},
         {}},
        {"an EMF without its raster",
         metafile_header(),
         {},
         false,
         {},
         EditKind::ChooseAPictureKind},
        {"an EMF beside a JPEG", metafile_header(), JPEG, false, {}, EditKind::ShownRasterIsAPng},
        {"a placeable WMF beside its raster",
         {0xD7, 0xCD, 0xC6, 0x9A, 0x00, 0x00},
         SHOWN,
         false,
         std::pair{std::string(".wmf"), object_kind::FILE_DATA},
         {}},
        {"a WMF without its raster",
         {0x01, 0x00, 0x09, 0x00, 0x00, 0x03},
         {},
         false,
         {},
         EditKind::ChooseAPictureKind},
        {"one byte", {0x42}, {}, false, {}, EditKind::ChooseAPictureKind},
        {"a JPEG raster", PNG, JPEG, false, {}, EditKind::ShownRasterIsAPng},
        {"an empty raster", PNG, Bytes{}, false, {}, EditKind::ShownRasterIsAPng},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Kept in a variable because a refused case compares the section with these bytes
        // afterwards.
        const auto image_bytes = page_section();
        Opened o(image_bytes);
        page::Image image = picture(c.bytes);
        if (c.display) image.display = payload(*c.display);
        if (c.printout) image.printout = page::Printout{1, {}};
        const auto written = write_picture(*o.section, image, std::nullopt, counting());
        if (c.refusal) {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error(), OpError::failed(store::Error{*c.refusal, 0}));
            expect_untouched(*o.section, image_bytes);
            continue;
        }
        ASSERT_TRUE(written.has_value()) << written.error();
        // The payload's container takes the first draw whether or not there is a raster, so this
        // identity holds for every accepted case.
        const ExGuid container{drawn(0), 1};
        EXPECT_EQ(file_texts(*o.section, container).second, c.stored->first);
        // A printed XPS gets an object type of its own; the other accepted kinds share FILE_DATA.
        // The extension by itself would not show a wrong type.
        EXPECT_EQ(view_of(*o.section).revision.objects.at(container).jcid, c.stored->second);
        const auto page = reopened_page(*o.section);
        ASSERT_TRUE(page.has_value());
        ASSERT_NE(on_page<page::Image>(*page, PIC), nullptr);
        // The payload must come back byte for byte: the kind is read from its leading bytes, which
        // stay part of what is stored.
        EXPECT_EQ(bytes_of(on_page<page::Image>(*page, PIC)->bytes), c.bytes);
    }
}

TEST(OpApplyPicture, RefusedPicturesLeaveTheSectionAsItWas) {
    struct Case {
        const char* name;
        std::function<void(page::Image&)> change;
        OpError refusal;
        // Changes the page before it is opened, where `change` alters the picture. This and
        // `random` have default initialisers so that the other rows can leave them out.
        std::function<void(Objects&)> page = {};
        std::optional<write::RandomSource> random = {};
    };
    const auto store_error = [](ErrorKind kind) { return OpError::failed(store::Error{kind, 0}); };
    // Captures both numbers by value, because the returned function runs in the loop below, long
    // after the parameters w and h have ended.
    const auto sized = [](float w, float h) {
        return [w, h](page::Image& image) { image.size = page::Size{w, h}; };
    };
    // Each row spoils one thing in a picture that is otherwise accepted, so the refusal can come
    // only from that. "x without y", for example, starts from (36, 72) and clears just the 72.
    const std::vector<Case> cases = {
        {"no payload", [](page::Image& image) { image.bytes.reset(); },
         OpError::unsupported("A new picture needs its payload")},
        {"tags", [](page::Image& image) { image.tags.push_back(document::Tag{}); },
         OpError::unsupported("Set a picture's tags with their own op")},
        {"an identity in use", [](page::Image& image) { image.id = P1; },
         OpError::duplicate_identity(P1)},
        {"a zero width", sized(0, 10), store_error(EditKind::PictureSizeMustBePositive)},
        {"a negative height", sized(10, -1), store_error(EditKind::PictureSizeMustBePositive)},
        {"an infinite width", sized(INF, 10), store_error(EditKind::PictureSizeMustBePositive)},
        {"a NaN width", sized(NaN, 10), store_error(EditKind::PictureSizeMustBePositive)},
        {"x without y", [](page::Image& image) { image.layout.y.reset(); },
         store_error(EditKind::PicturePositionNeedsBothCoordinates)},
        {"a reserved width", [](page::Image& image) { image.layout.reserved_width = 10.0F; },
         store_error(EditKind::PictureHasNoReservedWidth)},
        {"an unknown text property",
         [](page::Image& image) {
             image.text = page::Recognized{"a", {{0x1C001D62, {1}}}};
         },
         store_error(EditKind::PictureTextStoresKnownProperties)},
        {"a text property of the wrong size",
         [](page::Image& image) {
             // The property itself is a known one: the full picture above stores it with two
             // bytes. Here it has three, so the size is what gets refused.
             image.text = page::Recognized{"a", {{0x10001CFE, {1, 2, 3}}}};
         },
         store_error(EditKind::PictureTextStoresKnownProperties)},
        {"an unknown printout property",
         [](page::Image& image) {
             // This identifier is the one under which the printout's own number is stored.
             // Accepting it in the extra list as well would put the same property into the object
             // twice.
             image.printout = page::Printout{1, {{0x14001DF9, {1, 0, 0, 0}}}};
         },
         store_error(EditKind::PrintoutStoresKnownProperties)},
        {"a printout property of the wrong size",
         [](page::Image& image) {
             image.printout = page::Printout{1, {{0x14003481, {1}}}};
         },
         store_error(EditKind::PrintoutStoresKnownProperties)},
        {"a page child list of bytes",
         {},
         store_error(EditKind::PageHasInvalidChildList),
         [](Objects& objects) {
             // Keeps the title and outlines reachable through the manifest once the page's list is
             // replaced by bytes. Otherwise the fixture would break for another reason than the
             // one tested.
             objects.at(MANIFEST).props = {doc::refs(CONTENTS, {PAGE, TITLE, OUTLINE, OUTLINE_B})};
             drop_prop(objects, PAGE, CHILDREN);
             objects.at(PAGE).props.push_back(doc::bytes(0x1C001C20, {1, 2, 3, 4}));
         }},
        {"a failing random source",
         {},
         store_error(FormatKind::SystemRandomSourceFailed),
         {},
         write::RandomSource([](std::span<std::uint8_t, 16>) { return false; })},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image_bytes = page_section(c.page);
        Opened o(image_bytes);
        page::Image image = picture();
        // Rows that spoil the page or the random source have no change to the picture, and calling
        // an empty std::function would throw.
        if (c.change) c.change(image);
        const auto written = write_picture(*o.section, image, std::nullopt,
                                           c.random.value_or(write::system_random()));
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), c.refusal) << written.error();
        // The comparison matters most for refusals that do not come from the picture's own values,
        // such as the bad child list or the failing random source: nothing prepared for the
        // picture may stay behind in the section.
        expect_untouched(*o.section, image_bytes);
    }
}

TEST(OpApplyPicture, ATinyPositiveSizePasses) {
    Opened o(page_section());
    page::Image image = picture();
    // The width is still above zero after conversion: 1e-40 / 36 is about 1982 of the smallest
    // float steps. A check that accepted only normal floats, or a conversion that flushed
    // subnormals to zero, would refuse this size.
    image.size = page::Size{1e-40F, 1.0F};
    ASSERT_TRUE(write_picture(*o.section, image).has_value());
}

// Child levels as OneNote writes them, so that a paragraph right under an outline reads at
// level 2 before and after an insertion.
std::vector<std::uint8_t> leveled_page() {
    return page_section([](Objects& objects) {
        // Both outlines and all three paragraphs get the same child level. One left out could read
        // at another level and make the comparison with the model fail.
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) {
            set_prop(objects, id, doc::u8(0x0C001C03, 1));
        }
    });
}

page::PageParagraph picture_paragraph(page::Image image) {
    page::PageParagraph p;
    p.id = NEW_P;
    // Has to agree with the level that leveled_page gives to a paragraph right under an outline;
    // the model comparison covers levels as well as content.
    p.level = 2;
    p.content.value = document::Box<page::Image>(std::move(image));
    return p;
}

// Inserts the picture through a page operation instead of calling the writer directly, so the new
// paragraph, its reference to the picture and the time stamp are all made by apply.
TEST(OpApplyPicture, ANewParagraphHoldsItsPicture) {
    page::Image image = picture();
    // Clears the position that picture() sets. With it left in place the insertion is refused, as
    // the last check of this test shows.
    image.layout = {};
    image.alt = std::string("inline");
    const auto bytes = leveled_page();
    expect_as_modelled(bytes, {PageOp::Insert{OUTLINE, P2, {picture_paragraph(image)}}}, {});

    Opened o(bytes);
    ASSERT_TRUE(
        apply(*o.section, "Ann", edit_of({PageOp::Insert{OUTLINE, P2, {picture_paragraph(image)}}}))
            .has_value());
    const auto& paragraph = o.view->document.elements.at(NEW_P);
    // The picture hangs from the paragraph as its one content, where a page-level picture is
    // listed among the page's children.
    EXPECT_EQ(paragraph.contents, std::vector{PIC});
    EXPECT_EQ(stored_u32(*o.section, NEW_P, LAST_MODIFIED_TIME), AT_TIME32);
    const auto page = reopened_page(*o.section);
    ASSERT_TRUE(page.has_value());

    // A paragraph's picture has no place of its own on the page.
    expect_as_modelled(bytes, {PageOp::Insert{OUTLINE, P2, {picture_paragraph(picture())}}},
                       OpError::unsupported("A paragraph picture has no position of its own"));
}

// The small page with a page-level picture committed to it: at (36, 72), 108 by 72 points set by
// nobody, with the text "cat".
Bytes with_picture() {
    Opened o(page_section());
    page::Image image = picture();
    // 108 by 72 points are stored as 3.0 and 2.0. The flag is set to false explicitly, so that the
    // picture matches the `kept` layouts which later tests compare it with.
    image.layout.max_width = 108.0F;
    image.layout.max_height = 72.0F;
    image.layout.width_set_by_user = false;
    image.alt = std::string("cat");
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(write_picture(*o.section, image).has_value());
    auto sealed = o.section->seal_as({});
    // Two things are asked: that sealing did not fail, and that it had something to write. An
    // empty result would mean that the picture did not reach the section.
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    return o.section->image();
}

TEST(OpApplyPicture, AStoredPictureChangesInPlace) {
    const Bytes image = with_picture();
    // Must repeat the layout with_picture stores. If the two drift apart, each case would also
    // change what it means to leave alone, and the text-only cases would write layout properties.
    document::Layout kept;
    kept.x = 36.0F;
    kept.y = 72.0F;
    kept.max_width = 108.0F;
    kept.max_height = 72.0F;
    kept.width_set_by_user = false;
    // Starts from a fresh copy of `kept` each time, so a case states only its difference and
    // cannot affect the next one.
    const auto with = [&](const std::function<void(document::Layout&)>& change) {
        document::Layout layout = kept;
        change(layout);
        return layout;
    };
    struct Case {
        const char* name;
        PageOp::Picture op;
        // The stored properties after the change: present, and removed.
        std::vector<std::pair<std::uint32_t, Bytes>> present;
        std::vector<std::uint32_t> removed;
        std::optional<OpError> refusal;
    };
    // An operation carries the complete wanted layout and text, not a difference, so anything left
    // out is asked to go. Moving x to 72 stores 2.0 for both coordinates, as y was 72 already.
    // Setting only the user flag stores width 3.0 and height 2.0 beside it.
    const std::vector<Case> cases = {
        {"moved",
         {PIC, with([](auto& l) { l.x = 72.0F; }), "cat"},
         {{0x14001C14, f32(2.0F)}, {0x14001C15, f32(2.0F)}},
         {},
         {}},
        {"relieved of its size",
         {PIC, with([](auto& l) {
              l.max_width.reset();
              l.max_height.reset();
              l.width_set_by_user.reset();
          }),
          "cat"},
         {},
         {property::LAYOUT_MAX_WIDTH, property::LAYOUT_MAX_HEIGHT,
          property::IS_LAYOUT_SIZE_SET_BY_USER},
         {}},
        {"sized by the user",
         {PIC, with([](auto& l) { l.width_set_by_user = true; }), "cat"},
         {{property::LAYOUT_MAX_WIDTH, f32(3.0F)},
          {property::LAYOUT_MAX_HEIGHT, f32(2.0F)},
          {0x88001CBD, {}}},
         {},
         {}},
        {"without its text", {PIC, kept, std::nullopt}, {}, {property::IMAGE_ALT_TEXT}, {}},
        {"with another text",
         {PIC, kept, "dog"},
         {{property::IMAGE_ALT_TEXT, utf16z("dog")}},
         {},
         {}},
        {"dropping its place",
         {PIC, with([](auto& l) {
              // Both coordinates are cleared together, and that is still refused: a picture on the
              // page may be moved but cannot give up its place.
              l.x.reset();
              l.y.reset();
          }),
          "cat"},
         {},
         {},
         OpError::unsupported("A picture position needs both coordinates")},
        {"not a picture", {P1, kept, "cat"}, {}, {}, OpError::unsupported("Select a picture")},
        {"missing",
         {testing::exguid_of(99), kept, "cat"},
         {},
         {},
         OpError::target_unavailable(testing::exguid_of(99))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Covers the refused cases completely, so the loop goes on to stored properties only when
        // the operation is meant to succeed.
        expect_as_modelled(image, {c.op}, c.refusal);
        if (c.refusal) continue;
        Opened o(image);
        const auto before = properties_of(*o.section, PIC);
        // Applied at LATER and not at the time the picture was written. With equal times the stamp
        // check at the end would pass even if nothing had been stamped.
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({c.op}, LATER)).has_value());
        const auto after = properties_of(*o.section, PIC);
        for (const auto& property : c.present) {
            // Looks for identifier and bytes together, so a property that is there with its old
            // value does not count as found.
            EXPECT_NE(std::ranges::find(after, property), after.end())
                << std::hex << property.first;
        }
        const auto ids = ids_of(after);
        // Removal is checked by identifier alone. The fixture stores the user flag as false, so
        // the false form is the one that has to disappear.
        for (const auto id : c.removed) {
            EXPECT_EQ(std::ranges::find(ids, id), ids.end()) << std::hex << id;
        }
        // The picture is stamped whichever part changed, including when the only change is that
        // its text was removed.
        EXPECT_EQ(stored_u32(*o.section, PIC, LAST_MODIFIED_TIME), LATER_TIME32);
    }
}

// Asks for exactly the layout and text the picture already has. The operation still succeeds and
// counts as an edit of the picture, but the time is the only value that may differ.
TEST(OpApplyPicture, AnUnchangedPictureTakesOnlyItsTime) {
    const Bytes image = with_picture();
    Opened o(image);
    auto before = properties_of(*o.section, PIC);
    document::Layout kept;
    kept.x = 36.0F;
    kept.y = 72.0F;
    kept.max_width = 108.0F;
    kept.max_height = 72.0F;
    kept.width_set_by_user = false;
    ASSERT_TRUE(
        apply(*o.section, "Ann", edit_of({PageOp::Picture{PIC, kept, "cat"}}, LATER)).has_value());
    auto after = properties_of(*o.section, PIC);
    // The same identifiers in the same order, which also makes it valid to index both lists with
    // one counter below.
    ASSERT_EQ(ids_of(after), ids_of(before));
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].first == LAST_MODIFIED_TIME) {
            // LATER is 600,000,000 ticks of 100 nanoseconds after the first edit, which is 60
            // seconds, so the stored 32-bit time has to be greater by 60.
            EXPECT_EQ(after[i].second, le32(LATER_TIME32));
        } else {
            EXPECT_EQ(after[i], before[i]) << std::hex << after[i].first;
        }
    }
}

}  // namespace
}  // namespace onestore::op::apply
