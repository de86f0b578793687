#pragma once

// What lies under a page point: a handle or border of an outline, a check box, an outline's
// text, a picture and its resize handle, a file, a placeholder, a date field or an object's tag;
// the chrome rectangle hit tests and drawing share; and the pointer cursor. Nothing here changes
// the view. Tolerances are scaled pixels, n × f page points with f = scale ÷ pixels per point.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "canvas/editor/text_outline.hpp"
#include "canvas/interaction/page_view.hpp"

namespace canvas::interaction {

struct PageHit final {
    struct DateField {
        std::uint8_t field = 0;
        friend bool operator==(const DateField&, const DateField&) = default;
    };
    struct WidthHandle {
        ExGuid outline;
        float grab = 0;  // point x less the frame's right edge
        friend bool operator==(const WidthHandle&, const WidthHandle&) = default;
    };
    struct ColumnBorder {
        ExGuid outline;
        ExGuid table;
        std::uint64_t column = 0;
        float width = 0;
        friend bool operator==(const ColumnBorder&, const ColumnBorder&) = default;
    };
    // The point relative to the outline's origin.
    struct OutlineText {
        ExGuid outline;
        Vec2 at{};
        friend bool operator==(const OutlineText&, const OutlineText&) = default;
    };
    struct MoveBar {
        ExGuid outline;
        Vec2 grab{};
        friend bool operator==(const MoveBar&, const MoveBar&) = default;
    };
    struct ReadOnly {
        std::size_t index = 0;
        friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
    };
    struct CheckBox {
        ExGuid outline;
        ExGuid item;
        friend bool operator==(const CheckBox&, const CheckBox&) = default;
    };
    // Handle (h, v): each −1, 0 or +1; (0, 0) is the body.
    struct Picture {
        std::array<std::int8_t, 2> handle{};
        ExGuid id;
        friend bool operator==(const Picture&, const Picture&) = default;
    };
    struct Attachment {
        ExGuid id;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };
    struct ObjectTag {
        ExGuid id;
        friend bool operator==(const ObjectTag&, const ObjectTag&) = default;
    };
    std::variant<DateField, WidthHandle, ColumnBorder, OutlineText, MoveBar, ReadOnly, CheckBox,
                 Picture, Attachment, ObjectTag>
        value;
    friend bool operator==(const PageHit&, const PageHit&) = default;
};

// The system cursor the pointer shows.
enum class PageCursor : std::uint8_t {
    Arrow = 0,
    IBeam = 1,
    Hand = 2,
    Move = 3,
    EastWest = 4,
    NorthSouth = 5,
    NorthWestSouthEast = 6,
    NorthEastSouthWest = 7,
    RowResize = 8,
    ColumnResize = 9,
    Crosshair = 10,
};

// An outline's chrome in page points, its stored position as origin: the box and the bottom of
// the move bar along its top.
struct Chrome {
    float left = 0, top = 0, right = 0, bottom = 0;
    float bar_bottom = 0;
    friend bool operator==(const Chrome&, const Chrome&) = default;
};
Chrome outline_chrome(const editor::TextOutline& outline, float u);

// The resize handle of a picture rectangle (left, top, right, bottom) at `point`; `extra` widens
// the tolerance by that many scaled pixels.
std::optional<std::array<std::int8_t, 2>> image_handle_at(const gpu::page::Rect& rect, float f,
                                                          Vec2 point, float extra = 0);

// The hit at a page point, without the focused picture's handles (`PageView::hit_test` puts
// those first).
std::optional<PageHit> page_hit(const PageView& view, Vec2 point, float f);

}  // namespace canvas::interaction
