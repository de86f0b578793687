#include "quillmere/prefetch/prefetch.hpp"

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
    // Set by the thread as it returns.
    bool ended = false;
    std::atomic<std::uint64_t> done{0};
};

std::uint64_t weigh(const Kept& kept) {
    return kept.scene.raster_bytes();
}

namespace {

// Builds the scene of `model` under the engine's lock and caches it; false when it cannot.
bool build(const fonts::PendingEngine& engine, const std::shared_ptr<Cache>& kept,
           const PageKey& key, onestore::page::Page model) {
    std::shared_ptr<fonts::SharedEngine> shared;
    try {
        shared = engine.get();
    } catch (const std::future_error&) {
        return false;
    }
    if (!shared) return false;
    auto from = std::make_shared<const onestore::page::Page>(model);
    std::optional<Kept> made;
    {
        std::lock_guard hold(shared->lock);
        // Shown pages stand on their editors; a page no editor can be made of is shown as stored.
        if (auto edited = PageScene::from_page(model, shared->engine)) {
            made.emplace(Kept{from, std::move(edited->first), std::move(edited->second)});
        } else {
            auto scene = PageScene::create(std::move(model), shared->engine);
            if (!scene) return false;
            made.emplace(Kept{from, std::move(*scene), std::nullopt});
        }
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

bool run(Job::Page& job, const fonts::PendingEngine& engine, const std::shared_ptr<Cache>& kept) {
    if (cached(kept, job.key)) return true;
    auto read = job.read();
    if (!read) return false;
    return build(engine, kept, job.key, std::move(read->model));
}

bool run(Job::Section& job, const fonts::PendingEngine& engine,
         const std::shared_ptr<Cache>& kept) {
    auto wake = std::make_shared<library::Wake>();
    wake->call = job.wake;
    // A cache another thread holds is not waited for.
    auto opened = library::Library::open_by(job.library, job.path, wake, library::Clock::now());
    if (!opened) return false;
    auto replica = opened->replica();
    if (!replica) {
        job.library->keep(job.path, std::move(*opened));
        return false;
    }
    std::shared_ptr<notebook::Replica> held = *replica;
    job.library->keep(job.path, std::move(*opened));
    auto listed = held->pages();
    if (!listed || listed->empty()) return false;
    ExGuid page = listed->front().space;
    if (job.page && std::ranges::any_of(*listed, [&](const auto& entry) {
            return entry.space == *job.page;
        })) {
        page = *job.page;
    }
    const PageKey key{library::Library::key(job.library->address(), job.path), page};
    if (cached(kept, key)) return true;
    auto model = held->page(page);
    held.reset();
    if (!model) return false;
    return build(engine, kept, key, std::move(*model));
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
                if (channel->jobs.empty()) {
                    channel->ended = true;
                    channel->changed.notify_all();
                    return;
                }
                job = std::move(channel->jobs.front());
                channel->jobs.pop_front();
            }
            const bool ok = std::visit([&](auto& each) { return run(each, engine, kept); }, job.value);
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
    if (!thread_.joinable()) return;
    // The job in hand is waited for a moment: a thread still laying out when the program ends
    // reads font tables already destroyed. Past that (it may wait on the text engine) it is let
    // go; it holds shares of the rest it uses and ends after that job.
    bool ended = false;
    {
        std::unique_lock hold(channel_->lock);
        ended = channel_->changed.wait_for(hold, std::chrono::seconds(2),
                                           [&] { return channel_->ended; });
    }
    if (ended) {
        thread_.join();
    } else {
        thread_.detach();
    }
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

}  // namespace quillmere::prefetch
