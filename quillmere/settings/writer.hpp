#pragma once

// Writes the settings file off the UI thread, one write at a time, the newest record winning: a
// record handed in while another is being written replaces any still waiting, so the file ends
// as the last record handed in, never an older one written late. The exit writes its record
// itself after the write under way, and nothing is written after it.

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "quillmere/settings/settings.hpp"

namespace quillmere::settings {

class Writer {
  public:
    using Failed = std::function<void(const std::string& line)>;
    // Starts a job; false when it could not.
    using Start = std::function<bool(std::move_only_function<void()>)>;

    Writer();

    // Takes `record` for `path` as the newest; when no write is under way, `start` starts the
    // job that writes it (and every record handed in meanwhile). A job that cannot start leaves
    // the record for the next call.
    void save(Settings record, std::filesystem::path path, Failed failed, const Start& start);
    // Writes `record` on the calling thread once the write under way is over; later records are
    // dropped.
    void save_last(Settings record, const std::filesystem::path& path, const Failed& failed);

    // "Cannot save the settings in {path}: {error}".
    static std::string failure_line(const std::filesystem::path& path,
                                    const base::os::Error& error);

  private:
    struct Queue;
    std::shared_ptr<Queue> queue_;
};

}  // namespace quillmere::settings
