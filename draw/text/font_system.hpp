#pragma once

// The font platform under the text layer: which font files are installed, which families the
// system falls back to for a piece of text, what a generic family means here, and reading a font
// file. Fontconfig on POSIX (font_system_fontconfig.cpp); DirectWrite's system collection and
// IDWriteFontFallback take its place on Windows. `file_fonts` serves a fixed list of files, for
// tests and for hosts that bring their own fonts.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "draw/text/sfnt.hpp"

namespace draw::text {

// A font file is read whole; anything larger is refused as too large.
inline constexpr std::uint64_t MAX_FONT_FILE = 64ULL << 20;

using FontBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct InstalledFace {
    std::string family;
    std::filesystem::path file;
    std::uint32_t index = 0;
    sfnt::Description description;
};

class FontSystem {
  public:
    virtual ~FontSystem() = default;

    // Every installed face, once per family name it answers to.
    virtual std::vector<InstalledFace> installed() const = 0;
    // The system's own families for showing `sample`, best first; empty when it has none.
    virtual std::vector<std::string> fallback_for(std::u32string_view sample) const = 0;
    // The system's families for a script (ISO 15924 code) whose text `sample` shows, best first:
    // a face made for the script before one that merely has the sample's letters.
    virtual std::vector<std::string> script_fallback(std::string_view script,
                                                     std::u32string_view sample) const {
        (void)script;
        return fallback_for(sample);
    }
    // The installed family a generic name ("sans-serif", "serif", "monospace", "emoji") stands
    // for.
    virtual std::optional<std::string> generic(std::string_view name) const = 0;
    // The whole file, at most `MAX_FONT_FILE` bytes; errors as the system gives them.
    [[nodiscard]] virtual std::expected<FontBytes, std::error_code> read(
        const std::filesystem::path& path) const;
};

// The platform's installed fonts (fontconfig here).
std::shared_ptr<const FontSystem> system_fonts();

// Exactly these files, under the family names their 'name' tables give; unreadable files are
// left out. Fallback picks, in list order, the faces that have a glyph for the sample's first
// character (for a script, those that map the most of its characters first); the generic
// families are the first file's family, "emoji" the first colour font's.
std::shared_ptr<const FontSystem> file_fonts(const std::vector<std::filesystem::path>& files);

// Reads a whole regular file of at most `limit` bytes.
[[nodiscard]] std::expected<FontBytes, std::error_code> read_whole_file(
    const std::filesystem::path& path, std::uint64_t limit);

}  // namespace draw::text
