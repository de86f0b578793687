/*
 * Checks that text_of resolves one rich text to its characters and fully layered format spans by
 * following a parent map upwards. page() builds a small revision by hand, parents_of derives the
 * map from the page element, and the case tables alter one or the other before the call.
 * inherited_by is tested separately for what a container hands down. The last two tests compare
 * text_of with the texts that Page::from_revision gives, first for page() and then for real
 * section documents.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text_of.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::page {
namespace {

using document::Element;
using document::Format;
using document::Kind;
using document::ParentMap;
using document::Revision;
using document::TextRun;
using revisions::ExGuid;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using testing::exguid_of;
using text::Paragraph;
using text::Span;

// The numbers only have to differ, because these ids are the keys of the revision's elements and
// of the parent map.
const ExGuid PAGE = exguid_of(1);
const ExGuid OUTLINE = exguid_of(2);
const ExGuid P1 = exguid_of(3);
const ExGuid STYLE = exguid_of(4);
const ExGuid RUN_STYLE = exguid_of(5);
const ExGuid T1 = exguid_of(6);
const ExGuid P2 = exguid_of(7);
const ExGuid T2 = exguid_of(8);
const ExGuid EMPTY_STYLE = exguid_of(9);
const ExGuid P3 = exguid_of(10);
const ExGuid T3 = exguid_of(11);
const ExGuid GROUP = exguid_of(12);
const ExGuid P4 = exguid_of(13);
const ExGuid TABLE = exguid_of(14);
const ExGuid ROW = exguid_of(15);
const ExGuid CELL = exguid_of(16);
const ExGuid CELL_PARAGRAPH = exguid_of(17);
const ExGuid T4 = exguid_of(18);
// page() creates no element for this id, so a reference to it names nothing.
const ExGuid ABSENT = exguid_of(19);

// The two id lists are separate links: containers nest through children, while a paragraph holds
// its rich text or table in contents.
Element element(Kind kind, Format format = {}, std::vector<ExGuid> children = {},
                std::vector<ExGuid> contents = {}) {
    Element out;
    out.kind = std::move(kind);
    out.format = std::move(format);
    out.children = std::move(children);
    out.contents = std::move(contents);
    return out;
}

// Contents come before children here, the reverse of element(). Both are vectors of ids, so
// swapped arguments still compile and build a different page.
Element paragraph(Format format, std::vector<ExGuid> contents, std::vector<ExGuid> children = {},
                  std::optional<ExGuid> style = std::nullopt) {
    return element(Kind::Paragraph{{}, style, std::nullopt}, std::move(format), std::move(children),
                   std::move(contents));
}

// format and style belong to the text object itself, whereas a run names its own style. T2 is the
// one text that sets both.
Element rich_text(std::string text, std::vector<TextRun> runs, Format format = {},
                  std::optional<ExGuid> style = std::nullopt) {
    return element(Kind::RichText{std::move(text), std::move(runs), style, false},
                   std::move(format));
}

// Fields that set does not touch stay unset, which lets the value of an outer layer show through.
Format with(const std::function<void(Format&)>& set) {
    Format format;
    set(format);
    return format;
}

// An outline with a styled paragraph holding two more levels, and an outline group holding a
// paragraph with a one-cell table. Every level sets fields of its own so that the layering shows.
Revision page() {
    Revision revision;
    auto& e = revision.elements;
    e.emplace(PAGE, element(Kind::Page{}, {}, {OUTLINE}));
    // The outermost layer. Its color 1 is overridden under P1 but reaches T4, and its font reaches
    // T1, T2 and T3 but not the table cell.
    e.emplace(OUTLINE, element(Kind::Outline{}, with([](Format& f) {
                                   f.font = "Outline";
                                   f.color = 1;
                               }),
                               {P1, GROUP}));
    // bold is true here and false in STYLE, so the paragraph's own value has to win over its
    // style's.
    e.emplace(P1, paragraph(with([](Format& f) {
                                f.bold = true;
                                f.color = 2;
                            }),
                            {T1}, {P2}, STYLE));
    e.emplace(STYLE, element(Kind::Style{}, with([](Format& f) {
                                 f.italic = true;
                                 f.bold = false;
                                 f.font_size = 11.0f;
                             })));
    e.emplace(RUN_STYLE, element(Kind::Style{}, with([](Format& f) { f.underline = true; })));
    // One run over both bytes; its style adds nothing but underline.
    e.emplace(T1, rich_text("ab", {TextRun{0, 2, RUN_STYLE, std::nullopt}}));
    e.emplace(P2, paragraph(with([](Format& f) { f.color = 3; }), {T2}, {P3}));
    // A text without characters or runs. strike is true here and false in EMPTY_STYLE, so the
    // text's own format has to win, while the style's size 20 has to beat the 11 that comes down
    // from P1.
    e.emplace(T2, rich_text("", {}, with([](Format& f) { f.strike = true; }), EMPTY_STYLE));
    e.emplace(EMPTY_STYLE, element(Kind::Style{}, with([](Format& f) {
                                       f.font_size = 20.0f;
                                       f.strike = false;
                                   })));
    e.emplace(P3, paragraph(with([](Format& f) {
                                f.color = 4;
                                f.language = 5;
                            }),
                            {T3}));
    // Runs are half open: byte 0 has no style, bytes 1 and 2 are underlined. They become spans
    // that end at 1 and 3.
    e.emplace(T3, rich_text("xyz", {TextRun{0, 1, std::nullopt, std::nullopt},
                                    TextRun{1, 3, RUN_STYLE, std::nullopt}}));
    // The group stands between the outline and P4, so its highlight reaches T4 but nothing under
    // P1.
    e.emplace(GROUP, element(Kind::OutlineGroup{}, with([](Format& f) { f.highlight = 7; }), {P4}));
    e.emplace(P4, paragraph({}, {TABLE}));
    // The cell sets the font again but not superscript, so T4 takes the font from the cell and
    // superscript from here.
    e.emplace(TABLE, element(Kind::Table{1, 1, {72.0f}, {}, std::nullopt}, with([](Format& f) {
                                 f.superscript = true;
                                 f.font = "Table";
                             }),
                             {ROW}));
    // A row's own format is not handed down.
    e.emplace(ROW, element(Kind::Row{}, with([](Format& f) { f.subscript = true; }), {CELL}));
    e.emplace(CELL,
              element(Kind::Cell{}, with([](Format& f) { f.font = "Cell"; }), {CELL_PARAGRAPH}));
    e.emplace(CELL_PARAGRAPH, paragraph({}, {T4}));
    e.emplace(T4, rich_text("c", {TextRun{0, 1, std::nullopt, std::nullopt}}));
    return revision;
}

// The walk starts at PAGE, so elements it does not reach get no entry. ASSERT needs a function
// that returns void, hence EXPECT; after a failure the caller goes on with an empty map.
ParentMap parents_of(const Revision& revision) {
    const ExGuid start[] = {PAGE};
    auto parents = revision.parents(start);
    EXPECT_TRUE(parents.has_value()) << parents.error();
    return parents.value_or(ParentMap{});
}

// P1 over its style, over the outline.
Format first_paragraph() {
    // P1 gives bold and color 2, which hides the outline's 1. italic and size 11 come from STYLE,
    // and the font, set by neither, comes from the outline.
    return with([](Format& f) {
        f.bold = true;
        f.color = 2;
        f.italic = true;
        f.font_size = 11.0f;
        f.font = "Outline";
    });
}

// The format is taken by value, so a shared base such as `third` can serve several expectations
// without being changed.
Format plus(Format format, const std::function<void(Format&)>& set) {
    set(format);
    return format;
}

struct Resolved {
    const char* name;
    // Applied to a fresh page() before the parent map is built; null means no change.
    std::function<void(Revision&)> edit;
    ExGuid selected;
    Paragraph expected;
};

TEST(TextOf, ResolvesRunsOverEveryContainerAbove) {
    const Format underlined = plus(first_paragraph(), [](Format& f) { f.underline = true; });
    // P3 sits two levels below P1. Its color 4 hides the 3 of P2 in between, while bold, italic,
    // size and font still come down from P1 and above.
    const Format third = plus(first_paragraph(), [](Format& f) {
        f.color = 4;
        f.language = 5;
    });
    const std::vector<Resolved> cases{
        {"run over paragraph over style over outline", nullptr, T1, {"ab", {Span{2, underlined}}}},
        {"three paragraphs deep, the innermost winning",
         nullptr,
         T3,
         {"xyz", {Span{1, third}, Span{3, plus(third, [](Format& f) { f.underline = true; })}}}},
        {"cell over table over the paragraph holding it, without the row",
         nullptr,
         T4,
         {"c", {Span{1, with([](Format& f) {
                         // Each field comes from another level: font from the cell, superscript
                         // from the table, highlight from the group, color from the outline. The
                         // row's subscript has to be missing.
                         f.font = "Cell";
                         f.superscript = true;
                         f.highlight = 7;
                         f.color = 1;
                     })}}}},
        {"no runs: one empty span of its own format over its style over the paragraph",
         nullptr,
         T2,
         {"",
          {Span{0, plus(first_paragraph(),
                        [](Format& f) {
                            // strike is T2's own, the size is its style's and the color is P2's;
                            // the remaining fields are those of P1.
                            f.strike = true;
                            f.font_size = 20.0f;
                            f.color = 3;
                        })}}}},
        {"a style that names nothing is no style",
         [](Revision& r) {
             r.elements.at(P1).kind.get<Kind::Paragraph>()->paragraph_style = ABSENT;
         },
         T1,
         {"ab", {Span{2, with([](Format& f) {
                          // italic and size 11 have gone with STYLE, while P1's own bold and color
                          // stay.
                          f.underline = true;
                          f.bold = true;
                          f.color = 2;
                          f.font = "Outline";
                      })}}}},
        {"a style that names another kind of element is used",
         [](Revision& r) {
             r.elements.at(P1).kind.get<Kind::Paragraph>()->paragraph_style = TABLE;
         },
         T1,
         {"ab", {Span{2, with([](Format& f) {
                          f.underline = true;
                          f.bold = true;
                          f.color = 2;
                          // The table's format is used as though it were a style: superscript is
                          // added, and its font beats the outline's.
                          f.superscript = true;
                          f.font = "Table";
                      })}}}},
    };
    for (const auto& c : cases) {
        // A new revision for each case keeps an edit from leaking into the next one. The edit has
        // to come before parents_of, so that the map matches the edited revision.
        Revision revision = page();
        if (c.edit) c.edit(revision);
        const auto text = text_of(revision, parents_of(revision), c.selected);
        ASSERT_TRUE(text.has_value()) << c.name << ": " << text.error();
        EXPECT_EQ(*text, c.expected) << c.name;
    }
}

struct Refusal {
    const char* name;
    // Runs before the parent map is derived, so the map follows this change.
    std::function<void(Revision&)> edit_revision;
    // Runs on the finished map, which allows links the revision itself does not contain, such as a
    // loop or a lost parent.
    std::function<void(ParentMap&)> edit_parents;
    ExGuid selected;
    ErrorKind expected;
};

void add_parent(ParentMap& parents, const ExGuid& child, const ExGuid& parent) {
    parents[child].push_back(parent);
}

TEST(TextOf, RefusesWhatIsNotTheTextOfOneParagraph) {
    // T4's way up is CELL_PARAGRAPH, CELL, ROW, TABLE, P4, GROUP, OUTLINE, so a link cut or
    // doubled there is met on the walk from T4. The same unknown id gives different errors:
    // MissingTextObject when selected, MissingCanvasOutlineObject when it is the parent. The
    // loops, such as T3, P3, P2, P1 and back to P3, must end in a refusal instead of running on.
    const std::vector<Refusal> cases{
        {"a rich text that no paragraph holds",
         [](Revision& r) { r.elements.at(P1).contents.clear(); }, nullptr, T1,
         ModelKind::SelectTextBelongingToOneParagraph},
        {"a rich text that two paragraphs hold",
         [](Revision& r) { r.elements.at(P2).contents.push_back(T1); }, nullptr, T1,
         ModelKind::SelectTextBelongingToOneParagraph},
        {"a table instead of a rich text", nullptr, nullptr, TABLE,
         ModelKind::SelectARichTextObject},
        {"an outline instead of a rich text", nullptr, nullptr, OUTLINE,
         ModelKind::SelectARichTextObject},
        {"a selected object that is no element", nullptr,
         [](ParentMap& p) { add_parent(p, ABSENT, P1); }, ABSENT, ModelKind::MissingTextObject},
        {"a parent that is no element", nullptr, [](ParentMap& p) { p[T1] = {ABSENT}; }, T1,
         ModelKind::MissingCanvasOutlineObject},
        {"a paragraph without a parent", nullptr, [](ParentMap& p) { p.erase(P1); }, T1,
         ModelKind::PageContentMustHaveOneParent},
        {"a paragraph with two parents",
         [](Revision& r) { r.elements.at(PAGE).children.push_back(P3); }, nullptr, T3,
         ModelKind::PageContentMustHaveOneParent},
        {"an outline group without a parent", nullptr, [](ParentMap& p) { p.erase(GROUP); }, T4,
         ModelKind::PageContentMustHaveOneParent},
        {"a cell without a row", nullptr, [](ParentMap& p) { p.erase(CELL); }, T4,
         ModelKind::PageContentMustHaveOneParent},
        {"a row in two tables", nullptr, [](ParentMap& p) { add_parent(p, ROW, P4); }, T4,
         ModelKind::TableRowMustHaveOneTable},
        {"a table that no paragraph holds", [](Revision& r) { r.elements.at(P4).contents.clear(); },
         [](ParentMap& p) {
             // Still reachable for the walk, through the row's entry only.
             p[CELL_PARAGRAPH] = {CELL};
             // With P4's contents cleared, the walk from PAGE finds nothing below P4, so the chain
             // from T4 up to TABLE is entered by hand. TABLE gets no entry of its own, and that is
             // the missing link under test.
             p[CELL] = {ROW};
             p[ROW] = {TABLE};
             p[T4] = {CELL_PARAGRAPH};
         },
         T4, ModelKind::TableMustHaveOneParagraph},
        {"paragraphs that hold each other", nullptr, [](ParentMap& p) { p[P1] = {P3}; }, T3,
         ModelKind::PageContentParentsFormACycle},
        {"a paragraph that holds itself", nullptr, [](ParentMap& p) { p[P3] = {P3}; }, T3,
         ModelKind::PageContentParentsFormACycle},
        {"a table held by a paragraph of its own cell", nullptr,
         [](ParentMap& p) { p[TABLE] = {CELL_PARAGRAPH}; }, T4,
         ModelKind::PageContentParentsFormACycle},
        {"runs that do not cover the text are the text reader's refusal",
         [](Revision& r) {
             // "ab" has 2 bytes and the only run ends at 1, so the last byte belongs to no run.
             r.elements.at(T1).kind.get<Kind::RichText>()->runs = {
                 TextRun{0, 1, std::nullopt, std::nullopt}};
         },
         nullptr, T1, ModelKind::TextRunsDoNotCoverTheText},
    };
    for (const auto& c : cases) {
        Revision revision = page();
        if (c.edit_revision) c.edit_revision(revision);
        ParentMap parents = parents_of(revision);
        if (c.edit_parents) c.edit_parents(parents);
        const auto text = text_of(revision, parents, c.selected);
        // error() may be read only when there is no value, so a case that unexpectedly succeeds
        // has to stop the test here.
        ASSERT_FALSE(text.has_value()) << c.name;
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments. The 0 is compared as well: these refusals carry offset 0.
        EXPECT_EQ(text.error(), (Error{c.expected, 0})) << c.name;
    }
}

TEST(InheritedBy, EndsAtTheOutlineAndAtAnyOtherKind) {
    const Revision revision = page();
    const ParentMap parents = parents_of(revision);
    struct Case {
        ExGuid object;
        Format expected;
    };
    // The outline yields just its own format, although the page stands above it. P1 yields the
    // layered result of itself, its style and the outline, the base used for the texts above.
    const std::vector<Case> cases{
        {OUTLINE, *revision.elements.at(OUTLINE).format},
        {P1, first_paragraph()},
        // Neither a row nor a rich text hands anything down, nor walks further up.
        {ROW, Format{}},
        {T1, Format{}},
    };
    for (const auto& c : cases) {
        const auto format = inherited_by(revision, parents, c.object);
        ASSERT_TRUE(format.has_value()) << c.object << ": " << format.error();
        EXPECT_EQ(*format, c.expected) << c.object;
    }
}

// The text objects of a page's paragraphs, table cells included, with the text the reader gave.
void collect(const std::vector<PageParagraph>& paragraphs, std::vector<const TextObject*>& out) {
    for (const auto& paragraph : paragraphs) {
        if (const auto* text = std::get_if<TextObject>(&paragraph.content.value)) {
            out.push_back(text);
        } else if (const Table* table = paragraph.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) collect(cell.paragraphs, out);
            }
        }
    }
}

// The result points into page, so page has to outlive it. A title keeps its text in outlines of
// its own, which are gathered too; other objects are skipped.
std::vector<const TextObject*> texts_of(const Page& page) {
    std::vector<const TextObject*> out;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<Outline>(&object.value)) {
            collect(outline->paragraphs, out);
        } else if (const auto* title = std::get_if<Title>(&object.value)) {
            for (const auto& inner : title->outlines) collect(inner.paragraphs, out);
        }
    }
    return out;
}

TEST(TextOf, AgreesWithThePageReader) {
    const Revision revision = page();
    const auto read = Page::from_revision(revision, PAGE);
    ASSERT_TRUE(read.has_value()) << read.error();
    const ParentMap parents = parents_of(revision);
    std::vector<ExGuid> compared;
    for (const TextObject* text : texts_of(*read)) {
        const auto own = text_of(revision, parents, text->id);
        ASSERT_TRUE(own.has_value()) << text->id << ": " << own.error();
        EXPECT_EQ(*own, text->text) << text->id;
        compared.push_back(text->id);
    }
    // Without this list, an empty result from texts_of would skip the loop and pass. It also fixes
    // the order and shows that the text inside the table cell was reached.
    EXPECT_EQ(compared, (std::vector<ExGuid>{T1, T2, T3, T4}));
}

TEST(TextOfRealFiles, EqualsThePageReadersTextOfEveryParagraph) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t compared = 0;
    for (const auto& [path, document] : testing::section_documents()) {
        ASSERT_TRUE(document.has_value()) << path << ": " << document.error();
        const auto pages = document->pages();
        ASSERT_TRUE(pages.has_value()) << path << ": " << pages.error();
        for (const auto& [space, element] : *pages) {
            // active() returns a pointer, which is tested for null before Page::from_revision and
            // parents() use the revision.
            const Revision* revision = document->spaces.at(space).active();
            ASSERT_NE(revision, nullptr) << path << " " << space;
            const auto page = Page::from_revision(*revision, element);
            ASSERT_TRUE(page.has_value()) << path << " " << element << ": " << page.error();
            // The map is built from this page element alone and then serves each text of the page.
            const ExGuid start[] = {element};
            const auto parents = revision->parents(start);
            ASSERT_TRUE(parents.has_value()) << path << " " << element << ": " << parents.error();
            for (const TextObject* text : texts_of(*page)) {
                const auto own = text_of(*revision, *parents, text->id);
                ASSERT_TRUE(own.has_value()) << path << " " << text->id << ": " << own.error();
                EXPECT_EQ(*own, text->text) << path << " " << text->id;
                ++compared;
            }
        }
    }
    // Guards against a pass in which no text was compared, for example if section_documents()
    // yielded nothing.
    EXPECT_GT(compared, 0u);
}

}  // namespace
}  // namespace onestore::page
