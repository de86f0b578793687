#pragma once

// The scroll bar of a scrolled box (the current box): an overlay thumb, or the system's bar
// through the toolkit's scroll-bar painter when one is installed. The caller owns the value,
// range and page and applies the value returned in the frame the user moved it.

#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "ui/lib/ui.hpp"

namespace ui::widgets {

// The overlay thumb along a box `along` units long: the track (4 units in from each end, 10
// shorter with a corner), the thumb's length (at least 28 unless the track is shorter) and its
// offset from the box's start. None when the track has no room.
struct Thumb {
    float track = 0;
    float length = 0;
    float offset = 0;
};
std::optional<Thumb> thumb(float along, float value, std::pair<float, float> range, float page,
                           bool corner);

std::optional<float> scrollbar_as(Ui& ui, Id bar, Id corner_box, bool vertical, float value,
                                  std::pair<float, float> range, float page, bool corner,
                                  const Colour& colour);

template <typename Key>
std::optional<float> scrollbar(Ui& ui, const Key& key, bool vertical, float value,
                               std::pair<float, float> range, float page, bool corner,
                               const Colour& colour) {
    using Stored = std::conditional_t<std::is_array_v<Key>, std::string_view, Key>;
    const Id parent = ui.current();
    return scrollbar_as(ui, Id::child(parent, key),
                        Id::child(parent, std::tuple<std::string_view, Stored>("corner", key)),
                        vertical,
                        value, range, page, corner, colour);
}

}  // namespace ui::widgets
