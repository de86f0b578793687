// The page model and the writer agree on what they take: over every real page, operations of
// every kind aimed at the page's own objects (the real-page edit table's, and structural ones at
// chosen paragraphs: the first and last of the first lists and their first nested ones) go to
// both; an operation one takes and the other refuses is a difference, listed by kind. The writer's
// gates the model does not know yet are counted apart (`not_yet_modelled`); any other difference
// fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/op_json.hpp"
#include "onestore/section/live.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/real_page_edits.hpp"

namespace onestore::op::apply {
namespace {

using revisions::ExGuid;

constexpr std::uint64_t AT = 133'485'408'000'000'000;

// The paragraphs structural operations aim at: the first and last of the list and its first
// nested one, each once.
std::vector<const page::PageParagraph*> chosen(const model::Paragraphs& list) {
    std::vector<const page::PageParagraph*> out;
    const auto add = [&](const page::PageParagraph* p) {
        if (p != nullptr && std::ranges::find(out, p) == out.end()) out.push_back(p);
    };
    if (list.empty()) return out;
    add(&list.front());
    std::size_t nested = 0;
    for (const auto& p : list) {
        if (p.parent && nested < 1) {
            add(&p);
            ++nested;
        }
    }
    add(&list.back());
    return out;
}

page::PageParagraph new_paragraph(std::uint32_t n, std::uint32_t level,
                                  std::optional<ExGuid> parent) {
    page::PageParagraph made;
    made.id = testing::sample_id(n);
    made.parent = parent;
    made.level = level;
    made.content.value = page::TextObject{
        testing::sample_id(n + 1), std::nullopt, page::text::Paragraph::create("agreed", {}), {}};
    return made;
}

// Whether the text holds a field (a link's or a date's code), an object character or equation
// runs: the runs typing, formats and links in a real paragraph meet.
bool holds_field_or_object(const page::TextObject& text) {
    return text.text.text.find("\xEF\xB7\x9F") != std::string::npos ||
           text.text.text.find("\xEF\xBF\xBC") != std::string::npos;
}
bool holds_math(const page::TextObject& text) {
    for (const auto& span : text.text.spans) {
        if (span.format->math.value_or(false)) return true;
    }
    return false;
}

// Beyond the first lists, the first paragraph of each kind a real page holds: a text with a field
// or an object, one with equation runs, one an outline group held, one in a table cell with
// others beside it, one nested under another.
std::vector<std::pair<const model::ListLocation*, const page::PageParagraph*>> notable(
    const page::Page& page, const std::vector<model::ListLocation>& locations) {
    std::set<ExGuid> grouped;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            for (const auto& id : outline->grouped) grouped.insert(id);
        }
    }
    enum { FIELD, MATH, GROUPED, CELL, NESTED, KINDS };
    std::array<std::pair<const model::ListLocation*, const page::PageParagraph*>, KINDS> found{};
    for (const auto& location : locations) {
        for (const auto& p : *location.list) {
            const auto take = [&](int kind) {
                if (found[kind].second == nullptr) found[kind] = {&location, &p};
            };
            if (const auto* text = p.content.get_if<page::TextObject>();
                text != nullptr && !text->date_field) {
                if (holds_field_or_object(*text)) take(FIELD);
                if (holds_math(*text)) take(MATH);
            }
            if (grouped.contains(p.id)) take(GROUPED);
            if (location.in_cell() && location.list->size() > 1) take(CELL);
            if (p.parent) take(NESTED);
        }
    }
    std::vector<std::pair<const model::ListLocation*, const page::PageParagraph*>> out;
    for (const auto& each : found) {
        if (each.second != nullptr) out.push_back(each);
    }
    return out;
}

// Structural and paragraph operations at the chosen paragraphs of the first lists of the page,
// and at its notable ones.
std::vector<PageOp> aimed(const page::Page& page) {
    std::vector<PageOp> ops;
    std::uint32_t n = 7000;
    const formatting::TextAttribute bold{formatting::TextAttribute::Bold{true}};
    const formatting::TextAttribute italic{formatting::TextAttribute::Italic{true}};
    const auto at = [&](const model::ListLocation& location, const page::PageParagraph* p) {
        const auto& list = *location.list;
        // A title takes text, not paragraph edits, which the writer refuses for its read-only
        // mark on real titles before any other rule could speak.
        const bool title = location.owner == model::ListLocation::Owner::TitleOutline;
        if (!title) {
            // Before it, beside it: its parent and level.
            ops.push_back(PageOp{PageOp::Insert{
                location.container, p->id, {new_paragraph(n, p->level, p->parent)}}});
            n += 2;
            ops.push_back(PageOp{
                PageOp::Insert{p->id, std::nullopt, {new_paragraph(n, p->level + 1, p->id)}}});
            n += 2;
            if (p->id != list.front().id) {
                ops.push_back(PageOp{PageOp::Move{p->id, location.container, list.front().id}});
            }
            ops.push_back(PageOp{PageOp::Delete{p->id}});
            ops.push_back(PageOp{PageOp::Level{p->id, p->level + 1}});
            if (p->level > 1) ops.push_back(PageOp{PageOp::Level{p->id, p->level - 1}});
            ops.push_back(PageOp{PageOp::Outline{
                p->id, outline::OutlineEdit{outline::OutlineEdit::Collapsed{!p->collapsed}}}});
            ops.push_back(PageOp{PageOp::Paragraph{p->id, std::uint8_t{2}, {}, {}, 3.0F, {}, {}}});
            ops.push_back(PageOp{PageOp::Style{p->id, testing::sample_id(n++),
                                               testing::sample_style_definition("h2")}});
            ops.push_back(PageOp{PageOp::Unstyle{p->id}});
            ops.push_back(PageOp{PageOp::List{
                p->id, {{testing::sample_id(n++), testing::sample_list_definition()}}}});
            ops.push_back(PageOp{PageOp::Tags{p->id, {}, {}}});
            ops.push_back(PageOp{PageOp::Media{p->id, page::MediaIndex{}}});
        }
        const auto* text = p->content.get_if<page::TextObject>();
        if (text == nullptr || text->date_field) return;
        const auto length = static_cast<std::uint32_t>(page::text::utf16_length(text->text.text));
        ops.push_back(PageOp{PageOp::Text{text->id, {0, 0}, "Agreed "}});
        ops.push_back(PageOp{PageOp::Text{text->id, {length, length}, " agreed"}});
        ops.push_back(PageOp{PageOp::Text{text->id, {0, length}, "all of it"}});
        if (length > 0) {
            ops.push_back(PageOp{PageOp::Format{text->id, {0, length}, {bold}, {}}});
            ops.push_back(PageOp{PageOp::Format{text->id, {0, 1}, {italic}, {}}});
            ops.push_back(PageOp{PageOp::Link{text->id, {0, 1}, "https://example.com/"}});
            ops.push_back(PageOp{PageOp::Split{
                text->id, 1, testing::sample_id(n), testing::sample_id(n + 1), {}}});
            n += 2;
        }
        const auto here = std::ranges::find(list, p->id, &page::PageParagraph::id);
        if (here != list.end() && here + 1 != list.end()) {
            if (const auto* right = (here + 1)->content.get_if<page::TextObject>()) {
                ops.push_back(PageOp{PageOp::Join{text->id, right->id}});
            }
        }
        ops.push_back(PageOp{PageOp::Equation{text->id, page::text::Paragraph::create("x", {})}});
    };
    const auto locations = model::lists(page.objects);
    std::set<const page::PageParagraph*> done;
    // The first lists of the page, so that a page of many table cells stays quick.
    constexpr std::size_t LISTS = 4;
    std::size_t aimed_at = 0;
    for (const auto& location : locations) {
        if (++aimed_at > LISTS) break;
        for (const auto* p : chosen(*location.list)) {
            at(location, p);
            done.insert(p);
        }
    }
    for (const auto& [location, p] : notable(page, locations)) {
        if (done.insert(p).second) at(*location, p);
    }
    for (const auto& [key, definition] : page.definitions) {
        if (std::holds_alternative<document::Kind::Style>(definition.kind.value)) {
            ops.push_back(PageOp{PageOp::Restyle{key, testing::sample_id(n++),
                                                 testing::sample_style_definition("h3")}});
        }
    }
    return ops;
}

// Every operation of the real-page edit table, each alone.
std::vector<PageOp> tabled(const page::Page& page) {
    std::vector<PageOp> ops;
    for (const auto& edit : testing::real_edits::edits()) {
        for (auto& op : edit.ops(page)) ops.push_back(std::move(op));
    }
    return ops;
}

// A refusal's sentence without where it was made.
std::string sentence(const OpError& error) {
    return error.kind == OpError::Kind::Failed ? std::string(error.store.message())
                                               : error.to_string();
}

// The writer's refusals the page model cannot make, by kind: the read-only mark the desktop
// program puts on content (the page model does not carry it), and text typed beside an in-line
// object whose run data the page model does not hold (the handwritten word of a title).
const std::set<std::pair<std::string_view, std::string_view>>& not_yet_modelled() {
    static const std::set<std::pair<std::string_view, std::string_view>> KNOWN = {
        {"Delete", "This page or its content is read-only"},
        {"Insert", "This page or its content is read-only"},
        {"Level", "This page or its content is read-only"},
        {"Link", "This text run contains a field or embedded data"},
        {"Media", "This page or its content is read-only"},
        {"Move", "This page or its content is read-only"},
        {"Outline", "This page or its content is read-only"},
        {"Paragraph", "This page or its content is read-only"},
        {"Tags", "This page or its content is read-only"},
        {"Unstyle", "This page or its content is read-only"},
    };
    return KNOWN;
}

// Whether the two refusals say one thing: the writer names a missing target by its identity,
// the model by its kind.
bool same_refusal(const store::Error& modelled, const OpError& written) {
    const std::string said{modelled.message()};
    if (written.kind == OpError::Kind::TargetUnavailable)
        return said.ends_with(" is not on the page");
    return said == sentence(written);
}

// The page as the store's outline groups leave it to the page model's operations.
void ungrouped(std::vector<page::PageParagraph>& paragraphs) {
    for (auto& p : paragraphs) {
        if (page::Table* table = p.content.table()) {
            for (auto& row : table->rows) {
                for (auto& cell : row.cells) {
                    cell.grouped = {};
                    ungrouped(cell.paragraphs);
                }
            }
        }
    }
}

void ungrouped(page::Page& page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) {
            outline->grouped = {};
            ungrouped(outline->paragraphs);
        }
    }
}

// Operations taken by both whose page is read back, per kind and page.
constexpr std::size_t REREAD = 3;
constexpr std::string_view EMPTY_CELL =
    "A table cell keeps a paragraph; insert its replacement first";

bool has_empty_cell(const page::Page& page) {
    return std::ranges::any_of(model::lists(page.objects), [](const auto& location) {
        return location.in_cell() && location.list->empty();
    });
}

struct Tally {
    std::size_t both = 0;
    std::size_t neither = 0;
    // Refused by both, in other words.
    std::vector<std::string> worded;
    // Taken by the model alone, refused by the writer with a sentence the model does not know.
    std::map<std::string, std::size_t> not_yet;
    // Where each of those was first met.
    std::map<std::string, std::string> not_yet_first;
    std::vector<std::string> model_only;
    std::vector<std::string> writer_only;
    // Taken by both, and the page the writer leaves is not the model's.
    std::vector<std::string> reread;
    // Taken by both alone, refused as an edit for the table cell it empties.
    std::size_t emptied_cells = 0;
};

// What the model and the writer made of the operations on some sections' pages.
struct Agreement {
    std::array<Tally, PageOp::COUNT> tallies;
    std::size_t nested_inserts = 0;
};

// Every operation aimed at every page of the section, given to the page model and to the writer.
void compare_on_every_page(const std::filesystem::path& path,
                           const std::vector<std::uint8_t>& bytes, Agreement& agreement) {
    auto& tallies = agreement.tallies;
    auto& nested_inserts = agreement.nested_inserts;
    // A trailing operation both refuse: the writer rolls the whole edit back, so an operation it
    // took leaves the section as it was, and the refusal that comes back is the trailer's.
    const PageOp trailer{PageOp::Delete{testing::sample_id(999'999)}};
    {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto opened = section::Section::open(arena, bytes);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        std::optional<section::Section> section(std::move(*opened));
        auto listed = section->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        for (const auto& entry : *listed) {
            auto read = section->page(entry.space);
            if (!read) continue;
            const auto refused_trailer = [&] {
                return apply(*section, "Quillmere Tester",
                             Edit{AT, {Op{Op::Page{entry.space, trailer}}}});
            }();
            ASSERT_FALSE(refused_trailer.has_value());
            std::array<std::size_t, PageOp::COUNT> reread{};
            std::vector<PageOp> ops = aimed(*read);
            for (auto& op : tabled(*read)) ops.push_back(std::move(op));
            for (const auto& op : ops) {
                page::Page modelled = *read;
                const auto modelled_result = model::apply(modelled, op);
                const bool model_took = modelled_result.has_value();
                const auto written = apply(
                    *section, "Quillmere Tester",
                    Edit{AT, {Op{Op::Page{entry.space, op}}, Op{Op::Page{entry.space, trailer}}}});
                ASSERT_FALSE(written.has_value());
                const bool writer_took = written.error() == refused_trailer.error();
                auto& tally = tallies[op.value.index()];
                std::ostringstream where;
                where << path.filename().string() << " page " << entry.space << ": "
                      << (model_took ? written.error().to_string()
                                     : modelled_result.error().to_string());
                if (model_took && writer_took) {
                    ++tally.both;
                    // The page the writer leaves, as its live revision reads, is the model's:
                    // the first few of each kind on each page, as each costs a reopening.
                    if (reread[op.value.index()]++ < REREAD) {
                        const auto kept = apply(*section, "Quillmere Tester",
                                                Edit{AT, {Op{Op::Page{entry.space, op}}}});
                        if (!kept && has_empty_cell(modelled) &&
                            sentence(kept.error()) == EMPTY_CELL) {
                            // A rule of the whole edit, which a later insertion would meet.
                            ++tally.emptied_cells;
                        } else if (!kept) {
                            tally.model_only.push_back(where.str() + " (at the end of the edit: " +
                                                       kept.error().to_string() + ")");
                        } else {
                            auto live = section->page(entry.space);
                            ASSERT_TRUE(live.has_value()) << live.error();
                            ungrouped(*live);
                            ungrouped(modelled);
                            if (!(*live == modelled)) {
                                tally.reread.push_back(where.str() + ": " +
                                                       testing::op_apply::difference(
                                                           testing::op_apply::json_of(modelled),
                                                           testing::op_apply::json_of(*live)));
                            }
                        }
                        section.reset();
                        auto again = section::Section::open(arena, bytes);
                        ASSERT_TRUE(again.has_value()) << again.error();
                        section.emplace(std::move(*again));
                    }
                    const auto* insert = std::get_if<PageOp::Insert>(&op.value);
                    if (insert != nullptr && insert->before) {
                        const auto* anchor = model::paragraph(read->objects, *insert->before);
                        nested_inserts += anchor != nullptr && anchor->parent &&
                                          *anchor->parent != insert->container;
                    }
                } else if (!model_took && !writer_took) {
                    ++tally.neither;
                    if (!same_refusal(modelled_result.error(), written.error())) {
                        tally.worded.push_back(where.str() +
                                               "; the writer: " + written.error().to_string());
                    }
                } else if (model_took &&
                           not_yet_modelled().contains(
                               {PageOp::NAMES[op.value.index()], sentence(written.error())})) {
                    ++tally.not_yet[sentence(written.error())];
                    if (!tally.not_yet_first.contains(sentence(written.error()))) {
                        std::vector<std::uint8_t> text;
                        json::TextWriter json(text);
                        write_page_op(json, op);
                        tally.not_yet_first.emplace(
                            sentence(written.error()),
                            where.str() + ", " + std::string(text.begin(), text.end()));
                    }
                } else if (model_took) {
                    tally.model_only.push_back(where.str());
                } else {
                    tally.writer_only.push_back(where.str());
                }
                if (section->needs_reopen()) {
                    section.reset();
                    auto again = section::Section::open(arena, bytes);
                    ASSERT_TRUE(again.has_value()) << again.error();
                    section.emplace(std::move(*again));
                }
            }
        }
    }
}

// The tallies on the output, and every operation one of the two took alone a failure.
void expect_agreement(const Agreement& agreement) {
    const auto& tallies = agreement.tallies;
    std::size_t differences = 0;
    for (std::size_t kind = 0; kind < PageOp::COUNT; ++kind) {
        const auto& tally = tallies[kind];
        std::cout << PageOp::NAMES[kind] << ": " << tally.both << " taken by both, "
                  << tally.neither << " refused by both, " << tally.model_only.size()
                  << " taken by the model alone, " << tally.writer_only.size()
                  << " by the writer alone\n";
        for (const auto& [said, count] : tally.not_yet) {
            std::cout << "  " << count << " refused by the writer, not yet by the model: \"" << said
                      << "\" (first: " << tally.not_yet_first.at(said) << ")\n";
        }
        if (tally.emptied_cells > 0) {
            std::cout << "  " << tally.emptied_cells
                      << " refused as a whole edit for the table cell it empties\n";
        }
        // A paragraph moved into a table cell takes the level of the cell's first paragraph in
        // the model, and keeps its own indent in the file: not mended yet (issue 97, item 2).
        const bool known = PageOp::NAMES[kind] == std::string_view{"Move"};
        for (const auto& where : tally.reread) {
            if (known) {
                std::cout << "  known: taken by both and read back otherwise: "
                          << where.substr(0, where.find(": at line")) << "\n";
            } else {
                ADD_FAILURE() << PageOp::NAMES[kind]
                              << " taken by both and read back otherwise: " << where;
            }
        }
        for (const auto& where : tally.worded) {
            ADD_FAILURE() << PageOp::NAMES[kind] << " refused by both in other words: " << where;
        }
        for (const auto& where : tally.model_only) {
            ADD_FAILURE() << PageOp::NAMES[kind]
                          << " taken by the model, refused by the writer: " << where;
        }
        for (const auto& where : tally.writer_only) {
            ADD_FAILURE() << PageOp::NAMES[kind]
                          << " taken by the writer, refused by the model: " << where;
        }
        differences += tally.model_only.size() + tally.writer_only.size() + tally.worded.size() +
                       (known ? 0 : tally.reread.size());
    }
    EXPECT_EQ(differences, 0u);
    std::cout << agreement.nested_inserts
              << " insertion(s) before a nested paragraph taken by both\n";
}

class OpApplyAgreement : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(OpApplyAgreement, TheWriterTakesWhatThePageModelTakesOnEveryRealPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto opened = testing::open_sections(GetParam());
    if (opened.sections.empty()) GTEST_SKIP() << opened.none;
    Agreement agreement;
    for (const auto& [path, bytes] : opened.sections) compare_on_every_page(path, bytes, agreement);
    expect_agreement(agreement);
}

QUILLMERE_INSTANTIATE_SECTION_CASES(OpApplyAgreement);

// The insert before a nested paragraph, into its outline, reaches the writer on real pages: the
// sections are read until one has such a page.
TEST(OpApplyAgreementFiles, AnInsertionBeforeANestedParagraphIsTakenByBothOnSomeRealPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Agreement agreement;
    for (const auto& [path, bytes] : testing::open_sections()) {
        compare_on_every_page(path, bytes, agreement);
        if (agreement.nested_inserts > 0) break;
    }
    expect_agreement(agreement);
    EXPECT_GT(agreement.nested_inserts, 0u);
}

// Undo as the editor saves it: a paragraph deleted, or joined onto the one before, is written and
// sealed; the differencing from that page back to the stored one brings the paragraph back under
// its own identities, which the writer takes, and the section reopens as the page model says.
TEST(OpApplyAgreement, AnUndoneDeletionOrJoinIsWrittenOnEveryRealPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::map<std::string, std::size_t> undone;
    std::map<std::string, std::size_t> not_lowered;
    // Pages whose live revision differs from the page model after the undo, by edit.
    std::map<std::string, std::size_t> differences;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto opened = section::Section::open(arena, bytes);
        ASSERT_TRUE(opened.has_value()) << opened.error();
        auto listed = opened->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        std::map<ExGuid, page::Page> expected;
        std::uint64_t at = AT;
        for (const auto& entry : *listed) {
            auto read = opened->page(entry.space);
            if (!read) continue;
            const model::Paragraphs* list = nullptr;
            for (const auto& location : model::lists(read->objects)) {
                if (location.owner == model::ListLocation::Owner::TitleOutline) continue;
                list = location.list;
                break;
            }
            if (list == nullptr || list->size() < 2) continue;
            std::vector<std::pair<std::string, PageOp>> edits{
                {"a deletion", PageOp{PageOp::Delete{list->front().id}}}};
            const auto* left = (*list)[0].content.get_if<page::TextObject>();
            const auto* right = (*list)[1].content.get_if<page::TextObject>();
            if (left != nullptr && right != nullptr) {
                edits.emplace_back("a join", PageOp{PageOp::Join{left->id, right->id}});
            }
            for (const auto& [name, op] : edits) {
                SCOPED_TRACE(name);
                auto stored = opened->page(entry.space);
                ASSERT_TRUE(stored.has_value()) << stored.error();
                page::Page changed = *stored;
                if (!model::apply(changed, op)) continue;
                if (!apply(*opened, "Quillmere Tester",
                           Edit{at += 10, {Op{Op::Page{entry.space, op}}}})) {
                    continue;  // the single-operation agreement above accounts for refusals
                }
                ASSERT_TRUE(opened->seal_as({}).has_value());
                auto back = lower::lower_page(changed, *stored);
                if (!back) {
                    // The edit stays written: the reopened page holds it.
                    ++not_lowered[name + ": " + back.error().to_string()];
                    ungrouped(changed);
                    expected.insert_or_assign(entry.space, std::move(changed));
                    continue;
                }
                Edit undo{at += 10, {}};
                for (const auto& each : *back) undo.ops.push_back(Op{Op::Page{entry.space, each}});
                const auto written = apply(*opened, "Quillmere Tester", undo);
                ASSERT_TRUE(written.has_value()) << path.filename().string() << " page "
                                                 << entry.space << ": " << written.error();
                ASSERT_TRUE(opened->seal_as({}).has_value());
                page::Page modelled = changed;
                for (const auto& each : *back) ASSERT_TRUE(model::apply(modelled, each));
                auto live = opened->page(entry.space);
                ASSERT_TRUE(live.has_value()) << live.error();
                ungrouped(*live);
                ungrouped(modelled);
                if (!(*live == modelled)) {
                    ++differences[name];
                    ADD_FAILURE() << path.filename().string() << " page " << entry.space
                                  << ": the undo of " << name << " is written otherwise: "
                                  << testing::op_apply::difference(
                                         testing::op_apply::json_of(modelled),
                                         testing::op_apply::json_of(*live));
                }
                // The file holds what the live revision showed.
                expected.insert_or_assign(entry.space, std::move(*live));
                ++undone[name];
            }
        }
        if (expected.empty()) continue;
        section::Arena again;
        auto reopened = section::Section::open(again, opened->image());
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        for (const auto& [space, wanted] : expected) {
            auto page = reopened->page(space);
            ASSERT_TRUE(page.has_value()) << page.error();
            ungrouped(*page);
            EXPECT_TRUE(*page == wanted)
                << space << " reopened: "
                << testing::op_apply::difference(testing::op_apply::json_of(wanted),
                                                 testing::op_apply::json_of(*page));
        }
    }
    for (const auto& [name, n] : undone) {
        std::cout << name << " undone and written: " << n << " pages, " << differences[name]
                  << " written otherwise than the page model says\n";
    }
    for (const auto& [step, n] : not_lowered) {
        std::cout << "not lowered back: " << step << ": " << n << " pages\n";
    }
    EXPECT_GT(undone["a deletion"], 0u);
    EXPECT_GT(undone["a join"], 0u);
}

}  // namespace
}  // namespace onestore::op::apply
