/*
 * Checks that a transaction appended to a OneNote store image yields exactly the bytes and
 * bookkeeping the writer predicted. The usual path is to parse a base image into a StoreState,
 * feed an Appending from it, finish into a transaction plus a predicted state, apply the
 * transaction to the base, then parse the result and compare. Synthetic stores exercise the
 * transaction log: sentinels, fragment links and long chains. Later tests run the same path over
 * fixture files and over files committed to disk. Since a predicted state can seed the next
 * Appending, any field that drifts from what a reread gives would corrupt later transactions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/create/create.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/appended_store.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/write/appending.hpp"

namespace onestore::write {
namespace {

using revisions::ExGuid;
using store::Chunk;
using store::FileKind;
using store::StoreState;
using testing::ByteVector;

// A value here does not by itself mean the image is sound: checksum disagreements are reported
// separately through mismatches(), so callers check both.
[[nodiscard]] std::expected<store::Store, store::Error> parse(const ByteVector& image) {
    return store::Store::parse(store::make_image(image));
}

// The payload is 20 filler bytes; no test here looks at its content, only at the list and log
// entry that carrying it produces.
ByteVector one_node() {
    return *node(0x05C, {}, ByteVector(20, 0x11));
}

// Holds the outcome of one transaction: what to write, the state predicted after it, and the base
// image with it applied. The state comes from finish(), not from parsing the image, which is what
// makes comparing the two meaningful. Built is filled by position, so the member order matters.
struct Built {
    commit::Transaction transaction;
    StoreState state;
    ByteVector image;
};

// One transaction holding one new list on `base`, applied.
Built new_list_on(const ByteVector& base, const StoreState& state) {
    // Appending works from the state alone; the base bytes are needed only later, when the patches
    // and appended data are applied.
    auto appending = Appending::create(state);
    const ByteVector nodes[] = {one_node()};
    // Invariants stand in for ASSERT_ macros here, because those return void and cannot be used in
    // a function that returns a value.
    quillmere_invariant(appending.list(nodes).has_value(), "a list is added");
    auto finished = std::move(appending).finish();
    // finish() gives a nested result, so both layers must hold a value before the transaction and
    // state can be reached through it.
    quillmere_invariant(finished.has_value() && finished->has_value(), "the transaction finishes");
    Built built{std::move((*finished)->transaction), std::move((*finished)->state), {}};
    // This reads the transaction from its new home in built, since the one inside finished has
    // already been moved from.
    built.image = testing::image_after(base, built.transaction);
    return built;
}

// Every field of the reread state against the predicted one.
void expect_predicted(const ByteVector& image, const StoreState& predicted,
                      const std::string& where) {
    const auto parsed = parse(image);
    // A failed ASSERT leaves only this helper, not the calling test, so a caller carries on after
    // a bad reread; the label in where tells which case failed.
    ASSERT_TRUE(parsed.has_value()) << where << ": " << parsed.error();
    EXPECT_TRUE(parsed->mismatches().empty()) << where;
    const auto state = parsed->state();
    ASSERT_TRUE(state.has_value()) << where << ": " << state.error();
    EXPECT_TRUE(state->header == predicted.header) << where;
    EXPECT_EQ(state->length, predicted.length) << where;
    // Together with the line above, this ties three lengths together: the reread one, the
    // predicted one and the real byte count. A prediction that agreed with the header but not with
    // the bytes would fail here.
    EXPECT_EQ(state->length, image.size()) << where;
    EXPECT_EQ(state->log_fragment, predicted.log_fragment) << where;
    EXPECT_EQ(state->log_used, predicted.log_used) << where;
    // The running checksum has to match as well as the position in the log, because the next
    // chained transaction continues from both without reading the file.
    EXPECT_EQ(state->crc_register, predicted.crc_register) << where;
    EXPECT_EQ(state->max_list, predicted.max_list) << where;
    EXPECT_EQ(state->root_list, predicted.root_list) << where;
    EXPECT_EQ(state->manifest_lists, predicted.manifest_lists) << where;
    EXPECT_EQ(state->empty_spaces, predicted.empty_spaces) << where;
    EXPECT_EQ(state->file_data, predicted.file_data) << where;
}

// Only the transaction count, expected length, file version, generation and deny-read version
// change; both new GUIDs are version 4.
void expect_five_fields(const commit::HeaderBytes& base, const commit::HeaderBytes& next,
                        const std::string& where) {
    // The exempt ranges are half-open: 4 bytes of transaction count at 96, 8 bytes of expected
    // length at 196, and 40 bytes from 212, made up of a 16-byte GUID, an 8-byte generation at 228
    // and a second GUID at 236. Bytes 204 to 211 lie between them and must stay as they were.
    const auto renewed = [](std::size_t at) {
        return (at >= 96 && at < 100) || (at >= 196 && at < 204) || (at >= 212 && at < 252);
    };
    for (std::size_t at = 0; at < base.size(); ++at) {
        if (!renewed(at)) {
            ASSERT_EQ(base[at], next[at]) << where << " at byte " << at;
        }
    }
    EXPECT_EQ(bytes::load_u32(next.data() + 96), bytes::load_u32(base.data() + 96) + 1) << where;
    EXPECT_EQ(bytes::load_u64(next.data() + 228), bytes::load_u64(base.data() + 228) + 1) << where;
    for (const std::size_t at : {std::size_t{212}, std::size_t{236}}) {
        // The third GUID field is stored little-endian, so the version nibble sits in the high
        // half of byte 7, not byte 6. The variant is the top two bits of byte 8, which must read
        // binary 10.
        EXPECT_EQ(next[at + 7] & 0xF0, 0x40) << where;
        EXPECT_EQ(next[at + 8] & 0xC0, 0x80) << where;
        EXPECT_FALSE(std::equal(base.begin() + at, base.begin() + at + 16, next.begin() + at))
            << where;
    }
    // The two identifiers must also differ from each other, so one fresh GUID written into both
    // places fails.
    EXPECT_FALSE(std::equal(next.begin() + 212, next.begin() + 228, next.begin() + 236)) << where;
}

TEST(TransactionLog, SentinelRunCoversEveryTornCount) {
    struct Case {
        std::uint32_t before;
        std::uint32_t sentinels;
    };
    // The sentinel run depends on which bytes of the count change. Going from 255 (0x00FF) to 256
    // (0x0100), a write that lands only the upper byte leaves 0x01FF, or 511, so entries must
    // exist for 256 to 511, which is 256 of them. From 511 to 512 the worst mix is 0x02FF, or 767,
    // again 256. From 65535 to 65536 it is 0x1FFFF, giving 65536. From 1 or 7 only the low byte
    // changes, so one is enough.
    const Case cases[] = {{1, 1}, {7, 1}, {255, 256}, {511, 512 - 256}, {65535, 65536}};
    for (const auto kind : {FileKind::Section, FileKind::TableOfContents}) {
        for (const auto& c : cases) {
            const std::string where = std::string(kind == FileKind::Section ? "section " : "toc ") +
                                      std::to_string(c.before);
            const ByteVector base = testing::store_with(kind, c.before);
            const auto state = parse(base)->state();
            ASSERT_TRUE(state.has_value()) << where;
            const Built built = new_list_on(base, *state);
            expect_predicted(built.image, built.state, where);
            expect_five_fields(state->header, built.transaction.header, where);

            // The count as a torn header write may leave it, from the new count up to the
            // last sentinel laid: each reads back with sound checksums; one more does not.
            const std::uint32_t after = c.before + 1;
            const std::uint32_t last = after + c.sentinels - 1;
            // For a base count of 255 this tries 256, 383, 511 and 512. With a single sentinel the
            // first three values coincide, so the base count of 1 tries 2 three times and then 3.
            for (const std::uint32_t count : {after, (after + last) / 2, last, last + 1}) {
                ByteVector torn = built.image;
                // Only the count is altered; the rest of the image, log included, stays as the
                // finished transaction left it.
                bytes::store_u32(torn.data() + 96, count);
                const auto parsed = parse(torn);
                if (count <= last) {
                    ASSERT_TRUE(parsed.has_value())
                        << where << " count " << count << ": " << parsed.error();
                    EXPECT_TRUE(parsed->mismatches().empty()) << where << " count " << count;
                } else {
                    // Either outcome is accepted for a count beyond the run: parsing may refuse
                    // the image, or may succeed and report mismatches.
                    EXPECT_FALSE(parsed.has_value() && parsed->mismatches().empty())
                        << where << " count " << count;
                }
            }
        }
    }
}

TEST(TransactionLog, LastRoomInTheOldFragmentThenANewOne) {
    for (const auto kind : {FileKind::Section, FileKind::TableOfContents}) {
        const std::string where = kind == FileKind::Section ? "section" : "toc";
        // Room for exactly one more entry before the link.
        const ByteVector base = testing::store_with(kind, 1, 8);
        const auto state = parse(base)->state();
        ASSERT_TRUE(state.has_value());
        const Built built = new_list_on(base, *state);
        expect_predicted(built.image, built.state, where);

        // The list's entry fills the old fragment; the sentinel opens a new 1024-byte one,
        // linked from the old fragment's link.
        const Chunk old_log = state->log_fragment;
        const auto& patches = built.transaction.patches;
        // Exactly two places in the old bytes change besides the header: the free 8-byte entry
        // slot and the link. The new fragment lies past the old end, so it is no patch.
        ASSERT_EQ(patches.size(), 2u) << where;
        EXPECT_EQ(patches[0].offset, old_log.offset + state->log_used) << where;
        EXPECT_EQ(patches[0].bytes.size(), 8u) << where;
        // The link takes the last 12 bytes of a fragment, and its first 8 hold the offset of the
        // next one, as the load below checks.
        EXPECT_EQ(patches[1].offset, old_log.offset + old_log.size - 12) << where;
        EXPECT_EQ(built.state.log_fragment.size, 1024u) << where;
        EXPECT_EQ(bytes::load_u64(patches[1].bytes.data()), built.state.log_fragment.offset);
        // The base count of 1 needs a single sentinel, so the new fragment holds just one 8-byte
        // entry.
        EXPECT_EQ(built.state.log_used, 8u) << where;
        // The new fragment is the last thing in the file, its unused room included.
        EXPECT_EQ(built.state.log_fragment.offset + 1024, built.image.size()) << where;
    }
}

TEST(TransactionLog, ManyEntriesSpanSeveralNewFragments) {
    const ByteVector base = testing::store_with(FileKind::TableOfContents, 3);
    auto appending = Appending::create(*parse(base)->state());
    const ByteVector nodes[] = {one_node()};
    // A 1024-byte fragment less its 12-byte link has room for 126 entries of 8 bytes, so 300 lists
    // overflow even two of that size.
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(appending.list(nodes).has_value());
    auto finished = std::move(appending).finish();
    ASSERT_TRUE(finished.has_value() && finished->has_value());
    const ByteVector image = testing::image_after(base, (*finished)->transaction);
    expect_predicted(image, (*finished)->state, "300 lists");
    EXPECT_EQ(parse(image)->log().size(), 4u);
}

// Each transaction starts from the state the one before predicted, without reading the file.
TEST(TransactionLog, ChainedTransactionsNeedNoRereading) {
    for (const auto kind : {FileKind::Section, FileKind::TableOfContents}) {
        // Starting at 250 makes the chain cross both 255 to 256 and 511 to 512, where the sentinel
        // run grows to 256 entries.
        ByteVector image = testing::store_with(kind, 250);
        StoreState state = *parse(image)->state();
        for (int i = 0; i < 270; ++i) {
            Built built = new_list_on(image, state);
            image = std::move(built.image);
            state = std::move(built.state);
            // Step i brings the count to 251 + i, so steps 3 to 7 cover counts 254 to 258, around
            // the first long run. Elsewhere a check every 50 steps limits the parsing, and the one
            // after the loop covers the second long run at step 261.
            if (i % 50 == 0 || (i >= 3 && i <= 7))
                expect_predicted(image, state, std::to_string(i));
        }
        expect_predicted(image, state, "last");
        // 250 transactions in the base plus 270 added here.
        EXPECT_EQ(bytes::load_u32(image.data() + 96), 520u);
    }
}

// A real file with a new object space of one revision, and with a revision added to its root
// space; both read back, validate, and name the new revision as current.
TEST(RealFiles, NewSpaceAndNewRevisionReadBack) {
    const auto files = testing::store_files();
    if (files.empty()) GTEST_SKIP() << "no fixtures in " << base::testing::real_fixtures().string();
    int extended = 0;
    for (const auto& path : files) {
        const std::string where = path.filename().string();
        const ByteVector base = base::testing::read_file(path);
        const auto parsed = parse(base);
        ASSERT_TRUE(parsed.has_value()) << where << ": " << parsed.error();
        const auto index = revisions::RevisionIndex::parse(*parsed);
        ASSERT_TRUE(index.has_value()) << where << ": " << index.error();
        // What the base's own current state fails on (a protected section read without its
        // key), the result fails on alike; nothing else.
        const auto base_check = index->validate_current();
        // Comparing the error itself, not just the failure, keeps a new fault from hiding behind
        // one the base already had.
        const auto same_check =
            [&](const std::expected<revisions::RevisionIndex, store::Error>& got) {
                if (base_check) return got.has_value();
                return !got.has_value() && got.error() == base_check.error();
            };
        const auto state = parsed->state();
        ASSERT_TRUE(state.has_value()) << where << ": " << state.error();

        const ExGuid space{testing::guid_of(201), 1};
        const ExGuid revision{testing::guid_of(202), 1};
        const ExGuid object{testing::guid_of(203), 1};
        {
            // The manifest has to be built in the same Appending before close() can attach it to
            // the space, and finish() comes last because it consumes the Appending.
            auto appending = Appending::create(*state);
            auto manifest = testing::one_object_revision(appending, space, revision, object, true);
            ASSERT_TRUE(manifest.has_value()) << where;
            ASSERT_TRUE(appending.close(space, true, *manifest).has_value()) << where;
            auto finished = std::move(appending).finish();
            ASSERT_TRUE(finished.has_value() && finished->has_value()) << where;
            const ByteVector image = testing::image_after(base, (*finished)->transaction);
            expect_predicted(image, (*finished)->state, where + " new space");
            expect_five_fields(state->header, (*finished)->transaction.header, where);
            const auto reread = testing::read_back(image);
            ASSERT_TRUE(same_check(reread)) << where;
            const auto reindexed = revisions::RevisionIndex::parse(*parse(image));
            ASSERT_TRUE(reindexed.has_value()) << where;
            EXPECT_EQ(reindexed->spaces().size(), index->spaces().size() + 1) << where;
            EXPECT_EQ(reindexed->active(space), revision) << where;
            // Adding a space must not move the root: the new one is reachable by its own
            // identifier only.
            EXPECT_EQ(reindexed->root(), index->root()) << where;
        }
        // A base that does not validate gets only the new-space half; the root-space half demands
        // a clean reread, which such a file could not give.
        if (!base_check) continue;
        // The root space has revisions, or is a placeholder that takes its first one.
        ASSERT_TRUE(state->manifest_lists.contains(index->root()) ||
                    state->empty_spaces.contains(index->root()))
            << where;
        // This starts again from the base state, not from the result above, so reusing the same
        // revision and object identifiers causes no clash.
        auto appending = Appending::create(*state);
        auto manifest =
            testing::one_object_revision(appending, index->root(), revision, object, false);
        ASSERT_TRUE(manifest.has_value()) << where;
        ASSERT_TRUE(appending.close(index->root(), false, *manifest).has_value()) << where;
        auto finished = std::move(appending).finish();
        ASSERT_TRUE(finished.has_value() && finished->has_value()) << where;
        const ByteVector image = testing::image_after(base, (*finished)->transaction);
        expect_predicted(image, (*finished)->state, where + " root space");
        const auto reread = testing::read_back(image);
        ASSERT_TRUE(reread.has_value()) << where << ": " << reread.error();
        EXPECT_EQ(reread->active(index->root()), revision) << where;
        ++extended;
    }
    // Without this, the test would pass even if every fixture had been skipped before the
    // root-space half.
    EXPECT_GT(extended, 0);
}

// A table of contents whose one object space has no revision manifest list yet takes its first
// revision under that same space, whether the caller calls the space new or existing.
TEST(RealFiles, PlaceholderTakesItsFirstRevision) {
    const auto files = testing::store_files();
    int placeholders = 0;
    for (const auto& path : files) {
        const ByteVector base = base::testing::read_file(path);
        const auto parsed = parse(base);
        ASSERT_TRUE(parsed.has_value()) << path << ": " << parsed.error();
        const auto state = parsed->state();
        ASSERT_TRUE(state.has_value());
        if (state->empty_spaces.empty()) continue;
        ++placeholders;
        const ExGuid space = state->empty_spaces.begin()->first;
        // Both runs start from the same unchanged state, so the flag passed to the helper and to
        // close() is the only difference between them.
        for (const bool called_new : {true, false}) {
            const std::string where = path.string() + (called_new ? " as new" : " as existing");
            const ExGuid revision{testing::guid_of(210), 1};
            const ExGuid object{testing::guid_of(211), 1};
            auto appending = Appending::create(*state);
            auto manifest =
                testing::one_object_revision(appending, space, revision, object, called_new);
            ASSERT_TRUE(manifest.has_value());
            ASSERT_TRUE(appending.close(space, called_new, *manifest).has_value()) << where;
            auto finished = std::move(appending).finish();
            ASSERT_TRUE(finished.has_value() && finished->has_value()) << where;
            const ByteVector image = testing::image_after(base, (*finished)->transaction);
            expect_predicted(image, (*finished)->state, where);
            // Once it has a revision, the space must leave the empty set, or a later chained
            // transaction would treat it as still waiting for its first one.
            EXPECT_TRUE((*finished)->state.empty_spaces.empty()) << where;
            const auto reread = testing::read_back(image);
            ASSERT_TRUE(reread.has_value()) << where << ": " << reread.error();
            EXPECT_EQ(reread->spaces().size(), 1u) << where;
            EXPECT_EQ(reread->active(space), revision) << where;
            // The root list is unchanged: no second entry for the space.
            EXPECT_EQ((*finished)->state.root_list, state->root_list) << where;
        }
    }
    // Placed after the loop, which does nothing without files, but ahead of the count check, which
    // would otherwise fail when no fixtures are installed.
    if (files.empty()) GTEST_SKIP() << "no fixtures in " << base::testing::real_fixtures().string();
    EXPECT_GE(placeholders, 2);
}

// A new file on disk takes transactions through the commit, each built on the state the one before
// predicted, and every committed file reads back with the newest revision current.
TEST(CommittedFiles, NewFilesTakeChainedCommits) {
    for (const bool toc : {false, true}) {
        base::testing::ScratchFolder folder;
        const auto path = folder / (toc ? "Open Notebook.onetoc2" : "Chained.one");
        const auto image = toc ? create::create_table_of_contents()
                               : create::create_empty_section("Chained.one", {});
        ASSERT_TRUE(image.has_value());
        ASSERT_TRUE(create::write_new(path, *image).has_value());
        const auto index = testing::read_back(*image);
        ASSERT_TRUE(index.has_value());
        const ExGuid space = index->root();

        // The chain starts from the in-memory image; what is read from disk below is used only for
        // checking and never feeds the next round.
        StoreState state = *parse(*image)->state();
        for (std::uint8_t round = 0; round < 3; ++round) {
            // Revisions use seeds 100 to 102 and objects 120 to 122, so no identifier repeats
            // within the chain.
            const ExGuid revision{testing::guid_of(static_cast<std::uint8_t>(100 + round)), 1};
            auto appending = Appending::create(state);
            auto manifest = testing::one_object_revision(
                appending, space, revision,
                ExGuid{testing::guid_of(static_cast<std::uint8_t>(120 + round)), 1}, false);
            ASSERT_TRUE(manifest.has_value());
            ASSERT_TRUE(appending.close(space, false, *manifest).has_value());
            auto finished = std::move(appending).finish();
            ASSERT_TRUE(finished.has_value() && finished->has_value());
            const auto committed = commit::commit_file(path, (*finished)->transaction);
            ASSERT_TRUE(committed.has_value()) << committed.error().debug();
            // The state moves on only after the commit has succeeded, so it keeps describing what
            // is on disk.
            state = (*finished)->state;

            const auto bytes = commit::read_file_limited(path, commit::NO_LIMIT);
            ASSERT_TRUE(bytes.has_value());
            expect_predicted(*bytes, state, "round " + std::to_string(round));
            const auto reread = testing::read_back(*bytes);
            ASSERT_TRUE(reread.has_value()) << reread.error();
            EXPECT_EQ(reread->active(space), revision);
        }
    }
}

}  // namespace
}  // namespace onestore::write
