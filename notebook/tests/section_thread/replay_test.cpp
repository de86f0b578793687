/*
 * Checks how replay rebuilds a section from a cache database: it starts from the stored base image
 * and works through the batch rows, which are either sealed text or still open with their edits
 * queued. The fixture writes those rows straight through its connection, replay reads them back
 * over the same connection, and the tests inspect the resulting section or error. Sealed text is
 * made by editing and sealing a separate section opened from the same base, so it fits the image
 * replay starts from. Rows must be in place before replay is called, with an open batch last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/section_thread/section_thread.hpp"

namespace notebook::section_thread {
namespace {

using base::testing::ScratchFolder;
using testing::color_edit;
using testing::section_color;

// A cache holding the small real section as its base, with batch rows made by the test.
class ReplayTest : public ::testing::Test {
  public:
    // GTEST_SKIP returns from SetUp, so without the real files no cache is made and the test body
    // does not run.
    void SetUp() override {
        if (!base::testing::have_real_fixtures()) GTEST_SKIP() << "real notebook files not found";
        connection_ = testing::cache_with_base(folder_ / "c.sqlite", testing::small_section());
    }

    // With no sealed text, parameters 2 and 3 stay unbound and SQLite stores NULL, which marks the
    // batch as open. ASSERT macros return only from this helper, so a caller that must stop wraps
    // the call in ASSERT_NO_FATAL_FAILURE.
    void batch(std::int64_t id, std::optional<std::string> sealed) {
        auto statement = connection_.prepare(
            "INSERT INTO batches(id, sealed, revisions) VALUES (?1, ?2, ?3)");
        ASSERT_TRUE(statement.has_value());
        ASSERT_TRUE(statement->bind(1, id).has_value());
        if (sealed) {
            ASSERT_TRUE(statement->bind_text(2, *sealed).has_value());
            ASSERT_TRUE(statement->bind_text(3, "{}").has_value());
        }
        auto ran = statement->run();
        ASSERT_TRUE(ran.has_value()) << ran.error().message;
    }

    // A fatal ASSERT cannot be used in a function that returns a value, so a failed insert is
    // recorded by EXPECT and the id falls back to 0.
    std::int64_t queue(std::int64_t batch, std::optional<std::uint32_t> color) {
        auto id = queue::insert(connection_, *services_.codec, nullptr, std::nullopt, batch,
                                "Replayer", color_edit(color));
        EXPECT_TRUE(id.has_value()) << id.error();
        return id.value_or(0);
    }

    // A transaction that sets `color` on the base section.
    std::string sealed_color(std::uint32_t color) {
        auto opened = open(testing::small_section(), std::nullopt);
        EXPECT_TRUE(opened.has_value());
        auto& section = opened->section;
        EXPECT_TRUE(services_.applier->apply(section, "Sealer", color_edit(color)).has_value());
        auto sealed = section.seal_as({});
        // Sealing gives a result around an optional, so both layers are checked: the call
        // succeeded and there was a transaction to seal.
        EXPECT_TRUE(sealed.has_value() && sealed->has_value());
        return onestore::commit::to_json(*sealed);
    }

    [[nodiscard]] Result<Replayed> replayed() { return replay(connection_, nullptr, services_); }

    // Declared before connection_ and so destroyed after it, which keeps the folder object alive
    // until the connection is gone.
    ScratchFolder folder_;
    Connection connection_;
    Services services_;
    // The row a case expects replay to refuse.
    std::optional<std::int64_t> refused_id_;
};

TEST_F(ReplayTest, NoBatchesIsTheBaseAlone) {
    auto result = replayed();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_FALSE(result->open_batch.has_value());
    EXPECT_TRUE(result->changed.empty());
    EXPECT_EQ(result->opened.section.image(), testing::small_section());
}

TEST_F(ReplayTest, SealedThenOpenBatch) {
    // This is the text "null", not an SQL NULL, so batch 3 counts as sealed and leaves the colour
    // to batch 4.
    ASSERT_NO_FATAL_FAILURE(batch(3, "null"));
    ASSERT_NO_FATAL_FAILURE(batch(4, sealed_color(0x00112233)));
    ASSERT_NO_FATAL_FAILURE(batch(5, std::nullopt));
    queue(5, 0x00445566);
    queue(5, 0x00778899);
    auto result = replayed();
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->open_batch, 5);
    const ExGuid root = result->opened.section.root();
    EXPECT_EQ(result->changed, std::set<ExGuid>{root});
    // The colour goes from 0x00112233 through 0x00445566 to 0x00778899, so the last queued edit
    // wins.
    EXPECT_EQ(section_color(result->opened.section), 0x00778899U);
    // The sealed batch is in the image; the open batch's edits wait to be sealed.
    auto image = result->opened.section.image();
    EXPECT_EQ(testing::image_color(image), 0x00112233U);
    ASSERT_TRUE(result->opened.section.seal_as({}).has_value());
    EXPECT_EQ(testing::image_color(result->opened.section.image()), 0x00778899U);
}

TEST_F(ReplayTest, Refusals) {
    // One case needs a queued edit the writer refuses on cue.
    services_ = testing::faulting_services();
    struct Case {
        const char* name;
        // The lambdas capture nothing and get the fixture as an argument, so its helpers and
        // members must stay public.
        std::function<void(ReplayTest&)> rows;
        // Empty: compare the kind only.
        std::string text;
        Error::Kind kind;
    };
    const std::vector<Case> cases = {
        {"a batch after the open batch",
         [](ReplayTest& t) {
             t.batch(4, "null");
             t.batch(5, std::nullopt);
             t.batch(6, "null");
         },
         "A cached batch follows the open batch", Error::Kind::Io},
        {"a refused edit",
         [](ReplayTest& t) {
             t.batch(2, std::nullopt);
             t.queue(2, 0x00010203);
             // Queueing succeeds here; the refusal comes only at replay. The id is known only at
             // run time, so it is kept for the message check below.
             const auto id = t.queue(2, testing::REFUSED_COLOR);
             t.refused_id_ = id;
         },
         "", Error::Kind::Io},
        {"sealed text that is not JSON", [](ReplayTest& t) { t.batch(1, "{not json"); }, "",
         Error::Kind::Io},
        {"a transaction of another image",
         [](ReplayTest& t) {
             // Sealed twice over the base, so the second no longer fits.
             const auto once = t.sealed_color(0x00000001);
             t.batch(1, once);
             t.batch(2, once);
         },
         "", Error::Kind::Document},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one cache and reuse batch ids 1 and 2, so rows left by one case would
        // mix into the next.
        ASSERT_TRUE(connection_.execute("DELETE FROM edits; DELETE FROM batches;").has_value());
        c.rows(*this);
        auto result = replayed();
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind(), c.kind) << result.error();
        if (!c.text.empty()) {
            EXPECT_EQ(result.error().to_string(), c.text);
        }
        if (c.kind == Error::Kind::Io) {
            EXPECT_EQ(result.error().io_error()->kind, IoKind::InvalidData) << result.error();
        }
        // Only the refused edit case sets this, and the reset keeps later cases from being checked
        // against its message.
        if (refused_id_) {
            EXPECT_EQ(result.error().to_string(),
                      "Queued edit " + std::to_string(*refused_id_) +
                          " no longer applies: This colour is refused here");
            refused_id_.reset();
        }
    }
}

// Uses no fixture, so it runs even where the real notebook files are absent.
TEST(Replay, ACacheWithoutItsBaseImage) {
    ScratchFolder folder;
    auto connection = testing::open_cache(folder / "c.sqlite");
    auto result = replay(connection, nullptr, Services{});
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().to_string(), "The cache has no base image");
}

}  // namespace
}  // namespace notebook::section_thread
