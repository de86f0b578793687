#pragma once

// The engine whole pages are laid out with in the tests: the outline faces and Arimo for
// "Arial", the face of placeholder messages.

#include <gtest/gtest.h>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/outline.hpp"

namespace canvas::testing {

inline layout::TextEngine& page_engine() {
    static auto engine = [] {
        auto made = outline_engine();
        EXPECT_TRUE(made.add_substitute(CROSCORE / "Arimo-Regular.ttf"));
        return made;
    }();
    return engine;
}

}  // namespace canvas::testing
