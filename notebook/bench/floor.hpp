#pragma once

// What the notebook benchmarks measure an edit against: one small write and fsync of a file on
// the same disk, taken in the same loop, and the medians and 99th percentiles of both.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace notebook::bench {

inline double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// One small write and fsync of a file on the same disk: the floor an edit stands on.
class Floor {
  public:
    explicit Floor(const std::filesystem::path& dir)
        : fd_(::open((dir / "fsync.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
    ~Floor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Floor(const Floor&) = delete;
    Floor& operator=(const Floor&) = delete;
    // The microseconds of one write and fsync; negative when either failed.
    double once() {
        char page[4096] = {};
        page[0] = static_cast<char>(offset_);
        const auto start = std::chrono::steady_clock::now();
        if (fd_ < 0 ||
            ::pwrite(fd_, page, sizeof page, offset_) != static_cast<ssize_t>(sizeof page) ||
            ::fsync(fd_) != 0) {
            return -1;
        }
        offset_ = (offset_ + 4096) % (1 << 20);
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count();
    }

  private:
    int fd_;
    std::int64_t offset_ = 0;
};

// The edit's and the floor's median and 99th percentile, and the ratio of the medians as `ratio`.
inline void report(benchmark::State& state, const std::vector<double>& edit,
                   const std::vector<double>& fsync, const std::string& ratio) {
    if (edit.empty() || fsync.empty()) return;
    state.counters["edit_median_us"] = percentile(edit, 0.5);
    state.counters["edit_p99_us"] = percentile(edit, 0.99);
    state.counters["fsync_median_us"] = percentile(fsync, 0.5);
    state.counters["fsync_p99_us"] = percentile(fsync, 0.99);
    state.counters[ratio] = percentile(edit, 0.5) / percentile(fsync, 0.5);
}

// The benchmark's loop: each round one write and fsync of the floor in `dir`, then `edit`, timed.
// `edit` gives none when it succeeded, else the text that ends the loop. Both are reported as
// `report` does, the ratio of the medians as `ratio`.
template <class Edit>
void beside_floor(benchmark::State& state, const std::filesystem::path& dir,
                  const std::string& ratio, Edit edit) {
    Floor floor(dir);
    std::vector<double> edits;
    std::vector<double> fsyncs;
    for (auto _ : state) {
        const double floor_us = floor.once();
        if (floor_us < 0) {
            state.SkipWithError("write or fsync failed");
            break;
        }
        fsyncs.push_back(floor_us);
        const auto start = std::chrono::steady_clock::now();
        const std::optional<std::string> failed = edit();
        const auto end = std::chrono::steady_clock::now();
        if (failed) {
            state.SkipWithError(failed->c_str());
            break;
        }
        edits.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    report(state, edits, fsyncs, ratio);
}

}  // namespace notebook::bench
