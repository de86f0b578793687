// Every process of the tests ends with the sanitizers' leak check. It must survive threads that
// still hold thread-local blocks of a library loaded at run time, as a GL driver's threads do at
// the end of every window test: run as a child, this program loads such a library, starts threads
// that use its thread-local data and ends while they wait.

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "base/tests/support/processes.hpp"

namespace {

constexpr const char* CHILD = "QUILLMERE_EXIT_TEST_CHILD";

// The child's whole life, run before the tests start; it never returns.
[[noreturn]] void run_child() {
    void* library = ::dlopen(QUILLMERE_TLS_MODULE, RTLD_NOW);
    if (!library) std::_Exit(3);
    using Touch = char* (*)();
    const auto touch = reinterpret_cast<Touch>(::dlsym(library, "quillmere_touch_tls"));
    if (!touch) std::_Exit(4);
    // Heap blocks of assorted sizes between the threads place their thread-local blocks at many
    // offsets within a page.
    for (int i = 0; i < 64; ++i) {
        std::free(std::malloc(16 + (i * 7) % 40));
        std::thread([touch] {
            touch();
            for (;;) ::pause();
        }).detach();
    }
    ::sleep(1);
    std::exit(0);  // the leak check runs at exit, with every thread still waiting
}

const bool CHILD_RAN = [] {
    if (std::getenv(CHILD)) run_child();
    return false;
}();

TEST(LeakCheckAtExit, SurvivesThreadsHoldingALoadedLibrarysThreadLocalData) {
    ASSERT_FALSE(CHILD_RAN);
    base::testing::ScratchFolder scratch;
    const auto log = scratch / "child.log";
    const std::string command =
        std::string(CHILD) + "=1 /proc/" + std::to_string(::getpid()) + "/exe 2>" + log.string();
    const int status = std::system(command.c_str());
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(status, 0) << "the child ended with " << status << ":\n"
                         << text.str()
                         << "(under the sanitizers the tests run through ctest, which sets "
                            "ASAN_OPTIONS for them)";
    EXPECT_EQ(text.str().find("LeakSanitizer has encountered a fatal error"), std::string::npos)
        << text.str();
}

}  // namespace
