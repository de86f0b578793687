/*
 * Runs one frame of a scroll bar for the current box: it reads the pointer, works out a new value
 * and opens the bar as a detached child box. Without a painter the bar is a plain thumb placed by
 * thumb(); with one, the painter's reply supplies both the picture and the part extents used for
 * hit testing. The grab point and repeat time live in the bar Id's state between frames. Drawing
 * uses the value passed in, so a move shows once the caller passes the result back.
 */
#include "ui/widgets/scrollbar.hpp"

#include <algorithm>
#include <chrono>

namespace ui::widgets {

namespace {

// Smallest divisor for the thumb's travel: a thumb that fills its track has no travel, and 0/0
// would give NaN, which clamp does not remove.
constexpr float TINY = 1.1920929e-7f;

}  // namespace

// For along 200, range 0..300, page 100 and no corner, the track is 192, the length 100 * 192 /
// 400 = 48, and value 150 gives offset 0.5 * 144 + 4 = 76.
std::optional<Thumb> thumb(float along, float value, std::pair<float, float> range, float page,
                           bool corner) {
    const float span = range.second - range.first;
    // Written as a negation so that a NaN span is refused along with an empty or reversed range.
    if (!(span > 0)) return std::nullopt;
    const float track = along - 8 - (corner ? 10.0f : 0.0f);
    if (!(track > 0)) return std::nullopt;
    const float length = std::min(track, std::max(28.0f, page * track / (page + span)));
    const float f = std::min(1.0f, std::max(0.0f, (value - range.first) / span));
    return Thumb{track, length, f * (track - length) + 4};
}

std::optional<float> scrollbar_as(Ui& ui, Id bar, Id corner_box, bool vertical, float value,
                                  std::pair<float, float> range, float page, bool corner,
                                  const Colour& colour) {
    // Without a layout for the current box there is nothing to measure against, so no bar is
    // opened.
    const std::optional<Rect> laid = ui.laid_out(ui.current());
    if (!laid) return std::nullopt;
    const float min = range.first, max = range.second, span = max - min;
    if (!(span > 0)) return std::nullopt;
    const float start = vertical ? laid->y0 : laid->x0;
    const float along = vertical ? laid->y1 - laid->y0 : laid->x1 - laid->x0;
    const float cross = vertical ? laid->x1 - laid->x0 : laid->y1 - laid->y0;
    std::optional<float> p;
    if (ui.pointer) p = (vertical ? ui.pointer->y : ui.pointer->x) - start;

    std::optional<float> result;
    if (!ui.bar_painter) {
        const std::optional<Thumb> t = thumb(along, value, range, page, corner);
        if (!t) return std::nullopt;
        const Signal signal = ui.signal(bar);
        BarArea& area = ui.state(bar).bar;
        // Keeps the thumb from jumping under the pointer: with offset 76, a press at 90 stores 14,
        // and dragging to 108 gives (108 - 14 - 4) / 144 = 0.625 of the span. The 4 undoes the
        // track inset included in the offset.
        if (signal.pressed && p) area.grab = *p - t->offset;
        if (signal.held && p)
            result = min + span * std::clamp((*p - area.grab - 4) /
                                                 std::max(t->track - t->length, TINY),
                                             0.0f, 1.0f);
        BoxSpec spec;
        spec.flags = POINTER | DETACHED;
        spec.width = Size::fixed(vertical ? 6 : t->length);
        spec.height = Size::fixed(vertical ? t->length : 6);
        spec.offset = vertical ? Point{cross - 10, t->offset} : Point{t->offset, cross - 10};
        spec.fill = colour;
        Colour darker = colour;
        darker[3] = std::min(colour[3] * 1.6f, 1.0f);
        spec.fill_target = darker;
        spec.radius = 3;
        spec.cursor = ARROW_CURSOR;
        ui.open_as(bar, std::move(spec));
        ui.pop();
        return result;
    }

    const BarPainter& painter = *ui.bar_painter;
    const float thickness = painter.thickness;
    const float length = along - (corner ? thickness : 0.0f);
    if (!(length > 0)) return std::nullopt;
    const Signal signal = ui.signal(bar);
    BarArea& area = ui.state(bar).bar;
    // An empty repeat also means that no part is active, so it must be cleared before the request
    // below is built.
    if (!signal.pressed && !signal.held) area.repeat.reset();
    // The pressed part comes from stored state, because a new press can be matched to a part only
    // after this reply arrives.
    const BarReply reply = painter.paint(BarRequest{
        length, ui.scale, std::clamp((value - min) / span, 0.0f, 1.0f),
        std::clamp(page / (page + span), 0.0f, 1.0f), area.repeat ? area.part : std::uint8_t(255),
        vertical, ui.window_focused});
    if ((signal.pressed || signal.held) && p) {
        ui.animating = true;
        // Half-open, so a point on the border of two adjoining parts belongs to the later one
        // only.
        const auto within = [&](float a, float b) { return a <= *p && *p < b; };
        if (signal.pressed) {
            const std::uint8_t part = within(reply.first_start, reply.first_end)     ? 0
                                      : within(reply.second_start, reply.second_end) ? 1
                                      : within(reply.thumb_start, reply.thumb_end)   ? 2
                                                                                     : 3;
            // Due at once, so an arrow or track press already acts in this frame.
            area.repeat = ui.now;
            // A press outside every part and the track leaves repeat empty and moves nothing for
            // as long as it is held.
            if (part == 3 && !within(reply.track_start, reply.track_end)) area.repeat.reset();
            area.part = part;
            area.grab = *p - reply.thumb_start;
        }
        if (area.repeat) {
            if (area.part == 2) {
                const float room = (reply.track_end - reply.track_start) -
                                   (reply.thumb_end - reply.thumb_start);
                result = min + span * std::clamp((*p - area.grab - reply.track_start) /
                                                     std::max(room, TINY),
                                                 0.0f, 1.0f);
            } else if (ui.now >= *area.repeat) {
                // With page 400 an arrow moves 20 and a track press 380, which keeps 20 of the old
                // page in view. Track steps stop once the thumb lies under the pointer.
                const float step = std::max(page / 20, 1.0f);
                float delta = 0;
                if (area.part == 0) delta = -step;
                else if (area.part == 1) delta = step;
                else if (*p < reply.thumb_start) delta = -(page - step);
                else if (*p >= reply.thumb_end) delta = page - step;
                using namespace std::chrono_literals;
                // Counted from now rather than from the missed deadline, so a late frame makes one
                // step instead of catching up with several.
                area.repeat = ui.now + (signal.pressed ? 300ms : 50ms);
                result = std::clamp(value + delta, min, max);
            }
        }
    }
    BoxSpec spec;
    spec.flags = POINTER | DETACHED;
    spec.width = Size::fixed(vertical ? thickness : length);
    spec.height = Size::fixed(vertical ? length : thickness);
    spec.offset = vertical ? Point{cross - thickness, 0} : Point{0, cross - thickness};
    spec.image = SharedImage{reply.image, {reply.words[0], reply.words[1]}};
    spec.cursor = ARROW_CURSOR;
    ui.open_as(bar, std::move(spec));
    ui.pop();
    // Fills the end that the corner took off the length. Only the vertical bar does so, so a pair
    // of bars opens one square.
    if (vertical && corner) {
        BoxSpec square;
        square.flags = DETACHED;
        square.width = Size::fixed(thickness);
        square.height = Size::fixed(thickness);
        square.offset = Point{cross - thickness, length};
        square.fill = Colour{1, 1, 1, 1};
        ui.open_as(corner_box, std::move(square));
        ui.pop();
    }
    return result;
}

}  // namespace ui::widgets
