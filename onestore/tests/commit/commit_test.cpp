/*
 * Runs commits, stamp checks and confirmations against Disk, a simulated storage that records each
 * call and can fail, shorten or cut off a chosen one. The shared cases pair a base file and a
 * transaction with the exact list of calls its commit must make, and the fault tests walk that
 * list by index to break one call at a time. What is left on the disk is then judged by
 * crash_state_fault, which returns an empty string for a file that a crash may leave. The later
 * tests take such files and confirm them with a stamp or with the transaction itself.
 */
#include <gtest/gtest.h>

#include <functional>

#include "base/invariant/invariant.hpp"
#include "onestore/commit/commit_io.hpp"
#include "onestore/commit/transaction.hpp"
#include "onestore/store/header.hpp"
#include "onestore/tests/commit/disk.hpp"
#include "onestore/tests/support/commit_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"

namespace onestore::commit {
namespace {

using testing::Disk;
using testing::Fault;
using testing::flush_op;
using testing::Op;
using testing::write_op;
using ByteVector = std::vector<std::uint8_t>;

// A base and a transaction that really extends it, with the calls its commit must make.
struct Case {
    std::string name;
    ByteVector base;
    Transaction transaction;
    // Besides the expected sequence, this supplies the call indexes at which the other tests
    // inject their faults.
    std::vector<Op> order;
    // The index in `order` of the one-byte commit point.
    std::size_t point = 0;
};

// Builds the next transaction on `base` and writes down by hand the calls its commit should make.
// `carry` must be true exactly when adding one to the count changes its second byte, since that
// takes two single-byte writes.
Case make_case(std::string name, ByteVector base, std::size_t appended, bool carry) {
    auto t = onestore::testing::next_transaction(base, appended, 7);
    quillmere_invariant(t.has_value(), "the test's base takes one more transaction");
    Case c{std::move(name), std::move(base), std::move(*t), {}, 0};
    const auto& tr = c.transaction;
    // New data goes after the old end of the file, then the patches go into the base's data. Until
    // the count changes, the file still reads as the old state.
    c.order.push_back(write_op(tr.base.length, tr.append.size()));
    for (const auto& patch : tr.patches)
        c.order.push_back(write_op(patch.offset, patch.bytes.size()));
    // The header is written in two pieces, bytes 100 to 211 and 252 to 1023. They leave out the
    // count at 96 to 99 and the version fields at 212 to 251, which follow later. The flush before
    // them puts the data on the disk ahead of the header that refers to it.
    c.order.insert(c.order.end(), {flush_op(), write_op(100, 112), write_op(252, 772), flush_op()});
    // The index of the next call to be added, which is the write that makes the commit count.
    c.point = c.order.size();
    if (carry) {
        // Going from 0xFF to 0x100 changes bytes FF 00 into 00 01. With byte 97 first the count
        // reads 0x1FF for a moment; with byte 96 first it would read 0, below the old count. The
        // flush between them keeps that order on the disk.
        c.order.insert(c.order.end(), {write_op(97, 1), flush_op(), write_op(96, 1), flush_op()});
    } else {
        c.order.insert(c.order.end(), {write_op(96, 1), flush_op()});
    }
    // The 40 bytes of version fields come last, after the count is flushed, so new version fields
    // never stand beside the old count.
    c.order.insert(c.order.end(), {write_op(212, 40), flush_op()});
    return c;
}

// Built once, on first use, and kept for the rest of the run, so tests may hold references to
// single cases.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> v;
        v.push_back(make_case("section", onestore::testing::small_store(), 300, false));
        v.push_back(make_case("table of contents",
                              onestore::testing::small_store(store::FileKind::TableOfContents), 50,
                              false));
        // The fragment now has room: the sentinel is patched in place.
        v.push_back(make_case("section with room in its log",
                              onestore::testing::store_with_count(3), 20, false));
        // 0xFF to 0x100: byte 97 is the commit point, byte 96 follows.
        v.push_back(make_case("count carrying into byte 97",
                              onestore::testing::store_with_count(0xFF), 20, true));
        return v;
    }();
    return all;
}

// The file as it should be after a full commit, made in memory by the transaction's own apply and
// used as the reference for what commit leaves on the disk.
ByteVector applied(const Case& c) {
    ByteVector image = c.base;
    quillmere_invariant(c.transaction.apply(image).has_value(), "the case's transaction applies");
    return image;
}

TEST(Commit, WritesInTheCrashSafeOrder) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        // From the commit point on there are 4 calls without a carry and 6 with one. A carry
        // passes through an intermediate count, so the transaction has two counts instead of one.
        ASSERT_EQ(c.transaction.counts().size(), c.order.size() - c.point == 6 ? 2u : 1u);
        Disk disk(c.base);
        ASSERT_TRUE(c.transaction.commit(disk)) << "commits";
        EXPECT_EQ(disk.ops(), c.order);
        EXPECT_EQ(disk.live(), applied(c));
        EXPECT_TRUE(onestore::testing::validates(disk.live()));
    }
}

TEST(Commit, AnUnchangingTransactionOnlyFlushes) {
    const auto base = onestore::testing::small_store();
    Transaction t;
    // The old and new headers are the same, with no appended bytes and no patches, so there is
    // nothing to write.
    std::copy_n(base.begin(), 1024, t.base.header.begin());
    t.base.length = base.size();
    t.header = t.base.header;
    Disk disk(base);
    ASSERT_TRUE(t.commit(disk));
    EXPECT_EQ(disk.ops(), std::vector<Op>{flush_op()});

    Disk failing(base);
    failing.fail(0, Fault::Error);
    const auto result = t.commit(failing);
    ASSERT_FALSE(result.has_value());
    // Nothing was written, yet the state is Unknown and not NotCommitted: the flush was the only
    // call, and it did not show that the file is on the disk.
    EXPECT_EQ(result.error().state, CommitState::Unknown);
}

// Each call of the commit fails in turn, in each way a storage can fail it: the state reported is
// the one of that step, nothing is called after it, and the file is one a crash may leave.
TEST(Commit, FailureAtEachCallReportsHowFarItGot) {
    struct Mode {
        Fault fault;
        // True for faults that lie in the byte count a write returns, which a flush does not have.
        bool writes_only;
        base::os::Kind kind;
        std::string_view message;
    };
    const Mode modes[] = {
        {Fault::Error, false, base::os::Kind::Other, ""},
        {Fault::Excessive, true, base::os::Kind::InvalidData,
         "Storage returned an excessive write count"},
        {Fault::Zero, true, base::os::Kind::WriteZero, ""},
    };
    for (const auto& c : cases()) {
        for (const auto& mode : modes) {
            for (std::size_t at = 0; at < c.order.size(); ++at) {
                if (mode.writes_only && c.order[at].type != Op::Type::Write) continue;
                SCOPED_TRACE(c.name + ", call " + std::to_string(at) + ", fault " +
                             std::to_string(static_cast<int>(mode.fault)));
                Disk disk(c.base);
                disk.fail(at, mode.fault);
                const auto result = c.transaction.commit(disk);
                ASSERT_FALSE(result.has_value());
                // A failure at the commit point itself is already Unknown, because the failed
                // write may still have reached the disk. Only calls before it leave the old count
                // for certain.
                const auto expected =
                    at < c.point ? CommitState::NotCommitted : CommitState::Unknown;
                EXPECT_EQ(result.error().state, expected);
                EXPECT_EQ(result.error().error.kind, mode.kind);
                EXPECT_EQ(result.error().error.message, mode.message);
                // The failed call is recorded too, so failing call 0 leaves one entry.
                EXPECT_EQ(disk.ops().size(), at + 1) << "nothing is called after a failure";
                const auto fault =
                    onestore::testing::crash_state_fault(disk.live(), c.base, c.transaction);
                EXPECT_EQ(fault, "");
                if (expected == CommitState::NotCommitted) {
                    EXPECT_EQ(onestore::testing::get_u32(disk.live(), 96),
                              onestore::testing::get_u32(c.base, 96));
                }
            }
        }
    }
}

TEST(Commit, InterruptedAndShortWritesGoOn) {
    for (const auto& c : cases()) {
        for (std::size_t at = 0; at < c.order.size(); ++at) {
            if (c.order[at].type != Op::Type::Write) continue;
            SCOPED_TRACE(c.name + ", call " + std::to_string(at));
            Disk disk(c.base);
            disk.fail(at, Fault::Interrupted);
            // An interrupted write is tried again and not reported. Only the content is compared,
            // since the repeated call makes the list of calls differ from `order`.
            ASSERT_TRUE(c.transaction.commit(disk));
            EXPECT_EQ(disk.live(), applied(c));
        }
        SCOPED_TRACE(c.name + ", short writes");
        Disk disk(c.base);
        disk.short_writes(7);
        // Each write that stops early must go on from the first byte not yet taken, or the image
        // would have gaps.
        ASSERT_TRUE(c.transaction.commit(disk));
        EXPECT_EQ(disk.live(), applied(c));
    }
}

// Power lost before each call in turn: whatever subset of the unflushed writes reached the disk,
// the file is the old state or the new content. SIGKILL cannot show this: a killed process's
// writes all reach the disk.
TEST(Commit, PowerLossAtEachCallLeavesACrashState) {
    for (const auto& c : cases()) {
        std::size_t old_states = 0;
        std::size_t new_states = 0;
        // The bound is inclusive: the last round cuts after the final call, so a complete commit
        // is judged as well.
        for (std::size_t at = 0; at <= c.order.size(); ++at) {
            SCOPED_TRACE(c.name + ", cut before call " + std::to_string(at));
            Disk disk(c.base);
            disk.fail(at, Fault::PowerCut);
            // Whatever the cut commit reports, the surviving images are the judge.
            static_cast<void>(c.transaction.commit(disk));
            for (const auto& image : disk.survivors()) {
                const auto fault =
                    onestore::testing::crash_state_fault(image, c.base, c.transaction);
                ASSERT_EQ(fault, "");
                // Sorted by the count alone. In a carry, the intermediate 0x1FF counts as new.
                const bool old =
                    onestore::testing::get_u32(image, 96) == onestore::testing::get_u32(c.base, 96);
                (old ? old_states : new_states) += 1;
            }
        }
        // Both kinds must turn up, otherwise the cuts would have covered just one side of the
        // commit point.
        EXPECT_GT(old_states, 0u) << c.name;
        EXPECT_GT(new_states, 0u) << c.name;
    }
}

// The judge of the power-loss test, shown a commit that misses any flush but the last: some crash
// leaves a header that names bytes the disk never got, or new version fields on the old count.
TEST(Commit, PowerLossCatchesAMissingFlush) {
    const auto& c = cases().front();
    // The last entry of `order` is the final flush, and the bound leaves it out.
    for (std::size_t flush = 0; flush + 1 < c.order.size(); ++flush) {
        if (c.order[flush].type != Op::Type::Flush) continue;
        SCOPED_TRACE("flush " + std::to_string(flush) + " missing");
        bool caught = false;
        // Cuts before the missing flush would look the same as with an honest disk, so the search
        // starts just after it. One bad image at any later cut is enough.
        for (std::size_t at = flush + 1; at <= c.order.size() && !caught; ++at) {
            Disk disk(c.base);
            disk.lie_at(flush);
            disk.fail(at, Fault::PowerCut);
            // Whatever the cut commit reports, the surviving images are the judge.
            static_cast<void>(c.transaction.commit(disk));
            for (const auto& image : disk.survivors()) {
                if (!onestore::testing::crash_state_fault(image, c.base, c.transaction).empty()) {
                    caught = true;
                }
            }
        }
        EXPECT_TRUE(caught);
    }
}

// Checked again before the first write, whatever reader the transaction came through.
TEST(Commit, RefusesABrokenTransactionBeforeAnyWrite) {
    const auto& c = cases().front();
    struct Row {
        const char* name;
        std::function<void(Transaction&)> change;
        std::string_view message;
    };
    const std::vector<Row> rows = {
        {"a patch over the header",
         [](Transaction& t) {
             // Offset 96 lies in the header, where the count is; patches may only touch data
             // behind the header.
             t.patches.push_back(Patch{96, ByteVector(4, 0xFF)});
         },
         "A patch outside the base's data"},
        {"a patch past the base",
         [](Transaction& t) {
             // The base's length is the first offset past its data, so even one byte there is
             // outside. New bytes belong in the append.
             t.patches.push_back(Patch{t.base.length, ByteVector(1, 1)});
         },
         "A patch outside the base's data"},
        {"a header byte below 96", [](Transaction& t) { t.header[20] ^= 1; },
         "A transaction changes the first 96 bytes of the header"},
        {"a count raised by two", [](Transaction& t) { t.header[96] += 1; },
         "A transaction's count is not one more than its base's"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh copy for each row, so every row breaks exactly one rule of a valid transaction.
        Transaction t = c.transaction;
        row.change(t);
        Disk disk(c.base);
        const auto result = t.commit(disk);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().state, CommitState::NotCommitted);
        EXPECT_EQ(result.error().error.kind, base::os::Kind::InvalidInput);
        EXPECT_EQ(result.error().error.message, row.message);
        // Not even a flush is made, so the refusal comes before the storage is called at all.
        EXPECT_TRUE(disk.ops().empty());
        EXPECT_EQ(disk.live(), c.base);
    }
}

TEST(Stamp, ChecksTheHeaderAndTheExactLength) {
    const auto base = onestore::testing::small_store();
    Stamp stamp;
    std::copy_n(base.begin(), 1024, stamp.header.begin());
    stamp.length = base.size();
    struct Row {
        const char* name;
        std::function<void(Stamp&, ByteVector&)> change;
        std::optional<base::os::Kind> kind;
        std::string_view message;
    };
    // A length mismatch is made by changing the stamp and leaving the file alone. The 1000-byte
    // file differs in length too, but it fails with UnexpectedEof because the 1024 header bytes
    // cannot be read. In the rows with an empty message, the error is expected to carry none.
    const std::vector<Row> rows = {
        {"the file as stamped", [](Stamp&, ByteVector&) {}, std::nullopt, ""},
        {"one byte shorter", [](Stamp& s, ByteVector&) { s.length -= 1; },
         base::os::Kind::ResourceBusy, "The file length changed after the edit snapshot"},
        {"one byte longer", [](Stamp& s, ByteVector&) { s.length += 1; },
         base::os::Kind::ResourceBusy, "The file length changed after the edit snapshot"},
        {"a header byte changed", [](Stamp&, ByteVector& f) { f[300] ^= 1; },
         base::os::Kind::ResourceBusy, "The file header changed after the edit snapshot"},
        {"length 0", [](Stamp& s, ByteVector&) { s.length = 0; }, base::os::Kind::InvalidInput, ""},
        {"a file shorter than a header", [](Stamp&, ByteVector& f) { f.resize(1000); },
         base::os::Kind::UnexpectedEof, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Stamp s = stamp;
        ByteVector file = base;
        row.change(s, file);
        Disk disk(file);
        const auto checked = s.check(disk);
        // No kind means that the check must pass.
        if (!row.kind) {
            EXPECT_TRUE(checked.has_value());
            continue;
        }
        ASSERT_FALSE(checked.has_value());
        EXPECT_EQ(checked.error().kind, *row.kind);
        EXPECT_EQ(checked.error().message, row.message);
    }
}

// Takes the stamp a reader of this file would hold. The file must have at least 1024 bytes, or the
// copy would read past its end.
Stamp stamp_of(const ByteVector& file) {
    Stamp stamp;
    std::copy_n(file.begin(), 1024, stamp.header.begin());
    stamp.length = file.size();
    return stamp;
}

TEST(Confirm, RenewsOnlyTheVersionFields) {
    const auto& c = cases().front();
    const auto file = applied(c);
    Disk disk(file);
    ASSERT_TRUE(confirm(disk, stamp_of(file)));
    // The first flush puts what is already in the file on the disk before new version fields vouch
    // for it; the second does the same for those fields.
    EXPECT_EQ(disk.ops(), (std::vector<Op>{flush_op(), write_op(212, 40), flush_op()}));
    const auto& now = disk.live();
    // Together with the next line this shows that bytes 212 to 251 are the only ones that may
    // change.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 212, now.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 252, file.end(), now.begin() + 252));
    const auto before = store::Header::parse(file);
    const auto after = store::Header::parse(now);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->generation, before->generation + 1);
    EXPECT_NE(after->file_version, before->file_version);
    EXPECT_NE(after->deny_read_version, after->file_version);
    for (const auto& guid : {after->file_version, after->deny_read_version}) {
        // The marks of a random UUID: version 4 in the high half of byte 7, because the third GUID
        // field is stored low byte first, and the variant bits 10 at the top of byte 8.
        EXPECT_EQ(guid[7] & 0xF0, 0x40);
        EXPECT_EQ(guid[8] & 0xC0, 0x80);
    }
    EXPECT_TRUE(onestore::testing::validates(now));
}

TEST(Confirm, RefusesAChangedFileOrAnExhaustedGeneration) {
    const auto file = applied(cases().front());
    Stamp changed = stamp_of(file);
    // The stamp is changed and not the file, at a byte outside both the count and the version
    // fields.
    changed.header[300] ^= 1;
    Stamp exhausted = stamp_of(file);
    ByteVector exhausted_file = file;
    // The generation is the 8 bytes at 228, between the two version GUIDs. All ones is the largest
    // value, which cannot be raised by one. File and stamp get the same bytes, so the header
    // comparison passes and the generation is what gets refused.
    for (int i = 0; i < 8; ++i) exhausted_file[228 + i] = exhausted.header[228 + i] = 0xFF;
    struct Row {
        const char* name;
        ByteVector file;
        Stamp stamp;
        base::os::Kind kind;
    };
    const Row rows[] = {
        {"a header that is not the stamp's", file, changed, base::os::Kind::ResourceBusy},
        {"the largest generation", exhausted_file, exhausted, base::os::Kind::InvalidData},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Disk disk(row.file);
        const auto result = confirm(disk, row.stamp);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().state, CommitState::NotCommitted);
        EXPECT_EQ(result.error().error.kind, row.kind);
        EXPECT_TRUE(disk.ops().empty()) << "nothing written";
    }
}

// A commit that stopped after its commit point leaves the new content with stale version fields
// (and, inside a carry, a count between the two). Confirming with the transaction finds it there;
// a stamp of the transaction's new header would not.
TEST(Confirm, FindsACommitThatLandedWithStaleFields) {
    for (const auto& c : cases()) {
        // Starts one call after the commit point, when the write that carries the commit has gone
        // through.
        for (std::size_t at = c.point + 1; at < c.order.size(); ++at) {
            SCOPED_TRACE(c.name + ", stopped at call " + std::to_string(at));
            Disk crashed(c.base);
            crashed.fail(at, Fault::Error);
            const auto result = c.transaction.commit(crashed);
            ASSERT_FALSE(result.has_value());
            ASSERT_EQ(result.error().state, CommitState::Unknown);

            const ByteVector landed = crashed.live();
            // A new Disk over the bytes left behind, without the fault, like a file opened again
            // after the failure.
            Disk disk(landed);
            const auto confirmed = confirm(disk, c.transaction);
            ASSERT_TRUE(confirmed.has_value()) << confirmed.error().debug();
            EXPECT_TRUE(onestore::testing::validates(disk.live()));
            const auto& now = disk.live();
            // Confirming does not finish the count: in the carry case, a file that stopped at
            // 0x1FF keeps that count.
            EXPECT_TRUE(std::equal(landed.begin(), landed.begin() + 212, now.begin()));
            EXPECT_TRUE(std::equal(landed.begin() + 252, landed.end(), now.begin() + 252));
            const auto before = store::Header::parse(landed);
            const auto after = store::Header::parse(disk.live());
            ASSERT_TRUE(before && after);
            // One more than the generation found in the file, which may still be the base's, and
            // not one more than the transaction's.
            EXPECT_EQ(after->generation, before->generation + 1);

            // When the stop comes at the last flush, the new version fields are already in the
            // file. The header then matches the transaction's, so the stamp form is only tried
            // when they differ.
            const bool stale = !std::equal(landed.begin() + 212, landed.begin() + 252,
                                           c.transaction.header.begin() + 212);
            if (stale) {
                Disk by_stamp(landed);
                const auto refused =
                    confirm(by_stamp, Stamp{c.transaction.header, c.transaction.length()});
                EXPECT_FALSE(refused.has_value()) << "the stamp form compares the version fields";
            }
        }
    }
}

// With a stamp, a file that does not match gives NotCommitted. Here an earlier commit ended
// without a known result, and a failed confirmation cannot show that it did not land, so each
// failure stays Unknown.
TEST(Confirm, AfterAnUnknownCommitStaysUnknown) {
    const auto& c = cases().front();
    struct Row {
        const char* name;
        ByteVector file;
        // The index of the confirmation's own call to fail: 0 is the first flush, 1 the version
        // write, 2 the last flush. Empty means that the file itself is the reason for refusal.
        std::optional<std::size_t> fail_at;
    };
    ByteVector longer = applied(c);
    // One extra byte is enough, since the length must be exactly what the transaction leaves.
    longer.push_back(0);
    const Row rows[] = {
        {"the file does not carry it", c.base, std::nullopt},
        {"the file grew since", longer, std::nullopt},
        {"the first flush fails", applied(c), 0},
        {"the version write fails", applied(c), 1},
        {"the last flush fails", applied(c), 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Disk disk(row.file);
        if (row.fail_at) disk.fail(*row.fail_at, Fault::Error);
        const auto result = confirm(disk, c.transaction);
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().state, CommitState::Unknown);
    }
}

}  // namespace
}  // namespace onestore::commit
