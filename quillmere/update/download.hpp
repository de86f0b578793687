#pragma once

// The update site and the fetch the checker uses: a GET of a path under the site, its body read
// up to a limit.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere::update {

inline constexpr std::string_view SITE = "https://updates.quillmere.app/shr/quillmere/";
inline constexpr std::chrono::seconds DOWNLOAD_TIME{600};

// `address` when it may stand in for the site: https, or http to this machine alone (tests);
// none otherwise.
std::optional<std::string> acceptable_site(std::string_view address);

// The site: QUILLMERE_UPDATE_SITE when it is acceptable (a line on standard error when it is set
// but not), else `SITE`.
std::string site();

// The body of `site` + `path`, at most `limit` bytes and one more (so that a file one byte too
// long is told from one cut off), within `time`; the client's error text otherwise.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> download_from(
    std::string_view site, std::string_view path, std::size_t limit,
    std::chrono::seconds time = DOWNLOAD_TIME);

// `download_from` the site.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> download(std::string_view path,
                                                                             std::size_t limit);

}  // namespace quillmere::update
