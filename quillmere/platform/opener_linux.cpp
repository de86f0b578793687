/*
 * Decides whether a target opens at once, after a question or not at all, then starts a desktop
 * program for it. Control runs from open_file to reveal, which takes a verdict from judge and
 * either hands the text to xdg-open, passes a question with a continuation, or prints a refusal.
 * Paths and file addresses meet in judge_path, so both follow one rule. show_file stands apart: it
 * takes no verdict and tries D-Bus before falling back to the folder. Results of started programs
 * arrive in callbacks, which therefore own copies of their strings.
 */
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "quillmere/platform/dialogs.hpp"
#include "quillmere/platform/opener.hpp"
#include "quillmere/platform/process.hpp"
#include "quillmere/platform/programs.hpp"

namespace quillmere::platform {

namespace {

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stderr);
}

// Ignores the case of `target` only, so `scheme` must be given in lower case. It tests a prefix,
// not a whole scheme; judge compares the lengths as well.
bool starts_with_scheme(std::string_view target, std::string_view scheme) {
    if (target.size() < scheme.size()) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i) {
        const char c = target[i];
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (lower != scheme[i]) return false;
    }
    return true;
}

// The scheme of an address ("http"), empty for a path.
std::string_view scheme_of(std::string_view target) {
    const std::size_t colon = target.find(':');
    // A colon after fewer than two characters makes no scheme, so "a:b" counts as a path.
    if (colon == std::string_view::npos || colon < 2) return {};
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = target[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits and "+-." are allowed after the first character only. A "/" before the colon ends
        // the search, so "/notes/a:b" stays a path.
        if (!letter && !(i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))) {
            return {};
        }
    }
    return target.substr(0, colon);
}

// Files that run something when opened by their handler.
bool runs(const std::filesystem::path& path) {
    struct stat status {};
    // Directories usually carry execute bits too, so only regular files count here. stat follows
    // links, so a link to a program counts as one.
    if (::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        (status.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) {
        return true;
    }
    // The name is checked even when the file is missing or lacks execute bits, because a handler
    // may run it by type. Lower case makes "A.SH" match ".sh".
    std::string extension = path.extension().string();
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (std::string_view risky : {".desktop", ".sh", ".exe", ".bat", ".cmd", ".jar", ".appimage",
                                   ".run", ".py", ".pl", ".msi", ".com", ".scr"}) {
        if (extension == risky) return true;
    }
    return false;
}

bool inside(const std::filesystem::path& path, const std::filesystem::path& folder) {
    std::error_code error;
    // Resolves links and ".." before comparing, so a link in a notebook that leads elsewhere is
    // not inside. A failure counts as outside, which leads to a question.
    const std::filesystem::path a = std::filesystem::weakly_canonical(path, error);
    if (error) return false;
    const std::filesystem::path b = std::filesystem::weakly_canonical(folder, error);
    // An empty folder would match every path in the comparison below.
    if (error || b.empty()) return false;
    // Compares whole components, not characters: "/notes-old/a" is not inside "/notes". A trailing
    // slash leaves an empty last component in `b`, which the return accepts.
    auto [end, _] = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
    return end == b.end() || (std::next(end) == b.end() && end->empty());
}

Verdict judge_path(const std::filesystem::path& path, std::span<const std::filesystem::path> own) {
    // Comes before the folder checks, so a script asks even when it lies in one of the program's
    // own folders.
    if (!path.is_absolute() || runs(path)) return Verdict::Ask;
    if (const auto program = program_path(); program && inside(path, program->parent_path())) {
        return Verdict::Open;
    }
    for (const std::filesystem::path& folder : own) {
        if (inside(path, folder)) return Verdict::Open;
    }
    return Verdict::Ask;
}

std::string percent_decoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A "%" without two hex digits after it is kept as it stands: "%41" gives "A", "%4" stays
        // "%4".
        if (text[i] == '%' && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(
                static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void hand_over(const std::string& target) {
    auto started = start_searched({"xdg-open", target}, [target](int status) {
        if (status != 0) say("Cannot open " + target);
    });
    if (!started) say("Cannot open " + target);
}

void the_windows_question(std::string question, std::function<void()> open) {
    // Without a proxy the question cannot be shown, and the target stays unopened.
    const std::optional<Proxy> proxy = quit();
    if (!proxy) return;
    choose(std::move(question), "It isn\u2019t one of Quillmere\u2019s own files or a web address.",
           {"Open", "Cancel"}, *proxy, [open = std::move(open)](std::size_t chosen) {
               if (chosen == 0) open();
           });
}

}  // namespace

Verdict judge(std::string_view target, std::span<const std::filesystem::path> own) {
    if (target.empty() || target.front() == '-') return Verdict::Refuse;
    for (char c : target) {
        // The cast keeps UTF-8 bytes above 0x7f, negative where char is signed, from counting as
        // control characters.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return Verdict::Refuse;
    }
    const std::string_view scheme = scheme_of(target);
    if (scheme.empty()) return judge_path(std::filesystem::path(target), own);
    for (std::string_view web : {"http", "https", "mailto"}) {
        // The length check stops "httpx:" from passing as "http".
        if (scheme.size() == web.size() && starts_with_scheme(target, web)) return Verdict::Open;
    }
    if (scheme.size() == 4 && starts_with_scheme(target, "file") &&
        target.substr(5).starts_with("//")) {
        std::string_view rest = target.substr(7);
        // Only this machine's files: "file:///path" or "file://localhost/path".
        if (rest.starts_with("localhost/")) rest.remove_prefix(9);
        if (!rest.starts_with('/')) return Verdict::Ask;
        return judge_path(std::filesystem::path(percent_decoded(rest)), own);
    }
    return Verdict::Ask;
}

void reveal(std::string_view target, std::span<const std::filesystem::path> own, const Ask& ask) {
    // An owned copy, since the answer may come after the view's text is gone.
    const std::string text(target);
    switch (judge(target, own)) {
        case Verdict::Refuse:
            say("Cannot open " + text);
            return;
        case Verdict::Open:
            hand_over(text);
            return;
        case Verdict::Ask:
            (ask ? ask : Ask(the_windows_question))("Open " + text + "?",
                                                    [text] { hand_over(text); });
            return;
    }
}

void open_file(const std::filesystem::path& path, std::span<const std::filesystem::path> own,
               const Ask& ask) {
    // A relative path or one that begins with "-" would reach the handler as something else.
    reveal(path.is_absolute() ? path.string() : std::filesystem::absolute(path).string(), own, ask);
}

std::string file_uri(const std::filesystem::path& path) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path.string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' || c == '.' ||
                           c == '~';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else {
            // Works byte by byte, high half first: a space, 0x20, becomes "%20", and a two-byte
            // UTF-8 letter becomes two escapes.
            out += {'%', DIGITS[c >> 4], DIGITS[c & 15]};
        }
    }
    return out;
}

void show_file(const std::filesystem::path& path) {
    const std::filesystem::path absolute =
        path.is_absolute() ? path : std::filesystem::absolute(path);
    const std::string folder = absolute.parent_path().string();
    // Commas would split dbus-send's array; the address has them encoded.
    const std::vector<std::string> argv{"dbus-send",
                                        "--session",
                                        "--print-reply",
                                        "--dest=org.freedesktop.FileManager1",
                                        "--type=method_call",
                                        "/org/freedesktop/FileManager1",
                                        "org.freedesktop.FileManager1.ShowItems",
                                        "array:string:" + file_uri(absolute),
                                        "string:"};
    // Holds its strings by value because it may run after show_file has returned, from the
    // callback below.
    const auto fallback = [folder, shown = absolute.string()] {
        auto started = start_searched({"xdg-open", folder}, [shown](int status) {
            if (status != 0) say("Cannot show " + shown);
        });
        if (!started) say("Cannot show " + shown + ": " + started.error().to_string());
    };
    // --print-reply makes dbus-send wait for the answer, so a file manager that is absent or
    // rejects the call gives a nonzero status and the folder opens instead.
    auto started = start_searched(argv, [fallback](int status) {
        if (status != 0) fallback();
    });
    // Covers dbus-send not starting at all, when there is no exit status to report.
    if (!started) fallback();
}

}  // namespace quillmere::platform
