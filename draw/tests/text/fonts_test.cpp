// The text layer's font reading: bounds-checked tables of outside bytes, family names, face
// matching within a family with its aliases and synthesis, and the loaded-file cache.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "draw/text/fonts.hpp"
#include "draw/text/sfnt.hpp"

namespace draw::text {
namespace {

const std::filesystem::path CROSCORE = "/usr/share/fonts/truetype/croscore";
const std::filesystem::path STIX_MATH = "/usr/share/fonts/opentype/stix-word/STIXMath-Regular.otf";

std::vector<std::uint8_t> read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(Sfnt, TruncatedFilesNeverReadPastTheirEnd) {
    const auto bytes = read(CROSCORE / "Arimo-Regular.ttf");
    ASSERT_GT(bytes.size(), 1000U);
    EXPECT_EQ(sfnt::family_name(bytes, 0), "Arimo");
    EXPECT_EQ(sfnt::describe(bytes, 0).weight, 400);
    EXPECT_FALSE(sfnt::family_name(bytes, 1).has_value());  // a single font has one face
    // Every prefix: tables that end past the cut are absent; nothing is read beyond it.
    // Densely through the table directory and headers, then sparsely.
    for (std::size_t length = 0; length < bytes.size(); length += length < 4096 ? 13 : 4099) {
        const auto prefix =
            std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length));
        for (const auto* tag : {"head", "hhea", "OS/2", "name", "glyf"}) {
            const auto table =
                sfnt::table(prefix, 0, sfnt::tag(*reinterpret_cast<const char(*)[5]>(tag)));
            if (table) {
                EXPECT_GE(table->data(), prefix.data());
                EXPECT_LE(table->data() + table->size(), prefix.data() + prefix.size());
            }
        }
        (void)sfnt::family_name(prefix, 0);
        (void)sfnt::describe(prefix, 0);
        // HarfBuzz sanitises what it reads; a face that opens still answers safely.
        if (const auto font =
                Font::open({std::make_shared<const std::vector<std::uint8_t>>(prefix), 1}, 0)) {
            (void)font->has(U'A');
            EXPECT_GT(font->units_per_em(), 0U);
        }
    }
    // A collection whose face offset points past the file.
    const std::vector<std::uint8_t> lying = {'t', 't', 'c', 'f', 0,    1,    0,    0,
                                             0,   0,   0,   1,   0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(sfnt::face_count(lying), 1U);
    EXPECT_FALSE(sfnt::table(lying, 0, sfnt::tag("head")).has_value());
    EXPECT_FALSE(sfnt::is_single_font(lying));
}

TEST(Collection, MatchesWeightAndStyleWithSynthesisAndAliases) {
    const std::vector<std::filesystem::path> files = {CROSCORE / "Arimo-Regular.ttf",
                                                      CROSCORE / "Arimo-Bold.ttf",
                                                      CROSCORE / "Tinos-Regular.ttf", STIX_MATH};
    FontCollection fonts(file_fonts(files));
    struct Case {
        std::string family;
        std::uint16_t weight;
        bool italic;
        std::uint16_t face_weight;
        bool bold;
        bool oblique;
    };
    const std::vector<Case> cases = {
        {"Arimo", 400, false, 400, false, false},
        {"arimo", 700, false, 700, false, false},
        {"Arimo", 900, true, 700, false, true},
        {"Arimo", 300, false, 400, false, false},
        {"Tinos", 700, false, 400, true, false},
        {"Arial", 700, false, 700, false, false},          // by its metric alias
        {"Times New Roman", 400, true, 400, false, true},  // alias, no italic face
        {"STIX Two Math", 400, false, 400, false, false},  // "STIX Math" here
    };
    for (const auto& c : cases) {
        const auto match = fonts.match(c.family, c.weight, c.italic);
        ASSERT_TRUE(match) << c.family;
        EXPECT_EQ(match->font->description().weight, c.face_weight) << c.family << c.weight;
        EXPECT_EQ(match->synthetic_bold, c.bold) << c.family << c.weight;
        EXPECT_EQ(match->synthetic_oblique, c.oblique) << c.family << c.weight;
    }
    EXPECT_FALSE(fonts.match("Calibri", 400, false).has_value());  // Carlito is not among them
    EXPECT_EQ(sfnt::family_name(fonts.match("sans-serif", 400, false)->font->bytes(), 0), "Arimo");

    // Registered faces win over installed ones of the same name.
    const auto tinos =
        std::make_shared<const std::vector<std::uint8_t>>(read(CROSCORE / "Tinos-Regular.ttf"));
    const auto registered = fonts.register_file(tinos, "Arimo");
    ASSERT_EQ(registered.size(), 1U);
    EXPECT_EQ(fonts.match("Arimo", 400, false)->font, registered[0]);
}

TEST(Collection, LoadedFilesLeaveAfter127UnusedShapings) {
    FontCollection fonts(file_fonts({CROSCORE / "Cousine-Regular.ttf"}));
    const auto first = fonts.match("Cousine", 400, false)->font;
    for (int i = 0; i < 127; ++i) fonts.tick();
    EXPECT_EQ(fonts.match("Cousine", 400, false)->font, first);  // used within the window
    for (int i = 0; i < 128; ++i) fonts.tick();
    const auto again = fonts.match("Cousine", 400, false)->font;
    EXPECT_NE(again->blob().id, first->blob().id);  // read again
    EXPECT_EQ(*again->blob().bytes, *first->blob().bytes);
    // A copy shares what is loaded.
    FontCollection copy = fonts;
    EXPECT_EQ(copy.match("Cousine", 400, false)->font, again);
}

}  // namespace
}  // namespace draw::text
