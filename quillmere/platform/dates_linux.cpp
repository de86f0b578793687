#include <ctime>

#include <array>
#include <optional>

#include "quillmere/platform/dates.hpp"

namespace quillmere::platform {

namespace {

// The file time in local time; none before 1970 or when the system cannot place it.
std::optional<std::tm> local_time(std::uint64_t file_time) {
    // Seconds between 1601-01-01 and 1970-01-01.
    constexpr std::uint64_t EPOCH = 11'644'473'600ull;
    const std::uint64_t seconds = file_time / 10'000'000ull;
    if (seconds < EPOCH) return std::nullopt;
    const auto since = static_cast<std::time_t>(seconds - EPOCH);
    std::tm local{};
    if (::localtime_r(&since, &local) == nullptr) return std::nullopt;
    return local;
}

std::string formatted(const std::tm& local, const char* format) {
    std::array<char, 128> text{};
    const std::size_t n = std::strftime(text.data(), text.size(), format, &local);
    return std::string(text.data(), n);
}

}  // namespace

std::string short_date(std::uint64_t file_time) {
    const auto local = local_time(file_time);
    return local ? formatted(*local, "%x") : std::string();
}

std::pair<std::string, std::string> date_labels(std::uint64_t file_time) {
    const auto local = local_time(file_time);
    if (!local) return {};
    return {formatted(*local, "%A, %B %-d, %Y"), formatted(*local, "%-I:%M %p")};
}

}  // namespace quillmere::platform
