// The UI thread's side of a replay: the idle check answers a settle step only after a probe made
// a whole trip of the queue while the window stayed idle, and the steps reach the state, with
// the sentences that end a run when an accessibility label finds no single node.

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "quillmere/jobs.hpp"
#include "quillmere/replay/driver.hpp"
#include "quillmere/replay/player.hpp"
#include "quillmere/replay/script.hpp"
#include "ui/access/access.hpp"
#include "ui/layout/layout.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {
namespace {

// Plays replay steps into a fake window and checks what reaches it, in what order, and when a
// waiting settle is answered. Requests turn into short strings in one list, while input events,
// frames and self-posted steps are kept apart. A settle leaves a waiter behind and, in an idle
// window, a probe in the queue; the answer comes through the settle's channel once that probe has
// been played back. Tests therefore change the busy flags or the clock between playing a step and
// draining the queue. Later tests swap in the real toolkit, or check which steps run a frame and
// the idle check.
struct FakeState : ReplayTarget {
    // Moves only when a test or the drain loop moves it, so instants compare exactly. It starts at
    // 5 s, which keeps it apart from the 1 s stamp used in the button test.
    ReplayInstant clock{std::chrono::seconds(5)};
    bool is_busy = false;
    bool is_indexing = false;
    std::optional<Error> dump_error;
    // Shared by the main tree's action and the page's, and returned only after the call was
    // recorded.
    std::optional<Error> action_error;
    ui::access::TreeUpdate tree;
    ui::access::TreeUpdate page;

    // One entry per request, in order of arrival. Comparing the whole list also proves that
    // nothing else was asked for.
    std::vector<std::string> calls;
    std::vector<ui::Event> inputs;
    std::deque<ReplayStep> queue;  // what the state posted to itself
    // Outlives the single step: each play hands it over by reference, so a settle played now can
    // be answered by a probe or a tick played later.
    std::optional<ReplayWaiter> waiter;
    int frames = 0;

    ReplayInstant now() override { return clock; }
    void input(ui::Event event) override { inputs.push_back(std::move(event)); }
    ui::access::TreeUpdate accessibility_tree() override { return tree; }
    [[nodiscard]] std::expected<void, Error> access_action(ui::access::Action action, ui::Id node) override {
        // Anything other than Click is written as "focus ", so only those two actions can be told
        // apart here.
        calls.push_back((action == ui::access::Action::Click ? "click " : "focus ") +
                        std::to_string(node.value));
        if (action_error) return std::unexpected(*action_error);
        return {};
    }
    ui::access::TreeUpdate page_accessibility_tree() override { return page; }
    [[nodiscard]] std::expected<void, Error> page_access_action(
        ui::access::Action action, ui::Id node, std::optional<std::string> value,
        std::optional<ui::access::TextSelection> selection) override {
        // The action is written as its enumerator's number, so the expected strings depend on the
        // enum's order: 2 stands for the set-value cases and 4 for the select cases below.
        std::string call = "page " + std::to_string(int(action)) + " " + std::to_string(node.value);
        if (value) call += " \"" + *value + "\"";
        // Both ends are written as node:character, anchor first: "page 4 5 30:1-32:1" is action 4
        // on node 5, from character 1 of run 30 to character 1 of run 32.
        if (selection)
            call += " " + std::to_string(selection->anchor.node.value) + ":" +
                    std::to_string(selection->anchor.character) + "-" +
                    std::to_string(selection->focus.node.value) + ":" +
                    std::to_string(selection->focus.character);
        calls.push_back(call);
        if (action_error) return std::unexpected(*action_error);
        return {};
    }
    // Fails every time and records nothing itself, so a pinch shows up in the calls only through
    // the sentence reported for it.
    [[nodiscard]] std::expected<void, Error> pinch(float) override {
        return std::unexpected(Error::plain("The page cannot zoom so far."));
    }
    void snapshot(std::filesystem::path path) override {
        calls.push_back("snapshot " + path.string());
    }
    void set_appearance(bool dark) override { calls.push_back(dark ? "dark" : "light"); }
    void resize(float w, float h) override {
        calls.push_back("resize " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
    }
    void switch_renderer(settings::Backend choice) override {
        calls.push_back("renderer " + std::string(choice.name()));
    }
    void split(bool right) override { calls.push_back(right ? "split right" : "split down"); }
    void close_pane() override { calls.push_back("close pane"); }
    [[nodiscard]] std::expected<void, Error> save_settings(const std::filesystem::path& path) override {
        // Recorded ahead of the failure, so one save step leaves two entries: this one and the
        // reported sentence.
        calls.push_back("save " + path.string());
        return std::unexpected(Error::plain("The settings file cannot be written."));
    }
    void set_clipboard(std::string text) override { calls.push_back("clipboard " + text); }
    void close() override { calls.push_back("close"); }
    bool busy() override { return is_busy; }
    bool indexing() override { return is_indexing; }
    [[nodiscard]] std::expected<void, Error> write_accessibility(const std::filesystem::path& path) override {
        // Recorded even when the dump is about to fail, which lets a test see the attempt and the
        // report that follows it.
        calls.push_back("dump " + path.string());
        if (dump_error) return std::unexpected(*dump_error);
        return {};
    }
    // Only stores the step. Playing it here would bring a probe back inside the call that sent it,
    // leaving no moment in which a test could make the window busy.
    void post(ReplayStep step) override { queue.push_back(std::move(step)); }
    void frame() override { ++frames; }
    void report(std::string_view line) override { calls.push_back("report " + std::string(line)); }
    // Kept distinct from a report by its prefix: a failed pinch, save or dump is reported, while
    // an accessibility step that cannot be carried out ends the run.
    void end_run(std::string_view message) override {
        calls.push_back("end " + std::string(message));
    }

    void play(ReplayStep step) { play_replay_step(std::move(step), waiter, *this); }
    // Handles what the state posted to itself, oldest first, as the loop would.
    void drain() {
        // Also handles steps posted while draining. It stops for a busy window too, because a
        // probe that returns to one is not followed by another until a later step.
        while (!queue.empty()) {
            ReplayStep step = std::move(queue.front());
            // Removed before it is played, since playing it may post to this same queue.
            queue.pop_front();
            // Each trip through the queue takes 1 ms, so a probe comes back later than the instant
            // at which it was sent.
            clock += std::chrono::milliseconds(1);
            play(std::move(step));
        }
    }
    // The driver's tick is a StopTicking step. Besides clearing the global TICKING flag it runs
    // the idle check, which is how a waiter without a probe gets a new one.
    void tick() { play(ReplayStep{ReplayStep::StopTicking{}}); }
};

// The channel is shared so that the test keeps its own end: try_receive is true once the settle
// has been answered.
ReplayStep settle(const std::shared_ptr<SettleChannel>& channel,
                  std::optional<std::filesystem::path> dump = std::nullopt) {
    return ReplayStep{ReplayStep::Settle{channel, std::move(dump)}};
}

TEST(ReplayIdle, AnIdleWindowSettlesAfterExactlyOneProbe) {
    FakeState state;
    const auto channel = std::make_shared<SettleChannel>();
    state.play(settle(channel, "/tmp/a.txt"));
    ASSERT_EQ(state.queue.size(), 1u);
    // The window is idle already, yet the answer has to wait for the probe's return.
    EXPECT_FALSE(channel->try_receive());
    state.drain();
    EXPECT_TRUE(channel->try_receive());
    // The first receive used up the only answer, so the settle was not answered twice.
    EXPECT_FALSE(channel->try_receive());
    EXPECT_FALSE(state.waiter.has_value());
    EXPECT_EQ(state.calls, (std::vector<std::string>{"dump /tmp/a.txt"}));
    // Nothing waits now: a tick posts no probe.
    state.tick();
    EXPECT_TRUE(state.queue.empty());
}

TEST(ReplayIdle, BusinessBetweenAProbeAndItsReturnNeedsAFreshProbe) {
    FakeState state;
    const auto channel = std::make_shared<SettleChannel>();
    state.play(settle(channel));
    ASSERT_EQ(state.queue.size(), 1u);
    // A job starts before the probe comes back.
    state.is_busy = true;
    // The probe returns to a busy window: it is used up without an answer, and the waiter stays.
    state.drain();
    EXPECT_FALSE(channel->try_receive());
    ASSERT_TRUE(state.waiter.has_value());
    // With the probe cleared, the next idle check is free to send another. A waiter still holding
    // the spent one would wait for a return that cannot come.
    EXPECT_FALSE(state.waiter->probe.has_value());
    // It finished: the driver's next tick starts a new probe, whose return settles.
    state.is_busy = false;
    state.tick();
    ASSERT_EQ(state.queue.size(), 1u);
    state.drain();
    EXPECT_TRUE(channel->try_receive());
}

TEST(ReplayIdle, OnlyTheWaitersOwnProbeSettlesIt) {
    FakeState state;
    const auto channel = std::make_shared<SettleChannel>();
    state.play(settle(channel));
    // Held back by hand, to be played after its successor has been sent. Clearing the queue then
    // drops the moved-from element, which must not be drained.
    ReplayStep first = std::move(state.queue.front());
    state.queue.clear();
    // Busy, then idle again: a second probe with a later stamp.
    state.is_busy = true;
    // A tick in a busy window makes the waiter give up its first probe and posts nothing, which is
    // why exactly one step is queued after the idle tick below.
    state.tick();
    state.is_busy = false;
    // Sets the two probes 5 ms apart. They are told apart by their stamps, so a clock standing
    // still would make the stale one look like the current one.
    state.clock += std::chrono::milliseconds(5);
    state.tick();
    ASSERT_EQ(state.queue.size(), 1u);
    // The stale probe arrives while the window is idle and a waiter exists; only its stamp keeps
    // it from settling.
    state.play(std::move(first));
    EXPECT_FALSE(channel->try_receive());
    state.drain();
    EXPECT_TRUE(channel->try_receive());
}

TEST(ReplayIdle, OutstandingSearchRequestsKeepTheWaiterAsItIs) {
    FakeState state;
    const auto channel = std::make_shared<SettleChannel>();
    state.is_indexing = true;
    // Indexing alone, with the busy flag off, is enough to hold back the probe, both on the settle
    // itself and on the tick after it.
    state.play(settle(channel));
    state.tick();
    EXPECT_TRUE(state.queue.empty());
    EXPECT_FALSE(channel->try_receive());
    state.is_indexing = false;
    state.tick();
    state.drain();
    EXPECT_TRUE(channel->try_receive());
}

TEST(ReplayIdle, AFailedDumpIsReportedAndTheDriverStillGoesOn) {
    FakeState state;
    state.dump_error = Error::plain("Permission denied");
    const auto channel = std::make_shared<SettleChannel>();
    state.play(settle(channel, "/read-only/a.txt"));
    state.drain();
    // The answer is sent in spite of the failed dump; otherwise the driver would stay at this
    // settle.
    EXPECT_TRUE(channel->try_receive());
    EXPECT_EQ(state.calls,
              (std::vector<std::string>{"dump /read-only/a.txt", "report Permission denied"}));
}

TEST(ReplayIdle, ALaterSettleReplacesTheWaiter) {
    FakeState state;
    const auto first = std::make_shared<SettleChannel>();
    const auto second = std::make_shared<SettleChannel>();
    // Busy from the start, so neither settle sends a probe and the second meets a waiter that is
    // still pending.
    state.is_busy = true;
    state.play(settle(first));
    state.play(settle(second, "/tmp/b.txt"));
    state.is_busy = false;
    state.tick();
    state.drain();
    // The replaced waiter is dropped without an answer; only the later settle gets one, along with
    // its dump.
    EXPECT_FALSE(first->try_receive());
    EXPECT_TRUE(second->try_receive());
    EXPECT_EQ(state.calls, (std::vector<std::string>{"dump /tmp/b.txt"}));
}

TEST(ReplaySteps, TicksClearTheFlagWithOrWithoutAState) {
    // TICKING is global and may hold whatever an earlier test left, so it is set before each
    // check.
    TICKING.store(true);
    replay_step_without_state(ReplayStep{ReplayStep::StopTicking{}});
    EXPECT_FALSE(TICKING.load());
    TICKING.store(true);
    replay_step_without_state(ReplayStep{ReplayStep::Quit{}});
    // Without a state, a step other than a tick leaves the flag alone.
    EXPECT_TRUE(TICKING.load());
    FakeState state;
    state.tick();
    EXPECT_FALSE(TICKING.load());
}

TEST(ReplaySteps, ABatchsButtonsTakeTheInstantItIsHandled) {
    FakeState state;
    const ReplayInstant stamped{std::chrono::seconds(1)};
    const ui::Event press{ui::Event::Button{stamped, 0, true}};
    const ui::Event moved{ui::Event::PointerMoved{3, 4}};
    // The flag after the events decides the stamps: with true the press is given the clock's 5 s
    // in place of its own 1 s, with false it keeps 1 s. The pointer move carries no time and
    // passes unchanged.
    state.play(ReplayStep{ReplayStep::Input{{moved, press}, true}});
    state.play(ReplayStep{ReplayStep::Input{{press}, false}});
    ASSERT_EQ(state.inputs.size(), 3u);
    EXPECT_EQ(state.inputs[0], moved);
    EXPECT_EQ(std::get<ui::Event::Button>(state.inputs[1].kind).time, state.clock);
    EXPECT_EQ(std::get<ui::Event::Button>(state.inputs[2].kind).time, stamped);
}

TEST(ReplaySteps, EachStepReachesTheState) {
    FakeState state;
    using S = ReplayStep;
    // The loop variable is a copy because the elements of a braced list are const and could not be
    // moved from.
    for (S step : {S{S::Snapshot{"/tmp/b.png"}}, S{S::Appearance{true}}, S{S::Resize{800, 600}},
                   S{S::Renderer{settings::Backend::Gl}}, S{S::Split{true}}, S{S::ClosePane{}},
                   S{S::Pinch{9}}, S{S::SaveSettings{"/tmp/s.json"}}, S{S::Answer{"/tmp/n.one"}},
                   S{S::Clipboard{"a\r\nb"}}, S{S::Quit{}}}) {
        state.play(std::move(step));
    }
    EXPECT_EQ(state.calls,
              (std::vector<std::string>{"snapshot /tmp/b.png", "dark", "resize 800x600",
                                        "renderer gl", "split right", "close pane",
                                        "report The page cannot zoom so far.", "save /tmp/s.json",
                                        "report The settings file cannot be written.",
                                        "clipboard a\r\nb", "close"}));
    // The answer step adds nothing to the calls: its path goes into the global ANSWER, and taking
    // it here also keeps it from later tests.
    EXPECT_EQ(ANSWER.take(), std::filesystem::path("/tmp/n.one"));
}

ui::access::Node node(std::string label, ui::access::Actions actions) {
    ui::access::Node made;
    made.role = ui::access::Role::Tab;
    made.label = std::move(label);
    made.actions = actions;
    return made;
}

TEST(ReplaySteps, AnAccessibilityLabelNamesOneNodeThatOffersTheAction) {
    using ui::access::CLICK;
    using ui::access::FOCUS;
    ui::access::TreeUpdate tree;
    // The two nodes labelled "Twice" both offer a click, so the action cannot decide between them.
    // "History" offers only focus, so a click finds the node but is refused.
    tree.nodes = {{ui::Id{7}, node("Biology", CLICK | FOCUS)},
                  {ui::Id{8}, node("History", FOCUS)},
                  {ui::Id{9}, node("Twice", CLICK)},
                  {ui::Id{10}, node("Twice", CLICK)},
                  {ui::Id{0}, node("Window", 0)}};
    struct Case {
        ui::access::Action action;
        std::string label;
        std::string call;
    };
    const Case cases[] = {
        {ui::access::Action::Click, "Biology", "click 7"},
        {ui::access::Action::Focus, "History", "focus 8"},
        {ui::access::Action::Click, "History", "end Replay label History does not support click"},
        {ui::access::Action::Click, "Twice", "end Replay label \"Twice\" is ambiguous"},
        {ui::access::Action::Click, "biology", "end Replay label \"biology\" is missing"},
        {ui::access::Action::Focus, "", "end Replay label \"\" is missing"},
    };
    // A fresh state for each case, so the list holds exactly one entry. Labels match by case:
    // "biology" does not find "Biology".
    for (const Case& c : cases) {
        FakeState state;
        state.tree = tree;
        state.play(ReplayStep{ReplayStep::Access{c.action, c.label}});
        EXPECT_EQ(state.calls, std::vector<std::string>{c.call}) << c.label;
    }

    FakeState failing;
    failing.tree = tree;
    failing.action_error = Error::plain("The node is gone.");
    failing.play(ReplayStep{ReplayStep::Access{ui::access::Action::Click, "Biology"}});
    // The action was attempted before the run ended, and its error is put after a fixed prefix.
    EXPECT_EQ(failing.calls, (std::vector<std::string>{
                                 "click 7", "end Replay accessibility action: The node is gone."}));
}

// The page's text is the page tree's: its outline node is found by label there, a selection
// is counted in characters across its paragraphs' runs (a line break counting as one), and an
// index past the runs is the end of the last.
TEST(ReplaySteps, SelectAndSetValueActOnTheOutlinesOfThePageTree) {
    using ui::access::Role;
    // Each character is given a length of 1. A count of 0 leaves the text unset, as for the
    // containers, which only lead to their runs.
    const auto text_node = [](Role role, std::vector<ui::Id> children, std::size_t characters) {
        ui::access::Node made;
        made.role = role;
        made.children = std::move(children);
        if (characters > 0) made.text.emplace().character_lengths.assign(characters, 1);
        return made;
    };
    ui::access::Node outline = node("Text outline 1", ui::access::SET_VALUE |
                                                          ui::access::SET_TEXT_SELECTION);
    outline.role = Role::MultilineTextInput;
    outline.children = {ui::Id{20}, ui::Id{21}};
    // The ids give the tree its shape, not the order of this list: outline 5 holds 20 and 21,
    // which hold runs 30, 31 and 32 of 2, 3 and 3 characters. Index 6 passes 2 + 3 = 5 characters
    // and lands on 32:1; index 2, on the border of two runs, is the start of the later one, 31:0;
    // index 99 is cut to 32:3.
    ui::access::TreeUpdate page;
    // "ab\n" + "cd" in the first paragraph's two runs, "efg" in the second's one.
    page.nodes = {{ui::Id{30}, text_node(Role::TextRun, {}, 2)},
                  {ui::Id{31}, text_node(Role::TextRun, {}, 3)},
                  {ui::Id{32}, text_node(Role::TextRun, {}, 3)},
                  {ui::Id{20}, text_node(Role::GenericContainer, {ui::Id{30}, ui::Id{31}}, 0)},
                  {ui::Id{21}, text_node(Role::GenericContainer, {ui::Id{32}}, 0)},
                  {ui::Id{5}, outline}};
    struct Case {
        std::string line;
        std::string call;
    };
    // A single index makes an empty selection with both ends alike. The script's backslash and n
    // become a real line break in the value.
    const Case cases[] = {
        {"access select Text outline 1 = 0", "page 4 5 30:0-30:0"},
        {"access select Text outline 1 = 1 6", "page 4 5 30:1-32:1"},
        {"access select Text outline 1 = 2 99", "page 4 5 31:0-32:3"},
        {"access set-value Text outline 1 = one\\ntwo", "page 2 5 \"one\ntwo\""},
        {"access select Text outline 2 = 0", "end Replay label \"Text outline 2\" is missing"},
    };
    for (const Case& c : cases) {
        auto steps = parse_replay(c.line, nullptr);
        ASSERT_TRUE(steps) << steps.error();
        // One script line gives one entry, and the entry must hold a step for the UI thread rather
        // than another alternative of the variant.
        ASSERT_EQ(steps->entries.size(), 1U);
        auto* made = std::get_if<ReplayStep>(&steps->entries.front());
        ASSERT_NE(made, nullptr) << c.line;
        FakeState state;
        state.page = page;
        state.play(std::move(*made));
        EXPECT_EQ(state.calls, std::vector<std::string>{c.call}) << c.line;
    }
    // Refused while parsing, before any state is involved: no equals sign, nothing after it, or an
    // unknown access verb.
    for (const char* wrong : {"access select Text outline 1", "access select Text outline 1 = ",
                              "access set-value Text outline 1", "access type x"})
        EXPECT_FALSE(parse_replay(wrong, nullptr)) << wrong;
}

// The toolkit itself with no adapter attached, as in a replay run: an action on the main tree is
// queued as its input and carried out by its next frame.
struct ToolkitState : FakeState {
    // Must stay declared above the toolkit, whose initializer reads it; members are initialized in
    // order of declaration.
    ui::Instant time = ui::Instant{} + std::chrono::seconds(1000);
    ui::Ui ui{time, std::chrono::milliseconds(500),
              draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})};
    ui::Id math, history;
    bool math_clicked = false;
    bool history_clicked = false;

    ui::access::TreeUpdate accessibility_tree() override {
        return ui.accessibility_tree("Quillmere", 1);
    }
    [[nodiscard]] std::expected<void, Error> access_action(ui::access::Action action,
                                                           ui::Id node) override {
        // Only queued, so success here says nothing about the effect: that shows after the next
        // layout.
        ui.event(ui::Event{ui::Event::Action{action, node, {}}});
        return {};
    }
    ui::access::TreeUpdate page_accessibility_tree() override { return {}; }
    [[nodiscard]] std::expected<void, Error> page_access_action(
        ui::access::Action, ui::Id, std::optional<std::string>,
        std::optional<ui::access::TextSelection>) override {
        return std::unexpected(Error::plain("This window shows no page."));
    }

    void lay_out() {
        // Each layout is a new frame 16 ms after the last, so the toolkit sees time pass.
        time += std::chrono::milliseconds(16);
        ui.begin(800, 600, 1, time);
        const auto tab = [&](const char* key, const char* label) {
            ui::BoxSpec spec;
            spec.width = ui::Size::fixed(100);
            spec.height = ui::Size::fixed(30);
            spec.role = ui::access::role_byte(ui::access::Role::Tab);
            spec.flags = ui::POINTER;
            spec.text = label;
            return ui.leaf(key, spec).clicked;
        };
        ui::BoxSpec strip;
        strip.width = ui::Size::fixed(400);
        strip.height = ui::Size::fixed(30);
        strip.role = ui::access::role_byte(ui::access::Role::TabList);
        ui.open("sections", strip);
        // Taken while the strip is open, because the ids derive from the current box and the same
        // keys are used for the tabs just below. After the pop the parent would be another box and
        // the ids would not match.
        math = ui::Id::child(ui.current(), "math");
        history = ui::Id::child(ui.current(), "history");
        math_clicked = tab("math", "Math");
        history_clicked = tab("history", "History");
        ui.pop();
        ui.finish();
        ui.paint_window();
    }
};

TEST(ReplaySteps, AnAccessibilityActionReachesTheToolkitWithoutAnAdapter) {
    ToolkitState state;
    // The first layout builds the tree in which the steps look up their labels.
    state.lay_out();
    state.play(ReplayStep{ReplayStep::Access{ui::access::Action::Click, "History"}});
    state.play(ReplayStep{ReplayStep::Access{ui::access::Action::Focus, "Math"}});
    // An empty list means that neither label ended the run; this state's own action handler
    // records nothing. The frame request is merely counted here, so the toolkit acts only in the
    // explicit layout that follows.
    EXPECT_EQ(state.calls, std::vector<std::string>{});
    state.lay_out();
    EXPECT_TRUE(state.history_clicked);
    EXPECT_FALSE(state.math_clicked);
    // Both queued actions take effect in the same frame, the focus on one tab and the click on the
    // other.
    EXPECT_EQ(state.ui.focused, state.math);
    state.lay_out();
    EXPECT_FALSE(state.history_clicked) << "one click, one frame";
}

// A step is followed by a frame and then the idle check, so a settle's probe sees what the frame
// did; closing the window or changing the renderer leaves both out.
TEST(ReplaySteps, EveryStepButCloseAndRendererRunsAFrameBeforeTheIdleCheck) {
    struct Case {
        const char* name;
        ReplayStep step;
        int frames;
        bool probed;
    };
    const Case cases[] = {
        {"input", ReplayStep{ReplayStep::Input{{ui::Event{ui::Event::PointerLeft{}}}, false}}, 1,
         true},
        {"tick", ReplayStep{ReplayStep::StopTicking{}}, 1, true},
        {"quit", ReplayStep{ReplayStep::Quit{}}, 0, false},
        {"renderer", ReplayStep{ReplayStep::Renderer{settings::Backend{}}}, 0, false},
    };
    for (const Case& c : cases) {
        FakeState state;
        // An idle window with a waiter that has no probe: if the idle check runs, it has to post
        // one, so the queue's size tells whether it ran.
        state.waiter = ReplayWaiter{std::make_shared<SettleChannel>(), std::nullopt, std::nullopt};
        state.play(c.step);
        EXPECT_EQ(state.frames, c.frames) << c.name;
        EXPECT_EQ(state.queue.size(), c.probed ? 1u : 0u) << c.name;
    }
}

TEST(ReplaySteps, ARunEndedByAStepRunsNoIdleCheck) {
    FakeState state;
    const auto channel = std::make_shared<SettleChannel>();
    state.play(settle(channel));
    state.queue.clear();
    // With its probe gone the waiter would be given a new one by any idle check. The label is not
    // in the empty tree, so the step ends the run, and the empty queue shows that the check was
    // left out.
    state.waiter->probe.reset();
    state.play(ReplayStep{ReplayStep::Access{ui::access::Action::Click, "Nothing"}});
    EXPECT_TRUE(state.queue.empty());
}

}  // namespace
}  // namespace quillmere
