#pragma once

// Font files of the tests (Debian packages that ./setup installs) and engines over exactly them,
// so a layout does not depend on what else a machine has installed.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "draw/text/font_system.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::testing {

inline const std::filesystem::path CROSCORE = "/usr/share/fonts/truetype/croscore";
inline const std::filesystem::path CROSEXTRA = "/usr/share/fonts/truetype/crosextra";
inline const std::filesystem::path NOTO = "/usr/share/fonts/truetype/noto";
inline const std::filesystem::path DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path STIX_MATH =
    "/usr/share/fonts/opentype/stix-word/STIXMath-Regular.otf";
inline const std::filesystem::path LIBERATION_SANS =
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
inline const std::filesystem::path EMOJI = NOTO / "NotoColorEmoji.ttf";

// DejaVu Sans first: it is the generic sans-serif family of these engines.
inline std::vector<std::filesystem::path> test_font_files() {
    return {DEJAVU_SANS,
            CROSCORE / "Arimo-Regular.ttf",
            CROSCORE / "Arimo-Bold.ttf",
            CROSCORE / "Arimo-Italic.ttf",
            CROSCORE / "Tinos-Regular.ttf",
            CROSCORE / "Cousine-Regular.ttf",
            NOTO / "NotoSansHebrew-Regular.ttf",
            NOTO / "NotoSansArabic-Regular.ttf",
            NOTO / "NotoSansThai-Regular.ttf",
            EMOJI,
            STIX_MATH};
}

inline layout::TextEngine test_engine() {
    return layout::TextEngine::create(draw::text::file_fonts(test_font_files()));
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline onestore::page::text::Paragraph plain(std::string text, std::optional<std::string> font = {},
                                             std::optional<float> size = {}) {
    onestore::document::Format format;
    format.font = std::move(font);
    format.font_size = size;
    return onestore::page::text::Paragraph::create(std::move(text), std::move(format));
}

// The test fonts come with ./setup; a missing one is a broken machine, not a reason to skip.
#define QUILLMERE_REQUIRE_TEST_FONTS()                                                            \
    do {                                                                                          \
        for (const auto& file : ::canvas::testing::test_font_files()) {                           \
            ASSERT_TRUE(std::filesystem::exists(file)) << "font missing (run ./setup): " << file; \
        }                                                                                         \
    } while (false)

}  // namespace canvas::testing
