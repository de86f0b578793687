#pragma once

// What the window shows, as a user would see it: a page's title found in the frame captured now.

#include <string>
#include <utility>

#include "onestore/exguid/exguid.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tests/support/pictures.hpp"

namespace quillmere::testing {

// Whether the focused pane shows the title of `page` as its section now stores it: the title
// drawn alone by the reference back end is found in the frame captured now. `why`, when given,
// says what stood in the way of looking.
inline bool title_is_drawn(State& s, const onestore::revisions::ExGuid& page,
                           std::string* why = nullptr) {
    const auto failed = [&](std::string text) {
        if (why != nullptr) *why = std::move(text);
        return false;
    };
    if (!s.workspace.session()) return failed("no section is shown");
    auto replica = s.workspace.session()->section.replica();
    if (!replica) return failed(replica.error().to_string());
    auto model = (*replica)->page(page);
    if (!model) return failed(model.error().to_string());
    const float scale = s.workspace.focused().view.pixels_per_point * s.screen.render_scale /
                        s.window.scale_factor();
    const Picture alone = page_title_alone(std::move(*model), s.dark, scale);
    const auto box = drawn_box(alone);
    if (box[0] >= box[2]) return failed("the reference drew no title");
    const auto size = s.window.inner_size();
    auto pixels = s.capture(size);
    if (!pixels) return failed(pixels.error().to_string());
    const Picture frame{size[0], size[1], std::move(*pixels)};
    if (!find_patch(frame, alone, box, 2)) return failed("the title is not in the frame");
    return true;
}

}  // namespace quillmere::testing
