#pragma once

// The UI thread's side of a replay: each step the driver posts is carried out on the window's
// state, and after every step the idle check decides whether a waiting settle step is done. The
// window is idle once it stayed not busy for a whole trip of the event queue: the check stamps a
// probe, posts it to itself, and answers the driver only when that same probe comes back to a
// state still idle.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quillmere/error.hpp"
#include "quillmere/replay/step.hpp"
#include "quillmere/settings/settings.hpp"
#include "ui/access/node.hpp"
#include "ui/lib/event.hpp"

namespace quillmere {

// What the replay steps ask of the window's state.
class ReplayTarget {
  public:
    virtual ~ReplayTarget() = default;

    virtual ReplayInstant now() = 0;
    virtual void input(ui::Event event) = 0;
    // The toolkit's whole tree at the window's scale factor.
    virtual ui::access::TreeUpdate accessibility_tree() = 0;
    // The action on a node of the main tree.
    [[nodiscard]] virtual std::expected<void, Error> access_action(ui::access::Action action,
                                                                   ui::Id node) = 0;
    // The shown page's whole tree, built again into the page record whose node ids the page
    // actions name.
    virtual ui::access::TreeUpdate page_accessibility_tree() = 0;
    // The action on a node of the page tree, with its text or selection.
    [[nodiscard]] virtual std::expected<void, Error> page_access_action(
        ui::access::Action action, ui::Id node, std::optional<std::string> value,
        std::optional<ui::access::TextSelection> selection) = 0;
    [[nodiscard]] virtual std::expected<void, Error> pinch(float factor) = 0;
    // The next frame is written to the path.
    virtual void snapshot(std::filesystem::path path) = 0;
    // Forces the appearance on the window and the state.
    virtual void set_appearance(bool dark) = 0;
    // Asks the window for that inner size in points.
    virtual void resize(float width, float height) = 0;
    virtual void switch_renderer(settings::Backend choice) = 0;
    virtual void split(bool right) = 0;
    virtual void close_pane() = 0;
    [[nodiscard]] virtual std::expected<void, Error> save_settings(
        const std::filesystem::path& path) = 0;
    // The state's clipboard takes the text.
    virtual void set_clipboard(std::string text) = 0;
    // Closes the window as the user would (`App::close`).
    virtual void close() = 0;

    // Undo or redo waits, the main pane waits for a page, commands are queued, a pane is not
    // still, or a job thread runs.
    virtual bool busy() = 0;
    // The search index has requests outstanding.
    virtual bool indexing() = 0;
    [[nodiscard]] virtual std::expected<void, Error> write_accessibility(
        const std::filesystem::path& path) = 0;
    // Posts a step to the UI thread's own queue.
    virtual void post(ReplayStep step) = 0;
    // One frame of the window, run after each step but those that close or change the renderer.
    virtual void frame() = 0;

    // A step's failure: one line on standard error, and the run goes on.
    virtual void report(std::string_view line) = 0;
    // A failure that ends an automated run (`end_replay_run`); nothing of the step goes on after.
    virtual void end_run(std::string_view message) = 0;
};

// A settle step waiting for the window to be idle.
struct ReplayWaiter {
    std::shared_ptr<SettleChannel> channel;
    std::optional<std::filesystem::path> dump;
    // The probe posted while the window was idle, until it comes back or the window is busy.
    std::optional<ReplayInstant> probe;
};

// Carries out `step` on the target, runs a frame, then the idle check for `waiter`, which the
// state keeps from one step to the next. A step that closes the window or switches the renderer
// runs neither.
void play_replay_step(ReplayStep step, std::optional<ReplayWaiter>& waiter, ReplayTarget& target);

// A step that arrives before the state exists (or while the loop exits): only a tick does
// anything, clearing `TICKING`.
void replay_step_without_state(const ReplayStep& step);

// The one node of the tree whose label is `label` and that offers the action; otherwise the
// sentence that ends the run.
[[nodiscard]] std::expected<ui::Id, std::string> replay_target_node(
    const ui::access::TreeUpdate& tree, const ReplayStep::Access& step);

// Characters [first, second) of the value of text input `input` as positions in its text runs
// (its paragraphs' children), the end of the last run for an index past them; none without runs.
std::optional<ui::access::TextSelection> replay_selection(const ui::access::TreeUpdate& tree,
                                                          ui::Id input,
                                                          std::pair<std::size_t, std::size_t> range);

}  // namespace quillmere
