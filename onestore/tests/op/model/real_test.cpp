// Every page of every real section takes a table of operations built from its own content, one
// or more per kind: each applies or refuses with its sentence, what applies leaves a valid page
// (identities unique, parents before their children, rich text whole), and a split then join,
// or an insert then delete, gives the page back.

#include <gtest/gtest.h>

#include <iostream>
#include <set>

#include "base/tests/support/fixtures.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/page/text/identity.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model {
namespace {

using page::Page;
using page::PageObject;
using page::PageParagraph;
using revisions::ExGuid;

// A failed draw marks the test as failed but lets it run on with the null identity.
ExGuid fresh() {
    auto id = page::text::new_id();
    EXPECT_TRUE(id.has_value());
    return id.value_or(ExGuid{});
}

// What breaks a page: the first fault found, or "".
struct Checker {
    // One set for objects, rows, cells, texts and strokes alike, so a text that shares an identity
    // with a table is a fault too. It fills up as the page is walked, so each page needs a new
    // Checker.
    std::set<ExGuid> seen;
    std::string fault;

    void identity(const ExGuid& id, const char* what) {
        // The test for an earlier fault comes first, so a later repeat cannot replace the message
        // that points at the first one.
        if (fault.empty() && !seen.insert(id).second)
            fault = std::string{what} + " " + id.to_string() + " repeats";
    }

    // Walks the span ends through the text. Equal ends pass, so empty spans are allowed, and an
    // empty text still needs a span, ending at 0.
    void text(const page::text::Paragraph& rich) {
        if (!fault.empty()) return;
        std::uint64_t last = 0;
        for (const auto& span : rich.spans) {
            // An end is good at the very end of the text or in front of a byte that does not
            // continue a character. In C3 A9 78, end 1 points at A9, a continuation byte, and is a
            // fault; end 2 is fine. The size is compared first so that no byte past the text is
            // read.
            const bool boundary =
                span.end == rich.text.size() ||
                (span.end < rich.text.size() &&
                 (static_cast<unsigned char>(rich.text[span.end]) & 0xC0) != 0x80);
            if (span.end < last || !boundary) fault = "a span end breaks its text";
            last = span.end;
        }
        if (rich.spans.empty() || last != rich.text.size())
            fault = "the spans do not cover the text";
    }

    // Follows groups to any depth; groups and their strokes share the page's one set of
    // identities.
    void ink(const page::ink::Ink& drawing) {
        identity(drawing.id, "ink");
        for (const auto& stroke : drawing.strokes) identity(stroke.id, "stroke");
        for (const auto& group : drawing.groups) ink(group);
    }

    // Checks one list of paragraphs and calls itself for the list in each table cell. A parent is
    // looked for in the same list only, so a paragraph in a cell cannot hang from one outside it.
    void list(const std::vector<PageParagraph>& paragraphs) {
        for (std::size_t i = 0; i < paragraphs.size(); ++i) {
            const auto& p = paragraphs[i];
            identity(p.id, "paragraph");
            if (p.parent && fault.empty()) {
                // The search stops in front of the paragraph itself, so one that names itself as
                // its parent is a fault as well.
                const bool earlier = std::any_of(
                    paragraphs.begin(), paragraphs.begin() + static_cast<std::ptrdiff_t>(i),
                    [&](const auto& q) { return q.id == *p.parent; });
                if (!earlier) fault = "a parent does not come before its child";
            }
            if (const auto* t = p.content.get_if<page::TextObject>()) {
                identity(t->id, "text");
                text(t->text);
            } else if (const page::Table* table = p.content.table()) {
                identity(table->id, "table");
                for (const auto& row : table->rows) {
                    identity(row.id, "row");
                    for (const auto& cell : row.cells) {
                        identity(cell.id, "cell");
                        list(cell.paragraphs);
                    }
                }
            } else if (const auto* drawing = p.content.get_if<page::ink::Ink>()) {
                ink(*drawing);
            } else {
                // Tables never get here at run time, but the lambda is compiled for every kind of
                // content, the table box included; the constexpr test keeps held.id from being
                // compiled for that one.
                p.content.visit([&](const auto& held) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(held)>,
                                                  page::ParagraphContent::TableBox>) {
                        identity(held.id, "content");
                    }
                });
            }
        }
    }

    std::string page(const Page& checked) {
        for (const auto& object : checked.objects) {
            std::visit(
                [&](const auto& held) {
                    using T = std::decay_t<decltype(held)>;
                    // ink() records the drawing's identity itself; recording it here as well would
                    // report every drawing as a repeat.
                    if constexpr (std::is_same_v<T, page::ink::Ink>) {
                        ink(held);
                    } else {
                        identity(held.id, "page object");
                    }
                    if constexpr (std::is_same_v<T, page::Outline>) list(held.paragraphs);
                    if constexpr (std::is_same_v<T, page::Title>) {
                        // A title's outlines are not page objects of their own, so their
                        // identities have to be collected here.
                        for (const auto& outline : held.outlines) {
                            identity(outline.id, "title outline");
                            list(outline.paragraphs);
                        }
                    }
                },
                object.value);
        }
        return fault;
    }
};

// Starts with an empty Checker for each call; one used twice would find all the identities of the
// first page repeated in the second.
std::string fault_of(const Page& page) {
    return Checker{}.page(page);
}

// Where a text paragraph lies.
struct TextAt {
    // Lengths and offsets count UTF-16 units, as the ranges in operations do, although the text
    // itself is held in UTF-8.
    ExGuid paragraph;
    ExGuid text;
    std::uint32_t level = 0;
    std::uint64_t length = 0;
    std::optional<ExGuid> style;
    // A UTF-16 offset inside the text on a character boundary, or 0.
    std::uint32_t middle = 0;
    std::uint32_t first_character = 0;
};

TextAt text_at(const PageParagraph& p) {
    const auto& t = p.content.get<page::TextObject>();
    TextAt at{p.id, t.id, p.level, page::text::utf16_length(t.text.text), p.style};
    // Starts at half the bytes and steps back to the start of a character. In "a\xC3\xA9z" byte 2
    // lies inside the second character, so the offset becomes 1. A text of a single character
    // always ends at 0, which callers read as no place to split.
    std::size_t half = t.text.text.size() / 2;
    while (half > 0 && (static_cast<unsigned char>(t.text.text[half]) & 0xC0) == 0x80) --half;
    // The step back has left half on a boundary, which is why the result is used without a check.
    at.middle = *page::text::Paragraph::utf16_offset(t.text.text, half);
    if (!t.text.text.empty()) {
        // A lead byte of 0xF0 or more starts a four-byte character, which takes two UTF-16 units.
        // A range over the first character must cover both of them.
        at.first_character = static_cast<unsigned char>(t.text.text[0]) >= 0xF0 ? 2U : 1U;
    }
    return at;
}

// Whether a text holds an equation or an in-line object, which no split or join takes.
bool holds_object(const page::text::Paragraph& text) {
    // The bytes are those of U+FFFC, the object replacement character. The formats are searched as
    // well, because an equation is marked only there; a property that is not set counts as no.
    return text.text.find("\xEF\xBF\xBC") != std::string::npos ||
           std::ranges::any_of(text.spans, [](const auto& span) {
               return span.format->math.value_or(false) ||
                      span.format->embedded_object.value_or(false);
           });
}

// Paragraph formatting that sets only the alignment.
PageOp::Paragraph aligned(const ExGuid& paragraph) {
    PageOp::Paragraph op;
    op.paragraph = paragraph;
    op.alignment = 1;
    return op;
}

// An empty sentence means that the operation must apply; anything else is the exact refusal
// expected.
struct Case {
    std::string what;
    PageOp op;
    std::string sentence;
};

// The first picture, file or drawing: a page object, else a paragraph's content.
template <class T>
const T* first_object(const Page& page) {
    for (const auto& object : page.objects) {
        if (const auto* held = std::get_if<T>(&object.value)) return held;
    }
    for (const auto& location : lists(page.objects)) {
        for (const auto& p : *location.list) {
            if (const T* held = p.content.get_if<T>()) return held;
        }
    }
    return nullptr;
}

// Looks only through paragraphs, since a table is always the content of one and never a page
// object.
const page::Table* first_table(const Page& page) {
    for (const auto& location : lists(page.objects)) {
        for (const auto& p : *location.list) {
            if (const page::Table* held = p.content.table()) return held;
        }
    }
    return nullptr;
}

// Paragraph and text each get their own fresh identity, so the result can go onto any page without
// a clash. It names no parent, and create() supplies spans that cover the text.
PageParagraph new_text_paragraph(const std::string& text) {
    PageParagraph p;
    p.id = fresh();
    p.level = 1;
    p.content.value =
        page::TextObject{fresh(), std::nullopt, page::text::Paragraph::create(text, {}), {}};
    return p;
}

page::TableCell new_cell() {
    page::TableCell cell;
    cell.id = fresh();
    cell.paragraphs.push_back(new_text_paragraph("cell"));
    return cell;
}

// Looks through the page for something each kind of operation can work on. Where there is nothing,
// it adds a case that must be refused, so each kind appears for every page whatever the page
// holds; the test counts on that.
std::vector<Case> cases_for(const Page& page) {
    std::vector<Case> out;
    const auto add = [&](std::string what, PageOp::Value op, std::string sentence = {}) {
        out.push_back(Case{std::move(what), PageOp{std::move(op)}, std::move(sentence)});
    };
    const auto locations = lists(page.objects);
    std::optional<TextAt> text;
    // Two neighbouring texts of one list, the earlier one first, for the join and its reversed
    // form.
    std::optional<std::pair<TextAt, TextAt>> pair;
    const PageParagraph* other_content = nullptr;
    std::optional<ExGuid> used_style;
    for (const auto& location : locations) {
        // The title takes text, not paragraph edits: its rows are the title's own tests.
        if (location.owner == ListLocation::Owner::TitleOutline) continue;
        // Texts the writer takes every kind on: no equation or in-line object, and a middle
        // that no hyperlink spans; joined onto a neighbour that has no children.
        std::optional<TextAt> previous;
        for (const auto& p : *location.list) {
            const auto* held = p.content.get_if<page::TextObject>();
            // Other content between two texts ends the run, so the texts on either side of it are
            // not taken for neighbours.
            if (held == nullptr) {
                if (other_content == nullptr) other_content = &p;
                previous.reset();
                continue;
            }
            const auto at = text_at(p);
            const bool plain = !holds_object(held->text);
            // A check for links that fails counts as a divided link, so such a text is passed over
            // instead of used for the split.
            if (!text && at.length > 0 && plain &&
                !lower::divides_link(held->text, at.middle).value_or(true)) {
                text = at;
            }
            // The first child of a paragraph follows it directly, so if this one is no child of
            // the previous, the previous has none.
            if (!pair && previous && p.parent != previous->paragraph && plain) {
                pair = std::pair{*previous, at};
            }
            // A text holding an object is no partner for a join, so it must not stay behind as the
            // previous one either.
            previous.reset();
            if (plain) previous = at;
            // A paragraph may name a style the page does not define; a restyle needs one that is
            // there.
            if (!used_style && p.style && page.definitions.contains(*p.style)) used_style = p.style;
        }
    }
    const page::Outline* first_outline = nullptr;
    for (const auto& object : page.objects) {
        first_outline = std::get_if<page::Outline>(&object.value);
        if (first_outline != nullptr) break;
    }
    const std::string NOT_TEXT = "Text is not on the page";

    if (text) {
        // An empty range at 0 types in front of the text and replaces nothing.
        add("text typed", PageOp::Text{text->text, {0, 0}, "Typed "});
        add("text formatted",
            PageOp::Format{text->text,
                           {0, static_cast<std::uint32_t>(text->length)},
                           {formatting::TextAttribute{formatting::TextAttribute::Bold{true}}},
                           {TextProperty::Italic}});
        // Covers one whole character, two units for a four-byte one, so the link never cuts a
        // surrogate pair.
        add("text linked",
            PageOp::Link{
                text->text, {0, text->first_character}, std::string{"https://example.com/q"}});
        document::Format math;
        math.math = true;
        add("an equation",
            PageOp::Equation{text->text, page::text::Paragraph::create("\xEF\xB7\x90x", math)});
        // A split is given one new identity for each list the paragraph carries.
        std::vector<ExGuid> lists_for;
        const auto* held = paragraph(page.objects, text->paragraph);
        for (std::size_t i = 0; i < held->lists.size(); ++i) lists_for.push_back(fresh());
        add("a split", PageOp::Split{text->text, text->middle, fresh(), fresh(), lists_for});
        add("a level", PageOp::Level{text->paragraph, text->level + 1});
        add("collapsed",
            PageOp::Outline{text->paragraph,
                            outline::OutlineEdit{outline::OutlineEdit::Collapsed{true}}});
        add("paragraph formatting",
            PageOp::Paragraph{text->paragraph, 1, false, 6.0F, 0.7F, 14.4F, 1036U});
        add("a style", PageOp::Style{text->paragraph, fresh(),
                                     onestore::testing::sample_style_definition("Heading 9")});
        // A paragraph with no style at all may be unstyled; only one that names a style missing
        // from the page is refused.
        const bool style_known = !text->style || page.definitions.contains(*text->style);
        add("unstyled", PageOp::Unstyle{text->paragraph},
            style_known ? "" : "The page has no such paragraph style");
        // Recordings and a moment are set together, because a link with just one of them is
        // refused.
        page::MediaIndex media;
        media.recordings = {revisions::Guid{9}};
        media.time_ms = 1000U;
        add("a recording link", PageOp::Media{text->paragraph, media});
        add("a list", PageOp::List{text->paragraph,
                                   {{fresh(), onestore::testing::sample_list_definition()}}});
        // The tag and the definition sent with it must name the same identity, so it is drawn once
        // and used in both places.
        const ExGuid tag_definition = fresh();
        document::Tag tag = onestore::testing::sample_tag(1);
        tag.definition = tag_definition;
        add("note tags",
            PageOp::Tags{text->paragraph,
                         {tag},
                         {{tag_definition, onestore::testing::sample_tag_definition()}}});
        add("a paragraph deleted", PageOp::Delete{text->paragraph});
        if (first_outline != nullptr) {
            add("a paragraph moved",
                PageOp::Move{text->paragraph, first_outline->id, std::nullopt});
        }
    } else {
        // Without text, every kind that needs one is refused for want of it.
        const std::string NO_PARAGRAPH = "Paragraph is not on the page";
        // Fresh identities are on no page, so the missing target is the only reason to refuse. The
        // sentences are compared exactly and differ between kinds, "Paragraph" and "The paragraph"
        // among them, so they cannot be merged into one constant.
        add("no text to type in", PageOp::Text{fresh(), {0, 0}, "x"}, NOT_TEXT);
        add("no text to format", PageOp::Format{fresh(), {0, 0}, {}, {}}, NOT_TEXT);
        add("no text to link", PageOp::Link{fresh(), {0, 1}, std::string{"x"}}, NOT_TEXT);
        // An empty text from create() is well formed, so the missing target is what gets reported
        // and not the spans.
        add("no text for an equation",
            PageOp::Equation{fresh(), page::text::Paragraph::create("", {})}, NOT_TEXT);
        add("no text to split", PageOp::Split{fresh(), 0, fresh(), fresh(), {}}, NOT_TEXT);
        add("no paragraph to level", PageOp::Level{fresh(), 1}, "The paragraph is not on the page");
        add("no paragraph to move", PageOp::Move{fresh(), fresh(), std::nullopt},
            "The paragraph is not on the page");
        add("no paragraph to delete", PageOp::Delete{fresh()}, "The object is not on the page");
        add("no paragraph to collapse",
            PageOp::Outline{fresh(), outline::OutlineEdit{outline::OutlineEdit::Collapsed{true}}},
            NO_PARAGRAPH);
        add("no paragraph to format", aligned(fresh()), NO_PARAGRAPH);
        add("no paragraph to style",
            PageOp::Style{fresh(), fresh(), onestore::testing::sample_style_definition("H")},
            NO_PARAGRAPH);
        add("no paragraph to unstyle", PageOp::Unstyle{fresh()}, NO_PARAGRAPH);
        add("no paragraph to link to a recording", PageOp::Media{fresh(), {}}, NO_PARAGRAPH);
        add("no paragraph for a list", PageOp::List{fresh(), {}}, NO_PARAGRAPH);
        // Tags can also go on files, and for an identity that is not found the refusal speaks of
        // the attachment.
        add("nothing to tag", PageOp::Tags{fresh(), {}, {}}, "The attachment is not on the page");
    }
    if (pair) {
        add("a join", PageOp::Join{pair->first.text, pair->second.text});
        add("a reversed join", PageOp::Join{pair->second.text, pair->first.text},
            "Join a paragraph onto an earlier paragraph of its list");
    } else {
        add("no join", PageOp::Join{fresh(), fresh()}, NOT_TEXT);
    }
    if (other_content != nullptr) {
        // A picture, table or other content does sit in a paragraph, so the sentence asks for a
        // text and does not call the paragraph missing.
        add("paragraph formatting of other content", aligned(other_content->id),
            "Select a paragraph holding text");
    }
    const auto fields = date_fields(page.objects);
    // Gives each date field on the page its new text; on a page without any the list is empty and
    // the operation still applies.
    std::vector<std::pair<ExGuid, std::string>> dates;
    for (const auto* field : fields) dates.emplace_back(field->id, "Monday, 1 January 2024");
    add("the date", PageOp::Date{133485408000000000ULL, dates});
    add("a colour", PageOp::Color{0x00C0FFEEU});
    add("rule lines",
        PageOp::RuleLines{page::RuleLines{0.5F, 0xE0E0E0U, page::MarginLine{0xFF0000U}}});
    // The first list outside the title, which may belong to an outline or to a table cell.
    const auto body = std::ranges::find_if(locations, [](const auto& location) {
        return location.owner != ListLocation::Owner::TitleOutline;
    });
    if (body != locations.end()) {
        add("an insert",
            PageOp::Insert{body->container, std::nullopt, {new_text_paragraph("Inserted")}});
    } else {
        add("no container", PageOp::Insert{fresh(), std::nullopt, {}},
            "The container is not on the page");
    }
    if (!page.objects.empty()) {
        // Whatever comes first will do, a title included: any page object can be moved or deleted.
        const ExGuid first =
            std::visit([](const auto& held) { return held.id; }, page.objects.front().value);
        add("a page object moved", PageOp::Move{first, std::nullopt, std::nullopt});
        add("a page object deleted", PageOp::Delete{first});
    }
    using outline::OutlineEdit;
    // The same two operations run either way; without an outline they carry a fresh identity and
    // must be refused.
    const std::string no_outline = first_outline ? "" : "The outline is not on the page";
    const ExGuid outline_id = first_outline ? first_outline->id : fresh();
    add("an outline moved",
        PageOp::Outline{outline_id, OutlineEdit{OutlineEdit::Position{36.0F, 0.7F}}}, no_outline);
    add("an outline resized",
        PageOp::Outline{outline_id, OutlineEdit{OutlineEdit::Width{300.0F, true}}}, no_outline);
    if (used_style) {
        // at() cannot throw here, because used_style is only set to a style that the page defines.
        const auto* named = page.definitions.at(*used_style).kind.get<document::Kind::Style>();
        // The new definition must carry the style's current name, so that name is read from the
        // page, with "Normal" standing in where the style has none. The next case changes the name
        // and must be refused.
        add("a restyle",
            PageOp::Restyle{*used_style, fresh(),
                            onestore::testing::sample_style_definition(
                                named != nullptr && named->name ? *named->name : "Normal")});
        add("a restyle that renames",
            PageOp::Restyle{*used_style, fresh(),
                            onestore::testing::sample_style_definition("Renamed style")},
            "A restyled paragraph style keeps its name");
    } else {
        add("no style to restyle",
            PageOp::Restyle{fresh(), fresh(), onestore::testing::sample_style_definition("Normal")},
            "The page has no such paragraph style");
    }
    {
        page::Outline added;
        added.id = fresh();
        // A new outline without both x and y would be refused.
        added.layout.x = 100.0F;
        added.layout.y = 0.7F;
        added.paragraphs.push_back(new_text_paragraph("Added"));
        add("an outline added", PageOp::Add{PageObject{added}, std::nullopt});
    }
    document::Layout layout;
    layout.x = 10.0F;
    layout.y = 20.0F;
    layout.max_width = 0.7F;
    if (const auto* image = first_object<page::Image>(page)) {
        add("a picture", PageOp::Picture{image->id, layout, std::string{"A picture"}});
    } else {
        add("no picture", PageOp::Picture{fresh(), layout, std::nullopt},
            "The picture is not on the page");
    }
    if (const auto* file = first_object<page::Attachment>(page)) {
        add("a file", PageOp::Attachment{file->id, "renamed.txt", std::string{"C:\\f.txt"},
                                         page::Size{0.7F, 20.0F}});
    } else {
        add("no file", PageOp::Attachment{fresh(), "x", std::nullopt, std::nullopt},
            "The attachment is not on the page");
    }
    page::ink::InkStroke stroke = onestore::testing::sample_stroke(1);
    // The sample's own identity may repeat from one use to the next; a fresh one cannot clash with
    // a stroke already on the page.
    stroke.id = fresh();
    if (const auto* ink = first_object<page::ink::Ink>(page)) {
        std::vector<ExGuid> remove;
        // Removes an existing stroke while adding one, so both halves of the operation run
        // wherever the drawing has strokes.
        if (!ink->strokes.empty()) remove.push_back(ink->strokes.front().id);
        add("strokes", PageOp::Strokes{ink->id, {stroke}, remove});
    } else {
        add("no ink", PageOp::Strokes{fresh(), {stroke}, {}}, "The ink is not on the page");
    }
    if (const auto* table = first_table(page)) {
        const auto edit = [&](std::string what, TableEdit::Value value, std::string sentence = {}) {
            add("table: " + what, PageOp::Table{table->id, TableEdit{std::move(value)}},
                std::move(sentence));
        };
        page::TableRow row;
        row.id = fresh();
        // A new row needs as many cells as the table has columns, and likewise the new column
        // below needs one cell for each row.
        for (std::size_t i = 0; i < table->columns.size(); ++i) row.cells.push_back(new_cell());
        edit("a row", TableEdit::Rows{std::nullopt, {row}});
        std::vector<page::TableCell> cells;
        for (std::size_t i = 0; i < table->rows.size(); ++i) cells.push_back(new_cell());
        edit("a column", TableEdit::Column{0, 72.0F, cells});
        // Column 0 counts as present only if the table lists a column and every row has a cell
        // there; a real table can be ragged or hold empty rows.
        const bool columns =
            !table->columns.empty() &&
            std::ranges::all_of(table->rows, [](const auto& r) { return !r.cells.empty(); });
        // The order of the tests decides the sentence: a missing column is reported before the
        // rule that a table keeps its last one.
        edit("a column deleted", TableEdit::DeleteColumn{0},
             !columns                     ? "The column lies outside the table"
             : table->columns.size() == 1 ? "Choose a column of a table with several"
                                          : "");
        // Columns count from 0, so their number is the first index outside: a table of three has 0
        // to 2, and 3 is refused.
        edit("a column past the end",
             TableEdit::DeleteColumn{static_cast<std::uint32_t>(table->columns.size())},
             "The column lies outside the table");
        // Sends the table its own columns back, which must apply even though nothing changes.
        edit("the columns", TableEdit::Columns{table->columns});
        edit("borders", TableEdit::Borders{true});
        if (!table->rows.empty()) {
            // The last row cannot be deleted, so a table with a single row turns this case into a
            // refusal.
            edit("a row deleted", TableEdit::DeleteRow{table->rows.front().id},
                 table->rows.size() == 1 ? "A table keeps a row; delete the table instead" : "");
            if (!table->rows.front().cells.empty()) {
                edit("a cell",
                     TableEdit::Cell{table->rows.front().cells.front().id, 0xEEEEEEU, {0.7F}});
            }
        }
        // The table is found but the cell is not, which gives another sentence than a missing
        // table.
        edit("no such cell", TableEdit::Cell{fresh(), std::nullopt, {}},
             "The cell is not in the table");
    } else {
        add("no table", PageOp::Table{fresh(), TableEdit{TableEdit::Borders{true}}},
            "Table is not on the page");
    }
    return out;
}

// The page as operations that give it back leave it: unnamed definitions pruned, emptied
// outlines gone where the last operation deletes, the title brought up to date.
Page settled(Page page, bool deleted) {
    // Setting the colour the page already has changes nothing visible but runs the clean-up that
    // follows an operation. Without it, a page read with unnamed definitions would differ from the
    // result of any edit, even one that was fully undone.
    const auto color = page.color;
    EXPECT_TRUE(apply(page, PageOp{PageOp::Color{color}}).has_value());
    // A delete also removes outlines that were empty before it, so the expected page has to lose
    // them too.
    if (deleted) drop_emptied(page);
    retitle(page, std::nullopt);
    return page;
}

TEST(OpModelRealPages, EveryKindAppliesOrRefusesWithItsSentenceOnEveryPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto pages = onestore::testing::real_pages();
    ASSERT_FALSE(pages.empty());
    std::size_t applied = 0;
    std::size_t refused = 0;
    for (const auto& [name, page] : pages) {
        // Checked before any operation, so a fault found later comes from the operation and not
        // from the section.
        ASSERT_EQ(fault_of(page), "") << name << " as read";
        std::set<std::size_t> kinds;
        const auto cases = cases_for(page);
        for (const auto& c : cases) kinds.insert(c.op.value.index());
        // Counts the distinct kinds among the cases. A kind added to PageOp without a case in
        // cases_for fails here for each page.
        EXPECT_EQ(kinds.size(), PageOp::COUNT) << name;
        for (const auto& c : cases) {
            // Every case starts from the page as read, so the cases do not depend on their order.
            Page copy = page;
            const auto result = apply(copy, c.op);
            const std::string sentence = result ? "" : std::string{result.error().message()};
            EXPECT_EQ(sentence, c.sentence) << name << ": " << c.what;
            if (!result) {
                // A refusal comes from the operation and not from a place in a file, so it carries
                // no offset.
                EXPECT_EQ(result.error().offset, 0U) << name << ": " << c.what;
                ++refused;
                continue;
            }
            ++applied;
            // Run only for operations that applied; a refused one has already moved on to the next
            // case.
            EXPECT_EQ(fault_of(copy), "") << name << ": " << c.what;
        }
    }
    std::cout << pages.size() << " pages, " << applied << " operations applied, " << refused
              << " refused\n";
}

TEST(OpModelRealPages, SplitThenJoinAndInsertThenDeleteGiveThePageBack) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t splits = 0;
    for (const auto& [name, page] : onestore::testing::real_pages()) {
        // Two expected pages are needed: a join leaves emptied outlines alone, while a delete
        // removes them.
        const Page expected = settled(page, false);
        const Page emptied = settled(page, true);

        // A split inside every text of the page outside the title that has two characters, and
        // its join.
        for (const auto& location : lists(page.objects)) {
            if (location.owner == ListLocation::Owner::TitleOutline) continue;
            for (const auto& p : *location.list) {
                if (!p.content.holds<page::TextObject>()) continue;
                const auto at = text_at(p);
                // 0 means there is no character boundary inside the text, as with an empty one or
                // a single character.
                if (at.middle == 0) continue;
                std::vector<ExGuid> lists_for;
                for (std::size_t i = 0; i < p.lists.size(); ++i) lists_for.push_back(fresh());
                // Kept in a variable because the join has to name the right half's text again.
                const ExGuid right = fresh();
                Page copy = page;
                const auto split = apply(
                    copy, PageOp{PageOp::Split{at.text, at.middle, fresh(), right, lists_for}});
                // A link or an equation keeps its text whole.
                if (!split &&
                    (split.error().kind == store::EditKind::SplitDividesHyperlink ||
                     split.error().kind == store::EditKind::TextHoldsEquationOrEmbeddedObject)) {
                    // These two refusals are expected on real pages; any other one reaches the
                    // assertion below and fails.
                    continue;
                }
                ASSERT_TRUE(split) << name << ": " << split.error();
                // Checks the page in between as well, since a join could hide a fault that the
                // split had made.
                ASSERT_EQ(fault_of(copy), "") << name;
                ASSERT_TRUE(apply(copy, PageOp{PageOp::Join{at.text, right}})) << name;
                // Compares the whole page: the join must bring back the text, its formatting and
                // its lists, and leave no trace of the identities the split brought in.
                ASSERT_EQ(copy, expected) << name << ": split at " << at.middle << " of "
                                          << p.content.get<page::TextObject>().text.text;
                ++splits;
            }
        }

        // A paragraph inserted into every list but the title's, and deleted again.
        for (const auto& location : lists(page.objects)) {
            if (location.owner == ListLocation::Owner::TitleOutline) continue;
            const auto inserted = new_text_paragraph("Inserted and deleted");
            Page copy = page;
            ASSERT_TRUE(
                apply(copy, PageOp{PageOp::Insert{location.container, std::nullopt, {inserted}}}))
                << name;
            // Names the paragraph, not its text, so that the paragraph goes as a whole.
            ASSERT_TRUE(apply(copy, PageOp{PageOp::Delete{inserted.id}})) << name;
            ASSERT_EQ(copy, emptied) << name;
        }
    }
    // If no page offered a text to split, the loop above would pass without having tested
    // anything.
    EXPECT_GT(splits, 0U);
}

}  // namespace
}  // namespace onestore::op::model
