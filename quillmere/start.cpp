/*
 * Starts the program's diagnostics, hands the arguments to the launcher and reports its failure.
 * main works in a fixed order: open_log may move standard error to a file, the banner is then
 * written to wherever standard error now goes, and the crash hook is armed before launch runs. The
 * optional Log links these steps, as its note is what both the crash box and the start-up error
 * box tell the user. asked stands apart: main does not call it, so the caller has to consult it
 * first.
 */
#include "quillmere/start.hpp"

#include <cstdio>

#include "base/os/folder.hpp"
#include "base/os/system.hpp"
#include "base/unicode/unicode.hpp"
#include "crash-report/report/report.hpp"
#include "quillmere/launch.hpp"
#include "quillmere/platform/dialogs.hpp"

namespace quillmere {

std::optional<Log> open_log(const platform::Environment& environment) {
    if (!base::os::standard_error_unattended()) return std::nullopt;
    const auto folder = platform::state_folder(environment);
    // Without a state folder, or if it can't be made, the function returns before any log file is
    // touched, and main runs on without a log.
    if (!folder) return std::nullopt;
    if (!base::os::create_private_folders(*folder)) return std::nullopt;
    // The rename has to come before the redirect, which truncates this path and would lose the
    // previous run's log.
    const std::filesystem::path path = *folder / "quillmere.log";
    // No earlier log is the usual reason this fails; the new one truncates anything left.
    (void)base::os::rename_replace(path, *folder / "quillmere.old.log");
    if (!base::os::redirect_standard_error(path)) return std::nullopt;
    return Log{path, "The log is at " + path.string() + "."};
}

std::string crash_heading() {
    return "Quillmere " + std::string(BUILD) + ", linux-x86_64\nSystem: " + platform::system_name() +
           "\n";
}

void arm_crash_reports(const std::optional<Log>& log) {
    crash_report::set_started();
    crash_report::Hook hook;
    // An unset HOME gives an empty profile; a path that isn't valid UTF-8 is converted with losses
    // rather than refused.
    hook.profile = base::unicode::lossy_utf8(base::os::environment("HOME").value_or(""));
    hook.heading = crash_heading();
    if (log) hook.note = log->note;
    hook.warn = [](const std::string& note) {
        // Clears the window id that State::create stored, so the box doesn't refer to that window.
        platform::WINDOW = 0;
        (void)platform::message_box("Quillmere stopped because of a problem.", note, {"OK"}, true);
    };
    crash_report::install(std::move(hook));
}

// Has no line break at its end, unlike crash_heading; main adds one.
std::string banner() {
    return "Quillmere " + std::string(BUILD) + " on " + platform::system_name();
}

std::optional<std::string> asked(std::span<const std::string> arguments) {
    if (arguments.empty()) return std::nullopt;
    if (arguments[0] == "--version") return "Quillmere " + std::string(BUILD) + "\n";
    // Only the first argument counts: "--cache DIR --help" gives none here and goes on to the
    // launcher.
    if (arguments[0] != "--help") return std::nullopt;
    return std::string(text(Sentence::Usage)) +
           "\n\n"
           "Opens the notebook folders, sections and tables of contents given; without any, the\n"
           "notebooks open last time or the welcome view.\n\n"
           "  --notebook FOLDER            open FOLDER and show it\n"
           "  --section SECTION TITLE      open SECTION at the page titled TITLE\n"
           "  --page SECTION TITLE         show that page alone\n"
           "  --reference SECTION TITLE    show that page beside TEXT_FILE\n"
           "  --cache DIR                  keep the section caches in DIR\n"
           "  --settings FILE              read and write the settings in FILE\n"
           "  --renderer NAME              default, d3d12, d3d11 or gl\n"
           "  --screenshot PNG_PREFIX      write PNG_PREFIX-light.png and PNG_PREFIX-dark.png, "
           "then quit\n"
           "  --substitute-font FONT_FILE  use FONT_FILE for fonts that are not installed\n"
           "  --help                       print this and quit\n"
           "  --version                    print the build and quit\n\n"
           "QUILLMERE_REPLAY=SCRIPT runs a replay script on the window;\n"
           "QUILLMERE_SCREENSHOT_SIZE=WIDTHxHEIGHT sets the screenshot's size in points.\n";
}

std::expected<void, Error> main(std::span<const std::string> arguments) {
    const std::optional<Log> log = open_log(platform::system_environment());
    std::fputs((banner() + "\n").c_str(), stderr);
    arm_crash_reports(log);
    auto launched = launch(arguments);
    if (launched) return launched;
    // Into the log before the box that points to it.
    std::fputs(("Error: " + launched.error().to_string() + "\n").c_str(), stderr);
    // The box below waits for the user, so the error is pushed out first and survives if the
    // process is ended meanwhile.
    std::fflush(stderr);
    if (log) {
        // The window is gone by now; nobody reads standard error, so the user is told here. The
        // box is a child process of the window system's: a termination ends it with the program.
        if (auto ended = base::os::end_children_on_termination(); !ended) {
            std::fputs(("The message box may outlast a termination: " +
                        system_text(ended.error()) + "\n")
                           .c_str(),
                       stderr);
        }
        platform::WINDOW = 0;
        (void)platform::message_box(launched.error().to_string(), log->note, {"OK"}, true);
    }
    // Still the launcher's error: showing the box doesn't turn the failure into success for the
    // caller.
    return launched;
}

}  // namespace quillmere
