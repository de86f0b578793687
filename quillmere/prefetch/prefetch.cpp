#include "quillmere/prefetch/prefetch.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>

#include "base/os/thread.hpp"

namespace quillmere::prefetch {

std::atomic<std::uint64_t> HITS{0};

struct Prefetch::Channel {
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Job> jobs;
    bool closed = false;
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> waits{0};

    bool stopped() {
        std::lock_guard hold(lock);
        return closed;
    }
};

std::uint64_t weigh(const Kept& kept) {
    return kept.scene.raster_bytes();
}

std::expected<Made, canvas::gpu::page::SceneError> scene_of(onestore::page::Page model,
                                                            canvas::layout::TextEngine& engine) {
    auto edited = PageScene::from_page(model, engine);
    if (edited) return Made{std::move(edited->first), std::move(edited->second), std::nullopt};
    auto scene = PageScene::create(std::move(model), engine);
    if (!scene) return std::unexpected(std::move(scene.error()));
    return Made{std::move(*scene), std::nullopt, std::move(edited.error())};
}

namespace {

using namespace std::chrono_literals;

// How often a job waiting for the text engine looks again; closing the channel wakes it at once.
constexpr auto ENGINE_POLL = 2ms;

struct Locked {
    std::shared_ptr<fonts::SharedEngine> shared;
    std::unique_lock<std::mutex> hold;
};

// The engine, locked, once it is made and free; none when the channel closes first or the engine
// was never made. Loads take the lock by waiting; this only ever tries it, so it never keeps the
// thread from being joined.
std::optional<Locked> lock_engine(Prefetch::Channel& channel, const fonts::PendingEngine& engine) {
    std::unique_lock wait(channel.lock);
    while (!channel.closed) {
        if (engine.wait_for(0s) == std::future_status::ready) {
            std::shared_ptr<fonts::SharedEngine> shared;
            try {
                shared = engine.get();
            } catch (const std::future_error&) {
                return std::nullopt;
            }
            if (!shared) return std::nullopt;
            std::unique_lock hold(shared->lock, std::try_to_lock);
            if (hold.owns_lock()) return Locked{std::move(shared), std::move(hold)};
        }
        ++channel.waits;
        channel.changed.wait_for(wait, ENGINE_POLL, [&] { return channel.closed; });
    }
    return std::nullopt;
}

// Builds the scene of `model` under the engine's lock and caches it; false when it cannot.
bool build(Prefetch::Channel& channel, const fonts::PendingEngine& engine,
           const std::shared_ptr<Cache>& kept, const PageKey& key, onestore::page::Page model) {
    auto from = std::make_shared<const onestore::page::Page>(model);
    std::optional<Kept> made;
    {
        auto locked = lock_engine(channel, engine);
        if (!locked) return false;
        auto scene = scene_of(std::move(model), locked->shared->engine);
        if (!scene) return false;
        made.emplace(Kept{from, std::move(scene->scene), std::move(scene->editor)});
    }
    std::lock_guard hold(kept->lock);
    std::vector<Kept> evicted = kept->recent.put(key, std::move(*made));
    std::vector<Kept> trimmed = kept->recent.trim(weigh);
    // Let go of under the lock, as the rule is.
    evicted.clear();
    trimmed.clear();
    return true;
}

bool cached(const std::shared_ptr<Cache>& kept, const PageKey& key) {
    std::lock_guard hold(kept->lock);
    return kept->recent.contains(key);
}

bool run(Job::Page& job, Prefetch::Channel& channel, const fonts::PendingEngine& engine,
         const std::shared_ptr<Cache>& kept) {
    if (cached(kept, job.key)) return true;
    auto read = job.read();
    if (!read || channel.stopped()) return false;
    return build(channel, engine, kept, job.key, std::move(read->model));
}

bool run(Job::Section& job, Prefetch::Channel& channel, const fonts::PendingEngine& engine,
         const std::shared_ptr<Cache>& kept) {
    std::optional<onestore::page::Page> model;
    PageKey key;
    {
        // Kept out of the way of work on the notebook's structure (an undo step, say): dropped,
        // never waited for. Only looked at, never taken: a guess ahead must not make the user's
        // own step find the notebook busy.
        if (job.library->structure()->held()) return true;
        auto wake = std::make_shared<library::Wake>();
        wake->call = job.wake;
        // A cache another thread holds is not waited for.
        auto opened = library::Library::open_by(job.library, job.path, wake, library::Clock::now());
        if (!opened) return false;
        auto replica = opened->replica();
        job.library->keep(job.path, std::move(*opened));
        if (!replica || channel.stopped()) return false;
        std::shared_ptr<notebook::Replica> held = *replica;
        auto listed = held->pages();
        if (!listed || listed->empty() || channel.stopped()) return false;
        ExGuid page = listed->front().space;
        if (job.page && std::ranges::any_of(*listed, [&](const auto& entry) {
                return entry.space == *job.page;
            })) {
            page = *job.page;
        }
        key = PageKey{library::Library::key(job.library->address(), job.path), page};
        if (cached(kept, key)) return true;
        auto read = held->page(page);
        if (!read || channel.stopped()) return false;
        model.emplace(std::move(*read));
    }
    return build(channel, engine, kept, key, std::move(*model));
}

}  // namespace

Prefetch::Prefetch(fonts::PendingEngine engine, std::function<void()> redraw)
    : channel_(std::make_shared<Channel>()) {
    thread_ = std::thread([channel = channel_, kept = kept_, engine = std::move(engine),
                           redraw = std::move(redraw)] {
        base::os::name_this_thread("prefetch");
        while (true) {
            Job job;
            {
                std::unique_lock hold(channel->lock);
                channel->changed.wait(hold, [&] { return channel->closed || !channel->jobs.empty(); });
                if (channel->closed) return;
                job = std::move(channel->jobs.front());
                channel->jobs.pop_front();
            }
            const bool ok = std::visit(
                [&](auto& each) { return run(each, *channel, engine, kept); }, job.value);
            if (!ok) continue;
            ++channel->done;
            if (redraw) redraw();
        }
    });
}

Prefetch::~Prefetch() {
    {
        std::lock_guard hold(channel_->lock);
        channel_->closed = true;
        channel_->jobs.clear();
    }
    channel_->changed.notify_all();
    // Every wait of the thread ends on the close, and a job stops at its next step: a thread
    // left running would lay out over font tables the program's end destroys.
    if (thread_.joinable()) thread_.join();
}

bool Prefetch::ask(Request request) {
    const bool fresh = !asked_.contains(request);
    (void)asked_.put(std::move(request), std::monostate{});
    return fresh;
}

void Prefetch::keep(std::string key, ExGuid page, std::shared_ptr<const onestore::page::Page> from,
                    PageScene scene) {
    (void)asked_.take(Request{key, page});
    std::lock_guard hold(kept_->lock);
    std::vector<Kept> evicted =
        kept_->recent.put(PageKey{std::move(key), page}, Kept{std::move(from), std::move(scene), std::nullopt});
    std::vector<Kept> trimmed = kept_->recent.trim(weigh);
    evicted.clear();
    trimmed.clear();
}

std::optional<Kept> Prefetch::take(const std::shared_ptr<Cache>& kept, std::string_view key,
                                        const ExGuid& page, const onestore::page::Page& read) {
    std::lock_guard hold(kept->lock);
    const PageKey wanted{std::string(key), page};
    if (!kept->recent.contains(wanted)) return std::nullopt;
    std::optional<Kept> taken = kept->recent.take(wanted);
    // Built from another version of the page: of no use, and let go of.
    if (!taken->from || *taken->from != read) return std::nullopt;
    return taken;
}

void Prefetch::forget(std::string_view key) {
    {
        std::lock_guard hold(kept_->lock);
        std::vector<Kept> evicted =
            kept_->recent.remove_if([&](const PageKey& each) { return each.first == key; });
        evicted.clear();
    }
    (void)asked_.remove_if([&](const Request& each) { return each.first == key; });
}

void Prefetch::send(Job job) {
    {
        std::lock_guard hold(channel_->lock);
        if (channel_->closed) return;
        channel_->jobs.push_back(std::move(job));
    }
    channel_->changed.notify_one();
}

std::uint64_t Prefetch::done() const {
    return channel_->done.load();
}

std::uint64_t Prefetch::waits() const {
    return channel_->waits.load();
}

}  // namespace quillmere::prefetch
