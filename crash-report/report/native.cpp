/*
 * Puts together the report of a native fault in a fixed buffer and writes it out through the
 * system layer. Ordinary code prepares the inputs beforehand: texts and mapping lists go into
 * deques that only grow, and the handler loads atomic pointers to them. At a fault it fills the
 * buffer from top to bottom, walks the stack, skips its own frames, and uses a flag shared with
 * ordinary failures to decide whether the file is still to be written.
 */
#include "crash-report/report/native.hpp"

#include <backtrace.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "base/os/clock.hpp"
#include "base/os/thread.hpp"
#include "crash-report/report/report.hpp"

namespace crash_report::native {

namespace {

// Everything the handler reads is published whole through one pointer and never freed, so a
// fault on any thread reads a complete value without a lock.
std::atomic<const char*> PATH{nullptr};
std::atomic<const char*> HEADING{nullptr};
std::atomic<const char*> RENDERER_TEXT{nullptr};
std::atomic<const std::vector<base::os::Mapping>*> MAPPINGS{nullptr};
// Guards the two deques below; the handler never takes it. Adding at the end of a deque leaves its
// existing elements in place, so pointers published earlier stay good.
std::mutex KEEPING;
std::deque<std::string> TEXTS;
std::deque<std::vector<base::os::Mapping>> SNAPSHOTS;

const char* kept(std::string_view text) {
    const std::lock_guard held(KEEPING);
    TEXTS.emplace_back(text);
    return TEXTS.back().c_str();
}

constexpr std::size_t MOST_FRAMES = 48;
constexpr std::size_t ROOM = 16384;

// A fixed buffer the report is put together in, on the signal stack.
struct Out {
    char text[ROOM];
    std::size_t size = 0;

    void put(std::string_view piece) {
        for (const char c : piece) {
            if (size < ROOM) text[size++] = c;
        }
    }
    void put(const char* piece) {
        if (piece != nullptr) put(std::string_view(piece));
    }
    void decimal(std::uint64_t value) {
        // The largest 64-bit value has 20 decimal digits. They come out lowest first, hence the
        // backward copy.
        char digits[20];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0 && size < ROOM) text[size++] = digits[--n];
    }
    // `width` is a least number of digits, not a limit: 0x1f gives 0x001f at width 4 and 0x1f at
    // width 0.
    void hex(std::uint64_t value, std::size_t width) {
        char digits[16];
        std::size_t n = 0;
        do {
            digits[n++] = "0123456789abcdef"[value & 0xF];
            value >>= 4;
        } while (value != 0);
        put("0x");
        for (std::size_t pad = n; pad < width && size < ROOM; ++pad) text[size++] = '0';
        while (n > 0 && size < ROOM) text[size++] = digits[--n];
    }
    // "{module} + 0x{offset}", or "0x{address}, in no module".
    void address(std::uintptr_t at) {
        if (const auto* mappings = MAPPINGS.load()) {
            for (const base::os::Mapping& mapping : *mappings) {
                if (at >= mapping.start && at < mapping.end) {
                    put(mapping.name);
                    put(" + ");
                    // The mapping's own offset is added back: with start 0x5000 and offset 0x2000,
                    // address 0x5010 is written as 0x2010.
                    hex(at - mapping.start + mapping.offset, 0);
                    return;
                }
            }
        }
        hex(at, 0);
        put(", in no module");
    }
};

struct Frames {
    // The 16 slots beyond the printed limit leave room for the handler's own frames, which are
    // skipped only after the walk.
    std::uintptr_t pcs[MOST_FRAMES + 16] = {};
    std::size_t count = 0;
};

int step(void* data, std::uintptr_t pc) {
    auto& frames = *static_cast<Frames*>(data);
    if (frames.count == sizeof frames.pcs / sizeof frames.pcs[0]) return 1;
    // The unwinder's mark for the outermost frame is no frame.
    if (pc == 0 || pc == UINTPTR_MAX) return 0;
    frames.pcs[frames.count++] = pc;
    return 0;
}

void no_error(void*, const char*, int) {}

std::atomic<backtrace_state*> STATE{nullptr};

}  // namespace

bool install() {
    static const bool installed = [] {
        STATE.store(backtrace_create_state(nullptr, 1, no_error, nullptr));
        snapshot();
        return static_cast<bool>(base::os::on_fault(&fault));
    }();
    return installed;
}

bool arm(std::string_view path) {
    const char* none = nullptr;
    // Succeeds only while the pointer is null, so the first path stays. `kept` has released its
    // lock by the time `install` reaches `snapshot`, which takes the same one.
    PATH.compare_exchange_strong(none, kept(path));
    return install();
}

void set_heading(std::string_view heading) {
    const char* none = nullptr;
    HEADING.compare_exchange_strong(none, kept(heading));
}

void publish_renderer(std::string_view text) { RENDERER_TEXT.store(kept(text)); }

void snapshot() {
    const std::lock_guard held(KEEPING);
    SNAPSHOTS.push_back(base::os::executable_mappings());
    MAPPINGS.store(&SNAPSHOTS.back());
}

void fault(const base::os::Fault& fault) {
    Out out;
    const char* heading = HEADING.load();
    out.put(heading != nullptr ? heading : "Quillmere\n");
    out.put("Renderer: ");
    out.put(RENDERER_TEXT.load());
    out.put("\nThread: ");
    const char* thread = base::os::thread_record();
    out.put(thread[0] != '\0' ? thread : base::os::is_main_thread() ? "main" : "unnamed");
    out.put("\nUptime: ");
    const std::int64_t started = STARTED.load();
    const std::int64_t now = base::os::monotonic_time().count();
    out.decimal(started != 0 && now > started
                    ? static_cast<std::uint64_t>(now - started) / 1'000'000'000
                    : 0);
    out.put(" s\nPanic: Native fault ");
    out.put(fault.name);
    out.put(" touching ");
    out.hex(fault.address, 16);
    out.put("\nAt: ");
    out.address(fault.instruction);
    out.put("\n\nBacktrace:\n");

    Frames frames;
    if (auto* state = STATE.load()) backtrace_simple(state, 0, step, no_error, &frames);
    // The handler's own frames and the system's signal frame come first.
    std::size_t first = 0;
    for (std::size_t i = 0; i < frames.count; ++i) {
        // The library gives a return address less one, to fall inside the call, but an interrupted
        // instruction as it is, so both forms are compared. Without a match `first` stays 0 and
        // the walk is printed from its start.
        if (frames.pcs[i] == fault.instruction || frames.pcs[i] + 1 == fault.instruction) {
            first = i;
            break;
        }
    }
    for (std::size_t i = first, n = 0; i < frames.count; ++i, ++n) {
        if (n == MOST_FRAMES) {
            out.put("   \u2026\n");
            break;
        }
        out.decimal(n);
        out.put(": ");
        out.address(frames.pcs[i]);
        out.put("\n");
    }

    // Swapped even when no path is set. Ordinary failures swap the same flag, so whichever comes
    // first in the run is the only one that may write the file.
    const bool first_report = !KEPT.exchange(true);
    const char* path = PATH.load();
    if (first_report && path != nullptr) {
        const int fd = base::os::create_report_file(path);
        if (fd >= 0) {
            base::os::write_fully(fd, out.text, out.size);
            base::os::sync_and_close(fd);
        }
    }
    base::os::write_fully(base::os::STANDARD_ERROR, out.text, out.size);
}

}  // namespace crash_report::native
