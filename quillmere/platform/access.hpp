#pragma once

// The bridge between one window and the system's assistive technologies. A screen reader that
// connects activates it; its action requests and its going away reach the UI thread as
// accessibility user events. The Linux form never activates (AT-SPI comes later), so no tree is
// ever built for it.

#include <memory>

#include "quillmere/platform/loop.hpp"
#include "ui/access/node.hpp"

namespace quillmere::platform {

class AccessAdapter {
  public:
    virtual ~AccessAdapter() = default;
    // Whether an assistive technology listens to this window.
    virtual bool active() const = 0;
    // The frame's changed nodes; sent only while active.
    virtual void update(const ui::access::TreeUpdate& update) = 0;
};

// The adapter of `window`, posting its requests through `proxy`. Made before the window is first
// shown, so that nothing the system asks of a visible window goes unanswered.
std::unique_ptr<AccessAdapter> access_adapter(const Window& window, Proxy proxy);

}  // namespace quillmere::platform
