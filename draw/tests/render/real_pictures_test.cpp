// Every picture stored in the real notebook files decodes, at full size and shrunk, and becomes an
// icon. Pictures are
// found by their signatures inside the sections: a section stores picture files whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "draw/render/icon/icon.hpp"
#include "draw/render/image_decoder.hpp"
#include "draw/render/raster_image.hpp"

namespace draw::render {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> sections() {
    std::vector<fs::path> roots = {fs::path(QUILLMERE_FIXTURES_DIR)};
    if (const char* own = std::getenv("QUILLMERE_NOTEBOOKS"); own && *own) roots.emplace_back(own);
    std::vector<fs::path> out;
    for (const auto& root : roots) {
        std::error_code error;
        if (!fs::is_directory(root, error)) continue;
        for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
            if (entry.is_regular_file() && entry.path().extension() == ".one") {
                out.push_back(entry.path());
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::uint8_t> read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Offsets of PNG signatures and of JPEG starts followed by an application marker (a start of
// image alone is too common a byte pattern to trust).
std::vector<std::size_t> picture_starts(const std::vector<std::uint8_t>& bytes) {
    constexpr std::string_view PNG = "\x89PNG\r\n\x1a\n";
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i + 8 <= bytes.size(); ++i) {
        if (bytes[i] != 0x89 && bytes[i] != 0xff) continue;
        const bool png = std::equal(PNG.begin(), PNG.end(), bytes.begin() + i,
                                    [](char a, std::uint8_t b) { return std::uint8_t(a) == b; });
        const bool jpeg = bytes[i] == 0xff && bytes[i + 1] == 0xd8 && bytes[i + 2] == 0xff &&
                          (bytes[i + 3] & 0xf0) == 0xe0;
        if (png || jpeg) out.push_back(i);
    }
    return out;
}

TEST(RealPictures, TheSectionsHoldPictures) {
    if (!fs::is_directory(QUILLMERE_FIXTURES_DIR)) {
        GTEST_SKIP() << "real notebook files not found in " << QUILLMERE_FIXTURES_DIR;
    }
    std::size_t pictures = 0;
    for (const auto& path : sections()) pictures += picture_starts(read(path)).size();
    // The shipped sections hold well over a hundred pictures; none found means the search broke.
    EXPECT_GT(pictures, 100u);
}

// One test per section, so the sections decode side by side.
class RealSectionPictures : public testing::TestWithParam<fs::path> {};

TEST_P(RealSectionPictures, EveryStoredPictureDecodes) {
    const auto bytes = read(GetParam());
    for (const std::size_t start : picture_starts(bytes)) {
        const std::span<const std::uint8_t> rest(bytes.data() + start, bytes.size() - start);
        auto header = decoder(rest);
        ASSERT_TRUE(header) << "at " << start << ": " << header.error();
        // Shrunk, so the whole path runs: decode, premultiply, resample, wrap.
        auto small = RasterImage::decode(rest, 64, 64);
        ASSERT_TRUE(small) << "at " << start << ": " << small.error();
        EXPECT_EQ(small->width(), std::min((*header)->width(), 64u));
        EXPECT_EQ(small->height(), std::min((*header)->height(), 64u));
    }
}

// Every stored picture becomes an icon (as note-tag art does) that draws where it was fitted and
// nowhere else.
TEST_P(RealSectionPictures, EveryStoredPictureBecomesAnIcon) {
    const auto bytes = read(GetParam());
    for (const std::size_t start : picture_starts(bytes)) {
        // A PNG ends after its IEND chunk; the icon then holds only the picture.
        std::span<const std::uint8_t> rest(bytes.data() + start, bytes.size() - start);
        constexpr std::string_view IEND = "IEND";
        if (rest[0] == 0x89) {
            const auto end =
                std::search(rest.begin(), rest.end(), IEND.begin(), IEND.end(),
                            [](std::uint8_t a, char b) { return a == std::uint8_t(b); });
            if (end != rest.end() && rest.end() - end >= 8) rest = {rest.begin(), end + 8};
        }
        const auto source = icon::picture_icon(rest);
        ASSERT_TRUE(source) << "at " << start;
        auto header = decoder(rest);
        ASSERT_TRUE(header);
        const float w = float((*header)->width()), h = float((*header)->height());
        const float k = 32 / std::max(w, h);  // pixels of a 32-pixel icon
        const float left = std::round((32 - w * k) / 2), top = std::round((32 - h * k) / 2);
        const float right = std::round((32 + w * k) / 2), bottom = std::round((32 + h * k) / 2);
        const std::string_view sources[] = {*source};
        const auto drawn = icon::rasterize(sources, 32, {1, 1, 1});
        bool inked = false;
        for (std::uint32_t y = 0; y < 32; ++y) {
            for (std::uint32_t x = 0; x < 32; ++x) {
                const std::uint8_t alpha = drawn.pixels[(std::size_t{y} * 32 + x) * 4 + 3];
                const bool inside = float(x) >= left - 1 && float(x) < right + 1 &&
                                    float(y) >= top - 1 && float(y) < bottom + 1;
                if (!inside) {
                    EXPECT_EQ(alpha, 0) << "at " << start << ", pixel " << x << ", " << y;
                }
                inked = inked || alpha > 0;
            }
        }
        // A picture with any mostly opaque pixel shows in its icon.
        const auto small = RasterImage::decode(rest, 32, 32);
        ASSERT_TRUE(small);
        bool opaque = false;
        for (std::size_t i = 3; i < small->pixels().size(); i += 4) {
            opaque = opaque || small->pixels()[i] >= 128;
        }
        if (opaque) {
            EXPECT_TRUE(inked) << "at " << start;
        }
    }
}

std::string test_name(const testing::TestParamInfo<fs::path>& info) {
    std::string name = std::to_string(info.index) + "_" + info.param.stem().string();
    std::replace_if(
        name.begin(), name.end(),
        [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(Sections, RealSectionPictures, testing::ValuesIn(sections()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RealSectionPictures);

}  // namespace
}  // namespace draw::render
