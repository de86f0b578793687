/*
 * Runs a table of rebase rules: for each row the other side makes one edit, the local side has
 * another queued, and the rebase must replay it, drop it or report a conflict. `shaped_page` first
 * finds the objects that a row needs on a page, so the same rows work on a built page and on a
 * real one. `rules` turns those ids into operations, and `replayed` applies the other side's edit,
 * rebases the local one and checks both the report and the resulting page. A last test runs two
 * more rows on a page that already holds an equation.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/merge/index.hpp"
#include "notebook/merge/rebase.hpp"
#include "notebook/now.hpp"
#include "notebook/tests/merge/built_pages.hpp"
#include "notebook/tests/support/two_sides.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace notebook::merge {
namespace {

using notebook::testing::ascii_head;
using notebook::testing::Bytes;
using notebook::testing::section_op;
using notebook::testing::typing;
using onestore::op::Op;
using onestore::op::PageOp;
using onestore::op::SectionOp;
using onestore::outline::OutlineEdit;
using onestore::section::Section;
using Sides = notebook::testing::TwoSides;

// A page with an outline whose first three paragraphs hold text, and what the rules address on
// it: the outline, the paragraphs and their texts, the first paragraph's style and a date field
// of the title when the page has them.
struct Shaped {
    ExGuid page;
    ExGuid outline;
    // The first three children of the outline, next to each other. The move rules rely on that:
    // putting the third before the second makes them direct neighbours.
    std::vector<ExGuid> paragraphs;
    // Runs parallel to `paragraphs`: `texts[i]` is the content of `paragraphs[i]`.
    std::vector<ExGuid> texts;
    std::optional<ExGuid> style;
    // The style's definition with another size: a restyle keeps a style's name.
    std::optional<onestore::page::Definition> restyled;
    std::optional<ExGuid> date;
    // Zero when the page gives no creation time. The date rules hand it back as it was, so that
    // only the field's text differs between the sides.
    std::uint64_t created = 0;
};

// Null when the id is not in the index or names another kind of node. The result points into
// `index`, which must outlive it.
const Own::Paragraph* paragraph_own(const Index& index, const ExGuid& id) {
    const auto node = index.nodes.find(id);
    return node == index.nodes.end() ? nullptr : node->second.own.get_if<Own::Paragraph>();
}

// The same lookup for a text. A paragraph's `content` id leads to its text node, so callers go
// through `paragraph_own` first and then come here.
const Own::Text* text_own(const Index& index, const ExGuid& id) {
    const auto node = index.nodes.find(id);
    return node == index.nodes.end() ? nullptr : node->second.own.get_if<Own::Text>();
}

// Gives nothing when the page cannot be read or has no outline that begins with three suitable
// paragraphs. The style and the date are optional extras that do not decide whether a page fits.
std::optional<Shaped> shaped_page(Section& section, const ExGuid& page) {
    auto read = section.page(page);
    if (!read) return std::nullopt;
    const Index index = Index::of(*read);
    Shaped out;
    out.page = page;
    out.created = read->created.value_or(0);
    for (const auto& [id, node] : index.nodes) {
        const auto* text = node.own.get_if<Own::Text>();
        // Keeps the first date field met while walking `nodes`, and ignores later ones.
        if (text != nullptr && text->value.date_field && !out.date) out.date = id;
    }
    for (const ExGuid& object : index.order) {
        const Node& node = index.nodes.at(object);
        // Only outlines are considered, and the first one that fits ends the search.
        if (node.own.get_if<Own::Outline>() == nullptr) continue;
        std::vector<ExGuid> paragraphs;
        std::vector<ExGuid> texts;
        for (const ExGuid& child : node.children) {
            const auto* paragraph = paragraph_own(index, child);
            const auto* text = paragraph == nullptr ? nullptr : text_own(index, paragraph->content);
            // Stops at the first child that does not fit instead of skipping it, so the three
            // found are the outline's leading children. The eight ASCII characters make the
            // offsets in the rules valid, up to the insertion at 8, and let bytes and characters
            // be counted alike.
            if (text == nullptr || !ascii_head(text->value.text.text, 8)) break;
            paragraphs.push_back(child);
            texts.push_back(paragraph->content);
            if (paragraphs.size() == 3) break;
        }
        // An outline with fewer than three is passed over and the next one is tried.
        if (paragraphs.size() < 3) continue;
        out.outline = object;
        out.paragraphs = std::move(paragraphs);
        out.texts = std::move(texts);
        out.style = paragraph_own(index, out.paragraphs[0])->style;
        // Without a definition for the style there is nothing to restyle with. `restyled` then
        // stays empty and the rules that need a style are skipped for this page.
        if (out.style && read->definitions.contains(*out.style)) {
            out.restyled = read->definitions.at(*out.style);
            out.restyled->format.edit().font_size = 13.0F;
        }
        return out;
    }
    return std::nullopt;
}

std::optional<Shaped> first_shaped(Section& section) {
    auto pages = section.pages();
    if (!pages) return std::nullopt;
    for (const auto& entry : *pages) {
        // Asks for a date field as well, so a page with three good paragraphs but no date is
        // passed over and the search goes on down the page list.
        if (auto found = shaped_page(section, entry.space); found && found->date) return found;
    }
    return std::nullopt;
}

// A small fixture section with one built page of three short paragraphs in one outline.
std::pair<Bytes, ExGuid> with_built_page() {
    using testing::id;
    using testing::outline;
    using testing::page_of;
    using testing::text_paragraph;
    // Each text has at least nine characters, all ASCII, so `shaped_page` accepts this page and an
    // insertion at offset 8 still falls inside "alpha one".
    auto built =
        page_of({outline(id(1), {text_paragraph(id(2), id(3), "alpha one", std::nullopt, 2),
                                 text_paragraph(id(4), id(5), "bravo two", std::nullopt, 2),
                                 text_paragraph(id(6), id(7), "charlie three", std::nullopt, 2)})});
    testing::outline_at(built, 0).layout.x = 36.0F;
    testing::outline_at(built, 0).layout.y = 86.4F;
    // A fixed space id makes the page's id known in advance: the same guid with number 1 is
    // returned beside the bytes.
    onestore::revisions::Guid space{};
    space.fill(0x4B);
    auto creation = onestore::pages::PageCreation::create(std::nullopt, "Built", "Ada").value();
    creation = std::move(creation).in_space(space).value();
    const Bytes bytes =
        notebook::testing::after(onestore::testing::fixture("sections/many-revisions.one"),
                                 {section_op(SectionOp{SectionOp::Import{creation, built}})});
    return {bytes, ExGuid{space, 1}};
}

Op on(const Shaped& s, PageOp::Value value) {
    return Op{Op::Page{s.page, PageOp{std::move(value)}}};
}

// The same number gives the same id each time, so a check can name the id that an operation
// brought in. The number sits in the second byte, which keeps different numbers apart.
ExGuid fresh(std::uint8_t n) {
    ExGuid e;
    e.guid = {0xC7, n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    e.n = 1;
    return e;
}

// The tag refers to its definition by id, and the operation carries that definition under the same
// id. Another `n` means another definition, which is how the two sides come to tag one paragraph
// differently.
PageOp::Tags tagged(const ExGuid& paragraph, std::uint8_t n) {
    onestore::document::Tag tag = onestore::testing::sample_tag(n);
    tag.definition = fresh(n);
    return {paragraph, {tag}, {{fresh(n), onestore::testing::sample_tag_definition()}}};
}

onestore::page::text::Paragraph math(const std::string& formula) {
    // U+FDD0 opens the equation's text.
    return onestore::page::text::Paragraph::create("\xEF\xB7\x90" + formula, {});
}

// Aims at the third text, which leaves the first one free for the other side to type in.
Op equation_in(const Shaped& s, const std::string& formula) {
    return on(s, PageOp::Equation{s.texts[2], math(formula)});
}

// Told apart by what the rebase reports. Queued gives no conflict and no entry among the edits;
// Dropped gives an entry without operations; Conflict gives the same entry and also records the
// page.
enum class Verdict : std::uint8_t { Queued, Dropped, Conflict };

// The index of a section's page.
Index indexed(Section& section, const ExGuid& page) {
    return Index::of(section.page(page).value());
}

// Both edits are functions of the page's ids instead of finished operations, so one row serves
// pages whose ids differ.
struct Rule {
    std::string name;
    std::function<std::vector<Op>(const Shaped&)> theirs;
    std::function<Op(const Shaped&)> mine;
    Verdict verdict;
    // For Queued: what the page shows after the replay, given the rebased page's index and the
    // local side's (the old page with the queued edit).
    std::function<void(const Shaped&, const Index& after, const Index& local)> check = {};
    // Must be set on a row whose operations read `style` or `restyled`, and `needs_date` on one
    // that reads `date`. The optionals are dereferenced unchecked, and these flags are what keeps
    // such a row off a page without them.
    bool needs_style = false;
    bool needs_date = false;
};

std::vector<Rule> rules() {
    const auto bob = [](std::size_t paragraph) {
        // The closures capture by value because they outlive this function: they leave it inside
        // the returned rules.
        return [paragraph](const Shaped& s) {
            return std::vector<Op>{typing(s.page, s.texts[paragraph], 0, 0, "Bob ")};
        };
    };
    // Takes positions in `paragraphs`: `move(2, 1)` puts the third before the second. Without a
    // second number the operation names no sibling to stand before.
    const auto move = [](std::size_t object, std::optional<std::size_t> before) {
        return [object, before](const Shaped& s) {
            const std::optional<ExGuid> anchor =
                before ? std::optional(s.paragraphs[*before]) : std::nullopt;
            return on(s, PageOp::Move{s.paragraphs[object], s.outline, anchor});
        };
    };
    // Turns a local operation into the other side's edit, so a row can have both sides do the very
    // same thing.
    const auto as_theirs = [](std::function<Op(const Shaped&)> op) {
        return [op](const Shaped& s) { return std::vector<Op>{op(s)}; };
    };
    // The queued move puts the third paragraph before the second.
    const auto my_move = move(2, 1);
    // The end checks come before `third + 1` is read, since dereferencing the end iterator is
    // undefined. The two must be direct neighbours, so a paragraph left between them also fails.
    const auto third_before_second = [](const Shaped& s, const Index& after, const Index&) {
        const auto& children = after.nodes.at(s.outline).children;
        const auto third = std::ranges::find(children, s.paragraphs[2]);
        ASSERT_NE(third, children.end());
        ASSERT_NE(third + 1, children.end());
        EXPECT_EQ(*(third + 1), s.paragraphs[1]);
    };
    // Compares a node with the local side's version of it. That fits rows in which the other side
    // left this node alone, so the local edit alone decides what it holds.
    const auto same_node = [](std::size_t paragraph, bool text) {
        return [paragraph, text](const Shaped& s, const Index& after, const Index& local) {
            const ExGuid& id = text ? s.texts[paragraph] : s.paragraphs[paragraph];
            ASSERT_TRUE(after.nodes.contains(id));
            EXPECT_EQ(after.nodes.at(id).own, local.nodes.at(id).own);
        };
    };
    const auto joined = [](const Shaped& s) { return on(s, PageOp::Join{s.texts[0], s.texts[1]}); };
    const auto my_tags = [](const Shaped& s) { return on(s, tagged(s.paragraphs[0], 1)); };
    // Widths are compared with some tolerance: 300.0005 against 300 counts as the same edit and is
    // dropped, while 250 against 300 is a conflict.
    const auto width = [](float points) {
        return [points](const Shaped& s) {
            return on(s, PageOp::Outline{s.outline, {OutlineEdit::Width{points, true}}});
        };
    };
    // Uses the outline operation, but addressed to a paragraph and not to the outline itself.
    const auto collapse = [](const Shaped& s) {
        return on(s, PageOp::Outline{s.paragraphs[0], {OutlineEdit::Collapsed{true}}});
    };
    // Replaces the page's style by a new id. Once the other side has done so with `fresh(2)`, the
    // old style is gone and the local restyle has nothing left to act on, so it is dropped and no
    // conflict arises.
    const auto restyle = [](std::uint8_t into) {
        return [into](const Shaped& s) {
            return on(s, PageOp::Restyle{*s.style, fresh(into), *s.restyled});
        };
    };
    const auto dated = [](const Shaped& s) {
        return on(s, PageOp::Date{s.created, {{*s.date, "Monday, March 1, 2021"}}});
    };
    // Covers the first four characters. The other side's insertion at offset 8 lies outside that
    // range, yet a conflict is expected: a link is not carried past changes in its text as typing
    // is.
    const auto link = [](const Shaped& s) {
        return on(s, PageOp::Link{s.texts[0], {0, 4}, std::string{"https://example.com/"}});
    };
    // Replaces the first text as a whole, so typing by the other side anywhere in that text leaves
    // no part that could be merged.
    const auto equation = [](const Shaped& s) {
        return on(s, PageOp::Equation{s.texts[0], math("x=1")});
    };
    // Some rows differ only in where the other side moved a sibling. If it puts the second
    // paragraph before the first, the order is 2, 1, 3 and the third still follows both, so the
    // queued move stands. If it moves the third paragraph itself to another place, the two moves
    // contradict each other and a conflict results.
    return {
        {"a move, the other side typing elsewhere", bob(0), my_move, Verdict::Queued,
         third_before_second},
        {"a move the other side made too", as_theirs(my_move), my_move, Verdict::Queued,
         third_before_second},
        {"a move of a paragraph the other side moved elsewhere", as_theirs(move(2, 0)), my_move,
         Verdict::Conflict},
        {"a move past a sibling the other side moved across it", as_theirs(move(0, std::nullopt)),
         my_move, Verdict::Conflict},
        {"a move beside a sibling the other side moved on the same side", as_theirs(move(1, 0)),
         my_move, Verdict::Queued, third_before_second},
        {"a join, the other side typing in a third paragraph", bob(2), joined, Verdict::Queued,
         same_node(0, true)},
        {"a join, the other side typing in the left paragraph", bob(0), joined, Verdict::Queued,
         [](const Shaped& s, const Index& after, const Index& local) {
             const auto* left = text_own(after, s.texts[0]);
             ASSERT_NE(left, nullptr);
             // The local side's text is the joined one without the other side's typing, so the
             // merged text must be that text with "Bob " in front. This shows that the join kept a
             // change made to its left part.
             EXPECT_EQ(left->value.text.text,
                       "Bob " + text_own(local, s.texts[0])->value.text.text);
             EXPECT_FALSE(after.nodes.contains(s.texts[1]));
         }},
        {"a join of a paragraph the other side typed in", bob(1), joined, Verdict::Conflict},
        {"tags, the other side typing elsewhere", bob(1), my_tags, Verdict::Queued,
         same_node(0, false)},
        {"tags, the other side typing in the tagged paragraph's text", bob(0), my_tags,
         Verdict::Queued,
         [](const Shaped& s, const Index& after, const Index& local) {
             EXPECT_EQ(paragraph_own(after, s.paragraphs[0])->tags,
                       paragraph_own(local, s.paragraphs[0])->tags);
         }},
        {"tags on a paragraph the other side tagged otherwise",
         as_theirs([](const Shaped& s) { return on(s, tagged(s.paragraphs[0], 2)); }), my_tags,
         Verdict::Conflict},
        {"an outline width, the other side typing", bob(1), width(300.0F), Verdict::Queued,
         [](const Shaped& s, const Index& after, const Index& local) {
             EXPECT_EQ(after.nodes.at(s.outline).own, local.nodes.at(s.outline).own);
         }},
        {"an outline width the other side set alike", as_theirs(width(300.0005F)), width(300.0F),
         Verdict::Dropped},
        {"an outline width the other side set otherwise", as_theirs(width(250.0F)), width(300.0F),
         Verdict::Conflict},
        {"a collapse, the other side typing", bob(1), collapse, Verdict::Queued,
         [](const Shaped& s, const Index& after, const Index&) {
             EXPECT_TRUE(paragraph_own(after, s.paragraphs[0])->collapsed);
         }},
        {"a collapse the other side made too", as_theirs(collapse), collapse, Verdict::Dropped},
        {"a collapse of a paragraph the other side deleted",
         as_theirs([](const Shaped& s) { return on(s, PageOp::Delete{s.paragraphs[0]}); }),
         collapse, Verdict::Conflict},
        {"a restyle, the other side typing", bob(1), restyle(1), Verdict::Queued,
         [](const Shaped& s, const Index& after, const Index&) {
             EXPECT_EQ(paragraph_own(after, s.paragraphs[0])->style, fresh(1));
             // The old style must be gone from the whole page, which also catches a restyle that
             // reached only the first paragraph.
             EXPECT_FALSE(after.styles.contains(*s.style));
         },
         true},
        {"a restyle of a style the other side restyled away",
         as_theirs(restyle(2)),
         restyle(1),
         Verdict::Dropped,
         {},
         true},
        {"a date, the other side typing in the page", bob(0), dated, Verdict::Queued,
         [](const Shaped& s, const Index& after, const Index&) {
             EXPECT_EQ(text_own(after, *s.date)->value.text.text, "Monday, March 1, 2021");
         },
         false, true},
        {"a date the other side changed",
         as_theirs([](const Shaped& s) {
             return on(s, PageOp::Date{s.created, {{*s.date, "Tuesday, March 2, 2021"}}});
         }),
         dated,
         Verdict::Conflict,
         {},
         false,
         true},
        {"a link, the other side typing in another paragraph", bob(1), link, Verdict::Queued,
         same_node(0, true)},
        {"a link in a text the other side changed away from it",
         as_theirs([](const Shaped& s) { return typing(s.page, s.texts[0], 8, 8, " Bob"); }), link,
         Verdict::Conflict},
        {"an equation in a text the other side changed", bob(0), equation, Verdict::Conflict},
    };
}

// One rule's row: the other side's edit, the local one rebased onto it, and what came of it.
void replayed(const Rule& rule, const Bytes& bytes, const Shaped& s) {
    // Starts from fresh sides for each rule, so nothing from an earlier row carries over. The
    // other side's edit has to be in place before the rebase, which works against it.
    Sides sides(bytes);
    sides.other_side(rule.theirs(s));
    const Op mine = rule.mine(s);
    // The key 3 comes back in the result's edit list, where it ties an altered edit to its place
    // in the queue.
    const std::vector<Queued> queue = {{3, "Ada", {notebook::now(), {mine}}}};
    auto merged = sides.rebase(queue);
    ASSERT_TRUE(merged.has_value()) << merged.error();
    const Index after = indexed(*sides.new_base, s.page);
    switch (rule.verdict) {
        case Verdict::Queued: {
            EXPECT_TRUE(merged->conflicts.empty());
            EXPECT_TRUE(merged->edits.empty()) << "replayed as queued";
            // The old page with the queue applied and nothing from the other side, which gives the
            // checks something to compare the merged page with.
            Section local = sides.local(queue);
            if (rule.check) rule.check(s, after, indexed(local, s.page));
            break;
        }
        case Verdict::Dropped:
        case Verdict::Conflict: {
            // The two outcomes share their checks on the edit list and on the page. They differ
            // only in whether a conflict is recorded, so the expected count is 1 or 0.
            const bool conflict = rule.verdict == Verdict::Conflict;
            ASSERT_EQ(merged->conflicts.size(), conflict ? 1U : 0U);
            if (conflict) {
                const auto& [page, recorded] = *merged->conflicts.begin();
                EXPECT_EQ(page, s.page);
                EXPECT_EQ(recorded.author, "Ada");
                // The conflict must name exactly the objects that `touched` gives for the
                // operation. The result is turned into a set because the record holds one.
                // `std::get` throws for a section operation, so rows handled here must use page
                // operations.
                const auto objects = touched(std::get<Op::Page>(mine.value).op);
                EXPECT_EQ(recorded.objects, std::set<ExGuid>(objects.begin(), objects.end()));
            }
            ASSERT_EQ(merged->edits.size(), 1U);
            EXPECT_EQ(merged->edits[0].first, 3U);
            EXPECT_TRUE(merged->edits[0].second.ops.empty());
            // Nothing of the local edit went in: the page is as the other side left it.
            EXPECT_EQ(sides.new_base->page(s.page).value(), sides.snapshot->page(s.page).value());
            break;
        }
    }
}

// Each rule of the rebase for the kinds without a text range of their own, on a small built page
// and on a real page: the rebased edit (replayed as queued, dropped, or its page a conflict over
// the objects it touched) and the page after it.
TEST(RebaseRules, ByKindOnBuiltAndRealPages) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto [built_bytes, built_page] = with_built_page();
    struct Source {
        std::string name;
        Bytes bytes;
        std::optional<ExGuid> page;
    };
    const std::vector<Source> sources = {
        {"a built page", built_bytes, built_page},
        {"a real page", onestore::testing::fixture("sections/long-text.one"), std::nullopt},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        // Used only to look up the page's ids. Each rule opens its own sides from the same bytes,
        // where those ids hold as well.
        Sides probe(source.bytes);
        // The built page is named directly and may lack a date; on the real section the search
        // insists on one, so the date rules run at least there.
        const auto s = source.page ? shaped_page(*probe.old_base, *source.page)
                                   : first_shaped(*probe.old_base);
        ASSERT_TRUE(s.has_value()) << "a page with three paragraphs of text";
        for (const Rule& rule : rules()) {
            // Skips a rule when this page lacks what its operations would dereference.
            if ((rule.needs_style && !s->restyled) || (rule.needs_date && !s->date)) continue;
            SCOPED_TRACE(rule.name);
            replayed(rule, source.bytes, *s);
        }
    }
}

// An equation both sides started from: changed locally, it stands while the other side leaves
// its text alone, and collides with the other side's change of it.
TEST(RebaseRules, AnEquationAgainstTheOtherSide) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto [built_bytes, built_page] = with_built_page();
    Sides probe(built_bytes);
    // The ids are taken before the equation goes in. Its text begins with a character outside
    // ASCII, so `shaped_page` would no longer accept the third paragraph afterwards.
    const auto s = shaped_page(*probe.old_base, built_page);
    ASSERT_TRUE(s.has_value());
    // Makes the equation part of the common starting point, so in the rows below both sides change
    // or keep an equation they already share.
    const Bytes with_equation = notebook::testing::after(built_bytes, {equation_in(*s, "x=1")});
    const auto mine = [](const Shaped& shaped) { return equation_in(shaped, "x=2"); };
    const std::vector<Rule> rows = {
        {"the other side typing in another paragraph",
         [](const Shaped& shaped) {
             return std::vector<Op>{typing(shaped.page, shaped.texts[0], 0, 0, "Bob ")};
         },
         mine, Verdict::Queued,
         [](const Shaped& shaped, const Index& after, const Index& local) {
             EXPECT_EQ(after.nodes.at(shaped.texts[2]).own, local.nodes.at(shaped.texts[2]).own);
         }},
        {"the other side changing the equation",
         [](const Shaped& shaped) { return std::vector<Op>{equation_in(shaped, "y=3")}; }, mine,
         Verdict::Conflict},
    };
    for (const Rule& rule : rows) {
        SCOPED_TRACE(rule.name);
        replayed(rule, with_equation, *s);
    }
}

}  // namespace
}  // namespace notebook::merge
