#pragma once

// A page laid out on a load job, on its way to a pane: the numbered results the jobs leave for
// the UI thread, which takes them at the start of a frame.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canvas/gpu/page/scene.hpp"
#include "onestore/exguid/exguid.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/session/session.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

struct GlyphsAhead;

// A page ready to show: its editor and the scene over it (a standalone scene alone when no editor
// could be made of the page) and, when the load opened the section, the session it opened; a
// page of the pane's own section brings the page list read with it.
struct Laid {
    std::optional<Session> session;
    // Read through the session of this section that another pane shows: the pane shares that
    // session when the page is shown.
    struct Shelved {
        std::shared_ptr<library::Library> library;
        std::string path;
    };
    std::optional<Shelved> shelved;
    std::optional<std::vector<onestore::section::PageEntry>> pages;
    onestore::revisions::ExGuid page;
    // The page's own GUID, and the stored version shown instead of the page.
    std::optional<onestore::revisions::Guid> identity;
    std::optional<onestore::revisions::ExGuid> version;
    std::string title;
    bool right_to_left = false;
    canvas::gpu::page::PageScene scene;
    std::optional<canvas::editor::CanvasEditor> editor;
    // The highest edit mark the page holds, for a page read again through the section's thread.
    std::optional<std::uint64_t> mark;
    // The section state it was read at, with the mark.
    std::uint64_t generation = 0;
    // The page a later request for the same section asked for while this load was under way:
    // shown next, once this page is.
    std::optional<onestore::revisions::ExGuid> follow_up;
    // Its glyphs in view rasterised ahead: none until they were asked for.
    std::shared_ptr<GlyphsAhead> glyphs;
    // When the load was asked for, and when it finished.
    ui::Instant requested{};
    ui::Instant finished{};
};

// A section that is password protected and not unlocked: nothing of it was read.
struct LockedSection {
    std::string path;
};

// The section's page list read again after it changed elsewhere, the shown page still in it (or
// the list empty): nothing needs laying out.
struct Listed {
    std::vector<onestore::section::PageEntry> pages;
};

// One load's result, watching the handle of the load: the page, the protected section, the page
// list alone, or the sentence saying why it cannot be shown.
struct Loaded {
    std::weak_ptr<const int> load;
    // The notebook the section belongs to, when it could be opened.
    std::shared_ptr<library::Library> library;
    std::variant<Laid, std::string, LockedSection, Listed> outcome;
    // A page of the pane's own section: its failure leaves the section open.
    bool in_session = false;
    // The section a section's load opened or tried to open.
    std::optional<std::string> section;
    // Read again after the section changed elsewhere: the page shown meanwhile stays up, and a
    // failure only goes to standard error.
    bool reread = false;
};

// How long a laid-out page waits for the pictures in view before it is shown without them.
inline constexpr auto PICTURE_WAIT = std::chrono::milliseconds(200);

// Lets the scene of `laid` take finished decodes and ask for the pictures in `visible` (page
// points) at `zoom` pixels per point; true when the page is to be shown now: those pictures are
// ready, or it was asked for `wait` or longer before `now`.
bool pictures_or_due(Laid& laid, const canvas::gpu::page::Rect& visible, float zoom,
                     const canvas::gpu::page::WakerHandle& waker, ui::Instant now,
                     std::chrono::milliseconds wait = PICTURE_WAIT);

// The pixels per page point a pane's pictures are decoded for: its view's, at the scale the
// frame is drawn at (a screenshot's may differ from the window's).
inline float picture_zoom(float pixels_per_point, float window_scale, float render_scale) {
    return pixels_per_point * (window_scale > 0 ? render_scale / window_scale : 1.0f);
}

// The results waiting for the UI thread, first finished first.
class Loads {
  public:
    void push(Loaded loaded);
    // The oldest result, taken out.
    std::optional<Loaded> take();

  private:
    mutable std::mutex lock_;
    std::deque<Loaded> waiting_;
};

}  // namespace quillmere
