#pragma once

// What draws the window: its surface and the renderer on it, the scale frames are laid out at,
// the frames recorded and the bridge to assistive technologies. Owned by the state and touched
// only on the UI thread; what is drawn comes from the state's toolkit and panes.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canvas/interaction/accessibility.hpp"
#include "draw/render/damage.hpp"
#include "draw/render/dual/gpu.hpp"
#include "draw/render/gl/presenter.hpp"
#include "draw/render/renderer.hpp"
#include "quillmere/access/update.hpp"
#include "quillmere/error.hpp"
#include "quillmere/platform/loop.hpp"
#include "quillmere/settings/settings.hpp"
#include "quillmere/surface.hpp"
#include "ui/lib/ui.hpp"

namespace quillmere {

// Frame recording (QUILLMERE_FRAMES): the folder and when the state began.
struct Frames {
    std::filesystem::path folder;
    ui::Instant began{};
};

struct Window {
    // Starts a surface on `window` for `choice`, or the first back end of the fallback order that
    // starts; the surface before goes first.
    [[nodiscard]] std::expected<void, Error> start(platform::Window& window,
                                                   settings::Backend choice);
    // Lets go of the surface, the renderer first.
    void stop();
    // Whether anything draws (not after a renderer switch that found no back end).
    bool drawing() const { return renderer && surface.gpu; }
    // Takes a new scale: the glyphs drawn at the old one go.
    void rescale(float next);
    // A target of `size` pixels on the surface: the one the last frame was shown from when it
    // has that size (a frame then redraws only what changed), else a new one.
    [[nodiscard]] std::expected<draw::render::dual::Target, Error> target(
        std::array<std::uint32_t, 2> size);
    // Renders `groups` into `target`, cleared to `background` unless the window is translucent:
    // into the target of the last frame only where this frame differs from it.
    [[nodiscard]] std::expected<void, Error> render(std::span<const draw::render::Layer> groups,
                                                    draw::render::dual::Target& target,
                                                    const draw::render::Color& background);
    // Shows `target` in the window (what changed alone, where the window system can show a part)
    // and keeps it for a later frame. With a presenter it is handed over and shown from the
    // presenter's thread: this returns without waiting for the driver or the window system.
    void present(draw::render::dual::Target& target);
    // Waits until the frames handed over are in the window: for screenshots, captures and tests
    // that read the window. Nothing to wait for without a presenter.
    void settle();
    // Makes the next frame draw and show whole.
    void redraw_whole();
    // Whether the driver's first uses are still to be made (only an OpenGL surface has them).
    bool warming() const { return warmed < WARM_STAGES; }
    // One stage of the driver's first uses, drawn where nothing is shown: each shading the first
    // frame needs (texture times colour, the rounded box, the solid colour drawn unblended), then
    // the copy to the window at one pixel and at `size`. Software OpenGL
    // compiles each on its first use, and all of them in the first frame held the window for the
    // time of several frames. What the stage made: "shading" or "copy". A stage that fails ends
    // the warming: the frame makes those uses itself, as before.
    const char* warm(std::array<std::uint32_t, 2> size);

    // The back end drawing now and its GPU; the back ends that failed in this process, kept
    // across renderer switches so the fallback order skips them.
    settings::Backend backend;
    std::string gpu_description;
    RendererFailures renderer_failures;
    // The window's surface and the renderer on it; the renderer goes first.
    surface::Surface surface;
    std::unique_ptr<draw::render::Renderer> renderer;
    // The scale the last layout used (0 before the first).
    float render_scale = 0;
    std::optional<Frames> frames;
    // The window's bridge to assistive technologies, lent for one update at a time, and whether
    // the page tree it was last sent is current.
    access::SharedAdapter accessibility_adapter{nullptr};
    bool page_nodes_sent = false;
    // What the page tree last sent holds: the shown page view's accessibility record.
    canvas::interaction::accessibility::Accessibility page_access;

    // Frames drawn whole, drawn in part, and left as they were (nothing changed).
    std::uint64_t whole_frames = 0;
    std::uint64_t partial_frames = 0;
    std::uint64_t unchanged_frames = 0;
    // The times the next frame was asked to draw whole (an exposure, a failed frame, a surface
    // started).
    std::uint64_t whole_asked = 0;
    // Frame targets made (a frame of a kept target's size draws into that one).
    std::uint64_t targets_made = 0;
    // Held on the presenter's thread before each show, from the next `start` on: tests keep the
    // show busy with it.
    draw::render::gl::Presenter::Hold present_hold;
    // Why frames are shown on the UI thread as they are drawn (empty while a presenter shows them).
    std::string presenting_here;

    // The presenter showing this window's frames, if any.
    const draw::render::gl::Presenter* presenter() const { return presenter_.get(); }

  private:
    using Marks = std::shared_ptr<const std::vector<draw::render::Mark>>;
    // A target kept for later frames, what it holds and how it was drawn.
    struct Kept {
        std::optional<draw::render::dual::Target> target;
        Marks marks;
        draw::render::Color clear{};
        std::uint64_t atlas = 0;
    };
    // Parts that changed from `before` (drawn with `clear` and `atlas`) to this frame's marks;
    // none when they cannot be told or most of the window changed.
    std::optional<std::vector<draw::render::Scissor>> changed(
        const Marks& before, const draw::render::Color& clear, std::uint64_t atlas,
        const Marks& now, std::array<std::uint32_t, 2> size) const;
    bool held(const Kept& kept) const;

    static constexpr std::uint8_t WARM_STAGES = 5;
    std::uint8_t warmed = WARM_STAGES;
    // The targets kept: one without a presenter; with one, a second to draw into while the
    // presenter shows the first. Dropped before the renderer and the surface.
    std::array<Kept, 2> kept_;
    // The slot of the target handed out, and of the frame handed over last.
    std::size_t drawing_ = 0;
    std::size_t newest_ = 0;
    bool reused_ = false;
    // This frame as it was drawn: its marks, clear and atlas.
    Marks frame_marks_;
    draw::render::Color frame_clear_{};
    std::uint64_t frame_atlas_ = 0;
    // This frame's changed parts in its target: none for the whole target, no box when nothing
    // changed; and in the window, from the frame handed over before.
    std::optional<std::vector<draw::render::Scissor>> parts_;
    std::optional<std::vector<draw::render::Scissor>> shown_parts_;
    // The frame handed over last, which the window shows once the presenter is done.
    Marks handed_marks_;
    draw::render::Color handed_clear_{};
    std::uint64_t handed_atlas_ = 0;
    std::array<std::uint32_t, 2> handed_size_{};
    // The window's parts of frames taken back before they were shown (inner none: whole).
    std::optional<std::optional<std::vector<draw::render::Scissor>>> carried_;
    // Targets of an old size the presenter still shows.
    std::vector<draw::render::dual::Target> retired_;
    // Last: it stops before the targets it shows go.
    std::unique_ptr<draw::render::gl::Presenter> presenter_;
};

}  // namespace quillmere
