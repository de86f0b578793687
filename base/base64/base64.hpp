#pragma once

// Base64 with the standard alphabet, padded, on one line, and a strict decoder: nothing but the
// alphabet and closing padding, a length that is a multiple of four, no stray bits in the last
// symbol. Its messages are the ones readers of payloads give.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::base64 {

// Input bytes per chunk and the characters they encode to: 768 is a multiple of three, so only
// the last chunk carries padding.
inline constexpr std::size_t CHUNK_BYTES = 768;
inline constexpr std::size_t CHUNK_CHARACTERS = 1024;

std::size_t encoded_length(std::size_t bytes);

// Encodes up to CHUNK_BYTES bytes into `out`; returns the characters written.
std::size_t encode_chunk(std::span<const std::uint8_t> bytes, char (&out)[CHUNK_CHARACTERS]);

// Calls `put(characters)` once per chunk, in order; stops when it returns false.
template <class Put>
void encode(std::span<const std::uint8_t> bytes, Put&& put) {
    char buffer[CHUNK_CHARACTERS];
    for (std::size_t at = 0; at < bytes.size(); at += CHUNK_BYTES) {
        const auto chunk = bytes.subspan(at, std::min(CHUNK_BYTES, bytes.size() - at));
        if (!put(std::string_view(buffer, encode_chunk(chunk, buffer)))) return;
    }
}

std::string encode(std::span<const std::uint8_t> bytes);

// The bytes, in one allocation of their exact size, or the decoder's message.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text);

// The same after dropping ASCII white space (space, tab, line feed, form feed, carriage return)
// wherever it stands, as XML attributes and wrapped text hold it; any other byte is decoded.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> decode_spaced(
    std::string_view text);

}  // namespace base::base64
