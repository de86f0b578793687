#pragma once

// A test value that counts its holders, for the tests of shared and boxed storage.

#include <memory>
#include <string>

namespace onestore::testing {

// Each value holds the one counter of its test: a value made twice, or never destroyed, shows in
// the count of holders. Values compare by name.
struct Counted {
    std::shared_ptr<int> counter;
    std::string name;
    friend bool operator==(const Counted& a, const Counted& b) { return a.name == b.name; }
};

}  // namespace onestore::testing
