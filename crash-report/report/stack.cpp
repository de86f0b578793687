/*
 * Walks the calling thread's stack with libbacktrace, turns it into text, then cuts that text down
 * to the code that failed. One shared state is created once and used by each walk; a Walk passes
 * through the C callbacks as their void pointer and gathers the lines. Trimming sees only text, so
 * it depends on the exact form that the frame callback writes.
 */
#include "crash-report/report/stack.hpp"

#include <backtrace.h>
#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace crash_report::stack {

namespace {

constexpr std::size_t MOST_FRAMES = 48;
constexpr std::size_t MOST_BYTES = 32768;
constexpr std::string_view CUT = "   \u2026";

std::once_flag PREPARED;
std::atomic<backtrace_state*> STATE{nullptr};

// Errors are dropped here: a failed walk leaves fewer lines, and a failed creation shows as a null
// state, for which capture returns an empty list.
void no_error(void*, const char*, int) {}

std::string demangled(const char* name) {
    if (name == nullptr) return "<unknown>";
    int status = 0;
    std::unique_ptr<char, decltype(&std::free)> plain(
        abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
    // A C name such as main is not mangled, so status is nonzero and the name is kept as it
    // stands.
    return status == 0 && plain ? std::string(plain.get()) : std::string(name);
}

struct Walk {
    backtrace_state* state = nullptr;
    std::vector<std::string> lines;
    std::size_t index = 0;
    // The symbol table's name of the last frame without debug information.
    std::string symbol;
};

void named(void* data, std::uintptr_t, const char* name, std::uintptr_t, std::uintptr_t) {
    static_cast<Walk*>(data)->symbol = name ? name : "";
}

int frame(void* data, std::uintptr_t pc, const char* file, int line, const char* function) {
    auto& walk = *static_cast<Walk*>(data);
    std::string symbol;
    if (function != nullptr) {
        symbol = demangled(function);
    } else {
        // Cleared first because a failed lookup ends in no_error, which leaves symbol alone: an
        // earlier frame's name would then be printed for this one.
        walk.symbol.clear();
        backtrace_syminfo(walk.state, pc, named, no_error, &walk);
        symbol = walk.symbol.empty() ? "<unknown>" : demangled(walk.symbol.c_str());
    }
    walk.lines.push_back(std::to_string(walk.index++) + ": " + symbol);
    if (file != nullptr) {
        walk.lines.push_back("      at " + std::string(file) + ":" + std::to_string(line));
    }
    // Zero tells libbacktrace to go on to the next frame; another value would end the walk.
    return 0;
}

// A header line: digits, then ": ", after leading spaces.
bool header(std::string_view line) {
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    std::size_t at = first;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    return at > first && line.substr(at).starts_with(": ");
}

}  // namespace

void prepare() {
    std::call_once(PREPARED, [] {
        STATE.store(backtrace_create_state(nullptr, 1, no_error, nullptr));
    });
}

std::vector<std::string> capture() {
    prepare();
    Walk walk;
    walk.state = STATE.load();
    if (walk.state == nullptr) return {};
    backtrace_full(walk.state, 0, frame, no_error, &walk);
    return walk.lines;
}

bool dispatches(std::string_view line) {
    for (const std::string_view marker :
         {"crash_report::", "base::broken_invariant", "__cxa_throw", "__cxa_rethrow",
          "std::terminate", "__cxxabiv1::", "backtrace_full", "quillmere_invariant"}) {
        if (line.find(marker) != std::string_view::npos) return true;
    }
    return false;
}

std::string trim(const std::vector<std::string>& lines) {
    std::size_t begin = 0;
    // Searching from the end finds the outermost matching frame. begin is then the line after its
    // header, often that frame's own source line, which is skipped below because started is still
    // false.
    for (std::size_t i = lines.size(); i > 0; --i) {
        if (header(lines[i - 1]) && dispatches(lines[i - 1])) {
            begin = i;
            break;
        }
    }
    std::string out;
    std::size_t frames = 0;
    bool dropping = false;
    bool started = false;
    for (std::size_t i = begin; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (header(line)) {
            started = true;
            dropping = line.ends_with(": <unknown>");
            if (dropping) continue;
            // Frames dropped as unknown are not counted. After 48 kept headers, the 49th writes
            // the cut mark instead of itself and ends the text.
            if (++frames > MOST_FRAMES || out.size() > MOST_BYTES) {
                out.append(CUT);
                out += '\n';
                return out;
            }
        } else if (!started || dropping) {
            continue;
        } else if (out.size() > MOST_BYTES) {
            out.append(CUT);
            out += '\n';
            return out;
        }
        out += line;
        out += '\n';
    }
    return out;
}

}  // namespace crash_report::stack
