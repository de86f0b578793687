// The queue with its real codec: queued edits written as the JSON of their records into a cache
// file on disk and read back, and rows that are not an edit refused as invalid data.

#include "notebook/queue/json_codec.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/keys.hpp"
#include "onestore/op/op_json.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace notebook::queue {
namespace {

namespace op = onestore::op;
namespace page = onestore::page;
using base::testing::ScratchFolder;
using onestore::testing::sample_id;

// The sample of every operation with its own bytes in every slot it has.
op::Edit edit_with_bytes() {
    op::Edit edit = onestore::testing::sample_edit();
    std::size_t n = 0;
    // slots returns pointers into the edit's own operations, so writing through them fills the
    // edit in place. The texts run "slot 0", "slot 1" and so on, so payloads that changed places
    // would be noticed.
    for (auto* slot : slots(edit.ops)) {
        const std::string text = "slot " + std::to_string(n++);
        *slot = page::own_payload(std::vector<std::uint8_t>(text.begin(), text.end()));
    }
    return edit;
}

// Works on a copy because slots hands out writable pointers and the edit here is const. A null
// slot becomes nullopt, which keeps it distinct from a payload of zero bytes.
std::vector<std::optional<std::string>> contents(const op::Edit& edit) {
    auto copy = edit;
    std::vector<std::optional<std::string>> out;
    for (const auto* slot : slots(copy.ops)) {
        out.push_back(*slot ? std::optional<std::string>(std::string((*slot)->begin(), (*slot)->end()))
                            : std::nullopt);
    }
    return out;
}

class JsonQueue : public ::testing::Test {
  protected:
    void SetUp() override {
        // The tests queue their edits under batch 1, so that batch has to exist first.
        ASSERT_TRUE(connection->execute("INSERT INTO batches(id) VALUES (1)").has_value());
    }
    // Closes the cache and opens the file again, as the next start of the program does.
    void reopen() {
        // The old connection is closed before the new one opens, so what is read afterwards has to
        // come from the file and not from state held in memory.
        connection.reset();
        auto again = connect(path);
        ASSERT_TRUE(again.has_value()) << again.error().to_string();
        connection.emplace(std::move(*again));
    }

    // Declaration order matters: path is built from folder and connection from path. Destruction
    // runs in reverse, so the cache is closed before its folder is destroyed.
    ScratchFolder folder;
    std::filesystem::path path = folder / "cache.sqlite";
    std::optional<Connection> connection{testing::open_cache(path)};
    JsonCodec codec;
};

TEST_F(JsonQueue, AQueuedEditRoundTripsThroughTheCacheFile) {
    const Key key = testing::section_key(7);
    const op::Edit edit = edit_with_bytes();
    // Guards against a sample with few or no byte slots, for which the comparison of contents
    // would prove little.
    ASSERT_GT(contents(edit).size(), 4U);
    // The cast gives both entries the same type; a bare nullptr beside &key would leave the list's
    // type undeducible.
    for (const Key* k : {static_cast<const Key*>(nullptr), &key}) {
        SCOPED_TRACE(k == nullptr ? "plain" : "sealed");
        ASSERT_TRUE(connection->execute("DELETE FROM edits").has_value());
        auto row = insert(*connection, codec, k, std::nullopt, 1, "Ann", edit);
        ASSERT_TRUE(row.has_value()) << row.error().to_string();
        reopen();
        auto loaded = load(*connection, codec, k, std::nullopt);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
        ASSERT_EQ(loaded->size(), 1U);
        EXPECT_EQ(loaded->front().edit, edit);
        // Checked in addition to the edit itself, so that the payload bytes are compared slot by
        // slot.
        EXPECT_EQ(contents(loaded->front().edit), contents(edit));
        EXPECT_EQ(loaded->front().author, "Ann");
    }
    // A plain row holds the edit's JSON with its byte slots as null.
    ASSERT_TRUE(connection->execute("DELETE FROM edits").has_value());
    ASSERT_TRUE(insert(*connection, codec, nullptr, std::nullopt, 1, "Ann", edit).has_value());
    auto stored = connection->query_text("SELECT edit FROM edits");
    ASSERT_TRUE(stored.has_value() && stored->has_value());
    op::Edit emptied = edit;
    // Clearing the slots gives the edit as a plain row stores it, and its text must match the
    // stored column exactly.
    for (auto* slot : slots(emptied.ops)) *slot = nullptr;
    const auto expected = op::edit_text(emptied);
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(**stored, std::string(expected->begin(), expected->end()));
}

TEST_F(JsonQueue, RowsThatAreNoEditAreInvalidDataAndNothingLoads) {
    const op::Edit edit{5, {op::Op{op::Op::Page{sample_id(1), op::PageOp{op::PageOp::Delete{sample_id(2)}}}}}};
    const std::string id = "\"" + sample_id(2).to_string() + "\"";
    // Columns count from 1 and mark the character at which reading stopped. In the first row the
    // closing quote of "by" is character 21; in the second the extra brace is character 19, after
    // 17 characters of valid JSON and a space.
    const std::pair<std::string, std::string> rows[] = {
        {"{\"at\":5,\"ops\":[],\"by\":\"Ann\"}",
         "unknown field `by`, expected `at` or `ops` at line 1 column 21"},
        {"{\"at\":5,\"ops\":[]} {}", "trailing characters at line 1 column 19"},
        {"{\"at\":5,\"ops\":[{\"Page\":{\"space\":" + id + ",\"op\":{\"Delete\":{\"object\":" +
             id + ",\"object\":" + id + "}}}}]}",
         "duplicate field `object` at line 1 column 151"},
        {"{\"at\":5,\"ops\":[{\"Page\":{\"space\":\"{1}\"}}]}",
         "Invalid extended GUID at byte 0x0 at line 1 column 37"},
    };
    for (const auto& [text, refusal] : rows) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(connection->execute("DELETE FROM edits").has_value());
        ASSERT_TRUE(insert(*connection, codec, nullptr, std::nullopt, 1, "Ann", edit).has_value());
        ASSERT_TRUE(insert(*connection, codec, nullptr, std::nullopt, 1, "Bo", edit).has_value());
        // Only Bo's row is spoiled and Ann's stays valid, so the failed load shows that one bad
        // row refuses the whole queue instead of being skipped.
        auto statement = connection->cached("UPDATE edits SET edit=?1 WHERE author='Bo'");
        ASSERT_TRUE(statement.has_value());
        ASSERT_TRUE((*statement)->bind_text(1, text).has_value());
        ASSERT_TRUE((*statement)->run().has_value());
        auto loaded = load(*connection, codec, nullptr, std::nullopt);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().kind(), Error::Kind::Io);
        EXPECT_EQ(loaded.error().io_error()->kind, IoKind::InvalidData);
        EXPECT_EQ(loaded.error().to_string(), refusal);
    }
}

TEST_F(JsonQueue, AnEditThatCouldNotBeReadBackIsNeverQueued) {
    // JSON has no way to write infinity, so this column edit is valid in memory but has no text
    // that would read back as the same value.
    const op::TableEdit column{op::TableEdit::Column{0, std::numeric_limits<float>::infinity(), {}}};
    const op::Edit edit{5, {op::Op{op::Op::Page{sample_id(1), op::PageOp{op::PageOp::Table{sample_id(2), column}}}}}};
    auto row = insert(*connection, codec, nullptr, std::nullopt, 1, "Ann", edit);
    ASSERT_FALSE(row.has_value());
    EXPECT_EQ(row.error().to_string(),
              "A float that is not finite would be written as null, which cannot be read back");
    auto count = connection->query_integer("SELECT count(*) FROM edits");
    ASSERT_TRUE(count.has_value());
    // The refusal comes before anything is stored, so no row is left that a later load would fail
    // on.
    EXPECT_EQ(*count, 0);
}

}  // namespace
}  // namespace notebook::queue
