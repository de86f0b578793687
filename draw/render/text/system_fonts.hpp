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

// The family the system would draw a script with (ISO 15924 code, with a sample of its text):
// of the installed fonts that cover the sample, the one that maps the most characters of the
// script, so that a face made for the script wins over a general face with a few of its letters.
std::optional<std::string> system_script_family(std::string_view script,
                                                std::u32string_view sample);

}  // namespace draw::render::text
