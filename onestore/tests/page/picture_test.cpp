/*
 * Checks how elements of a revision become the page values Image, Attachment and Recording. Most
 * tests start from with_files, add an element under PICTURE or ATTACHMENT, append raw properties
 * where the element kind alone cannot express the case, and read the result back through
 * read_picture or read_attachment. The element has to be added before its raw properties, because
 * those are written into the stored element. The tests under PictureRealFiles parse section
 * fixtures instead, and check that payloads are views of the section image which stay readable
 * after the document is gone.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {
namespace {

namespace property = store::property;

using document::Element;
using document::Field;
using document::Kind;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using testing::ByteVector;
using testing::exguid_of;
using testing::doc::ElementRevision;
using testing::doc::utf16le;

// The numbers only have to differ, since the identities serve as keys into the elements of a
// revision. ABSENT is never added to a revision, which makes it the dangling reference in the
// payload tests.
const ExGuid PICTURE = exguid_of(1);
const ExGuid ATTACHMENT = exguid_of(2);
const ExGuid FILE_A = exguid_of(3);
const ExGuid FILE_B = exguid_of(4);
const ExGuid SIDE_FILE = exguid_of(5);
const ExGuid TEXT = exguid_of(6);
const ExGuid ABSENT = exguid_of(7);
const ExGuid DEFINITION = exguid_of(8);

// The two contents differ in length (7 and 6 bytes) as well as in value, so a reader that swaps
// two payloads cannot pass.
const ByteVector BYTES_A{0x89, 'P', 'N', 'G', 1, 2, 3};
const ByteVector BYTES_B{'G', 'I', 'F', '8', '9', 'a'};

// The payload is set from a span over the argument, and a span owns nothing. Pass a vector that
// lives as long as the revision, as BYTES_A and BYTES_B do; a temporary would bind to the
// parameter just as well.
Kind::File in_store(const ByteVector& bytes) {
    Kind::File file;
    file.reference.value = files::FileDataReference::Internal{testing::guid_of(9)};
    file.extension = ".png";
    file.payload = std::span<const std::uint8_t>(bytes);
    return file;
}

// Two files with bytes, one kept beside the store, and a rich text that is not a file.
ElementRevision with_files() {
    // Each call builds a new revision, so a case can add to it without affecting the next one.
    ElementRevision revision;
    revision.add(FILE_A, in_store(BYTES_A));
    revision.add(FILE_B, in_store(BYTES_B));
    // No payload is set on this one, only an external reference. A read that points here succeeds
    // and gives no bytes.
    Kind::File side;
    side.reference.value = files::FileDataReference::External{"{guid}.onebin"};
    revision.add(SIDE_FILE, side);
    revision.text(TEXT, "not a file");
    return revision;
}

// Appends an object reference as a raw property, after whatever the element's own set already
// holds. Repeated calls keep their order, which the tests for the first matching property depend
// on. An empty id list is stored as a property with an empty list, which is not the same as having
// no property.
void refer(ElementRevision& revision, const ExGuid& id, std::uint32_t property,
           std::vector<ExGuid> ids) {
    auto& extra = revision.at(id).extra;
    // The first set in extra is the element's own. It has to exist before front() may be called,
    // so it is created on first use.
    if (extra.empty()) extra.emplace_back();
    extra.front().push_back(Field{property, Field::Objects{std::move(ids)}});
}

// Looks the element up in the same revision that is passed for resolving its references, so
// PICTURE must have been added beforehand.
[[nodiscard]] std::expected<Image, Error> read_picture(const ElementRevision& revision) {
    return Image::read(revision.revision(), PICTURE, revision.revision().elements.at(PICTURE));
}

// Counterpart of read_picture; ATTACHMENT must have been added beforehand.
[[nodiscard]] std::expected<Attachment, Error> read_attachment(const ElementRevision& revision) {
    return Attachment::read(revision.revision(), ATTACHMENT,
                            revision.revision().elements.at(ATTACHMENT));
}

// Copies the viewed bytes so that payloads compare by value and not by address. A missing payload
// gives nullopt, which stays distinct from a payload of zero bytes, which gives an empty vector.
std::optional<ByteVector> contents(const Payload& payload) {
    if (!payload) return std::nullopt;
    return ByteVector(payload->begin(), payload->end());
}

// The two payloads take different routes: bytes comes from the container field (FILE_A), display
// from the raw WEB_PICTURE_CONTAINER14 property (FILE_B). The filename is set but the printout
// flag is not, and printout is expected to be absent, so a name alone does not make a printout.
TEST(PictureRead, TakesEveryFieldFromItsElement) {
    ElementRevision revision = with_files();
    Kind::Image kind;
    kind.container = FILE_A;
    kind.filename = "scan.pdf";
    kind.alt = "A cat";
    kind.picture_width = 72.0f;
    kind.picture_height = 36.0f;
    kind.background = true;
    kind.link = "https://example.com/cat";
    // The builder returns a reference, so the layout and tags set through it land in the stored
    // element that is read and compared below.
    auto& element = revision.add(PICTURE, kind);
    element.layout.edit().x = 10.0f;
    element.layout.edit().max_width = 200.0f;
    document::Tag tag;
    tag.definition = DEFINITION;
    tag.status = 4;
    element.tags = {tag};
    refer(revision, PICTURE, property::WEB_PICTURE_CONTAINER14, {FILE_B});

    const auto image = read_picture(revision);
    // The streamed error() is evaluated only when the assertion fails, which is exactly when there
    // is an error to print. A failed ASSERT also leaves the test, so the dereferences below are
    // not reached without a value.
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->id, PICTURE);
    EXPECT_EQ(image->layout, revision.at(PICTURE).layout);
    // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
    // inside the braces.
    EXPECT_EQ(image->size, (Size{72.0f, 36.0f}));
    EXPECT_EQ(contents(image->bytes), BYTES_A);
    EXPECT_EQ(contents(image->display), BYTES_B);
    EXPECT_EQ(image->alt, "A cat");
    EXPECT_TRUE(image->background);
    EXPECT_EQ(image->printout, std::nullopt);
    EXPECT_EQ(image->tags, std::vector<document::Tag>{tag});
    EXPECT_EQ(image->link, "https://example.com/cat");
    EXPECT_EQ(image->text, std::nullopt);
}

// Background is a plain flag, so absence reads as false, while the other properties keep absence
// visible as a null payload or an empty optional.
TEST(PictureRead, AbsentPropertiesGiveAbsentFieldsAndFalse) {
    ElementRevision revision = with_files();
    revision.add(PICTURE, Kind::Image{});
    const auto image = read_picture(revision);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->bytes, nullptr);
    EXPECT_EQ(image->display, nullptr);
    EXPECT_EQ(image->size, std::nullopt);
    EXPECT_EQ(image->alt, std::nullopt);
    EXPECT_FALSE(image->background);
    EXPECT_EQ(image->printout, std::nullopt);
    EXPECT_EQ(image->link, std::nullopt);
    EXPECT_EQ(image->text, std::nullopt);
}

// One table drives both readers, although a picture stores its dimensions in picture_width and
// picture_height and an attachment in icon_width and icon_height. A width of 72 without a height
// gives no size at all, not a size with a zero in it.
TEST(PictureRead, SizeNeedsBothDimensions) {
    struct Case {
        std::optional<float> width;
        std::optional<float> height;
        std::optional<Size> expected;
    };
    const std::vector<Case> cases{
        {72.0f, 18.0f, Size{72.0f, 18.0f}},
        {72.0f, std::nullopt, std::nullopt},
        {std::nullopt, 18.0f, std::nullopt},
    };
    for (const auto& c : cases) {
        ElementRevision picture = with_files();
        Kind::Image image;
        image.picture_width = c.width;
        image.picture_height = c.height;
        picture.add(PICTURE, image);
        ElementRevision attached = with_files();
        Kind::Attachment attachment;
        attachment.icon_width = c.width;
        attachment.icon_height = c.height;
        attached.add(ATTACHMENT, attachment);

        const auto read_image = read_picture(picture);
        const auto read_file = read_attachment(attached);
        ASSERT_TRUE(read_image.has_value() && read_file.has_value());
        // The two flags identify the failing case by which dimensions it had, width first.
        EXPECT_EQ(read_image->size, c.expected) << c.width.has_value() << c.height.has_value();
        EXPECT_EQ(read_file->size, c.expected) << c.width.has_value() << c.height.has_value();
    }
}

// Where the four payload references of the two readers point, and what each gives.
enum class Slot { PictureFile, PictureDisplay, AttachmentFile, AttachmentPreview };

// Builds both elements on every call, so slot_bytes can read either, but puts the target in the
// chosen slot only. An empty target leaves the reference out altogether.
void point(ElementRevision& revision, Slot slot, const std::optional<ExGuid>& target) {
    Kind::Image image;
    Kind::Attachment attachment;
    // The other reference of the same reader succeeds, so that a failure is the slot's own.
    switch (slot) {
        case Slot::PictureFile:
            image.container = target;
            break;
        case Slot::PictureDisplay:
            image.container = FILE_A;
            break;
        case Slot::AttachmentFile:
            attachment.container = target;
            break;
        case Slot::AttachmentPreview:
            attachment.container = FILE_A;
            attachment.preview = target;
            break;
    }
    revision.add(PICTURE, image);
    revision.add(ATTACHMENT, attachment);
    // The display reference is a raw property, not a field set on the kind, so it can be written
    // only after add has stored the element. Without a target nothing is appended, which is the
    // case of no reference and not that of an empty list.
    if (slot == Slot::PictureDisplay && target)
        refer(revision, PICTURE, property::WEB_PICTURE_CONTAINER14, {*target});
}

// The result has two layers because the test tells two outcomes apart: an error means the reader
// refused the element, while an empty optional means the read succeeded and the slot has no bytes.
[[nodiscard]] std::expected<std::optional<ByteVector>, Error> slot_bytes(
    const ElementRevision& revision, Slot slot) {
    if (slot == Slot::PictureFile || slot == Slot::PictureDisplay) {
        ASSIGN_OR_RETURN(const auto image, read_picture(revision));
        return contents(slot == Slot::PictureFile ? image.bytes : image.display);
    }
    ASSIGN_OR_RETURN(const auto attachment, read_attachment(revision));
    return contents(slot == Slot::AttachmentFile ? attachment.bytes : attachment.preview);
}

// Runs five targets against four slots, 20 reads in all. Which error is expected depends on the
// reader and not on the slot: PictureDisplay pointing at TEXT gets FILE_A as its container, so the
// read fails on the display reference alone and reports CanvasImageDataHasTheWrongType, the same
// as PictureFile would. A file kept beside the store is no error and reads like having no
// reference.
TEST(PayloadLookup, FindsFileBytesOrRefusesWhatIsNoFile) {
    struct Target {
        const char* name;
        std::optional<ExGuid> target;
        // Picture sentence, attachment sentence; none when the read succeeds.
        std::optional<ErrorKind> picture_error;
        std::optional<ErrorKind> attachment_error;
        std::optional<ByteVector> bytes;
    };
    const std::vector<Target> targets{
        {"no reference", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {"a file in the store", FILE_B, std::nullopt, std::nullopt, BYTES_B},
        {"a file beside the store", SIDE_FILE, std::nullopt, std::nullopt, std::nullopt},
        {"no element", ABSENT, ModelKind::MissingCanvasImageData,
         ModelKind::MissingCanvasAttachmentData, std::nullopt},
        {"a rich text", TEXT, ModelKind::CanvasImageDataHasTheWrongType,
         ModelKind::CanvasAttachmentDataHasTheWrongType, std::nullopt},
    };
    const std::map<Slot, const char*> slots{{Slot::PictureFile, "picture file"},
                                            {Slot::PictureDisplay, "picture display"},
                                            {Slot::AttachmentFile, "attached file"},
                                            {Slot::AttachmentPreview, "attachment preview"}};
    for (const auto& [slot, slot_name] : slots) {
        const bool picture = slot == Slot::PictureFile || slot == Slot::PictureDisplay;
        for (const auto& t : targets) {
            ElementRevision revision = with_files();
            point(revision, slot, t.target);
            const auto bytes = slot_bytes(revision, slot);
            // Picks the column for the reader that owns this slot; an empty entry means that the
            // read has to succeed.
            const auto error = picture ? t.picture_error : t.attachment_error;
            if (error) {
                ASSERT_FALSE(bytes.has_value()) << slot_name << ", " << t.name;
                // The whole Error is compared, so its second member has to be 0 as well as the
                // kind being right.
                EXPECT_EQ(bytes.error(), (Error{*error, 0})) << slot_name << ", " << t.name;
            } else {
                ASSERT_TRUE(bytes.has_value()) << slot_name << ", " << t.name << bytes.error();
                // After the dereference both sides are still optionals, so a target without bytes
                // is matched by nullopt.
                EXPECT_EQ(*bytes, t.bytes) << slot_name << ", " << t.name;
            }
        }
    }
}

// The reader takes the first property that has the right id, holds object references and has a
// non-empty list, and from that list the first identity. With {FILE_B, FILE_A} in one property the
// display is BYTES_B; with FILE_A and FILE_B in two properties it is BYTES_A. The cases write raw
// properties because duplicates and wrong value types have to be possible.
TEST(PayloadLookup, TheShownRasterIsTheFirstNonEmptyReferenceOfTheOwnSet) {
    struct Case {
        const char* name;
        std::function<void(ElementRevision&)> fields;
        std::optional<ByteVector> expected;
    };
    const std::vector<Case> cases{
        {"an empty list is passed over",
         [](ElementRevision& r) {
             refer(r, PICTURE, property::WEB_PICTURE_CONTAINER14, {});
             refer(r, PICTURE, property::WEB_PICTURE_CONTAINER14, {FILE_B});
         },
         BYTES_B},
        {"a byte value of that id is passed over",
         [](ElementRevision& r) {
             // Same id as the reference that follows but a different type of value, so matching on
             // the id alone would stop here and find no file.
             r.bytes(PICTURE, property::WEB_PICTURE_CONTAINER14, {1, 2, 3, 4});
             refer(r, PICTURE, property::WEB_PICTURE_CONTAINER14, {FILE_B});
         },
         BYTES_B},
        {"the first identity of the list",
         [](ElementRevision& r) {
             refer(r, PICTURE, property::WEB_PICTURE_CONTAINER14, {FILE_B, FILE_A});
         },
         BYTES_B},
        {"the first of two properties",
         [](ElementRevision& r) {
             refer(r, PICTURE, property::WEB_PICTURE_CONTAINER14, {FILE_A});
             refer(r, PICTURE, property::WEB_PICTURE_CONTAINER14, {FILE_B});
         },
         BYTES_A},
        {"another property's reference is not the raster",
         [](ElementRevision& r) { refer(r, PICTURE, 0x20001C3F, {FILE_B}); }, std::nullopt},
        {"a nested set is not searched",
         [](ElementRevision& r) {
             auto& extra = r.at(PICTURE).extra;
             // Two sets are made so that the element's own, at index 0, stays empty and the
             // reference sits only at index 1. The reader looks at the own set and finds no
             // display.
             extra.resize(2);
             extra[1].push_back(Field{property::WEB_PICTURE_CONTAINER14, Field::Objects{{FILE_B}}});
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        ElementRevision revision = with_files();
        revision.add(PICTURE, Kind::Image{});
        // Runs after add, because the callbacks edit the element stored under PICTURE.
        c.fields(revision);
        const auto image = read_picture(revision);
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
        EXPECT_EQ(contents(image->display), c.expected) << c.name;
    }
}

// Gives the four bytes under which a stored number is expected to appear among a printout's
// properties.
ByteVector u32_bytes(std::uint32_t value) {
    ByteVector out;
    testing::push_u32(out, value);
    return out;
}

// Adds one zero 16-bit unit after the text, the form in which a printout's file name is expected.
// For example "a" becomes 61 00 00 00.
ByteVector terminated(const std::string& utf8) {
    ByteVector out = utf16le(utf8);
    out.push_back(0);
    out.push_back(0);
    return out;
}

// The printout flag decides first: with no flag, or with false, there is no printout even if a
// page number or file name is stored. With the flag set, the page is the first PRINTOUT_PAGE value
// of exactly 4 bytes, otherwise 0. The 2-byte value {2, 0} therefore gives page 0 and not 2, and
// ahead of 7 and 8 it leaves 7 as the page. Page numbers do not appear in the list of stored
// properties.
TEST(PictureRead, PrintoutPageAndStoredProperties) {
    struct Case {
        const char* name;
        std::optional<bool> printout;
        std::optional<std::string> filename;
        std::function<void(ElementRevision&)> fields;
        std::optional<Printout> expected;
    };
    const auto none = [](ElementRevision&) {};
    const std::vector<Case> cases{
        {"not a printout", std::nullopt, "a.pdf",
         [](ElementRevision& r) { r.u32(PICTURE, property::PRINTOUT_PAGE, 3); }, std::nullopt},
        {"printout false", false, "a.pdf", none, std::nullopt},
        {"no page number reads as 0", true, std::nullopt, none, Printout{0, {}}},
        {"a page number of 2 bytes is passed over", true, std::nullopt,
         [](ElementRevision& r) {
             r.bytes(PICTURE, property::PRINTOUT_PAGE, {2, 0});
         },
         Printout{0, {}}},
        {"the first page number of 4 bytes", true, std::nullopt,
         [](ElementRevision& r) {
             r.bytes(PICTURE, property::PRINTOUT_PAGE, {2, 0});
             r.u32(PICTURE, property::PRINTOUT_PAGE, 7);
             r.u32(PICTURE, property::PRINTOUT_PAGE, 8);
         },
         Printout{7, {}}},
        {"the file name first, terminated, then the printout's properties in stored order", true,
         "R\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.pdf",
         [](ElementRevision& r) {
             // Eight properties go in and five come out, behind the file name. Left out are
             // 0x14009999, the marked 0x1C001DFC and the reference under 0x1C001D84; the byte
             // value under that same id is kept. The raw 0x1C001DD7 is kept too, although the file
             // name already supplies an entry with that id, so ids may repeat in the result. Order
             // follows storage and not the id: 0x14003481 comes before 0x14003480.
             r.u32(PICTURE, 0x14003481, 5);
             r.u32(PICTURE, 0x14009999, 6);
             r.bytes(PICTURE, 0x1C001DFB, {1, 2, 3});
             r.mark(PICTURE, 0x1C001DFC);
             refer(r, PICTURE, 0x1C001D84, {FILE_A});
             r.bytes(PICTURE, 0x1C001D84, {9});
             r.u32(PICTURE, 0x14003480, 4);
             r.bytes(PICTURE, 0x1C001DD7, {0x41, 0});
         },
         Printout{0,
                  {{0x1C001DD7, terminated("R\xC3\xA9sum\xC3\xA9 \xF0\x9F\x98\x80.pdf")},
                   {0x14003481, u32_bytes(5)},
                   {0x1C001DFB, {1, 2, 3}},
                   {0x1C001D84, {9}},
                   {0x14003480, u32_bytes(4)},
                   {0x1C001DD7, {0x41, 0}}}}},
    };
    for (const auto& c : cases) {
        ElementRevision revision = with_files();
        Kind::Image kind;
        kind.printout = c.printout;
        kind.filename = c.filename;
        revision.add(PICTURE, kind);
        c.fields(revision);
        const auto image = read_picture(revision);
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
        EXPECT_EQ(image->printout, c.expected) << c.name;
    }
}

// An expected nullopt means that no text value is made at all, which is how empty, all-zero and
// all-white-space input must read. White space only counts against the text when nothing else is
// there: " ok " keeps its spaces.
TEST(PictureRead, RecognisedText) {
    struct Case {
        const char* name;
        ByteVector stored;
        std::optional<std::string> expected;
    };
    // Writes 16-bit units directly, since unpaired surrogates cannot be expressed through a
    // conversion from valid UTF-8.
    const auto units = [](std::initializer_list<std::uint16_t> list) {
        ByteVector out;
        for (const auto unit : list) testing::push_u16(out, unit);
        return out;
    };
    // The odd last byte goes before the zeros are trimmed: of the 7 bytes ending in 0x7F, three
    // whole units remain, a 0 0, and trimming leaves "a". A replaced surrogate becomes U+FFFD,
    // which is not white space, so a space followed by 0xDC00 still counts as text. Two literals
    // need care: "b" starts a new literal because it would otherwise be read as a hex digit of the
    // escape before it, and "a\0b" needs its explicit length because construction from a plain
    // pointer stops at the zero.
    const std::vector<Case> cases{
        {"trailing zeros removed", units({'a', 'b', 'c', 0, 0, 0}), "abc"},
        {"only spaces", units({' ', ' ', ' '}), std::nullopt},
        {"only zeros", units({0, 0}), std::nullopt},
        {"only Unicode white space", units({0x3000, 0x00A0, '\t', 0x2028, 0x0085}), std::nullopt},
        {"empty", {}, std::nullopt},
        {"leading and trailing spaces kept", units({' ', 'o', 'k', ' ', 0}), " ok "},
        {"an odd last byte is ignored", {'a', 0, 'b', 0, 'c', 0, 'd'}, "abc"},
        {"an unpaired surrogate is replaced", units({'a', 0xD800, 'b', 0xDC00}),
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"},
        {"a surrogate pair is one character", units({0xD83D, 0xDE00}), "\xF0\x9F\x98\x80"},
        {"a zero inside is kept", units({'a', 0, 'b'}), std::string("a\0b", 3)},
        {"trailing zeros before an odd last byte", {'a', 0, 0, 0, 0, 0, 0x7F}, "a"},
        {"white space before a replaced surrogate", units({' ', 0xDC00, 0}), " \xEF\xBF\xBD"},
        {"longer than a short string",
         units({'r', 'e', 'c', 'o', 'g', 'n', 'i', 's', 'e', 'd', ' ', 0x00E9, 't', 'e', 'x', 't',
                0x20AC, 0}),
         "recognised \xC3\xA9text\xE2\x82\xAC"},
    };
    for (const auto& c : cases) {
        ElementRevision revision = with_files();
        revision.add(PICTURE, Kind::Image{});
        revision.bytes(PICTURE, property::RICH_EDIT_TEXT_UNICODE, c.stored);
        const auto image = read_picture(revision);
        ASSERT_TRUE(image.has_value()) << c.name << ": " << image.error();
        // There is no text to look into here, so the checks that dereference it have to be
        // skipped.
        if (!c.expected) {
            EXPECT_EQ(image->text, std::nullopt) << c.name;
            continue;
        }
        ASSERT_TRUE(image->text.has_value()) << c.name;
        // The last case is the one that exceeds the floor in the capacity check: its text takes 20
        // bytes of UTF-8, so the limit there is 20, while the shorter texts are held to 15.
        EXPECT_EQ(image->text->text, *c.expected) << c.name;
        // Held in no more room than it takes.
        EXPECT_LE(image->text->text.capacity(), std::max<std::size_t>(c.expected->size(), 15))
            << c.name;
        EXPECT_TRUE(image->text->stored.empty()) << c.name;
    }
}

// The marked text property carries no bytes and is passed over, so the first byte value, "Hello",
// becomes the text. The later "Second" is neither used as text nor listed among the stored
// properties, and 0x1C001D62 is left out as well. Both 0x10001CFE values survive, each in its own
// place, so the stored list must not be reduced to one entry per id.
TEST(PictureRead, RecognisedTextCarriesItsPropertiesInStoredOrder) {
    ElementRevision revision = with_files();
    revision.add(PICTURE, Kind::Image{});
    revision.bytes(PICTURE, 0x10001CFE, {1, 0});
    revision.mark(PICTURE, property::RICH_EDIT_TEXT_UNICODE);
    revision.bytes(PICTURE, 0x1C001D61, {7, 7, 7});
    revision.bytes(PICTURE, property::RICH_EDIT_TEXT_UNICODE, utf16le("Hello"));
    revision.bytes(PICTURE, property::RICH_EDIT_TEXT_UNICODE, utf16le("Second"));
    revision.bytes(PICTURE, 0x1C001D62, {5});
    revision.bytes(PICTURE, 0x10001CFE, {2, 0});

    const auto image = read_picture(revision);
    ASSERT_TRUE(image.has_value()) << image.error();
    ASSERT_TRUE(image->text.has_value());
    EXPECT_EQ(image->text->text, "Hello");
    const std::vector<StoredProperty> expected{
        {0x10001CFE, {1, 0}}, {0x1C001D61, {7, 7, 7}}, {0x10001CFE, {2, 0}}};
    EXPECT_EQ(image->text->stored, expected);
}

// Container and preview name different files, so exchanging them would show. The same tag is given
// twice and both copies are expected back. No recording identity is set, hence no recording.
TEST(AttachmentRead, TakesEveryFieldFromItsElement) {
    ElementRevision revision = with_files();
    Kind::Attachment kind;
    kind.container = FILE_A;
    kind.preview = FILE_B;
    kind.filename = "report.docx";
    kind.source_path = "C:\\Users\\me\\report.docx";
    kind.icon_width = 36.0f;
    kind.icon_height = 40.5f;
    auto& element = revision.add(ATTACHMENT, kind);
    element.layout.edit().y = 3.0f;
    document::Tag tag;
    tag.definition = DEFINITION;
    element.tags = {tag, tag};

    const auto attachment = read_attachment(revision);
    ASSERT_TRUE(attachment.has_value()) << attachment.error();
    EXPECT_EQ(attachment->id, ATTACHMENT);
    EXPECT_EQ(attachment->filename, "report.docx");
    EXPECT_EQ(attachment->source_path, "C:\\Users\\me\\report.docx");
    EXPECT_EQ(attachment->size, (Size{36.0f, 40.5f}));
    EXPECT_EQ(attachment->layout, revision.at(ATTACHMENT).layout);
    EXPECT_EQ(contents(attachment->bytes), BYTES_A);
    EXPECT_EQ(contents(attachment->preview), BYTES_B);
    EXPECT_EQ(attachment->recording, std::nullopt);
    EXPECT_EQ(attachment->tags, (std::vector<document::Tag>{tag, tag}));

    // Adding under the same identity again replaces the element, so this read starts from nothing.
    // A missing file name reads as an empty string, while a missing source path stays absent.
    revision.add(ATTACHMENT, Kind::Attachment{});
    const auto bare = read_attachment(revision);
    ASSERT_TRUE(bare.has_value()) << bare.error();
    EXPECT_EQ(bare->filename, "");
    EXPECT_EQ(bare->source_path, std::nullopt);
    EXPECT_EQ(bare->bytes, nullptr);
    EXPECT_EQ(bare->preview, nullptr);
}

// The recording identity alone decides whether there is a recording. Its type is the stored one if
// present, even against the name: "song.mp3" with a stored 2 stays 2, and a stored 7 is passed
// through. Otherwise Recording::kind_of judges the file name, and 1 is used when it has no answer
// or there is no name. A missing duration stays missing.
TEST(AttachmentRead, Recording) {
    const Guid id = testing::guid_of(42);
    struct Case {
        const char* name;
        std::optional<Guid> recording_id;
        std::optional<std::uint32_t> type;
        std::optional<std::string> filename;
        std::optional<std::uint32_t> duration;
        std::optional<Recording> expected;
    };
    const std::vector<Case> cases{
        {"no recording identity", std::nullopt, 2, "clip.wmv", 1000, std::nullopt},
        {"stored type", id, 2, "song.mp3", 1500, Recording{id, 2, 1500}},
        {"stored type passes unchecked", id, 7, "song.mp3", std::nullopt, Recording{id, 7, {}}},
        {"type from the file name", id, std::nullopt, "clip.Mpg", 10, Recording{id, 2, 10}},
        {"a name that does not say is audio", id, std::nullopt, "notes.txt", std::nullopt,
         Recording{id, 1, {}}},
        {"no name is audio", id, std::nullopt, std::nullopt, std::nullopt, Recording{id, 1, {}}},
    };
    for (const auto& c : cases) {
        ElementRevision revision = with_files();
        Kind::Attachment kind;
        kind.recording_id = c.recording_id;
        kind.recording_type = c.type;
        kind.filename = c.filename;
        kind.recording_duration = c.duration;
        revision.add(ATTACHMENT, kind);
        const auto attachment = read_attachment(revision);
        ASSERT_TRUE(attachment.has_value()) << c.name << ": " << attachment.error();
        EXPECT_EQ(attachment->recording, c.expected) << c.name;
    }
}

// The part after the last dot is compared as a whole and without regard to ASCII case: "a.b.wav"
// gives 1, but "a.wav.txt" gives nothing. A dot is required, so "wav" fails, yet nothing has to
// stand before it, so ".wav" passes. An unknown extension returns nullopt here; falling back to
// audio is left to the attachment reader.
TEST(RecordingKind, FromTheFileNameExtension) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> expected;
    };
    const std::vector<Case> cases{
        {"Song.MP3", 1},
        {".wav", 1},
        {"talk.WmA", 1},
        {"clip.Mpg", 2},
        {"x.avi", 2},
        {"x.WMV", 2},
        {"a.b.wav", 1},
        {"a.mpeg", std::nullopt},
        {"a.mp", std::nullopt},
        {"wav", std::nullopt},
        {"noextension", std::nullopt},
        {"ends.", std::nullopt},
        {"a.wav.txt", std::nullopt},
        {"", std::nullopt},
        // Only ASCII letters are lowered.
        {"a.\xC3\x89wa", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Recording::kind_of(c.name), c.expected) << c.name;
    }
}

// TEXT and FILE_A both exist in the revision, so it is the kind of the element that ends the
// process and not a failed lookup. A reference to an element of the wrong kind is different: that
// comes back as an Error. Each statement runs in a child process, so the second check still runs
// after the first has died, and the message is matched against what the child writes to stderr.
TEST(PictureReadDeath, OtherKindsAreTheCallersFault) {
    ElementRevision revision = with_files();
    const auto& elements = revision.revision().elements;
    EXPECT_DEATH((void)Image::read(revision.revision(), TEXT, elements.at(TEXT)),
                 "broken invariant");
    EXPECT_DEATH((void)Attachment::read(revision.revision(), FILE_A, elements.at(FILE_A)),
                 "broken invariant");
}

// Every payload slot of a page: its pictures and attached files, in outlines and tables too.
void payloads_in(const std::vector<PageParagraph>& paragraphs, std::vector<const Payload*>& out);

// Recurses together with the overload for paragraph lists: each table cell goes back through that
// one, so tables inside tables are reached. This is why the other overload is declared ahead of
// this one. Content of other kinds adds nothing.
void payloads_in(const ParagraphContent& content, std::vector<const Payload*>& out) {
    if (const auto* image = content.get_if<Image>()) {
        // The addresses of the slots are collected, not the payloads, so they are good only while
        // the page exists unchanged. Empty slots are included.
        out.insert(out.end(), {&image->bytes, &image->display});
    } else if (const auto* file = content.get_if<Attachment>()) {
        out.insert(out.end(), {&file->bytes, &file->preview});
    } else if (const auto* box = content.get_if<ParagraphContent::TableBox>()) {
        for (const auto& row : box->table->rows) {
            for (const auto& cell : row.cells) payloads_in(cell.paragraphs, out);
        }
    }
}

void payloads_in(const std::vector<PageParagraph>& paragraphs, std::vector<const Payload*>& out) {
    for (const auto& paragraph : paragraphs) payloads_in(paragraph.content, out);
}

// Handles the pictures and files placed directly on the page and descends into outlines for the
// rest. The result points into the given page, which must outlive it, and it includes slots
// without a payload, so callers have to test each one before reading through it.
std::vector<const Payload*> payloads_of(const Page& page) {
    std::vector<const Payload*> out;
    for (const auto& object : page.objects) {
        if (const auto* image = std::get_if<Image>(&object.value)) {
            out.insert(out.end(), {&image->bytes, &image->display});
        } else if (const auto* file = std::get_if<Attachment>(&object.value)) {
            out.insert(out.end(), {&file->bytes, &file->preview});
        } else if (const auto* outline = std::get_if<Outline>(&object.value)) {
            payloads_in(outline->paragraphs, out);
        }
    }
    return out;
}

// A page's pictures and attached files view the section image and keep it alive: kept alone,
// after the store, index and document are gone, they still hold the bytes the store held.
TEST(PictureRealFiles, PayloadsViewTheImageAndOutliveTheDocument) {
    // Has to come first, since the rest of the test reads a file located relative to the real
    // fixtures.
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto path = base::testing::real_fixtures().parent_path() / "sections" / "pictures.one";
    // Both vectors live outside the block below, which owns the image, store, index, document and
    // pages. When the block ends, the payloads in kept are the only holders left in this test,
    // while expected has its own copies of the bytes taken earlier. Entries are pushed in pairs,
    // so equal indexes belong together.
    std::vector<Payload> kept;
    std::vector<ByteVector> expected;
    {
        const auto image = store::make_image(base::testing::read_file(path));
        auto store = store::Store::parse(image);
        ASSERT_TRUE(store.has_value()) << store.error();
        auto index = revisions::RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << index.error();
        auto document = document::Document::parse(*index);
        ASSERT_TRUE(document.has_value()) << document.error();
        const auto pages = document->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        // True if the whole payload lies within the image's memory; one that ends exactly at the
        // image's end still counts. Bytes copied elsewhere would fall outside the range. It reads
        // through the payload, so empty ones must be filtered out first.
        const auto inside = [&image](const Payload& payload) {
            return payload->data() >= image->data() &&
                   payload->data() + payload->size() <= image->data() + image->size();
        };
        for (const auto& [space, id] : *pages) {
            const auto* revision = document->spaces.at(space).active();
            ASSERT_NE(revision, nullptr);
            auto page = Page::from_revision(*revision, id);
            ASSERT_TRUE(page.has_value()) << page.error();
            for (const Payload* payload : payloads_of(*page)) {
                if (!*payload) continue;
                EXPECT_TRUE(inside(*payload)) << "a copy, not a view of the image";
                // Stores the payload itself and not the pointer to it, because the page that the
                // pointer leads into is destroyed at the end of this turn of the loop.
                kept.push_back(*payload);
                expected.emplace_back((*payload)->begin(), (*payload)->end());
            }
        }
    }
    // With nothing kept, the loop below would pass without having compared anything.
    ASSERT_FALSE(kept.empty());
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(ByteVector(kept[i]->begin(), kept[i]->end()), expected[i]);
    }
}

// Every picture and attached file of every revision of the real sections, with the bytes of the
// file data they name.
TEST(PictureRealFiles, EveryPictureAndAttachedFileReads) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Payload sizes read, by file name.
    std::map<std::string, std::multiset<std::size_t>> sizes;
    // One entry is added for each attachment element read, so the same file met in two revisions
    // would be listed twice.
    std::map<std::string, std::vector<std::string>> names;
    for (const auto& [path, document] : testing::section_documents()) {
        ASSERT_TRUE(document.has_value()) << path << ": " << document.error();
        // References into a std::map stay valid while other keys are inserted, so this one can be
        // used for the whole document. Sizes are gathered in a multiset because the order of
        // reading should not matter but repeated sizes should count.
        auto& read = sizes[path.filename().string()];
        for (const auto& [space_id, space] : document->spaces) {
            for (const auto& [revision_id, revision] : space.revisions) {
                const auto& elements = revision.elements;
                // The payload is the file element's bytes themselves (a view of the image, not
                // a copy), or nothing where it has none.
                const auto check = [&](const Payload& payload, const std::optional<ExGuid>& file,
                                       const ExGuid& holder) {
                    // Stays empty both when no file is named and when the named file has no
                    // payload; the payload read must then be empty too. A failed ASSERT in this
                    // lambda returns from the lambda only, so the loops carry on with the next
                    // element.
                    std::optional<ByteVector> stored;
                    if (file) {
                        const auto* data = elements.at(*file).kind.get<Kind::File>();
                        ASSERT_NE(data, nullptr) << path << " " << holder;
                        if (data->payload) {
                            stored.emplace(data->payload->begin(), data->payload->end());
                            ASSERT_TRUE(payload) << path << " " << holder;
                            // Equal addresses show that the bytes are shared and not copied. The
                            // length is covered by the comparison of contents that follows.
                            EXPECT_EQ(payload->data(), data->payload->data()) << path;
                        }
                    }
                    EXPECT_EQ(contents(payload), stored) << path << " " << holder;
                    if (payload) read.insert(payload->size());
                };
                for (const auto& [id, element] : elements) {
                    // The kind is tested before the reader is called, because each reader ends the
                    // process when given an element of another kind.
                    if (const auto* picture = element.kind.get<Kind::Image>()) {
                        const auto image = Image::read(revision, id, element);
                        ASSERT_TRUE(image.has_value())
                            << path << " " << id << ": " << image.error();
                        check(image->bytes, picture->container, id);
                    } else if (const auto* attached = element.kind.get<Kind::Attachment>()) {
                        const auto file = Attachment::read(revision, id, element);
                        ASSERT_TRUE(file.has_value()) << path << " " << id << ": " << file.error();
                        check(file->bytes, attached->container, id);
                        check(file->preview, attached->preview, id);
                        names[path.filename().string()].push_back(file->filename);
                    }
                }
            }
        }
    }
    // One attached file with its preview picture.
    EXPECT_EQ(sizes["file-data.one"], (std::multiset<std::size_t>{14660, 718}));
    // A single name over all revisions means that exactly one attachment element was read, which
    // fits the two sizes above: one for the file and one for its preview.
    EXPECT_EQ(names["file-data.one"], std::vector<std::string>{"testing.docx"});
    EXPECT_EQ(sizes["no-file-data.one"], std::multiset<std::size_t>{});
}

}  // namespace
}  // namespace onestore::page
