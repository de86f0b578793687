#include "draw/render/gl/presenter.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>

#include "draw/render/damage.hpp"
#include "draw/render/gl/functions.hpp"
#include "draw/render/gl/gpu.hpp"
#include "draw/surface/surface.hpp"

namespace draw::render::gl {

// The driver's fences and what waits for them, outside the back end's table: a driver without
// them still draws, synchronously.
struct Presenter::Sync {
    GLsync (*fence)(GLenum, GLbitfield) = nullptr;
    GLenum (*client_wait)(GLsync, GLbitfield, GLuint64) = nullptr;
    void (*remove)(GLsync) = nullptr;
    void (*flush)() = nullptr;
    void (*finish)() = nullptr;
    void (*delete_program)(GLuint) = nullptr;
    void (*delete_buffers)(GLsizei, const GLuint*) = nullptr;
    // What the thread draws with, made in its context.
    Shower shower;
};

namespace {

bool listed(std::string_view extensions, std::string_view name) {
    for (std::size_t at = extensions.find(name); at != std::string_view::npos;
         at = extensions.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || extensions[at - 1] == ' ') &&
            (end == extensions.size() || extensions[end] == ' '))
            return true;
    }
    return false;
}

// The presenters alive. A process that ends without stopping its window (a test's or a
// benchmark's, leaking it on purpose) lets each finish its show first: its X server may stop at
// exit, and a copy to the window then would end the process with an X error of its own.
std::mutex live_lock;
std::vector<Presenter*> live;

void settle_live() {
    const std::lock_guard held(live_lock);
    for (Presenter* presenter : live) presenter->finish_for(std::chrono::seconds(2));
}

}  // namespace

std::expected<std::unique_ptr<Presenter>, std::string> Presenter::start(surface::GlContext& context,
                                                                        const Gpu& gpu, Hold hold,
                                                                        Queued queued) {
    if (context.translucent() || !gpu.shows_by_copy()) {
        return std::unexpected(std::string("Frames are shown by a blit or encoded here"));
    }
    using GetString = const GLubyte* (*)(GLenum);
    const auto get_string = reinterpret_cast<GetString>(context.address("glGetString"));
    if (get_string == nullptr) return std::unexpected(std::string("No OpenGL context"));
    int major = 0, minor = 0;
    const auto* version = reinterpret_cast<const char*>(get_string(GL_VERSION));
    if (version == nullptr || std::sscanf(version, "%d.%d", &major, &minor) != 2) {
        return std::unexpected(std::string("OpenGL gives no version"));
    }
    const auto* extensions = reinterpret_cast<const char*>(get_string(GL_EXTENSIONS));
    // Every name resolves on some drivers whether or not it works: the version or the extension
    // says whether fences do.
    if (major * 10 + minor < 32 && !listed(extensions ? extensions : "", "GL_ARB_sync")) {
        return std::unexpected(std::string("OpenGL has no fences"));
    }
    auto sync = std::make_unique<Sync>();
    const auto find = [&context](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(context.address(name));
        return slot != nullptr;
    };
    if (!find(sync->fence, "glFenceSync") || !find(sync->client_wait, "glClientWaitSync") ||
        !find(sync->remove, "glDeleteSync") || !find(sync->flush, "glFlush") ||
        !find(sync->finish, "glFinish") || !find(sync->delete_program, "glDeleteProgram") ||
        !find(sync->delete_buffers, "glDeleteBuffers")) {
        return std::unexpected(std::string("OpenGL has no fences"));
    }
    auto shared = context.share();
    if (!shared) return std::unexpected(std::move(shared.error()));
    std::unique_ptr<Presenter> made(
        new Presenter(std::move(*shared), std::move(sync), std::move(hold), std::move(queued)));
    try {
        made->thread_ = std::jthread([presenter = made.get()](std::stop_token stop) {
            presenter->run(stop);
        });
    } catch (const std::system_error& error) {
        return std::unexpected(std::string("No thread to show frames: ") + error.what());
    }
    // The thread makes its context current and its program: once, before the first frame.
    std::unique_lock held(made->lock_);
    made->shown_.wait(held, [&] { return made->started_.has_value(); });
    if (!*made->started_) {
        held.unlock();
        made->thread_.join();
        return std::unexpected(std::string("The second OpenGL context did not start"));
    }
    held.unlock();
    const std::lock_guard listed(live_lock);
    static const bool settled_at_exit = std::atexit(settle_live) == 0;
    (void)settled_at_exit;
    live.push_back(made.get());
    return made;
}

Presenter::Presenter(std::unique_ptr<surface::SharedContext> context, std::unique_ptr<Sync> sync,
                     Hold hold, Queued queued)
    : context_(std::move(context)),
      sync_(std::move(sync)),
      hold_(std::move(hold)),
      queued_(std::move(queued)) {}

void Presenter::pass_on_events() const {
    if (queued_ && context_->events_queued()) queued_();
}

Presenter::~Presenter() {
    {
        const std::lock_guard listed(live_lock);
        std::erase(live, this);
    }
    if (thread_.joinable()) {
        thread_.request_stop();
        thread_.join();
    }
    if (waiting_fence_ != nullptr) sync_->remove(static_cast<GLsync>(waiting_fence_));
}

void Presenter::run(std::stop_token stop) {
    bool ready = context_->make_current();
    pass_on_events();
    if (ready) {
        if (auto made = Shower::copy()) {
            sync_->shower = *made;
        } else {
            std::fprintf(stderr, "No program to show frames: %s\n", made.error().c_str());
            ready = false;
        }
    }
    {
        const std::lock_guard held(lock_);
        started_ = ready;
    }
    shown_.notify_all();
    if (!ready) {
        context_->release();
        return;
    }
    for (;;) {
        Handed frame;
        GLsync fence = nullptr;
        {
            std::unique_lock held(lock_);
            wake_.wait(held, stop, [&] { return waiting_.has_value(); });
            if (stop.stop_requested()) break;
            frame = std::move(*waiting_);
            waiting_.reset();
            fence = static_cast<GLsync>(std::exchange(waiting_fence_, nullptr));
            showing_ = frame.texture;
        }
        if (hold_) hold_(stop);
        // The UI thread flushed after the fence: waiting here lets the driver finish the frame.
        constexpr GLuint64 SECOND = 1'000'000'000;
        for (;;) {
            const GLenum waited = sync_->client_wait(fence, 0, SECOND);
            if (waited != GL_TIMEOUT_EXPIRED || stop.stop_requested()) break;
        }
        sync_->remove(fence);
        if (!stop.stop_requested()) show(frame);
        pass_on_events();
        {
            const std::lock_guard held(lock_);
            showing_.reset();
            ++counts_.shown;
        }
        shown_.notify_all();
    }
    {
        const std::lock_guard held(lock_);
        showing_.reset();
    }
    shown_.notify_all();
    sync_->delete_program(sync_->shower.program_id);
    sync_->delete_buffers(1, &sync_->shower.triangle);
    sync_->finish();
    context_->release();
}

void Presenter::show(const Handed& frame) {
    const auto [width, height] = frame.size;
    if (!frame.parts || !context_->shows_parts()) {
        sync_->shower.show(frame.texture, frame.size, Scissor{0, 0, width, height}, true);
        context_->swap();
    } else {
        const std::vector<Scissor> shown = copies(*frame.parts, PIXELS_PER_COPY);
        // Every part into the back buffer first: the window system's copy makes the driver
        // finish what was drawn, and a copy after each part had it start its threads each time.
        for (const Scissor& part : shown) sync_->shower.show(frame.texture, frame.size, part, true);
        // The window system refuses a copy past the window's back buffer, and ends the program.
        for (const Scissor& part : shown) {
            const Scissor at = on_window(part, frame.size, frame.window);
            if (!empty(at)) context_->show_part({at.x, at.y, at.width, at.height}, frame.window);
        }
    }
    // The target is drawn into again once let go: nothing of this frame may still read it.
    sync_->finish();
}

void Presenter::hand_over(Handed frame) {
    GLsync fence = sync_->fence(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Without a flush the other context could wait for commands never sent.
    sync_->flush();
    GLsync replaced = nullptr;
    {
        const std::lock_guard held(lock_);
        if (waiting_) {
            if (!waiting_->parts || !frame.parts) {
                frame.parts.reset();
            } else {
                frame.parts->insert(frame.parts->begin(), waiting_->parts->begin(),
                                    waiting_->parts->end());
            }
            replaced = static_cast<GLsync>(waiting_fence_);
            ++counts_.replaced;
        }
        waiting_ = std::move(frame);
        waiting_fence_ = fence;
        ++counts_.handed;
    }
    if (replaced != nullptr) sync_->remove(replaced);
    wake_.notify_one();
}

std::optional<Handed> Presenter::take_back() {
    std::optional<Handed> back;
    GLsync fence = nullptr;
    {
        const std::lock_guard held(lock_);
        if (!waiting_) return std::nullopt;
        back = std::move(waiting_);
        waiting_.reset();
        fence = static_cast<GLsync>(std::exchange(waiting_fence_, nullptr));
        ++counts_.replaced;
    }
    // Drawing into the target again is ordered after the frame by this context itself.
    sync_->remove(fence);
    return back;
}

bool Presenter::holds(std::uint32_t texture) const {
    const std::lock_guard held(lock_);
    return (waiting_ && waiting_->texture == texture) || showing_ == texture;
}

bool Presenter::settled() const {
    return (!waiting_ && !showing_) || !thread_.joinable();
}

void Presenter::finish() {
    std::unique_lock held(lock_);
    shown_.wait(held, [&] { return settled(); });
}

bool Presenter::finish_for(std::chrono::milliseconds longest) {
    std::unique_lock held(lock_);
    return shown_.wait_for(held, longest, [&] { return settled(); });
}

Presenter::Counts Presenter::counts() const {
    const std::lock_guard held(lock_);
    return counts_;
}

}  // namespace draw::render::gl
