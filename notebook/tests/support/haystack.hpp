#pragma once

// Bytes on disk searched for what must not be there in the clear: the plain texts and payloads of
// a protected section's queued edits.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace notebook::testing {

inline std::vector<std::uint8_t> file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>());
}

// Bytes searched for any 16-byte run of a needle. Runs of fewer than four distinct byte values
// (zero padding, fill patterns) lie in every database file and say nothing.
class Haystack {
  public:
    static constexpr std::size_t RUN = 16;

    explicit Haystack(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
        if (bytes_.size() < RUN) return;
        runs_.resize(bytes_.size() - RUN + 1);
        for (std::size_t i = 0; i < runs_.size(); ++i) runs_[i] = word(bytes_.data() + i);
        std::sort(runs_.begin(), runs_.end());
    }

    bool holds_run_of(std::span<const std::uint8_t> needle) const {
        for (std::size_t i = 0; i + RUN <= needle.size(); ++i) {
            if (!distinctive(needle.subspan(i, RUN))) continue;
            if (!std::binary_search(runs_.begin(), runs_.end(), word(needle.data() + i))) continue;
            if (std::search(bytes_.begin(), bytes_.end(), needle.begin() + i,
                            needle.begin() + i + RUN) != bytes_.end()) {
                return true;
            }
        }
        return false;
    }
    bool holds_run_of(std::string_view text) const {
        return holds_run_of(
            std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    static bool distinctive(std::span<const std::uint8_t> run) {
        std::array<bool, 256> seen{};
        int distinct = 0;
        for (const auto byte : run) {
            if (!seen[byte]) ++distinct;
            seen[byte] = true;
        }
        return distinct >= 4;
    }
    static std::uint64_t word(const std::uint8_t* p) {
        std::uint64_t a = 0;
        std::uint64_t b = 0;
        std::memcpy(&a, p, 8);
        std::memcpy(&b, p + 8, 8);
        return a ^ (b * 0x9E3779B97F4A7C15ULL);
    }

    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint64_t> runs_;
};

}  // namespace notebook::testing
