#include "onestore/page/paragraphs.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "onestore/page/ink/ink.hpp"
#include "onestore/page/own_fields.hpp"
#include "onestore/page/text/text.hpp"

namespace onestore::page {

namespace {

using document::Element;
using document::Format;
using document::Kind;
using store::Error;
using ErrorKind = store::Kind;

// Marks of a rich text that is the title's date or time.
constexpr std::uint32_t DATE_MARK = 0x88001CB5;
constexpr std::uint32_t TIME_MARK = 0x88001C87;
// Narrower columns cannot be laid out.
constexpr float MIN_COLUMN_WIDTH = 36.0F;

std::unexpected<Error> fail(ErrorKind kind) {
    return std::unexpected(Error{kind, 0});
}

// A pending child of the outline or cell being read.
struct Entry {
    std::optional<ExGuid> parent;
    ExGuid id;
    std::uint32_t level = 0;
    // Index of the handed-down format among those of the read, which many entries share.
    std::size_t format = 0;
};

// Pushes `children` so that they are taken next, in stored order.
void push_children(std::vector<Entry>& work, const std::vector<ExGuid>& children,
                   const std::optional<ExGuid>& parent, std::uint32_t level, std::size_t format) {
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        work.push_back(Entry{parent, *it, level, format});
    }
}

Unsupported unsupported(const ExGuid& id, const Element& element) {
    return Unsupported{id, element.jcid, element.layout};
}

// The style element `id` that a paragraph or rich text names.
std::expected<const Element*, Error> style(const Elements& elements, const ExGuid& id) {
    const auto found = elements.find(id);
    if (found == elements.end()) return fail(ErrorKind::MissingCanvasParagraphStyle);
    if (!found->second.kind.is<Kind::Style>()) {
        return fail(ErrorKind::CanvasParagraphStyleHasTheWrongType);
    }
    return &found->second;
}

// The format of the optional style, or the empty format.
std::expected<Format, Error> style_format(const Elements& elements,
                                          const std::optional<ExGuid>& id) {
    if (!id) return Format{};
    auto found = style(elements, *id);
    if (!found) return std::unexpected(found.error());
    return (*found)->format;
}

std::expected<std::optional<DateField>, Error> date_field(const Element& element) {
    std::optional<DateField> role;
    for (const auto& field : own_fields(element)) {
        std::optional<DateField> found;
        if (is_mark(field, DATE_MARK)) found = DateField::Date;
        if (is_mark(field, TIME_MARK)) found = DateField::Time;
        if (!found) continue;
        if (role) return fail(ErrorKind::PageDateFieldHasConflictingRoles);
        role = found;
    }
    return role;
}

class Reader {
  public:
    Reader(const document::Revision& revision, Definitions& definitions, Visited& visited)
        : revision_(revision),
          elements_(revision.elements),
          definitions_(definitions),
          visited_(visited) {}

    std::expected<Paragraphs, Error> read(const Element& parent, const Format& context,
                                          std::uint64_t depth);

  private:
    std::expected<void, Error> paragraph(const ExGuid& id, const Element& element,
                                         const Entry& entry, std::uint32_t level,
                                         std::vector<Entry>& work, Paragraphs& out);
    std::expected<TextObject, Error> rich_text(const ExGuid& id, const Element& element,
                                               const Format& format,
                                               std::optional<ExGuid>& style_ref);
    std::expected<Table, Error> table(const ExGuid& id, const Element& element,
                                      const Format& format, std::uint64_t depth);
    std::expected<void, Error> define_tags(const std::vector<document::Tag>& tags);
    // Marks `id` as met on this page and finds its element.
    std::expected<const Element*, Error> meet(const ExGuid& id, ErrorKind repeated,
                                              ErrorKind missing);

    const document::Revision& revision_;
    const Elements& elements_;
    Definitions& definitions_;
    Visited& visited_;
    std::uint64_t depth_ = 0;
    std::vector<Format> formats_;
};

std::expected<Paragraphs, Error> Reader::read(const Element& parent, const Format& context,
                                              std::uint64_t depth) {
    depth_ = depth == std::numeric_limits<std::uint64_t>::max() ? depth : depth + 1;
    Paragraphs out;
    std::vector<Entry> work;
    formats_.push_back(context);
    push_children(work, parent.children, std::nullopt, parent.level.value_or(0), 0);
    while (!work.empty()) {
        const Entry entry = std::move(work.back());
        work.pop_back();
        const auto found = meet(entry.id, ErrorKind::RepeatedCanvasOutlineObject,
                                ErrorKind::MissingCanvasOutlineObject);
        if (!found) return std::unexpected(found.error());
        const Element& element = **found;
        const std::uint32_t own = element.level.value_or(0);
        if (entry.level > std::numeric_limits<std::uint32_t>::max() - own) {
            return fail(ErrorKind::CanvasOutlineLevelOverflow);
        }
        const std::uint32_t level = entry.level + own;
        if (element.kind.is<Kind::Paragraph>()) {
            if (auto read = paragraph(entry.id, element, entry, level, work, out); !read) {
                return std::unexpected(read.error());
            }
        } else if (element.kind.is<Kind::OutlineGroup>()) {
            // Transparent: its children stand where it stands.
            formats_.push_back(element.format.inherit(formats_[entry.format]));
            push_children(work, element.children, entry.parent, level, formats_.size() - 1);
        } else {
            out.unsupported.push_back(unsupported(entry.id, element));
        }
    }
    return out;
}

std::expected<const Element*, Error> Reader::meet(const ExGuid& id, ErrorKind repeated,
                                                  ErrorKind missing) {
    if (!visited_.insert(id).second) return fail(repeated);
    const auto found = elements_.find(id);
    if (found == elements_.end()) return fail(missing);
    return &found->second;
}

std::expected<void, Error> Reader::define_tags(const std::vector<document::Tag>& tags) {
    for (const auto& tag : tags) {
        if (!tag.definition) continue;
        if (auto done = define(elements_, *tag.definition, false, definitions_); !done) {
            return done;
        }
    }
    return {};
}

std::expected<void, Error> Reader::paragraph(const ExGuid& id, const Element& element,
                                             const Entry& entry, std::uint32_t level,
                                             std::vector<Entry>& work, Paragraphs& out) {
    const auto& kind = *element.kind.get<Kind::Paragraph>();
    auto style_of_paragraph = style_format(elements_, kind.paragraph_style);
    if (!style_of_paragraph) return std::unexpected(style_of_paragraph.error());
    const Format format =
        element.format.inherit(*style_of_paragraph).inherit(formats_[entry.format]);
    std::optional<ExGuid> style_ref = kind.paragraph_style;

    if (element.contents.size() != 1) {
        return fail(ErrorKind::ParagraphMustContainOneContentObject);
    }
    const ExGuid& content_id = element.contents.front();
    const auto found = meet(content_id, ErrorKind::RepeatedCanvasParagraphContent,
                            ErrorKind::MissingCanvasParagraphContent);
    if (!found) return std::unexpected(found.error());
    const Element& content_element = **found;

    ParagraphContent content;
    // Drawings and unsupported content carry none.
    std::vector<document::Tag> content_tags;
    const Kind& content_kind = content_element.kind;
    if (content_kind.is<Kind::RichText>()) {
        auto text = rich_text(content_id, content_element, format, style_ref);
        if (!text) return std::unexpected(text.error());
        content_tags = text->tags;
        content.value = std::move(*text);
    } else if (content_kind.is<Kind::Table>()) {
        auto read = table(content_id, content_element, format, depth_);
        if (!read) return std::unexpected(read.error());
        content_tags = read->tags;
        content.value = ParagraphContent::TableBox{std::move(*read)};
    } else if (content_kind.is<Kind::Image>()) {
        auto read = Image::read(revision_, content_id, content_element);
        if (!read) return std::unexpected(read.error());
        content_tags = read->tags;
        content.value = std::move(*read);
    } else if (content_kind.is<Kind::Attachment>()) {
        auto read = Attachment::read(revision_, content_id, content_element);
        if (!read) return std::unexpected(read.error());
        content_tags = read->tags;
        content.value = std::move(*read);
    } else if (content_kind.is<Kind::Ink>()) {
        auto read = ink::Ink::read(revision_, content_id, content_element);
        if (!read) return std::unexpected(read.error());
        content.value = std::move(*read);
    } else {
        content.value = unsupported(content_id, content_element);
    }

    for (const auto& list : kind.lists) {
        if (auto done = define(elements_, list, true, definitions_); !done) return done;
    }
    if (auto done = define_tags(element.tags); !done) return done;
    if (auto done = define_tags(content_tags); !done) return done;

    if (style_ref) {
        auto found_style = style(elements_, *style_ref);
        if (!found_style) return std::unexpected(found_style.error());
        if (!definitions_.contains(*style_ref)) {
            definitions_.emplace(*style_ref,
                                 Definition{(*found_style)->kind, (*found_style)->format});
        }
    }

    PageParagraph paragraph;
    paragraph.id = id;
    paragraph.parent = entry.parent;
    paragraph.level = level;
    paragraph.style = style_ref;
    paragraph.format = format;
    paragraph.content = std::move(content);
    paragraph.lists = kind.lists;
    paragraph.tags = element.tags;
    paragraph.media = MediaIndex{content_element.media, content_element.media_time};
    paragraph.collapsed = kind.collapse_state == std::uint8_t{1};
    out.paragraphs.push_back(std::move(paragraph));

    if (!element.children.empty()) {
        formats_.push_back(format);
        push_children(work, element.children, id, level, formats_.size() - 1);
    }
    return {};
}

std::expected<TextObject, Error> Reader::rich_text(const ExGuid& id, const Element& element,
                                                   const Format& format,
                                                   std::optional<ExGuid>& style_ref) {
    const auto& kind = *element.kind.get<Kind::RichText>();
    if (kind.paragraph_style) style_ref = kind.paragraph_style;

    auto runs = revision_.text_runs(id);
    if (!runs) return std::unexpected(runs.error());
    TextObject out;
    out.id = id;
    if (!runs->empty()) {
        std::vector<text::Run> pieces;
        pieces.reserve(runs->size());
        for (const auto& run : *runs) {
            pieces.push_back(text::Run{std::string(run.text), run.format.inherit(format)});
        }
        out.text = text::Paragraph::from_runs(std::move(pieces));
    } else {
        auto style_of_text = style_format(elements_, kind.paragraph_style);
        if (!style_of_text) return std::unexpected(style_of_text.error());
        out.text = text::Paragraph::create(std::string{},
                                           element.format.inherit(*style_of_text).inherit(format));
    }
    auto role = date_field(element);
    if (!role) return std::unexpected(role.error());
    out.date_field = *role;
    out.tags = element.tags;
    return out;
}

std::expected<Table, Error> Reader::table(const ExGuid& id, const Element& element,
                                          const Format& format, std::uint64_t depth) {
    const auto& kind = *element.kind.get<Kind::Table>();
    const Format table_format = element.format.inherit(format);
    if (depth > MAX_TABLE_DEPTH) return fail(ErrorKind::TablesAreNestedTooDeeply);

    const bool rows_agree = kind.rows && *kind.rows != 0 && *kind.rows == element.children.size();
    const bool columns_agree =
        kind.columns && *kind.columns != 0 && *kind.columns == kind.widths.size();
    const bool locks_agree = kind.locked.empty() || kind.locked.size() == kind.widths.size();
    bool widths_valid = true;
    for (const float width : kind.widths) {
        if (!std::isfinite(width) || !(width >= MIN_COLUMN_WIDTH)) widths_valid = false;
    }
    if (!rows_agree || !columns_agree || !locks_agree || !widths_valid) {
        return fail(ErrorKind::TableDimensionsAreInconsistent);
    }

    Table out;
    out.id = id;
    for (const auto& row_id : element.children) {
        const auto found_row =
            meet(row_id, ErrorKind::RepeatedCanvasTableRow, ErrorKind::MissingCanvasTableRow);
        if (!found_row) return std::unexpected(found_row.error());
        const Element& row = **found_row;
        if (!row.kind.is<Kind::Row>() || row.children.size() != kind.widths.size()) {
            return fail(ErrorKind::TableRowDimensionsAreInconsistent);
        }
        TableRow table_row;
        table_row.id = row_id;
        for (const auto& cell_id : row.children) {
            const auto found_cell = meet(cell_id, ErrorKind::RepeatedCanvasTableCell,
                                         ErrorKind::MissingCanvasTableCell);
            if (!found_cell) return std::unexpected(found_cell.error());
            const Element& cell = **found_cell;
            if (cell.children.empty()) return fail(ErrorKind::TableCellHasNoParagraphs);
            const auto* cell_kind = cell.kind.get<Kind::Cell>();
            if (cell_kind == nullptr) return fail(ErrorKind::TableRowContainsAnInvalidCell);
            // One more table around the cell's paragraphs.
            Reader inner(revision_, definitions_, visited_);
            auto read = inner.read(cell, cell.format.inherit(table_format), depth);
            if (!read) return std::unexpected(read.error());
            TableCell table_cell;
            table_cell.id = cell_id;
            table_cell.layout = cell.layout;
            table_cell.indents = cell_kind->indents;
            table_cell.shading = cell_kind->shading;
            table_cell.paragraphs = std::move(read->paragraphs);
            table_cell.unsupported = std::move(read->unsupported);
            table_row.cells.push_back(std::move(table_cell));
        }
        out.rows.push_back(std::move(table_row));
    }
    for (std::size_t i = 0; i < kind.widths.size(); ++i) {
        out.columns.push_back(TableColumn{kind.widths[i], !kind.locked.empty() && kind.locked[i]});
    }
    out.borders = kind.borders;
    out.layout = element.layout;
    out.tags = element.tags;
    return out;
}

}  // namespace

std::expected<Paragraphs, store::Error> read_paragraphs(const document::Revision& revision,
                                                        const document::Element& parent,
                                                        const document::Format& context,
                                                        Definitions& definitions, Visited& visited,
                                                        std::uint64_t depth) {
    Reader reader(revision, definitions, visited);
    return reader.read(parent, context, depth);
}

std::expected<void, store::Error> define(const Elements& elements, const ExGuid& id, bool list,
                                         Definitions& definitions) {
    const auto found = elements.find(id);
    if (found == elements.end()) return fail(ErrorKind::MissingCanvasListOrTagDefinition);
    const Element& element = found->second;
    const bool fits = list ? element.kind.is<Kind::List>() : element.kind.is<Kind::TagDefinition>();
    if (!fits) return fail(ErrorKind::CanvasListOrTagDefinitionHasTheWrongType);
    definitions.insert_or_assign(id, Definition{element.kind, element.format});
    return {};
}

}  // namespace onestore::page
