// Edits applied to copies of every real section that opens: every page with body text gets a
// table of edits, the section is sealed, committed and reopened, and each edited page must read
// as the page model says the same operations make it, every other page as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/objects.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/section/live.hpp"
#include "onestore/tests/op/apply/tag_sets.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/real_page_edits.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::op::apply {
namespace {

using document::Kind;

constexpr std::uint64_t AT = 133'485'408'000'000'000;

using testing::op_apply::difference;
using testing::op_apply::json_of;

// The page without the reader's record of stored outline groups: where a move regroups, the
// page model cannot tell which groups the store builds.
page::Page without_groups(page::Page page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) outline->grouped = {};
    }
    return page;
}

// The first ordinary body paragraph with text that the page model holds: its paragraph, its
// text object and the outline it lies in.
struct Body {
    ExGuid paragraph;
    ExGuid text;
    std::uint32_t level = 0;
    std::uint64_t length = 0;
    std::optional<ExGuid> outline;
    // The outline's last paragraph when it is another one.
    std::optional<ExGuid> other;
};

std::optional<Body> body_of(const page::Page& page) {
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            const auto* text = paragraph.content.get_if<page::TextObject>();
            if (text == nullptr || text->date_field || text->text.text.empty()) continue;
            Body body{paragraph.id,    text->id,
                      paragraph.level, page::text::utf16_length(text->text.text),
                      outline->id,     std::nullopt};
            if (outline->paragraphs.back().id != paragraph.id) {
                body.other = outline->paragraphs.back().id;
            }
            return body;
        }
    }
    return std::nullopt;
}

// The edits of one page, each kept only when the page model takes it. Levels are left out: the
// model cannot tell which stored outline groups a new level leaves (it does not know the
// paragraphs' own child levels), so real pages differ from it there.
std::vector<PageOp> edits_for(const Body& body) {
    const page::RuleLines lines{0.5f, 0x00336699, page::MarginLine{0x00CC0000}};
    const auto end = static_cast<std::uint32_t>(body.length);
    const formatting::TextAttribute bold{formatting::TextAttribute::Bold{true}};
    std::vector<PageOp> ops{
        PageOp{PageOp::Text{body.text, {end, end}, " (edited)"}},
        PageOp{PageOp::Text{body.text, {0, 0}, "Quillmere: "}},
        PageOp{PageOp::Paragraph{body.paragraph, 1, {}, 4.5f, 6.0f, {}, {}}},
        PageOp{PageOp::Color{0x00C0FFEE}},
        PageOp{PageOp::RuleLines{lines}},
        PageOp{PageOp::Outline{body.paragraph, {outline::OutlineEdit::Collapsed{true}}}},
        PageOp{PageOp::Format{body.text, {0, 3}, {bold}, {}}},
        // "Quillmere" linked, re-targeted (the old field code is 32 units, the new one 14) and
        // unlinked again.
        PageOp{PageOp::Link{body.text, {0, 9}, "https://example.com"}},
        PageOp{PageOp::Link{body.text, {32, 41}, "b"}},
        PageOp{PageOp::Link{body.text, {14, 23}, std::nullopt}},
        PageOp{PageOp::Link{body.text, {0, 9}, "https://example.com/kept"}},
    };
    if (body.outline && body.other) {
        ops.push_back(PageOp{PageOp::Move{body.paragraph, *body.outline, std::nullopt}});
        ops.push_back(PageOp{PageOp::Move{*body.other, *body.outline, body.paragraph}});
        ops.push_back(PageOp{PageOp::Delete{*body.other}});
    }
    if (body.outline) {
        ops.push_back(
            PageOp{PageOp::Outline{*body.outline, {outline::OutlineEdit::Width{400.0f, true}}}});
        ops.push_back(
            PageOp{PageOp::Outline{*body.outline, {outline::OutlineEdit::Position{50.0f, 90.0f}}}});
    }
    return ops;
}

// New paragraphs beside the body paragraph, under its parent: a formatted one before it with a
// child one level and a grandchild two levels below, and a plain one at the end of the container.
std::vector<PageOp> insertions_for(const page::Page& page, const Body& body) {
    const auto* held = model::paragraph(page.objects, body.paragraph);
    if (held == nullptr || !body.outline) return {};
    const ExGuid container = held->parent.value_or(*body.outline);
    std::uint8_t next = 0;
    const auto fresh = [&](std::uint32_t level, std::optional<ExGuid> parent,
                           page::text::Paragraph text) {
        revisions::Guid guid = body.paragraph.guid;
        guid[0] ^= 0x5A;
        guid[15] = ++next;
        return testing::op_apply::text_paragraph(ExGuid{guid, 1}, ExGuid{guid, 2}, level,
                                                 parent ? parent : held->parent, std::move(text));
    };
    document::Format bold;
    bold.bold = true;
    bold.alignment = 1;
    bold.space_after = 4.5f;
    document::Format italic = bold;
    italic.bold.reset();
    italic.italic = true;
    const auto formatted = page::text::Paragraph::from_runs(
        std::vector<page::text::Run>{{"Inserted", bold}, {" with runs", italic}});
    const auto plain = [](std::string text) {
        return page::text::Paragraph::create(std::move(text), {});
    };
    std::vector<page::PageParagraph> before_body;
    before_body.push_back(fresh(body.level, std::nullopt, formatted));
    const ExGuid top = before_body.back().id;
    before_body.push_back(fresh(body.level + 1, top, plain("child")));
    before_body.push_back(fresh(body.level + 2, top, plain("two below")));
    return {PageOp{PageOp::Insert{container, body.paragraph, std::move(before_body)}},
            PageOp{PageOp::Insert{
                container, std::nullopt, {fresh(body.level, std::nullopt, plain("at the end"))}}}};
}

// The section sealed, committed to a copy of `bytes`, checked and reopened: every page of
// `before` reads as `expected` holds it, or else as it was. Outline groups are left out of edited
// pages: where paragraphs move or are inserted the page model cannot tell which groups the store
// builds. `also` checks the reopened section further.
void expect_reopened_as(const std::vector<std::uint8_t>& bytes, section::Section& section,
                        const std::map<ExGuid, page::Page>& before,
                        const std::map<ExGuid, page::Page>& expected,
                        const std::function<void(section::Section&)>& also = {}) {
    auto transaction = section.seal_as({});
    ASSERT_TRUE(transaction.has_value()) << transaction.error();
    ASSERT_TRUE(transaction->has_value());
    auto on_disk = testing::commit_to_copy(bytes, **transaction);
    ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
    auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();

    section::Arena reopened_arena;
    auto reopened = section::Section::open(reopened_arena, *on_disk);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    for (const auto& [space, page] : before) {
        auto read = reopened->page(space);
        ASSERT_TRUE(read.has_value()) << read.error();
        const auto wanted = expected.find(space);
        const bool edited = wanted != expected.end();
        // Note tags carry where the reader found their unread properties, which no model knows.
        const auto got = json_of(without_tag_sets(edited ? without_groups(*read) : *read));
        const auto wanted_json =
            json_of(without_tag_sets(edited ? without_groups(wanted->second) : page));
        EXPECT_TRUE(got == wanted_json) << space << " " << difference(wanted_json, got);
    }
    if (also) also(*reopened);
}

// Splits, joins and styles, placed on the body text as the edits before them left it: a split
// before the appended words (at the end where that would cut a hyperlink) joined back; a split at
// the start whose new paragraph is styled, restyled and unstyled, then joined back onto the empty
// first half; before them the body's paragraph style (else the page's first named one) restyled
// into a new object.
std::vector<PageOp> paragraph_edits(const page::Page& page, const Body& body) {
    const page::PageParagraph* held = nullptr;
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            const auto* text = paragraph.content.get_if<page::TextObject>();
            if (text != nullptr && text->id == body.text) held = &paragraph;
        }
    }
    if (held == nullptr) return {};
    const auto& rich = held->content.get_if<page::TextObject>()->text;
    const auto n = static_cast<std::uint32_t>(page::text::utf16_length(rich.text));
    // Before " (edited)", unless a hyperlink runs across that point.
    std::uint32_t at = n >= 9 ? n - 9 : n;
    std::uint64_t from = 0;
    for (const auto& span : rich.spans) {
        const auto begin = page::text::utf16_length(rich.text.substr(0, from));
        const auto end = page::text::utf16_length(rich.text.substr(0, span.end));
        const bool linked =
            span.format->hyperlink.value_or(false) || span.format->hyperlink_label.value_or(false);
        if (linked && begin <= at && at <= end) at = n;
        from = span.end;
    }
    const auto fresh = [](std::uint8_t seed) { return testing::exguid_of(seed, 7); };
    const auto copies = [&](std::uint8_t seed) {
        std::vector<ExGuid> out;
        for (std::size_t k = 0; k < held->lists.size(); ++k) {
            out.push_back(testing::exguid_of(static_cast<std::uint8_t>(seed + k), 8));
        }
        return out;
    };
    document::Format italic;
    italic.italic = true;
    italic.font_size = 11.25F;
    document::Format bold;
    bold.bold = true;
    const auto named = [](const document::Format& format) {
        return page::Definition{
            document::Kind{document::Kind::Style{std::string("Quillmere note"), {}}}, format};
    };
    std::vector<PageOp> ops;
    // The body's style first, else the page's first named one: a join onto an empty text below
    // gives the body paragraph the other half's style.
    std::vector<std::pair<ExGuid, page::Definition>> named_styles;
    for (const auto& [id, definition] : page.definitions) {
        const auto* kind = definition.kind.get<document::Kind::Style>();
        if (kind == nullptr || !kind->name) continue;
        if (held->style == id) {
            named_styles.insert(named_styles.begin(), {id, definition});
        } else {
            named_styles.emplace_back(id, definition);
        }
    }
    if (!named_styles.empty()) {
        auto& [id, changed] = named_styles.front();
        auto& format = changed.format.edit();
        format.underline = !format.underline.value_or(false);
        ops.push_back(PageOp{PageOp::Restyle{id, fresh(0xE7), std::move(changed)}});
    }
    for (PageOp::Value op : std::initializer_list<PageOp::Value>{
             PageOp::Split{body.text, at, fresh(0xE1), fresh(0xE2), copies(0x10)},
             PageOp::Join{body.text, fresh(0xE2)},
             PageOp::Split{body.text, 0, fresh(0xE3), fresh(0xE4), copies(0x20)},
             PageOp::Style{fresh(0xE3), fresh(0xE5), named(italic)},
             PageOp::Restyle{fresh(0xE5), fresh(0xE6), named(bold)},
             PageOp::Unstyle{fresh(0xE3)},
             PageOp::Join{body.text, fresh(0xE4)},
         }) {
        ops.push_back(PageOp{std::move(op)});
    }
    return ops;
}

// An identity no page holds, new on every call. A compact reference holds a small number only:
// the serial goes into the GUID.
ExGuid serial_id() {
    static std::uint32_t serial = 0;
    revisions::Guid guid{0x51, 0x75, 0x69, 0x6C, 0x6C, 0x6D, 0x65, 0x72, 0x65, 0x4D};
    ++serial;
    for (std::size_t i = 0; i < 4; ++i) guid[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
    return ExGuid{guid, 1};
}

// Lists, note tags, recording links and dates: the body paragraph joins a list of two new nodes
// and then keeps one with a bullet, its text and then the paragraph take tags with new
// definitions (and a task tag), it links to two recordings, and the page's date fields and date
// are rewritten. The identities are new on every page.
std::vector<PageOp> mark_edits(const page::Page& page, const Body& body) {
    const auto fresh = [] { return serial_id(); };
    document::Format font;
    font.font = std::string("Calibri");
    font.font_size = 11.0f;
    font.color = 0x00204080U;
    font.language = 1033U;
    font.bold = true;
    const page::Definition numbered{
        document::Kind{document::Kind::List{std::nullopt, std::string("%1."), 1U, std::nullopt}},
        font};
    const page::Definition bullet{
        document::Kind{document::Kind::List{std::string("Symbol"), std::string("\xEF\x82\xB7"),
                                            std::nullopt, std::uint16_t{183}}},
        document::Format{}};
    const auto tag_definition = [](const char* label, std::uint16_t action, std::uint16_t shape) {
        return page::Definition{document::Kind{document::Kind::TagDefinition{
                                    std::string(label), action, shape, 0x000000FFU, std::nullopt}},
                                document::Format{}};
    };
    const ExGuid first = fresh();
    const ExGuid second = fresh();
    const ExGuid checked = fresh();
    const ExGuid flagged = fresh();
    document::Tag on_text;
    on_text.definition = checked;
    on_text.status = 1;
    on_text.created = 1000;
    document::Tag task;
    task.status = 4;
    task.action_type = 77;
    task.shape = 3;
    task.property_status = 0x10;
    task.task_id = revisions::Guid{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    task.due = 2000;
    document::Tag on_paragraph;
    on_paragraph.definition = flagged;
    page::MediaIndex media;
    media.recordings = {revisions::Guid{7}, revisions::Guid{8}};
    media.time_ms = 4200U;

    std::vector<PageOp> ops{
        PageOp{PageOp::List{body.paragraph, {{first, numbered}, {second, numbered}}}},
        PageOp{PageOp::List{body.paragraph, {{second, bullet}}}},
        PageOp{PageOp::Tags{
            body.text, {on_text, task}, {{checked, tag_definition("Quillmere check", 3, 13)}}}},
        PageOp{PageOp::Tags{
            body.paragraph, {on_paragraph}, {{flagged, tag_definition("Quillmere flag", 5, 0)}}}},
        PageOp{PageOp::Media{body.paragraph, media}},
    };
    // Lists and tags the page already holds, written again as they are: each must read back
    // unchanged (the first such paragraph and text beside the body).
    bool listed = false;
    bool tagged = false;
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            // The body's paragraph takes new lists and tags, its outline's last one is deleted.
            if (paragraph.id == body.paragraph || paragraph.id == body.other) continue;
            if (!listed && !paragraph.lists.empty()) {
                PageOp::List again{paragraph.id, {}};
                for (const auto& id : paragraph.lists) {
                    if (const auto found = page.definitions.find(id);
                        found != page.definitions.end()) {
                        again.lists.emplace_back(id, found->second);
                    }
                }
                listed = again.lists.size() == paragraph.lists.size();
                if (listed) ops.insert(ops.begin(), PageOp{std::move(again)});
            }
            const auto* text = paragraph.content.get_if<page::TextObject>();
            if (!tagged && text != nullptr && !text->tags.empty()) {
                PageOp::Tags again{text->id, {text->tags.begin(), text->tags.end()}, {}};
                for (const auto& tag : text->tags) {
                    if (!tag.definition) continue;
                    if (const auto found = page.definitions.find(*tag.definition);
                        found != page.definitions.end()) {
                        again.definitions.emplace_back(found->first, found->second);
                    }
                }
                ops.insert(ops.begin(), PageOp{std::move(again)});
                tagged = true;
            }
        }
    }
    PageOp::Date date{AT, {}};
    for (const auto& object : page.objects) {
        const auto* title = std::get_if<page::Title>(&object.value);
        if (title == nullptr || !title->date) continue;
        for (const auto& outline : title->outlines) {
            if (outline.id != *title->date) continue;
            for (const auto& paragraph : outline.paragraphs) {
                const auto* text = paragraph.content.get_if<page::TextObject>();
                if (text == nullptr || !text->date_field) continue;
                date.fields.emplace_back(text->id, *text->date_field == page::DateField::Date
                                                       ? "Monday, 1 January 2024"
                                                       : "12:00");
            }
        }
    }
    ops.push_back(PageOp{std::move(date)});
    return ops;
}

// Tables: every TableEdit on every table of the page (nested ones too), in an order that keeps
// each one possible: a row before the first and one at the end, a column at 1, the last cell
// shaded and indented, widths and locks, the borders flipped, the new column and the first new
// row deleted again. New identities are new on every table.
std::vector<PageOp> table_edits(const page::Page& page) {
    const auto fresh = [] { return serial_id(); };
    const auto new_cell = [&fresh] {
        page::TableCell cell;
        cell.id = fresh();
        // A new cell and its new paragraph each hold their children one level down.
        cell.paragraphs.push_back(testing::op_apply::text_paragraph(
            fresh(), fresh(), 2, std::nullopt, page::text::Paragraph::create("new cell", {})));
        return cell;
    };
    std::vector<const page::Table*> tables;
    for (const auto& location : model::lists(page.objects)) {
        for (const auto& paragraph : *location.list) {
            if (const page::Table* table = paragraph.content.table()) tables.push_back(table);
        }
    }
    std::vector<PageOp> ops;
    for (const page::Table* table : tables) {
        if (table->rows.empty() || table->columns.empty()) continue;
        const auto edit = [&](TableEdit::Value value) {
            ops.push_back(PageOp{PageOp::Table{table->id, TableEdit{std::move(value)}}});
        };
        const std::size_t columns = table->columns.size();
        const auto row_of_new_cells = [&] {
            page::TableRow row{fresh(), {}};
            for (std::size_t i = 0; i < columns; ++i) row.cells.push_back(new_cell());
            return row;
        };
        const page::TableRow first = row_of_new_cells();
        edit(TableEdit::Rows{table->rows.front().id, {first}});
        edit(TableEdit::Rows{std::nullopt, {row_of_new_cells()}});
        std::vector<page::TableCell> column;
        for (std::size_t i = 0; i < table->rows.size() + 2; ++i) column.push_back(new_cell());
        edit(TableEdit::Column{1, 90.0F, std::move(column)});
        edit(TableEdit::Cell{table->rows.back().cells.back().id, 0x00C0FFEEU, {4.5F, 9.0F}});
        std::vector<page::TableColumn> widths;
        for (std::size_t i = 0; i <= columns; ++i) {
            widths.push_back(
                {i == 1 ? 90.0F : table->columns[i < 1 ? i : i - 1].width + 9.0F, i == 0});
        }
        edit(TableEdit::Columns{std::move(widths)});
        edit(TableEdit::Borders{!table->borders.value_or(true)});
        edit(TableEdit::DeleteColumn{1});
        edit(TableEdit::DeleteRow{first.id});
    }
    return ops;
}

// New objects: an outline before the page's first object other than the title, set 300 points
// wide with its own indents, holding a paragraph with a child and a grandchild two levels down, a
// deeper paragraph of its own and a table; one plain one-paragraph outline at the end; a picture
// in front of the first new outline, an attached file at the end and a drawing in front of it.
std::vector<PageOp> add_edits(const page::Page& page) {
    const auto fresh = [] { return serial_id(); };
    const auto text = [&](std::uint32_t level, std::optional<ExGuid> parent, const char* words) {
        return testing::op_apply::text_paragraph(fresh(), fresh(), level, parent,
                                                 page::text::Paragraph::create(words, {}));
    };
    std::optional<ExGuid> before;
    for (const auto& object : page.objects) {
        if (std::holds_alternative<page::Title>(object.value)) continue;
        before = std::visit([](const auto& held) { return held.id; }, object.value);
        break;
    }
    page::Outline rich;
    rich.id = fresh();
    rich.layout.x = 144.0F;
    rich.layout.y = 432.0F;
    rich.layout.max_width = 300.0F;
    rich.layout.width_set_by_user = true;
    rich.indents = std::vector<float>{9.0F, 0.0F, 18.0F, 18.0F};
    rich.paragraphs.push_back(text(2, std::nullopt, "Added outline"));
    const ExGuid top = rich.paragraphs.back().id;
    rich.paragraphs.push_back(text(3, top, "its child"));
    rich.paragraphs.push_back(text(5, top, "two levels below"));
    rich.paragraphs.push_back(text(3, std::nullopt, "deeper, in the outline"));
    page::Table table;
    table.id = fresh();
    table.columns = {{72.0F, false}, {108.0F, true}};
    table.borders = true;
    page::TableRow row{fresh(), {}};
    for (int i = 0; i < 2; ++i) {
        page::TableCell cell;
        cell.id = fresh();
        cell.paragraphs.push_back(text(2, std::nullopt, "in a new table"));
        row.cells.push_back(std::move(cell));
    }
    table.rows.push_back(std::move(row));
    page::PageParagraph holder;
    holder.id = fresh();
    holder.level = 2;
    holder.content.value = page::ParagraphContent::TableBox(std::move(table));
    rich.paragraphs.push_back(std::move(holder));

    page::Outline plain;
    plain.id = fresh();
    plain.layout.x = 36.0F;
    plain.layout.y = 720.0F;
    plain.paragraphs.push_back(text(2, std::nullopt, "Plain added outline"));

    // A picture in front of the new outline and a file at the end.
    const auto payload = [](std::vector<std::uint8_t> bytes) {
        auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
        return page::share_payload(owner, *owner);
    };
    page::Image image;
    image.id = fresh();
    image.bytes = payload({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3});
    image.layout.x = 400.0F;
    image.layout.y = 100.0F;
    page::Attachment file;
    file.id = fresh();
    file.filename = std::string("added notes.txt");
    file.bytes = payload({'a', 'd', 'd', 'e', 'd'});
    file.layout.x = 400.0F;
    file.layout.y = 300.0F;
    page::ink::InkStroke pen;
    pen.id = fresh();
    pen.points = {{10, 10}, {40, 25}, {72, 36}};
    pen.width = 2.0F;
    pen.height = 2.0F;
    pen.color = 0x00336699U;
    page::ink::Ink drawing;
    drawing.id = fresh();
    drawing.strokes = {pen};
    drawing.layout.x = 200.0F;
    drawing.layout.y = 600.0F;
    const ExGuid outline_id = rich.id;
    const ExGuid file_id = file.id;
    return {PageOp{PageOp::Add{page::PageObject{std::move(rich)}, before}},
            PageOp{PageOp::Add{page::PageObject{std::move(plain)}, std::nullopt}},
            PageOp{PageOp::Add{page::PageObject{std::move(image)}, outline_id}},
            PageOp{PageOp::Add{page::PageObject{std::move(file)}, std::nullopt}},
            PageOp{PageOp::Add{page::PageObject{std::move(drawing)}, file_id}}};
}

// The pages of `section` that read, by page space.
std::map<ExGuid, page::Page> pages_of(section::Section& section) {
    std::map<ExGuid, page::Page> pages;
    auto listed = section.pages();
    EXPECT_TRUE(listed.has_value()) << listed.error();
    if (!listed) return pages;
    for (const auto& entry : *listed) {
        if (auto page = section.page(entry.space)) pages.emplace(entry.space, std::move(*page));
    }
    return pages;
}

// What the edits of some sections' pages came to.
struct Edited {
    std::size_t sections = 0;
    std::size_t pages_edited = 0;
    std::size_t insertions = 0;
    std::size_t table_ops = 0;
    std::size_t added = 0;
    std::map<std::string, int> refusals;
    std::map<std::string_view, int> written;

    void print() const {
        std::cout << pages_edited << " page(s) edited in " << sections << " section(s), "
                  << insertions << " insertion(s), " << table_ops << " table edit(s), " << added
                  << " object(s) added\n";
        for (const auto& [kind, count] : written) std::cout << count << " " << kind << "\n";
        for (const auto& [sentence, count] : refusals) {
            std::cout << "refused " << count << " time(s): " << sentence << "\n";
        }
    }
};

// Every page of the section edited as the page model has it, and the section reopened.
void edit_every_page(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                     Edited& tally) {
    auto& [sections, pages_edited, insertions, table_ops, added, refusals, written] = tally;
    ++sections;
    {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = pages_of(*section);
        std::map<ExGuid, page::Page> expected;
        for (const auto& [space, page] : before) {
            const auto body = body_of(page);
            auto tables = table_edits(page);
            // Pictures and attached files: every one changed, copies in new paragraphs.
            std::vector<PageOp> objects = testing::real_edits::picture_changes(page);
            for (auto& op : testing::real_edits::file_changes(page)) objects.push_back(op);
            for (auto& op : testing::real_edits::object_paragraphs(page, 4950)) {
                objects.push_back(op);
            }
            if (!body && tables.empty() && objects.empty()) continue;
            page::Page modelled = page;
            Edit edit{AT, {}};
            const auto take = [&](PageOp op) {
                page::Page trial = modelled;
                if (auto taken = model::apply(trial, op); !taken) {
                    ++refusals[std::string("model: ") + std::string(taken.error().message()) + " " +
                               std::to_string(op.value.index())];
                    return;
                }
                modelled = std::move(trial);
                ++written[op.name()];
                edit.ops.push_back(Op{Op::Page{space, std::move(op)}});
            };
            // Tables first: the body edits below may delete a table's paragraph.
            for (auto& op : tables) take(std::move(op));
            for (auto& op : add_edits(page)) take(std::move(op));
            for (auto& op : objects) take(std::move(op));
            if (body) {
                for (auto& op : insertions_for(page, *body)) take(std::move(op));
                for (auto& op : edits_for(*body)) take(std::move(op));
                for (auto& op : mark_edits(page, *body)) take(std::move(op));
                for (auto& op : paragraph_edits(modelled, *body)) take(std::move(op));
            }
            const auto applied = apply(*section, "Quillmere Tester", edit);
            if (!applied) {
                // A refused page edit is a finding to read, and must leave the page unchanged.
                ++refusals[applied.error().to_string()];
                ASSERT_NE(applied.error().kind, OpError::Kind::Failed) << applied.error();
                auto same = section->page(space);
                ASSERT_TRUE(same.has_value()) << same.error();
                const auto now = json_of(*same);
                const auto was = json_of(page);
                EXPECT_TRUE(now == was) << difference(was, now);
                continue;
            }
            ++pages_edited;
            for (const auto& op : edit.ops) {
                insertions +=
                    std::holds_alternative<PageOp::Insert>(std::get<Op::Page>(op.value).op.value);
                table_ops +=
                    std::holds_alternative<PageOp::Table>(std::get<Op::Page>(op.value).op.value);
                added += std::holds_alternative<PageOp::Add>(std::get<Op::Page>(op.value).op.value);
            }
            expected.emplace(space, std::move(modelled));
        }
        if (expected.empty()) return;
        expect_reopened_as(bytes, *section, before, expected);
    }
}

class OpApplyRealFiles : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(OpApplyRealFiles, EditedPagesReadBackAsThePageModelSays) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto opened = testing::open_sections(GetParam());
    if (opened.sections.empty()) GTEST_SKIP() << opened.none;
    Edited tally;
    for (const auto& [path, bytes] : opened.sections) edit_every_page(path, bytes, tally);
    tally.print();
}

QUILLMERE_INSTANTIATE_SECTION_CASES(OpApplyRealFiles);

// The real sections as a whole hold pages that take insertions, table edits and added objects:
// they are edited until each kind has been written.
TEST(OpApplyRealFiles, SomeRealPagesTakeInsertionsTableEditsAndAddedObjects) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Edited tally;
    for (const auto& [path, bytes] : testing::open_sections()) {
        edit_every_page(path, bytes, tally);
        if (tally.pages_edited > 0 && tally.insertions > 0 && tally.table_ops > 0 &&
            tally.added > 0)
            break;
    }
    tally.print();
    EXPECT_GT(tally.pages_edited, 0u);
    EXPECT_GT(tally.insertions, 0u);
    EXPECT_GT(tally.table_ops, 0u);
    EXPECT_GT(tally.added, 0u);
}

// Equations and drawings (equation and ink writer): every equation paragraph of every real page
// rewritten with its own runs, so that the whole stored form of each is made anew, and the body
// text of each page made a fraction; the section reopens with every page as the page model has
// it.
std::vector<PageOp> equation_edits(const page::Page& page) {
    std::vector<PageOp> ops;
    if (const auto body = body_of(page)) {
        document::Format math;
        math.math = true;
        document::Format fraction = math;
        fraction.math_object = document::MathObject{5, 2, std::nullopt, {U'/'}};
        ops.push_back(PageOp{PageOp::Equation{
            body->text,
            page::text::Paragraph::from_runs(std::vector<page::text::Run>{
                {"\xEF\xB7\x90", fraction}, {"1\xEF\xB7\xAE", math}, {"2\xEF\xB7\xAF", math}})}});
    }
    for (const auto& location : model::lists(page.objects)) {
        for (const auto& paragraph : *location.list) {
            const auto* text = paragraph.content.get_if<page::TextObject>();
            if (text == nullptr || text->date_field) continue;
            const bool math = text->text.text.find("\xEF\xB7\x90") != std::string::npos ||
                              std::ranges::any_of(text->text.spans, [](const auto& s) {
                                  return s.format->math == true;
                              });
            if (math) ops.push_back(PageOp{PageOp::Equation{text->id, text->text}});
        }
    }
    return ops;
}

// Every drawing without nested drawings loses its first stroke and gains a copy of its last;
// each page with body text gets a new drawing of two strokes, one with pressure, in a paragraph
// at the end of the body's container.
std::vector<PageOp> ink_edits(const page::Page& page, const std::set<ExGuid>& scaled) {
    static std::uint32_t serial = 0;
    const auto fresh = [] {
        revisions::Guid guid{0x49, 0x6E, 0x6B, 0x51, 0x75, 0x69, 0x6C, 0x6C, 0x4D};
        ++serial;
        for (std::size_t i = 0; i < 4; ++i)
            guid[12 + i] = static_cast<std::uint8_t>(serial >> (8 * i));
        return ExGuid{guid, 1};
    };
    std::vector<const page::ink::Ink*> drawings;
    for (const auto& object : page.objects) {
        if (const auto* ink = std::get_if<page::ink::Ink>(&object.value)) drawings.push_back(ink);
    }
    for (const auto& location : model::lists(page.objects)) {
        for (const auto& paragraph : *location.list) {
            if (const auto* ink = paragraph.content.get_if<page::ink::Ink>()) {
                drawings.push_back(ink);
            }
        }
    }
    std::vector<PageOp> ops;
    for (const auto* ink : drawings) {
        if (!ink->groups.empty() || ink->strokes.empty()) continue;
        // A drawing of another scale takes no new stroke here: the page model knows no scale, so
        // the grid a new stroke snaps to differs from the store's.
        std::vector<page::ink::InkStroke> add;
        if (!scaled.contains(ink->id)) {
            add.push_back(ink->strokes.back());
            add.back().id = fresh();
        }
        ops.push_back(PageOp{PageOp::Strokes{ink->id, std::move(add), {ink->strokes.front().id}}});
    }
    const auto body = body_of(page);
    const auto* held = body ? model::paragraph(page.objects, body->paragraph) : nullptr;
    if (held != nullptr && body->outline) {
        page::ink::InkStroke pen;
        pen.id = fresh();
        pen.points = {{10, 10}, {40, 25}, {72, 36}};
        pen.width = 2.0F;
        pen.height = 2.0F;
        pen.color = 0x00336699U;
        page::ink::InkStroke pressed = pen;
        pressed.id = fresh();
        pressed.pressure = {0.2F, 0.6F, 1.0F};
        page::ink::Ink ink;
        ink.id = fresh();
        ink.strokes = {pen, pressed};
        page::PageParagraph paragraph;
        paragraph.id = fresh();
        paragraph.level = body->level;
        paragraph.parent = held->parent;
        paragraph.content.value = std::move(ink);
        ops.push_back(PageOp{PageOp::Insert{
            held->parent.value_or(*body->outline), std::nullopt, {std::move(paragraph)}}});
    }
    return ops;
}

TEST(OpApplyRealFiles, RealEquationsAndDrawingsReadBackAsThePageModelSays) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::map<std::string_view, int> written;
    std::size_t pages_edited = 0;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = pages_of(*section);
        std::map<ExGuid, page::Page> expected;
        for (const auto& [space, page] : before) {
            page::Page modelled = page;
            Edit edit{AT, {}};
            auto ops = equation_edits(page);
            std::set<ExGuid> scaled;
            if (auto live = section->editable(space)) {
                for (const auto& [id, element] : (*live)->page.document.elements) {
                    const auto* ink = element.kind.get<Kind::Ink>();
                    if (ink != nullptr && (ink->scale_x.value_or(1.0F) != 1.0F ||
                                           ink->scale_y.value_or(1.0F) != 1.0F)) {
                        scaled.insert(id);
                    }
                }
            }
            for (auto& op : ink_edits(page, scaled)) ops.push_back(std::move(op));
            for (auto& op : ops) {
                auto taken = model::apply(modelled, op);
                ASSERT_TRUE(taken.has_value()) << taken.error();
                ++written[op.name()];
                edit.ops.push_back(Op{Op::Page{space, std::move(op)}});
            }
            if (edit.ops.empty()) continue;
            const auto applied = apply(*section, "Quillmere Tester", edit);
            ASSERT_TRUE(applied.has_value()) << space << " " << applied.error();
            ++pages_edited;
            expected.emplace(space, std::move(modelled));
        }
        if (!expected.empty()) expect_reopened_as(bytes, *section, before, expected);
    }
    std::cout << pages_edited << " page(s) edited\n";
    for (const auto& [kind, count] : written) std::cout << count << " " << kind << "\n";
    EXPECT_GT(written["Equation"], 0);
    EXPECT_GT(written["Strokes"], 0);
    EXPECT_GT(written["Insert"], 0);
}

// The extension and JCID of the file-data object a stored picture's payload is named by.
std::optional<std::pair<std::string, std::uint32_t>> payload_container(
    const document::Revision& revision, const ExGuid& picture) {
    const auto node = revision.elements.find(picture);
    if (node == revision.elements.end()) return std::nullopt;
    const auto* image = node->second.kind.get<Kind::Image>();
    if (image == nullptr || !image->container) return std::nullopt;
    const auto container = revision.elements.find(*image->container);
    if (container == revision.elements.end()) return std::nullopt;
    const auto* file = container->second.kind.get<Kind::File>();
    if (file == nullptr) return std::nullopt;
    return std::pair{file->extension, container->second.jcid};
}

// Every real picture copied into a new paragraph of its page's first outline: the copies of the
// kinds a picture is written as (metafiles among them, beside their PNG raster) read back with
// their payloads as the page model says; one of any other kind is refused whole, the page left as
// it was, and named.
TEST(OpApplyRealFiles, EveryRealPictureCopiedIntoAParagraphReadsBackOrIsRefusedWhole) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t copied = 0;
    std::size_t refused = 0;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = pages_of(*section);
        std::map<ExGuid, page::Page> expected;
        for (const auto& [space, page] : before) {
            const page::Outline* outline = testing::real_edits::first_outline(page);
            if (outline == nullptr || outline->paragraphs.empty()) continue;
            std::vector<const page::Image*> images;
            testing::real_edits::each<page::Image>(
                page, [&](const page::Image& image) { images.push_back(&image); });
            std::vector<page::PageParagraph> storable;
            std::vector<std::pair<ExGuid, ExGuid>> copies;
            std::uint32_t n = 5000;
            for (const page::Image* image : images) {
                page::PageParagraph made = testing::real_edits::copied_into_paragraph(
                    *image, n, outline->paragraphs.front().level);
                n += 2;
                const bool kind =
                    image->bytes && picture_extension(*image->bytes, image->display != nullptr,
                                                      image->printout.has_value());
                if (kind) {
                    copies.emplace_back(image->id, made.content.get_if<page::Image>()->id);
                    storable.push_back(std::move(made));
                    continue;
                }
                const Edit one{AT,
                               {Op{Op::Page{space, PageOp{PageOp::Insert{
                                                       outline->id, std::nullopt, {made}}}}}}};
                const auto applied = apply(*section, "Quillmere Tester", one);
                ASSERT_FALSE(applied.has_value());
                EXPECT_EQ(applied.error(),
                          OpError::unsupported("Choose a PNG, JPEG, GIF, BMP or TIFF picture"));
                auto same = section->page(space);
                ASSERT_TRUE(same.has_value()) << same.error();
                EXPECT_TRUE(json_of(*same) == json_of(page));
                ++refused;
                std::cout << "refused " << image->id.to_string() << " of " << path.string()
                          << (image->bytes ? "" : ": no payload") << "\n";
            }
            if (storable.empty()) continue;
            const PageOp op{PageOp::Insert{outline->id, std::nullopt, storable}};
            page::Page modelled = page;
            ASSERT_TRUE(model::apply(modelled, op).has_value());
            const auto applied =
                apply(*section, "Quillmere Tester", Edit{AT, {Op{Op::Page{space, op}}}});
            ASSERT_TRUE(applied.has_value()) << applied.error();
            copied += storable.size();
            // Each copy's payload is named with the extension and container kind of the original.
            // Read from the live page: its new payloads are not in the file until it is sealed.
            const auto live = section->editable(space);
            ASSERT_TRUE(live.has_value()) << live.error();
            const document::Revision& written = (*live)->page.document;
            for (const auto& [original, copy] : copies) {
                const auto was = payload_container(written, original);
                ASSERT_TRUE(was.has_value()) << original.to_string();
                EXPECT_EQ(payload_container(written, copy), was) << original.to_string();
            }
            expected.emplace(space, std::move(modelled));
        }
        if (!expected.empty()) expect_reopened_as(bytes, *section, before, expected);
    }
    std::cout << copied << " real picture(s) copied, " << refused << " of no listed kind refused\n";
    EXPECT_GT(copied, 0U);
}

// The road for insertions: each page with body text is given the new paragraphs in the page
// model, the differencing lowers the change, the writer writes it, and the reopened page equals
// the page so edited.
TEST(OpApplyRealFiles, LoweredInsertionsReadBackAsTheEditedPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t pages_edited = 0;
    std::size_t insertions = 0;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = pages_of(*section);
        std::map<ExGuid, page::Page> expected;
        for (const auto& [space, page] : before) {
            const auto body = body_of(page);
            if (!body) continue;
            page::Page edited = page;
            for (const auto& op : insertions_for(page, *body)) {
                ASSERT_TRUE(model::apply(edited, op).has_value());
            }
            auto lowered = lower::lower_page(page, edited);
            ASSERT_TRUE(lowered.has_value()) << lowered.error();
            Edit edit{AT, {}};
            for (auto& op : *lowered) {
                insertions += std::holds_alternative<PageOp::Insert>(op.value);
                edit.ops.push_back(Op{Op::Page{space, std::move(op)}});
            }
            const auto applied = apply(*section, "Quillmere Tester", edit);
            ASSERT_TRUE(applied.has_value()) << applied.error();
            ++pages_edited;
            expected.emplace(space, std::move(edited));
        }
        if (!expected.empty()) expect_reopened_as(bytes, *section, before, expected);
    }
    std::cout << pages_edited << " page(s) edited, " << insertions << " insertion(s) lowered\n";
    EXPECT_GT(insertions, 0u);
}

// The road for every edit of the differencing's real-page table: each page the edit fits is
// edited in the page model, the differencing lowers the change against the page read before, the
// writer writes it, and the reopened section equals the edited pages. Every operation is written
// now, so no edit may be refused. One test per edit, so that they run side by side.
class OpApplyRealEdit : public ::testing::TestWithParam<std::size_t> {};

TEST_P(OpApplyRealEdit, LoweredRealPageEditsReadBackAsTheEditedPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& table_edit = testing::real_edits::edits()[GetParam()];
    SCOPED_TRACE(table_edit.name);
    std::size_t pages_written = 0;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = pages_of(*section);
        std::map<ExGuid, page::Page> expected;
        for (const auto& [space, page] : before) {
            const auto ops = table_edit.ops(page);
            if (ops.empty()) continue;
            page::Page edited = page;
            bool fits = true;
            for (const auto& op : ops) fits = fits && model::apply(edited, op).has_value();
            // An edit the model refuses on this page is not one the editor could make.
            if (!fits || edited == page) continue;
            auto lowered = lower::lower_page(page, edited);
            ASSERT_TRUE(lowered.has_value()) << lowered.error();
            Edit edit{AT, {}};
            for (auto& op : *lowered) edit.ops.push_back(Op{Op::Page{space, std::move(op)}});
            const auto applied = apply(*section, "Quillmere Tester", edit);
            ASSERT_TRUE(applied.has_value()) << applied.error();
            ++pages_written;
            expected.emplace(space, std::move(edited));
        }
        if (!expected.empty()) expect_reopened_as(bytes, *section, before, expected);
    }
    std::cout << table_edit.name << ": " << pages_written << " page(s) written\n";
    EXPECT_GT(pages_written, 0u);
}

// Each test is named by its edit, in words joined as one: "bold over the first text" is
// BoldOverTheFirstText.
std::string edit_test_name(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name;
    bool upper = true;
    for (const char c : std::string_view(testing::real_edits::edits()[info.param].name)) {
        if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        upper = false;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryTableEdit, OpApplyRealEdit,
                         ::testing::Range<std::size_t>(0, testing::real_edits::edits().size()),
                         edit_test_name);

// A run of a text that stands for an object in the line (a handwritten word, an attached file),
// an equation or a hyperlink's field: its UTF-16 range and which of them it is.
struct ObjectRun {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    const char* kind = "";
};

std::vector<ObjectRun> object_runs(const page::text::Paragraph& text) {
    std::vector<ObjectRun> out;
    const std::string_view all = text.text;
    std::uint64_t from = 0;
    for (const auto& span : text.spans) {
        const document::Format& format = *span.format;
        const char* kind = nullptr;
        if (format.math.value_or(false)) {
            kind = "equation";
        } else if (format.embedded_object.value_or(false) ||
                   all.substr(from, span.end - from).find("\xEF\xBF\xBC") !=
                       std::string_view::npos) {
            kind = "object in the line";
        } else if (format.hyperlink.value_or(false)) {
            kind = "field";
        }
        const auto start =
            static_cast<std::uint32_t>(page::text::utf16_length(all.substr(0, from)));
        const auto end =
            static_cast<std::uint32_t>(page::text::utf16_length(all.substr(0, span.end)));
        if (kind != nullptr && end > start) out.push_back({start, end, kind});
        from = span.end;
    }
    return out;
}

// Every real text holding an object in the line, an equation or a field, formatted over its whole
// length and then over each such run alone: the page model and the writer take or refuse each
// alike; sealed, committed and reopened, the pages read as the model says and every text keeps
// its run data and run objects as stored.
class OpApplyRealFormats : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(OpApplyRealFormats, FormatsOverInlineObjectsAgreeAndKeepTheirData) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto opened = testing::open_sections(GetParam());
    if (opened.sections.empty()) GTEST_SKIP() << opened.none;
    const formatting::TextAttribute italic{formatting::TextAttribute::Italic{true}};
    const formatting::TextAttribute size{formatting::TextAttribute::FontSize{14.0F}};
    std::size_t taken = 0;
    std::map<std::string, int> refused;
    std::map<std::string_view, int> kinds;
    for (const auto& [path, bytes] : opened.sections) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = pages_of(*section);
        std::map<ExGuid, page::Page> expected;
        std::map<std::pair<ExGuid, ExGuid>, testing::op_apply::RunData> kept;
        for (const auto& [space, page] : before) {
            page::Page modelled = page;
            for (const page::TextObject* text : testing::real_edits::texts(page)) {
                const auto runs = object_runs(text->text);
                if (runs.empty()) continue;
                kept.emplace(std::pair{space, text->id},
                             testing::op_apply::run_data(*section, text->id, space));
                const auto length =
                    static_cast<std::uint32_t>(page::text::utf16_length(text->text.text));
                std::vector<PageOp> ops{PageOp{PageOp::Format{text->id, {0, length}, {italic}, {}}}};
                for (const ObjectRun& run : runs) {
                    ++kinds[run.kind];
                    ops.push_back(PageOp{PageOp::Format{text->id, {run.start, run.end}, {size}, {}}});
                }
                for (const auto& op : ops) {
                    SCOPED_TRACE(space.to_string() + " " + text->id.to_string());
                    page::Page trial = modelled;
                    const auto model = model::apply(trial, op);
                    const auto written =
                        apply(*section, "Quillmere Tester", Edit{AT, {Op{Op::Page{space, op}}}});
                    ASSERT_EQ(written.has_value(), model.has_value())
                        << (written ? "the writer took it, the model refused: " +
                                          model.error().to_string()
                                    : "the model took it, the writer refused: " +
                                          written.error().to_string());
                    if (!written) {
                        ++refused[written.error().to_string()];
                        continue;
                    }
                    ++taken;
                    modelled = std::move(trial);
                }
            }
            if (!(modelled == page)) expected.emplace(space, std::move(modelled));
        }
        if (expected.empty()) continue;
        const auto same_data = [&](section::Section& reopened) {
            for (const auto& [where, data] : kept) {
                SCOPED_TRACE(where.first.to_string() + " " + where.second.to_string());
                const auto now = testing::op_apply::run_data(reopened, where.second, where.first);
                EXPECT_EQ(now.held(), data.held());
                EXPECT_EQ(now.objects, data.objects);
            }
        };
        same_data(*section);
        expect_reopened_as(bytes, *section, before, expected, same_data);
    }
    std::cout << taken << " format(s) over inline objects written\n";
    for (const auto& [kind, count] : kinds) std::cout << count << " run(s): " << kind << "\n";
    for (const auto& [sentence, count] : refused) {
        std::cout << count << " refused by both: " << sentence << "\n";
    }
}

QUILLMERE_INSTANTIATE_SECTION_CASES(OpApplyRealFormats);

}  // namespace
}  // namespace onestore::op::apply
