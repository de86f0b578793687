/*
 * Runs small functions built on RETURN_IF_ERROR and ASSIGN_OR_RETURN and checks what reaches their
 * caller. A counter passed into the steps records how often they ran, and its value goes into the
 * error text, so a result shows both which step failed and whether one ran twice. Later tests
 * cover a move-only value, a named result that must survive being passed through, and an error
 * type that differs between callee and caller.
 */
#include "base/result/try.hpp"

#include <gtest/gtest.h>

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace base::result {
namespace {

using Result = std::expected<int, std::string>;

// Counts the calls, so that a step evaluated twice or after a failure shows.
struct Steps {
    int calls = 0;
    [[nodiscard]] std::expected<void, std::string> step(bool ok) {
        // Counted before the outcome is decided, so a failing step counts too: a failure on the
        // second call reads "step 2".
        ++calls;
        if (!ok) return std::unexpected("step " + std::to_string(calls));
        return {};
    }
    [[nodiscard]] Result number(bool ok, int value) {
        ++calls;
        if (!ok) return std::unexpected("number " + std::to_string(calls));
        return value;
    }
};

[[nodiscard]] Result void_steps(Steps& s, bool first, bool second) {
    RETURN_IF_ERROR(s.step(first));
    RETURN_IF_ERROR(s.step(second));
    return 10;
}

[[nodiscard]] Result valued_step(Steps& s, bool ok) {
    // The step's value 5 is dropped; success shows as 20, so a 5 leaking out as the result would
    // fail the test.
    RETURN_IF_ERROR(s.number(ok, 5));
    return 20;
}

[[nodiscard]] Result assigned(Steps& s, bool first, bool second) {
    // The first use declares its target and the second assigns to an existing variable; both forms
    // must compile in one scope. With 3 and 4 the result is 3 * 10 + 4 = 34, which also tells the
    // two values apart.
    ASSIGN_OR_RETURN(const int a, s.number(first, 3));
    int b = 0;
    ASSIGN_OR_RETURN(b, s.number(second, 4));
    return a * 10 + b;
}

// Commas inside the expression are the expression's.
[[nodiscard]] Result with_commas(Steps& s, bool ok) {
    ASSIGN_OR_RETURN(auto pair,
                     ok ? std::expected<std::pair<int, int>, std::string>(std::pair{1, 2})
                        : std::unexpected(std::string{"commas"}));
    // The map has one entry, so the size passed is 1 and is then discarded; the result stays 1 + 2
    // = 3. When `ok` is false the function has already returned, which is why that row expects 0
    // calls.
    RETURN_IF_ERROR(s.number(ok, std::map<int, int>{{1, 2}}.size()));
    return pair.first + pair.second;
}

TEST(Try, PassesOnTheFirstFailureAndEvaluatesEachStepOnce) {
    struct Case {
        const char* name;
        // A plain function pointer, so the rows' lambdas can capture nothing and get their counter
        // as an argument.
        Result (*run)(Steps&);
        Result result;
        int calls;
    };
    const Case cases[] = {
        {"void, both succeed", [](Steps& s) { return void_steps(s, true, true); }, 10, 2},
        {"void, the first fails", [](Steps& s) { return void_steps(s, false, true); },
         std::unexpected("step 1"), 1},
        {"void, the second fails", [](Steps& s) { return void_steps(s, true, false); },
         std::unexpected("step 2"), 2},
        {"valued, succeeds", [](Steps& s) { return valued_step(s, true); }, 20, 1},
        {"valued, fails", [](Steps& s) { return valued_step(s, false); },
         std::unexpected("number 1"), 1},
        {"assigned, both succeed", [](Steps& s) { return assigned(s, true, true); }, 34, 2},
        {"assigned, the first fails", [](Steps& s) { return assigned(s, false, true); },
         std::unexpected("number 1"), 1},
        {"assigned, the second fails", [](Steps& s) { return assigned(s, true, false); },
         std::unexpected("number 2"), 2},
        {"commas, succeed", [](Steps& s) { return with_commas(s, true); }, 3, 1},
        {"commas, fail", [](Steps& s) { return with_commas(s, false); },
         std::unexpected("commas"), 0},
    };
    for (const auto& c : cases) {
        // A fresh counter for each row keeps the numbers in the expected errors starting at 1.
        Steps steps;
        EXPECT_EQ(c.run(steps), c.result) << c.name;
        EXPECT_EQ(steps.calls, c.calls) << c.name;
    }
}

[[nodiscard]] std::expected<std::unique_ptr<int>, std::string> boxed(bool ok) {
    if (!ok) return std::unexpected("no box");
    return std::make_unique<int>(7);
}

[[nodiscard]] std::expected<int, std::string> unboxed(bool ok) {
    // A unique_ptr cannot be copied, so this compiles only if the value is moved out of the
    // temporary result.
    ASSIGN_OR_RETURN(std::unique_ptr<int> box, boxed(ok));
    return *box;
}

TEST(Try, MovesAValueThatCannotBeCopied) {
    EXPECT_EQ(unboxed(true), 7);
    EXPECT_EQ(unboxed(false), std::unexpected("no box"));
}

// A named result is read, not moved from: it keeps its error and value for later use.
TEST(Try, LeavesANamedResultAsItWas) {
    // Forty characters exceed the inline buffer of the usual std::string implementations, so a
    // move would leave the source visibly empty.
    std::expected<std::string, std::string> failed = std::unexpected(std::string(40, 'e'));
    const auto pass_on = [&]() -> std::expected<void, std::string> {
        // Only the error type matches the lambda's return type; the string value has no place in a
        // void result.
        RETURN_IF_ERROR(failed);
        return {};
    };
    EXPECT_EQ(pass_on(), std::unexpected(std::string(40, 'e')));
    EXPECT_EQ(failed.error(), std::string(40, 'e'));

    std::expected<std::string, std::string> held = std::string(40, 'v');
    const auto copy_out = [&]() -> std::expected<std::string, std::string> {
        ASSIGN_OR_RETURN(std::string value, held);
        return value;
    };
    EXPECT_EQ(copy_out(), std::string(40, 'v'));
    // Checked after the copy was returned, since only then would a move have emptied `held`.
    EXPECT_EQ(held.value(), std::string(40, 'v'));
}

// The caller's error is made from the callee's, as a layer wraps the one below.
struct Low {
    int code;
};
struct High {
    // Not explicit, so a Low converts to a High implicitly. Adding 100 proves the conversion ran
    // once: 4 becomes 104, twice would give 204.
    High(Low low) : code(low.code + 100) {}
    int code;
};

[[nodiscard]] std::expected<int, Low> low(bool ok) {
    if (!ok) return std::unexpected(Low{4});
    return 1;
}

// `assign` picks which macro carries the error across. On success the paths differ: 1 + 1 = 2 when
// assigning, 0 otherwise.
[[nodiscard]] std::expected<int, High> high(bool ok, bool assign) {
    if (assign) {
        ASSIGN_OR_RETURN(const int value, low(ok));
        return value + 1;
    }
    RETURN_IF_ERROR(low(ok));
    return 0;
}

TEST(Try, ConvertsTheErrorToTheCallers) {
    for (const bool assign : {false, true}) {
        EXPECT_EQ(high(true, assign).value(), assign ? 2 : 0);
        const auto failed = high(false, assign);
        ASSERT_FALSE(failed.has_value());
        EXPECT_EQ(failed.error().code, 104);
    }
}

}  // namespace
}  // namespace base::result
