#pragma once

// What a popup list remembers from one frame to the next, kept per list Id by the toolkit.

#include <cstddef>
#include <utility>
#include <vector>

namespace ui::list {

struct State {
    bool tracked = false;         // the highlighted item was known and handled last frame
    std::size_t tracked_item = 0;
    // The rows laid out last frame: item index and top relative to the list box (row top − scroll).
    std::vector<std::pair<std::size_t, double>> shown;
    double scroll = 0;
    double target = 0;
};

}  // namespace ui::list
