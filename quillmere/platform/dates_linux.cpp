#include <ctime>

#include <array>

#include "quillmere/platform/dates.hpp"

namespace quillmere::platform {

std::string short_date(std::uint64_t file_time) {
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr std::uint64_t EPOCH = 11'644'473'600ull;
    const std::uint64_t seconds = file_time / 10'000'000ull;
    if (seconds < EPOCH) return {};
    const auto since = static_cast<std::time_t>(seconds - EPOCH);
    std::tm local{};
    if (::localtime_r(&since, &local) == nullptr) return {};
    std::array<char, 128> text{};
    const std::size_t n = std::strftime(text.data(), text.size(), "%x", &local);
    return std::string(text.data(), n);
}

}  // namespace quillmere::platform
