#pragma once

// Frames shown in the window from a thread of the window's own. The UI thread draws a frame into
// its target, fences it and hands it over, and goes on: the thread waits for the driver to finish
// the frame, draws it into the window's back buffer and shows it (its changed parts, or a swap).
// A frame handed over while the one before still waits replaces it, and their parts add up, so
// the newest frame always ends up in the window. The thread has a second context sharing the
// first's textures; where the driver has no fences or the window no second context there is no
// presenter and frames are shown on the UI thread as they are drawn.

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <stop_token>
#include <thread>
#include <vector>

#include "draw/render/frame.hpp"

namespace draw::surface {
class GlContext;
class SharedContext;
}  // namespace draw::surface

namespace draw::render::gl {

class Gpu;

// Each copy of a part to the window waits on the driver about as long as copying this many
// pixels more would take (llvmpipe under X): near parts go as one.
inline constexpr std::uint64_t PIXELS_PER_COPY = 96 * 1024;

// A frame on its way to the window: the texture of its target, the target's size, the parts of
// the frame that differ from the frame handed over before it (none: the whole window), and the
// window's size as the drawing side last saw it, which a target drawn before a resize (or at a
// size of its own) does not have: its parts are shown where they fall on the window.
struct Handed {
    std::uint32_t texture = 0;
    std::array<std::uint32_t, 2> size{};
    std::optional<std::vector<Scissor>> parts;
    std::array<std::uint32_t, 2> window{};
};

class Presenter {
  public:
    // Called on the presenter's thread with a frame taken, before it waits for the frame: a test
    // holds the show busy there, until released or `stop` is requested.
    using Hold = std::function<void(std::stop_token stop)>;
    // Called on the presenter's thread when its window system calls left events for the program
    // in the window system's own queue: the UI thread's loop, asleep on the connection, is woken
    // to take them.
    using Queued = std::function<void()>;

    // A presenter on `context` (current on this thread; `gpu` is its back end), its thread
    // started and its context current there. Fails where the driver has no fences, the window no
    // second context, or the thread could not start; frames are then shown synchronously.
    [[nodiscard]] static std::expected<std::unique_ptr<Presenter>, std::string> start(
        surface::GlContext& context, const Gpu& gpu, Hold hold = {}, Queued queued = {});
    // Lets the show under way end, drops a frame still waiting and joins the thread.
    ~Presenter();
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // On the UI thread, after the frame was drawn into `frame.texture`: fences it and returns
    // without waiting. A frame still waiting is replaced, its parts added to these.
    void hand_over(Handed frame);
    // Takes back the frame that waits, not yet taken by the thread, to draw the next frame into
    // its target: its parts are the next frame's to show as well.
    std::optional<Handed> take_back();
    // Whether the thread shows `texture` or it waits to be shown: the target is not drawn into.
    bool holds(std::uint32_t texture) const;
    // Waits until every frame handed over is in the window (screenshots, tests that read the
    // window): the one blocking call.
    void finish();
    // `finish`, waiting at most `longest`: whether every frame reached the window.
    bool finish_for(std::chrono::milliseconds longest);

    // Frames handed over, replaced or taken back while they waited, and shown.
    struct Counts {
        std::uint64_t handed = 0;
        std::uint64_t replaced = 0;
        std::uint64_t shown = 0;
    };
    Counts counts() const;

  private:
    struct Sync;
    Presenter(std::unique_ptr<surface::SharedContext> context, std::unique_ptr<Sync> sync,
              Hold hold, Queued queued);
    void pass_on_events() const;
    void run(std::stop_token stop);
    void show(const Handed& frame);
    // Nothing waits or is being shown, or the thread ended (under `lock_`).
    bool settled() const;

    std::unique_ptr<surface::SharedContext> context_;
    std::unique_ptr<Sync> sync_;
    Hold hold_;
    Queued queued_;
    mutable std::mutex lock_;
    std::condition_variable_any wake_;
    std::condition_variable shown_;
    // The frame waiting, with its fence; the texture being shown.
    std::optional<Handed> waiting_;
    void* waiting_fence_ = nullptr;
    std::optional<std::uint32_t> showing_;
    bool stop_ = false;
    Counts counts_;
    // Set by the thread once its context is current (or could not be made so).
    std::optional<bool> started_;
    std::jthread thread_;
};

}  // namespace draw::render::gl
