#pragma once

// The crypto library as this component starts it: every entry point that reaches the library's
// state calls `start_library` first.

namespace base::crypto {

// Starts the library, once, without its clean-up at exit: that would free its locks and tables
// under threads still hashing or drawing random bytes (a sync worker not waited for past the
// exit's deadline), which then crash or wait for ever; the end of the process frees them anyway.
void start_library() noexcept;

}  // namespace base::crypto
