#pragma once
// The benchmarks' text engine: the installed fonts and the metric-compatible substitutes.

#include <filesystem>

#include "canvas/layout/engine.hpp"

namespace canvas::bench {

inline canvas::layout::TextEngine& engine() {
    static canvas::layout::TextEngine ENGINE = [] {
        auto made = canvas::layout::TextEngine::create();
        for (const auto* file : {"croscore/Arimo-Regular.ttf", "croscore/Arimo-Bold.ttf",
                                 "croscore/Tinos-Regular.ttf", "croscore/Cousine-Regular.ttf",
                                 "crosextra/Carlito-Regular.ttf", "crosextra/Carlito-Bold.ttf",
                                 "crosextra/Carlito-Italic.ttf", "crosextra/Caladea-Regular.ttf"})
            // A font the machine lacks is left out; the figures come from the fonts it has.
            (void)made.add_substitute(std::filesystem::path("/usr/share/fonts/truetype") / file);
        return made;
    }();
    return ENGINE;
}

}  // namespace canvas::bench
