#pragma once

// The system's font fallback: which installed family would draw a text. Fontconfig here; on
// Windows DirectWrite's system font fallback (`IDWriteFontFallback::MapCharacters`) answers.

#include <optional>
#include <string>
#include <string_view>

namespace draw::render::text {

// The family of the installed font the system prefers for `text` among those that cover every
// character of it; none when no installed font does (or `text` is empty).
std::optional<std::string> system_family(std::u32string_view text);

}  // namespace draw::render::text
