/*
 * Registers the program with the user's desktop by writing small text files and running the
 * desktop's own update tools. offer_to_open drives it: it builds each text, hands it to put, which
 * writes only what differs, and then runs the tools on the folders just filled. The link handler
 * is different, because its file belongs to the user: the list is read first and gets one added
 * line, or is left as it is. Failures go through cannot to standard error and do not stop the
 * later steps.
 */
#include <cstdio>
#include <span>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "quillmere/platform/associations.hpp"
#include "quillmere/platform/programs.hpp"

namespace quillmere::platform {

namespace {

// 1 MiB (1,048,576 bytes), the limit read_text passes for the desktop entry, the package and the
// user's list alike.
constexpr std::uint64_t LIST_LIMIT = 1 << 20;

// put compares the file on disk with this text, so a change here makes the next run write the
// package again and refresh the MIME database.
constexpr std::string_view PACKAGE =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/onenote\">\n"
    "    <comment>OneNote notebook</comment>\n"
    "    <glob pattern=\"*.one\"/>\n"
    "    <glob pattern=\"*.onetoc2\"/>\n"
    "    <glob pattern=\"*.onepkg\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

constexpr std::string_view DEFAULTS = "[Default Applications]";

// The number is a system error code, or a tool's exit status when run_tool reports one that ran
// and failed.
void cannot(std::string_view what, const base::os::Error& error) {
    const std::string line = "Cannot register " + std::string(what) + ": error " +
                             std::to_string(error.code) + "\n";
    std::fputs(line.c_str(), stderr);
}

// The file's text; empty when it is missing, none when it cannot be read.
std::optional<std::string> read_text(const std::filesystem::path& path) {
    auto bytes = base::os::read_whole(path, LIST_LIMIT);
    if (!bytes) {
        // A missing file counts as empty so that a first mimeapps.list can be made from nothing.
        // Other failures must stay distinct, or an unreadable list would be replaced by one
        // holding only our line.
        if (bytes.error().kind == base::os::Kind::NotFound) return std::string();
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

// Writes `text` to `folder`/`name` unless it already holds it; whether it was written.
bool put(const std::filesystem::path& folder, std::string_view name, std::string_view text,
         std::string_view what) {
    const std::filesystem::path path = folder / name;
    // An unreadable file compares as different, so a write is still tried.
    if (read_text(path) == text) return false;
    if (auto made = base::os::create_folders(folder); !made) {
        cannot(what, made.error());
        // False means either unchanged or failed. The caller uses the result only to decide
        // whether the MIME database needs an update.
        return false;
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto written = base::os::replace_file(path, std::span(bytes, text.size())); !written) {
        cannot(what, written.error());
        return false;
    }
    return true;
}

void run_tool(std::string_view tool, const std::filesystem::path& folder) {
    // A desktop without the tool reads the files itself.
    if (!on_path(tool)) return;
    auto ran = run_program({std::string(tool), folder.string()}, false);
    if (!ran) {
        cannot(tool, ran.error());
    } else if (ran->status != 0) {
        cannot(tool, base::os::Error{base::os::Kind::Other, ran->status, {}});
    }
}

}  // namespace

// The path /opt/50%/a$b becomes "/opt/50%%/a\$b", quotes included. The percent sign is doubled
// because a single one starts a field code in an Exec value.
std::string exec_argument(std::string_view argument) {
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string desktop_entry(const std::filesystem::path& program) {
    // The value's own escapes come after the argument's quoting.
    std::string exec;
    // The %U is added after quoting, so it stays a field code that the desktop replaces with the
    // chosen files or link. Each backslash from the quoting is doubled here: \$ is written as \\$,
    // and a backslash in the path ends up as four.
    for (const char c : exec_argument(program.string()) + " %U") {
        switch (c) {
            case '\\': exec += "\\\\"; break;
            case '\n': exec += "\\n"; break;
            case '\t': exec += "\\t"; break;
            case '\r': exec += "\\r"; break;
            default: exec += c;
        }
    }
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillmere\n"
           "GenericName=Notebook\n"
           "Comment=Open, edit and share OneNote notebooks\n"
           "Exec=" +
           exec +
           "\n"
           "Terminal=false\n"
           "Categories=Office;\n"
           "MimeType=" +
           std::string(ONENOTE_TYPE) + ";" + std::string(SCHEME_TYPE) +
           ";\n"
           "StartupNotify=true\n";
}

std::string_view mime_package() {
    return PACKAGE;
}

std::optional<std::string> with_scheme_handler(std::string_view mimeapps) {
    // Any line for the type, in whichever group, is the user's or another program's choice.
    std::size_t defaults = std::string_view::npos;
    // Goes through the list line by line. Only whether defaults is npos matters: any other value
    // means that the current line lies in the default applications group.
    for (std::size_t start = 0; start < mimeapps.size();) {
        const std::size_t end = std::min(mimeapps.find('\n', start), mimeapps.size());
        std::string_view line = mimeapps.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line == DEFAULTS) defaults = end;
        const std::size_t equals = line.find('=');
        if (equals != std::string_view::npos && defaults != std::string_view::npos) {
            std::string_view key = line.substr(0, equals);
            while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
            // Only the key is compared, so a line with an empty value also counts as a choice
            // already made.
            if (key == SCHEME_TYPE) return std::nullopt;
        }
        if (!line.empty() && line.front() == '[' && line != DEFAULTS) {
            defaults = std::string_view::npos;
        }
        // Steps over the newline. After a last line without one, start is one past the size and
        // the loop ends.
        start = end + 1;
    }
    const std::string entry = std::string(SCHEME_TYPE) + "=" + std::string(DESKTOP_FILE) + "\n";
    std::string out(mimeapps);
    const std::size_t header = out.find(std::string(DEFAULTS) + "\n");
    // The header must begin a line; testing for 0 first keeps out[header - 1] from reading before
    // the text.
    const bool at_start = header == 0 || (header != std::string::npos && out[header - 1] == '\n');
    if (at_start) {
        // The entry becomes the first line of the group. With the header at the very start, that
        // is position 23: 22 characters and the newline.
        out.insert(header + DEFAULTS.size() + 1, entry);
        return out;
    }
    // An unfinished last line is ended first, or the new header would be glued to it. A blank line
    // then sets the group apart, except in an empty list.
    if (!out.empty() && out.back() != '\n') out += '\n';
    if (!out.empty()) out += '\n';
    return out + std::string(DEFAULTS) + "\n" + entry;
}

bool below_cache_tag(const std::filesystem::path& program) {
    std::filesystem::path folder = program.parent_path();
    while (true) {
        // With an error code, a folder that cannot be examined counts as having no tag instead of
        // throwing.
        std::error_code failed;
        if (std::filesystem::exists(folder / "CACHEDIR.TAG", failed)) return true;
        // The root is its own parent, which ends an absolute path; a relative one ends when no
        // parent is left.
        if (!folder.has_parent_path() || folder.parent_path() == folder) return false;
        folder = folder.parent_path();
    }
}

void offer_to_open(const std::filesystem::path& program, const Environment& environment) {
    if (const auto data = data_home(environment)) {
        (void)put(*data / "applications", DESKTOP_FILE, desktop_entry(program),
                  "applications/quillmere.desktop");
        const bool changed = put(*data / "mime" / "packages", "quillmere.xml", mime_package(),
                                 "mime/packages/quillmere.xml");
        std::error_code failed;
        // The missing cache is a reason of its own: if an earlier run wrote the package but the
        // tool failed, the file is now unchanged and the update would otherwise not be tried
        // again.
        if (changed || !std::filesystem::exists(*data / "mime" / "mime.cache", failed)) {
            run_tool("update-mime-database", *data / "mime");
        }
        run_tool("update-desktop-database", *data / "applications");
    }
    if (const auto config = config_home(environment)) {
        // A list that cannot be read is left alone: it is the user's.
        const auto list = read_text(*config / "mimeapps.list");
        // None covers both an unreadable list and one that already names a handler; in either case
        // nothing is written.
        if (auto added = list ? with_scheme_handler(*list) : std::nullopt) {
            (void)put(*config, "mimeapps.list", *added, "mimeapps.list");
        }
    }
}

}  // namespace quillmere::platform
