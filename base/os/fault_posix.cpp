/*
 * Turns four fatal signals into a call of one installed handler, and supplies the low-level file
 * calls and the mapping list a crash report needs. Installing stores the handler, gives the
 * calling thread a signal stack and then registers the dispatcher. On a fault the dispatcher
 * describes it, calls the handler and puts the default action back. The handler pointer is shared
 * by the whole process, while each signal stack belongs to one thread.
 */
#if !defined(_WIN32)

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "base/os/fault.hpp"

namespace base::os {

namespace {

// Atomic because a fault on any thread may read it; null also means that no signal stacks are
// handed out.
std::atomic<FaultHandler> HANDLER{nullptr};

// Room for the handler's formatting and the unwinder, with the sanitizers' frames on top.
constexpr std::size_t SIGNAL_STACK = 256 * 1024;

struct SignalStack {
    void* memory = nullptr;
    ~SignalStack() {
        if (memory == nullptr) return;
        stack_t off{};
        // The system must let go of the stack before its memory is freed, or a later signal on
        // this thread would run on freed memory.
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        std::free(memory);
    }
};
// Alternate stacks are set per thread, so the owner is thread-local and its destructor runs as the
// thread ends.
thread_local SignalStack STACK;

constexpr int SIGNALS[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};

// Returns string literals, so naming a signal allocates nothing inside the handler.
const char* signal_name(int signal) {
    switch (signal) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        default: return "signal";
    }
}

void dispatch(int signal, siginfo_t* info, void* raw) {
    Fault fault;
    fault.signal = signal;
    fault.name = signal_name(signal);
    fault.address = reinterpret_cast<std::uintptr_t>(info->si_addr);
#if defined(__x86_64__)
    fault.instruction =
        static_cast<std::uintptr_t>(static_cast<ucontext_t*>(raw)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    fault.instruction = static_cast<std::uintptr_t>(static_cast<ucontext_t*>(raw)->uc_mcontext.pc);
#else
    (void)raw;
#endif
    if (const FaultHandler handler = HANDLER.load()) handler(fault);
    // The default action ends the process once the handler returns and the instruction runs again.
    struct sigaction plain {};
    // The signal is blocked while its own handler runs, so the raise below stays pending until
    // this function returns. Without the reset it would enter the dispatcher again instead of
    // ending the process.
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
}

}  // namespace

Result<void> on_fault(FaultHandler handler) {
    // Must come before the stack call, which does nothing while the handler is null.
    HANDLER.store(handler);
    give_signal_stack();
    struct sigaction action {};
    action.sa_sigaction = dispatch;
    // SA_SIGINFO supplies the address and the register context; SA_ONSTACK moves the handler off a
    // stack that may be exhausted.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : SIGNALS) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return std::unexpected(Error::from_code(errno));
        }
    }
    return {};
}

void give_signal_stack() {
    // Only a process that handles faults needs one; the others keep their memory.
    if (STACK.memory != nullptr || HANDLER.load() == nullptr) return;
    void* memory = std::malloc(SIGNAL_STACK);
    // Without memory the thread simply goes on without a signal stack.
    if (memory == nullptr) return;
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = SIGNAL_STACK;
    if (::sigaltstack(&stack, nullptr) != 0) {
        std::free(memory);
        return;
    }
    // Recorded only once the system has accepted the stack, so after a failure a later call tries
    // again.
    STACK.memory = memory;
}

int create_report_file(const char* path) {
    int fd = -1;
    do {
        fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

void write_fully(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0 && errno == EINTR) continue;
        // A zero count stops the loop too, as it would otherwise spin without progress.
        if (wrote <= 0) return;
        data += wrote;
        size -= static_cast<std::size_t>(wrote);
    }
}

void sync_and_close(int fd) {
    ::fsync(fd);
    ::close(fd);
}

// On Linux the first thread's id equals the process id.
bool is_main_thread() { return ::syscall(SYS_gettid) == ::getpid(); }

std::vector<Mapping> executable_mappings() {
    std::vector<Mapping> mappings;
    // If the listing cannot be opened, the first read fails and the result is empty.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    // "start-end perms offset device inode   path"
    while (std::getline(maps, line)) {
        const std::string_view text = line;
        const std::size_t dash = text.find('-');
        const std::size_t space = text.find(' ');
        if (dash == std::string_view::npos || space == std::string_view::npos || dash > space) {
            continue;
        }
        // In "1000-3000 r-xp 00000200 ..." the first space is at 9, the x at 12 and the offset
        // starts at 15, which is the space plus 6 below.
        if (text.size() < space + 5 || text[space + 3] != 'x') continue;
        Mapping mapping;
        const char* at = text.data();
        if (std::from_chars(at, at + dash, mapping.start, 16).ec != std::errc{}) continue;
        if (std::from_chars(at + dash + 1, at + space, mapping.end, 16).ec != std::errc{}) continue;
        const std::size_t offset_at = space + 6;
        const std::size_t offset_end = text.find(' ', offset_at);
        if (offset_end == std::string_view::npos ||
            std::from_chars(at + offset_at, at + offset_end, mapping.offset, 16).ec !=
                std::errc{}) {
            continue;
        }
        const std::size_t slash = text.find('/');
        // Mappings without a file path, such as anonymous memory or [vdso], are left out.
        if (slash == std::string_view::npos) continue;
        std::string_view name = text.substr(slash);
        if (const std::size_t last = name.rfind('/'); last != std::string_view::npos) {
            name = name.substr(last + 1);
        }
        // Keeps at most 63 bytes of the name, leaving room for the final null.
        const std::size_t kept = std::min(name.size(), sizeof mapping.name - 1);
        name.copy(mapping.name, kept);
        mapping.name[kept] = '\0';
        mappings.push_back(mapping);
    }
    return mappings;
}

}  // namespace base::os

#endif
