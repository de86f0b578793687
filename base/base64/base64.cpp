/*
 * Turns bytes into padded Base64 text and back. Encoding goes through the header's chunked
 * template, which passes each slice to `encode_chunk`; the string form only collects the chunks.
 * Decoding checks the whole text before it allocates the result, so its final loop can look up
 * values without testing them. Both directions rest on one alphabet, from which the reverse table
 * is built.
 */
#include "base/base64/base64.hpp"

#include <array>
#include <algorithm>
#include <cstdio>

namespace base::base64 {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Cannot be mistaken for a decoded value, since those run from 0 to 63.
constexpr std::uint8_t INVALID = 0xFF;
constexpr unsigned char PAD = '=';

// Has an entry for each possible byte, so a lookup needs no range check. '=' stays INVALID too,
// which is how padding before the last group gets refused.
constexpr std::array<std::uint8_t, 256> VALUES = [] {
    std::array<std::uint8_t, 256> values{};
    values.fill(INVALID);
    for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(ALPHABET[i])] = i;
    return values;
}();

// The byte is printed as a number, so a misplaced '=' reads "Invalid symbol 61".
std::string invalid_symbol(unsigned char byte, std::size_t offset) {
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

}  // namespace

std::size_t encoded_length(std::size_t bytes) {
    // Rounds up to whole groups: 4 bytes give 6 / 3 * 4 = 8 characters, and 0 bytes give 0.
    return (bytes + 2) / 3 * 4;
}

std::size_t encode_chunk(std::span<const std::uint8_t> bytes, char (&out)[CHUNK_CHARACTERS]) {
    std::size_t o = 0;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) |
                                bytes[i + 2];
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = ALPHABET[(v >> 6) & 63];
        out[o++] = ALPHABET[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest != 0) {
        // Missing bytes count as zero bits. The single byte 0x4D gives the values 19 and 16, so
        // "TQ" and two pads.
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) |
                                (rest == 2 ? std::uint32_t{bytes[i + 1]} << 8 : 0);
        out[o++] = ALPHABET[(v >> 18) & 63];
        out[o++] = ALPHABET[(v >> 12) & 63];
        out[o++] = rest == 2 ? ALPHABET[(v >> 6) & 63] : '=';
        out[o++] = '=';
    }
    return o;
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string text;
    text.reserve(encoded_length(bytes.size()));
    encode(bytes, [&](std::string_view chunk) {
        text += chunk;
        return true;
    });
    return text;
}

std::expected<std::vector<std::uint8_t>, std::string> decode(std::string_view text) {
    const std::size_t n = text.size();
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Every group but the last is four symbols; the last (one to four bytes) may be padded.
    const std::size_t last = n == 0 ? 0 : (n - 1) / 4 * 4;
    // `last` is where the final group starts: 4 for eight characters, 8 for nine. The zero test
    // there keeps `n - 1` from wrapping on empty text.
    for (std::size_t i = 0; i < last; ++i) {
        if (VALUES[byte(i)] == INVALID) return std::unexpected(invalid_symbol(byte(i), i));
    }
    std::size_t symbols = 0;
    std::size_t padding = 0;
    std::size_t first_pad = 0;
    for (std::size_t i = last; i < n; ++i) {
        const unsigned char b = byte(i);
        if (b == PAD) {
            // Padding stands only after two or three symbols of the last group.
            if (i - last < 2) return std::unexpected(invalid_symbol(b, i));
            // Kept so that a symbol after padding is blamed on the pad: "TQ=A" reports offset 2.
            if (padding++ == 0) first_pad = i;
            continue;
        }
        if (padding != 0) return std::unexpected(invalid_symbol(PAD, first_pad));
        if (VALUES[b] == INVALID) return std::unexpected(invalid_symbol(b, i));
        ++symbols;
    }
    // One symbol holds six bits, too few for a byte.
    if (symbols == 1) return std::unexpected("Invalid input length: " + std::to_string(n));
    if ((symbols + padding) % 4 != 0) return std::unexpected(std::string("Invalid padding"));
    if (symbols == 2 || symbols == 3) {
        // The bits past the last whole byte must be zero.
        const std::size_t at = last + symbols - 1;
        const std::uint8_t value = VALUES[byte(at)];
        // Two symbols carry 12 bits for one byte, leaving 4 spare; three carry 18 for two bytes,
        // leaving 2. "TR==" fails because R is 17, whose low four bits are 1.
        const std::uint8_t unused = symbols == 2 ? 0x0F : 0x03;
        if ((value & unused) != 0) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02x", byte(at));
            std::string binary = "0b";
            for (int bit = 7; bit >= 0; --bit) binary += (value >> bit) & 1 ? '1' : '0';
            return std::unexpected("Invalid last symbol " + std::string(hex) + " ('" +
                                   static_cast<char>(byte(at)) + "') at offset " +
                                   std::to_string(at) + ", decoded as " + binary + ".");
        }
    }
    const std::size_t tail = symbols == 0 ? 0 : symbols - 1;
    // "TWFuTQ==" has `last` 4 and two closing symbols, so 3 + 1 = 4 bytes.
    std::vector<std::uint8_t> bytes(last / 4 * 3 + tail);
    std::size_t o = 0;
    std::uint32_t bits = 0;
    int held = 0;
    for (std::size_t i = 0; i < last + symbols; ++i) {
        // Old bits may shift out at the top, because only the low `held` bits are still needed.
        // Spare bits left at the end are dropped, having been checked as zero above.
        bits = (bits << 6) | VALUES[byte(i)];
        held += 6;
        if (held >= 8) {
            held -= 8;
            bytes[o++] = static_cast<std::uint8_t>(bits >> held);
        }
    }
    return bytes;
}

std::expected<std::vector<std::uint8_t>, std::string> decode_spaced(std::string_view text) {
    // Offsets in error messages count within this stripped copy, not within `text`.
    std::string clean;
    clean.reserve(text.size());
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r') continue;
        clean += c;
    }
    return decode(clean);
}

}  // namespace base::base64
