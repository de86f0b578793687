/*
 * Parses real notebook files, and damaged copies of them, and checks what the reader reports for
 * each. Intact files must match a table of known counts. The damage tests copy a good file, change
 * one field and expect an exact error kind and byte offset. Damaged transaction checksums are the
 * exception: they are recorded in mismatches() while the parse still succeeds. The broader test
 * over store files has no expected values and checks only structure and checksums.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::store {
namespace {

using testing::ByteVector;

// {638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7}: the alternative packaging that servers hand out, a
// different format that this reader refuses at the format GUID.
const revisions::Guid ALTERNATIVE_PACKAGING = {0x2F, 0xE9, 0x8D, 0x63, 0xD4, 0xA6, 0xC1, 0x4B,
                                               0x9A, 0x36, 0xB3, 0xFC, 0x25, 0x11, 0xA5, 0xB7};

// The GUID fills bytes 48 to 63, so the size test comes first and keeps the comparison inside the
// buffer.
bool is_alternative_packaging(const ByteVector& bytes) {
    return bytes.size() >= 64 && std::equal(ALTERNATIVE_PACKAGING.begin(),
                                            ALTERNATIVE_PACKAGING.end(), bytes.begin() + 48);
}

[[nodiscard]] std::expected<Store, Error> parse_file(const std::string& name) {
    return Store::parse(
        make_image(base::testing::read_file(base::testing::real_fixtures() / name)));
}

// Known counts for one file. The transaction count is checked twice, against the header and
// against the sentinels found in the log.
struct Expected {
    const char* file;
    FileKind kind;
    std::uint32_t transactions;
    std::size_t lists;
    std::size_t log_fragments;
};

const Expected REAL_FILES[] = {
    {"file-data.one", FileKind::Section, 19, 11, 1},
    {"no-file-data.one", FileKind::Section, 25, 17, 1},
    {"protected.one", FileKind::Section, 17, 9, 1},
    {"notebook.onetoc2", FileKind::TableOfContents, 33, 3, 1},
    {"no-section.onetoc2", FileKind::TableOfContents, 14, 3, 1},
};

// Files in the alternative packaging, refused at the format GUID.
const char* const REFUSED_FILES[] = {"second.one", "second.onetoc2"};

TEST(RealFiles, EveryRevisionStoreParsesWithItsCounts) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& expected : REAL_FILES) {
        auto store = parse_file(expected.file);
        ASSERT_TRUE(store.has_value()) << expected.file << ": " << store.error();
        EXPECT_EQ(store->header().kind, expected.kind) << expected.file;
        EXPECT_EQ(store->header().transactions, expected.transactions) << expected.file;
        EXPECT_EQ(store->lists().size(), expected.lists) << expected.file;
        EXPECT_EQ(store->log().size(), expected.log_fragments) << expected.file;
        EXPECT_TRUE(store->mismatches().empty()) << expected.file;
        EXPECT_EQ(store->header().expected_length, store->bytes().size()) << expected.file;
        std::size_t sentinels = 0;
        for (const auto& fragment : store->log()) {
            // Log entries are 8 bytes, and one whose first word is 1 is a sentinel, which closes a
            // transaction. The comparison adds 0 or 1, and the total must match the expected
            // transaction count.
            for (std::size_t at = 0; at < fragment.entries.size(); at += 8) {
                sentinels += testing::get_u32(fragment.entries, at) == 1;
            }
        }
        EXPECT_EQ(sentinels, expected.transactions) << expected.file;
    }
}

TEST(RealFiles, AlternativePackagingIsRefusedAtTheFormatGuid) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const char* name : REFUSED_FILES) {
        const auto bytes = base::testing::read_file(base::testing::real_fixtures() / name);
        EXPECT_TRUE(is_alternative_packaging(bytes)) << name;
        auto store = Store::parse(make_image(bytes));
        ASSERT_FALSE(store.has_value()) << name;
        // 48 is where the format GUID starts in the header.
        EXPECT_EQ(store.error(), (Error{FormatKind::UnrecognizedFormat, 48})) << name;
    }
}

// The real-file tests leave out, by name, the two formats the reader refuses with sentences of
// their own, and only those: a section cut short, or a format GUID that is damaged rather than the
// other packaging's, is read by every test, and fails it.
TEST(RealFiles, OnlyTheTwoFormatsAreLeftOutByName) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ByteVector section =
        base::testing::read_file(base::testing::real_fixtures() / "no-file-data.one");
    ByteVector damaged_format = section;
    // Byte 60 lies inside the GUID at 48 to 63, so one flipped bit gives a GUID that is neither
    // the expected one nor the other packaging's.
    damaged_format[60] ^= 1;
    // A refusal of nullopt marks a file that has to land among the files to read, even if it is
    // damaged.
    const struct {
        const char* name;
        ByteVector bytes;
        std::optional<std::string_view> refusal;
    } cases[] = {
        {"a section", section, std::nullopt},
        {"the other packaging",
         base::testing::read_file(base::testing::real_fixtures() / "second.one"),
         "the alternative packaging"},
        {"the older store encoding", testing::in_older_encoding(section),
         "the older store encoding"},
        {"a section cut short", testing::truncated(section), std::nullopt},
        {"a damaged format GUID", damaged_format, std::nullopt},
        {"less than a header", ByteVector(section.begin(), section.begin() + 100), std::nullopt},
    };
    base::testing::ScratchFolder folder;
    std::vector<std::filesystem::path> paths;
    for (const auto& c : cases) {
        EXPECT_EQ(testing::known_refusal(c.bytes), c.refusal) << c.name;
        paths.push_back(folder / (std::string(c.name) + ".one"));
        // The temporary stream is closed at the end of this statement, so the bytes are written
        // out before part_files looks at the file.
        std::ofstream(paths.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
    }
    // Parted as the real-file tests part the files they are given: the two refusals are left out
    // by name, the others are read.
    const auto files = testing::part_files(paths, ".one");
    // paths was filled in the order of cases, so the same index gives a file and its expectation.
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const auto& c = cases[i];
        const bool read = std::ranges::find(files.read, paths[i]) != files.read.end();
        EXPECT_EQ(read, !c.refusal.has_value()) << c.name;
        if (c.refusal) {
            // Left-out files are grouped by the text of their refusal, so a file placed under the
            // wrong one fails here.
            const auto& refused = files.refused.at(*c.refusal);
            EXPECT_NE(std::ranges::find(refused, paths[i]), refused.end()) << c.name;
        }
    }
}

// Runs over the real files and every store under QUILLMERE_NOTEBOOKS: checks that need no
// expected values.
TEST(RealFiles, EveryStoreFileParsesWithIntactChecksums) {
    const auto files = testing::store_files();
    // With nothing to read, the loop below would pass without checking anything, so the test is
    // marked as skipped instead.
    if (files.empty()) {
        GTEST_SKIP() << "no store files: real notebook files not found in "
                     << base::testing::real_fixtures().string() << " and QUILLMERE_NOTEBOOKS unset";
    }
    for (const auto& path : files) {
        const auto bytes = base::testing::read_file(path);
        auto store = Store::parse(make_image(bytes));
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        EXPECT_TRUE(store->mismatches().empty()) << path;
        EXPECT_FALSE(store->lists().empty()) << path;
        for (const auto& [id, list] : store->lists()) {
            for (const auto& node : list.nodes) {
                // Node data is a view into the image, inside the node.
                const auto* image = store->bytes().data();
                // The data may start no earlier than the end of the 4-byte node header and has to
                // stop within the image.
                EXPECT_GE(node.data.data(), image + node.offset + 4) << path;
                EXPECT_LE(node.data.data() + node.data.size(), image + store->bytes().size())
                    << path;
                // Follows the list references that are present, except from nodes of the named id,
                // whose references are not required to lead to a readable list here.
                if (node.reference.type == Reference::Type::List &&
                    !node.reference.chunk.is_none() &&
                    node.id != node_id::REVISION_MANIFEST_LIST_REFERENCE) {
                    const auto nodes = node.referenced_list(*store);
                    EXPECT_TRUE(nodes.has_value()) << path << ": " << nodes.error();
                }
            }
        }
    }
}

ByteVector real(const std::string& name) {
    return base::testing::read_file(base::testing::real_fixtures() / name);
}

TEST(RealFiles, FlippedHeaderBytesGiveTheHeaderSentences) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        std::size_t at;
        std::uint8_t value;
        Error expected;
    };
    // Each error points at the start of the field and not at the changed byte: byte 50 is inside
    // the GUID, and the error says 48.
    const Case cases[] = {
        {2, 0x00, Error{FormatKind::UnrecognizedFileType, 0}},
        {50, 0x00, Error{FormatKind::UnrecognizedFormat, 48}},
        {76, 0x2B, Error{FormatKind::UnsupportedVersion, 76}},
        {96, 0x00, Error{FormatKind::MissingTransaction, 96}},
    };
    for (const auto& expected : REAL_FILES) {
        const auto good = real(expected.file);
        for (const auto& c : cases) {
            // Starts from a fresh copy each time, so that damage from one case does not add to the
            // next.
            ByteVector bytes = good;
            bytes[c.at] = c.value;
            // A single transaction count of 0 needs the higher bytes zero too.
            if (c.at == 96) std::fill(bytes.begin() + 96, bytes.begin() + 100, 0);
            auto store = Store::parse(make_image(bytes));
            ASSERT_FALSE(store.has_value()) << expected.file << " at " << c.at;
            EXPECT_EQ(store.error(), c.expected) << expected.file << " at " << c.at;
        }
    }
}

TEST(RealFiles, DamagedTransactionLogIsCaughtAtTheEntry) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& expected : REAL_FILES) {
        const auto good = real(expected.file);
        // value() throws if the file does not parse, which fails the test before any damage is
        // tried.
        const auto store = Store::parse(make_image(good)).value();
        // File offsets of the intact sentinels in log order, needed below to tell which ones a
        // damaged checksum upsets.
        std::vector<std::uint64_t> sentinels;
        for (const auto& fragment : store.log()) {
            for (std::size_t i = 0; i < fragment.entries.size(); i += 8) {
                if (testing::get_u32(good, fragment.chunk.offset + i) == 1) {
                    sentinels.push_back(fragment.chunk.offset + i);
                }
            }
        }
        std::size_t flipped = 0;
        for (const auto& fragment : store.log()) {
            for (std::size_t i = 0; i < fragment.entries.size(); i += 8) {
                const std::uint64_t at = fragment.chunk.offset + i;
                const std::uint32_t source = testing::get_u32(good, at);
                ByteVector bytes = good;
                if (source == 1) {
                    // A damaged checksum is recorded, not refused; since every checksum covers
                    // the whole log before it, each later sentinel is off too.
                    bytes[at + 5] ^= 0x40;
                    // The first four bytes of the entry still read 1, so it remains a sentinel;
                    // the flip at byte 5 touches only the checksum in the last four.
                    auto damaged = Store::parse(make_image(bytes));
                    ASSERT_TRUE(damaged.has_value()) << expected.file << ": " << damaged.error();
                    // With sentinels s0, s1 and s2, damaging s1 must report s1 and s2, in that
                    // order.
                    const std::vector<std::uint64_t> from_here(
                        std::find(sentinels.begin(), sentinels.end(), at), sentinels.end());
                    EXPECT_EQ(damaged->mismatches(), from_here) << expected.file;
                } else if (source <= 0xFF) {
                    // The list number is at most 0xFF, so its upper three bytes are zero and
                    // writing the lowest one makes the number exactly 2. The refusal has to point
                    // at this entry.
                    bytes[at] = 0x02;
                    auto damaged = Store::parse(make_image(bytes));
                    ASSERT_FALSE(damaged.has_value()) << expected.file << " entry at " << at;
                    EXPECT_EQ(damaged.error(), (Error{FormatKind::BadLogNodeCount, at}))
                        << expected.file;
                }
                ++flipped;
            }
        }
        // flipped counts the entries visited, so this catches a log too short for the loop to have
        // tested much.
        EXPECT_GT(flipped, 2u) << expected.file;
    }
}

TEST(RealFiles, DamagedListFragmentsAreCaughtAtTheFragment) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& expected : REAL_FILES) {
        const auto good = real(expected.file);
        const auto store = Store::parse(make_image(good)).value();
        for (const auto& [id, list] : store.lists()) {
            for (const auto& chunk : list.chunks) {
                struct Case {
                    std::uint64_t at;
                    Error expected;
                };
                // A fragment starts with an 8-byte signature, then has the list number at 8 and
                // the sequence number at 12, and ends with an 8-byte footer. A damaged sequence
                // number is reported at 8, where that pair begins.
                const Case cases[] = {
                    {chunk.offset + 3, Error{FormatKind::BadFragmentSignature, chunk.offset}},
                    {chunk.offset + chunk.size - 1,
                     Error{FormatKind::BadFragmentFooter, chunk.offset + chunk.size - 8}},
                    {chunk.offset + 12, Error{FormatKind::BadFragmentSequence, chunk.offset + 8}},
                };
                for (const auto& c : cases) {
                    ByteVector bytes = good;
                    bytes[c.at] ^= 0x01;
                    auto damaged = Store::parse(make_image(bytes));
                    ASSERT_FALSE(damaged.has_value()) << expected.file << " list " << id;
                    EXPECT_EQ(damaged.error(), c.expected) << expected.file << " list " << id;
                }
            }
            if (list.nodes.empty()) continue;
            // A node whose size field claims less than its header.
            ByteVector bytes = good;
            const auto at = list.nodes.front().offset;
            // The node's size is the 13-bit field at bits 10 to 22 of its header word. It is
            // cleared and set to 2, less than the 4 bytes of the header itself, while the other
            // bits stay as they were.
            std::uint32_t word = testing::get_u32(bytes, at);
            word &= ~(0x1FFFu << 10);
            word |= 2u << 10;
            testing::put_u32(bytes, at, word);
            auto damaged = Store::parse(make_image(bytes));
            ASSERT_FALSE(damaged.has_value()) << expected.file << " list " << id;
            EXPECT_EQ(damaged.error(), (Error{FormatKind::NodeShorterThanHeader, at}))
                << expected.file << " list " << id;
        }
    }
}

}  // namespace
}  // namespace onestore::store
