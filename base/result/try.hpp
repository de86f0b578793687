#pragma once

// Passing a failure on in one line, in functions that return std::expected:
//
//   RETURN_IF_ERROR(write(out));              // on failure, returns std::unexpected(its error)
//   ASSIGN_OR_RETURN(auto page, read(file));  // page is the value; on failure, returns the error
//
// The expression is taken whole, commas and all, and evaluated once. A temporary's error and
// value are moved on, a named result's copied, so that it still holds them. The error goes back
// as std::unexpected of its own type, and so becomes the caller's where the caller's error is made
// from it. ASSIGN_OR_RETURN declares in the enclosing block: it is a statement of its own, never
// the body of an if or a loop.

#include <expected>
#include <utility>

#define BASE_RESULT_JOIN_(a, b) a##b
#define BASE_RESULT_JOIN(a, b) BASE_RESULT_JOIN_(a, b)

#define BASE_RESULT_RETURN_IF_ERROR_(result, ...)                                   \
    do {                                                                           \
        if (auto&& result = (__VA_ARGS__); !result) {                              \
            return std::unexpected(std::forward<decltype(result)>(result).error()); \
        }                                                                          \
    } while (false)

#define RETURN_IF_ERROR(...) \
    BASE_RESULT_RETURN_IF_ERROR_(BASE_RESULT_JOIN(base_result_, __COUNTER__), __VA_ARGS__)

#define BASE_RESULT_ASSIGN_OR_RETURN_(result, lhs, ...)                         \
    auto&& result = (__VA_ARGS__);                                             \
    if (!result) return std::unexpected(std::forward<decltype(result)>(result).error()); \
    lhs = *std::forward<decltype(result)>(result)

#define ASSIGN_OR_RETURN(lhs, ...) \
    BASE_RESULT_ASSIGN_OR_RETURN_(BASE_RESULT_JOIN(base_result_, __COUNTER__), lhs, __VA_ARGS__)
