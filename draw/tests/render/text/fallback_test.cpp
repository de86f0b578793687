// Font fallback: the script table, the lists `fall_back_to` registers, and the system's answer
// through fontconfig.

#include "draw/render/text/fallback.hpp"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <map>
#include <set>
#include <string>

#include "draw/render/text/system_fonts.hpp"

namespace draw {
namespace {

using Families = std::vector<std::string>;

// A collection of named families; the system's answers are given per script and counted.
class TestCollection final : public FontCollection {
  public:
    std::set<std::string, std::less<>> known;
    std::map<std::string, Families, std::less<>> lists;
    std::map<std::string, std::string, std::less<>> system;
    mutable std::map<std::string, int, std::less<>> asked;
    int stored = 0;

    Families fallbacks(std::string_view script) const override {
        const auto found = lists.find(script);
        return found == lists.end() ? Families{} : found->second;
    }
    void set_fallbacks(std::string_view script, Families families) override {
        lists[std::string(script)] = std::move(families);
        ++stored;
    }
    bool knows(std::string_view family) const override { return known.contains(family); }
    std::optional<std::string> system_fallback(const ScriptSample& script) const override {
        ++asked[std::string(script.script)];
        const auto found = system.find(script.script);
        if (found == system.end()) return std::nullopt;
        return found->second;
    }
};

// Every installed family that has all of `text`, from fontconfig's list of fonts.
std::set<std::string> families_with(std::u32string_view text) {
    std::set<std::string> out;
    FcCharSet* wanted = FcCharSetCreate();
    for (char32_t c : text) FcCharSetAddChar(wanted, c);
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddCharSet(pattern, FC_CHARSET, wanted);
    FcObjectSet* fields = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcConfig* config = FcInitLoadConfigAndFonts();
    FcFontSet* fonts = FcFontList(config, pattern, fields);
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        for (int k = 0; FcPatternGetString(fonts->fonts[i], FC_FAMILY, k, &family) == FcResultMatch;
             ++k) {
            out.emplace(reinterpret_cast<char*>(family));
        }
    }
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(fields);
    FcPatternDestroy(pattern);
    FcCharSetDestroy(wanted);
    FcConfigDestroy(config);
    return out;
}

std::string short_name(UScriptCode code) {
    return uscript_getShortName(code);
}

TEST(FallbackScripts, AreUnicodesScriptsEachWithALetterOfItsOwn) {
    const auto scripts = fallback_scripts();
    ASSERT_EQ(scripts.size(), 164u);
    EXPECT_EQ(scripts[0].script, "Adlm");
    EXPECT_EQ(scripts[160].script, "Zanb");
    EXPECT_EQ(scripts[161].script, "Zyyy");
    EXPECT_EQ(scripts[162].script, "Zinh");
    EXPECT_EQ(scripts[163].script, "Zzzz");
    EXPECT_TRUE(scripts[163].sample.empty());

    std::set<std::string> listed;
    for (std::size_t i = 0; i < scripts.size(); ++i) {
        const ScriptSample& s = scripts[i];
        if (i > 0 && i < 161) {
            EXPECT_LT(scripts[i - 1].script, s.script) << "in code order";
        }
        listed.emplace(s.script);
        for (char32_t c : s.sample) {
            UErrorCode error = U_ZERO_ERROR;
            EXPECT_EQ(short_name(uscript_getScript(static_cast<UChar32>(c), &error)), s.script)
                << "U+" << std::hex << unsigned(c);
            EXPECT_NE(u_charType(static_cast<UChar32>(c)), U_UNASSIGNED);
        }
    }
    EXPECT_EQ(listed.size(), scripts.size()) << "no script twice";
    // Every script an assigned character belongs to is listed.
    for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
        if (u_charType(c) == U_UNASSIGNED) continue;
        UErrorCode error = U_ZERO_ERROR;
        const std::string script = short_name(uscript_getScript(c, &error));
        ASSERT_TRUE(listed.contains(script)) << script << " of U+" << std::hex << c;
    }
}

TEST(FallBackTo, AppendsTheKnownFamiliesToEveryScriptInTheirOrder) {
    TestCollection c;
    c.known = {"Tahoma", "Mangal", "Arial Unicode MS"};
    fall_back_to(c, START_FALLBACK_FAMILIES);
    EXPECT_EQ(c.stored, 164);
    for (const ScriptSample& s : fallback_scripts()) {
        EXPECT_EQ(c.lists[std::string(s.script)], (Families{"Tahoma", "Mangal", "Arial Unicode MS"}))
            << s.script;
        EXPECT_EQ(c.asked[std::string(s.script)], 1) << "asked once when it had none";
    }
}

TEST(FallBackTo, KeepsExistingFallbacksAndAddsNoFamilyTwice) {
    TestCollection c;
    c.known = {"A", "B", "C", "System"};
    c.lists["Latn"] = {"B", "Z"};
    c.system["Latn"] = "System";
    const std::array<std::string_view, 4> families{"A", "B", "A", "C"};
    fall_back_to(c, families);
    // The script's own list stays first and is not topped up from the system.
    EXPECT_EQ(c.lists["Latn"], (Families{"B", "Z", "A", "C"}));
    EXPECT_EQ(c.asked["Latn"], 0);
    EXPECT_EQ(c.lists["Grek"], (Families{"A", "B", "C"}));

    // Registering the same families again changes nothing.
    const auto before = c.lists;
    fall_back_to(c, families);
    EXPECT_EQ(c.lists, before);
}

TEST(FallBackTo, TakesTheSystemsFamilyOnlyWhenTheCollectionKnowsIt) {
    TestCollection c;
    c.known = {"Noto Sans Hebrew", "Tahoma"};
    c.system["Hebr"] = "Noto Sans Hebrew";
    c.system["Arab"] = "Some Font Not Loaded";
    c.system["Thai"] = "Tahoma";
    const std::array<std::string_view, 1> families{"Tahoma"};
    fall_back_to(c, families);
    EXPECT_EQ(c.lists["Hebr"], (Families{"Noto Sans Hebrew", "Tahoma"}));
    EXPECT_EQ(c.lists["Arab"], (Families{"Tahoma"}));
    // The system's family is one of the given ones: listed once.
    EXPECT_EQ(c.lists["Thai"], (Families{"Tahoma"}));
}

// A collection of installed families asking the real system (fontconfig).
class Installed final : public FontCollection {
  public:
    std::map<std::string, Families, std::less<>> lists;
    Families fallbacks(std::string_view script) const override {
        const auto found = lists.find(script);
        return found == lists.end() ? Families{} : found->second;
    }
    void set_fallbacks(std::string_view script, Families families) override {
        lists[std::string(script)] = std::move(families);
    }
    bool knows(std::string_view family) const override {
        return family == "DejaVu Sans" || family == "Noto Color Emoji";
    }
};

TEST(SystemFallback, NamesAnInstalledFamilyThatCoversTheText) {
    const auto latin = render::text::system_family(U"a");
    ASSERT_TRUE(latin.has_value()) << "some installed font covers 'a'";
    EXPECT_FALSE(latin->empty());
    // No font covers a noncharacter; nothing is asked for an empty text.
    EXPECT_EQ(render::text::system_family(U"\uFDD0"), std::nullopt);
    EXPECT_EQ(render::text::system_family(U""), std::nullopt);
    // Armenian with Georgian: one of the families fontconfig lists as having both.
    const auto both = render::text::system_family(U"\u0531\u10D0");
    ASSERT_TRUE(both.has_value()) << "DejaVu Sans, set up with the build, has both";
    EXPECT_TRUE(families_with(U"\u0531\u10D0").contains(*both)) << *both;

    Installed fonts;
    const std::array<std::string_view, 2> families{"Noto Color Emoji", "Segoe UI Emoji"};
    fall_back_to(fonts, families);
    // Georgian: the system's family when the collection knows it, then the emoji family.
    const bool dejavu = render::text::system_script_family("Geor", U"\u10D3") == "DejaVu Sans";
    const Families georgian = dejavu ? Families{"DejaVu Sans", "Noto Color Emoji"}
                                     : Families{"Noto Color Emoji"};
    EXPECT_EQ(fonts.lists["Geor"], georgian);
    for (const auto& [script, list] : fonts.lists) {
        EXPECT_EQ(std::count(list.begin(), list.end(), "Noto Color Emoji"), 1) << script;
    }
    EXPECT_EQ(fonts.lists["Zzzz"], (Families{"Noto Color Emoji"}));
}

// A script goes to a face made for it, not to the first general face that has its sample letter:
// the choice covers letters of the script's extended blocks that general faces lack.
TEST(SystemFallback, ChoosesAFaceMadeForTheScript) {
    struct Case {
        const char* script;
        std::u32string sample;
        std::u32string wider;  // letters only faces made for the script have
    };
    const Case cases[] = {
        {"Arab", U"\u0628", U"\u0628\u0750\u08A0\uFDF2"},
        {"Hebr", U"\u05D0", U"\u05D0\u05B0\uFB2A"},
        {"Thai", U"\u0E17", U"\u0E17\u0E3F\u0E5B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const auto wide = families_with(c.wider);
        ASSERT_FALSE(wide.empty()) << "./setup installs the Noto faces for these scripts";
        const auto chosen = render::text::system_script_family(c.script, c.sample);
        ASSERT_TRUE(chosen.has_value());
        EXPECT_TRUE(wide.contains(*chosen)) << *chosen;
    }
    // A code that names no script still answers for its sample.
    EXPECT_EQ(render::text::system_script_family("Xyzw", U"a"), render::text::system_family(U"a"));
    EXPECT_EQ(render::text::system_script_family("Arab", U""), std::nullopt);
}

}  // namespace
}  // namespace draw
