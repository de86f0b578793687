#pragma once

// The application state: the one record the UI thread owns, built once on the first resume and
// touched only on that thread. Other threads reach it only through the proxy (replies). It routes
// input and commands to the page panes of its workspace (pane.hpp) and draws them through its
// window (window.hpp).

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/os/watch.hpp"
#include "canvas/editor/format.hpp"
#include "canvas/interaction/page_view.hpp"
#include "canvas/layout/engine.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "quillmere/access/update.hpp"
#include "quillmere/choice.hpp"
#include "quillmere/clipboard.hpp"
#include "quillmere/dates/picker.hpp"
#include "quillmere/command.hpp"
#include "quillmere/conflict/conflict.hpp"
#include "quillmere/drag.hpp"
#include "quillmere/error.hpp"
#include "quillmere/fonts.hpp"
#include "quillmere/history/history.hpp"
#include "quillmere/input.hpp"
#include "quillmere/menus/menus.hpp"
#include "quillmere/navigation/swipe.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/link/dialog.hpp"
#include "quillmere/outside/outside.hpp"
#include "quillmere/pages.hpp"
#include "quillmere/pages_ahead.hpp"
#include "quillmere/paint.hpp"
#include "quillmere/pane.hpp"
#include "quillmere/platform/access.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/prefetch/prefetch.hpp"
#include "quillmere/protection/dialog.hpp"
#include "quillmere/replay/player.hpp"
#include "quillmere/session/session.hpp"
#include "quillmere/settings/settings.hpp"
#include "quillmere/settings/writer.hpp"
#include "quillmere/shown.hpp"
#include "quillmere/sidebar.hpp"
#include "quillmere/sync/panel.hpp"
#include "quillmere/update/updates.hpp"
#include "quillmere/surface.hpp"
#include "quillmere/tabs.hpp"
#include "quillmere/theme.hpp"
#include "quillmere/undo/site.hpp"
#include "quillmere/undo/timeline.hpp"
#include "quillmere/unread/detect.hpp"
#include "quillmere/unread/reads.hpp"
#include "quillmere/window.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

struct RibbonLook;
struct KeptStatus;

namespace themes {
struct Sheet;
}

// A section's load under way, by section key, holding its handle so that a later request for the
// section may take the load over: the page that request asked for is shown after the one it
// loads.
struct Opening {
    std::string key;
    Handle load;
    std::optional<onestore::revisions::ExGuid> wanted;
};

// A shown section as publication is hurried: its worker's signal (none without a worker) and its
// cache.
struct Publishing {
    std::shared_ptr<notebook::sync_thread::Signal> signal;
    std::shared_ptr<notebook::Replica> replica;
};

// What a section's events told since they were last heard.
struct Heard {
    // Pages whose stored content changed, in the order told, each once.
    std::vector<onestore::revisions::ExGuid> changed;
    // The edits the section refused, in the order told, each with the pages it touched and the
    // page's text it was sent with.
    std::vector<notebook::session::Event::Refused> refused;

    bool empty() const { return changed.empty() && refused.empty(); }
    // Takes one event in; events that change nothing shown (publishing, failed passes) are
    // passed over.
    void add(const notebook::session::Event& event);
};

// An empty box that only takes room: notices centre their content between such boxes
// (welcome.cpp).
void spacer(ui::Ui& ui, std::string_view key, ui::Size width, ui::Size height);

// One button of a notice: its key under the notice, its label.
struct NoticeAction {
    std::string key;
    std::string label;
};

// The action a notice draws as the "Open Notebook" split button, and the keys of its menu's
// items in order.
inline constexpr std::string_view OPEN_NOTEBOOK = "open";
struct OpenFrom {
    std::string_view key;
    std::string_view label;
};
inline constexpr std::array<OpenFrom, 3> OPEN_FROM{{
    {"file-system", "From File System"},
    {"smb", "From SMB Share"},
    {"live-share", "Connect to Live Share"},
}};

// A question or warning shown in the window, one at a time, first asked first.
struct Question {
    std::string title;
    std::string message;
    std::vector<std::string> buttons;
    // Gets the chosen button's index; none for a warning, which answers nothing. Escape answers
    // nothing either.
    std::optional<Reply<std::size_t>> reply;
    std::shared_ptr<Prompt> prompt;
    ui::Id id{};
    bool opened = false;
    // A question that asks for a path: the text typed so far, and what gets it when the first
    // button is chosen (the file dialog of a desktop without one).
    std::optional<std::string> path = std::nullopt;
    std::optional<Reply<std::string>> typed = std::nullopt;
};

// What the notebook window reported in a frame: the tab row's and the page list's outcomes.
struct WindowOutcome {
    TabRowOutcome tabs;
    PageListOutcome pages;
};

struct State {
    State(platform::Window window_, platform::Proxy proxy_, ui::Ui ui_)
        : window(std::move(window_)), proxy(std::move(proxy_)), ui(std::move(ui_)) {}

    // The window (hidden in runs that are not interactive) and the record around it, with the
    // start notebook's first section already loading (`open_start`).
    [[nodiscard]] static std::expected<State, Error> create(
        platform::EventLoop& loop, platform::Proxy proxy, Input start, settings::Launch launch,
        std::optional<settings::Backend> renderer, std::vector<std::string> substitute_fonts,
        bool interactive);

    // Routes one input event: a few application-level handlers first, then the toolkit's queue
    // for the next layout. Asks for a redraw.
    void input(ui::Event event);
    // Zooms the main pane about the pointer; nothing when the pointer is outside it.
    void pinch(float factor);
    // The page point (page points) under a window point (points), through the main pane's view:
    // the transform its page is drawn with.
    std::array<float, 2> page_point(std::array<float, 2> point) const;

    // Asks the program to end (the Quit user event).
    void quit();
    // Light (false) or dark (true): the toolkit's theme and the title strips follow.
    void set_appearance(bool dark);
    // The appearance the colour scheme asks for.
    void follow_color_scheme();

    // One frame: laid out, recorded when frames are recorded, painted and presented; another
    // redraw is asked for only while something still moves.
    [[nodiscard]] std::expected<void, Error> frame();
    // The same for a window of `size` pixels at `window_scale` pixels per point.
    [[nodiscard]] std::expected<void, Error> frame_at(std::array<std::uint32_t, 2> size,
                                                      float window_scale);
    // The toolkit's frame at `points` (window points) and `scale` (pixels per point): the main
    // window, the questions, then layout and painting into the toolkit's layers.
    [[nodiscard]] std::expected<void, Error> layout(std::array<float, 2> points, float scale);
    // The main window's boxes: the frame's colours first, then the welcome view when nothing is
    // open, else the page pane, laid out with the frame's theme.
    [[nodiscard]] std::expected<void, Error> build();
    // A centred notice under `id`: the title and a column of buttons; the key of the button
    // clicked this frame.
    std::optional<std::string> notice(ui::Id id, std::string_view title,
                                      std::span<const NoticeAction> actions);
    // The "Open Notebook" split button in `box`, with its menu below it; the key of the item
    // chosen this frame (one of `OPEN_FROM`).
    std::optional<std::string> open_notebook(ui::BoxSpec box, std::string_view label);
    // Draws the toolkit's layers, with the page panes in their holes, into `target`.
    [[nodiscard]] std::expected<void, Error> paint(draw::render::dual::Target& target);
    // The frame painted once more off screen at `size` pixels: RGBA8 rows, top first.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> capture(
        std::array<std::uint32_t, 2> size);
    // The pointer's shape: the widget's under the pointer, else the arrow.
    platform::Cursor pointer_cursor() const;
    // Whether the input method may compose: only while a text field or the page has the focus.
    bool wants_ime() const;

    // Commands (queue.cpp). Widgets queue them, never act, while a frame is laid out:
    //   a section tab:  state.queue(OpenSection{tab.path, library});
    //   a page entry:   state.queue(ShowPage{entry.space});  (a page of the focused section)
    // Each is for the pane at `pane`, the focused one when none is named. The frame applies the
    // queue after painting, in order; the first failure drops the rest and ends the frame with its
    // error.
    void queue(Command command, std::optional<std::size_t> pane = std::nullopt);
    // Carries out one command at once in the focused pane (replies and features that must act
    // now), or in `pane`.
    [[nodiscard]] std::expected<void, Error> apply(Command command);
    [[nodiscard]] std::expected<void, Error> apply(Pane& pane, Command command);
    // The whole queue, in order; whether any command ran.
    [[nodiscard]] std::expected<bool, Error> apply_queued();
    // Loads a page of `pane`'s section on a job; its new handle makes the pane's earlier loads
    // stale.
    void load(Pane& pane, PageReader reader);
    // The pane's load under way is forgotten: its result will be stale, and the pane stops
    // waiting.
    void stop_loading(Pane& pane);

    // Chosen inputs (run.cpp) and their status (status.cpp).
    // A choice a key chord or an input event made: `NewPage`, `NewSubpage` and `Find` run at
    // once, after the changes this frame queued; any other runs at the next frame. A failure of
    // one run at once is shown in a message box titled with the command's label.
    void choose_input(Choice choice);
    // Queues the choice for the next frame.
    void choose(Choice choice);
    // Carries the choice out now when it is enabled; a disabled one does nothing and succeeds.
    [[nodiscard]] std::expected<void, Error> run(const Choice& choice);
    // Whether the choice is enabled now and whether it shows as checked, for a selection in
    // `format`.
    Status status(const Choice& choice, const canvas::editor::format::FormatState& format) const;
    // What the focused page editor's selection has in common; empty when no editor has a caret.
    canvas::editor::format::FormatState format_state() const;
    // A formatting command on the focused page editor's selection (format.cpp): the choice is
    // remembered in the toolbar settings first; a focused object or an open composition takes
    // nothing.
    [[nodiscard]] std::expected<void, Error> format(canvas::editor::format::Formatting command);
    // The ribbon's pens; the first takes the shown section's colour.
    std::array<PenTip, 15> pens() const;
    // The first to-do tag of `tags`.
    static std::optional<std::size_t> to_do(std::span<const settings::NoteTag> tags);
    // The user's tags, or the built-in ones while the settings name none.
    const std::vector<settings::NoteTag>& tag_list() const;
    // The formatting that applies the style gallery's style `key` ("h1", "p").
    canvas::editor::format::Formatting gallery_style(std::string_view key) const;
    // Key dispatch: whether a bound chord took the key press.
    bool key_command(const ui::Event::Key& key);
    // Whether the focused widget is a text field, and the text selected in it (none in a
    // password field).
    bool text_field_focused() const;
    std::optional<std::string> field_selection() const;
    // What a page-view operation asks of the state: a save after an edit, a redraw after a move.
    void respond(canvas::interaction::Response response);
    // Writes the settings as kept now on a job; a failure is a line on standard error.
    void save_settings();
    // Shows the answer of a check the user asked for, when one waits (updated.cpp).
    void show_update_answer();

    // Back, Forward and the recent places (navigation/travel.cpp).
    // The page `pane` shows now joins its trail and the recent places (saved when it is new
    // first); `page_guid` is the page's own GUID.
    void visited(Pane& pane, std::optional<onestore::revisions::Guid> page_guid);
    // Whether the focused pane's trail has somewhere to go back to, and forward to.
    std::pair<bool, bool> can_travel() const;
    // One step along the focused pane's trail, dropping the visits that lead nowhere now.
    void travel(bool forward);
    // The visit among the notebooks open now; none when its notebook, section or page is gone.
    std::optional<navigation::Resolved> find(const navigation::Visit& visit) const;
    // Shows the page in the focused pane, opening its section when it shows another.
    void go(std::shared_ptr<library::Library> library, std::string section,
            onestore::revisions::ExGuid page);

    // A page's stored versions (history/versions.cpp): the five version commands, each for
    // `pane`; "No section is open" when it shows none.
    [[nodiscard]] std::expected<void, Error> versions(Pane& pane, Command command);
    [[nodiscard]] std::expected<void, Error> open_version(Pane& pane, const OpenVersion& open);
    [[nodiscard]] std::expected<void, Error> restore_version(Pane& pane,
                                                             const RestoreVersion& restore);
    [[nodiscard]] std::expected<void, Error> delete_version(Pane& pane,
                                                            const DeleteVersion& deletion);
    // Asks first; the answer comes back to `clear_versions`.
    [[nodiscard]] std::expected<void, Error> delete_all_versions(Pane& pane,
                                                                 const DeleteAllVersions& all);
    // Deletes what the request names, when the focused pane still shows its section: that
    // section's versions as a section edit, then the group's or notebook's on one job.
    [[nodiscard]] std::expected<void, Error> clear_versions(history::Request request);
    // One edit of the section `pane` shows, done on a job (it waits for the section thread) with
    // the version list read after it; meanwhile the pane shows its load marker. Its answer brings
    // every pane of the section up to date, then, when `pane` still shows the section, shows
    // `follow_up` there (the page itself, leaving a version) and runs `then`.
    using SectionWork = std::move_only_function<notebook::Result<void>()>;
    [[nodiscard]] std::expected<void, Error> section_edit(
        Pane& pane, SectionWork work, std::optional<onestore::revisions::ExGuid> follow_up,
        std::move_only_function<void(State&)> then = nullptr);
    // The focused pane's banner over an earlier version of its page, with its menu
    // (history/banner.cpp).
    void version_banner();
    // The focused pane's banner over a conflict page or over a page with conflict pages, with
    // its menus (conflict/banner.cpp).
    void conflict_banner();
    // The conflict and page-copy commands for `pane` (conflict/banner.cpp).
    [[nodiscard]] std::expected<void, Error> conflicts(Pane& pane, Command command);
    [[nodiscard]] std::expected<void, Error> import_page(Pane& pane, ImportPage import);
    [[nodiscard]] std::expected<void, Error> step_change(Pane& pane, bool forward);
    // The changed paragraphs of the conflict page `pane` shows, in page order: the outline and
    // the selection over the paragraph's text.
    std::vector<std::pair<onestore::revisions::ExGuid, canvas::editor::Selection>> changes(
        const Pane& pane) const;
    // The list of sections a banner's "Copy Page To" opens under `banner`, each frame; a row
    // chosen copies `page` (its `version` when set) there.
    void copy_menu(ui::Id banner, ui::Id anchor, onestore::revisions::ExGuid page,
                   std::optional<onestore::revisions::ExGuid> version);
    // Every section of the focused pane's notebook, in the notebook's order, the recycle bin left
    // out: where "Copy Page To" copies.
    std::vector<conflict::Destination> destinations() const;
    // The answer of a group's or notebook's deletion: the sections whose open sessions deleted
    // theirs; their panes take the version list read again and read their pages again.
    void versions_cleared(std::vector<history::Cleared> cleared);

    // Undo and redo across pages and sections, and the page changes made as undoable steps
    // (steps.cpp). Requests wait in the timeline while a step's load, a page load or a command
    // is under way, and are taken one by one afterwards, each frame.
    [[nodiscard]] std::expected<void, Error> take_waiting();
    // Whether Undo or Redo has something to do where the user is (or may once work under way is
    // done).
    bool can_step(undo::Direction direction) const;
    // The newest step of that direction belonging to the shown page, section or notebook.
    [[nodiscard]] std::expected<void, Error> take(undo::Direction direction);
    // Undo or redo of the shown page's own history, its timeline step moved along with it.
    [[nodiscard]] std::expected<void, Error> editor_step(Pane& pane, undo::Direction direction);
    // Carries out one change step: a section's on a job whose reply records the inverse. Its
    // `index` puts it back into its list when it cannot start.
    [[nodiscard]] std::expected<void, Error> perform(undo::Step::Change step, undo::How how,
                                                     std::size_t index);
    // Records a change just made to the shown section.
    void made(undo::Change change);
    // Makes a change of the shown section now, as an undoable step.
    [[nodiscard]] std::expected<void, Error> change_pages(undo::Change change);
    [[nodiscard]] std::expected<void, Error> change_pages(Pane& pane, undo::Change change);
    // Saving edits (edits.cpp). After a frame with an edit: saves, then the title and
    // `after_move`; after a caret move: the accessibility tree.
    [[nodiscard]] std::expected<void, Error> after_edit();
    [[nodiscard]] std::expected<void, Error> after_move();
    // Hands the pane's pending page edits (the focused pane's) to its section with the page's
    // text; before any switch of page or section, a re-read and the window closing.
    [[nodiscard]] std::expected<void, Error> persist();
    [[nodiscard]] std::expected<void, Error> persist(Pane& pane);
    // Hands operations to the section of the focused pane (of `pane`) without waiting for it; a
    // refusal comes back through the section's events with `text`.
    [[nodiscard]] std::expected<void, Error> store(std::vector<onestore::op::Op> ops);
    [[nodiscard]] std::expected<void, Error> store(Pane& pane, std::vector<onestore::op::Op> ops,
                                                   std::string text);
    // The window's title after an edit of those pages.
    void pages_edited(const std::vector<onestore::revisions::ExGuid>& pages);
    // A change of the page `pane` shows could not be saved: its text goes to the clipboard and a
    // file, the page shows what is stored, and the user is told "Change not saved".
    [[nodiscard]] std::expected<void, Error> save_refused(Pane& pane, std::string reason);
    // Whether `page`, laid out by a read again, is a newer form of the page `pane` shows in its
    // editor; then the editor follows it in place (`resume_page`), unless typing reached the
    // section after the read was asked for (read again) or a composition is open (later).
    bool follows_read(const Pane& pane, const Laid& page) const;
    [[nodiscard]] std::expected<void, Error> resume_page(Pane& pane, Laid page);
    // The read page with this pane's edits after its mark replayed over it: none to replay gives
    // an empty page, an edit that does not replay none (the page is read again).
    [[nodiscard]] std::optional<std::optional<onestore::page::Page>> replayed_over(Pane& pane,
                                                                                 const Laid& page);
    static bool composing(const Pane& pane);
    // The same for a page no longer shown: the text it was sent with is kept, nothing reloads.
    void refused_elsewhere(std::string text);
    // The clipboard takes `text`, and a file in the state folder (`refused_folder`) too.
    void keep_refused_text(std::string text);
    // The shown sections' sync workers and caches, for hurrying publication off the UI thread.
    std::vector<Publishing> publishing() const;
    // Asks every shown section to publish now and waits up to `within` (one pass for zero).
    void publish_now(std::chrono::milliseconds within);
    // The same once, on a job (the window lost the focus).
    void publish_soon();
    // Where the text of a change not saved is kept; the state folder when none.
    std::optional<std::filesystem::path> refused_folder;
    // A new page's creation record, dated with the local date and time.
    [[nodiscard]] std::expected<onestore::pages::PageCreation, Error> dated_page(
        std::optional<onestore::revisions::ExGuid> before, std::optional<std::string> title) const;
    // The sections panes hold open in the notebook at `address`.
    std::vector<undo::Reached> held(std::string_view address) const;
    // Takes a new instance of an open notebook in: the panes showing its sections follow them.
    void list(std::shared_ptr<library::Library> notebook);
    // The same, the focused pane following its section to `section`.
    [[nodiscard]] std::expected<void, Error> adopt(std::shared_ptr<library::Library> notebook,
                                                   std::optional<std::string> section);
    // The page commands' arms: a new page shown from its job, page moves stored.
    [[nodiscard]] std::expected<void, Error> new_page(Pane& pane, NewPage made);
    [[nodiscard]] std::expected<void, Error> move_pages(Pane& pane, MovePages moves);

    // Menus on pages (context.cpp). The rows a target offers, in order, with their disabled
    // states; they only read the state.
    std::vector<menus::Row> actions(const menus::Target& target) const;
    // Opens the context menu on `target` at the pointer position `at` (window points).
    void request_context(menus::Target target, std::array<float, 2> at);
    // The context menu, each frame while it is open; a choice is acted on.
    void context_menu();
    // `rows` as the popup `popup`; the action of the row chosen this frame.
    std::optional<menus::Action> action_menu(ui::Id popup, ui::Anchor anchor,
                                             std::optional<std::string_view> heading,
                                             const std::vector<menus::Row>& rows);
    // Carries out a menu action on its target: a page of another section is shown first.
    void act_on(const menus::Target& target, const menus::Action& action);
    // What an action means for a page of the focused pane's section.
    std::optional<Command> page_command(const onestore::revisions::ExGuid& page,
                                        const menus::Action& action);
    // The action that waited for its page to be shown, once it is.
    void take_pending_action();
    std::optional<menus::Context> context;
    std::optional<std::pair<onestore::revisions::ExGuid, menus::Action>> pending_action;

    // Section passwords (protection/password.cpp). The open password dialog: the section's path
    // in its notebook, the mode with what was typed, the notebook, and while its check or change
    // runs on a job what it says meanwhile (OK disabled, Cancel still closes it). Replacing or
    // dropping it zeroes its passwords.
    struct PasswordDialog {
        std::string section;
        protection::Dialog dialog;
        std::shared_ptr<library::Library> library;
        std::optional<std::string_view> busy;
        std::uint64_t serial = 0;
    };
    std::optional<PasswordDialog> password;
    std::uint64_t password_serial = 0;
    // Opens the dialog on `section`: its protection and its buttons.
    void password_protection(std::shared_ptr<library::Library> library, std::string section);
    // Opens the dialog asking for the password of the locked section `section`.
    void ask_password(std::shared_ptr<library::Library> library, std::string section);
    // The focused pane's section: its locked notice's, or the open one of a notebook (a lone
    // section file gives none).
    std::optional<std::pair<std::shared_ptr<library::Library>, std::string>> shown_section() const;
    // Checks the password of an Unlock, Change or Remove dialog on a job; the dialog stays, busy,
    // until the answer reopens it, closes it or hands over to `set_password`.
    void submit_password(std::shared_ptr<library::Library> library, std::string section,
                         protection::Dialog dialog);
    // Protects (no key, a password), changes (both) or unprotects (a key, no password) the
    // section; its views lock first and its queue drains, on jobs; failures are alerts.
    void set_password(std::shared_ptr<library::Library> library, std::string section,
                      std::optional<library::Key> key, std::optional<protection::Secret> password);
    // Closes every view of a protected section whose key is no longer kept: the panes show its
    // notice, an open password dialog closes when the focused one locks.
    [[nodiscard]] std::expected<void, Error> relock();
    // Every kept key of every notebook forgotten, then `relock`.
    [[nodiscard]] std::expected<void, Error> lock_all();
    // `lock_all` as the user asks it: what stayed open is told in our words, the cause logged.
    void lock_all_or_tell();
    // Each frame while "lock_after" is set: an edit stamps the shown section's key, idle keys are
    // forgotten, a wake is asked while younger ones remain, and `relock` runs.
    [[nodiscard]] std::expected<void, Error> expire_keys();
    // The dialog's boxes, each frame while it is open.
    [[nodiscard]] std::expected<void, Error> password_dialog();

    // Opens the notebook the command line named and shows its first section (pane.cpp).
    void open_start();
    // Opens `section` of `library` in `pane` on a job, on `page` when it has it; a new load's
    // handle makes the pane's earlier loads stale. A null library is made on the job from
    // `address`. Asked again for a section being loaded, it starts nothing: the load becomes
    // `pane`'s (taken from the pane it was for) and the page asked for is shown after the one it
    // loads. A section another pane shows is read through that pane's session, which both then
    // share; one without pages fails.
    [[nodiscard]] std::expected<void, Error> open_section(
        Pane& pane, std::shared_ptr<library::Library> library, std::string address,
        std::optional<std::string> section,
        std::optional<onestore::revisions::ExGuid> page = std::nullopt);
    // Gives up a session no pane shows: kept by its notebook for reuse, or closed on a job when
    // leaving locks its section.
    void release(Session left);
    // Whether leaving the section at `path` locks it ("lock_on_leave" and a protected section);
    // its key is forgotten then.
    bool leave(library::Library& library, std::string_view path);
    // Shows the loads that came back for their panes; after a failure the rest wait for the
    // next frame.
    [[nodiscard]] std::expected<void, Error> take_laid();
    // Takes what the sections shown have told since the last time, without waiting, and acts on
    // it (`hear`) for each pane. A section waiting in a load is heard once it is shown.
    void hear_sections();
    // Reads the pane's shown page again on a job, with the page list, and shows it where it was
    // scrolled to; the page stays up meanwhile. While a load is under way, once it is done.
    [[nodiscard]] std::expected<void, Error> refresh(Pane& pane);
    // The window's title for the focused pane's page and section, or its section alone while it
    // shows no page; unchanged while the pane shows no section.
    void title();
    // A load of the focused pane is under way.
    bool loading() const { return workspace.focused().loading(); }
    // Whether the focused pane's pictures in view are decoded; asks for the missing ones.
    [[nodiscard]] bool pictures_in_view();
    // What the focused pane's box `page` holds besides the page: the refusal, the scroll bars
    // and the wheel, none of them while a load holds the pane.
    void pane_content(ui::Id page);
    // The pointer, the modifiers, the keyboard focus and the caret's blink as the pane's view
    // sees them this frame.
    void follow_pointer(Pane& pane, ui::Instant now);
    // The page box's events of this frame into the pane's view, and what the replies ask
    // (page_input.cpp); a read-only page takes only the navigation keys.
    void page_input(Pane& pane, const std::vector<ui::Event>& events);
    bool page_read_only(const Pane& pane) const;
    // A view's request, as a command.
    void request(const canvas::interaction::Request& request);
    // The clipboard's text into the focused pane's page, one paragraph per line (page_input.cpp).
    [[nodiscard]] std::expected<void, Error> paste();
    // Lets the user pick a new date (or, with `clock`, time) for the shown page's date line
    // (dates/edit.cpp); the answer comes back as a reply.
    void edit_date(bool clock);
    // A picked date for the page shown when the picker opened (none without a session) whose
    // date line then read `shown_time`; dropped when another page or another date is shown now.
    [[nodiscard]] std::expected<void, Error> date_picked(
        std::optional<onestore::revisions::ExGuid> page, std::uint64_t shown_time,
        platform::Dated dated);
    // The open date picker's dialog, and its answer when OK was chosen.
    void date_dialog();
    // The link dialog for the focused page's selection, or the link at the caret; and its
    // frame, while it is open (link/dialog.cpp).
    void open_link_dialog();
    [[nodiscard]] std::expected<void, Error> link_dialog();
    void close_link_dialog();
    // The dialog's link in place of the focused page's link range; nothing while an object has
    // the focus.
    [[nodiscard]] std::expected<void, Error> insert_link(const link::Dialog& dialog);
    // The dialogs over the main window, in their fixed order (dialogs.cpp).
    [[nodiscard]] std::expected<void, Error> dialogs();
    // The window's edges under a window corner radius of `window_radius` (window_edges.cpp).
    void draw_edges(float window_radius);
    // One phase of a two-finger swipe with its delta in pixels: at its end a long enough
    // sideways swipe goes back or forward (travel.cpp).
    void swipe_gesture(navigation::SwipePhase phase, std::array<float, 2> pixels,
                       ui::Instant now);
    // When the focused page's caret next blinks; none while it stays as it is.
    std::optional<ui::Instant> caret_blink() const;
    // A load pending for 80 ms or more: the pane takes no input and shows no scroll bars.
    bool load_holds(ui::Instant now) const;
    // Moves the page by `delta` pixels, kept within the view's scroll range.
    void scroll_page(std::array<float, 2> delta);
    // Why the focused pane's section cannot be shown, centred on its bare paper.
    void show_refusal(std::string_view sentence);
    // The notice's boxes within the pane; a click or Enter on it asks to unlock the section.
    void locked_page();
    // The focused pane's page primitives, placed for painting at `record`'s scale.
    void draw_page(paint::PanePaint& record) const;

    // What the user has read, and the pages made ready ahead (reading.cpp).
    // At start: "read.json" read, the prefetch thread started, background sync's notice posted
    // as the `Background` event.
    void start_reading(std::string account);
    // The user's names as detection compares authors with them.
    unread::Names names() const;
    bool me(const std::optional<std::string>& author) const;
    // The unread pages of the focused pane's section; empty with its notebook's marks hidden.
    std::unordered_set<onestore::revisions::ExGuid, onestore::revisions::ExGuidHash> unread_pages()
        const;
    // Whether the page shown is unread.
    bool page_unread() const;
    // The notebook's sections with unread pages, in sidebar order, the recycle bin left out.
    std::vector<std::string> unread_sections(const library::Library& library) const;
    // The keys of every open notebook's sections with unread pages.
    std::set<std::string> unread_keys() const;
    void next_unread();
    void mark_notebook_read(const library::Library& library);
    void toggle_unread_shown(const std::string& notebook);
    // Detection on a job over whole sections of `library`, or some pages of a pane's section.
    void sections_changed(std::shared_ptr<library::Library> library,
                          std::vector<std::string> paths);
    void changed_elsewhere(const Pane& pane, std::vector<onestore::revisions::ExGuid> pages);
    // Each frame: sections of newly open notebooks seeded, the page left marked read.
    void follow_reading();
    // The `Background` event: what each notebook's background sync changed, detected.
    void background_changed();
    // Asks the prefetch thread for a page of the focused section, a tab of its notebook, or the
    // neighbours of what is shown.
    void prefetch_page(onestore::revisions::ExGuid page);
    void prefetch_section(std::size_t tab);
    void prefetch_around();
    unread::Reads reads;
    std::unique_ptr<prefetch::Prefetch> prefetch;
    // The system's name of the user, taken at start.
    std::string account_name;

    // Changes other programs make to the shown sections' files (watched.cpp).
    // The files watched follow the sections the panes show; the watcher is told on a job.
    void watch_shown();
    // A batch of the watcher's: each shown section it names is checked on a job once the change
    // has settled; a later change of the section replaces the check under way.
    void files_changed(const std::vector<base::os::Change>& changes);
    // What the check of the section `key` found, told by the panes showing it; a file replaced by
    // another is opened again through `reopened`, its notebook listed anew.
    void outside_found(const std::string& key, const outside::Checked& checked,
                       std::shared_ptr<library::Library> reopened);
    // The focused pane's line saying what another program did to its section, above the page.
    void outside_notice();
    std::shared_ptr<outside::Files> watched_files = std::make_shared<outside::Files>();
    std::set<std::filesystem::path> files_watched;
    std::uint64_t watch_generation = 0;
    std::map<std::string, Handle> outside_checks;

    // The title strip and the ribbon (ribbon/). `toolbar` lays out the strip, with the ribbon
    // when a notebook is shown; `tools` the ribbon's groups into the current box, queueing the
    // one invocation of the frame; `keep_min_size`, after layout, keeps the window at least as
    // wide as the strip.
    void toolbar(const ui::theme::Theme& theme, bool with_ribbon);
    void tools(const ui::theme::Theme& theme);
    void keep_min_size();
    // The style sheet the style gallery previews: the built-in "onenote" until pages carry
    // themes.
    const themes::Sheet& gallery_sheet() const;
    std::optional<ui::Id> strip_box;
    float min_width = 600;
    // Whether the strip holds the ribbon over a notebook; off only to weigh what it costs.
    bool ribbon_shown = true;
    // Office face to the name of the family standing in for it, read once when first needed.
    std::optional<std::map<std::string, std::string>> substitute_names;
    // What the ribbon's groups were last built from: an equal look keeps their boxes.
    std::shared_ptr<const RibbonLook> ribbon_look;
    // The ribbon's last status table and what it was built from: built again only when that
    // changes (ribbon/state_ribbon.cpp).
    std::shared_ptr<KeptStatus> kept_status;

    // The notebook window's boxes: the tab row, the page list and the page pane in the frame.
    WindowOutcome notebook_window();
    // The tabs of the shown section's folder (tabs.cpp).
    ShownTabs shown_tabs() const;
    // The section tab row, its rail and trail shrinking as the sidebar (`sidebar_width`) grows.
    TabRowOutcome tab_row(float sidebar_width);
    // The tab row's zoom control for the focused pane's page (zoom/state_zoom.cpp).
    void zoom();
    // The sync button's and panel's facts of the shown notebook, and what the panel asked for
    // carried out (ribbon/state_ribbon.cpp).
    void gather_sync(const Session& shown, std::vector<const Session*>& shown_notebook,
                     sync::Facts& facts);
    void sync_requests(const sync::Requests& requests,
                       const std::vector<const Session*>& shown_notebook,
                       const update::Status& update);
    // The page list of the shown section beside the page column (pages.cpp); the tab strip
    // `strip` is where pages dragged onto a tab would go.
    PageListOutcome page_list(ui::Id strip);
    // While a page row is dragged: where it would land now (`page_drop`), from the rows' tops
    // measured from the marker `top`, or the tab of `strip` the pointer is over.
    void track_page_drop(std::span<const float> tops, ui::Id top, ui::Id strip);
    // The sidebar's animated width: towards 220 while it is shown and Full Page View is off
    // (sidebar.cpp).
    float sidebar_width();
    // The sidebar `width` wide; a click on a row acts after it is laid out.
    void sidebar(float width);
    // The button that shows and hides the sidebar, at the sidebar's edge in the tab row `height`
    // high, or at the window's right end (`window_width`) with the sidebar on the right.
    void sidebar_button(float height, float width, float window_width);
    // The focused pane's section as the sidebar selects it: its notebook's index and its path.
    std::optional<sidebar::Open> open_in_sidebar() const;
    // This build creates no notebooks and opens none from a share or Live Share: says so.
    void cannot_open_notebooks(bool create);

    // Opening what the user points at (open.cpp). `open_path` sorts a path from the command
    // line, a later start or the Open Notebook dialog: a notebook folder, its table of contents
    // or a section in it goes to `open_notebook`, a section file alone opens as a notebook of its
    // own, and a package, a shared notebook's link or anything else is refused with "Couldn't
    // open" and why.
    void open_path(std::string path);
    // Shows the notebook at `address` in the focused pane, at `section` when one is asked for; an
    // open notebook is used again, and the section already shown is not read again.
    void open_notebook(std::string address, std::optional<std::string> section);
    // The open dialog "Open Notebook"; what is chosen goes to `open_path`.
    void browse_notebook();

    // Shows a question (or a warning) in the window.
    void ask(Question question);

    // An earlier run's crash report: offered once at start ("Send Report", "Show Report",
    // "Don't Send"), and shown whole before sending when the user asks (quillmere/crash.cpp).
    void offer_crash_report(std::string report);
    void show_crash_report(std::string report);
    // A reply over this state's proxy.
    template <class T>
    Reply<T> reply(typename Reply<T>::Then then) const {
        return Reply<T>(proxy, std::move(then));
    }
    // The same bound to `handle`: it runs only while the handle is held.
    template <class T>
    Reply<T> reply(const Handle& handle, typename Reply<T>::Then then) const {
        return Reply<T>(proxy, handle, std::move(then));
    }
    // The settings as the state would keep them.
    settings::Settings kept_settings() const;
    // After a surface started: the alert "Couldn't start {requested}" when another back end
    // draws than the one asked for (nothing for `Default`).
    void tell_fallback(settings::Backend requested);
    // Drops the surface and starts one again for `choice` (the renderer switch).
    [[nodiscard]] std::expected<void, Error> switch_renderer(settings::Backend choice);

    // The focused pane's page tree built into `record`: the nodes that changed since it was last
    // built; the page-text error when a run or the selection cannot be placed.
    [[nodiscard]] std::expected<ui::access::TreeUpdate, Error> build_page_tree(
        canvas::interaction::accessibility::Accessibility& record) const;
    // The whole page tree from a record of its own, for the text dump; the lone "Page" group
    // when it cannot be built.
    ui::access::TreeUpdate fresh_page_tree() const;
    // The whole page tree built again into the state's record, whose node ids the page tree's
    // actions name; an adapter is sent it again whole.
    ui::access::TreeUpdate page_tree_afresh();
    // Brings the accessibility adapter up to date; `force` sends the page tree again.
    [[nodiscard]] std::expected<void, Error> update_accessibility(bool force);
    // Carries out an assistive technology's request; the toolkit does a main-tree one next frame.
    [[nodiscard]] std::expected<void, Error> access_action(
        const UserEvent::Accessibility::ActionRequest& request);
    // A page-tree request: a placeholder's focus, an outline's focus, selection, replacement or
    // value.
    [[nodiscard]] std::expected<void, Error> page_action(
        const UserEvent::Accessibility::ActionRequest& request);
    // The accessibility tree as text, written to `path`.
    [[nodiscard]] std::expected<void, Error> write_accessibility(
        const std::filesystem::path& path) const;
    // Writes the screenshot a replay asked for, if any, from the frame just laid out.
    [[nodiscard]] std::expected<void, Error> take_screenshot_request(
        std::array<std::uint32_t, 2> size);

    platform::Window window;
    platform::Proxy proxy;
    ui::Ui ui;
    // The surface, the renderer and the frames recorded.
    Window screen;
    // A replay's settle step waiting for the window to be idle, and the picture it asked for.
    std::optional<ReplayWaiter> replay_waiter;
    std::optional<std::filesystem::path> screenshot_request;
    // In memory in every run until the system clipboard is reached from here.
    Clipboard clipboard = Clipboard::memory();
    // What the command line asked to show.
    Input start;
    // The settings as loaded, and where they live.
    settings::Settings settings;
    std::filesystem::path cache_dir;
    std::optional<std::filesystem::path> settings_path;
    std::vector<std::string> substitute_fonts;
    // The text engine over the system fonts and the substitutes: the first page view's (no page
    // view lays text out yet), the loader threads' copy, and the families offered to the user.
    std::optional<canvas::layout::TextEngine> page_engine;
    fonts::PendingEngine text_engine;
    std::vector<std::string> font_families;
    // Who edits: the "user_name" setting, else the account's display name.
    std::string user_name;
    settings::ColorScheme color_scheme = settings::ColorScheme::System;
    bool light_pages = false;
    settings::Backend renderer_choice;
    // The back end named by "--renderer" or QUILLMERE_RENDERER.
    std::optional<settings::Backend> requested_renderer;
    bool dark = false;
    // The title strip of the active and the inactive window, as the appearance sets them.
    theme::Strips title_strips;
    // The last frame's section palette (top, bottom, tab, edge, accent) and the paper its pages
    // are drawn on.
    std::array<ui::theme::Colour, 5> palette{};
    ui::theme::Colour page_paper{1, 1, 1, 1};
    // A page colour being previewed (0x00BBGGRR): it lasts the next frame only.
    std::optional<std::uint32_t> page_colour_preview;
    // Whether a frame with a page in the main pane was presented yet.
    bool page_presented = false;
    // Frames run, and when the state began.
    std::uint64_t frames_run = 0;
    ui::Instant began{};

    // The page panes, each with its section, and the open notebooks (pane.cpp).
    Workspace workspace{Pane{}};
    std::vector<std::shared_ptr<library::Library>> libraries;
    // The sections' loads under way, oldest first.
    std::vector<Opening> opening;
    // The one undo timeline of the run, and the section steps whose replies have not come.
    undo::Timeline timeline;
    std::size_t steps_in_flight = 0;
    // Starts the jobs of loads; a test's stand-in refuses threads.
    Starter start_job = spawned;
    // Loads started, for the record.
    std::uint64_t loads_started = 0;
    // Commands queued during this frame, applied after it is painted, with the slot of the pane
    // each is for.
    std::vector<std::pair<std::size_t, Command>> commands;
    // The page last shown in each section left, by section key.
    std::map<std::string, onestore::revisions::ExGuid> recent_pages;
    // Sections being moved or copied between notebooks: (notebook address, section path).
    std::vector<std::pair<std::string, std::string>> moving;
    std::vector<Question> questions;
    // The date picker while it is open.
    std::optional<dates::Picker> date_picker;
    // The link dialog while it is open, and the page it picked while that page is read.
    std::optional<link::Dialog> linking;
    Handle link_read;
    // The modal dialog now open, while its reply holds it.
    std::weak_ptr<Prompt> prompt;

    // What the notebook window reported in the last frame; none on the welcome view.
    std::optional<WindowOutcome> reported;
    // The Page List and Full Page View switches.
    bool page_list_shown = true;
    bool full_page_view = false;
    // The zoom control's text while the user types a percentage.
    std::optional<std::string> zoom_edit;
    // The sections' sync rows a job last read, and the sync panel's "more".
    sync::Readings sync_readings;
    bool sync_more = false;
    // Started with a text file or a page: nothing of it is saved.
    bool temporary = false;
    // The temporary page as it was first shown: quitting asks only when it changed.
    std::optional<onestore::page::Page> temporary_start;
    // The reference page a text file was started beside: read-only, drawn with its left edge
    // `left` points right of the text page's origin. Its view only draws it and asks for its
    // pictures, following the focused pane's scroll and zoom.
    struct Reference {
        canvas::interaction::PageView view;
        float left = 0;
    };
    std::optional<Reference> reference;
    bool interactive = true;
    bool focused = true;
    bool occluded = false;
    bool moved = false;
    bool edited = false;
    bool ime_allowed = true;
    // The user chose "Restart to Update": the exit hands the staged build to the launcher.
    bool install_on_exit = false;
    // The update checker, started with the state; and the writer of the settings file.
    std::optional<update::Updates> updates;
    settings::Writer settings_writer;

    // The last pointer position in window points.
    std::array<float, 2> pointer{0, 0};
    // A press on the title strip waits for the pointer to move, which starts moving the window.
    bool drag_pending = false;
    std::optional<ui::Instant> last_strip_press;
    std::optional<menus::Dragged> dragged;
    // Where the page row being dragged lands if let go now: a place among the other rows, or
    // the section tab it is over.
    struct PageDrop {
        std::optional<std::size_t> index;
        std::optional<std::string> tab;
    };
    std::optional<PageDrop> page_drop;
    navigation::Swipe swipe;
    // The folded notebooks and section groups of the sidebar, by tree key; not kept across runs.
    sidebar::Collapsed collapsed;
    // How long a laid-out page waits for its pictures; a test lengthens it so that a loaded
    // machine still sees the page wait.
    std::chrono::milliseconds picture_wait = PICTURE_WAIT;

  private:
    // The loads' results as jobs leave them, for `take_laid`.
    std::shared_ptr<Loads> loads = std::make_shared<Loads>();
    // Wakes the loop when a picture of a pane's page is decoded.
    canvas::gpu::page::WakerHandle picture_waker;
    // Where each page left was scrolled to and what had the focus, by section key.
    std::map<std::pair<std::string, onestore::revisions::ExGuid>, canvas::interaction::Place>
        places;

    // The pane machinery: a load and what comes of it, always for the pane named.
    // Starts a load of `pane` on a job; its result waits in `loads`, watching the pane's new
    // handle, which leaves every earlier load of the pane stale. A quiet load (reading the shown
    // section again) leaves the page shown up and takes its input meanwhile. False when the job's
    // thread did not start.
    bool launch(Pane& pane, std::move_only_function<Loaded(ui::Instant requested)> job,
                bool quiet = false);
    // Lets go of the pane's session: kept while another pane shows its section, else back to its
    // notebook (or closed).
    void let_go(Pane& pane);
    // `persist` for the pane before it shows another page, section or page read; a failure is a
    // line on standard error.
    void save_before_leaving(Pane& pane);
    // One load's result for the pane that waited for it, with the page a later request wanted.
    void take_loaded(Pane& pane, Loaded loaded,
                     std::optional<onestore::revisions::ExGuid> follow_up);
    // Shows a laid-out page in `pane`, taking the session it brings.
    [[nodiscard]] std::expected<void, Error> show_page(Pane& pane, Laid laid);
    // The pane's pending page decodes its pictures in view and is shown once they are ready or
    // 200 ms after it was asked for; the page shown goes on decoding what comes into view.
    [[nodiscard]] std::expected<void, Error> switch_pending(Pane& pane, ui::Instant now);
    // Whether the focused pane's waiting page may show as far as its glyphs go: those in view
    // that the atlas lacks are rasterised on a job first (`view` holds its scene meanwhile), at
    // most `GLYPH_WAIT`; then taken by the renderer for the frame it arrives in.
    [[nodiscard]] bool glyphs_ahead(Pane& pane, canvas::interaction::PageView& view,
                                    ui::Instant now);
    // The glyph jobs' scaler.
    std::shared_ptr<GlyphJobs> glyph_jobs = std::make_shared<GlyphJobs>();
    // A page waiting to be shown in `pane` is dropped, and the section it opened let go.
    void drop_pending(Pane& pane);
    // What `pane`'s section told since the last time, acted on (`hear`).
    void hear_pane(Pane& pane);
    // The page list is read again when pages changed; the shown page too when the change or a
    // refusal names it.
    [[nodiscard]] std::expected<void, Error> hear(Pane& pane, const Heard& heard);
    // Reads the pane's page list again on a job. When the shown page is no longer in it, the page
    // that followed it is shown (or the one before it), or the section's empty state. While a
    // load is under way, the section is read again (`refresh`) once it is done.
    void relist(Pane& pane);
    // The quiet job of `relist` and `refresh`: the page list read again, and the shown page when
    // `reload` is set or it is gone.
    void read_again(Pane& pane, bool reload);
    // A page list read again with the shown page in it, or empty.
    void take_listed(Pane& pane, std::vector<onestore::section::PageEntry> pages);
    // Records where the pane's page was left and that it was the section's last page; the page's
    // undo steps go with its editor.
    void leave_page(const Pane& pane);
    // The pane shows the notice of the protected section at `path` instead of a page; loads
    // under way are dropped and the section shown before is let go (locked.cpp).
    void show_locked(Pane& pane, std::string path, std::shared_ptr<library::Library> library);
};

// Tells each section to publish now, again every 50 ms, until none has queued edits or `within`
// has passed; a cache that cannot be read counts as still publishing.
void publish_now(const std::vector<Publishing>& sections, std::chrono::milliseconds within);
// The text of the editor's page: each outline's plain text as shown (a working copy in its
// place, a new outline last), blank lines between them.
std::string editor_text(const canvas::editor::CanvasEditor& editor);

// Why a step or a new page did not start: no thread for its job.
inline constexpr std::string_view THREAD_REFUSED = "A background task could not start. Try again.";

// A page read through `reader` and laid out alone on a load job, with the page list read with it.
Loaded read_laid(PageReader& reader, const fonts::PendingEngine& fonts, ui::Instant requested);

// The platform's adapter as the accessibility update sees it.
std::unique_ptr<access::Adapter> platform_adapter(std::unique_ptr<platform::AccessAdapter> adapter);

// `from` moved `amount` of the way to `to`, mixed with premultiplied alpha.
ui::theme::Colour premultiplied_mix(const ui::theme::Colour& from, const ui::theme::Colour& to,
                                    float amount);

// Whether `text` is a link that joins a shared notebook: "quillmere://join/" and a pairing code,
// white space around it and "/" after it ignored.
bool join_link(std::string_view text);

// The window's title for what the command line asked to show.
std::string title_of(const Input& start);
// The window's title for a page of the section at `path`: the page's title, the recycle bin's
// mark, " · " and the section file's name.
std::string page_window_title(std::string_view page, std::string_view path);
// The window's title for the section at `path` while it shows no page: the section file's name
// and the recycle bin's mark.
std::string section_window_title(std::string_view path);

// The page to show once `gone` left the section: the first page after it in the list as it was
// (`before`) that the section still has (`now`), else the nearest before it, else the first;
// none when the section has no pages.
std::optional<onestore::revisions::ExGuid> page_after_removal(
    std::span<const onestore::section::PageEntry> before, const onestore::revisions::ExGuid& gone,
    std::span<const onestore::section::PageEntry> now);

}  // namespace quillmere
