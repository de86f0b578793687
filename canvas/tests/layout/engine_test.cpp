// The text engine's fonts: substitute registration and its refusals, the extents rules, copies.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <thread>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/text/sfnt.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;
namespace sfnt = draw::text::sfnt;
using Kind = LayoutError::Kind;

// Checks which font files a text engine accepts in place of office families, which metrics give a
// run its ascent and descent, and that cloned engines can lay out side by side. The tests feed an
// engine installed fonts, or copies altered by patched() and written into a TempFolder, then read
// back substitutes(), hhea_fonts() and font_extents(). The altered numbers differ from the
// installed ones, so a result shows which file or table it came from. A TempFolder has to live as
// long as its files are needed, since its destructor deletes the folder with everything in it.
class TempFolder {
  public:
    TempFolder() {
        // The process id keeps test processes running at the same time apart; the object's address
        // keeps apart two folders alive in one process.
        path_ = std::filesystem::temp_directory_path() /
                ("canvas-layout-" + std::to_string(::getpid()) + "-" +
                 std::to_string(reinterpret_cast<std::uintptr_t>(this)));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The bytes of a file with one big-endian 16-bit field of a table replaced.
std::vector<std::uint8_t> patched(const std::filesystem::path& file, const char (&table)[5],
                                  std::size_t offset, std::int16_t value) {
    auto bytes = read_bytes(file);
    const auto found = sfnt::table(bytes, 0, sfnt::tag(table));
    EXPECT_TRUE(found.has_value());
    // The table is a view into `bytes`, so subtracting the data pointers gives its position in the
    // file, and `offset` then counts from the start of the table.
    const auto at = static_cast<std::size_t>(found->data() - bytes.data()) + offset;
    // High byte first. A negative value is written as its two's complement: -1024 is 0xFC00,
    // stored as FC 00. No other byte changes, so the checksums stored in the font keep their old
    // values.
    bytes[at] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8);
    bytes[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
    return bytes;
}

TEST(Substitutes, EveryCrosFileRegistersAsItsOfficeFamily) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const std::vector<std::pair<std::string, std::string>> families = {{"Arimo", "Arial"},
                                                                       {"Tinos", "Times New Roman"},
                                                                       {"Cousine", "Courier New"},
                                                                       {"Carlito", "Calibri"},
                                                                       {"Caladea", "Cambria"}};
    for (const auto& [family, office] : families) {
        // A new engine for each family, so the hhea_fonts() count below holds this family's files
        // alone.
        auto engine = test_engine();
        const auto folder = family == "Carlito" || family == "Caladea" ? CROSEXTRA : CROSCORE;
        std::size_t files = 0;
        for (const auto& style : {"Regular", "Bold", "Italic", "BoldItalic"}) {
            const auto path = folder / (family + "-" + style + ".ttf");
            const auto registered = engine.add_substitute(path);
            ASSERT_TRUE(registered.has_value()) << path << ": " << registered.error();
            EXPECT_EQ(*registered, office) << path;
            ++files;
        }
        // The entry is keyed by the office name that add_substitute returned, and all four styles
        // gather in that one entry.
        const auto& substitute = engine.substitutes().at(office);
        ASSERT_EQ(substitute.faces.size(), files) << family;
        // Registration order is kept: regular first, then bold.
        EXPECT_EQ(substitute.faces[0].description.weight, 400) << family;
        EXPECT_EQ(substitute.faces[1].description.weight, 700) << family;
        EXPECT_TRUE(substitute.faces[2].description.italic) << family;
        // Only Arimo's faces take hhea extents.
        EXPECT_EQ(engine.hhea_fonts().size(), family == "Arimo" ? files : 0U) << family;
        if (family == "Arimo") {
            for (const auto& face : substitute.faces)
                EXPECT_TRUE(engine.hhea_fonts().contains(face.font.id));
        }
    }
}

TEST(Substitutes, RefusalsTable) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    TempFolder folder;
    const auto arimo = CROSCORE / "Arimo-Regular.ttf";

    // A collection holding Arimo is still a collection.
    auto collection =
        std::vector<std::uint8_t>{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    // The sixteen bytes above form a collection header: the tag, version 1.0, one font, and that
    // font's offset, 16, which is where the appended Arimo starts.
    const auto arimo_bytes = read_bytes(arimo);
    collection.insert(collection.end(), arimo_bytes.begin(), arimo_bytes.end());
    write_bytes(folder.path() / "collection.ttc", collection);
    // Starts with the TrueType version number but ends before the twelve-byte font header is
    // complete.
    write_bytes(folder.path() / "ten.ttf", {0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
    // Three Arimo copies with one bad number each: a descender of +100 where a negative value is
    // expected, an ascender of 0, and 0 units per em, by which no size could be scaled.
    write_bytes(folder.path() / "descender.ttf", patched(arimo, "hhea", 6, 100));
    write_bytes(folder.path() / "ascender.ttf", patched(arimo, "hhea", 4, 0));
    write_bytes(folder.path() / "units.ttf", patched(arimo, "head", 18, 0));

    struct Case {
        std::filesystem::path file;
        Kind kind;
    };
    // The first four are refused for what the file is. The last three still count as Arimo and are
    // refused for their numbers, hence the other kind.
    const std::vector<Case> cases = {
        {LIBERATION_SANS, Kind::UnsupportedSubstituteFont},
        {DEJAVU_SANS, Kind::UnsupportedSubstituteFont},
        {folder.path() / "collection.ttc", Kind::UnsupportedSubstituteFont},
        {folder.path() / "ten.ttf", Kind::UnsupportedSubstituteFont},
        {folder.path() / "descender.ttf", Kind::InvalidFontMetrics},
        {folder.path() / "ascender.ttf", Kind::InvalidFontMetrics},
        {folder.path() / "units.ttf", Kind::InvalidFontMetrics},
    };
    for (const auto& c : cases) {
        // Starting from an engine without substitutes lets the two emptiness checks below prove
        // that a refused file leaves nothing behind.
        auto engine = test_engine();
        const auto result = engine.add_substitute(c.file);
        ASSERT_FALSE(result.has_value()) << c.file;
        // read_failed tells which part of the error to read: `layout` when it is false, as here,
        // and `file` when it is true, as for the missing file below.
        EXPECT_FALSE(result.error().read_failed) << c.file;
        EXPECT_EQ(result.error().layout.kind, c.kind) << c.file;
        EXPECT_TRUE(engine.substitutes().empty()) << c.file;
        EXPECT_TRUE(engine.hhea_fonts().empty()) << c.file;
    }
    // An unsupported file gets a sentence naming the families to choose from; the other two kinds
    // checked here share a prefix followed by the kind's name.
    EXPECT_EQ(LayoutError{Kind::UnsupportedSubstituteFont}.message(),
              "Choose an Arimo, Carlito, Caladea, Tinos or Cousine font file.");
    EXPECT_EQ(LayoutError{Kind::InvalidFontMetrics}.message(),
              "Text layout failed: InvalidFontMetrics");
    EXPECT_EQ(LayoutError{Kind::InvalidWidth}.message(), "Text layout failed: InvalidWidth");

    // A file that cannot be read gives the system's error unchanged.
    auto engine = test_engine();
    const auto missing = engine.add_substitute(folder.path() / "missing.ttf");
    ASSERT_FALSE(missing.has_value());
    EXPECT_TRUE(missing.error().read_failed);
    EXPECT_EQ(missing.error().file, std::errc::no_such_file_or_directory);
    // A folder exists but cannot be read as a font file. Only the failed read is checked, not
    // which system error comes with it.
    const auto directory = engine.add_substitute(folder.path());
    ASSERT_FALSE(directory.has_value());
    EXPECT_TRUE(directory.error().read_failed);
}

TEST(Substitutes, ALaterFileOfAStyleReplacesTheEarlierOne) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    TempFolder folder;
    // An Arimo whose metrics differ from the installed one's, so the answering file shows.
    write_bytes(folder.path() / "tall.ttf",
                patched(CROSCORE / "Arimo-Regular.ttf", "hhea", 4, 4096));
    auto engine = test_engine();
    ASSERT_TRUE(engine.add_substitute(CROSCORE / "Arimo-Regular.ttf"));
    ASSERT_TRUE(engine.add_substitute(CROSCORE / "Arimo-Bold.ttf"));
    // The id is taken by value before the replacement, because afterwards this face can no longer
    // be looked up in the list.
    const auto first = engine.substitutes().at("Arial").faces.at(0).font.id;
    ASSERT_TRUE(engine.add_substitute(folder.path() / "tall.ttf"));

    // The bold file stays; the second regular file stands where the first one stood.
    const auto& faces = engine.substitutes().at("Arial").faces;
    ASSERT_EQ(faces.size(), 2U);
    // The weights go from 400, 700 to 700, 400: the old regular face leaves the list and the new
    // one is added at the end. Code that looks up a face by index must allow for this shift.
    EXPECT_EQ(faces[0].description.weight, 700);
    EXPECT_EQ(faces[1].description.weight, 400);
    const auto second = faces[1].font.id;
    // The replaced face's id has to leave this set together with the face, and the new id has to
    // enter it.
    EXPECT_EQ(engine.hhea_fonts(), (std::set<std::uint64_t>{faces[0].font.id, second}));
    EXPECT_FALSE(engine.hhea_fonts().contains(first));

    const auto shaped = engine.shape(plain("Mg", "Arial", 20), 500, {});
    ASSERT_TRUE(shaped);
    const auto& run = (*shaped)->runs().at(0);
    // run.font is an index into this layout's own fonts(), so a run can only be read together with
    // the layout it came from.
    EXPECT_EQ((*shaped)->fonts()[run.font]->blob().id, second);
    const auto extents = engine.font_extents(**shaped, run);
    ASSERT_TRUE(extents);
    // The patched ascender of 4096 units at size 20, with 2048 units to the em, gives 40. The
    // installed file's smaller ascender would give less.
    EXPECT_FLOAT_EQ(extents->ascent, 4096 * 20 / 2048.0f);

    // A refused file leaves the earlier one in place.
    write_bytes(folder.path() / "flat.ttf", patched(CROSCORE / "Arimo-Regular.ttf", "hhea", 4, 0));
    EXPECT_FALSE(engine.add_substitute(folder.path() / "flat.ttf"));
    // Index 1, since the replacement above moved the regular face behind the bold one.
    EXPECT_EQ(engine.substitutes().at("Arial").faces.at(1).font.id, second);
}

// Extents of every run of one line of text.
std::vector<FontExtents> extents_of(TextEngine& engine, const onestore::page::text::Paragraph& p) {
    auto shaped = engine.shape(p, 1000, {});
    EXPECT_TRUE(shaped.has_value());
    std::vector<FontExtents> out;
    for (const auto& run : (*shaped)->runs()) {
        auto extents = engine.font_extents(**shaped, run);
        EXPECT_TRUE(extents.has_value());
        out.push_back(*extents);
    }
    return out;
}

TEST(FontExtents, EachRule) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    TempFolder folder;
    // Arimo with hhea values unlike its Windows ones, so the rule that applies shows.
    auto arimo = patched(CROSCORE / "Arimo-Regular.ttf", "hhea", 4, 2048);
    write_bytes(folder.path() / "arimo.ttf", arimo);
    // Patches the file just written rather than the installed one, so both changes add up:
    // ascender 2048 and descender -1024.
    arimo = patched(folder.path() / "arimo.ttf", "hhea", 6, -1024);
    write_bytes(folder.path() / "arimo.ttf", arimo);

    auto engine = test_engine();
    ASSERT_TRUE(engine.add_substitute(folder.path() / "arimo.ttf"));
    ASSERT_TRUE(engine.add_substitute(CROSEXTRA / "Carlito-Regular.ttf"));

    const float size = 20;
    struct Case {
        std::string name;
        std::string text;
        std::string font;
        FontExtents expected;
    };
    // At size 20 the rows expect 20 and 10, about 19.04 and 5.37, about 18.11 and 4.24, and 15 and
    // 5; the last font has 1000 units to the em. Descents are positive although hhea stores them
    // negative. Rows one and three show that an Arimo takes its hhea values when reached through
    // its registration as Arial, and its Windows values when it is found as an installed font.
    const std::vector<Case> cases = {
        {"registered Arimo: hhea", "Mg", "Arial", {2048 * size / 2048, 1024 * size / 2048}},
        {"Carlito: Windows metrics", "Mg", "Calibri", {1950 * size / 2048, 550 * size / 2048}},
        {"installed Arimo: Windows metrics",
         "Mg",
         "Arimo",
         {1854 * size / 2048, 434 * size / 2048}},
        {"STIX Math: typographic", "x", "Cambria Math", {750 * size / 1000, 250 * size / 1000}},
    };
    for (const auto& c : cases) {
        const auto extents = extents_of(engine, plain(c.text, c.font, size));
        // A single run means that one font drew the whole text; with a fallback font mixed in, the
        // numbers would not speak for the rule under test.
        ASSERT_EQ(extents.size(), 1U) << c.name;
        EXPECT_FLOAT_EQ(extents[0].ascent, c.expected.ascent) << c.name;
        EXPECT_FLOAT_EQ(extents[0].descent, c.expected.descent) << c.name;
    }

    // Lines in Arial take the file's hhea height.
    auto laid = engine.layout_with(plain("Mg", "Arial", size), 500, {});
    ASSERT_TRUE(laid);
    // Ascent plus descent and nothing more: 3072 units at size 20 make 30.
    EXPECT_FLOAT_EQ(laid->lines[0].height, (2048 + 1024) * size / 2048);
}

TEST(FontExtents, ZeroWindowsMetricsFallBackToTheShapersOwn) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    TempFolder folder;
    write_bytes(folder.path() / "a.ttf", patched(CROSCORE / "Tinos-Regular.ttf", "OS/2", 74, 0));
    // Builds on a.ttf so that both Windows values, ascent at 74 and descent at 76, are zero in
    // b.ttf.
    write_bytes(folder.path() / "b.ttf", patched(folder.path() / "a.ttf", "OS/2", 76, 0));
    // The engine is given this one file, so "Tinos" cannot be answered by an installed copy with
    // intact metrics.
    auto engine = TextEngine::create(draw::text::file_fonts({folder.path() / "b.ttf"}));
    auto shaped = engine.shape(plain("Mg", "Tinos", 10), 100, {});
    ASSERT_TRUE(shaped);
    const auto& run = (*shaped)->runs().at(0);
    const auto extents = engine.font_extents(**shaped, run);
    ASSERT_TRUE(extents);
    // Compared exactly, because the fallback hands on the run's own values without scaling them
    // again.
    EXPECT_EQ(extents->ascent, run.ascent);
    EXPECT_EQ(extents->descent, run.descent);
    // Without this, two zeros would also pass the comparisons above.
    EXPECT_GT(extents->ascent, 0);
}

TEST(FontExtents, ColourEmojiLineIsAsTallAsMg) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    ASSERT_TRUE(engine.add_substitute(CROSEXTRA / "Carlito-Regular.ttf"));
    for (const auto& font : {"Calibri", "Arial", "Tinos"}) {
        const auto mg = engine.layout_with(plain("Mg", font, 14), 500, {});
        const auto emoji = engine.layout_with(plain("\xF0\x9F\x98\x80", font, 14), 500, {});
        ASSERT_TRUE(mg && emoji) << font;
        const auto& run = emoji->layout->runs().at(0);
        // Proves that the emoji came from a colour font. Otherwise the equal heights below might
        // only mean that both texts used the same font.
        EXPECT_TRUE(emoji->layout->fonts()[run.font]->colour()) << font;
        EXPECT_EQ(emoji->lines[0].height, mg->lines[0].height) << font;
        EXPECT_EQ(emoji->lines[0].baseline, mg->lines[0].baseline) << font;
    }
}

TEST(Clones, LayOutAlikeAndGiveDistinctIdentitiesOnTwoThreads) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto engine = test_engine();
    ASSERT_TRUE(engine.add_substitute(CROSCORE / "Arimo-Regular.ttf"));
    // Latin, Hebrew and Thai in one paragraph bring in both writing directions and several
    // scripts, and the width of 90 makes it wrap.
    const auto paragraph = plain(
        "Mixed \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D text, \xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1"
        "\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5 and more words to wrap over lines.",
        "Arial", 12);
    const auto reference = engine.layout_with(paragraph, 90, {});
    ASSERT_TRUE(reference);

    std::vector<TextEngine> clones;
    clones.push_back(engine.clone());
    clones.push_back(engine.clone());
    EXPECT_EQ(clones[0].hhea_fonts(), engine.hhea_fonts());
    EXPECT_EQ(clones[0].substitutes().at("Arial").faces[0].font.bytes,
              engine.substitutes().at("Arial").faces[0].font.bytes);  // shared, not copied
    // One slot for each thread, sized before the threads start, so each writes to its own vectors
    // and no lock is needed.
    std::vector<std::vector<std::uint64_t>> identities(2);
    std::vector<std::vector<std::vector<LineBox>>> boxes(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // `t` is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                auto laid = clones[std::size_t(t)].layout_with(paragraph, 90, {});
                // A failed layout just ends the thread. The count of 50 checked after the join
                // then comes out short and fails the test.
                if (!laid) return;
                identities[std::size_t(t)].push_back(laid->identity);
                boxes[std::size_t(t)].push_back(laid->lines);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    std::set<std::uint64_t> all;
    for (int t = 0; t < 2; ++t) {
        ASSERT_EQ(identities[std::size_t(t)].size(), 50U);
        for (const auto id : identities[std::size_t(t)]) all.insert(id);
        for (const auto& lines : boxes[std::size_t(t)]) EXPECT_EQ(lines, reference->lines);
    }
    // Two threads with 50 layouts each must give 100 different identities, none of them the
    // reference's, so identities are unique across an engine and its clones, not just within one
    // of them.
    EXPECT_EQ(all.size(), 100U);
    EXPECT_FALSE(all.contains(reference->identity));
}

}  // namespace
}  // namespace canvas::layout
