#pragma once

// Native faults (a bad address, a bad instruction, a division by zero) as the crash report sees
// them, and the few calls that are safe while one is handled: a fault stops the thread wherever
// it was, locks and heap included, so its handler allocates nothing and takes no lock. POSIX
// signals in fault_posix.cpp; a Windows form (an unhandled-exception filter) sits beside it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/os/file.hpp"

namespace base::os {

struct Fault {
    int signal = 0;
    // "SIGSEGV" and the like.
    const char* name = "";
    // The address the fault concerns (the data address touched, for a bad access).
    std::uintptr_t address = 0;
    // Where the faulting instruction lies; 0 when the system will not say.
    std::uintptr_t instruction = 0;
};
using FaultHandler = void (*)(const Fault& fault);

// Runs `handler` on a signal stack for SIGSEGV, SIGBUS, SIGILL and SIGFPE; when it returns the
// signal's default action ends the process. Gives the calling thread its signal stack too.
[[nodiscard]] Result<void> on_fault(FaultHandler handler);

// Gives the calling thread a signal stack of its own, released when it ends, so that a fault of
// a thread that overran its stack is still reported. Once a handler is installed, every thread
// the platform starts gets one; before, none does.
void give_signal_stack();

// Safe inside a fault handler: create or truncate a file (-1 when it cannot), write all of a
// buffer (retrying interrupted writes; failures are dropped), flush it to disk and close it.
int create_report_file(const char* path);
void write_fully(int fd, const char* data, std::size_t size);
void sync_and_close(int fd);
// Standard error's descriptor, for the same writes.
inline constexpr int STANDARD_ERROR = 2;

// Whether the caller is the process's first thread; safe inside a fault handler.
bool is_main_thread();

// One mapping of executable code, named by its file's base name.
struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    // The file offset `start` maps.
    std::uintptr_t offset = 0;
    char name[64] = {};
};
// The process's executable mappings now (read from the system, allocating: take it beforehand).
std::vector<Mapping> executable_mappings();

}  // namespace base::os
