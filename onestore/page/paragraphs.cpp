#include "onestore/page/paragraphs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory_resource>
#include <optional>
#include <span>
#include <tuple>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/inline_ink.hpp"
#include "onestore/page/own_fields.hpp"
#include "onestore/page/rich_text.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {

namespace {

namespace property = store::property;

using document::Element;
using document::Format;
using document::Kind;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;

// Marks of a rich text that is the title's date or time.
// Narrower columns cannot be laid out.
constexpr float MIN_COLUMN_WIDTH = 36.0F;

using store::fail;

// Marks an outline's child with the page title's text.

// How far past a neighbour `locate` looks before it searches: objects written one after the
// other often lie a few entries apart.
constexpr std::size_t LOOK_AHEAD = 4;

// No entry of the plan: the outline or cell itself, or no paragraph.
constexpr std::uint32_t NONE = std::numeric_limits<std::uint32_t>::max();

// One object of the outline or cell being read, in the order the read takes them: a paragraph
// comes before its children, children in stored order, a group's children where it stands.
struct Planned {
    // The object; the end of the elements when there is none.
    Elements::const_iterator found;
    // The entry whose element-child list names it: a paragraph, a group, or NONE for the outline
    // or cell.
    std::uint32_t container = NONE;
    // Filled as the read takes the entry: its level, the format it hands down, and the paragraph
    // its children lie under.
    std::uint32_t level = 0;
    Layers::Id format = 0;
    std::uint32_t paragraph = NONE;
};

// A child list the plan is walking.
struct Walk {
    std::span<const ExGuid> children;
    std::size_t next;
    std::uint32_t container;
};

Unsupported unsupported(const ExGuid& id, const Element& element) {
    return Unsupported{id, element.jcid, *element.layout};
}

[[nodiscard]] std::expected<std::optional<DateField>, Error> date_field(const Element& element) {
    std::optional<DateField> role;
    for (const auto& field : own_fields(element)) {
        std::optional<DateField> found;
        if (is_mark(field, property::IS_TITLE_DATE_TRUE)) found = DateField::Date;
        if (is_mark(field, property::IS_TITLE_TIME_TRUE)) found = DateField::Time;
        if (!found) continue;
        if (role) return fail(ModelKind::PageDateFieldHasConflictingRoles);
        role = found;
    }
    return role;
}

}  // namespace

// An outline or cell is read in two passes. The first walks its element-child lists as the read
// will take them, finding each object once, so that the second knows how many paragraphs it
// makes before it makes them. The second reads the objects in that order; its refusals are the
// ones a single walk would meet first. A cell's read plans above the plan of the outline that
// holds its table.
class ContentReader::Impl {
  public:
    Impl(const document::Revision& revision, Definitions& definitions, Visited& visited,
         std::pmr::memory_resource* memory)
        : revision_(revision),
          elements_(revision.elements),
          end_(elements_.end()),
          definitions_(definitions),
          visited_(visited),
          text_(revision, memory),
          defined_(memory),
          plan_(memory),
          walks_(memory),
          last_content_(end_),
          last_met_(end_),
          last_definition_(end_) {
        // Room for the plans of most outlines; a longer one grows it.
        plan_.reserve(std::min<std::size_t>(elements_.size() + 1, 128));
        walks_.reserve(8);
    }

    // `held` holds `parent` in the revision's elements, or is their end.
    [[nodiscard]] std::expected<Paragraphs, Error> read(const Element& parent,
                                                        Elements::const_iterator held,
                                                        Layers::Id context, std::uint64_t depth,
                                                        bool* title_text);
    Layers& layers() { return text_.layers(); }
    const Elements& elements() const { return elements_; }
    [[nodiscard]] std::expected<void, Error> define_tags(std::span<const document::Tag> tags);
    // Adds the definitions recorded since the last call to the page's.
    void flush();

  private:
    // The paragraphs the plan holds. The plan ends early at an object that is missing, and once
    // it holds more objects than the revision, which means it meets one of them twice.
    std::size_t plan(const Element& parent, Elements::const_iterator held);
    // Appends the paragraph to `out`; the format it hands down to its children.
    [[nodiscard]] std::expected<Layers::Id, Error> paragraph(
        Elements::const_iterator found, const std::optional<ExGuid>& parent, std::uint32_t level,
        Layers::Id context, std::uint64_t depth, std::vector<PageParagraph>& out);
    [[nodiscard]] std::expected<void, Error> rich_text(const ExGuid& id, const Element& element,
                                                       Layers::Id format,
                                                       std::optional<ExGuid>& style_ref,
                                                       TextObject& out);
    [[nodiscard]] std::expected<void, Error> table(const ExGuid& id, const Element& element,
                                                   Layers::Id format, std::uint64_t depth,
                                                   Table& out);
    [[nodiscard]] std::expected<void, Error> define_list(const ExGuid& id, bool list);
    enum class Defined : std::uint8_t { List, Tag, Style };
    // Records the definition `element` as `as`, unless `id` was recorded before.
    void record(const ExGuid& id, Defined as, const Element& element);
    // The style element `id` that a paragraph or rich text names.
    [[nodiscard]] std::expected<const Element*, Error> style(const ExGuid& id);
    // Why `id` is no style, for a name that `RichTextReader::styled` found none for.
    [[nodiscard]] Error refused_style(const ExGuid& id);
    // The entry of `id`, looked for first in the few entries after `near`, where the object
    // written after the one `near` holds often lies.
    Elements::const_iterator locate(const ExGuid& id, Elements::const_iterator near,
                                    Elements::const_iterator or_near) const;
    // Marks `id` as met on this page and finds its element, as `locate` does.
    [[nodiscard]] std::expected<Elements::const_iterator, Error> meet(
        const ExGuid& id, ErrorKind repeated, ErrorKind missing, Elements::const_iterator near,
        Elements::const_iterator or_near);

    const document::Revision& revision_;
    const Elements& elements_;
    // Asked for at every look-up, and the same all through the read.
    const Elements::const_iterator end_;
    Definitions& definitions_;
    Visited& visited_;
    RichTextReader text_;
    // A definition recorded and not yet added to the page's: the page's stay in identity order,
    // and adding them one by one where they belong would move the ones after each time.
    struct Pending {
        ExGuid id;
        // A list or note-tag definition replaces one there; a style keeps it.
        bool replace;
        const Element* element;
    };
    // The definitions this read recorded, and as what: recording one again would store what is
    // there already.
    IdTable<Defined> defined_;
    // On the heap: grown in the arena, it would leave its old room behind there.
    std::vector<Pending> pending_;
    std::pmr::vector<Planned> plan_;
    std::pmr::vector<Walk> walks_;
    // The entry of the content met last, of the object a table met last, and of the definition
    // recorded last.
    Elements::const_iterator last_content_;
    Elements::const_iterator last_met_;
    Elements::const_iterator last_definition_;
    // The style the definitions got last from this read.
    std::optional<ExGuid> recorded_style_;
};

ContentReader::ContentReader(const document::Revision& revision, Definitions& definitions,
                             Visited& visited, std::pmr::memory_resource* memory)
    : impl_(std::pmr::polymorphic_allocator<Impl>(memory).new_object<Impl>(revision, definitions,
                                                                           visited, memory),
            Release{memory}) {}

ContentReader::~ContentReader() = default;

void ContentReader::Release::operator()(Impl* impl) const {
    std::pmr::polymorphic_allocator<Impl>(memory).delete_object(impl);
}

std::expected<Paragraphs, store::Error> ContentReader::read(const document::Element& parent,
                                                            const document::Format& context,
                                                            std::uint64_t depth, bool* title_text) {
    return impl_->read(parent, impl_->elements().end(), impl_->layers().root(context), depth,
                       title_text);
}

std::expected<Paragraphs, store::Error> ContentReader::read(Elements::const_iterator parent,
                                                            const document::Format& context,
                                                            std::uint64_t depth, bool* title_text) {
    return impl_->read(parent->second, parent, impl_->layers().root(context), depth, title_text);
}

std::expected<void, store::Error> ContentReader::define_tags(std::span<const document::Tag> tags) {
    return impl_->define_tags(tags);
}

void ContentReader::finish() {
    impl_->flush();
}

std::expected<Paragraphs, Error> ContentReader::Impl::read(const Element& parent,
                                                           Elements::const_iterator held,
                                                           Layers::Id context, std::uint64_t depth,
                                                           bool* title_text) {
    const std::uint64_t here =
        depth == std::numeric_limits<std::uint64_t>::max() ? depth : depth + 1;
    const std::size_t base = plan_.size();
    Paragraphs out;
    out.paragraphs.reserve(plan(parent, held));
    const std::size_t end = plan_.size();
    if (title_text != nullptr) *title_text = false;
    for (std::size_t at = base; at < end; ++at) {
        // A copy: the reads of tables inside plan above it and may move the plan.
        const Planned entry = plan_[at];
        if (entry.found == end_) return fail(ModelKind::MissingCanvasOutlineObject);
        if (!visited_.insert(entry.found)) return fail(ModelKind::RepeatedCanvasOutlineObject);
        const ExGuid& id = entry.found->first;
        const Element& element = entry.found->second;
        const bool direct = entry.container == NONE;
        if (direct && title_text != nullptr && !*title_text) {
            *title_text = has_mark(element, property::IS_TITLE_TEXT_TRUE);
        }
        const Planned* container = direct ? nullptr : &plan_[entry.container];
        const std::uint32_t above = direct ? parent.level.value_or(0) : container->level;
        const Layers::Id format = direct ? context : container->format;
        const std::uint32_t under = direct ? NONE : container->paragraph;

        const std::uint32_t own = element.level.value_or(0);
        if (above > std::numeric_limits<std::uint32_t>::max() - own) {
            return fail(ModelKind::CanvasOutlineLevelOverflow);
        }
        const std::uint32_t level = above + own;
        plan_[at].level = level;
        if (element.kind.is<Kind::Paragraph>()) {
            std::optional<ExGuid> enclosing;
            if (under != NONE) enclosing = plan_[under].found->first;
            // Before the paragraph's read, whose tables may move the plan.
            if (!direct && container->found->second.kind.is<Kind::OutlineGroup>()) {
                out.grouped.push_back(id);
            }
            ASSIGN_OR_RETURN(auto handed, paragraph(entry.found, enclosing, level, format, here,
                                                    out.paragraphs));
            plan_[at].format = handed;
            plan_[at].paragraph = static_cast<std::uint32_t>(at);
        } else if (element.kind.is<Kind::OutlineGroup>()) {
            // Transparent: its children stand where it stands.
            plan_[at].format = layers().over(*element.format, format);
            plan_[at].paragraph = under;
        } else {
            out.unsupported.push_back(unsupported(id, element));
        }
    }
    // A plan cut short for its length meets an object twice, which refuses the read above.
    quillmere_invariant(end - base <= elements_.size(),
                        "a plan longer than the revision meets an object twice");
    plan_.resize(base);
    out.unsupported.shrink_to_fit();
    return out;
}

std::size_t ContentReader::Impl::plan(const Element& parent, Elements::const_iterator held) {
    const std::size_t base = plan_.size();
    const std::size_t walks = walks_.size();
    std::size_t paragraphs = 0;
    walks_.push_back(Walk{parent.children, 0, NONE});
    while (walks_.size() > walks) {
        Walk& walk = walks_.back();
        if (walk.next == walk.children.size()) {
            walks_.pop_back();
            continue;
        }
        const ExGuid& id = walk.children[walk.next++];
        const std::uint32_t container = walk.container;
        // Objects written one after the other mostly lie one after the other, and a first child
        // after its parent.
        const auto found = locate(id, plan_.size() > base ? plan_.back().found : held, end_);
        plan_.push_back(Planned{found, container});
        if (found == end_ || plan_.size() - base > elements_.size()) break;
        const Element& element = found->second;
        const bool paragraph = element.kind.is<Kind::Paragraph>();
        paragraphs += paragraph ? 1 : 0;
        if ((paragraph || element.kind.is<Kind::OutlineGroup>()) && !element.children.empty()) {
            walks_.push_back(
                Walk{element.children, 0, static_cast<std::uint32_t>(plan_.size() - 1)});
        }
    }
    walks_.resize(walks);
    return paragraphs;
}

Elements::const_iterator ContentReader::Impl::locate(const ExGuid& id,
                                                     Elements::const_iterator near,
                                                     Elements::const_iterator or_near) const {
    // Only equality is asked: a few steps too many cost less than ordering each identity.
    for (Elements::const_iterator at : {near, or_near}) {
        if (at == end_) continue;
        for (std::size_t step = 0; step < LOOK_AHEAD; ++step) {
            ++at;
            if (at == end_) break;
            if (at->first == id) return at;
        }
    }
    return elements_.find(id);
}

std::expected<Elements::const_iterator, Error> ContentReader::Impl::meet(
    const ExGuid& id, ErrorKind repeated, ErrorKind missing, Elements::const_iterator near,
    Elements::const_iterator or_near) {
    // An object that is not there cannot have been met before, so looking first refuses the same.
    const auto found = locate(id, near, or_near);
    if (found == end_) return fail(missing);
    if (!visited_.insert(found)) return fail(repeated);
    return found;
}

std::expected<const Element*, Error> ContentReader::Impl::style(const ExGuid& id) {
    const Element* found = text_.find(id);
    if (found == nullptr) return fail(ModelKind::MissingCanvasParagraphStyle);
    if (!found->kind.is<Kind::Style>()) return fail(ModelKind::CanvasParagraphStyleHasTheWrongType);
    return found;
}

Error ContentReader::Impl::refused_style(const ExGuid& id) {
    const auto found = style(id);
    quillmere_invariant(!found.has_value(), "a name the styles refused is no style");
    return found.error();
}

std::expected<void, Error> ContentReader::Impl::define_list(const ExGuid& id, bool list) {
    const Defined as = list ? Defined::List : Defined::Tag;
    if (const Defined* known = defined_.find(id); known != nullptr && *known == as) return {};
    // Mostly written next to the definition before, or to the content of their paragraph.
    const auto found = locate(id, last_definition_, last_content_);
    if (found == end_) return fail(ModelKind::MissingCanvasListOrTagDefinition);
    last_definition_ = found;
    const Element& element = found->second;
    const bool fits = list ? element.kind.is<Kind::List>() : element.kind.is<Kind::TagDefinition>();
    if (!fits) return fail(ModelKind::CanvasListOrTagDefinitionHasTheWrongType);
    // An identity recorded as something else is an element of that kind, which fails above.
    record(id, as, element);
    return {};
}

void ContentReader::Impl::record(const ExGuid& id, Defined as, const Element& element) {
    if (pending_.capacity() == 0) {
        // Room for the definitions of most pages, made when the first comes: a table grown in
        // the arena leaves its old room behind, and many pages define nothing.
        defined_.reserve(std::min<std::size_t>(elements_.size(), 128));
        pending_.reserve(16);
    }
    if (defined_.try_emplace(id, as).second) {
        pending_.push_back(Pending{id, as != Defined::Style, &element});
    }
}

void ContentReader::Impl::flush() {
    if (pending_.empty()) return;
    std::ranges::sort(pending_, {}, &Pending::id);
    std::vector<Definitions::value_type> merged;
    merged.reserve(definitions_.size() + pending_.size());
    // Definitions next to each other mostly have the one format, which they then share.
    SharedFormat format;
    auto old = definitions_.begin();
    for (const Pending& next : pending_) {
        while (old != definitions_.end() && old->first < next.id) {
            merged.push_back(std::move(*old++));
        }
        if (old != definitions_.end() && old->first == next.id) {
            if (!next.replace) {
                merged.push_back(std::move(*old++));
                continue;
            }
            ++old;
        }
        const Format& own = *next.element->format;
        if (!format.held() || !(*format == own)) format = own;
        merged.emplace_back(std::piecewise_construct, std::forward_as_tuple(next.id),
                            std::forward_as_tuple(next.element->kind, format));
    }
    while (old != definitions_.end()) merged.push_back(std::move(*old++));
    definitions_ = Definitions::from_sorted(std::move(merged));
    pending_.clear();
}

std::expected<void, Error> ContentReader::Impl::define_tags(std::span<const document::Tag> tags) {
    for (const auto& tag : tags) {
        if (!tag.definition) continue;
        if (auto done = define_list(*tag.definition, false); !done) return done;
    }
    return {};
}

std::expected<Layers::Id, Error> ContentReader::Impl::paragraph(
    Elements::const_iterator found, const std::optional<ExGuid>& parent, std::uint32_t level,
    Layers::Id context, std::uint64_t depth, std::vector<PageParagraph>& out) {
    const ExGuid& id = found->first;
    const Element& element = found->second;
    const auto& kind = *element.kind.get<Kind::Paragraph>();
    Layers::Id format = context;
    if (kind.paragraph_style) {
        const auto styled = text_.styled(*kind.paragraph_style, format);
        if (!styled) return std::unexpected(refused_style(*kind.paragraph_style));
        format = *styled;
    }
    format = layers().over(*element.format, format);
    std::optional<ExGuid> style_ref = kind.paragraph_style;

    if (element.contents.size() != 1) {
        return fail(ModelKind::ParagraphMustContainOneContentObject);
    }
    const ExGuid& content_id = element.contents.front();
    // Mostly written right after its paragraph, or after the content before it.
    ASSIGN_OR_RETURN(auto content_found, meet(content_id, ModelKind::RepeatedCanvasParagraphContent,
                              ModelKind::MissingCanvasParagraphContent, found, last_content_));
    last_content_ = content_found;
    const Element& content_element = (content_found)->second;

    // Made in place: the reads of a table's cells fill lists of their own.
    PageParagraph& paragraph = out.emplace_back();
    auto& content = paragraph.content.value;
    // Drawings and unsupported content carry none; the others carry their element's.
    const document::VectorBox<document::Tag>* content_tags = &content_element.tags;
    const Kind& content_kind = content_element.kind;
    if (content_kind.is<Kind::RichText>()) {
        auto& text = std::get<TextObject>(content);
        RETURN_IF_ERROR(rich_text(content_id, content_element, format, style_ref, text));
    } else if (content_kind.is<Kind::Table>()) {
        // The table is boxed, so it stays where it is while its cells' paragraphs are added.
        Table& table = *content.emplace<ParagraphContent::TableBox>().table;
        RETURN_IF_ERROR(this->table(content_id, content_element, format, depth, table));
    } else if (content_kind.is<Kind::Image>()) {
        ASSIGN_OR_RETURN(auto read, Image::read(revision_, content_id, content_element));
        content = std::move(read);
    } else if (content_kind.is<Kind::Attachment>()) {
        ASSIGN_OR_RETURN(auto read, Attachment::read(revision_, content_id, content_element));
        content = std::move(read);
    } else if (content_kind.is<Kind::Ink>()) {
        ASSIGN_OR_RETURN(auto read, ink::Ink::read(revision_, content_id, content_element));
        content = std::move(read);
        content_tags = nullptr;
    } else {
        content = unsupported(content_id, content_element);
        content_tags = nullptr;
    }

    for (const auto& list : kind.lists) {
        RETURN_IF_ERROR(define_list(list, true));
    }
    // Most paragraphs and contents carry no tags.
    if (!element.tags.empty()) {
        RETURN_IF_ERROR(define_tags(element.tags));
    }
    if (content_tags != nullptr && !content_tags->empty()) {
        RETURN_IF_ERROR(define_tags(*content_tags));
    }

    // Paragraphs in a row mostly name the same style, which is recorded once.
    if (style_ref && !(recorded_style_ && *recorded_style_ == *style_ref)) {
        ASSIGN_OR_RETURN(auto found_style, style(*style_ref));
        record(*style_ref, Defined::Style, *found_style);
        recorded_style_ = style_ref;
    }

    paragraph.id = id;
    paragraph.parent = parent;
    paragraph.level = level;
    paragraph.style = style_ref;
    paragraph.format = layers().shared(format);
    // Most paragraphs carry none of these; an empty list needs no copy.
    if (!kind.lists.empty()) paragraph.lists = {kind.lists.begin(), kind.lists.end()};
    if (!element.tags.empty()) paragraph.tags = element.tags;
    if (!content_element.media.empty()) paragraph.media.recordings = content_element.media;
    paragraph.media.time_ms = content_element.media_time;
    paragraph.collapsed = kind.collapse_state == std::uint8_t{1};
    return format;
}

std::expected<void, Error> ContentReader::Impl::rich_text(const ExGuid& id, const Element& element,
                                                          Layers::Id format,
                                                          std::optional<ExGuid>& style_ref,
                                                          TextObject& out) {
    const auto& kind = *element.kind.get<Kind::RichText>();
    if (kind.paragraph_style) style_ref = kind.paragraph_style;

    if (auto text = text_.read(id, element, format, out.text); !text) return text;
    ASSIGN_OR_RETURN(auto role, date_field(element));
    out.id = id;
    out.date_field = role;
    if (!element.tags.empty()) out.tags = element.tags;
    if (out.text.text.find("\xEF\xBF\xBC") != std::string::npos) {
        out.inline_ink = inline_ink(revision_, element);
    }
    return {};
}

std::expected<void, Error> ContentReader::Impl::table(const ExGuid& id, const Element& element,
                                                      Layers::Id format, std::uint64_t depth,
                                                      Table& out) {
    const auto& kind = *element.kind.get<Kind::Table>();
    const Layers::Id table_format = layers().over(*element.format, format);
    if (depth > MAX_TABLE_DEPTH) return fail(ModelKind::TablesAreNestedTooDeeply);

    const bool rows_agree = kind.rows && *kind.rows != 0 && *kind.rows == element.children.size();
    const bool columns_agree =
        kind.columns && *kind.columns != 0 && *kind.columns == kind.widths.size();
    const bool locks_agree = kind.locked.empty() || kind.locked.size() == kind.widths.size();
    bool widths_valid = true;
    for (const float width : kind.widths) {
        if (!std::isfinite(width) || !(width >= MIN_COLUMN_WIDTH)) widths_valid = false;
    }
    if (!rows_agree || !columns_agree || !locks_agree || !widths_valid) {
        return fail(ModelKind::TableDimensionsAreInconsistent);
    }

    out.id = id;
    out.rows.reserve(element.children.size());
    for (const auto& row_id : element.children) {
        ASSIGN_OR_RETURN(const auto found_row, meet(row_id, ModelKind::RepeatedCanvasTableRow,
                                    ModelKind::MissingCanvasTableRow, last_met_, last_content_));
        last_met_ = found_row;
        const Element& row = (found_row)->second;
        if (!row.kind.is<Kind::Row>() || row.children.size() != kind.widths.size()) {
            return fail(ModelKind::TableRowDimensionsAreInconsistent);
        }
        TableRow& table_row = out.rows.emplace_back();
        table_row.id = row_id;
        table_row.cells.reserve(row.children.size());
        for (const auto& cell_id : row.children) {
            ASSIGN_OR_RETURN(const auto found_cell,
                             meet(cell_id, ModelKind::RepeatedCanvasTableCell,
                                  ModelKind::MissingCanvasTableCell, last_met_, last_content_));
            last_met_ = found_cell;
            const Element& cell = found_cell->second;
            if (cell.children.empty()) return fail(ModelKind::TableCellHasNoParagraphs);
            const auto* cell_kind = cell.kind.get<Kind::Cell>();
            if (cell_kind == nullptr) return fail(ModelKind::TableRowContainsAnInvalidCell);
            // One more table around the cell's paragraphs.
            ASSIGN_OR_RETURN(
                auto read, this->read(cell, found_cell, layers().over(*cell.format, table_format),
                                      depth, nullptr));
            TableCell& table_cell = table_row.cells.emplace_back();
            table_cell.id = cell_id;
            table_cell.layout = *cell.layout;
            table_cell.indents = cell_kind->indents;
            table_cell.shading = cell_kind->shading;
            table_cell.paragraphs = std::move(read.paragraphs);
            table_cell.unsupported = std::move(read.unsupported);
            table_cell.grouped = std::move(read.grouped);
        }
    }
    out.columns.reserve(kind.widths.size());
    for (std::size_t i = 0; i < kind.widths.size(); ++i) {
        out.columns.push_back(TableColumn{kind.widths[i], !kind.locked.empty() && kind.locked[i]});
    }
    out.borders = kind.borders;
    out.layout = *element.layout;
    out.tags = element.tags.vector();
    return {};
}

std::expected<Paragraphs, store::Error> read_paragraphs(const document::Revision& revision,
                                                        const document::Element& parent,
                                                        const document::Format& context,
                                                        Definitions& definitions, Visited& visited,
                                                        std::uint64_t depth) {
    ContentReader reader(revision, definitions, visited);
    auto read = reader.read(parent, context, depth);
    reader.finish();
    return read;
}

std::expected<void, store::Error> define(const Elements& elements, const ExGuid& id, bool list,
                                         Definitions& definitions) {
    const auto found = elements.find(id);
    if (found == elements.end()) return fail(ModelKind::MissingCanvasListOrTagDefinition);
    const Element& element = found->second;
    const bool fits = list ? element.kind.is<Kind::List>() : element.kind.is<Kind::TagDefinition>();
    if (!fits) return fail(ModelKind::CanvasListOrTagDefinitionHasTheWrongType);
    // Made in its node when new; a definition recorded before is replaced.
    if (auto [at, added] = definitions.try_emplace(id, element.kind, *element.format); !added) {
        at->second = Definition{element.kind, *element.format};
    }
    return {};
}

}  // namespace onestore::page
