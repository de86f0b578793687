// Paragraph lists in JSON, with each paragraph's content (text, table, picture, attached file,
// ink or unsupported object) and the tables whose cells hold paragraph lists again. Paragraphs
// are the bulk of every page, so writing them allocates nothing of its own.

#include "base/result/try.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/page/optional_json.hpp"

namespace onestore::page {

using json::Error;
using json::Presence;
using namespace document::json_values;

namespace {

// paragraph_of switches on these positions, counted across the rows: id is 0, level 2, content 5
// and collapsed 9, which its default branch takes. write_paragraph emits the keys in this same
// order.
constexpr json::Field PARAGRAPH_FIELDS[] = {
    {"id"},     {"parent", Presence::Optional}, {"level"}, {"style", Presence::Optional},
    {"format"}, {"content"},                    {"lists"}, {"tags"},
    {"media"},  {"collapsed"},
};
constexpr json::Record PARAGRAPH{"PageParagraph", PARAGRAPH_FIELDS};

// In the order of `ParagraphContent::Value`.
constexpr json::Variant CONTENT_VARIANTS[] = {
    {"Text", json::Data::Newtype},       {"Table", json::Data::Newtype},
    {"Image", json::Data::Newtype},      {"Attachment", json::Data::Newtype},
    {"Ink", json::Data::Newtype},        {"Unsupported", json::Data::Newtype},
};
// The index that read_enum reports for a name is its place in the list above, so content_of must
// number its cases alike: Text is 0, Table 1 and Unsupported 5.
constexpr json::Enumeration CONTENT{CONTENT_VARIANTS};

// inline_ink has to be Defaulted, since write_text_object omits the key when there is none; a
// stricter setting would refuse the program's own output.
constexpr json::Field TEXT_FIELDS[] = {
    {"id"}, {"date_field", Presence::Optional}, {"text"}, {"tags"},
    {"inline_ink", Presence::Defaulted}};
constexpr json::Record TEXT{"TextObject", TEXT_FIELDS};

// table_of handles tags, index 5, in its default branch, so an entry appended after it would be
// read as tags until it gets its own case.
constexpr json::Field TABLE_FIELDS[] = {
    {"id"}, {"columns"}, {"rows"}, {"borders", Presence::Optional}, {"layout"}, {"tags"},
};
constexpr json::Record TABLE{"Table", TABLE_FIELDS};

constexpr json::Field COLUMN_FIELDS[] = {{"width"}, {"locked"}};
constexpr json::Record COLUMN{"TableColumn", COLUMN_FIELDS};

constexpr json::Field ROW_FIELDS[] = {{"id"}, {"cells"}};
constexpr json::Record ROW{"TableRow", ROW_FIELDS};

// grouped is the one key that write_grouped may leave out, which is why it is Defaulted. The
// others are written for every cell, with shading allowed to be empty.
constexpr json::Field CELL_FIELDS[] = {
    {"id"},
    {"layout"},
    {"indents"},
    {"shading", Presence::Optional},
    {"paragraphs"},
    {"unsupported"},
    {"grouped", Presence::Defaulted},
};
constexpr json::Record CELL{"TableCell", CELL_FIELDS};

template <class In>
[[nodiscard]] std::expected<std::vector<PageParagraph>, Error> paragraphs_of(In& in);
// Declared ahead because content_of calls it before its body appears. Reading is a cycle:
// paragraphs_of, paragraph_of, content_of, table_of, rows_of, row_of, cells_of, cell_of and then
// paragraphs_of again, so the call depth grows with the nesting of tables in the input.
template <class In>
[[nodiscard]] std::expected<Table, Error> table_of(In& in);

// Fills a local object field by field and hands it out only if the whole record was read, so a
// caller gets either a complete text or the error.
template <class In>
[[nodiscard]] std::expected<TextObject, Error> text_object_of(In& in) {
    TextObject t;
    auto done = json::read_record(in, TEXT, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(t.id, IDENTITY(v));
            case 1:
                return into(t.date_field, read_date_field(v));
            case 2:
                return into(t.text, read_rich_text(v));
            case 3:
                return into(t.tags, document::read_tags(v));
            default:
                return into(t.inline_ink, read_inline_ink(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return t;
}

// Reads an object with a single variant name as its key, such as {"Text":{...}}, and stores the
// payload as the matching alternative of content.value.
template <class In>
[[nodiscard]] std::expected<ParagraphContent, Error> content_of(In& in) {
    ParagraphContent content;
    // The return type is spelled out because the Table case returns from ASSIGN_OR_RETURN and with
    // empty braces, from which no type could be deduced.
    auto index = json::read_enum(in, CONTENT, [&](std::size_t i, auto& v) -> std::expected<void, Error> {
        switch (i) {
            case 0:
                return into(content.value, text_object_of(v));
            case 1: {
                // The table cannot go straight through into like the other kinds: it is read
                // first, then moved into a TableBox. On an error the macro returns at once and
                // content.value stays untouched.
                ASSIGN_OR_RETURN(auto table, table_of(v));
                content.value = ParagraphContent::TableBox(std::move(table));
                return {};
            }
            case 2:
                return into(content.value, read_image(v));
            case 3:
                return into(content.value, read_attachment(v));
            case 4:
                return into(content.value, read_ink(v));
            default:
                return into(content.value, read_unsupported(v));
        }
    });
    if (!index) return std::unexpected(index.error());
    return content;
}

// Reads one paragraph with its content, which may itself be a table full of paragraphs. The
// hierarchy is not checked here: parent and level are stored as read, without comparing them with
// the other paragraphs in the list.
template <class In>
[[nodiscard]] std::expected<PageParagraph, Error> paragraph_of(In& in) {
    PageParagraph p;
    auto done = json::read_record(in, PARAGRAPH, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(p.id, IDENTITY(v));
            case 1:
                // parent and style may be missing a value, so they use the optional identity
                // reader, unlike id, which must hold an identity.
                return into(p.parent, json::read_optional_identity(v));
            case 2:
                return into(p.level, INTEGER<std::uint32_t>(v));
            case 3:
                return into(p.style, json::read_optional_identity(v));
            case 4:
                return into(p.format, document::read_format(v));
            case 5:
                return into(p.content, content_of(v));
            case 6:
                return into(p.lists, json::read_identity_list(v));
            case 7:
                return into(p.tags, document::read_tags(v));
            case 8:
                return into(p.media, read_media_index(v));
            default:
                return into(p.collapsed, BOOL(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return p;
}

// Keeps the paragraphs in the order of the input. The first one that fails to read fails the list,
// and through it any table or page around it.
template <class In>
[[nodiscard]] std::expected<std::vector<PageParagraph>, Error> paragraphs_of(In& in) {
    return json::read_list(in, [](auto& e) { return paragraph_of(e); });
}

template <class In>
[[nodiscard]] std::expected<TableColumn, Error> column_of(In& in) {
    TableColumn c;
    auto done = json::read_record(in, COLUMN, [&](std::size_t i, auto& v) {
        if (i == 0) return into(c.width, F32(v));
        return into(c.locked, BOOL(v));
    });
    if (!done) return std::unexpected(done.error());
    return c;
}

// The return type is deduced, so this must be defined before table_of uses it; the same holds for
// cells_of before row_of and rows_of before table_of.
template <class In>
auto columns_of(In& in) {
    return json::read_list(in, [](auto& e) { return column_of(e); });
}

// This is where the reading cycle closes: the paragraphs of a cell go through the same
// paragraphs_of as those of the page, so a cell can hold whatever a page paragraph can.
template <class In>
[[nodiscard]] std::expected<TableCell, Error> cell_of(In& in) {
    TableCell c;
    auto done = json::read_record(in, CELL, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(c.id, IDENTITY(v));
            case 1:
                return into(c.layout, document::read_layout(v));
            case 2:
                return into(c.indents, json::read_list(v, F32));
            case 3:
                return into(c.shading, optional(INTEGER<std::uint32_t>)(v));
            case 4:
                return into(c.paragraphs, paragraphs_of(v));
            case 5:
                return into(c.unsupported, read_unsupported_list(v));
            default:
                return into(c.grouped, json::read_identity_list(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return c;
}

template <class In>
auto cells_of(In& in) {
    return json::read_list(in, [](auto& e) { return cell_of(e); });
}

// The number of cells is not compared with the table's columns; a row takes as many cells as its
// list holds.
template <class In>
[[nodiscard]] std::expected<TableRow, Error> row_of(In& in) {
    TableRow r;
    auto done = json::read_record(in, ROW, [&](std::size_t i, auto& v) {
        if (i == 0) return into(r.id, IDENTITY(v));
        return into(r.cells, cells_of(v));
    });
    if (!done) return std::unexpected(done.error());
    return r;
}

template <class In>
auto rows_of(In& in) {
    return json::read_list(in, [](auto& e) { return row_of(e); });
}

// Columns and rows are read independently, and their counts are not matched against each other.
// Code that pairs a cell with a column by position has to check the range itself.
template <class In>
[[nodiscard]] std::expected<Table, Error> table_of(In& in) {
    Table t;
    auto done = json::read_record(in, TABLE, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(t.id, IDENTITY(v));
            case 1:
                return into(t.columns, columns_of(v));
            case 2:
                return into(t.rows, rows_of(v));
            case 3:
                // Three states survive a round trip: true, false and no value. Keep the optional
                // rather than folding an absent value into false.
                return into(t.borders, optional(BOOL)(v));
            case 4:
                return into(t.layout, document::read_layout(v));
            default:
                return into(t.tags, document::read_tags(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return t;
}

// Writes the keys in the order of TEXT_FIELDS. The first four are written for every text, even
// when their values are empty.
void write_text_object(json::Writer& out, const TextObject& t) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, t.id);
    out.key("date_field");
    write_date_field(out, t.date_field);
    out.key("text");
    write_rich_text(out, t.text);
    out.key("tags");
    document::write_tags(out, t.tags);
    // Left out without handwritten words: the records of other texts stay as they were.
    if (!t.inline_ink.empty()) {
        out.key("inline_ink");
        write_inline_ink(out, t.inline_ink);
    }
    out.end_object();
}

// The outer object holds one key, the variant name, and its value. The names are written by hand,
// so each must equal its entry in CONTENT_VARIANTS or content_of will not recognise it.
void write_content(json::Writer& out, const ParagraphContent& content) {
    out.begin_object();
    content.visit(
        [&](const auto& value) {
            using T = std::remove_cvref_t<decltype(value)>;
            // The alternative is chosen at compile time, so each instantiation contains only the
            // call that fits its type. The last branch takes whatever remains, so a new
            // alternative needs a branch above it.
            if constexpr (std::is_same_v<T, TextObject>) {
                out.key("Text");
                write_text_object(out, value);
            } else if constexpr (std::is_same_v<T, ParagraphContent::TableBox>) {
                out.key("Table");
                // The box is dereferenced here, so it must hold a table. write_table leads back to
                // write_paragraphs by way of the rows and cells.
                write_table(out, *value.table);
            } else if constexpr (std::is_same_v<T, Image>) {
                out.key("Image");
                write_image(out, value);
            } else if constexpr (std::is_same_v<T, Attachment>) {
                out.key("Attachment");
                write_attachment(out, value);
            } else if constexpr (std::is_same_v<T, ink::Ink>) {
                out.key("Ink");
                write_ink(out, value);
            } else {
                out.key("Unsupported");
                write_unsupported(out, value);
            }
        });
    out.end_object();
}

// Adding a member takes three matching edits: a key here, an entry in PARAGRAPH_FIELDS and a case
// in paragraph_of.
void write_paragraph(json::Writer& out, const PageParagraph& p) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, p.id);
    out.key("parent");
    json::write_optional_identity(out, p.parent);
    out.key("level");
    out.unsigned_integer(p.level);
    out.key("style");
    json::write_optional_identity(out, p.style);
    out.key("format");
    document::write_format(out, p.format);
    out.key("content");
    write_content(out, p.content);
    out.key("lists");
    json::write_identity_list(out, p.lists);
    out.key("tags");
    document::write_tags(out, p.tags);
    out.key("media");
    write_media_index(out, p.media);
    out.key("collapsed");
    out.boolean(p.collapsed);
    out.end_object();
}

}  // namespace

// The two overloads differ only in their source, a streaming reader or a tree already in memory,
// and share paragraphs_of.
std::expected<std::vector<PageParagraph>, Error> read_paragraphs(json::Reader& in) {
    return paragraphs_of(in);
}
std::expected<std::vector<PageParagraph>, Error> read_paragraphs(const json::Tree& value) {
    return paragraphs_of(value);
}

// An empty span gives an empty array, not null. This serves both the paragraphs of a page and
// those of a table cell.
void write_paragraphs(json::Writer& out, std::span<const PageParagraph> paragraphs) {
    out.begin_array();
    for (const auto& p : paragraphs) {
        // Once the writer has failed, further output is pointless, so the loop stops and leaves
        // the array open. Callers must look at the writer's state, since nothing is returned here.
        if (!out.ok()) return;
        write_paragraph(out, p);
    }
    out.end_array();
}

std::expected<Table, Error> read_table(json::Reader& in) {
    return table_of(in);
}
std::expected<Table, Error> read_table(const json::Tree& value) {
    return table_of(value);
}

// Columns, rows and cells can also be read on their own, as bare arrays without the surrounding
// table, through the same helpers that table_of uses.
std::expected<std::vector<TableColumn>, Error> read_columns(json::Reader& in) {
    return columns_of(in);
}
std::expected<std::vector<TableColumn>, Error> read_columns(const json::Tree& value) {
    return columns_of(value);
}

std::expected<std::vector<TableRow>, Error> read_rows(json::Reader& in) {
    return rows_of(in);
}
std::expected<std::vector<TableRow>, Error> read_rows(const json::Tree& value) {
    return rows_of(value);
}

std::expected<std::vector<TableCell>, Error> read_cells(json::Reader& in) {
    return cells_of(in);
}
std::expected<std::vector<TableCell>, Error> read_cells(const json::Tree& value) {
    return cells_of(value);
}

// Writes the six keys of TABLE_FIELDS in order. Columns and rows go through the public list
// writers, so a list has the same form alone as inside a table.
void write_table(json::Writer& out, const Table& t) {
    out.begin_object();
    out.key("id");
    json::write_identity(out, t.id);
    out.key("columns");
    write_columns(out, t.columns);
    out.key("rows");
    write_rows(out, t.rows);
    out.key("borders");
    write_optional_bool(out, t.borders);
    out.key("layout");
    document::write_layout(out, t.layout);
    out.key("tags");
    document::write_tags(out, t.tags);
    out.end_object();
}

// The objects are written inline with the two keys of COLUMN_FIELDS; column_of takes index 0 as
// width and the other as locked.
void write_columns(json::Writer& out, std::span<const TableColumn> columns) {
    out.begin_array();
    for (const auto& c : columns) {
        out.begin_object();
        out.key("width");
        out.f32(c.width);
        out.key("locked");
        out.boolean(c.locked);
        out.end_object();
    }
    out.end_array();
}

// There is no check of the writer in this loop; after a failure, write_cells returns at its first
// cell, so the remaining rows cost little.
void write_rows(json::Writer& out, std::span<const TableRow> rows) {
    out.begin_array();
    for (const auto& r : rows) {
        out.begin_object();
        out.key("id");
        json::write_identity(out, r.id);
        out.key("cells");
        write_cells(out, r.cells);
        out.end_object();
    }
    out.end_array();
}

void write_cells(json::Writer& out, std::span<const TableCell> cells) {
    out.begin_array();
    for (const auto& c : cells) {
        // A refused nested table ends the write; stop walking the rest.
        if (!out.ok()) return;
        out.begin_object();
        out.key("id");
        json::write_identity(out, c.id);
        out.key("layout");
        document::write_layout(out, c.layout);
        out.key("indents");
        write_floats(out, c.indents);
        out.key("shading");
        // The conversion fixes the argument as an optional 32-bit unsigned value, the same width
        // that cell_of reads for shading.
        write_optional_unsigned(out, std::optional<std::uint32_t>(c.shading));
        out.key("paragraphs");
        write_paragraphs(out, c.paragraphs);
        out.key("unsupported");
        write_unsupported_list(out, c.unsupported);
        // No key is written before this call, because write_grouped writes its own, and only when
        // there is something to list.
        write_grouped(out, c.grouped);
        out.end_object();
    }
    out.end_array();
}

// Keeps order and count, so n values give n array elements; cell_of reads them back with F32.
void write_floats(json::Writer& out, std::span<const float> values) {
    out.begin_array();
    for (const float v : values) out.f32(v);
    out.end_array();
}

// Writes a key and its value, or nothing at all, so it may only be called inside an open object
// and between complete members. Writing the key before the emptiness check would leave a key
// without a value.
void write_grouped(json::Writer& out, std::span<const ExGuid> grouped) {
    if (grouped.empty()) return;
    out.key("grouped");
    json::write_identity_list(out, grouped);
}

}  // namespace onestore::page
