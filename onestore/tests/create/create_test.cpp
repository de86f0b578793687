/*
 * Builds new section and table-of-contents images in memory, reads them back with the store's own
 * reader, and compares header fields, log entries and objects with expected values. Checksums are
 * worked out again by bitwise routines from the test support. The images then serve as input for
 * the next steps: a transaction appended to a new file or skeleton, a new identity or placement
 * written into the header, and a file written to disk. Most refusals are compared with the exact
 * error, its position included.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/os/clock.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/create/create.hpp"
#include "onestore/identity/identity.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/appended_store.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/appending.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::create {
namespace {

using revisions::ExGuid;
using revisions::Guid;
using store::Chunk;
using store::Error;
using store::Kind;
using store::FormatKind;
using store::WriteKind;
using testing::ByteVector;

// File times count in steps of 100 nanoseconds, so ten million make a second.
constexpr std::uint64_t TICKS_PER_SECOND = 10'000'000;

// The three helpers read at a fixed offset without a range check of their own, so a caller must
// know that the image reaches past the field.
std::uint32_t u32_at(const ByteVector& image, std::size_t at) {
    return bytes::load_u32(image.data() + at);
}
std::uint64_t u64_at(const ByteVector& image, std::size_t at) {
    return bytes::load_u64(image.data() + at);
}
Guid guid_at(const ByteVector& image, std::size_t at) {
    Guid guid{};
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(at), 16, guid.begin());
    return guid;
}
// The third group of a GUID is stored low byte first, which puts the version digit in the high
// half of byte 7 rather than byte 6. The top two bits of byte 8 must be 10, so that byte lies
// between 0x80 and 0xBF.
bool version_4(const Guid& guid) {
    return (guid[7] & 0xF0) == 0x40 && (guid[8] & 0xC0) == 0x80;
}

// The usual CRC-32 starts from all ones and inverts the result at the end; the step routine does
// neither, so both are done here.
std::uint32_t independent_crc32(std::span<const std::uint8_t> bytes) {
    return testing::bitwise_crc32_step(0xFFFFFFFFu, bytes) ^ 0xFFFFFFFFu;
}

// The log entries of an image, as (source, value) pairs, read by the reader.
std::vector<std::pair<std::uint32_t, std::uint32_t>> log_entries(const store::Store& store) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    for (const auto& fragment : store.log()) {
        // Entries are two 32-bit numbers; a tail shorter than 8 bytes is passed over.
        for (std::size_t at = 0; at + 8 <= fragment.entries.size(); at += 8) {
            entries.emplace_back(bytes::load_u32(fragment.entries.data() + at),
                                 bytes::load_u32(fragment.entries.data() + at + 4));
        }
    }
    return entries;
}

// The properties of one resolved object: (PropertyID, value bytes or references) in order.
std::vector<std::pair<std::uint32_t, ByteVector>> properties_of(const objects::Object& object) {
    std::vector<std::pair<std::uint32_t, ByteVector>> out;
    // std::get throws if the object holds something other than properties, so this helper is just
    // for objects expected to have them.
    const auto& data = std::get<objects::Properties>(object.data);
    const auto sets = properties::PropertySets::parse(data.bytes);
    quillmere_invariant(sets.has_value(), "a created property set parses");
    // Only the first property set is looked at.
    for (const auto& property : sets->sets.front()) {
        // A value that is neither bytes nor references stays empty here, which looks the same as
        // an empty list of references.
        ByteVector value;
        if (const auto* bytes = std::get_if<properties::ByteValue>(&property.value)) {
            value.assign(bytes->bytes.begin(), bytes->bytes.end());
        } else if (const auto* refs = std::get_if<properties::References>(&property.value)) {
            value.assign(refs->ids.begin(), refs->ids.end());
        }
        out.emplace_back(property.id, std::move(value));
    }
    return out;
}

ByteVector u32_value(std::uint32_t v) {
    ByteVector out;
    bytes::append_u32(out, v);
    return out;
}

// Every header byte outside the named fields is zero.
void expect_unnamed_header_bytes_zero(const ByteVector& image) {
    // The ranges are half-open and may overlap, as the last two do; together those cover 212 to
    // 251. What remains to be zero is 32 to 47, 80 to 87, 100 to 111, 120 to 127, 184 to 195, 204
    // to 211 and everything from 252 to the end of the header.
    const std::pair<std::size_t, std::size_t> named[] = {
        {0, 32},    {48, 64},   {64, 80},   {88, 100},  {112, 120},
        {128, 148}, {148, 184}, {196, 204}, {212, 244}, {236, 252}};
    for (std::size_t at = 0; at < store::HEADER_SIZE; ++at) {
        const bool is_named = std::any_of(std::begin(named), std::end(named), [&](const auto& r) {
            return at >= r.first && at < r.second;
        });
        if (!is_named) {
            ASSERT_EQ(image[at], 0) << "header byte " << at;
        }
    }
}

// Fields shared by every new image.
void expect_new_header(const ByteVector& image, bool toc, std::string_view name) {
    // A fatal assertion leaves only this function, not the test that called it, so the caller
    // carries on after a header that doesn't parse.
    const auto header = store::Header::parse(image);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->kind, toc ? store::FileKind::TableOfContents : store::FileKind::Section);
    EXPECT_EQ(guid_at(image, 48), store::REVISION_STORE_FORMAT);
    for (std::size_t at = 64; at <= 76; at += 4) EXPECT_EQ(u32_at(image, at), toc ? 0x1Bu : 0x2Au);
    EXPECT_EQ(u32_at(image, 88), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(image, 92), 0u);
    EXPECT_EQ(u32_at(image, 96), 1u);
    EXPECT_EQ(u32_at(image, 112), 0xFFFFFFFFu);
    EXPECT_EQ(u32_at(image, 116), 0u);
    EXPECT_EQ(guid_at(image, 128), Guid{});
    // The checksum is stored even though the ancestor above is all zero: a new file knows its own
    // name but has no parent yet.
    EXPECT_EQ(u32_at(image, 144), placement(Guid{}, name).name_crc);
    EXPECT_EQ(u64_at(image, 196), image.size());
    // The section's log fragment is 52 bytes long and ends the file. As 52 is 6 times 8 plus 4, a
    // remainder of 4 means that the fragment starts on a multiple of 8; the 44 bytes of a table of
    // contents leave the same remainder.
    EXPECT_EQ(image.size() % 8, 4u);
    // The generation counter starts at 1. It fills the 8 bytes between the GUIDs at 212 and 236,
    // and reidentify raises it.
    EXPECT_EQ(u64_at(image, 228), 1u);
    for (const std::size_t at : {16, 212, 236}) EXPECT_TRUE(version_4(guid_at(image, at))) << at;
    EXPECT_NE(guid_at(image, 16), guid_at(image, 212));
    EXPECT_NE(guid_at(image, 212), guid_at(image, 236));
    // The hashed chunk list and the free chunk list are absent.
    EXPECT_TRUE(
        std::all_of(image.begin() + 148, image.begin() + 160, [](auto b) { return b == 0; }));
    EXPECT_TRUE(
        std::all_of(image.begin() + 184, image.begin() + 196, [](auto b) { return b == 0; }));
    expect_unnamed_header_bytes_zero(image);
}

TEST(NewSection, LayoutEntriesAndContent) {
    const auto image = create_empty_section("Notes.one", std::nullopt);
    ASSERT_TRUE(image.has_value()) << image.error();
    expect_new_header(*image, false, "Notes.one");
    const auto index = testing::read_back(*image);
    ASSERT_TRUE(index.has_value()) << index.error();
    const auto& store = index->store();

    // Four list entries and the sentinel with the CRC-32 of the four, in a 52-byte fragment.
    ASSERT_EQ(store.log().size(), 1u);
    // Five entries of 8 bytes make 40, which leaves 12 of the 52 for the rest of the fragment.
    EXPECT_EQ(store.log().front().chunk.size, 52u);
    EXPECT_EQ(store.log().front().chunk.offset + 52, image->size());
    const auto entries = log_entries(store);
    ASSERT_EQ(entries.size(), 5u);
    // The sources 16 to 19 are list ids, and each value is the number of nodes in that list. The
    // sentinel is kept out because its value differs from image to image.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> lists(entries.begin(),
                                                                     entries.begin() + 4);
    EXPECT_EQ(lists, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                         {16, 7}, {17, 7}, {18, 2}, {19, 2}}));
    EXPECT_EQ(entries[4].first, 1u);
    // The 32 bytes are the four entries before the sentinel, which can't cover itself.
    EXPECT_EQ(entries[4].second,
              independent_crc32(std::span(image->data() + store.log().front().chunk.offset, 32)));
    EXPECT_TRUE(store.mismatches().empty());

    // One GUID in the object group's table; both declarations count one reference.
    const auto& group = store.lists().at(16).nodes;
    EXPECT_EQ(
        std::count_if(group.begin(), group.end(), [](const auto& n) { return n.id == 0x024; }), 1);
    int declared = 0;
    for (const auto& node : group) {
        // In a declaration's data the object id comes first, the flags are byte 8 and the 32-bit
        // reference count starts at 9. That count is 1 for both objects because each is a root,
        // and neither names the other.
        if (node.id != 0x0A5) continue;
        ++declared;
        EXPECT_EQ(bytes::load_u32(node.data.data() + 9), 1u);
        EXPECT_EQ(node.data[8], 0);  // no references of either kind
    }
    EXPECT_EQ(declared, 2);

    // The root space's one revision: the section node and its metadata.
    const ExGuid space = index->root();
    EXPECT_EQ(space.n, 1u);
    const auto revision = index->active(space);
    ASSERT_TRUE(revision.has_value());
    const auto resolved = index->resolve(space, *revision);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    // Both objects share the space's GUID and differ only in number, which is why the group's
    // table needs a single GUID.
    const ExGuid node{space.guid, 10};
    const ExGuid metadata{space.guid, 11};
    // The keys are root roles: 1 leads to the section node and 2 to its metadata.
    EXPECT_EQ(resolved->roots, (std::map<std::uint32_t, ExGuid>{{1, node}, {2, metadata}}));
    const auto& section = resolved->objects.at(node);
    EXPECT_EQ(section.jcid, 0x00060007u);
    const auto section_props = properties_of(section);
    ASSERT_EQ(section_props.size(), 2u);
    EXPECT_EQ(section_props[0].first, 0x1C001C30u);
    ASSERT_EQ(section_props[0].second.size(), 16u);
    // The value is random and can't be compared with a constant, so its length and version bits
    // are tested instead.
    Guid entity{};
    std::copy_n(section_props[0].second.begin(), 16, entity.begin());
    EXPECT_TRUE(version_4(entity));
    EXPECT_EQ(section_props[1].first, 0x18001C65u);
    EXPECT_EQ(section_props[1].second.size(), 8u);
    const auto& meta = resolved->objects.at(metadata);
    EXPECT_EQ(meta.jcid, 0x00020031u);
    // The order matters as well as the values. The third property is the colour, and without a
    // given one it is 0xFFFFFFFF; the next test picks it by its position.
    EXPECT_EQ(properties_of(meta), (std::vector<std::pair<std::uint32_t, ByteVector>>{
                                       {0x14001D82, u32_value(40)},
                                       {0x1400348B, u32_value(40)},
                                       {0x14001CBE, u32_value(0xFFFFFFFF)}}));
}

TEST(NewSection, ColourAndCreationTime) {
    // A given colour is stored as given.
    const auto coloured = create_empty_section("Blue.one", 0x00FF8000u);
    ASSERT_TRUE(coloured.has_value());
    auto index = testing::read_back(*coloured);
    ASSERT_TRUE(index.has_value());
    auto resolved = index->resolve(index->root(), *index->active(index->root()));
    EXPECT_EQ(properties_of(resolved->objects.at(ExGuid{index->root().guid, 11}))[2].second,
              u32_value(0x00FF8000u));

    // Reads the second property of object 10 as a 64-bit time. The property list is a temporary
    // that lives until the end of the return statement, long enough for the number to be loaded
    // from it.
    const auto created = [](const ByteVector& image) {
        const auto idx = testing::read_back(image);
        quillmere_invariant(idx.has_value(), "a new section reads");
        const auto res = idx->resolve(idx->root(), *idx->active(idx->root()));
        return bytes::load_u64(
            properties_of(res->objects.at(ExGuid{idx->root().guid, 10}))[1].second.data());
    };
    // The thread's edit time is stored exactly, fraction of a second and all.
    const std::uint64_t edit = UNIX_EPOCH_FILETIME + 1'700'000'000ull * TICKS_PER_SECOND + 1234567;
    {
        // The edit time is in force while this object lives. The enclosing braces end it before
        // the part below, which needs the system clock.
        EditTime at(edit);
        const auto image = create_empty_section("Then.one", std::nullopt);
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_EQ(created(*image), edit);
    }
    // Without it, the system time in whole seconds.
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(base::os::system_time()).count();
    const auto image = create_empty_section("Now.one", std::nullopt);
    ASSERT_TRUE(image.has_value());
    const std::uint64_t now = created(*image);
    EXPECT_EQ(now % TICKS_PER_SECOND, 0u);
    const auto seconds = static_cast<std::int64_t>((now - UNIX_EPOCH_FILETIME) / TICKS_PER_SECOND);
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, before + 5);
}

TEST(NewSection, RefusedNamesAndTimes) {
    struct Case {
        const char* name;
        std::string file;
        std::optional<std::uint64_t> edit;
        std::optional<Kind> refused;
    };
    // The name with a NUL needs its length of 7 spelled out, or the string would end after the
    // first letter. The time limits sit one step apart: 1980 begins 315,532,800 seconds after
    // 1970, being 3652 days of 86,400 seconds, and one second less is refused. A time before 1970
    // has a refusal of its own.
    const Case cases[] = {
        {"slash", "a/b.one", {}, WriteKind::InvalidSectionName},
        {"backslash", "a\\b.one", {}, WriteKind::InvalidSectionName},
        {"NUL", std::string("a\0b.one", 7), {}, WriteKind::InvalidSectionName},
        {"empty", "", {}, WriteKind::InvalidSectionName},
        {"other extension", "Notes.onetoc2", {}, WriteKind::InvalidSectionName},
        {"no extension", "one", {}, WriteKind::InvalidSectionName},
        {"upper-case extension", "NOTES.ONE", {}, std::nullopt},
        {"bare extension", ".one", {}, std::nullopt},
        {"non-ASCII name", "Café.One", {}, std::nullopt},
        {"edit time before 1970", "a.one", UNIX_EPOCH_FILETIME - 1,
         WriteKind::EditTimeBeforeUnixEpoch},
        {"edit time before 1980", "a.one", UNIX_EPOCH_FILETIME + 315'532'799ull * TICKS_PER_SECOND,
         WriteKind::SystemTimeOutsideTime32},
        {"edit time at 1980", "a.one", UNIX_EPOCH_FILETIME + 315'532'800ull * TICKS_PER_SECOND,
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Filled only for rows with a time, and destroyed at the end of each pass, so that one
        // row's time doesn't carry over to the next.
        std::optional<EditTime> at;
        if (c.edit) at.emplace(*c.edit);
        const auto got = create_empty_section(c.file, std::nullopt);
        if (c.refused) {
            ASSERT_FALSE(got.has_value()) << c.name;
            EXPECT_EQ(got.error(), (Error{*c.refused, 0})) << c.name;
        } else {
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
            // The checksum is taken from the name as given, so NOTES.ONE is hashed in upper case
            // although its extension is matched without regard to case.
            EXPECT_EQ(u32_at(*got, 144), placement(Guid{}, c.file).name_crc) << c.name;
            EXPECT_TRUE(testing::read_back(*got).has_value()) << c.name;
        }
    }
}

TEST(NewTableOfContents, LayoutEntriesAndContent) {
    const auto image = create_table_of_contents();
    ASSERT_TRUE(image.has_value()) << image.error();
    // The caller passes no name to create_table_of_contents; the checksum in the header has to be
    // that of this fixed one.
    expect_new_header(*image, true, "Open Notebook.onetoc2");
    const auto index = testing::read_back(*image);
    ASSERT_TRUE(index.has_value()) << index.error();
    const auto& store = index->store();
    // Three lists and the sentinel make 32 bytes of entries, and 12 more complete the fragment. A
    // section has one list more, and so 8 bytes more.
    EXPECT_EQ(store.log().front().chunk.size, 44u);
    const auto entries = log_entries(store);
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(std::vector(entries.begin(), entries.begin() + 3),
              (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{17, 8}, {18, 2}, {19, 2}}));
    // MsoCrc32 over the three entries.
    EXPECT_EQ(entries[3].second,
              testing::bitwise_mso_crc32_step(
                  0, std::span(image->data() + store.log().front().chunk.offset, 24)));
    // Id 16 is left out rather than given to another list, so the ids start at 17, in step with
    // the log entries above.
    EXPECT_FALSE(store.lists().contains(16));
    const auto resolved = index->resolve(index->root(), *index->active(index->root()));
    ASSERT_TRUE(resolved.has_value());
    const ExGuid root{index->root().guid, 10};
    EXPECT_EQ(resolved->roots, (std::map<std::uint32_t, ExGuid>{{1, root}}));
    // The root's only property is a list of references with nothing in it, as a new table of
    // contents names no sections.
    EXPECT_EQ(properties_of(resolved->objects.at(root)),
              (std::vector<std::pair<std::uint32_t, ByteVector>>{{0x24001CF6, {}}}));
}

// The general builder: two spaces, references between objects, a read-only object with its
// checksum and its entry in the hashed chunk list.
TEST(Create, ReferenceCountsFlagsAndReadOnlyObjects) {
    // The property's type sits above bit 26: 8 is one object reference and 9 a list of them. The
    // ids come to 0x20001C20 and 0x24001C21.
    const std::uint32_t object_ref = 8u << 26 | 0x1C20;
    const std::uint32_t object_refs = 9u << 26 | 0x1C21;
    NewSpace first;
    first.id = 1;
    first.roots = {{1, 10}};
    // Entries are the properties, then the object's id, then its jcid. An id holds a GUID index
    // above its low byte, so 0x10C is number 12 under GUID 1. The third object is the one declared
    // read-only, and only its jcid, 0x00120002, sets it apart as such.
    first.objects = {
        {{{object_refs,
           [] {
               ByteVector v;
               bytes::append_u32(v, 11);
               bytes::append_u32(v, 0x10C);
               return v;
           }()}},
         10,
         0x00060007},
        {{{object_ref, u32_value(0x10C)}}, 11, 0x00060007},
        {{{0x14001D82, u32_value(7)}}, 0x10C, 0x00120002},
    };
    NewSpace second;
    // 0x201 is number 1 under GUID 2, and 0x20A below is number 10 under the same GUID.
    second.id = 0x201;
    second.roots = {{1, 0x20A}};
    second.objects = {{{{0x14001D82, u32_value(1)}}, 0x20A, 0x00060007}};
    const auto image = create("Two.one", false, {first, second});
    ASSERT_TRUE(image.has_value()) << image.error();
    const auto index = testing::read_back(*image);
    ASSERT_TRUE(index.has_value()) << index.error();
    const auto& store = index->store();
    EXPECT_EQ(index->spaces().size(), 2u);

    // Lists 16-18 and 19-21 for the spaces, 22 the root, 23 the hashed chunks.
    std::vector<std::uint32_t> ids;
    for (const auto& [id, list] : store.lists()) ids.push_back(id);
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{16, 17, 18, 19, 20, 21, 22, 23}));
    EXPECT_EQ(store.header().hashed_chunks, store.lists().at(23).chunks.front());
    // Three GUIDs in every table: the highest index used is 2.
    EXPECT_EQ(std::count_if(store.lists().at(19).nodes.begin(), store.lists().at(19).nodes.end(),
                            [](const auto& n) { return n.id == 0x024; }),
              3);

    struct Declared {
        std::uint16_t node;
        std::uint8_t flags;
        std::uint32_t count;
    };
    std::map<std::uint32_t, Declared> declared;
    for (const auto& node : store.lists().at(16).nodes) {
        if (node.id != 0x0A5 && node.id != 0x0C5) continue;
        // Keyed by object id, so the counts can be checked whatever order the nodes come in.
        declared[bytes::load_u32(node.data.data())] = {node.id, node.data[8],
                                                       bytes::load_u32(node.data.data() + 9)};
        if (node.id == 0x0C5) {
            // The entry in the hashed chunk list must point to the same chunk as the declaration
            // and carry the same checksum, which follows the count from byte 13 of the
            // declaration.
            const auto hashed = store.lists().at(23).nodes.front();
            EXPECT_EQ(hashed.reference, node.reference);
            EXPECT_TRUE(std::equal(node.data.begin() + 13, node.data.end(), hashed.data.begin()));
        }
    }
    // Looking up a missing id would insert a zeroed entry, whose node of 0 fails this comparison,
    // so an object that was never declared is noticed.
    EXPECT_EQ(declared[10].node, 0x0A5);
    // Flag 1 says that the object has references to others. Object 0x10C names none and has 0.
    EXPECT_EQ(declared[10].flags, 1);
    EXPECT_EQ(declared[10].count, 1u);  // the root
    EXPECT_EQ(declared[11].count, 1u);  // named by object 10
    EXPECT_EQ(declared[0x10C].node, 0x0C5);
    EXPECT_EQ(declared[0x10C].flags, 0);
    EXPECT_EQ(declared[0x10C].count, 2u);  // named by objects 10 and 11
}

TEST(Create, RandomSourceFailureAtAnyDraw) {
    // Even rounds build a section and odd rounds a table of contents, so each kind meets a failure
    // at every other draw.
    for (int fail_at = 0; fail_at < 8; ++fail_at) {
        int draws = 0;
        const write::RandomSource random = [&](std::span<std::uint8_t, 16> out) {
            // Draws count from 0 here, and the increment happens before the fill. Successful draws
            // therefore write 37, 74, 111 and so on, giving each GUID of a round different bytes.
            if (draws++ == fail_at) return false;
            std::fill(out.begin(), out.end(), static_cast<std::uint8_t>(draws * 37));
            return true;
        };
        const auto got = fail_at % 2 == 0 ? create_empty_section("a.one", std::nullopt, random)
                                          : create_table_of_contents(random);
        // If the builder made four draws and the fifth was to fail, the failure never came and
        // there is nothing to check.
        if (draws <= fail_at) continue;  // fewer draws than that
        ASSERT_FALSE(got.has_value()) << fail_at;
        EXPECT_EQ(got.error(), (Error{FormatKind::SystemRandomSourceFailed, 0})) << fail_at;
    }
}

// The text is hashed as UTF-16, low byte first, with a two-byte zero at the end: "a" gives 61 00
// 00 00. The clef is U+1D11E, which splits into the units D834 and DD1E and so into the bytes 34
// D8 1E DD.
TEST(Placement, NameCrcOfUtf16WithTerminator) {
    EXPECT_EQ(placement(Guid{}, "a").name_crc,
              independent_crc32(std::vector<std::uint8_t>{0x61, 0x00, 0x00, 0x00}));
    // Outside ASCII: é is one UTF-16 unit, the clef two.
    EXPECT_EQ(
        placement(Guid{}, "\xC3\xA9\xF0\x9D\x84\x9E").name_crc,
        independent_crc32(std::vector<std::uint8_t>{0xE9, 0x00, 0x34, 0xD8, 0x1E, 0xDD, 0, 0}));
    // The ancestor goes through unchanged; only the name is hashed.
    const Guid ancestor = testing::guid_of(5);
    EXPECT_EQ(placement(ancestor, "x").ancestor, ancestor);
}

// The skeleton a rewrite starts from: one space whose revision manifest list holds only its start.
// Its first revision, appended, reads back as the space's current one.
TEST(Skeleton, ListsAndAFirstRevisionAppended) {
    const ExGuid gosid = testing::exguid_of(40);
    const Placement placed = placement(testing::guid_of(41), "Kept.one");
    const auto image = skeleton(gosid, placed);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(guid_at(*image, 128), placed.ancestor);
    EXPECT_EQ(u32_at(*image, 144), placed.name_crc);
    const auto store = store::Store::parse(store::make_image(*image));
    ASSERT_TRUE(store.has_value()) << store.error();
    // Without an object group, id 16 goes to the revision manifest list, whose single node is its
    // start.
    EXPECT_EQ(store->lists().at(16).nodes.size(), 1u);
    EXPECT_EQ(store->lists().at(17).nodes.size(), 2u);
    EXPECT_EQ(store->lists().at(18).nodes.size(), 2u);
    const auto state = store->state();
    ASSERT_TRUE(state.has_value()) << state.error();
    ASSERT_TRUE(state->manifest_lists.contains(gosid));

    // The steps depend on each other: appending starts from the parsed state, the revision yields
    // a manifest, close ties that manifest to the space, and finish uses up the object, which is
    // why it is moved.
    auto appending = write::Appending::create(*state);
    const ExGuid revision = testing::exguid_of(42);
    auto manifest =
        testing::one_object_revision(appending, gosid, revision, testing::exguid_of(43), false);
    ASSERT_TRUE(manifest.has_value());
    // False says that the space is already in the file, as the skeleton made it. The test below
    // passes true for a space of its own.
    ASSERT_TRUE(appending.close(gosid, false, *manifest).has_value());
    auto finished = std::move(appending).finish();
    // Two layers again: finishing may fail, or it may succeed with nothing to write. Both must be
    // ruled out before the transaction is used.
    ASSERT_TRUE(finished.has_value() && finished->has_value());
    const auto next = testing::image_after(*image, (*finished)->transaction);
    const auto index = testing::read_back(next);
    ASSERT_TRUE(index.has_value()) << index.error();
    EXPECT_EQ(index->active(gosid), revision);
}

// A new file's log fragment ends the file: the first transaction on it leaves room behind that
// fragment and reads back whole.
TEST(NewFiles, TakeAnAppendedTransaction) {
    for (const bool toc : {false, true}) {
        const auto image =
            toc ? create_table_of_contents() : create_empty_section("a.one", std::nullopt);
        ASSERT_TRUE(image.has_value());
        const auto state = store::Store::parse(store::make_image(*image))->state();
        ASSERT_TRUE(state.has_value());
        auto appending = write::Appending::create(*state);
        const ExGuid space = testing::exguid_of(50);
        const ExGuid revision = testing::exguid_of(51);
        auto manifest =
            testing::one_object_revision(appending, space, revision, testing::exguid_of(52), true);
        ASSERT_TRUE(manifest.has_value());
        ASSERT_TRUE(appending.close(space, true, *manifest).has_value());
        auto finished = std::move(appending).finish();
        ASSERT_TRUE(finished.has_value() && finished->has_value());
        const auto& transaction = (*finished)->transaction;
        // The first 1056 bytes from the fragment's start are kept for the log. A section's
        // fragment fills 52 of them at the end of the file, so the appended bytes must open with
        // 1004 zeros; for a table of contents, with 44 filled, it is 1012.
        const std::uint64_t log_end = state->log_fragment.offset + 1024 + 32;
        EXPECT_EQ(image->size() + transaction.append.size() >= log_end, true);
        EXPECT_TRUE(std::all_of(
            transaction.append.begin(),
            transaction.append.begin() + static_cast<std::ptrdiff_t>(log_end - image->size()),
            [](std::uint8_t b) { return b == 0; }));
        const auto next = testing::image_after(*image, transaction);
        const auto index = testing::read_back(next);
        ASSERT_TRUE(index.has_value()) << index.error();
        EXPECT_EQ(index->active(space), revision);
        // The file's own root space must survive beside the added one.
        EXPECT_EQ(index->spaces().size(), 2u);
    }
}

TEST(Identity, ReidentifyAndPlaceChangeOnlyTheirFields) {
    auto made = create_empty_section("Copy.one", std::nullopt);
    ASSERT_TRUE(made.has_value());
    // reidentify works in place, so the untouched bytes are needed for the comparison.
    const ByteVector original = *made;
    ByteVector image = original;
    const auto file = identity::reidentify(image);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(guid_at(image, 16), *file);
    EXPECT_TRUE(version_4(*file));
    EXPECT_NE(*file, guid_at(original, 16));
    EXPECT_EQ(u64_at(image, 228), 2u);
    for (std::size_t at = 0; at < image.size(); ++at) {
        // The second range takes in the GUID at 212, the counter at 228 and the GUID at 236.
        // Everything else, the ancestor and the name's checksum included, must stay as it was.
        const bool renewed = (at >= 16 && at < 32) || (at >= 212 && at < 252);
        if (!renewed) {
            ASSERT_EQ(image[at], original[at]) << at;
        }
    }
    EXPECT_NE(guid_at(image, 212), guid_at(original, 212));
    EXPECT_NE(guid_at(image, 236), guid_at(original, 236));
    EXPECT_TRUE(testing::read_back(image).has_value());

    const Guid ancestor = testing::guid_of(77);
    ASSERT_TRUE(identity::place_image(image, std::pair{ancestor, std::string_view("Moved.one")})
                    .has_value());
    EXPECT_EQ(guid_at(image, 128), ancestor);
    EXPECT_EQ(u32_at(image, 144), placement(ancestor, "Moved.one").name_crc);
    // Without a placement both fields are cleared, the checksum to 0 as well, rather than keeping
    // the last name's value.
    ASSERT_TRUE(identity::place_image(image, std::nullopt).has_value());
    EXPECT_EQ(guid_at(image, 128), Guid{});
    EXPECT_EQ(u32_at(image, 144), 0u);
    EXPECT_TRUE(testing::read_back(image).has_value());
}

TEST(Identity, Refusals) {
    auto made = create_table_of_contents();
    ASSERT_TRUE(made.has_value());
    ByteVector exhausted = *made;
    // The counter is at its highest value, and one more would wrap to 0. That is refused, and the
    // error gives 228, the field's offset.
    bytes::store_u64(exhausted.data() + 228, ~std::uint64_t{0});
    const auto got = identity::reidentify(exhausted);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), (Error{WriteKind::GenerationCounterExhausted, 228}));

    ByteVector short_image(100, 0);
    EXPECT_EQ(identity::reidentify(short_image).error(), (Error{FormatKind::Truncated, 0}));
    EXPECT_EQ(identity::place_image(short_image, std::nullopt).error(),
              (Error{FormatKind::Truncated, 0}));
    ByteVector not_a_store = *made;
    // One flipped bit in the first byte is enough for the file type not to be recognised, though
    // the length is still right.
    not_a_store[0] ^= 1;
    EXPECT_EQ(identity::place_image(not_a_store, std::nullopt).error(),
              (Error{FormatKind::UnrecognizedFileType, 0}));
}

// Every real file keeps reading and validating after both header operations.
TEST(Identity, RealFilesStayReadable) {
    const auto files = testing::store_files();
    // The fixtures are optional: without them the test is reported as skipped, not as passed.
    if (files.empty()) GTEST_SKIP() << "no fixtures in " << base::testing::real_fixtures().string();
    for (const auto& path : files) {
        ByteVector image = base::testing::read_file(path);
        // Parsing the untouched file first makes sure that a later failure comes from the header
        // operations and not from the fixture.
        ASSERT_TRUE(store::Store::parse(store::make_image(image)).has_value()) << path;
        ASSERT_TRUE(identity::reidentify(image).has_value()) << path;
        ASSERT_TRUE(
            identity::place_image(image, std::pair{testing::guid_of(3), std::string_view("x.one")})
                .has_value());
        const auto parsed = store::Store::parse(store::make_image(image));
        ASSERT_TRUE(parsed.has_value()) << path;
        EXPECT_EQ(parsed->header().ancestor, testing::guid_of(3)) << path;
        // Neither operation may upset a checksum that the reader verifies elsewhere in the file.
        EXPECT_TRUE(parsed->mismatches().empty()) << path;
    }
}

TEST(WriteNew, NeverOverAnExistingFile) {
    base::testing::ScratchFolder folder;
    const auto path = folder / "New Section.one";
    const auto image = create_empty_section("New Section.one", std::nullopt);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(write_new(path, *image).has_value());
    EXPECT_EQ(base::testing::read_file(path), *image);
    EXPECT_TRUE(testing::read_back(base::testing::read_file(path)).has_value());

    // A different colour makes the second image differ from the first, so the comparison below
    // would show an overwrite.
    const auto other = create_empty_section("New Section.one", 3u);
    ASSERT_TRUE(other.has_value());
    const auto again = write_new(path, *other);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().kind, base::os::Kind::AlreadyExists);
    EXPECT_EQ(base::testing::read_file(path), *image);
    // Nothing is left beside it.
    std::size_t entries = 0;
    // A temporary file left behind by either call would raise the count to 2.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
        ++entries;
    EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace onestore::create
