// Phase timing lines: whole microseconds, never negative.

#include <gtest/gtest.h>

#include "quillmere/profile.hpp"

namespace quillmere {
namespace {

TEST(Profile, ALineIsTheNameAndWholeMicrosecondsBetweenTabs) {
    using namespace std::chrono_literals;
    const auto from = std::chrono::steady_clock::time_point{} + 1000s;
    struct Case {
        std::chrono::nanoseconds span;
        const char* line;
    };
    const Case cases[] = {
        {1500us, "profile\tbuild\t1500\n"},
        {999ns, "profile\tbuild\t0\n"},
        {2s + 1999ns, "profile\tbuild\t2000001\n"},
        {-5ms, "profile\tbuild\t0\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_line("build", from, from + c.span), c.line) << c.span.count();
    }
}

}  // namespace
}  // namespace quillmere
