#pragma once

// What another copy changed in one paragraph's text, as following a newer page and carrying
// this side's edits past it both read it.

#include <cstdint>
#include <string_view>

namespace canvas::editor {

// [start, end) of `was`, in UTF-16 units, became `delta` units longer in `now`: the longest
// common start and end of the two texts, never overlapping.
struct ChangedSpan {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t delta = 0;
};

[[nodiscard]] ChangedSpan changed_span(std::string_view was, std::string_view now);

}  // namespace canvas::editor
