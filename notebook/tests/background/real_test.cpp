// Every unprotected real section (the fixtures' sections and notebooks, and QUILLMERE_NOTEBOOKS):
// text typed through the section thread and left queued when the section closed reaches a copy of
// the file through the background thread and the engine's pass.

#include <gtest/gtest.h>

#include "notebook/background/background.hpp"
#include "notebook/open.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/sync/passing.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/tests/support/open_sections.hpp"

namespace notebook::background {
namespace {

using namespace std::chrono_literals;

// A failed query is recorded and yields -1, which matches none of the counts expected below, so
// the test goes on to its other checks.
std::int64_t count(Connection& cache, const std::string& sql) {
    auto value = cache.query_integer(sql);
    EXPECT_TRUE(value.has_value()) << value.error().message;
    return value.value_or(-1);
}

TEST(BackgroundRealFiles, TheQueueOfAClosedSectionReachesItsFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& sections = onestore::testing::open_sections();
    ASSERT_FALSE(sections.empty());
    // Counts the sections that went the whole way, so the test cannot pass by skipping every one
    // of them.
    int drained = 0;
    for (const auto& [path, bytes] : sections) {
        SCOPED_TRACE(path.string());
        auto b = notebook::testing::bench(bytes);
        ASSERT_NE(b, nullptr);
        if (!b->at) continue;
        // A braced list is evaluated left to right, so " alpha" is typed before " beta"; the check
        // of the file's text depends on that order.
        const std::vector<std::int64_t> ids = {b->type(" alpha"), b->type(" beta")};
        // Closed: its own sync thread never ran.
        std::weak_ptr<section_thread::Thread> thread = b->replica->thread();
        // The weak pointer shows when the section thread is really gone. Until then the cache is
        // still held, and the background would find it busy and put the section off.
        b->replica.reset();
        ASSERT_TRUE(notebook::testing::eventually([&] { return thread.expired(); }));

        // No pass given: the engine's.
        Options options;
        auto background = Background::start(std::make_unique<Folder>(b->folder.path(), false),
                                            false, std::move(options));
        ASSERT_TRUE(background.has_value()) << background.error();
        session::ReplicaRecord item;
        // The location is relative to the folder given to the background above.
        item.path = "section.one";
        item.replica = b->cache;
        std::vector<session::ReplicaRecord> items;
        items.push_back(std::move(item));
        (*background)->watch(std::move(items));
        // Declared outside the lambda so the last row seen can still be checked after the
        // background has stopped.
        Status row;
        // No clock was given, so this waits in real time. An error ends the wait as well, so a
        // failing section is reported at once and not after 120 s; the two outcomes are told apart
        // below.
        const bool synced = notebook::testing::eventually(
            [&] {
                row = (*background)->status().front();
                return row.synced.has_value() || row.error.has_value();
            },
            120s);
        (*background)->stop();
        ASSERT_TRUE(synced);
        // The message is evaluated when the assertion fails, which is just when there is an error
        // to dereference.
        ASSERT_EQ(row.error, std::nullopt) << row.error->message;
        EXPECT_EQ(row.queued, 0u);

        // Opened after the stop, when the background no longer holds the cache.
        auto cache = closed(b->cache);
        ASSERT_TRUE(cache.has_value()) << cache.error();
        EXPECT_EQ(count(*cache, "SELECT count(*) FROM batches"), 0);
        EXPECT_EQ(count(*cache, "SELECT count(*) FROM edits"), 0);
        // An empty queue alone would not show that the edits were applied. Exactly one receipt for
        // an id shows that its edit was settled, and settled once.
        for (const std::int64_t id : ids) {
            EXPECT_EQ(
                count(*cache, "SELECT count(*) FROM receipts WHERE edit_id=" + std::to_string(id)),
                1)
                << id;
        }
        auto file = onestore::section::ReadOnly::parse(b->file_bytes());
        ASSERT_TRUE(file.has_value()) << file.error().to_string();
        EXPECT_TRUE(file->validate().has_value());
        const auto text = b->file_text();
        ASSERT_TRUE(text.has_value());
        // The section's own text comes first, so the end is compared: both edits arrived, in the
        // order they were typed.
        EXPECT_TRUE(text->ends_with(" alpha beta")) << *text;
        ++drained;
    }
    EXPECT_GT(drained, 0);
}

}  // namespace
}  // namespace notebook::background
