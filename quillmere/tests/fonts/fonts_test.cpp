// The fonts set up with the state: substitutes registered in order with their lines, the first
// refusal ending the set-up, the loader threads' copy, the toolkit's previews and fallback chain,
// and the families offered, on fixed font files and on the fonts this machine has.

#include "quillmere/fonts.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "base/tests/support/processes.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/text/sfnt.hpp"

namespace quillmere::fonts {
namespace {

using namespace canvas::testing;
using namespace std::chrono_literals;

// A font file's bytes with the 'hhea' descender made positive.
std::vector<std::uint8_t> descending_up(const std::filesystem::path& file) {
    auto bytes = read_bytes(file);
    const auto hhea = draw::text::sfnt::table(bytes, 0, draw::text::sfnt::tag("hhea"));
    EXPECT_TRUE(hhea.has_value());
    // The 'hhea' table opens with a 4-byte version and a 2-byte ascender, so the signed 16-bit
    // descender lies at byte 6. The table found is a view into `bytes`, so the difference of the
    // two pointers is the table's offset in the whole file.
    const auto at = static_cast<std::size_t>(hhea->data() - bytes.data()) + 6;
    // Font files store numbers big-endian, so the bytes 0 and 100 read as +100, where a descender
    // below the baseline is normally negative. Nothing else in the file changes, not even the
    // table's checksum.
    bytes[at] = 0;
    bytes[at + 1] = 100;
    return bytes;
}

// What one set-up starts from. The members are built in the order declared, and `ui` is given
// `system`, so `system` must stay above it. Tests that need a clean slate make a new one, since
// `lines` keeps growing over repeated installs.
struct Start {
    std::shared_ptr<const draw::text::FontSystem> system =
        draw::text::file_fonts(test_font_files());
    // The clock starts from a fixed instant, not from the time of the run.
    ui::Ui ui{ui::Instant{} + 1000s, 500ms, system};
    std::vector<std::string> lines;

    // Gives the set-up the same font system the Ui was built on, so the toolkit's answers and the
    // engine's can be compared. The `fonts::` qualifier is needed: inside the struct, plain
    // `install` would name this member.
    [[nodiscard]] std::expected<Installed, Error> install(const std::vector<std::string>& files) {
        return fonts::install(ui, files, system,
                              [this](std::string_view line) { lines.emplace_back(line); });
    }
};

TEST(Fonts, WithoutSubstitutesOnlyTheFallbackChain) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Start run;
    auto installed = run.install({});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(installed->engine.substitutes().empty());
    ASSERT_TRUE(installed->shared);
    EXPECT_TRUE(installed->shared->engine.substitutes().empty());
    EXPECT_TRUE(run.lines.empty());
    // Calibri is neither among the font files nor registered as a substitute, so the toolkit must
    // not know the name. The next test registers it and finds it.
    EXPECT_FALSE(run.ui.texts.fonts().has_family("Calibri"));

    // The families of the files, sorted, once each.
    const std::vector<std::string> want = {"Arimo",
                                           "Cousine",
                                           "DejaVu Sans",
                                           "Noto Color Emoji",
                                           "Noto Sans Arabic",
                                           "Noto Sans Hebrew",
                                           "Noto Sans Thai",
                                           "STIX Math",
                                           "Tinos"};
    // Comparing whole vectors checks the order and the absence of duplicates along with the names.
    EXPECT_EQ(installed->families, want);

    // The toolkit's chain is the engine's: the system's family for each script, and none of
    // the Windows families, which these files lack.
    draw::text::FontCollection expected(run.system);
    draw::fall_back_to(expected, draw::START_FALLBACK_FAMILIES);
    for (const auto& script : draw::fallback_scripts())
        EXPECT_EQ(run.ui.texts.fonts().fallbacks(script.script), expected.fallbacks(script.script))
            << script.script;
    // A fixed value as well, because the loop above would also pass if both chains were empty.
    EXPECT_EQ(run.ui.texts.fonts().fallbacks("Thai"), (std::vector<std::string>{"Noto Sans Thai"}));
}

TEST(Fonts, SubstitutesRegisterInOrderAndThePreviewsSkipCambria) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Start run;
    const std::string carlito = CROSEXTRA / "Carlito-Regular.ttf";
    const std::string caladea = CROSEXTRA / "Caladea-Regular.ttf";
    const std::string arimo = CROSCORE / "Arimo-Regular.ttf";
    const std::string arimo_bold = CROSCORE / "Arimo-Bold.ttf";
    auto installed = run.install({carlito, caladea, arimo, arimo_bold});
    ASSERT_TRUE(installed) << installed.error();
    // There is one line for each file, not for each family, so Arial is reported twice, in the
    // order the files were given.
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "Using " + carlito + " for Calibri", "Using " + caladea + " for Cambria",
                  "Using " + arimo + " for Arial", "Using " + arimo_bold + " for Arial"}));

    const auto& substitutes = installed->engine.substitutes();
    // Both Arimo files serve the one name Arial: the second adds a face to the entry and does not
    // replace the first.
    EXPECT_EQ(substitutes.at("Arial").faces.size(), 2U);
    EXPECT_EQ(substitutes.at("Calibri").faces.size(), 1U);
    EXPECT_EQ(substitutes.at("Cambria").faces.size(), 1U);
    // Loader threads share the same font data.
    EXPECT_EQ(installed->shared->engine.substitutes().at("Calibri").faces[0].font.bytes,
              substitutes.at("Calibri").faces[0].font.bytes);
    EXPECT_EQ(installed->shared->engine.hhea_fonts(), installed->engine.hhea_fonts());

    // The toolkit previews Calibri and Arial under their Office names; Cambria only serves pages.
    auto& toolkit = run.ui.texts.fonts();
    const auto calibri = toolkit.match("Calibri", 400, false);
    ASSERT_TRUE(calibri);
    // Compares the bytes behind the matched font with the file's, which proves that the name
    // Calibri leads to Carlito's data and not to some fallback.
    EXPECT_EQ(*calibri->font->blob().bytes, read_bytes(carlito));
    // Weight 700 has to pick the second file registered for Arial. A match that ignored the
    // weight, or a set-up that kept only the first face, would give the regular file's bytes here.
    const auto bold = toolkit.match("Arial", 700, false);
    ASSERT_TRUE(bold);
    EXPECT_EQ(*bold->font->blob().bytes, read_bytes(arimo_bold));
    EXPECT_FALSE(toolkit.has_family("Cambria"));

    // The registered Office names join the families offered.
    for (const char* family : {"Arial", "Calibri", "Cambria", "Arimo"})
        EXPECT_TRUE(std::ranges::binary_search(installed->families, std::string(family))) << family;
    // The binary searches above are only meaningful on a sorted list, which is checked here.
    EXPECT_TRUE(std::ranges::is_sorted(installed->families));
    // `adjacent_find` sees only equal neighbours. As the list is sorted, equal names would be
    // neighbours, so this rules out every duplicate. Arial, for instance, has two files but must
    // appear once.
    EXPECT_EQ(std::ranges::adjacent_find(installed->families), installed->families.end());
}

TEST(Fonts, TheFirstRefusedFileEndsTheSetUp) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    const base::testing::ScratchFolder folder;
    const std::string carlito = CROSEXTRA / "Carlito-Regular.ttf";
    // This file is never written, so opening it fails with the system's error 2.
    const std::string missing = folder.path() / "missing.ttf";
    const std::string rising_arimo = folder.path() / "arimo.ttf";
    const std::string rising_carlito = folder.path() / "carlito.ttf";
    write_bytes(rising_arimo, descending_up(CROSCORE / "Arimo-Regular.ttf"));
    write_bytes(rising_carlito, descending_up(carlito));
    // The header of a font collection: the tag 'ttcf', version 1.0, a count of one font, and that
    // font's offset. The four fields take 4 bytes each, so the font appended below starts at byte
    // 16, as the offset says.
    auto collection =
        std::vector<std::uint8_t>{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 16};
    const auto carlito_bytes = read_bytes(carlito);
    collection.insert(collection.end(), carlito_bytes.begin(), carlito_bytes.end());
    const std::string ttc = folder.path() / "carlito.ttc";
    write_bytes(ttc, collection);

    // Shared by three rows: two readable fonts that are not on the list of substitutes, and the
    // collection, which is refused although it holds Carlito.
    const std::string choose = "Choose an Arimo, Carlito, Caladea, Tinos or Cousine font file.";
    struct Case {
        std::string file;
        Error::Kind kind;
        std::string message;
    };
    // The two Io rows expect the path in front of the system's message. The Plain rows expect the
    // message alone.
    const std::vector<Case> cases = {
        {missing, Error::Kind::Io, missing + ": No such file or directory (os error 2)"},
        {folder.path(), Error::Kind::Io, folder.path().string() + ": Is a directory (os error 21)"},
        {DEJAVU_SANS, Error::Kind::Plain, choose},
        {LIBERATION_SANS, Error::Kind::Plain, choose},
        {ttc, Error::Kind::Plain, choose},
        {rising_arimo, Error::Kind::Plain, "Text layout failed: InvalidFontMetrics"},
    };
    for (const Case& c : cases) {
        // Made anew for each row, so that `lines` holds only what this row's set-up reported.
        Start run;
        // The file before is taken, the refused one ends it, the one after is never read.
        const auto installed = run.install({carlito, c.file, CROSCORE / "Arimo-Regular.ttf"});
        ASSERT_FALSE(installed) << c.file;
        EXPECT_EQ(installed.error().kind(), c.kind) << c.file;
        EXPECT_EQ(installed.error().to_string(), c.message) << c.file;
        // The line for Carlito shows that the first file was taken before the refusal. The lack of
        // a line for Arial shows that the set-up stopped before the third file.
        EXPECT_EQ(run.lines, (std::vector<std::string>{"Using " + carlito + " for Calibri"}));
        // Carlito's line has been reported by now, yet the toolkit must not offer Calibri: a
        // set-up that fails leaves no preview family behind.
        EXPECT_FALSE(run.ui.texts.fonts().has_family("Calibri")) << c.file;
    }

    // Only Arimo's metrics are checked: a Carlito with the same tables serves.
    Start run;
    const auto installed = run.install({rising_carlito});
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_EQ(run.lines, (std::vector<std::string>{"Using " + rising_carlito + " for Calibri"}));
}

TEST(Fonts, TheToolkitShowsOtherScriptsWithThisMachinesFonts) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    // Neither the Ui nor `install` is handed a font system here, unlike in `Start`, so results
    // depend on the machine. The checks below therefore name no particular family.
    ui::Ui ui{ui::Instant{} + 1000s, 500ms};
    auto installed = install(ui, {}, [](std::string_view) {});
    ASSERT_TRUE(installed) << installed.error();
    // Every family in a chain is one this machine has.
    auto& toolkit = ui.texts.fonts();
    for (const auto& script : draw::fallback_scripts()) {
        for (const auto& family : toolkit.fallbacks(script.script))
            EXPECT_TRUE(toolkit.has_family(family)) << script.script << ": " << family;
    }
    for (const std::string_view text :
         {"Hello", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85",
          "\xE0\xB8\xAA\xE0\xB8\xA7\xE0\xB8\xB1\xE0\xB8\xAA\xE0\xB8\x94\xE0\xB8\xB5"})
        EXPECT_TRUE(ui.shows(text)) << text;
    // Without this, the loop below would pass on an empty list.
    EXPECT_FALSE(installed->families.empty());
    // Names that begin with a dot must be left out of the families offered. On macOS such names
    // belong to the system's private fonts.
    for (const auto& family : installed->families) EXPECT_FALSE(family.starts_with('.')) << family;
}

// A system that counts the searches it is asked for and answers each with the script's name.
class Counting final : public draw::text::FontSystem {
  public:
    std::vector<draw::text::InstalledFace> installed() const override { return {}; }
    std::vector<std::string> fallback_for(std::u32string_view) const override { return {}; }
    std::vector<std::string> script_fallback(std::string_view script,
                                             std::u32string_view sample) const override {
        // The answer carries both parts of the question: "Latn" with the sample U"ab" gives
        // "Latn2". An answer remembered for the wrong script or sample length thus shows in its
        // value, not just in the count.
        ++searches;
        return {std::string(script) + std::to_string(sample.size())};
    }
    std::optional<std::string> generic(std::string_view) const override { return std::nullopt; }
    // Mutable because `script_fallback` is const in the interface but has to count.
    mutable std::size_t searches = 0;
};

TEST(Fonts, EachScriptsFallbackIsSearchedOnce) {
    const auto counting = std::make_shared<Counting>();
    // The wrapper is asked, while `counting` stays at hand to show how many questions got through
    // to the system beneath.
    const auto system = remembering(counting);
    struct Ask {
        std::string_view script;
        std::u32string_view sample;
        std::size_t searches;  // after asking
    };
    // Script and sample together make the key. Latn with "a" is searched once and then remembered,
    // "ab" is a new question (2), and so is Grek with "a" (3). The last row shows that asking for
    // Grek has not pushed out Latn's answer.
    const Ask asks[] = {
        {"Latn", U"a", 1}, {"Latn", U"a", 1}, {"Latn", U"ab", 2},
        {"Grek", U"a", 3}, {"Grek", U"a", 3}, {"Latn", U"ab", 3},
    };
    for (const Ask& ask : asks) {
        EXPECT_EQ(system->script_fallback(ask.script, ask.sample),
                  (std::vector<std::string>{std::string(ask.script) +
                                            std::to_string(ask.sample.size())}));
        EXPECT_EQ(counting->searches, ask.searches) << ask.script;
    }
    // Past the bound every new answer is searched for each time; the kept ones still serve.
    std::u32string sample;
    // Each pass makes the sample one character longer, so each question is new and costs one
    // search. Every search so far has also left one answer to keep, so when the count reaches
    // `REMEMBERED` the store is full.
    while (counting->searches < REMEMBERED) {
        sample += U'x';
        (void)system->script_fallback("Zyyy", sample);
    }
    const std::size_t searched = counting->searches;
    (void)system->script_fallback("Zzzz", U"x");
    (void)system->script_fallback("Zzzz", U"x");
    // The same question asked twice costs two searches, because the full store did not take the
    // first answer.
    EXPECT_EQ(counting->searches, searched + 2);
    (void)system->script_fallback("Latn", U"a");
    // The very first answer is still served without a search: a full store turns new answers away
    // and does not drop old ones.
    EXPECT_EQ(counting->searches, searched + 2);
}

// The toolkit's chains and the families offered are the same over the remembering system.
TEST(Fonts, TheRememberedAnswersGiveTheSameChains) {
    QUILLMERE_REQUIRE_TEST_FONTS();
    Start plain;
    // Wraps the very system that `plain` uses directly, so any difference between the two set-ups
    // can only come from the remembering.
    const auto system = remembering(plain.system);
    ui::Ui ui{ui::Instant{} + 1000s, 500ms, system};
    const auto first = plain.install({});
    const auto again = install(ui, {}, system, [](std::string_view) {});
    // The engines made without a Ui must offer the same families too.
    const Installed engine = engines(system);
    // The message takes the error from whichever install failed. It is evaluated only when the
    // assertion fails, so `error()` is not called on two successes.
    ASSERT_TRUE(first && again) << (first ? again.error() : first.error());
    EXPECT_EQ(again->families, first->families);
    EXPECT_EQ(engine.families, first->families);
    for (const auto& script : draw::fallback_scripts()) {
        EXPECT_EQ(ui.texts.fonts().fallbacks(script.script),
                  plain.ui.texts.fonts().fallbacks(script.script))
            << script.script;
    }
}

}  // namespace
}  // namespace quillmere::fonts
