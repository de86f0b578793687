#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

// Text conversions shared by the readers: stored text is UTF-16LE, our text is UTF-8.
namespace onestore::text {

// Appends one Unicode scalar value as UTF-8.
void append_utf8(std::string& out, char32_t c);

// UTF-16LE code units to UTF-8; nothing when a surrogate is unpaired. An odd trailing byte is the
// caller's to refuse first (it is ignored here).
std::optional<std::string> utf16le_to_utf8(std::span<const std::uint8_t> bytes);

}  // namespace onestore::text
