#pragma once

// Whole toolkit frames around the ribbon's controls: a fake clock, one font file and a window of
// any width, so that pointer input goes through the hit regions painting leaves.

#include <functional>

#include "draw/text/font_system.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere::testing {

using namespace std::chrono_literals;

inline const ui::Instant T0 = ui::Instant{} + std::chrono::seconds(1000);

struct Frames {
    ui::Ui ui{T0, std::chrono::milliseconds(500),
              draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})};
    ui::Instant time = T0;
    float width = 1200;
    float height = 600;
    float scale = 1;

    void frame(const std::function<void()>& build) {
        time += 16ms;
        ui.begin(width, height, scale, time);
        build();
        ui.finish();
        ui.paint_window();
    }
    void point(ui::Id id) {
        const ui::Rect r = ui.laid_out(id).value();
        ui.event(ui::Event{ui::Event::PointerMoved{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}});
    }
    void click(ui::Id id) {
        point(id);
        ui.event(ui::Event{ui::Event::Button{time, 0, true}});
        ui.event(ui::Event{ui::Event::Button{time, 0, false}});
    }
    void key(ui::Key k) { ui.event(ui::Event{ui::Event::Key{std::move(k)}}); }
    const ui::Built* box(ui::Id id) const {
        for (const ui::Built& b : ui.boxes)
            if (b.id == id) return &b;
        return nullptr;
    }
};

// A status table where the commands in `enabled` are enabled (checked as `checked` says), every
// other one disabled.
inline StatusTable statuses(std::initializer_list<commands::Id> enabled,
                            std::initializer_list<commands::Id> checked = {}) {
    return StatusTable::build(0, [&](const Choice& choice) {
        Status status;
        const commands::Id* id = choice.id();
        for (const commands::Id& on : enabled) status.enabled |= id && *id == on;
        for (const commands::Id& on : checked)
            if (id && *id == on) status.checked = true;
        return status;
    });
}

}  // namespace quillmere::testing
