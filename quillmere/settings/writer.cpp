/*
 * Saves settings through a job handed to the caller's start function, one write at a time. A save
 * parks its record in a queue shared under one lock, and the running job loops until nothing
 * waits. The final save closes the queue, waits out the running job and writes on its own thread.
 */
#include "quillmere/settings/writer.hpp"

#include "quillmere/error.hpp"

namespace quillmere::settings {

struct Writer::Queue {
    struct Waiting {
        Settings record;
        std::filesystem::path path;
        Failed failed;
    };
    std::mutex lock;
    std::condition_variable idle;
    std::optional<Waiting> waiting;
    bool writing = false;
    bool closed = false;
};

namespace {

void write(const Settings& record, const std::filesystem::path& path,
           const Writer::Failed& failed) {
    if (auto saved = record.save(path); !saved && failed) {
        failed(Writer::failure_line(path, saved.error()));
    }
}

}  // namespace

Writer::Writer() : queue_(std::make_shared<Queue>()) {}

void Writer::save(Settings record, std::filesystem::path path, Failed failed, const Start& start) {
    {
        std::lock_guard hold(queue_->lock);
        if (queue_->closed) return;
        // Replaces a record not yet begun: if B and C arrive while A is being written, B is
        // dropped and C follows A.
        queue_->waiting = Queue::Waiting{std::move(record), std::move(path), std::move(failed)};
        if (queue_->writing) return;
        queue_->writing = true;
    }
    // The job holds its own reference to the queue, which therefore outlives the writer if need
    // be.
    const bool started = start([queue = queue_] {
        while (true) {
            std::optional<Queue::Waiting> next;
            {
                std::lock_guard hold(queue->lock);
                if (!queue->waiting || queue->closed) {
                    // Cleared under the lock that found nothing waiting, so a concurrent save
                    // either gets picked up or starts a new job.
                    queue->writing = false;
                    queue->idle.notify_all();
                    return;
                }
                next = std::exchange(queue->waiting, std::nullopt);
            }
            write(next->record, next->path, next->failed);
        }
    });
    if (!started) {
        std::lock_guard hold(queue_->lock);
        queue_->writing = false;
        queue_->idle.notify_all();
    }
}

void Writer::save_last(Settings record, const std::filesystem::path& path, const Failed& failed) {
    {
        std::unique_lock hold(queue_->lock);
        queue_->closed = true;
        queue_->waiting.reset();
        // Two writes to one path would share its partial file.
        queue_->idle.wait(hold, [&] { return !queue_->writing; });
    }
    write(record, path, failed);
}

std::string Writer::failure_line(const std::filesystem::path& path, const base::os::Error& error) {
    return "Cannot save the settings in " + path.string() + ": " + system_text(error);
}

}  // namespace quillmere::settings
