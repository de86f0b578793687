// The chooser's filter: atoms, normalisation, the ranking rules and the rows a query lists.

#include "ui/popup/matcher.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ui::popup::Item;
using ui::popup::Matcher;

// Tests filtering from the smallest step upwards: a query is split into atoms, atoms are scored
// against a label, and rows turns items and a query into an ordered list of item indices. matches
// then adds what a menu needs to lay that list out, such as rule offsets and the starting
// highlight. A Matcher keeps its last result, so the ranking cases each use a new one and a
// separate test checks when the stored result is given up. The small builders make items with one
// flag set.
Item row(std::string label) {
    Item item;
    item.label = std::move(label);
    return item;
}
// A heading is listed while there is no query and is never itself a match.
Item heading(std::string label) {
    Item item = row(std::move(label));
    item.heading = true;
    return item;
}
// Listed while there is no query, but passed over by matching even when its label contains the
// query.
Item unsearchable(std::string label) {
    Item item = row(std::move(label));
    item.unsearchable = true;
    return item;
}
// The reverse of an ordinary row: left out while there is no query or something matches, listed
// when nothing does.
Item fallback(std::string label) {
    Item item = row(std::move(label));
    item.fallback = true;
    return item;
}

// Turns indices into labels so that a failure prints readable text. The items must be the ones the
// rows were computed from, as the lookup isn't range checked.
std::vector<std::string> labels(const std::vector<Item>& items, std::vector<std::size_t> rows) {
    std::vector<std::string> out;
    for (std::size_t r : rows) out.push_back(items[r].label);
    return out;
}

TEST(Atoms, SplitAtSpacesWithEscapes) {
    using V = std::vector<std::string>;
    // An empty query gives no atoms at all, not one empty atom; a query of spaces does the same.
    EXPECT_EQ(ui::popup::atoms(""), V{});
    EXPECT_EQ(ui::popup::atoms("   "), V{});
    EXPECT_EQ(ui::popup::atoms(" copy  page "), (V{"copy", "page"}));
    // The literal holds one backslash before the space, which keeps the space inside the atom.
    EXPECT_EQ(ui::popup::atoms("new\\ page x"), (V{"new page", "x"}));
    // An escaped backslash stands for one backslash, so four in the source become two in the query
    // and one in the atom.
    EXPECT_EQ(ui::popup::atoms("a\\\\b"), V{"a\\b"});
    EXPECT_EQ(ui::popup::atoms("\\é"), V{"é"});  // the whole character, not one byte
    // A backslash with nothing after it to escape is kept as an ordinary character.
    EXPECT_EQ(ui::popup::atoms("end\\"), V{"end\\"});
}

TEST(Matcher, CaseAndAccentsAreIgnored) {
    Matcher matcher;
    // An atom's letters must occur in the label in the same order, with gaps allowed: cpy is found
    // in copy but ypc is not. An atom longer than the label can't match.
    struct Case {
        const char* label;
        const char* atom;
        bool matches;
    } cases[] = {
        {"Résumé", "resume", true},  {"RESUME", "résumé", true}, {"Crème Brûlée", "creme", true},
        {"Cre\u0300me", "creme", true},  // decomposed accent dropped too
        {"Straße", "strasse", false},    // simple folding only: one character for one
        {"Ånström", "ANSTROM", true},    {"copy", "cpy", true},  {"copy", "ypc", false},
        {"", "a", false},            {"ab", "abc", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(matcher.score(c.label, {c.atom}).has_value(), c.matches)
            << c.label << " / " << c.atom;
}

TEST(Matcher, WordStartsAndRunsScoreHigher) {
    Matcher matcher;
    // value() throws when the label doesn't match, so a missing match fails the test instead of
    // being compared as a low score.
    const auto score = [&](const char* label, const char* atom) {
        return matcher.score(label, {atom}).value();
    };
    // After white space beats inside a word; a delimiter nearly as much.
    EXPECT_GT(score("new page", "p"), score("nepage", "p"));
    // Together with the next line this fixes the order space, then slash, then the inside of a
    // word.
    EXPECT_GT(score("a page", "p"), score("a/page", "p"));
    EXPECT_GT(score("a/page", "p"), score("apage", "p"));
    // The start of the label counts as following white space.
    EXPECT_EQ(score("page", "p"), score("x page", "p"));
    // A run beats scattered letters; a long gap costs more than a short one.
    EXPECT_GT(score("format", "form"), score("fxoxrxm", "form"));
    // The gap before c is one letter in the first label and four in the second.
    EXPECT_GT(score("abxc", "abc"), score("abxxxxc", "abc"));
    // Camel-case humps count as word starts.
    EXPECT_GT(score("newPage", "p"), score("newpage", "p"));
}

TEST(Matcher, EveryAtomMustMatch) {
    Matcher matcher;
    // Atoms may be found in any order: page is asked for first but stands after Copy.
    EXPECT_TRUE(matcher.score("Copy Page Link", {"page", "copy"}).has_value());
    // One atom without a match rejects the label, however well the other one fits.
    EXPECT_FALSE(matcher.score("Copy Page Link", {"page", "paste"}).has_value());
}

TEST(Rows, RankingTable) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        std::string query;
        std::vector<std::string> expected;
    };
    // Copy is deliberately not first here, so an exact match has to be moved up to pass.
    const std::vector<Item> copies = {row("Copy Link"), row("Copy"), row("Copy Page")};
    // Holds one heading, one unsearchable row and two fallbacks among ordinary rows. For "c",
    // Clipboard, Recent: Copy and Search the web all contain the letter and must still be left
    // out.
    const std::vector<Item> mixed = {heading("Clipboard"), row("Cut"), row("Copy"),
                                     unsearchable("Recent: Copy"), fallback("Search the web"),
                                     fallback("Ask")};
    const Case cases[] = {
        {"an equal label comes first", copies, "copy", {"Copy", "Copy Link", "Copy Page"}},
        {"case and surrounding spaces", copies, "COPY ", {"Copy", "Copy Link", "Copy Page"}},
        {"then by score", {row("Xpagex"), row("Page Setup"), row("X Page")}, "page",
         {"Page Setup", "X Page", "Xpagex"}},
        {"equal scores keep item order", {row("Zeta one"), row("Zeta two")}, "zeta",
         {"Zeta one", "Zeta two"}},
        {"accents", {row("Café"), row("Cafeteria"), row("Cab")}, "cafe", {"Café", "Cafeteria"}},
        {"delimiters", {row("Insertpage"), row("Insert/Page")}, "page",
         {"Insert/Page", "Insertpage"}},
        {"no query lists all but the fallbacks", mixed, "",
         {"Clipboard", "Cut", "Copy", "Recent: Copy"}},
        {"only spaces too", mixed, "   ", {"Clipboard", "Cut", "Copy", "Recent: Copy"}},
        {"headings, unsearchable rows and fallbacks are not matched", mixed, "c",
         {"Cut", "Copy"}},
        {"nothing matches: the fallbacks", mixed, "zzz", {"Search the web", "Ask"}},
        {"nothing matches and no fallbacks", copies, "zzz", {}},
    };
    // A new Matcher for each case keeps one case's stored rows from reaching the next.
    for (const Case& c : cases) {
        Matcher matcher;
        EXPECT_EQ(labels(c.items, matcher.rows(c.items, c.query)), c.expected) << c.name;
    }
}

TEST(Rows, CachedUntilTheQueryOrTheItemsChange) {
    Matcher matcher;
    std::vector<Item> items = {row("Copy"), row("Cut")};
    matcher.rows(items, "c");
    matcher.rows(items, "c");
    // The first call computes the rows and the second finds the same query and items, so one hit
    // is counted.
    EXPECT_EQ(matcher.cache_hits(), 1u);
    EXPECT_EQ(labels(items, matcher.rows(items, "cu")), std::vector<std::string>{"Cut"});
    // The vector is changed in place and the query stays "cu", so the cache has to notice a
    // changed label, not just another query or another vector.
    items[1].label = "Paste";
    EXPECT_EQ(labels(items, matcher.rows(items, "cu")), std::vector<std::string>{});
    // A changed flag counts as a change too: Copy is now a heading, and Paste has no c, so nothing
    // is left.
    items[0].heading = true;
    EXPECT_TRUE(matcher.rows(items, "c").empty());
    // Still 1, since the three calls after the first hit each had a new query or changed items.
    EXPECT_EQ(matcher.cache_hits(), 1u);
}

TEST(Matches, RulesOnlyUnfilteredAndHighlight) {
    std::vector<Item> items = {row("A"), row("B"), row("C"), row("D")};
    items[1].rule_before = true;
    items[3].rule_before = true;
    items[2].current = true;
    auto all = ui::popup::matches(items, {0, 1, 2, 3}, true, 9);
    // Entry i counts the rules above row i, and one extra entry at the end gives the total. Rules
    // before B and D make the count rise at rows 1 and 3.
    EXPECT_EQ(all.rules, (std::vector<std::uint32_t>{0, 1, 1, 2, 2}));
    // Two rules of 9 and three rows of 22 lie above row 3: 18 + 66 = 84.
    EXPECT_EQ(all.top(3, 22), 2 * 9 + 3 * 22);
    EXPECT_EQ(all.height(22), 2 * 9 + 4 * 22);
    // The current item is preferred to the first row.
    EXPECT_EQ(ui::popup::first_highlight(all), 2u);
    EXPECT_FALSE(all.icon_column);

    // The first row (item 0) carries a rule but never shows one; a filtered list has none.
    items[0].rule_before = true;
    auto some = ui::popup::matches(items, {3, 0}, false, 9);
    EXPECT_EQ(some.rules, (std::vector<std::uint32_t>{0, 0, 0}));
    // Maps an item index back to its row: item 0 is listed second, so it is at row 1. An item that
    // isn't listed gives nothing.
    EXPECT_EQ(some.row_of(0), 1u);
    EXPECT_EQ(some.row_of(1), std::nullopt);
    // With no current item the first listed row is taken, and the answer is its item index, 3.
    EXPECT_EQ(ui::popup::first_highlight(some), 3u);
    // The change shows through the existing result, so it refers to the items and they must
    // outlive it. A disabled first row gives no highlight; the search doesn't go on to item 0.
    items[3].disabled = true;
    EXPECT_EQ(ui::popup::first_highlight(some), std::nullopt);

    items[1].checked = ui::popup::Checked::Checked;
    // No rows are passed, yet the column is there: it is decided over all the items, not over
    // those listed.
    EXPECT_TRUE(ui::popup::matches(items, {}, true, 9).icon_column);
}

}  // namespace
