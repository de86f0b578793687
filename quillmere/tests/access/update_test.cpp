// Keeping the adapter in step: nothing is built while it is inactive, the page tree goes only
// when forced or not current, the focus waits at the root until the page tree is there, and a
// page tree that cannot be built is sent as the one "Page" group while its error comes back.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quillmere/access/update.hpp"

namespace quillmere::access {
namespace {

// Any id other than the root's 0 would do; it shows in the log as "focus 77".
constexpr ui::Id AREA{77};

// Writes each update as one line, such as "main nodes 1 'Biology - Quillmere' focus 0", so that a
// test can compare whole sequences. The log is borrowed and must be set before the first update,
// which writes through it unchecked.
struct FakeAdapter final : Adapter {
    Status state = Status::Active;
    std::vector<std::string>* log = nullptr;
    Status status() const override { return state; }
    void update(const TreeId& tree, ui::access::TreeUpdate update) override {
        std::string line = tree == PAGE_TREE ? "page" : "main";
        line += " nodes " + std::to_string(update.nodes.size());
        for (const auto& [id, node] : update.nodes) {
            // A node without a label is counted but adds no name.
            if (node.label) line += " '" + *node.label + "'";
        }
        line += " focus " + std::to_string(update.focus.value);
        log->push_back(line);
    }
};

// Stands in for the window and logs its own calls into the list the adapter writes to, so one list
// shows the order of building, clearing and sending. The fields are set by a test to choose the
// case.
struct FakeWindow final : Window {
    bool laid_out = true;
    std::optional<Error> page_error;
    ui::Id focus{0};
    std::vector<std::string> log;

    bool page_laid_out() override { return laid_out; }
    std::string title() override { return "Biology - Quillmere"; }
    double scale_factor() override { return 2; }
    ui::Id page_area() override { return AREA; }
    ui::access::TreeUpdate toolkit_update(std::string_view title, double scale) override {
        log.push_back("toolkit at " + std::to_string(int(scale)));
        ui::access::TreeUpdate update;
        ui::access::Node window;
        window.role = ui::access::Role::Window;
        window.label = std::string(title);
        update.nodes.emplace_back(ui::Id{0}, std::move(window));
        update.focus = focus;
        return update;
    }
    [[nodiscard]] std::expected<ui::access::TreeUpdate, Error> page_update() override {
        // Logged before the error is looked at, so a failed build leaves this line too.
        log.push_back("page built");
        if (page_error) return std::unexpected(*page_error);
        ui::access::TreeUpdate update = page_placeholder();
        // The label tells a page tree that was built from the fallback group, which is labelled
        // "Page".
        update.nodes.front().second.label = "Cells";
        return update;
    }
    void clear_page_record() override { log.push_back("page record cleared"); }
};

// The order of the members matters. `shared` is initialised by code that sets `adapter` and takes
// the address of the window's log, so both must come before it; declared after it, `adapter` would
// be reset to null. The adapter is owned by `shared` and only pointed to here. As it points into
// `window`, a rig must stay where it was made.
struct Rig {
    FakeWindow window;
    FakeAdapter* adapter = nullptr;
    SharedAdapter shared{[this] {
        auto made = std::make_unique<FakeAdapter>();
        adapter = made.get();
        made->log = &window.log;
        return made;
    }()};
    // Kept from one update to the next: whether the adapter holds a current page tree.
    bool sent = false;

    [[nodiscard]] std::expected<void, Error> update(bool force) {
        return update_accessibility(window, shared, sent, force);
    }
    // Empties the log as it returns it, so each check sees only what came since the last one.
    std::vector<std::string> take() { return std::exchange(window.log, {}); }
};

TEST(AccessUpdate, AnInactiveAdapterGetsNothingAndNothingIsBuilt) {
    for (const bool force : {false, true}) {
        Rig rig;
        rig.adapter->state = Adapter::Status::Inactive;
        EXPECT_TRUE(rig.update(force).has_value());
        // The empty log covers the window's calls as well, so neither tree was even asked for,
        // forced or not.
        EXPECT_TRUE(rig.take().empty()) << force;
        EXPECT_FALSE(rig.sent);
    }
}

TEST(AccessUpdate, ThePageTreeGoesWhenForcedOrNotCurrent) {
    for (const auto status : {Adapter::Status::Active, Adapter::Status::WaitingForFirstTree}) {
        Rig rig;
        rig.adapter->state = status;
        ASSERT_TRUE(rig.update(false).has_value());
        EXPECT_EQ(rig.take(), (std::vector<std::string>{
                                  "toolkit at 2", "main nodes 1 'Biology - Quillmere' focus 0",
                                  "page built", "page nodes 1 'Cells' focus 0"}));
        EXPECT_TRUE(rig.sent);
        // Current now: only the toolkit's changes, until forced.
        ASSERT_TRUE(rig.update(false).has_value());
        EXPECT_EQ(rig.take(), (std::vector<std::string>{
                                  "toolkit at 2", "main nodes 1 'Biology - Quillmere' focus 0"}));
        ASSERT_TRUE(rig.update(true).has_value());
        // Four lines again: forcing repeats the whole first sequence although the page tree was
        // current.
        EXPECT_EQ(rig.take().size(), 4u);
    }
}

TEST(AccessUpdate, APageAreaNotLaidOutEmptiesTheRecordAndIsSentAgainLater) {
    Rig rig;
    ASSERT_TRUE(rig.update(false).has_value());
    rig.take();
    rig.window.laid_out = false;
    ASSERT_TRUE(rig.update(false).has_value());
    // The record is cleared before the toolkit's tree is built, and no page tree follows.
    EXPECT_EQ(rig.take(), (std::vector<std::string>{"page record cleared", "toolkit at 2",
                                                    "main nodes 1 'Biology - Quillmere' focus 0"}));
    // Back to false, which is why the unforced update below sends the page tree again.
    EXPECT_FALSE(rig.sent);
    rig.window.laid_out = true;
    ASSERT_TRUE(rig.update(false).has_value());
    EXPECT_EQ(rig.take().back(), "page nodes 1 'Cells' focus 0");
    EXPECT_TRUE(rig.sent);
}

TEST(AccessUpdate, TheFocusWaitsAtTheRootUntilThePageTreeIsThere) {
    Rig rig;
    rig.window.focus = AREA;
    ASSERT_TRUE(rig.update(false).has_value());
    // The window wants the focus at 77, but the first main update says 0. Once the page tree is
    // sent, a main update without nodes moves the focus there.
    EXPECT_EQ(rig.take(),
              (std::vector<std::string>{"toolkit at 2",
                                        "main nodes 1 'Biology - Quillmere' focus 0", "page built",
                                        "page nodes 1 'Cells' focus 0", "main nodes 0 focus 77"}));
    // Sent already: the focus goes to the page area at once.
    ASSERT_TRUE(rig.update(false).has_value());
    EXPECT_EQ(rig.take(), (std::vector<std::string>{
                              "toolkit at 2", "main nodes 1 'Biology - Quillmere' focus 77"}));
    // The page not laid out: the focus stays at the root, with no page tree to follow.
    rig.window.laid_out = false;
    ASSERT_TRUE(rig.update(false).has_value());
    EXPECT_EQ(rig.take().back(), "main nodes 1 'Biology - Quillmere' focus 0");
}

TEST(AccessUpdate, APageTreeThatCannotBeBuiltIsSentAsThePageGroup) {
    Rig rig;
    rig.window.page_error =
        Error::plain("Text range is outside the paragraph or splits a surrogate pair");
    const auto updated = rig.update(true);
    ASSERT_FALSE(updated.has_value());
    EXPECT_EQ(updated.error().to_string(),
              "Text range is outside the paragraph or splits a surrogate pair");
    // The order is the point: the failed build, the record emptied, then the group sent in place
    // of the page.
    EXPECT_EQ(rig.take(), (std::vector<std::string>{
                              "toolkit at 2", "main nodes 1 'Biology - Quillmere' focus 0",
                              "page built", "page record cleared", "page nodes 1 'Page' focus 0"}));
    // The group counts as sent although the update returned an error, so later updates that are
    // not forced leave the page alone.
    EXPECT_TRUE(rig.sent);
}

TEST(AccessUpdate, TheAdapterIsLentForOneUpdateAtATime) {
    Rig rig;
    // The block runs in a child process, so the loans made in it do not touch this process's rig.
    // `first` has to stay alive while the second loan is asked for.
    EXPECT_DEATH(
        {
            const auto first = rig.shared.borrow();
            const auto second = rig.shared.borrow();
        },
        "lent for one update at a time");
    // Given back after each update.
    ASSERT_TRUE(rig.update(false).has_value());
    // This second update would end the process if the first had kept its loan.
    ASSERT_TRUE(rig.update(false).has_value());
}

}  // namespace
}  // namespace quillmere::access
