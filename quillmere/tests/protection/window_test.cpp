// Section passwords in the application's own loop under an X server of the test's own: a
// section the test protects is unlocked from its notice through the dialog (a wrong password
// first), locks again after ten idle minutes on a clock the test moves, and Lock All locks it at
// once; the real section of a profile this program does not read gives its alert.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/editor/change.hpp"
#include "notebook/now.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "quillmere/app.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/protection/drain.hpp"
#include "quillmere/protection/unlock.hpp"
#include "quillmere/tests/support/driven.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "quillmere/tests/support/protected.hpp"
#include "ui/access/node.hpp"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using platform::EventLoop;
using testing::file_protected;
using testing::protect;
using testing::protect_with;
using Passwords = testing::WindowTest;

// The password the tests protect sections with and then type into the dialog; the same constant
// serves both sides, so a mismatch can only come from the code under test. SECTION is used both as
// the file name under the notebook folder and as the section's path inside the library.
constexpr std::string_view KNOWN = "Known password 1";
constexpr std::string_view SECTION = "Quick Notes.one";

// These ids are rebuilt from the root id and a label instead of being handed out by the window.
// They must match what the window derives, because laid_out() finds nothing under any other id and
// the steps that wait for it would go on waiting.
const ui::Id NOTICE = ui::Id::child(ui::Id{0}, "locked-notice");
const ui::Id POPUP = ui::Id::child(ui::Id{0}, "password");

// A dialog field is identified by its position, paired with the word "field". The index is given
// as a 64-bit number inside the pair, so the id is made from exactly that type. Field 0 is the
// first one; in the Set dialog field 1 is the confirmation.
ui::Id field_id(std::size_t index) {
    return ui::Id::child(POPUP, std::pair<std::string_view, std::uint64_t>("field", index));
}

// Holds every job the window starts until the test lets them go: while held, a UI thread that
// waited for one would draw no frame.
class Gate {
  public:
    // Puts a wrapper in place of the state's job starter and keeps the former one for release().
    // The wrapper owns shared copies of the flag and the counter, so jobs still waiting do not
    // depend on this object being alive. A gate works once: open_ is never set back to false, so
    // holding again after a release would count jobs without stopping them.
    void hold(State& s) {
        kept_ = s.start_job;
        s.start_job = [inner = kept_, open = open_, held = held_](
                          std::move_only_function<void()> job) {
            // Counted on the caller's thread before the job is passed on, so held() already
            // includes a job that has not begun to run. The number is of jobs started through the
            // wrapper and never goes down, not even after release().
            held->fetch_add(1);
            // The waiting happens inside the job, not in the starter, so the caller gets its
            // answer at once and only the thread that runs the job sleeps. The flag is polled
            // every 2 ms, which bounds how long a released job lingers.
            return inner([open, job = std::move(job)]() mutable {
                while (!open->load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                job();
            });
        };
    }
    // The jobs held go on; later ones start at once.
    void release(State& s) {
        // Opening the flag frees the jobs that already wait; putting the former starter back makes
        // later ones bypass the wrapper. The exchange leaves kept_ empty, so a second call does
        // not overwrite start_job with an empty starter.
        open_->store(true);
        if (kept_) s.start_job = std::exchange(kept_, nullptr);
    }
    int held() const { return held_->load(); }
    // Frees the waiting jobs when a test ends before its release step, as after a failed
    // assertion; otherwise they would poll for ever. The tests declare the gate after the App, so
    // it is destroyed first and the jobs can finish while the App still exists.
    ~Gate() { open_->store(true); }

  private:
    Starter kept_;
    std::shared_ptr<std::atomic<bool>> open_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> held_ = std::make_shared<std::atomic<int>>(0);
};

// Clicks the middle of a rectangle: with x0 = 100 and x1 = 180 the pointer goes to 140. The move
// has to come first, since the button events carry no position. The rectangle should come from the
// latest layout, or the press lands where the control used to be.
void click(State& s, ui::Rect at) {
    s.input(ui::Event{ui::Event::PointerMoved{(at.x0 + at.x1) / 2, (at.y0 + at.y1) / 2}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, true}});
    s.input(ui::Event{ui::Event::Button{ui::Clock::now(), 0, false}});
}

// Sends the whole text as one event. The event names no target, so it belongs to whatever has the
// focus; callers first wait until the right field has it.
void type(State& s, std::string_view text) {
    s.input(ui::Event{ui::Event::Text{ui::Event::Text::Typed{std::string(text)}}});
}

void enter(State& s) { s.input(ui::Event{ui::Event::Key{ui::NamedKey::Enter, false}}); }

// True when nothing is under way and the focused pane has come to some result: a page, a locked
// notice or a refusal. Idle queues alone would not do, because a pane may still be blank then. It
// tells nothing about which result came or about other panes, so most callers ask for that as
// well.
bool settled(State& s) {
    return !s.loading() && s.commands.empty() && RUNNING.load() == 0 &&
           (s.workspace.focused().shows_page() || s.workspace.focused().locked ||
            s.workspace.focused().refusal);
}

// Gives null both when no dialog is open and when the open one is of another kind. The pointer
// leads into s.password, so it is fetched anew on each call and not kept across frames, where the
// dialog may close or be replaced.
const protection::Unlock* unlock_dialog(const State& s) {
    return s.password ? std::get_if<protection::Unlock>(&s.password->dialog) : nullptr;
}

// The test is a state machine driven by the window's own loop: each call of the callback either
// returns to wait for its condition or acts once and moves phase on. Nothing may block in it,
// since the frames it waits for come from the same loop. Phases 41 and 42 run between 4 and 5.
TEST_F(Passwords, ASectionUnlocksFromItsNoticeAndLocksAgainWhenIdleOrAll) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    protect(notebook / SECTION, KNOWN);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    // The time lives behind a shared pointer because the clock function given to the keys keeps a
    // copy of it and may outlast this scope. It stands still unless the test adds to it, so idle
    // time here does not depend on how long the run takes.
    auto now = std::make_shared<library::Clock::time_point>(library::Clock::now());
    int phase = 0;
    std::uint64_t frames = 0;
    std::uint64_t handed = 0;
    // The frames drawn while a check ran: the first and the last seen.
    std::optional<std::uint64_t> busy_from;
    std::uint64_t busy_to = 0;
    // The callback returns void so that the ASSERT macros can be used in it. A failed one leaves
    // only the current call, not the test, which is why the phase reached is checked again after
    // the run.
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        // Asks for another frame on every call. The steps that count frames_run depend on this, as
        // otherwise a window with no input would have no reason to draw again.
        s.window.request_redraw();
        // Records the first frame seen with a check under way and overwrites the last one each
        // time. If the check blocked the UI thread there would be no second busy frame to see, and
        // the comparison after the run would fail.
        if (s.password && s.password->busy) {
            if (!busy_from) busy_from = s.frames_run;
            busy_to = s.frames_run;
        }
        switch (phase) {
            case 0:
                if (!settled(s) || s.libraries.empty()) return;
                // The clock is swapped while the section is still locked, so the key is stamped
                // with the test's time from the moment it is kept. A key stamped by the real clock
                // and judged by the moved one would give meaningless idle times.
                s.libraries.front()->keys()->use_clock([now] { return *now; });
                s.queue(OpenSection{std::string(SECTION), s.libraries.front()});
                phase = 1;
                return;
            case 1: {
                // settled() is also true for an ordinary page, such as one shown when the notebook
                // opens, so the notice itself is asked for as well.
                if (!settled(s) || !s.workspace.focused().locked) return;
                const auto at = s.ui.laid_out(NOTICE);
                if (!at) return;
                EXPECT_EQ(s.shown_section()->second, SECTION) << "the notice names its section";
                click(s, *at);
                phase = 2;
                return;
            }
            case 2:
                // An open dialog in the state is not yet a dialog on the screen; the focus is
                // looked at only once the popup has been laid out.
                if (!unlock_dialog(s) || !s.ui.laid_out(POPUP)) return;
                EXPECT_EQ(s.ui.focused, field_id(0)) << "the field has the caret at once";
                type(s, "wrong");
                enter(s);
                frames = s.frames_run;
                phase = 3;
                return;
            case 3: {
                const auto* open = unlock_dialog(s);
                // Three different waits share this line: the dialog is gone, the check still runs,
                // or no verdict has come yet. Only a finished check that marked the password
                // incorrect goes on.
                if (!open || s.password->busy || !open->incorrect) return;
                EXPECT_TRUE(open->password.empty()) << "the field is emptied";
                EXPECT_TRUE(s.ui.laid_out(ui::Id::child(POPUP, "problem")));
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                // Typed without clicking the field again, so this also relies on the focus having
                // stayed there. Had the field not been emptied, the new text would be added to the
                // first attempt and the check would fail a second time.
                type(s, KNOWN);
                enter(s);
                phase = 4;
                return;
            }
            case 4: {
                if (!settled(s) || s.workspace.focused().locked || !s.workspace.session()) return;
                EXPECT_FALSE(s.password.has_value()) << "the dialog closed";
                // The path is compared as well as the session's existence, because the pane could
                // show some other section's page and still count as settled and unlocked.
                ASSERT_EQ(s.workspace.session()->current().path, SECTION);
                ASSERT_FALSE(s.workspace.session()->pages.empty());
                EXPECT_EQ(s.workspace.focused().shown, s.workspace.session()->pages.front().space)
                    << "the section's first page";
                // Without "lock_after" (it is 10 by default) keys are never forgotten for
                // idleness.
                EXPECT_EQ(s.settings.passwords.lock_after, 10u);
                // The limit is taken away before the clock moves, within one call, so no frame can
                // see both together. With the ten minutes still set, the jump of twenty would lock
                // the section at once.
                s.settings.passwords.lock_after.reset();
                *now += std::chrono::minutes(20);
                frames = s.frames_run;
                phase = 41;
                return;
            }
            case 41:
                // Three frames are let pass so that the window has had several chances to forget
                // the key before the test says that it did not.
                if (s.frames_run < frames + 3) return;
                EXPECT_FALSE(s.workspace.focused().locked.has_value());
                EXPECT_FALSE(s.libraries.front()->locked(std::string(SECTION)));
                // Nor is a wake asked for them.
                s.ui.wake.reset();
                // The wake is cleared and the expiry run by hand, so a wake found afterwards can
                // only have been asked for by this very call and not by an earlier frame.
                ASSERT_TRUE(s.expire_keys());
                EXPECT_FALSE(s.ui.wake.has_value());
                // A typed character stamps the key once it is handed over.
                handed = s.workspace.focused().handed;
                type(s, "x");
                phase = 42;
                return;
            case 42:
                // The limit must not come back before this point. The clock stands at 20 minutes
                // and the key was last used at 0, so a limit of ten would lock at once. The edit
                // stamps the key at 20; nine more minutes make 29, still open, and the tenth makes
                // 30, which locks.
                if (s.workspace.focused().handed == handed) return;
                // Then idle for ten minutes on the test's clock, with a dialog open (which takes
                // the focus from the page, no edit): it locks without input and the dialog
                // closes.
                s.settings.passwords.lock_after = 10;
                *now += std::chrono::minutes(9);
                // Opened directly and not by a click, as only its presence matters here: the
                // dialog must be there when the section relocks, so that its closing can be seen.
                s.password_protection(s.libraries.front(), std::string(SECTION));
                frames = s.frames_run;
                phase = 5;
                return;
            case 5:
                // A few frames at nine minutes since the edit change nothing.
                if (s.frames_run < frames + 3) return;
                // Nine minutes are below the limit of ten, so neither the section nor the dialog
                // may have changed yet. This guards against a lock that comes early, which the
                // next phase alone would not notice.
                EXPECT_FALSE(s.workspace.focused().locked.has_value());
                ASSERT_TRUE(s.password.has_value());
                // The key still kept asks the loop to look again within 30 seconds, input or
                // not.
                s.ui.wake.reset();
                ASSERT_TRUE(s.expire_keys());
                ASSERT_TRUE(s.ui.wake.has_value()) << "no wake asked while a key is kept";
                // A whole minute is left until the key expires, yet the wake may be at most 30
                // seconds away. The bound is therefore on how long the loop sleeps between looks,
                // and not on the time the key ends.
                EXPECT_LE(*s.ui.wake - s.ui.now, std::chrono::seconds(30));
                *now += std::chrono::minutes(1);
                phase = 6;
                return;
            case 6:
                // No event has been sent since the clock moved, so the notice can only come from
                // the window's own look at the keys.
                if (!s.workspace.focused().locked) return;
                EXPECT_FALSE(s.password.has_value()) << "relocking closed the dialog";
                // The state's dialog and the interface's popup are checked apart, since closing
                // the one while leaving the other would keep a dead dialog on the screen.
                EXPECT_EQ(s.ui.popup(POPUP), nullptr);
                EXPECT_TRUE(s.libraries.front()->locked(std::string(SECTION)));
                EXPECT_FALSE(s.workspace.session());
                // Lock All with nothing unlocked changes nothing.
                ASSERT_TRUE(s.lock_all());
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                s.quit();
                phase = 7;
                return;
            // Calls that still arrive after quit() find phase 7 and do nothing.
            default:
                return;
        }
    });
    EXPECT_EQ(phase, 7);
    ASSERT_TRUE(busy_from.has_value()) << "the dialog showed its check under way";
    EXPECT_GT(busy_to, *busy_from) << "frames went on while the password was checked";
}

// A button's id is made from its label, so the string must be the exact text shown. That also lets
// a test prove a button absent: laid_out() gives nothing for a label the dialog does not offer.
ui::Id button_id(std::string_view label) {
    return ui::Id::child(ui::Id::child(POPUP, "buttons"), label);
}

// A section shown in two panes is protected through the dialog: the other pane shows the notice
// at once, the focused one shows the section again unlocked once the file is rewritten; a wrong
// password refuses the removal, the right one removes it.
TEST_F(Passwords, SettingAndRemovingAPasswordThroughTheDialog) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    // The steps run in the order listed and fall into three parts: up to Rewritten a password is
    // set, Change and WrongOld try a change that is refused, and Remove to Removed take the
    // password away. Each of them names what the callback waits for next.
    enum class Step {
        Split, Shown, Status, Set, Elsewhere, Focus, Mismatch, Rewritten, Change, WrongOld, Remove, Wrong,
        Removed, Done
    } step = Step::Split;
    // The library as it was before the latest rewrite. A rewrite lists the notebook anew, so a
    // session with a different library is the sign that it is finished. Keeping the old one alive
    // also keeps its address from being reused, so the pointer comparison cannot be fooled.
    std::shared_ptr<library::Library> library;
    std::string path;
    std::uint64_t frames = 0;
    // The frame of the last press: the dialog it changes is laid out the frame after.
    std::uint64_t pressed = 0;
    // The mode is the place of the dialog's kind in its variant: 1 is the first view with its
    // buttons, 2 Set, 3 Change and 4 Remove. All kinds share the popup's id, so after a press the
    // layout may still be that of the dialog before. A press in frame 40 is therefore looked at
    // from frame 42 on.
    const auto dialog_shown = [&](State& s, std::size_t mode) {
        return s.password && s.password->dialog.index() == mode && !s.password->busy &&
               s.ui.laid_out(POPUP) && s.frames_run >= pressed + 2;
    };
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (step) {
            case Step::Split: {
                if (!settled(s) || !s.workspace.session()) return;
                library = s.workspace.session()->library;
                path = s.workspace.session()->current().path;
                Pane& focused = s.workspace.focused();
                // The new pane takes the scale and viewport of the focused one, so that it has a
                // size to lay out a page in. The later steps refer to it as pane 1, which holds
                // because the window began with a single pane.
                const std::size_t index =
                    s.workspace.add(Pane::at(ui::Id::child(ui::Id{0}, "split-pane"),
                                             focused.view.scale_factor, focused.view.viewport));
                ASSERT_TRUE(s.open_section(s.workspace.at(index), library, library->address(), path));
                step = Step::Shown;
                return;
            }
            case Step::Shown:
                // settled() looks at the focused pane only, so the second pane's session is waited
                // for separately.
                if (!settled(s) || !s.workspace.at(1).session) return;
                // The command opens the dialog on the focused section.
                ASSERT_TRUE(s.run(Choice::of(commands::Id{commands::Kind::PasswordProtect})));
                step = Step::Status;
                return;
            case Step::Status: {
                if (!dialog_shown(s, 1)) return;
                const auto at = s.ui.laid_out(button_id("Set Password"));
                ASSERT_TRUE(at) << "an unprotected section offers to set a password";
                // Checked together with the button that is there: the offer depends on whether the
                // section is protected, and showing both would let a user remove a password that
                // does not exist.
                EXPECT_FALSE(s.ui.laid_out(button_id("Remove Password")));
                click(s, *at);
                pressed = s.frames_run;
                step = Step::Set;
                return;
            }
            case Step::Set:
                if (!dialog_shown(s, 2)) return;
                EXPECT_EQ(s.ui.focused, field_id(0));
                EXPECT_TRUE(s.ui.laid_out(ui::Id::child(POPUP, "caution-text")));
                // Focus off the fields, on the dialog's title, goes back to the first field.
                s.ui.focused = ui::Id::child(POPUP, "title");
                frames = s.frames_run;
                step = Step::Elsewhere;
                return;
            case Step::Elsewhere:
                // The focus is put right in the course of a frame and not when it is assigned, so
                // the test lets two go by before it looks.
                if (s.frames_run < frames + 2) return;
                EXPECT_EQ(s.ui.focused, field_id(0));
                // Focus put on the second field stays there.
                s.ui.focused = field_id(1);
                frames = s.frames_run;
                step = Step::Focus;
                return;
            case Step::Focus:
                if (s.frames_run < frames + 2) return;
                EXPECT_EQ(s.ui.focused, field_id(1));
                // Only the second field gets text. The first one is still empty, so the expected
                // answer is the demand for a password and not a complaint that the two differ.
                type(s, "abc");
                enter(s);
                step = Step::Mismatch;
                return;
            case Step::Mismatch: {
                if (!dialog_shown(s, 2)) return;
                // Fetched by reference from the dialog's state, because the fields are filled
                // through it below. dialog_shown() has just confirmed that the variant holds this
                // kind; std::get would throw for another.
                auto& set = std::get<protection::Set>(s.password->dialog);
                if (!set.error) return;
                EXPECT_EQ(*set.error, protection::ENTER_A_PASSWORD) << "an empty first field";
                EXPECT_TRUE(set.confirmation.empty());
                // Both fields are written straight into the dialog's state, which spares moving
                // the focus between them. They must be equal to be accepted, and since the refusal
                // emptied them, nothing of the earlier try is left in either.
                set.password.edited().assign("pw one");
                set.confirmation.edited().assign("pw one");
                enter(s);
                // Straight after: every view of the section shows its notice.
                step = Step::Rewritten;
                frames = s.frames_run;
                return;
            }
            case Step::Rewritten:
                if (s.frames_run == frames) return;
                // Looked at on every call until the step ends, not just once: the other pane must
                // have no session for as long as the file is being rewritten. The failure is
                // recorded without leaving, so the step can still finish.
                if (s.workspace.at(1).session) {
                    ADD_FAILURE() << "the other pane still shows the section";
                }
                if (!settled(s) || s.workspace.focused().locked || !s.workspace.session()) return;
                EXPECT_TRUE(s.workspace.at(1).locked.has_value()) << "the other pane's notice";
                EXPECT_TRUE(file_protected(notebook / path));
                EXPECT_NE(s.workspace.session()->library, library) << "the notebook listed anew";
                // From here on the questions must go to the new library; the old one describes the
                // file as it was before the rewrite. The variable also becomes the mark against
                // which the removal's rewrite is recognised.
                library = s.workspace.session()->library;
                EXPECT_TRUE(library->protected_(path));
                EXPECT_FALSE(library->locked(path)) << "the new key is kept";
                s.password_protection(library, path);
                step = Step::Change;
                return;
            case Step::Change: {
                if (!dialog_shown(s, 1)) return;
                const auto at = s.ui.laid_out(button_id("Change Password"));
                ASSERT_TRUE(at) << "a protected section offers to change its password";
                click(s, *at);
                pressed = s.frames_run;
                step = Step::WrongOld;
                // From here frames serves as a flag and not as a frame number: 0 means the fields
                // are still to be filled, 1 that they were sent.
                frames = 0;
                return;
            }
            case Step::WrongOld: {
                if (!dialog_shown(s, 3)) return;
                auto& change = std::get<protection::Change>(s.password->dialog);
                // The Change dialog has the same index before and after the refused try, so the
                // flag is what separates the two visits. While the check runs, dialog_shown() is
                // false and the step just waits.
                if (frames == 0) {
                    change.old_password.edited().assign("pw two");
                    change.password.edited().assign("pw three");
                    change.confirmation.edited().assign("pw three");
                    enter(s);
                    frames = 1;
                    return;
                }
                // A wrong old password: every field emptied, the error shown, nothing rewritten.
                if (!change.error) return;
                EXPECT_EQ(*change.error, protection::INCORRECT);
                EXPECT_TRUE(change.old_password.empty());
                EXPECT_TRUE(change.password.empty());
                EXPECT_TRUE(change.confirmation.empty());
                EXPECT_TRUE(file_protected(notebook / path)) << "the section keeps its password";
                // The refusal belongs in the dialog; an alert on top of it would tell the user the
                // same thing twice.
                EXPECT_TRUE(s.questions.empty());
                s.password_protection(library, path);
                // The first view replaces the Change dialog under the same popup id, so the frame
                // is noted just as for a press. Without it the next step could look for its button
                // in the old layout.
                pressed = s.frames_run;
                step = Step::Remove;
                return;
            }
            case Step::Remove: {
                if (!dialog_shown(s, 1)) return;
                const auto at = s.ui.laid_out(button_id("Remove Password"));
                ASSERT_TRUE(at);
                click(s, *at);
                pressed = s.frames_run;
                step = Step::Wrong;
                frames = 0;
                return;
            }
            case Step::Wrong: {
                if (!dialog_shown(s, 4)) return;
                auto& remove = std::get<protection::Remove>(s.password->dialog);
                if (frames == 0) {
                    EXPECT_EQ(s.ui.focused, field_id(0));
                    remove.password.edited().assign("pw two");
                    enter(s);
                    frames = 1;
                    return;
                }
                // The dialog stays open after a wrong password, so the right one goes into the
                // same dialog without opening it again.
                if (!remove.incorrect) return;
                EXPECT_TRUE(remove.password.empty());
                EXPECT_TRUE(file_protected(notebook / path)) << "the section keeps its password";
                remove.password.edited().assign("pw one");
                enter(s);
                step = Step::Removed;
                return;
            }
            case Step::Removed:
                // Just after Enter the old session could still pass for a settled, unlocked one.
                // Asking for a different library as well makes the step wait for the section that
                // was opened after the rewrite.
                if (s.password || !settled(s) || s.workspace.focused().locked ||
                    !s.workspace.session() || s.workspace.session()->library == library) {
                    return;
                }
                EXPECT_FALSE(file_protected(notebook / path));
                // Asked of the session's own library, because the variable still holds the one
                // listed while the section was protected.
                EXPECT_FALSE(s.workspace.session()->library->protected_(path));
                EXPECT_TRUE(s.questions.empty()) << s.questions.front().message;
                s.quit();
                step = Step::Done;
                return;
            default:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

// Setting a password rewrites the section on a job. Held there, the window goes on drawing, the
// dialog gone and the section's notice up, its file untouched; let go, the section shows again,
// protected.
TEST_F(Passwords, FramesGoOnWhileAPasswordIsSet) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    enum class Step { Shown, Status, Held, Released, Done } step = Step::Shown;
    // Declared after the App so that it is destroyed before it; see the destructor for why that
    // order matters.
    Gate gate;
    std::shared_ptr<library::Library> library;
    std::string path;
    std::uint64_t from = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (step) {
            case Step::Shown:
                if (!settled(s) || !s.workspace.session()) return;
                library = s.workspace.session()->library;
                path = s.workspace.session()->current().path;
                s.password_protection(library, path);
                from = s.frames_run;
                step = Step::Status;
                return;
            case Step::Status:
                if (!s.password || !s.ui.laid_out(POPUP) || s.frames_run < from + 2) return;
                // This step is passed twice. The first time the dialog is replaced by a Set dialog
                // with both fields already filled and no error; after two more frames, when its
                // first field has the focus, the second pass sends Enter.
                if (!std::holds_alternative<protection::Set>(s.password->dialog)) {
                    s.password->dialog = protection::Set{
                        protection::Secret("pw one"), protection::Secret("pw one"), std::nullopt};
                    // Enter goes to the field the Set dialog focuses on its first frame.
                    from = s.frames_run;
                    return;
                }
                // The gate goes in right before Enter. Later it would miss the job that Enter
                // starts; much earlier it could stop jobs the window needs to get the dialog up.
                gate.hold(s);
                enter(s);
                from = s.frames_run;
                step = Step::Held;
                return;
            case Step::Held:
                // The thirty frames are the proof itself: if the UI thread waited for the held
                // job, frames_run would stand still and this step would never be passed.
                if (s.frames_run < from + 30) return;
                EXPECT_FALSE(s.password.has_value()) << "the dialog took OK and closed";
                EXPECT_GE(gate.held(), 1) << "the rewrite went to a job";
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                // With the job held nothing may have touched the file yet, so a protected file
                // here would mean that the rewrite happened outside the job.
                EXPECT_FALSE(file_protected(notebook / path)) << "written while its job was held";
                gate.release(s);
                step = Step::Released;
                return;
            case Step::Released:
                if (!settled(s) || s.workspace.focused().locked || !s.workspace.session() ||
                    s.workspace.session()->library == library) {
                    return;
                }
                EXPECT_TRUE(file_protected(notebook / path));
                EXPECT_EQ(s.workspace.session()->current().path, path);
                // The key of the new password must have been handed to the new library, or the
                // user would be asked for the password just chosen.
                EXPECT_FALSE(s.workspace.session()->library->locked(path));
                s.quit();
                step = Step::Done;
                return;
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

// The text of the text object `id` on whichever page holds it: a rewritten section's pages may
// come back under other object spaces.
std::optional<std::string> text_anywhere(const notebook::session::Section& section,
                                         const onestore::revisions::ExGuid& id) {
    // A replica or page list that cannot be read gives no text, the same as an object that is not
    // found. Callers compare with an expected text, so either case fails their check.
    auto replica = section.replica();
    if (!replica) return std::nullopt;
    auto listed = (*replica)->pages();
    if (!listed) return std::nullopt;
    for (const auto& entry : *listed) {
        // The object id is tried in each page's space in turn, and the first page that has it
        // gives the answer. This relies on the rewrite keeping object ids even where it changes
        // the spaces.
        if (auto text = testing::text_of(section, entry.space, id)) return text;
    }
    return std::nullopt;
}

// An edit that reaches the section while the change waits for its queue to drain starts the
// change over instead of being lost: the password is still set, the file opens only with it and
// holds that edit, nothing stays queued and nobody is told of a failure.
TEST_F(Passwords, AnEditArrivingWhileAPasswordIsSetStartsItOver) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    enum class Step { Shown, Changing, Done } step = Step::Shown;
    std::shared_ptr<library::Library> library;
    std::string path;
    // The object space of a page and the id of a text object in it. After the rewrite only the
    // second part is used, through text_anywhere().
    std::optional<std::pair<onestore::revisions::ExGuid, onestore::revisions::ExGuid>> target;
    std::optional<std::string> before;
    // Both values are atomic and shared because the hook is stored outside this function and holds
    // its own copies; it does not have to run on the thread that reads them.
    auto drains = std::make_shared<std::atomic<int>>(0);
    auto started_over = std::make_shared<std::atomic<bool>>(false);
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (step) {
            case Step::Shown: {
                if (!settled(s) || !s.workspace.session()) return;
                library = s.workspace.session()->library;
                path = s.workspace.session()->current().path;
                const auto& section = s.workspace.session()->section;
                target = testing::first_text(section);
                ASSERT_TRUE(target) << "no text in the section";
                before = testing::text_of(section, target->first, target->second);
                ASSERT_TRUE(before);
                // The first drain: an edit posted to the section thread after the drain read the
                // queue. The drain of the change started over then finds the views closed and
                // the file not yet rewritten.
                protection::MEANWHILE.set([drains, started_over, file = notebook / path,
                                           at = *target](
                                              std::span<const notebook::session::Section> sessions) {
                    drains->fetch_add(1);
                    // A drain without any open view has no section to post to, so it is counted
                    // and the hook stays as it is.
                    if (sessions.empty()) return;
                    onestore::op::Edit edit;
                    edit.at = notebook::now();
                    // The edit covers the empty range from 0 to 0, which inserts without replacing
                    // anything: "abc" would become "Arrived: abc". That is why the later checks
                    // expect the old text with this prefix.
                    edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
                        at.first,
                        onestore::op::PageOp{onestore::op::PageOp::Text{at.second, {0, 0},
                                                                        "Arrived: "}}}});
                    sessions.front().apply_with(std::move(edit), "Arrived: ", "Quillmere Tester");
                    // The hook replaces itself so that the edit is posted once. Were each drain to
                    // post another, every try would be started over by the next one.
                    protection::MEANWHILE.set(
                        [drains, started_over, file](
                            std::span<const notebook::session::Section> again) {
                            drains->fetch_add(1);
                            started_over->store(again.empty() && !file_protected(file));
                        });
                });
                // The hook has to be in place before this call, since the first drain may follow
                // at any time after it. No dialog takes part; the change is started directly.
                s.set_password(library, path, std::nullopt, protection::Secret("pw one"));
                step = Step::Changing;
                return;
            }
            case Step::Changing:
                // An alert means that the change was given up, and the condition below would then
                // never come. Reporting it with its text and quitting ends the run with the actual
                // reason.
                if (!s.questions.empty()) {
                    ADD_FAILURE() << s.questions.front().title << ": "
                                  << s.questions.front().message;
                    s.quit();
                    step = Step::Done;
                    return;
                }
                if (!settled(s) || s.workspace.focused().locked || !s.workspace.session() ||
                    s.workspace.session()->library == library) {
                    return;
                }
                // One drain met the edit and a second one belongs to the new start. A count of 1
                // would mean that the edit went unnoticed, a higher one that the change was
                // started over more than once.
                EXPECT_EQ(drains->load(), 2) << "the change did not start over";
                EXPECT_TRUE(started_over->load())
                    << "the second try drained no view, and came before the file was rewritten";
                EXPECT_EQ(s.workspace.session()->current().path, path);
                EXPECT_FALSE(s.workspace.session()->library->locked(path)) << "the new key is kept";
                EXPECT_EQ(text_anywhere(s.workspace.session()->section, target->second),
                          "Arrived: " + *before);
                {
                    // The right text on the page could still come from an edit waiting in the
                    // queue. An empty queue shows that it is part of the section itself.
                    auto replica = s.workspace.session()->section.replica();
                    ASSERT_TRUE(replica) << replica.error().to_string();
                    auto queued = (*replica)->pending();
                    ASSERT_TRUE(queued) << queued.error().to_string();
                    EXPECT_TRUE(queued->empty()) << "an edit is left queued";
                }
                s.quit();
                step = Step::Done;
                return;
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
    (void)protection::MEANWHILE.take();

    // The file itself, read afresh: protected, opened by the new password only, with the edit.
    ASSERT_TRUE(file_protected(notebook / path));
    // A second library with a cache folder of its own shares neither keys nor cached content with
    // the App, so what it reads has to come from the file.
    auto fresh =
        std::make_shared<library::Library>(library::Library::notebook(notebook.string(), home_ / "again"));
    ASSERT_TRUE(fresh->locked(path));
    // The wrong password is tried first, while no key is kept; otherwise the right one alone would
    // not show that the file refuses others.
    EXPECT_FALSE(protection::open_key(*fresh, path, "pw two"));
    auto key = protection::open_key(*fresh, path, "pw one");
    ASSERT_TRUE(key) << key.error().to_string();
    // The key must be kept before opening, as the library was locked until now. Moving it in
    // leaves the local result without a usable key.
    fresh->keep_key(path, std::move(*key));
    auto wake = std::make_shared<library::Wake>();
    // The deadline bounds the wait, so a section that cannot be opened gives an error after 30
    // seconds and does not hang the test.
    auto read = library::Library::open_by(fresh, path, wake,
                                          library::Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(text_anywhere(*read, target->second), "Arrived: " + *before);
    ASSERT_TRUE(notebook::session::Section::close(std::move(*read)));
}

// A section keyed at the most rounds a descriptor may ask for (a million): the check waits on
// its job while the window draws, saying "Unlocking…", and frames still come while the rounds
// run; then the section shows.
TEST_F(Passwords, FramesGoOnWhileAMillionRoundUnlockRuns) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    // The section is given the costliest key before the App starts. With a cheap one the check
    // could end between two frames and no busy frame would be seen after the release.
    protect_with(notebook / SECTION, testing::slowest_key(KNOWN));
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    enum class Step { Open, Notice, Typed, Held, Spinning, Done } step = Step::Open;
    Gate gate;
    std::uint64_t from = 0;
    std::uint64_t released = 0;
    std::uint64_t last_busy = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (step) {
            case Step::Open:
                if (!settled(s) || s.libraries.empty()) return;
                s.queue(OpenSection{std::string(SECTION), s.libraries.front()});
                step = Step::Notice;
                return;
            case Step::Notice:
                if (!settled(s) || !s.workspace.focused().locked) return;
                // Goes straight to the dialog; the click on the notice is covered by the first
                // test.
                s.ask_password(s.libraries.front(), std::string(SECTION));
                step = Step::Typed;
                return;
            case Step::Typed:
                // The focus is part of the condition because the text typed next goes wherever the
                // focus is.
                if (!unlock_dialog(s) || !s.ui.laid_out(POPUP) || s.ui.focused != field_id(0)) {
                    return;
                }
                type(s, KNOWN);
                // Held between typing and Enter, so that the password check is the job that is
                // stopped.
                gate.hold(s);
                enter(s);
                from = s.frames_run;
                step = Step::Held;
                return;
            case Step::Held:
                if (s.frames_run < from + 30) return;
                ASSERT_TRUE(s.password.has_value());
                // Unlike setting a password, where the dialog closes on Enter, unlocking keeps it
                // open and busy until the verdict, as a wrong password has to be told in it.
                ASSERT_TRUE(s.password->busy.has_value()) << "the check is under way";
                EXPECT_EQ(*s.password->busy, protection::UNLOCKING);
                EXPECT_TRUE(s.ui.laid_out(ui::Id::child(POPUP, "busy")));
                EXPECT_GE(gate.held(), 1);
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                gate.release(s);
                // Busy frames seen while the gate was closed prove only that waiting is harmless.
                // The frame of the release is noted so that the frames drawn while the key is
                // really computed can be told apart.
                released = s.frames_run;
                step = Step::Spinning;
                return;
            case Step::Spinning:
                if (s.password && s.password->busy) {
                    last_busy = s.frames_run;
                    return;
                }
                if (!settled(s) || s.workspace.focused().locked || !s.workspace.session()) return;
                EXPECT_FALSE(s.password.has_value()) << "the dialog closed";
                // last_busy starts at 0 and is written only after the release. If the check
                // blocked drawing, it would stay 0 and fail here, since at least thirty frames had
                // been drawn by then.
                EXPECT_GT(last_busy, released) << "no frame came while the rounds ran";
                EXPECT_EQ(s.workspace.session()->current().path, SECTION);
                EXPECT_FALSE(s.workspace.session()->pages.empty());
                s.quit();
                step = Step::Done;
                return;
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

// Lock All, from the dialog and as the "Lock All Sections" command, while the focused page
// cannot be stored (its edits refused and its composition not withdrawn): the dialog still
// closes, the other view of the section shows the notice, the page's text is kept, and the window
// says in our words what stayed open.
TEST_F(Passwords, LockAllThatCannotStoreThePageStillClosesAndLocksTheRest) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // The two ways to the same action. Each row runs with a folder, notebook, App and loop of its
    // own, so nothing the first one locks or saves can help the second.
    const struct {
        std::string_view what;
        bool command;
    } rows[] = {{"the dialog's Lock All", false}, {"the Lock All Sections command", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path root = home_ / (row.command ? "command" : "dialog");
        fs::create_directories(root);
        const fs::path notebook = testing::study_notes(root);
        protect(notebook / SECTION, KNOWN);
        const fs::path refused = root / "refused";
        // The cache and the settings are named explicitly, to lie under the row's own folder. The
        // lookup passed along with them answers nothing whatever it is asked, so the launch rests
        // on these arguments alone.
        const std::vector<std::string> arguments = {"--cache", (root / "cache").string(),
                                                    "--settings",
                                                    (root / "settings.json").string(),
                                                    notebook.string()};
        auto launched = read_launch(
            arguments, [](const std::string&) { return std::optional<std::string>(); });
        ASSERT_TRUE(launched.has_value()) << launched.error();
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop.has_value()) << loop.error();
        App app((*loop)->proxy(), std::move(*launched));

        enum class Step { Open, Notice, Typed, Unlocked, Split, Status, Broken, Locked, Done };
        Step step = Step::Open;
        std::uint64_t from = 0;
        // The page's edits refused, and a composition that cannot be taken back.
        const auto break_page = [](State& s) {
            // Works on the focused pane's open editor; without one there would be no page to store
            // and Lock All would have nothing to fail on.
            auto& editor = s.workspace.focused().view.editor;
            ASSERT_TRUE(editor.has_value());
            ASSERT_NE(editor->active(), nullptr);
            editor->ops = onestore::op::OpError{};
            canvas::editor::Composition stuck;
            // An empty range at 1,000,000 does not exist in any shorter text, so withdrawing the
            // composition fails as well. Both ways out must be closed: a composition that could be
            // withdrawn might let the page be stored after all.
            stuck.change.edit.start = 1'000'000;
            stuck.change.edit.end = 1'000'000;
            editor->composition = std::move(stuck);
        };
        testing::run(app, **loop, [&](EventLoop&, App& a) {
            State& s = *a.state;
            s.window.request_redraw();
            switch (step) {
                case Step::Open:
                    if (!settled(s) || s.libraries.empty()) return;
                    // Text that cannot be stored is saved in this folder. It is set to the row's
                    // own before anything is refused, so that the last step knows where to look.
                    s.refused_folder = refused;
                    s.queue(OpenSection{std::string(SECTION), s.libraries.front()});
                    step = Step::Notice;
                    return;
                case Step::Notice:
                    if (!settled(s) || !s.workspace.focused().locked) return;
                    s.ask_password(s.libraries.front(), std::string(SECTION));
                    step = Step::Typed;
                    return;
                case Step::Typed:
                    if (!unlock_dialog(s) || !s.ui.laid_out(POPUP) ||
                        s.ui.focused != field_id(0)) {
                        return;
                    }
                    type(s, KNOWN);
                    enter(s);
                    step = Step::Unlocked;
                    return;
                case Step::Unlocked: {
                    if (!settled(s) || s.workspace.focused().locked || !s.workspace.session()) {
                        return;
                    }
                    const auto library = s.workspace.session()->library;
                    Pane& focused = s.workspace.focused();
                    const std::size_t index =
                        s.workspace.add(Pane::at(ui::Id::child(ui::Id{0}, "split-pane"),
                                                 focused.view.scale_factor, focused.view.viewport));
                    ASSERT_TRUE(s.open_section(s.workspace.at(index), library, library->address(),
                                               std::string(SECTION)));
                    step = Step::Split;
                    return;
                }
                case Step::Split:
                    if (!settled(s) || !s.workspace.at(1).session) return;
                    if (row.command) {
                        // Chosen as from the menu: queued, then run after the frame's layout.
                        break_page(s);
                        s.choose(Choice::of(commands::Id{commands::Kind::LockAll}));
                        from = s.frames_run;
                        step = Step::Broken;
                        return;
                    }
                    s.password_protection(s.workspace.session()->library, std::string(SECTION));
                    from = s.frames_run;
                    step = Step::Status;
                    return;
                case Step::Status: {
                    if (!s.password || !s.ui.laid_out(POPUP) || s.frames_run < from + 2) return;
                    // The page is broken only when the dialog is laid out, in the same call as the
                    // click. Done earlier, the frames in between would run with an editor already
                    // refusing its edits.
                    break_page(s);
                    const auto at = s.ui.laid_out(button_id("Lock All"));
                    ASSERT_TRUE(at);
                    click(s, *at);
                    from = s.frames_run;
                    step = Step::Broken;
                    return;
                }
                case Step::Broken:
                    if (s.frames_run < from + 2 || RUNNING.load() != 0) return;
                    EXPECT_FALSE(s.password.has_value()) << "the dialog closed";
                    EXPECT_EQ(s.ui.popup(POPUP), nullptr);
                    // The key is forgotten although the focused page could not be closed: the
                    // library's lock does not wait for each view to be stored.
                    EXPECT_TRUE(s.libraries.front()->locked(std::string(SECTION)));
                    EXPECT_TRUE(s.workspace.at(1).locked.has_value()) << "the other view locked";
                    // The notice alone could be drawn over a section that is still open, so the
                    // session is checked to be gone too.
                    EXPECT_FALSE(s.workspace.at(1).session);
                    ASSERT_FALSE(s.questions.empty()) << "nothing told the user";
                    EXPECT_EQ(s.questions.front().title, protection::NOT_LOCKED_TITLE);
                    EXPECT_EQ(s.questions.front().message, protection::NOT_LOCKED);
                    {
                        // The page's text went to a file (and the clipboard) before anything
                        // failed.
                        std::error_code error;
                        // On an error, such as a missing folder, is_empty() gives false and sets
                        // the code, which alone would pass for a folder with a file in it. The
                        // second operand is evaluated after the call and turns that case into a
                        // failure.
                        EXPECT_FALSE(fs::is_empty(refused, error) || error) << "no text kept";
                    }
                    // Asked again, with the page now stored, the focused view locks too.
                    ASSERT_TRUE(s.lock_all());
                    EXPECT_TRUE(s.workspace.focused().locked.has_value());
                    s.quit();
                    step = Step::Done;
                    return;
                default:
                    return;
            }
        });
        EXPECT_EQ(step, Step::Done);
    }
}

// The real section of a profile this program does not read, in a notebook folder: its right
// password gives the alert of its own sentence, not "Password is incorrect.", and the notice
// stays; so does the file gone from under the notice.
TEST_F(Passwords, AnotherProfilesSectionOrAMissingFileGivesItsAlertNotIncorrect) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = home_ / "Real";
    fs::create_directories(notebook);
    fs::copy_file(base::testing::real_fixtures() / "protected.one", notebook / "Secret.one");
    // The copy takes over the fixture's permission bits, so a fixture kept read-only would give a
    // read-only section. Adding the owner's write bit leaves the others as they are.
    fs::permissions(notebook / "Secret.one", fs::perms::owner_write, fs::perm_options::add);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    enum class Step { Open, Notice, Typed, Refused, Done } step = Step::Open;
    struct Round {
        std::string_view what;
        std::string_view sentence;
    };
    // Typed and Refused are passed once for each row, in this order: the second needs the file
    // removed, after which the first could not be tried. The sentences are searched for within the
    // alert, which may say more around them.
    const Round rounds[] = {
        {"another profile", "This protection format is not supported"},
        {"the file removed", "This section was moved or deleted."},
    };
    std::size_t round = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (step) {
            case Step::Open:
                if (s.loading() || RUNNING.load() != 0 || s.libraries.empty()) return;
                ASSERT_TRUE(s.libraries.front()->protected_("Secret.one"));
                s.queue(OpenSection{"Secret.one", s.libraries.front()});
                step = Step::Notice;
                return;
            case Step::Notice:
                if (!settled(s) || !s.workspace.focused().locked) return;
                s.ask_password(s.libraries.front(), "Secret.one");
                step = Step::Typed;
                return;
            case Step::Typed:
                if (!unlock_dialog(s) || !s.ui.laid_out(POPUP) || s.ui.focused != field_id(0)) {
                    return;
                }
                type(s, "Password01!");
                enter(s);
                step = Step::Refused;
                return;
            case Step::Refused: {
                if (s.questions.empty() || RUNNING.load() != 0) {
                    // Being called incorrect is the very mistake this test is about, and no alert
                    // would follow it. The run is ended at once so that it does not wait for one.
                    if (const auto* open = unlock_dialog(s); open && open->incorrect) {
                        ADD_FAILURE() << "the right password was called incorrect";
                        s.quit();
                        step = Step::Done;
                    }
                    return;
                }
                SCOPED_TRACE(rounds[round].what);
                EXPECT_EQ(s.questions.front().title, "Couldn't unlock the section");
                EXPECT_NE(s.questions.front().message.find(rounds[round].sentence),
                          std::string::npos)
                    << s.questions.front().message;
                EXPECT_FALSE(s.password.has_value()) << "the dialog closed";
                EXPECT_EQ(s.ui.popup(POPUP), nullptr);
                EXPECT_TRUE(s.workspace.focused().locked.has_value());
                EXPECT_TRUE(s.libraries.front()->locked("Secret.one"));
                // The next pass of this step waits for an alert to appear. The old one has to go,
                // or the second round would be judged by the first round's message.
                s.questions.clear();
                // The index is raised before the comparison: after the first row it is 1 of 2 and
                // the test goes on, after the second it is 2 and the run ends.
                if (++round == std::size(rounds)) {
                    s.quit();
                    step = Step::Done;
                    return;
                }
                // Removed while the notice is up and the library still lists the section, so the
                // loss is first met when the password is tried.
                fs::remove(notebook / "Secret.one");
                s.ask_password(s.libraries.front(), "Secret.one");
                step = Step::Typed;
                return;
            }
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

// A section file opened on its own, outside any notebook, has no password of ours to set:
// nothing names it as the shown section, and the command opens no dialog.
TEST_F(Passwords, ALoneSectionFileOffersNoPasswordProtection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path notebook = testing::study_notes(home_.path());
    const fs::path lone = home_ / "Loose" / "Overview.one";
    fs::create_directories(lone.parent_path());
    // Copied to a folder beside the notebook and not inside it, so that the path given to the App
    // is that of a file without a notebook around it.
    fs::copy_file(notebook / "Overview.one", lone);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({lone.string()}));

    bool checked = false;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        if (!settled(s) || !s.workspace.session()) return;
        ASSERT_NE(s.workspace.session()->library, nullptr);
        // A lone file does have a library object, so its presence does not tell it from a
        // notebook; the missing notebook session does.
        EXPECT_EQ(s.workspace.session()->library->session(), nullptr) << "not a notebook's";
        EXPECT_FALSE(s.shown_section().has_value());
        // The command must succeed and still do nothing, as it can be chosen whatever is shown.
        ASSERT_TRUE(s.run(Choice::of(commands::Id{commands::Kind::PasswordProtect})));
        EXPECT_FALSE(s.password.has_value());
        // Set after the last check, so it stays false if an assertion left the callback early or
        // the page never came.
        checked = true;
        s.quit();
    });
    EXPECT_TRUE(checked);
}

using Notices = testing::WindowTest;

// Searches the printed accessibility tree for a piece of text. Passing the role along with the
// quoted name, as in Heading "…", checks both at once; a plain sentence is found under any role.
bool tree_has(const State& s, std::string_view line) {
    return ui::access::dump(s.ui.accessibility_tree(s.window.title(), 1.0)).find(line) !=
           std::string::npos;
}

// A notebook folder without a single section shows the empty-notebook notice instead of a
// sentence, the window titled by the notebook; while a section moves into it, it says so.
TEST_F(Notices, AnEmptyNotebookShowsItsNoticeAndASectionMovingIn) {
    const fs::path notebook = home_ / "Empty Book";
    fs::create_directories(notebook);
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop.has_value()) << loop.error();
    App app((*loop)->proxy(), record({notebook.string()}));

    enum class Step { Loaded, Empty, Moving, Done } step = Step::Loaded;
    std::uint64_t from = 0;
    testing::run(app, **loop, [&](EventLoop&, App& a) {
        State& s = *a.state;
        s.window.request_redraw();
        switch (step) {
            case Step::Loaded:
                // With no section to open, the pane ends in a refusal and not in a page, so that
                // is the state to wait for.
                if (s.loading() || RUNNING.load() != 0 || s.libraries.empty() ||
                    !s.workspace.focused().refusal) {
                    return;
                }
                from = s.frames_run;
                step = Step::Empty;
                return;
            case Step::Empty:
                if (s.frames_run < from + 2) return;
                EXPECT_TRUE(tree_has(s, "Heading \"No sections in this notebook\""))
                    << ui::access::dump(s.ui.accessibility_tree(s.window.title(), 1.0));
                EXPECT_FALSE(tree_has(s, "The notebook has no sections"));
                EXPECT_EQ(s.window.title(), s.libraries.front()->name());
                // The entry is written by hand, with the notebook's address and a file name, and
                // no section is actually moved. The notice therefore has to follow from this list
                // alone.
                s.moving.emplace_back(s.libraries.front()->address(), "Moved.one");
                from = s.frames_run;
                step = Step::Moving;
                return;
            case Step::Moving:
                if (s.frames_run < from + 2) return;
                EXPECT_TRUE(tree_has(s, "Heading \"Moving the section\u2026\""))
                    << ui::access::dump(s.ui.accessibility_tree(s.window.title(), 1.0));
                // No job will finish this pretended move, so the test takes its entry out again
                // before the window closes.
                s.moving.clear();
                s.quit();
                step = Step::Done;
                return;
            case Step::Done:
                return;
        }
    });
    EXPECT_EQ(step, Step::Done);
}

}  // namespace
}  // namespace quillmere
