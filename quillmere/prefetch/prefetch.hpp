#pragma once

// Pages and sections made ready before they are shown: the page list's hovered row, the section
// tab under the pointer and the neighbours of the page shown are read and their scenes built on
// one thread ("prefetch") into a small cache, which also keeps the scenes of pages the user left.
// A page load takes a scene from it only when it was built from the very page model the load
// read, so a page that changed meanwhile is built again.
//
// The UI thread only sends requests (`ask`, then `send`); the cache is shared with the prefetch
// thread and page loads behind its own mutex, never held together with the text engine's.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

#include "canvas/editor/editor.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"
#include "quillmere/fonts.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/prefetch/recent.hpp"
#include "quillmere/session/session.hpp"

namespace quillmere::prefetch {

using onestore::revisions::ExGuid;
using canvas::gpu::page::PageScene;

// (section key, page).
using PageKey = std::pair<std::string, ExGuid>;
// (section key, page or none for the section).
using Request = std::pair<std::string, std::optional<ExGuid>>;

struct Kept {
    // The page model the scene was built from.
    std::shared_ptr<const onestore::page::Page> from;
    PageScene scene;
    // The page's editor the scene stands over; none when the page is shown as stored.
    std::optional<canvas::editor::CanvasEditor> editor;
};

std::uint64_t weigh(const Kept& kept);

// A page's scene as it is shown: over its editor, or as stored when no editor can be made of it
// (`read_only` then says why). The caller holds the engine.
struct Made {
    PageScene scene;
    std::optional<canvas::editor::CanvasEditor> editor;
    std::optional<canvas::gpu::page::SceneError> read_only;
};
[[nodiscard]] std::expected<Made, canvas::gpu::page::SceneError> scene_of(
    onestore::page::Page model, canvas::layout::TextEngine& engine);

inline constexpr std::size_t LIMIT = 32;

// Page loads that showed a scene made ahead, for the record.
extern std::atomic<std::uint64_t> HITS;

struct Cache {
    std::mutex lock;
    Recent<PageKey, Kept> recent{LIMIT};
};

struct Job {
    struct Page {
        PageKey key;
        PageReader read;
    };
    struct Section {
        std::string path;
        std::optional<ExGuid> page;
        std::shared_ptr<library::Library> library;
        std::function<void()> wake;
    };
    std::variant<Page, Section> value;
};

class Prefetch {
  public:
    // The thread starts at once; it waits for `engine` before its first build.
    Prefetch(fonts::PendingEngine engine, std::function<void()> redraw);
    Prefetch(const Prefetch&) = delete;
    Prefetch& operator=(const Prefetch&) = delete;
    // Closes the channel and joins the thread: the job in hand stops at its next step, and a wait
    // for the text engine (being made, or held by a load) ends at once.
    ~Prefetch();

    // Whether `request` is new among the last 32; it becomes the newest either way.
    bool ask(Request request);
    // The scene of a page left (built from `from`): kept, and the page askable again.
    void keep(std::string key, ExGuid page, std::shared_ptr<const onestore::page::Page> from,
              PageScene scene);
    // The cached scene of the page (with its editor), taken out, when it was built from `read`.
    static std::optional<Kept> take(const std::shared_ptr<Cache>& kept, std::string_view key,
                                         const ExGuid& page, const onestore::page::Page& read);
    // Every cached page and every request of the section.
    void forget(std::string_view key);
    // Hands a job to the thread.
    void send(Job job);

    const std::shared_ptr<Cache>& kept() const { return kept_; }
    // Jobs the thread finished (built, or found cached), for tests and the profile.
    std::uint64_t done() const;
    // Times a job found the text engine not yet made or held by another thread, for tests.
    std::uint64_t waits() const;

    // The jobs between the UI thread and the prefetch thread.
    struct Channel;

  private:

    Recent<Request, std::monostate> asked_{LIMIT};
    std::shared_ptr<Cache> kept_ = std::make_shared<Cache>();
    std::shared_ptr<Channel> channel_;
    std::thread thread_;
};

}  // namespace quillmere::prefetch
