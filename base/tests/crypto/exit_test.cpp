// A process may end while threads still draw random bytes or hash: a section's sync worker told
// to stop is not waited for past the exit's deadline. Run as a child, this program starts such
// threads and ends while they work; it must end cleanly, not in the crypto library's own
// clean-up pulled from under them.

#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/crypto/crypto.hpp"
#include "base/tests/support/processes.hpp"

namespace {

constexpr const char* CHILD = "QUILLMERE_CRYPTO_EXIT_CHILD";

// The child's whole life, run before the tests start; it never returns.
[[noreturn]] void run_child() {
    for (int i = 0; i < 8; ++i) {
        std::thread([i] {
            std::array<std::uint8_t, 16> bytes{};
            std::array<std::uint8_t, base::crypto::SHA1_SIZE> digest{};
            for (;;) {
                if (i % 2 == 0) {
                    (void)base::crypto::random_bytes(bytes);
                } else {
                    base::crypto::Sha1 hasher;
                    hasher.update(bytes);
                    hasher.finish(digest);
                }
            }
        }).detach();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::exit(0);  // the threads are still in the library
}

const bool CHILD_RAN = [] {
    if (std::getenv(CHILD)) run_child();
    return false;
}();

TEST(CryptoAtExit, AProcessEndsCleanlyWhileThreadsStillUseTheLibrary) {
    ASSERT_FALSE(CHILD_RAN);
    base::testing::ScratchFolder scratch;
    const auto log = scratch / "child.log";
    // A child that hangs is ended after 20 s, which fails too.
    const std::string command = "timeout 20 env " + std::string(CHILD) + "=1 /proc/" +
                                std::to_string(::getpid()) + "/exe 2>" + log.string();
    for (int run = 0; run < 20; ++run) {
        const int status = std::system(command.c_str());
        std::ifstream in(log);
        std::stringstream text;
        text << in.rdbuf();
        ASSERT_EQ(status, 0) << "run " << run << ": the child ended with " << status << ":\n"
                             << text.str();
    }
}

}  // namespace
