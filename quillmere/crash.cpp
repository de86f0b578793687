/*
 * Takes a crash report left on disk from dialog to upload or removal. `pending` yields its text,
 * `State::offer_crash_report` asks what to do with it, and its middle button leads to
 * `State::show_crash_report`; both dialogs end in `send` or `remove`. The report file is the state
 * these steps share, so the upload thread removes it only after the post has succeeded.
 */
#include "quillmere/crash.hpp"

#include <chrono>
#include <cstdio>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/unicode/unicode.hpp"
#include "crash-report/report/report.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/platform/dialogs.hpp"
#include "quillmere/state.hpp"
#include "quillmere/update/agent.hpp"

namespace quillmere {

namespace crash {

namespace {

constexpr std::chrono::seconds LIMIT{60};
// A report is a few kilobytes; anything far larger is no report of ours.
constexpr std::uint64_t MOST_BYTES = 1 << 20;

void warn(const std::string& line) { std::fputs((line + "\n").c_str(), stderr); }

// Expects the host as `endpoint` cuts it: no port, and an IPv6 address still in its brackets.
bool loopback(std::string_view host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8 as digits, never a name that merely begins so ("127.0.0.1.example.org").
    return host.starts_with("127.") &&
           host.find_first_not_of("0123456789.") == std::string_view::npos;
}

}  // namespace

std::optional<std::string> pending() {
    const std::filesystem::path* path = crash_report::REPORT.load();
    if (path == nullptr) return std::nullopt;
    auto bytes = base::os::read_whole(*path, MOST_BYTES);
    if (!bytes) return std::nullopt;
    std::string text(bytes->begin(), bytes->end());
    // The loop has no step of its own: `next_utf8` moves `at` forward. One malformed sequence
    // rejects the whole report, while an empty text passes and is returned as an empty string.
    for (std::size_t at = 0; at < text.size();) {
        if (!base::unicode::next_utf8(text, at)) return std::nullopt;
    }
    return text;
}

void remove() {
    if (const std::filesystem::path* path = crash_report::REPORT.load()) {
        (void)base::os::remove_file(*path);
    }
}

std::string endpoint(const platform::Environment& environment) {
    const std::optional<std::string> site = environment("QUILLMERE_CRASH_SITE");
    // Unset and empty both mean the built-in endpoint, without a warning.
    if (!site || site->empty()) return std::string(ENDPOINT);
    std::string_view text = *site;
    while (text.ends_with('/')) text.remove_suffix(1);
    std::string_view rest;
    bool secure = false;
    if (text.starts_with("https://")) {
        rest = text.substr(8);
        secure = true;
    } else if (text.starts_with("http://")) {
        rest = text.substr(7);
    }
    std::string_view host = rest.substr(0, rest.find('/'));
    // An IPv6 host has colons of its own, so it is cut after the bracket instead: "[::1]:8080"
    // gives "[::1]". With no closing bracket, `npos + 1` wraps to 0 and the host comes out empty,
    // which is refused below.
    if (!host.starts_with('[')) host = host.substr(0, host.find(':'));
    else host = host.substr(0, host.find(']') + 1);
    if (!host.empty() && (secure || (!rest.empty() && loopback(host)))) {
        return std::string(text) + "/crash";
    }
    warn("QUILLMERE_CRASH_SITE must be an https address, or an http one on this computer; the "
         "report goes to " +
         std::string(ENDPOINT) + ".");
    return std::string(ENDPOINT);
}

void send(std::string report) {
    const bool started = start_thread([report = std::move(report)] {
        const update::Agent client = update::agent(endpoint(platform::system_environment()), LIMIT);
        if (auto sent = client.post(report, "text/plain; charset=utf-8"); !sent) {
            warn("Cannot send the crash report: " + sent.error());
            return;
        }
        remove();
    });
    // The file is still there, since only the thread's body removes it.
    if (!started) warn("Cannot send the crash report: no thread could start.");
}

}  // namespace crash

void State::offer_crash_report(std::string report) {
    platform::choose(
        "Quillmere quit unexpectedly last time.",
        "Send a report to help fix the problem. You can review the report before sending it.",
        {"Send Report", "Show Report", "Don't Send"}, proxy,
        answering(reply<std::size_t>(
            [report = std::move(report)](State& state,
                                         std::size_t chosen) mutable -> std::expected<void, Error> {
                // The index follows the order of the button labels; any value but the first two
                // counts as declining.
                if (chosen == 0) {
                    crash::send(std::move(report));
                } else if (chosen == 1) {
                    state.show_crash_report(std::move(report));
                } else {
                    crash::remove();
                }
                return {};
            })));
}

void State::show_crash_report(std::string report) {
    // Copied ahead of the call because arguments are evaluated in no fixed order: a copy made
    // inside it could read `report` after the lambda had moved it away.
    std::string message = report;
    platform::choose("Crash report", std::move(message), {"Send Report", "Don't Send"}, proxy,
                     answering(reply<std::size_t>(
                         [report = std::move(report)](
                             State&, std::size_t chosen) mutable -> std::expected<void, Error> {
                             if (chosen == 0) {
                                 crash::send(std::move(report));
                             } else {
                                 crash::remove();
                             }
                             return {};
                         })));
}

}  // namespace quillmere
