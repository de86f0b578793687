// Attached files and recordings written into a small page: a new one property by property with
// its containers and payloads, names, extensions and recordings, refusals (each leaving the
// section as it was), a file held by a new paragraph, and a stored one renamed, given another
// source path or icon size, read back as the page model says.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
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
using store::EditKind;

namespace object_kind = store::object_kind;

// The recording's guid is separate from the identity of the file object that carries it, so the
// two can be checked apart in the stored properties.
const ExGuid FILE_ID = testing::exguid_of(90);
const ExGuid TALK = testing::exguid_of(92);
const ExGuid NEW_P = testing::exguid_of(91);
const revisions::Guid RECORDED = testing::guid_of(93);

const Bytes CONTENT = {'h', 'e', 'l', 'l', 'o'};
// A preview is accepted only if it starts as a PNG does; the refusal cases further down use a
// cut-off start and a JPEG.
const Bytes ICON = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 3};

// Starts as a valid file for the page itself, which needs both coordinates. Tests that put the
// file in a paragraph clear the layout first, because a position there is refused.
page::Attachment file_named(std::string name) {
    page::Attachment file;
    file.id = FILE_ID;
    file.filename = std::move(name);
    file.bytes = payload(CONTENT);
    file.layout.x = 36.0F;
    file.layout.y = 36.0F;
    return file;
}
// The defaults give a valid identity, so a caller can break one thing at a time: a zero guid or
// the kind 3 is refused, while kinds 1 and 2 are accepted.
page::Recording recording(std::uint32_t kind, revisions::Guid id = RECORDED) {
    page::Recording r;
    r.id = id;
    r.kind = kind;
    return r;
}

// Calls the writer directly, without going through apply. An empty target puts the file on the
// page, while a paragraph's identity puts it in that paragraph. Tests that look up generated
// identities pass counting() as the random source.
[[nodiscard]] Result write_file(section::Section& section, const page::Attachment& file,
                                const std::optional<ExGuid>& target = std::nullopt,
                                const write::RandomSource& random = write::system_random()) {
    // The clock is not handed to the writer, but it stays in scope for the whole write, and the
    // stored modification time is expected to be AT.
    const create::EditTime clock(AT);
    Writer writer{section, "Ann", SPACE, random};
    return writer.attachment(file, target);
}

// With the counting source, identities come out in a fixed order: the container object, the file's
// payload, the icon's payload, then the icon object. If the writer draws in another order, or
// draws once more in between, the lookups by drawn(n) fail.
TEST(OpApplyAttachment, ANewFileIsStoredPropertyByPropertyWithItsPayloads) {
    Opened o(page_section());
    page::Attachment file = file_named("Report.pdf");
    // Sizes and positions in the model are in points and are stored in units of 36 points: the
    // width 36 becomes 1.0, the height 72 becomes 2.0, and the position 36, 36 becomes 1.0, 1.0.
    file.size = page::Size{36.0F, 72.0F};
    file.source_path = std::string("C:\\docs\\Report.pdf");
    file.preview = payload(ICON);
    ASSERT_TRUE(write_file(*o.section, file, std::nullopt, counting()).has_value());

    // Five little-endian 32-bit words, 5 x 4 = 20 bytes, built here because the expected list
    // below holds raw value bytes.
    Bytes twenty;
    for (const std::uint32_t v : {16U, 1U, 0U, 0U, 0U}) {
        const auto w = le32(v);
        twenty.insert(twenty.end(), w.begin(), w.end());
    }
    // The whole list is compared, so a missing, additional or reordered property fails the test.
    // The last two entries carry no value bytes here; which objects serve as container and preview
    // is checked through the view further down.
    const Listed wanted = {
        {LAST_MODIFIED_TIME, le32(AT_TIME32)},
        {property::PICTURE_WIDTH, f32(1.0F)},
        {property::PICTURE_HEIGHT, f32(2.0F)},
        {0x14001C3B, {0x09, 0x04, 0, 0}},
        {0x10001CFE, {0x09, 0x04}},
        {0x1C001DCF, Bytes(32, 0)},
        {0x1C001D61, twenty},
        {property::LAYOUT_ALIGNMENT_SELF, le32(9)},
        {property::RICH_EDIT_TEXT_UNICODE, utf16z("Report.pdf")},
        {property::EMBEDDED_FILE_NAME, utf16z("Report.pdf")},
        {property::SOURCE_FILEPATH, utf16z("C:\\docs\\Report.pdf")},
        {0x14001C14, f32(1.0F)},
        {0x14001C15, f32(1.0F)},
        {0x20001D9B, {}},
        {0x20001C3F, {}},
    };
    EXPECT_EQ(properties_of(*o.section, FILE_ID), wanted);
    const auto& objects = view_of(*o.section).revision.objects;
    EXPECT_EQ(objects.at(FILE_ID).jcid, object_kind::EMBEDDED_FILE);
    // Entry 0 of the object's identity table has to be the guid of the file itself.
    EXPECT_EQ(objects.at(FILE_ID).global_ids->at(0), FILE_ID.guid);
    // The container takes the first guid drawn and the icon object the fourth, since both payloads
    // are drawn between them.
    const ExGuid container{drawn(0), 1};
    const ExGuid icon{drawn(3), 1};
    ASSERT_TRUE(objects.contains(container));
    EXPECT_EQ(objects.at(container).jcid, object_kind::EMBEDDED_FILE_DATA);
    EXPECT_EQ(file_texts(*o.section, container),
              (std::pair{content::payload_reference(drawn(1)), std::string(".pdf")}));
    ASSERT_TRUE(objects.contains(icon));
    EXPECT_EQ(objects.at(icon).jcid, object_kind::FILE_DATA);
    // The icon's extension is .png whatever the attachment is called; only the container takes its
    // extension from the file name.
    EXPECT_EQ(file_texts(*o.section, icon),
              (std::pair{content::payload_reference(drawn(2)), std::string(".png")}));
    const auto* element = o.view->document.elements.at(FILE_ID).kind.get<Kind::Attachment>();
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->container, container);
    EXPECT_EQ(element->preview, icon);
    // A file written to the page goes after the children already there.
    EXPECT_EQ(o.view->document.elements.at(PAGE).children,
              (std::vector{TITLE, OUTLINE, OUTLINE_B, FILE_ID}));

    const auto page = reopened_page(*o.section);
    ASSERT_TRUE(page.has_value());
    const auto* read = on_page<page::Attachment>(*page, FILE_ID);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(bytes_of(read->bytes), CONTENT);
    EXPECT_EQ(bytes_of(read->preview), ICON);
    // Full round trip: the stored 1.0 and 2.0 must read back as 36 and 72 points, and name, source
    // path and position must equal what was written.
    EXPECT_TRUE(*read == file) << json_of(*page);
}

// The extension runs from the last dot, so "a.b.txt" gives ".txt" and ".." gives ".". A lone
// leading dot starts no extension: ".wav" stores an empty one. Even so, ".wav" counts as a
// recording name, so without a recording it is refused.
TEST(OpApplyAttachment, NamesGiveTheExtensionAndTellRecordings) {
    struct Case {
        std::string name;
        std::optional<page::Recording> recording;
        // The stored extension, or the refusal.
        std::optional<std::string> extension;
        // Defaulted so that accepted rows can leave it out. Refused rows leave the extension empty
        // instead.
        std::optional<ErrorKind> refusal = {};
    };
    // Recording names match whatever their case, and the rule holds both ways: "Song.MP3" without
    // a recording is refused, and so is "paper.txt" with one. The name with an embedded NUL is
    // built with its length 3, because a plain literal would end at the NUL and become the
    // acceptable name "a".
    const std::vector<Case> cases = {
        {"a.b.txt", {}, ".txt"},
        {"notes", {}, ""},
        {".wav", recording(1), ""},
        {".wav", {}, {}, EditKind::RecordingsAreAudioAndVideo},
        {"Song.MP3", {}, {}, EditKind::RecordingsAreAudioAndVideo},
        {"Song.MP3", recording(2), ".MP3"},
        {"clip.MPG", recording(2), ".MPG"},
        {"clip.mpg", {}, {}, EditKind::RecordingsAreAudioAndVideo},
        {"paper.txt", recording(1), {}, EditKind::RecordingsAreAudioAndVideo},
        // Names are stored, never made a path: these are kept as they are.
        {"..", {}, "."},
        {"a:b.txt", {}, ".txt"},
        {"CON", {}, ""},
        {"a/b.txt", {}, {}, EditKind::AttachmentNameHasNoSeparators},
        {"a\\b.txt", {}, {}, EditKind::AttachmentNameHasNoSeparators},
        {"", {}, {}, EditKind::AttachmentNameHasNoSeparators},
        {std::string("a\0b", 3), {}, {}, EditKind::AttachmentNameHasNoSeparators},
        {"talk.wav", recording(1, revisions::Guid{}), {}, EditKind::RecordingNeedsIdentityAndKind},
        {"talk.wav", recording(3), {}, EditKind::RecordingNeedsIdentityAndKind},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh section, and the image stays at hand as the reference for showing
        // that a refusal changed nothing.
        const auto image = page_section();
        Opened o(image);
        page::Attachment file = file_named(c.name);
        if (c.recording) file.recording = *c.recording;
        const auto written = write_file(*o.section, file, std::nullopt, counting());
        if (c.refusal) {
            ASSERT_FALSE(written.has_value());
            EXPECT_EQ(written.error(), OpError::failed(store::Error{*c.refusal, 0}));
            expect_untouched(*o.section, image);
            // Must skip the rest: a refused row has no extension, and dereferencing the empty
            // optional below would be undefined.
            continue;
        }
        ASSERT_TRUE(written.has_value()) << written.error();
        EXPECT_EQ(file_texts(*o.section, ExGuid{drawn(0), 1}).second, *c.extension);
        const auto stored = properties_of(*o.section, FILE_ID);
        EXPECT_EQ(value_of(stored, property::EMBEDDED_FILE_NAME), utf16z(c.name));
        // A recording adds its guid as raw bytes and its kind as a 32-bit value to the file's own
        // properties.
        if (c.recording) {
            EXPECT_EQ(value_of(stored, 0x1C001C97), Bytes(RECORDED.begin(), RECORDED.end()));
            EXPECT_EQ(value_of(stored, property::I_RECORD_MEDIA), le32(c.recording->kind));
        }
        const auto page = reopened_page(*o.section);
        ASSERT_TRUE(page.has_value());
        const auto* read = on_page<page::Attachment>(*page, FILE_ID);
        ASSERT_NE(read, nullptr);
        EXPECT_TRUE(*read == file) << json_of(*page);
        EXPECT_EQ(bytes_of(read->bytes), CONTENT);
    }
}

TEST(OpApplyAttachment, RefusedFilesLeaveTheSectionAsItWas) {
    struct Case {
        const char* name;
        // May be empty, for a row whose fault lies in the target and not in the file.
        std::function<void(page::Attachment&)> change;
        std::optional<ExGuid> target;
        OpError refusal;
    };
    const auto store_error = [](ErrorKind kind) { return OpError::failed(store::Error{kind, 0}); };
    // Each row spoils one thing in an otherwise valid a.txt at 36, 36. The two placement rows
    // mirror each other: on the page a missing position is refused, in a paragraph a present one
    // is, both with the same error kind.
    const std::vector<Case> cases = {
        {"no payload",
         [](page::Attachment& f) { f.bytes.reset(); },
         {},
         OpError::unsupported("A new attachment needs its payload")},
        {"tags",
         [](page::Attachment& f) { f.tags.push_back(document::Tag{}); },
         {},
         OpError::unsupported("Set a file's tags with their own op")},
        {"an identity in use",
         [](page::Attachment& f) { f.id = T1; },
         {},
         OpError::duplicate_identity(T1)},
        {"a three-byte preview",
         [](page::Attachment& f) {
             // These bytes agree with the start of ICON, so a matching but incomplete beginning
             // must be refused too.
             f.preview = payload({0x89, 0x50, 0x4E});
         },
         {},
         store_error(EditKind::AttachmentPreviewIsAPng)},
        {"a JPEG preview",
         [](page::Attachment& f) {
             f.preview = payload({0xFF, 0xD8, 0xFF, 0xE0});
         },
         {},
         store_error(EditKind::AttachmentPreviewIsAPng)},
        {"a zero icon width",
         [](page::Attachment& f) {
             f.size = page::Size{0.0F, 1.0F};
         },
         {},
         store_error(EditKind::AttachmentIconSizeMustBePositive)},
        {"a NaN icon height",
         [](page::Attachment& f) {
             // NaN compares false with everything, so a check written as "width or height <= 0"
             // would let it through; the rule has to require a value greater than zero.
             f.size = page::Size{1.0F, std::numeric_limits<float>::quiet_NaN()};
         },
         {},
         store_error(EditKind::AttachmentIconSizeMustBePositive)},
        {"on the page without a place",
         [](page::Attachment& f) { f.layout = {}; },
         {},
         store_error(EditKind::FileOnThePageHasAPosition)},
        {"in a paragraph with a place", {}, P1, store_error(EditKind::FileOnThePageHasAPosition)},
        {"on the page with x alone",
         [](page::Attachment& f) { f.layout.y.reset(); },
         {},
         store_error(EditKind::PicturePositionNeedsBothCoordinates)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = page_section();
        Opened o(image);
        page::Attachment file = file_named("a.txt");
        // The guard is needed because calling an empty std::function throws.
        if (c.change) c.change(file);
        const auto written = write_file(*o.section, file, c.target);
        ASSERT_FALSE(written.has_value());
        EXPECT_EQ(written.error(), c.refusal) << written.error();
        expect_untouched(*o.section, image);
    }
}

// Level 2 is the level of a paragraph directly under an outline, which is where the tests insert
// it. The file is moved into the paragraph's box.
page::PageParagraph file_paragraph(page::Attachment file) {
    page::PageParagraph p;
    p.id = NEW_P;
    p.level = 2;
    p.content.value = document::Box<page::Attachment>(std::move(file));
    return p;
}

TEST(OpApplyAttachment, ANewParagraphHoldsItsFile) {
    page::Attachment file = file_named("minutes.docx");
    file.layout = {};
    // Child levels as OneNote writes them, so that a paragraph right under an outline reads at
    // level 2 before and after an insertion.
    const auto image = page_section([](Objects& objects) {
        for (const ExGuid& id : {OUTLINE, OUTLINE_B, P1, P2, P3}) {
            set_prop(objects, id, doc::u8(0x0C001C03, 1));
        }
    });
    // First the edit is compared with the page model, with no refusal expected; then it is applied
    // again to a fresh section, so that the stored properties can be looked at directly.
    expect_as_modelled(image, {PageOp::Insert{OUTLINE, std::nullopt, {file_paragraph(file)}}}, {});

    Opened o(image);
    ASSERT_TRUE(apply(*o.section, "Ann",
                      edit_of({PageOp::Insert{OUTLINE, std::nullopt, {file_paragraph(file)}}}))
                    .has_value());
    // The file belongs to the paragraph's contents, unlike a file written to the page, which is
    // listed among the page's children.
    EXPECT_EQ(o.view->document.elements.at(NEW_P).contents, std::vector{FILE_ID});
    const auto stored = properties_of(*o.section, FILE_ID);
    // Inside a paragraph both alignments are stored as 1. A file on the page has 9 for its own
    // alignment and no alignment in its parent.
    EXPECT_EQ(value_of(stored, property::LAYOUT_ALIGNMENT_IN_PARENT), le32(1));
    EXPECT_EQ(value_of(stored, property::LAYOUT_ALIGNMENT_SELF), le32(1));
    ASSERT_TRUE(reopened_page(*o.section).has_value());
}

TEST(OpApplyAttachment, ANewRecordingJoinsThePagesRecordingList) {
    page::Attachment talk = file_named("talk.wav");
    talk.layout = {};
    talk.recording = recording(1);
    // The duration is stored in milliseconds unchanged, as the 32-bit value 4200.
    talk.recording->duration_ms = 4200U;
    Opened o(page_section());
    ASSERT_TRUE(apply(*o.section, "Ann",
                      edit_of({PageOp::Insert{OUTLINE, std::nullopt, {file_paragraph(talk)}}}))
                    .has_value());
    const auto stored = properties_of(*o.section, FILE_ID);
    EXPECT_EQ(value_of(stored, property::I_RECORD_MEDIA), le32(1));
    EXPECT_EQ(value_of(stored, 0x14001CFD), le32(4200));
    // Inserting a recording also changes the page object. This is the page's first recording, so
    // the list is exactly the bytes of its one guid.
    EXPECT_EQ(value_of(properties_of(*o.section, PAGE), 0x1C001CA3),
              Bytes(RECORDED.begin(), RECORDED.end()));
    const auto page = reopened_page(*o.section);
    ASSERT_TRUE(page.has_value());
}

// The small page with two files committed to it: a.txt from C:\a.txt with a 36-point icon, and
// the audio recording talk.wav.
Bytes with_files() {
    Opened o(page_section());
    page::Attachment a = file_named("a.txt");
    a.source_path = std::string("C:\\a.txt");
    a.size = page::Size{36.0F, 36.0F};
    EXPECT_TRUE(write_file(*o.section, a).has_value());
    page::Attachment talk = file_named("talk.wav");
    // Needs its own identity, because writing a second file under FILE_ID would be refused as a
    // duplicate.
    talk.id = TALK;
    talk.layout.y = 108.0F;
    talk.recording = recording(1);
    EXPECT_TRUE(write_file(*o.section, talk).has_value());
    // The image is taken after sealing, so tests start from stored files and not from pending
    // changes. Both layers of the result are checked, the outer first. EXPECT is used throughout
    // because gtest's ASSERT macros cannot return from a function that yields a value.
    auto sealed = o.section->seal_as({});
    EXPECT_TRUE(sealed.has_value() && sealed->has_value());
    return o.section->image();
}

// The op states the complete wanted name, source path and icon size, not a difference. A row that
// changes one of them therefore repeats the others, and an empty optional removes the stored
// property instead of leaving it alone.
TEST(OpApplyAttachment, AStoredFileChangesInPlace) {
    const Bytes image = with_files();
    const std::optional<page::Size> icon = page::Size{36.0F, 36.0F};
    struct Case {
        const char* name;
        PageOp::Attachment op;
        Listed present;
        std::vector<std::uint32_t> removed;
        std::optional<OpError> refusal;
    };
    // A rename may change a recording's extension, as from talk.wav to Talk.WMA, but may not cross
    // between recording and ordinary file in either direction. For the larger icon, 72 by 36
    // points is stored as 2.0 by 1.0.
    const std::vector<Case> cases = {
        {"renamed",
         {FILE_ID, "b.doc", "C:\\a.txt", icon},
         {{property::RICH_EDIT_TEXT_UNICODE, utf16z("b.doc")},
          {property::EMBEDDED_FILE_NAME, utf16z("b.doc")}},
         {},
         {}},
        {"from elsewhere",
         {FILE_ID, "a.txt", "D:\\b\\a.txt", icon},
         {{property::SOURCE_FILEPATH, utf16z("D:\\b\\a.txt")}},
         {},
         {}},
        {"from nowhere",
         {FILE_ID, "a.txt", std::nullopt, icon},
         {},
         {property::SOURCE_FILEPATH},
         {}},
        {"a larger icon",
         {FILE_ID, "a.txt", "C:\\a.txt", page::Size{72.0F, 36.0F}},
         {{property::PICTURE_WIDTH, f32(2.0F)}, {property::PICTURE_HEIGHT, f32(1.0F)}},
         {},
         {}},
        {"no icon size",
         {FILE_ID, "a.txt", "C:\\a.txt", std::nullopt},
         {},
         {property::PICTURE_WIDTH, property::PICTURE_HEIGHT},
         {}},
        {"a recording renamed as one",
         {TALK, "Talk.WMA", std::nullopt, std::nullopt},
         {{property::EMBEDDED_FILE_NAME, utf16z("Talk.WMA")}},
         {},
         {}},
        {"a recording renamed as text",
         {TALK, "talk.txt", std::nullopt, std::nullopt},
         {},
         {},
         OpError::unsupported("Audio and video files are recordings, and only they are")},
        {"a file renamed as a recording",
         {FILE_ID, "a.wav", "C:\\a.txt", icon},
         {},
         {},
         OpError::unsupported("Audio and video files are recordings, and only they are")},
        {"a name with a folder",
         {FILE_ID, "x/a.txt", "C:\\a.txt", icon},
         {},
         {},
         OpError::unsupported("An attachment needs a file name without path separators")},
        {"a zero icon",
         {FILE_ID, "a.txt", "C:\\a.txt", page::Size{0.0F, 36.0F}},
         {},
         {},
         OpError::unsupported("Attachment icon size must be positive")},
        {"not a file",
         {P1, "a.txt", std::nullopt, std::nullopt},
         {},
         {},
         OpError::unsupported("Select an attachment")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Covers accepted and refused rows alike against the page model; the rest of the loop
        // looks at stored properties and applies only to accepted rows.
        expect_as_modelled(image, {c.op}, c.refusal);
        if (c.refusal) continue;
        Opened o(image);
        const auto before = properties_of(*o.section, c.op.attachment);
        ASSERT_TRUE(apply(*o.section, "Ann", edit_of({c.op}, LATER)).has_value());
        const auto after = properties_of(*o.section, c.op.attachment);
        for (const auto& property : c.present) {
            EXPECT_EQ(value_of(after, property.first), property.second)
                << std::hex << property.first;
        }
        for (const auto id : c.removed) {
            // The property must have been there before, otherwise its absence afterwards would
            // prove nothing.
            EXPECT_TRUE(value_of(before, id).has_value()) << std::hex << id;
            EXPECT_FALSE(value_of(after, id).has_value()) << std::hex << id;
        }
        // The files were written at AT and the edit is made at LATER, so this shows that the edit
        // itself renewed the time.
        EXPECT_EQ(value_of(after, LAST_MODIFIED_TIME), le32(LATER_TIME32));
        // The stored file keeps its container and extension whatever its name.
        const auto* element =
            o.view->document.elements.at(c.op.attachment).kind.get<Kind::Attachment>();
        ASSERT_NE(element, nullptr);
        ASSERT_TRUE(element->container.has_value());
        EXPECT_EQ(file_texts(*o.section, *element->container).second,
                  c.op.attachment == TALK ? ".wav" : ".txt");
    }
}

// An op that repeats the stored values must not add, drop, move or rewrite any property except the
// modification time.
TEST(OpApplyAttachment, AnUnchangedFileTakesOnlyItsTime) {
    const Bytes image = with_files();
    Opened o(image);
    const auto before = properties_of(*o.section, FILE_ID);
    ASSERT_TRUE(
        apply(*o.section, "Ann",
              edit_of({PageOp::Attachment{FILE_ID, "a.txt", "C:\\a.txt", page::Size{36.0F, 36.0F}}},
                      LATER))
            .has_value());
    auto after = properties_of(*o.section, FILE_ID);
    // Has to stop the test on a mismatch, since the loop indexes both lists by the same position
    // and could run past the end of the shorter one.
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (after[i].first == LAST_MODIFIED_TIME) {
            EXPECT_EQ(after[i].second, le32(LATER_TIME32));
        } else {
            EXPECT_EQ(after[i], before[i]) << std::hex << after[i].first;
        }
    }
}

}  // namespace
}  // namespace onestore::op::apply
