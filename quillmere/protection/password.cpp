// Section passwords in the window: the password dialog laid out each frame, the checks and
// changes it hands to jobs, and locking sections again.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "quillmere/dialogs.hpp"
#include "quillmere/manage/structure.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/protection/drain.hpp"
#include "quillmere/protection/unlock.hpp"
#include "quillmere/state.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

using protection::Dialog;

// The field ids hang under this one, and the popup is opened, drawn and closed by it.
const ui::Id POPUP = ui::Id::child(ui::Id{0}, "password");

// The warning mark: an amber triangle with an exclamation mark.
const std::vector<std::string> WARNING = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M8 1.2 15.2 14.4H.8z" fill="#F2B01E" stroke="#B57F00" stroke-width=".8" stroke-linejoin="round"/><rect x="7.1" y="5.4" width="1.8" height="5" rx=".6" fill="#1F1F1F"/><circle cx="8" cy="12.2" r="1" fill="#1F1F1F"/></svg>)"};

// Made from the index, so a field keeps its id, and with it the focus, from frame to frame.
ui::Id field_id(std::size_t index) {
    return ui::Id::child(POPUP, std::pair<std::string_view, std::uint64_t>("field", index));
}

std::string_view busy_text(const Dialog& dialog) {
    return std::holds_alternative<protection::Unlock>(dialog) ? protection::UNLOCKING
                                                             : protection::CHANGING;
}

// What a check gives back: the key it opened (none for an unlock, whose key the library keeps).
using Checked = std::expected<std::optional<library::Key>, Error>;

// The dialog again, in a mode of its own, with a new serial: a check still under way for the old
// one finds it gone.
void reopen(State& state, std::string section, Dialog dialog,
            std::shared_ptr<library::Library> library) {
    // Counting up first gives each opening a serial no earlier one had. The dialog starts without
    // a busy text and so takes input.
    state.password = State::PasswordDialog{std::move(section), std::move(dialog),
                                           std::move(library), std::nullopt,
                                           ++state.password_serial};
    state.ui.open_popup(POPUP);
    state.window.request_redraw();
}

// Also called when the dialog was already moved out of the state: resetting an empty optional does
// nothing, and the popup still has to close.
void close_dialog(State& state) {
    state.password.reset();
    state.ui.close_popup(POPUP);
    state.window.request_redraw();
}

// An alert in the window, over the dialog's place.
void tell(State& state, std::string_view title, std::string message) {
    state.ask(Question{std::string(title), std::move(message), {"OK"}, std::nullopt, {}, {}, false});
    state.window.request_redraw();
}

// The answer of a check for the dialog `serial`: an unlock goes on whether or not the dialog is
// still there; a change goes on only while its dialog (which holds the new password) is.
void checked(State& state, std::uint64_t serial, bool unlocking, Checked outcome) {
    // The user left the dialog meanwhile: an unlock's key stays kept (the notice opens the
    // section at the next try), and nothing else is told.
    if (!state.password || state.password->serial != serial) return;
    // The state's dialog is emptied first, so each path below must either close the popup or
    // reopen the dialog.
    State::PasswordDialog open = std::move(*state.password);
    state.password.reset();
    // Only a wrong password brings the dialog back; any other failure ends it with an alert.
    if (!outcome && !protection::incorrect(outcome.error())) {
        state.ui.close_popup(POPUP);
        const std::string_view title =
            unlocking ? "Couldn't unlock the section" : "Couldn't set the password";
        tell(state, title, plain(outcome.error(), "section"));
        return;
    }
    if (std::holds_alternative<protection::Unlock>(open.dialog)) {
        if (outcome) {
            // A successful unlock carries no key in its outcome, so opening the section is all
            // that is left to do.
            state.queue(OpenSection{open.section, open.library});
            state.ui.close_popup(POPUP);
            state.window.request_redraw();
            return;
        }
        // An empty password with the incorrect flag set: problem then gives the message, and the
        // user types again.
        reopen(state, std::move(open.section), protection::Unlock{{}, true},
               std::move(open.library));
        return;
    }
    if (auto* change = std::get_if<protection::Change>(&open.dialog)) {
        if (!outcome) {
            protection::Change again;
            // A new Change carries only the error, so the new password and its confirmation must
            // be typed again too.
            again.error = std::string(protection::INCORRECT);
            reopen(state, std::move(open.section), std::move(again), std::move(open.library));
            return;
        }
        std::optional<protection::Secret> fresh(std::move(change->password));
        state.ui.close_popup(POPUP);
        // The first star reaches the optional, the second the key in it. The job fills the key for
        // every mode but Unlock, which was dealt with above.
        state.set_password(std::move(open.library), std::move(open.section),
                           std::move(**outcome), std::move(fresh));
        return;
    }
    if (!outcome) {
        reopen(state, std::move(open.section), protection::Remove{{}, true},
               std::move(open.library));
        return;
    }
    // A Remove whose password opened the section: passing no new password is what asks for the
    // protection to be taken off.
    state.ui.close_popup(POPUP);
    state.set_password(std::move(open.library), std::move(open.section), std::move(**outcome),
                       std::nullopt);
}

// A path alone would not do, as two notebooks can hold the same one. Libraries are compared by
// address and not by pointer, so two objects for one address count as the same. A pane without a
// session never matches.
bool shows(const Pane& pane, const library::Library& library, std::string_view path) {
    return pane.session && pane.session->library &&
           pane.session->library->address() == library.address() &&
           pane.session->current().path == path;
}

}  // namespace

// Status is the way in to the other modes: its buttons make press switch to Set, Change or Remove.
void State::password_protection(std::shared_ptr<library::Library> library, std::string section) {
    reopen(*this, std::move(section), protection::Status{}, std::move(library));
}

void State::ask_password(std::shared_ptr<library::Library> library, std::string section) {
    // Unlocked meanwhile (a check that went on after its dialog was left): no password needed.
    if (!library->locked(section)) {
        queue(OpenSection{std::move(section), std::move(library)});
        return;
    }
    reopen(*this, std::move(section), protection::Unlock{}, std::move(library));
}

std::optional<std::pair<std::shared_ptr<library::Library>, std::string>> State::shown_section()
    const {
    const Pane& pane = workspace.focused();
    // A locked notice counts as the section shown and is looked at before the session. A session
    // counts only when its library has one of its own, which set_password requires as well.
    if (pane.locked && pane.locked->library) {
        return std::pair{pane.locked->library, pane.locked->path};
    }
    if (pane.session && pane.session->library && pane.session->library->session() != nullptr) {
        return std::pair{pane.session->library, pane.session->current().path};
    }
    return std::nullopt;
}

void State::submit_password(std::shared_ptr<library::Library> library, std::string section,
                            Dialog dialog) {
    // Points into `dialog`, which is moved into reopen below, and must not be read after that.
    const protection::Secret* typed = nullptr;
    if (auto* unlock = std::get_if<protection::Unlock>(&dialog)) typed = &unlock->password;
    if (auto* remove = std::get_if<protection::Remove>(&dialog)) typed = &remove->password;
    if (auto* change = std::get_if<protection::Change>(&dialog)) typed = &change->old_password;
    quillmere_invariant(typed != nullptr, "Only password checks are submitted");
    const bool unlocking = std::holds_alternative<protection::Unlock>(dialog);
    // The job's own copy, zeroed when the job lets go of it; the dialog keeps what was typed.
    auto secret = std::make_shared<protection::Secret>(typed->view());
    const std::string_view busy = busy_text(dialog);
    // Gives this submission its own serial. If it is 8 and the user cancels and opens the dialog
    // again, that one has 9, and the answer for 8 is dropped by checked.
    reopen(*this, section, std::move(dialog), library);
    // Set after reopen, which starts the dialog without it. While it is there, password_dialog
    // acts on Cancel alone.
    password->busy = busy;
    const std::uint64_t serial = password->serial;

    auto wake = std::make_shared<library::Wake>();
    // Sends a background event through a copy of the proxy, so the job needs no access to the
    // state; a send that fails is ignored.
    wake->call = [proxy = proxy] { (void)proxy.send(UserEvent{UserEvent::Background{}}); };
    // The state is handed in when the answer runs, so the lambda holds only the serial and the
    // mode.
    auto answer = reply<Checked>([serial, unlocking](State& state, Checked outcome)
                                     -> std::expected<void, Error> {
        checked(state, serial, unlocking, std::move(outcome));
        return {};
    });
    const bool started = start_job([library = std::move(library), section = std::move(section),
                                    secret = std::move(secret), wake = std::move(wake),
                                    unlocking, answer = std::move(answer)]() mutable {
        // By default a success without a key, which is just what a successful unlock answers.
        Checked outcome;
        if (unlocking) {
            auto done = protection::unlock(library, section, secret->view(), wake);
            if (!done) outcome = std::unexpected(std::move(done.error()));
        } else {
            // Remove and Change need the key itself, because set_password passes it on to the
            // change.
            auto key = protection::open_key(*library, section, secret->view());
            if (key) {
                outcome = std::optional<library::Key>(std::move(*key));
            } else {
                outcome = std::unexpected(std::move(key.error()));
            }
        }
        // The password is let go of before the answer goes out, not whenever the job object
        // happens to end.
        secret.reset();
        std::move(answer).answer(std::move(outcome));
    });
    // No job will answer, so the dialog just marked busy is closed here; otherwise it would stay
    // busy until cancelled.
    if (!started) {
        close_dialog(*this);
        tell(*this, unlocking ? "Couldn't unlock the section" : "Couldn't set the password",
             std::string(THREAD_REFUSED));
    }
}

// Works in three stages. The UI thread stores the focused page, locks every view of the section
// and forgets its key; a job drains and closes the sessions and makes the change; the reply opens
// the section again, gives the old key back, or starts over. `key` is none for a section that gets
// its first password, `new_password` is none to remove it.
void State::set_password(std::shared_ptr<library::Library> library, std::string section,
                         std::optional<library::Key> key,
                         std::optional<protection::Secret> new_password) {
    // Captures the state, so it is for this call on the UI thread only; the job reports through
    // its answer instead.
    const auto refuse = [this](const Error& error) {
        tell(*this, "Couldn't set the password", plain(error, "section"));
    };
    if (library->session() == nullptr) {
        refuse(Error::io(base::os::Error::with(base::os::Kind::NotFound,
                                               "The section is not in an open notebook")));
        return;
    }
    // Every view of the section locks at once: no edit reaches it while its queue drains.
    const bool focused_shows = shows(workspace.focused(), *library, section);
    // Done before anything is taken apart: if storing fails, no pane has been locked and the key
    // is still kept, so returning is enough.
    if (focused_shows) {
        if (auto stored = persist(); !stored) {
            refuse(stored.error());
            return;
        }
    }
    // The sessions leave their panes but stay open, because the job has to drain them before it
    // closes them.
    std::vector<Session> taken;
    for (Pane& pane : workspace.panes()) {
        if (!shows(pane, *library, section)) continue;
        // Comes before let_go, while the pane still has its session to read the key from. It drops
        // the section's cached scenes and its past requests.
        if (prefetch) prefetch->forget(pane.session->key());
        // May give nothing back; only the sessions returned here are handed to the job.
        if (auto last = workspace.let_go(pane)) taken.push_back(std::move(*last));
        show_locked(pane, section, library);
    }
    // The old key goes now; a refusal gives it back.
    std::optional<library::Key> old_key = key;
    // `key` goes on to the job and the copy in old_key to the reply, so each has its own however
    // the change ends.
    library->forget_key(section);

    // A drain that saw a newer edit hands the change back whole, to start over.
    struct Again {
        // Together the last two arguments of set_password, so that the reply can call it again
        // with the same values.
        std::optional<library::Key> key;
        std::optional<protection::Secret> password;
    };
    using Outcome = std::expected<std::variant<manage::Changed, Again>, Error>;
    // focused_shows records what the focused pane showed before it was locked; asking shows again
    // when the reply runs could give another answer.
    auto answer = reply<Outcome>([library, section, old_key = std::move(old_key), focused_shows](
                                     State& state, Outcome outcome) mutable
                                     -> std::expected<void, Error> {
        if (outcome) {
            if (auto* again = std::get_if<Again>(&*outcome)) {
                // Runs from the first step, so views opened since are locked as well. The key
                // handed back becomes the next round's old key, and a refusal then can still
                // return it.
                state.set_password(library, section, std::move(again->key),
                                   std::move(again->password));
                return {};
            }
        }
        if (!outcome) {
            // A section that was to get its first password had no key, so there is nothing to give
            // back.
            if (old_key) library->keep_key(section, std::move(*old_key));
            tell(state, "Couldn't set the password", plain(outcome.error(), "section"));
            // A section still readable as it was shows again where it was.
            if (focused_shows && !library->locked(section)) {
                state.queue(OpenSection{section, library});
            }
            state.window.request_redraw();
            return {};
        }
        // Errors and Again have returned above, so the variant holds Changed.
        auto& changed = std::get<manage::Changed>(*outcome);
        state.list(changed.library);
        // The focused pane still shows the section's notice: the section opens again there.
        const auto& locked = state.workspace.focused().locked;
        // The user may have gone to another section meanwhile, and then nothing is opened over it.
        if (locked && locked->path == changed.section && locked->library &&
            locked->library->address() == changed.library->address()) {
            state.queue(OpenSection{changed.section, changed.library});
        }
        state.window.request_redraw();
        return {};
    });
    // The job gets only the section handles; what remains of each Session ends on this thread with
    // `taken`.
    std::vector<notebook::session::Section> closing;
    for (Session& one : taken) closing.push_back(std::move(one.section));
    const bool started = start_job([library, section, key = std::move(key),
                                    new_password = std::move(new_password),
                                    closing = std::move(closing),
                                    answer = std::move(answer)]() mutable {
        // Moves the answer out, so a run may answer only once; each use below returns straight
        // after it.
        const auto fail = [&](Error error) { std::move(answer).answer(std::unexpected(error)); };
        // What the section threads accepted goes to the cache before the sessions go; a session
        // kept for reuse goes with them. An edit that came meanwhile starts the change over.
        if (auto kept = library->kept_list()->take(section)) closing.push_back(std::move(*kept));
        std::function<void()> meanwhile;
        if (auto hook = protection::MEANWHILE.take()) {
            // The reference to `closing` stays good because drain calls this before it returns.
            // With no hook, `meanwhile` is empty and drain skips it.
            meanwhile = [&closing, hook = std::move(hook)] { hook(closing); };
        }
        // Has to come before the closing, since drain passes over closed sessions and would miss
        // their edits.
        auto drained = protection::drain(closing, meanwhile);
        if (!drained) return fail(std::move(drained.error()));
        // The first session that fails to close ends the job before manage::change is reached.
        for (auto& one : closing) {
            if (auto closed = notebook::session::Section::close(std::move(one)); !closed) {
                return fail(Error::notebook(std::move(closed.error())));
            }
        }
        closing.clear();
        // Looked at only once the sessions are closed: the next round gathers its own and needs
        // nothing from these.
        if (*drained == protection::Drained::Newer) {
            std::move(answer).answer(Again{std::move(key), std::move(new_password)});
            return;
        }
        // Reached only when the drain settled, so the password and key are moved either here or
        // into Again, not both.
        auto changed = manage::change(
            library, manage::Password{section, std::move(new_password), std::move(key)});
        if (!changed) return fail(std::move(changed.error()));
        std::move(answer).answer(std::move(*changed));
    });
    if (!started) refuse(Error::plain(std::string(THREAD_REFUSED)));
}

// Brings the panes in line with the keys: it acts on sections the library already reports as
// locked, so callers drop the keys first. On an error the focused view stays open while the others
// are already locked.
std::expected<void, Error> State::relock() {
    // The focused view goes last: its page may fail to be stored, and every other view of a
    // section whose key is gone must be closed even then.
    Pane* focused_locks = nullptr;
    std::shared_ptr<library::Library> focused_library;
    std::string focused_path;
    for (Pane& pane : workspace.panes()) {
        if (!pane.session || !pane.session->library) continue;
        // Own copies, so neither depends on the pane's session when show_locked is given them with
        // the pane.
        const std::shared_ptr<library::Library> library = pane.session->library;
        const std::string path = pane.session->current().path;
        if (!library->locked(path)) continue;
        if (workspace.is_focused(pane)) {
            focused_locks = &pane;
            focused_library = library;
            focused_path = path;
            continue;
        }
        if (prefetch) prefetch->forget(pane.session->key());
        show_locked(pane, path, library);
    }
    if (focused_locks == nullptr) return {};
    Pane& pane = *focused_locks;
    // A failure returns before the dialog is closed and the notice shown, so the unsaved page
    // stays in view.
    if (auto stored = persist(); !stored) return stored;
    // Closes whichever password dialog is open, even one for another section.
    if (password) close_dialog(*this);
    // The session is looked at again because persist ran since the loop checked it.
    if (prefetch && pane.session) prefetch->forget(pane.session->key());
    show_locked(pane, std::move(focused_path), std::move(focused_library));
    return {};
}

std::expected<void, Error> State::lock_all() {
    for (const auto& library : libraries) {
        (void)library->lock([](std::string_view, library::Clock::duration) { return true; });
    }
    // Keys first, views second: relock finds only the sections whose keys are gone.
    return relock();
}

// For callers that cannot pass an error on: the cause goes to standard error, and the user gets a
// fixed alert.
void State::lock_all_or_tell() {
    if (auto locked = lock_all(); !locked) {
        std::fputs(("Locking failed: " + locked.error().to_string() + "\n").c_str(), stderr);
        tell(*this, protection::NOT_LOCKED_TITLE, std::string(protection::NOT_LOCKED));
    }
}

std::expected<void, Error> State::expire_keys() {
    const std::optional<std::uint32_t> minutes = settings.passwords.lock_after;
    if (!minutes) return {};
    // Widened before multiplying: 71,582,789 minutes times 60 no longer fits in 32 bits.
    const auto limit = std::chrono::seconds(std::int64_t{*minutes} * 60);
    bool younger = false;
    bool forgot = false;
    for (const auto& library : libraries) {
        // A job holding the key map leaves this frame's expiry to a later one.
        const auto forgotten =
            library->try_lock([&](std::string_view, library::Clock::duration idle) {
                // Idle time is rounded down to whole seconds. With 10 minutes the limit is 600, so
                // a key idle for 599.9 s stays and one idle for 600 s goes.
                if (std::chrono::floor<std::chrono::seconds>(idle) >= limit) return true;
                younger = true;
                return false;
            });
        // Nothing is known of this library's keys, so it counts as still having one and the later
        // wake-up is asked for.
        if (!forgotten) younger = true;
        // One library that lost a key is enough; an empty list means none was old enough.
        forgot = forgot || (forgotten && !forgotten->empty());
    }
    // Expiry needs no input: the loop looks again while a key is still kept.
    if (younger) ui.wake_after(std::chrono::seconds(30));
    // No key went, so the views stay as they are and the focused page need not be stored.
    if (!forgot) return {};
    return relock();
}

// Lays the dialog out for one frame and then acts on one button at most. The press is handled
// after the last box is closed, because handling it moves or clears `password`, which `open` and
// the row helpers refer to.
std::expected<void, Error> State::password_dialog() {
    if (!dialog_open(ui, password, POPUP)) return {};
    PasswordDialog& open = *password;
    const std::size_t count = protection::field_count(open.dialog);
    const bool busy = open.busy.has_value();

    if (count > 0) {
        // In a mode with fields the focus is held on one of them: if it is anywhere else, the
        // first field gets it. Status has none, so its focus is left alone.
        bool on_field = false;
        for (std::size_t i = 0; i < count; ++i) on_field = on_field || ui.focused == field_id(i);
        if (!on_field) ui.focused = field_id(0);
    }
    std::vector<ui::Id> ids{POPUP};
    for (std::size_t i = 0; i < count; ++i) ids.push_back(field_id(i));
    const ui::NamedKey enter[] = {ui::NamedKey::Enter};
    // Asks for Enter on the popup and on each field, so it counts whichever of them has the focus.
    const bool entered = !ui::popup::navigation(ui, ids, enter).empty();
    // Asked every frame, so the status line and the buttons follow a change made while the dialog
    // is open.
    const bool protected_ = open.library->protected_(open.section);

    const float line = 2 * ui.theme.text_size;
    ui::BoxSpec box;
    box.anchor = ui::Anchor{ui::Anchor::Modal};
    box.width = ui::Size::fixed(440);
    box.height = ui::Size::children();
    box.vertical = true;
    box.padding = {16, 12};
    box.gap = 8;
    box.fill = ui.theme.raised;
    box.border = ui.theme.border;
    box.radius = 8;
    box.role = ui::widgets::role::DIALOG;
    const std::string_view title = protection::title(open.dialog);
    // Stays open until the last pop below; every box opened in between needs a pop of its own.
    ui.open_as(POPUP, std::move(box));
    ui::widgets::a11y::label(ui, POPUP, title);
    const auto text_row = [&](std::string_view key, std::string text, bool strong) {
        ui::BoxSpec row;
        row.width = ui::Size::share(1);
        row.height = ui::Size::fixed(line);
        row.text = std::move(text);
        row.strong = strong;
        (void)ui.leaf(key, std::move(row));
    };
    const auto problem_row = [&](std::string_view message) {
        ui::BoxSpec row;
        row.width = ui::Size::share(1);
        row.height = ui::Size::fixed(line);
        row.gap = 6;
        (void)ui.open("problem", std::move(row));
        ui::BoxSpec icon;
        icon.width = ui::Size::fixed(16);
        icon.height = ui::Size::fixed(line);
        icon.icon = WARNING;
        icon.centred = true;
        (void)ui.leaf("icon", std::move(icon));
        text_row("message", std::string(message), true);
        ui.pop();
    };
    const auto field_row = [&](std::size_t index) {
        const std::string_view label = protection::prompt(open.dialog, index);
        // The index keeps the keys of the rows apart: "label 0", "label 1".
        text_row("label " + std::to_string(index), std::string(label), false);
        ui::BoxSpec spec;
        spec.width = ui::Size::share(1);
        spec.height = ui::Size::fixed(line);
        spec.padding = {8, 0};
        spec.radius = 4;
        spec.fill = ui.theme.background;
        spec.border = ui.theme.border;
        // A reference into the dialog, so what is typed is already in place when press and
        // submit_password read it.
        protection::Secret& secret = protection::field(open.dialog, index);
        (void)ui::widgets::field(ui, field_id(index), secret.edited(), "", std::move(spec), true);
        // Pairs with edited() and must follow the widget, which works on what edited() returned.
        secret.settle();
        // "Old Password:" on the screen is announced as "Old Password".
        ui::widgets::a11y::label(ui, field_id(index), protection::spoken(label));
        if (busy) ui::widgets::a11y::disable(ui, field_id(index));
    };

    text_row("title", std::string(title), true);
    if (std::holds_alternative<protection::Status>(open.dialog)) {
        text_row("status", protection::status_line(open.section, protected_), false);
    } else if (std::holds_alternative<protection::Unlock>(open.dialog)) {
        // Fixed to true, since ask_password opens this mode only for a section that is locked.
        text_row("about", protection::status_line(open.section, true), false);
    }
    if (const auto message = protection::problem(open.dialog)) problem_row(*message);
    for (std::size_t i = 0; i < count; ++i) field_row(i);
    if (std::holds_alternative<protection::Set>(open.dialog)) {
        text_row("caution", "Caution", true);
        ui::BoxSpec words;
        words.width = ui::Size::share(1);
        // Too long for one line, so its height comes from the wrapped text and not from text_row's
        // fixed line.
        words.height = ui::Size::content();
        words.text = std::string(protection::CAUTION);
        words.overflow = ui::Wrap;
        (void)ui.leaf("caution-text", std::move(words));
    }
    if (busy) text_row("busy", std::string(*open.busy), false);

    ui::BoxSpec row;
    row.width = ui::Size::share(1);
    row.height = ui::Size::children();
    row.gap = 8;
    (void)ui.open("buttons", std::move(row));
    // Takes up the free width and so pushes the buttons to the far end of the row.
    spacer(ui, "space", ui::Size::share(1), ui::Size::fixed(0));
    std::optional<std::string_view> pressed;
    if (std::holds_alternative<protection::Status>(open.dialog)) {
        for (const std::string_view label : protection::buttons(open.dialog, protected_)) {
            // The button is called before `pressed` is looked at, so the whole row is laid out
            // even after a click, and the first click counts.
            if (ui::widgets::button(ui, label).clicked && !pressed) pressed = label;
        }
    } else {
        const auto [cancel, ok] = ui::widgets::dialog_buttons(ui, "OK", !busy);
        // Cancel wins if both are reported in one frame.
        if (cancel) {
            pressed = "Cancel";
        } else if (ok) {
            pressed = "OK";
        }
    }
    ui.pop();  // buttons
    ui.pop();  // the dialog
    // A clicked button goes before Enter.
    if (!pressed && entered) pressed = "OK";
    // While a check runs only Cancel does anything.
    if (!pressed || (busy && *pressed != "Cancel")) return {};

    // Taken out so that the cases below can replace or clear the state's dialog; `open` must not
    // be read from here on.
    PasswordDialog taken = std::move(*password);
    password.reset();
    switch (protection::press(taken.dialog, *pressed)) {
        case protection::Pressed::Stay:
            // Put back under its old serial: a busy dialog gets no further than Cancel, so no
            // check is waiting on this one.
            password = std::move(taken);
            ui.open_popup(POPUP);
            window.request_redraw();
            return {};
        case protection::Pressed::Close:
            // Also the way out of a running check: with no dialog left, checked finds nothing to
            // act on.
            close_dialog(*this);
            return {};
        case protection::Pressed::LockAll:
            // The dialog is gone whatever relocking gives.
            close_dialog(*this);
            lock_all_or_tell();
            return {};
        case protection::Pressed::Submit:
            // The dialog comes back through submit_password, which reopens it with its busy text.
            submit_password(std::move(taken.library), std::move(taken.section),
                            std::move(taken.dialog));
            return {};
        case protection::Pressed::SetPassword: {
            std::optional<protection::Secret> chosen(
                std::move(std::get<protection::Set>(taken.dialog).password));
            close_dialog(*this);
            // No key is passed because Status offers "Set Password" only for a section without
            // protection.
            set_password(std::move(taken.library), std::move(taken.section), std::nullopt,
                         std::move(chosen));
            return {};
        }
    }
    return {};
}

}  // namespace quillmere
