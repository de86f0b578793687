#pragma once

// Whole frames for widget tests: begin, the test's boxes, layout and painting, on a fake clock
// and one font file, so that pointer input goes through the hit regions painting leaves.

#include <functional>
#include <stdexcept>

#include "ui/lib/ui.hpp"

namespace ui::testing {

using namespace std::chrono_literals;

inline const Instant T0 = Instant{} + std::chrono::seconds(1000);

struct Frames {
    Ui ui{T0, std::chrono::milliseconds(500),
          draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})};
    Instant time = T0;
    float height = 600;
    float scale = 1;

    void frame(const std::function<void()>& build, Clock::duration step = 16ms) {
        time += step;
        ui.begin(800, height, scale, time);
        build();
        ui.finish();
        ui.paint_window();
    }
    void key(Key k) { ui.event(Event{Event::Key{std::move(k)}}); }
    // The pointer at a fraction of the box's last rectangle.
    void point(Id id, float fx = 0.5f, float fy = 0.5f) {
        const Rect r = ui.laid_out(id).value();
        ui.event(Event{Event::PointerMoved{r.x0 + (r.x1 - r.x0) * fx, r.y0 + (r.y1 - r.y0) * fy}});
    }
    void press(bool down) { ui.event(Event{Event::Button{time, 0, down}}); }
    void click(Id id) {
        point(id);
        press(true);
        press(false);
    }
    const Built* box(Id id) const {
        for (const Built& b : ui.boxes)
            if (b.id == id) return &b;
        return nullptr;
    }
};

}  // namespace ui::testing
