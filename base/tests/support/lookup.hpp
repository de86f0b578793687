#pragma once

// Look-ups for tests over real files: a key a file does not hold is a test failure that names
// what was missing, never an exception that ends the program's remaining cases.

#include <gtest/gtest.h>

#include <string_view>

namespace base::testing {

// The value at `key`, or null after a failure that names `what` and the key.
template <class Map, class Key>
auto found(Map& map, const Key& key, std::string_view what) -> decltype(&map.find(key)->second) {
    const auto at = map.find(key);
    if (at == map.end()) {
        ADD_FAILURE() << "no " << what << " " << ::testing::PrintToString(key);
        return nullptr;
    }
    return &at->second;
}

}  // namespace base::testing
