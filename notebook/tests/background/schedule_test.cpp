// The watched sections' schedule on its own: what `next` hands out, how listings move the
// watches, `parents`, and what `fail` reports.

#include <gtest/gtest.h>

#include <fstream>

#include "base/tests/support/processes.hpp"
#include "notebook/background/watched.hpp"
#include "notebook/sync_thread/sync_thread.hpp"

namespace notebook::background {
namespace {

using namespace std::chrono_literals;

// Far enough from the clock's zero that times before it, such as T0 - 2s, stay ordinary instants
// and none equals a default Instant.
const Instant T0 = Instant{} + 1000h;

// Everything else keeps its default: not held, not touched, no image.
Watch watch_at(std::string location, Instant due) {
    Watch watch;
    watch.location = std::move(location);
    watch.due = due;
    return watch;
}

// Stamps made from the same number and length compare equal, so a test can tell whose stamp it was
// handed.
Stamp stamp_n(std::uint8_t n, std::uint64_t length = 4096) {
    Stamp stamp;
    stamp.header.fill(n);
    stamp.length = length;
    return stamp;
}

// Null when next holds another kind of answer. The pointer reaches into next, so callers keep the
// answer in a local; one taken from a temporary would dangle.
const Next::Step* step_of(const Next& next) {
    return std::get_if<Next::Step>(&next.value);
}

TEST(Schedule, WaitsWithoutLimitOrUntilTheRescanWithNoWatches) {
    Watched watched;
    // No timeout means nothing is scheduled and the wait has no limit. With a rescan due at T0 +
    // 5s it becomes the 5 s left from T0.
    EXPECT_EQ(std::get<Next::Wait>(watched.next(T0, true).value).timeout, std::nullopt);
    watched.rescan_due = T0 + 5s;
    EXPECT_EQ(std::get<Next::Wait>(watched.next(T0, true).value).timeout, Duration(5s));
    // Due now with nothing to list: the connection comes first, then the listing.
    EXPECT_EQ(std::get<Next::Connect>(watched.next(T0 + 5s, false).value).generation, 0u);
    // Answering Connect did not use up the rescan, which is still due a second later. No watch
    // lies under "Work", so the rescan goes out with an empty set of folders.
    watched.touched_paths = {"Work"};
    EXPECT_EQ(std::get<Next::Rescan>(watched.next(T0 + 6s, true).value).folders,
              std::set<std::string>{});
    // Handing the rescan out clears its time and its paths, so the next call does not give the
    // same one again.
    EXPECT_EQ(watched.rescan_due, std::nullopt);
    EXPECT_TRUE(watched.touched_paths.empty());
}

// Among equal due times the earlier in the list goes first; a handed-out watch is put off until
// its step reports back (31 s, an hour while watching), and the image goes with the step once.
TEST(Schedule, HandsOutTheEarliestDueWatchFirstInListOrder) {
    for (const bool watching : {false, true}) {
        Watched watched;
        watched.watching = watching;
        // C is a second overdue and goes first. B and A are due together and B stands earlier in
        // the list, so the order is C, B, A and not the order of the names.
        watched.watches = {watch_at("B.one", T0), watch_at("A.one", T0),
                           watch_at("C.one", T0 - 1s)};
        watched.watches[0].image = Bytes(2048, 7);
        watched.watches[0].stamp = stamp_n(1);
        watched.watches[0].unchanged = true;
        const Duration put_off = watching ? Duration(3600s) : Duration(31s);

        std::vector<std::string> order;
        for (int i = 0; i < 3; ++i) {
            // The time stays at T0 for all three calls; the next watch comes up because the one
            // before was put off, not because the clock moved.
            const Next next = watched.next(T0, true);
            const auto* step = step_of(next);
            ASSERT_NE(step, nullptr);
            order.push_back(step->location);
            if (step->location == "B.one") {
                EXPECT_EQ(step->image, Bytes(2048, 7));
                EXPECT_EQ(step->stamp, stamp_n(1));
                EXPECT_TRUE(step->unchanged);
            }
        }
        EXPECT_EQ(order, (std::vector<std::string>{"C.one", "B.one", "A.one"}));
        // The image was moved into the step, so the watch does not keep a second copy of it.
        EXPECT_EQ(watched.watches[0].image, std::nullopt);
        for (const auto& watch : watched.watches) EXPECT_EQ(watch.due, T0 + put_off);
        // With the three watches put off by the same time from T0, the wait is exactly that time:
        // 31 s, or 3600 s while watching.
        EXPECT_EQ(std::get<Next::Wait>(watched.next(T0, true).value).timeout, put_off);
    }
}

// Plays an open section's worker: it owns the signal the schedule nudges and keeps the receiving
// end, where the nudge can be seen.
struct Worker {
    std::shared_ptr<sync_thread::Signal> signal;
    task::Receiver<task::Unit> wake;

    Worker() {
        auto [s, r] = sync_thread::Signal::create();
        signal = std::move(s);
        wake = std::move(r);
    }
    // Takes the pending wake out, so a later call answers for what came after this one.
    bool woken() { return wake.try_receive().first.has_value(); }
};

// An open section is only nudged, and only once there is a connection; one whose worker is gone
// counts as closed and is synced here.
TEST(Schedule, HeldSectionsAreWokenNotHandedOut) {
    Worker open;
    Watched watched;
    watched.watches = {watch_at("Open.one", T0 - 2s), watch_at("Closed.one", T0)};
    watched.watches[0].held = Held{open.signal, {}, {}};

    // Though the open section is 2 s overdue, the missing connection is answered first. It is
    // neither woken nor put off, so its turn is still to come once connected.
    EXPECT_EQ(std::get<Next::Connect>(watched.next(T0, false).value).generation, 0u);
    EXPECT_FALSE(open.woken());
    EXPECT_EQ(watched.watches[0].due, T0 - 2s);

    // One call does both: it wakes the held section in passing and goes on to hand out the closed
    // one.
    const Next next = watched.next(T0, true);
    ASSERT_NE(step_of(next), nullptr);
    EXPECT_EQ(step_of(next)->location, "Closed.one");
    EXPECT_TRUE(open.woken());
    // Counted from now and not from the old due time: T0 + 15s, not T0 + 13s.
    EXPECT_EQ(watched.watches[0].due, T0 + 15s);

    watched.watching = true;
    watched.watches[0].due = T0;
    watched.watches[1].due = T0 + 10s;
    // The open section is woken and moved an hour on, since the folder is being watched, so the
    // closed one, due in 10 s, sets the wait.
    EXPECT_EQ(std::get<Next::Wait>(watched.next(T0, true).value).timeout, Duration(10s));
    EXPECT_TRUE(open.woken());
    EXPECT_EQ(watched.watches[0].due, T0 + 3600s);

    // This was the last owner of the signal. The watch does not keep it alive, which is how the
    // schedule learns that the section has closed.
    open.signal.reset();
    watched.watches[0].due = T0;
    const Next gone = watched.next(T0, true);
    ASSERT_NE(step_of(gone), nullptr);
    EXPECT_EQ(step_of(gone)->location, "Open.one");
}

TEST(Schedule, ARescanDueWithTheEarliestWatchComesFirst) {
    Watched watched;
    watched.watches = {watch_at("Work/A.one", T0), watch_at("Home/B.one", T0 + 1s)};
    watched.rescan_due = T0;
    // Just the touched folder is to be listed again; Home has a watch too but was not touched.
    watched.touched_paths = {"Work"};
    const Next next = watched.next(T0, true);
    ASSERT_TRUE(std::holds_alternative<Next::Rescan>(next.value));
    EXPECT_EQ(std::get<Next::Rescan>(next.value).folders, std::set<std::string>{"Work"});
    // The wait before a due watch ends at an earlier rescan.
    for (auto& watch : watched.watches) watch.due = T0 + 8s;
    watched.rescan_due = T0 + 3s;
    // At T0 + 2s the rescan at T0 + 3s is nearer than the watches at T0 + 8s, so 1 s is left. The
    // missing connection changes nothing, as no work is due yet.
    EXPECT_EQ(std::get<Next::Wait>(watched.next(T0 + 2s, true).value).timeout, Duration(1s));
    EXPECT_EQ(std::get<Next::Wait>(watched.next(T0 + 2s, false).value).timeout, Duration(1s));
}

TEST(Schedule, ParentsOfPathsAtOrAboveWatches) {
    std::vector<Watch> watches = {watch_at("work/Plans.one", T0), watch_at("Work/Sub/A.one", T0),
                                  watch_at("Workshop/B.one", T0), watch_at("Plans.one", T0)};
    struct Case {
        std::set<std::string> paths;
        std::set<std::string> parents;
    };
    // Paths match whole components in any case: "Work/" covers work/Plans.one and Work/Sub/A.one
    // but not Workshop, and "Wor" covers nothing. The parents keep the spelling of their watches,
    // so "work" and "Work/Sub" both appear. The empty path and "/" stand for the notebook folder,
    // and "" is the parent of Plans.one at its top.
    const Case cases[] = {
        {{"Work/"}, {"Work/Sub", "work"}},
        {{"/"}, {"", "Work/Sub", "Workshop", "work"}},
        {{""}, {"", "Work/Sub", "Workshop", "work"}},
        {{"plans.ONE"}, {""}},
        {{"Work/Sub/a.one", "Workshop"}, {"Work/Sub", "Workshop"}},
        {{"Wor"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parents(watches, c.paths), c.parents) << testing::PrintToString(c.paths);
    }
    Watched watched;
    watched.watches = watches;
    // The touched flags are a second source of folders: rescanning gathers the parents of the
    // flagged watches and clears the flags, so a change is listed once.
    for (auto& watch : watched.watches) watch.touched = true;
    EXPECT_EQ(watched.rescanning(), (std::set<std::string>{"", "Work/Sub", "Workshop", "work"}));
    for (const auto& watch : watched.watches) EXPECT_FALSE(watch.touched);
}

discover::Entry file(std::string name, std::uint64_t size, std::uint64_t modified) {
    return discover::Entry{std::move(name), discover::EntryKind::File, size, modified};
}

// A full listing after a connection: unchanged files are due at once and need no stamp read,
// everything else is spread 100 ms apart in list order.
TEST(Schedule, AFullListingSpreadsChangedFilesAndTakesUnchangedOnesAtOnce) {
    base::testing::ScratchFolder folder;
    // A file that is no database will do, because the listing asks only whether the cache exists.
    // The braces close the stream before the path is used.
    const auto there = folder / "there.sqlite";
    { std::ofstream(there) << "x"; }

    struct Case {
        const char* name;
        std::optional<discover::Listed> listed;  // what the watch knew
        std::optional<discover::Entry> entry;    // what the listing shows
        bool touched = false;
        bool image = false;
        bool cache_there = true;
        bool check_caches = false;
        bool unchanged;
        // The due time expected, in steps of STAGGER after T0.
        int stagger;  // -1: due kept
    };
    const discover::Listed known{4096, 77};
    // A size and time as known make the watch unchanged and due at T0; a time of 78 against 77
    // puts it in the second slot, T0 + 100ms. A cache still to build is spread as well though the
    // file is unchanged, unless its image is at hand or caches are not checked.
    const Case cases[] = {
        {"same size and time", known, file("S.one", 4096, 77), false, false, true, false, true, 0},
        {"name in other case", known, file("s.ONE", 4096, 77), false, false, true, false, true, 0},
        {"other time", known, file("S.one", 4096, 78), false, false, true, false, false, 1},
        {"other size", known, file("S.one", 8192, 77), false, false, true, false, false, 1},
        {"never listed", std::nullopt, file("S.one", 4096, 77), false, false, true, false, false,
         1},
        {"missing", known, std::nullopt, false, false, true, false, false, 1},
        {"touched meanwhile", known, file("S.one", 8192, 77), true, false, true, false, false, -1},
        {"cache still to build", known, file("S.one", 4096, 77), false, false, false, true, true,
         1},
        {"cache to build, image at hand", known, file("S.one", 4096, 77), false, true, false, true,
         true, 0},
        {"cache missing, not checked", known, file("S.one", 4096, 77), false, false, false, false,
         true, 0},
    };
    for (const auto& c : cases) {
        Watched watched;
        // A first watch that is always staggered, so the case's own stagger is its second.
        watched.watches = {watch_at("Notes/First.one", T0 + 1h), watch_at("Notes/S.one", T0 + 1h)};
        // Refers into the vector, so no watch may be added while it is in use.
        Watch& watch = watched.watches[1];
        watch.stamp = stamp_n(1);
        watch.listed = c.listed;
        watch.touched = c.touched;
        watch.cache = c.cache_there ? there : folder / "missing.sqlite";
        if (c.image) watch.image = Bytes(2048, 1);
        Listing listing;
        // First.one was not listed before, so it takes the first slot, which is T0 itself, and
        // leaves T0 + 100ms to the next one spread.
        listing["Notes"] = {file("First.one", 1, 1)};
        // Without an entry the folder is listed but the file is not in it, which is the missing
        // case and differs from a folder that was not listed.
        if (c.entry) listing["Notes"].push_back(*c.entry);
        // A folder without watches must not disturb the others.
        listing["Elsewhere"] = {};

        watched.listed(listing, c.check_caches, T0);
        EXPECT_EQ(watched.watches[0].due, T0) << c.name;
        EXPECT_EQ(watch.unchanged, c.unchanged) << c.name;
        const Instant due = c.stagger < 0 ? T0 + 1h : T0 + STAGGER * c.stagger;
        EXPECT_EQ(watch.due, due) << c.name;
        // Listing leaves the flag standing; it is rescanning that clears it. A touched watch also
        // keeps its due time, here T0 + 1h.
        EXPECT_EQ(watch.touched, c.touched) << c.name;
        const auto listed = c.entry
                                ? std::optional(discover::Listed{c.entry->size, c.entry->modified})
                                : std::nullopt;
        // What the listing showed is remembered in every case, even for a touched watch, and a
        // missing file forgets its size and time.
        EXPECT_EQ(watch.listed, listed) << c.name;
    }
}

// A rescan only brings forward what differs; a folder the listing does not hold, and an empty
// listing, leave the watches alone.
TEST(Schedule, ARescanBringsForwardWhatDiffers) {
    Watched watched;
    watched.watches = {watch_at("A/Same.one", T0 + 1h), watch_at("A/Other.one", T0 + 1h),
                       watch_at("B/Unlisted.one", T0 + 1h)};
    for (auto& watch : watched.watches) {
        watch.stamp = stamp_n(1);
        watch.listed = discover::Listed{10, 20};
        watch.unchanged = true;
    }
    // Without a value for checking caches this is a rescan and not the full listing after a
    // connection. An empty one must not be read as every file having gone.
    watched.listed({}, std::nullopt, T0);
    for (const auto& watch : watched.watches) EXPECT_EQ(watch.due, T0 + 1h);

    Listing listing;
    // Same.one matches the known size 10 and time 20 and keeps its hour. Other.one has time 21, so
    // it is due at T0 and loses its unchanged mark.
    listing["A"] = {file("Same.one", 10, 20), file("Other.one", 10, 21)};
    watched.listed(listing, std::nullopt, T0);
    EXPECT_EQ(watched.watches[0].due, T0 + 1h);
    EXPECT_TRUE(watched.watches[0].unchanged);
    EXPECT_EQ(watched.watches[1].due, T0);
    EXPECT_FALSE(watched.watches[1].unchanged);
    EXPECT_EQ(watched.watches[1].listed, (discover::Listed{10, 21}));
    EXPECT_EQ(watched.watches[2].due, T0 + 1h);
    // B was not listed, so its watch keeps what it knew and is not taken for a missing file.
    EXPECT_EQ(watched.watches[2].listed, (discover::Listed{10, 20}));
}

// `fail` tells a change of what the status shows: the error's kind or the count, not its text.
TEST(Schedule, FailReportsAChangedKindOrCount) {
    Watch watch;
    const auto remote = [](IoKind kind, std::string text) {
        return Error::remote_io(IoError{kind, 0, std::move(text)});
    };
    // Going from no error to one is a change. The second NotFound is not, yet its newer text
    // replaces the old.
    EXPECT_TRUE(watch.fail(remote(IoKind::NotFound, "gone"), std::nullopt));
    EXPECT_EQ(watch.error, (IoError{IoKind::NotFound, 0, "gone"}));
    EXPECT_FALSE(watch.fail(remote(IoKind::NotFound, "gone again"), std::nullopt));
    EXPECT_EQ(watch.error->message, "gone again");
    // The count was still 0, as a failure without a count leaves it alone, so a count of 0 changes
    // nothing; 3 does.
    EXPECT_FALSE(watch.fail(remote(IoKind::NotFound, "gone"), 0));
    EXPECT_TRUE(watch.fail(remote(IoKind::NotFound, "gone"), 3));
    EXPECT_EQ(watch.queued, 3u);
    // The count stays at 3, so the change of kind alone makes this a report.
    EXPECT_TRUE(watch.fail(remote(IoKind::PermissionDenied, "no"), 3));
    // Not a remote failure: the status shows its sentence as kind Other.
    EXPECT_TRUE(watch.fail(Error::io(Sentence::ThreadStopped), std::nullopt));
    EXPECT_EQ(watch.error, (IoError{IoKind::Other, 0, "The section thread stopped"}));
}

}  // namespace
}  // namespace notebook::background
