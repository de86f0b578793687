/*
 * Builds a Page from one stored page of a revision. Page::from_revision checks that the page
 * exists and is of the page kind, fills the page's own fields from it and from the optional
 * metadata element, then has a PageReader walk the canvas objects. The walk keeps its own stack
 * instead of recursing, and outlines met under a title area end up in that title rather than in
 * the page's list. The first refusal ends the read, so a caller gets a whole page or an error.
 * page_title and Page::identity_of answer from the same helpers without walking the canvas.
 */
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory_resource>
#include <span>
#include <utility>

#include "base/result/try.hpp"
#include "onestore/active/titles.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/page/own_fields.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/paragraphs.hpp"
#include "onestore/page/scratch.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {

namespace {

using document::Element;
using document::Kind;
using store::Error;
using store::ModelKind;

using onestore::revisions::METADATA_ROLE;

namespace property = store::property;

constexpr float POINTS_PER_HALF_INCH = 36.0F;

using store::fail;

// The first property `id` of the element's own set: its bytes, or an empty optional when it holds
// no bytes. Absent when the element has no such property.
struct Found {
    // Kept apart from `bytes` so that a caller can fall back when the property is missing yet
    // refuse the page when it is there in the wrong form.
    bool present = false;
    std::optional<std::span<const std::uint8_t>> bytes;
};

Found first(const Element& element, std::uint32_t id) {
    const document::Field* field = first_field(element, id);
    if (field == nullptr) return {};
    if (const auto* bytes = std::get_if<document::Field::Bytes>(&field->value)) {
        return Found{true, bytes->bytes};
    }
    return Found{true, std::nullopt};
}

// The first property `id` when it holds exactly `size` bytes.
std::optional<std::span<const std::uint8_t>> sized(const Element& element, std::uint32_t id,
                                                   std::size_t size) {
    const Found found = first(element, id);
    if (!found.bytes || found.bytes->size() != size) return std::nullopt;
    return found.bytes;
}

std::optional<std::uint32_t> u32_of(const Element& element, std::uint32_t id) {
    const auto bytes = sized(element, id, 4);
    if (!bytes) return std::nullopt;
    return bytes::load_u32(bytes->data());
}

std::optional<float> f32_of(const Element& element, std::uint32_t id) {
    const auto value = u32_of(element, id);
    if (!value) return std::nullopt;
    return std::bit_cast<float>(*value);
}

// Rule lines store colours with red and blue the other way round.
std::uint32_t rule_color(std::uint32_t stored) {
    // 0x00112233 becomes 0x00332211: green stays at 0x2200, 0x11 moves down to the low byte and
    // 0x33 up to the third. The top byte is dropped, whatever it held.
    return (stored & 0xFF00U) | ((stored >> 16) & 0xFFU) | ((stored & 0xFFU) << 16);
}

// Unlike a damaged page colour, damaged rule lines do not refuse the page: a needed part that is
// missing or of the wrong length leaves the page with no rule lines at all.
std::optional<RuleLines> stored_rule_lines(const Element& page) {
    if (!sized(page, property::RULE_LINES_KIND, 4)) return std::nullopt;
    VerticalRule vertical;
    // Only the value 1 makes a grid, which needs a spacing of its own; every other value falls to
    // the margin line, which needs just a colour.
    if (u32_of(page, property::RULE_LINES_VERTICAL_KIND) == 1U) {
        const auto spacing = f32_of(page, property::RULE_LINES_GRID_SPACING);
        const auto color = u32_of(page, property::RULE_LINES_VERTICAL_COLOR);
        if (!spacing || !color) return std::nullopt;
        vertical = Grid{*spacing, rule_color(*color)};
    } else {
        const auto color = u32_of(page, property::RULE_LINES_VERTICAL_COLOR);
        if (!color) return std::nullopt;
        vertical = MarginLine{rule_color(*color)};
    }
    const auto spacing = f32_of(page, property::RULE_LINES_SPACING);
    // Written as a negated comparison so that a NaN, which is greater than nothing, is turned away
    // along with zero and negatives.
    if (!spacing || !(*spacing > 0.0F)) return std::nullopt;
    const auto color = u32_of(page, property::RULE_LINES_COLOR);
    if (!color) return std::nullopt;
    return RuleLines{*spacing, rule_color(*color), std::move(vertical)};
}

// Null when the revision has no root in the metadata role, when that root names no element, or
// when the element is of another kind. Callers treat all three as a page without metadata.
const Element* metadata(const document::Revision& revision) {
    const auto root = revision.roots.find(METADATA_ROLE);
    if (root == revision.roots.end()) return nullptr;
    const auto found = revision.elements.find(root->second);
    if (found == revision.elements.end() || !found->second.kind.is<Kind::Metadata>()) {
        return nullptr;
    }
    return &found->second;
}

// A pending page object; `title` is the index in `objects` of the title area it lies in.
struct Pending {
    ExGuid id;
    std::optional<std::size_t> title;
};

void push(std::pmr::vector<Pending>& work, std::span<const ExGuid> ids,
          std::optional<std::size_t> title) {
    // Pushed backwards because the stack is popped from its end: ids A, B, C go in as C, B, A and
    // come out as A, B, C.
    for (auto it = ids.rbegin(); it != ids.rend(); ++it) work.push_back(Pending{*it, title});
}

// Room for the objects most pages meet.
constexpr std::size_t EXPECTED_OBJECTS = 256;

// Reads the canvas of one page. A reader serves a single call of `objects`, because that call
// moves the definitions out and leaves the visited set filled.
class PageReader {
  public:
    explicit PageReader(const document::Revision& revision)
        : revision_(revision),
          visited_(&arena_),
          contents_(revision, definitions_, visited_, &arena_) {
        // A page meets a part of its revision's objects, often a small one: the set grows past
        // this rather than clearing room for every object of a long history.
        visited_.reserve(std::min<std::size_t>(revision.elements.size(), EXPECTED_OBJECTS));
    }

    [[nodiscard]] std::expected<void, Error> objects(const Element& page, Page& out);

  private:
    [[nodiscard]] std::expected<Outline, Error> outline(Elements::const_iterator found,
                                                        Title* title);

    // Nearly every page fits the first block of its scratch, which spares the heap a large
    // request per page.
    std::array<std::byte, 32768> first_block_;
    // Declared ahead of the members that draw on it, so it is built before them and destroyed
    // after them. The definitions are not given it, since they move into the page and outlive the
    // reader.
    Scratch arena_{first_block_};
    const document::Revision& revision_;
    Visited visited_;
    Definitions definitions_;
    ContentReader contents_;
};

std::expected<void, Error> PageReader::objects(const Element& page, Page& out) {
    std::pmr::vector<Pending> work(&arena_);
    work.reserve(page.structure.size() + page.children.size());
    push(work, page.structure, std::nullopt);
    // Pushed last and so popped first: with structure S and children A and B the objects come out
    // as A, B, S.
    push(work, page.children, std::nullopt);
    // Each of them is one object or refuses the page; a title area's children are its outlines.
    out.objects.reserve(work.size());
    while (!work.empty()) {
        const Pending next = work.back();
        work.pop_back();
        // An object that is not there cannot have been met before.
        const auto found = revision_.elements.find(next.id);
        if (found == revision_.elements.end()) return fail(ModelKind::MissingCanvasPageObject);
        // This also ends any cycle: an object that leads back to one already read is refused here
        // instead of being walked again.
        if (!visited_.insert(found)) return fail(ModelKind::RepeatedCanvasPageObject);
        const Element& element = found->second;
        const Kind& kind = element.kind;
        if (next.title && !kind.is<Kind::Outline>()) {
            return fail(ModelKind::CanvasTitleChildIsNotAnOutline);
        }
        if (kind.is<Kind::Title>()) {
            auto& title = out.objects.emplace_back(
                PageObject{Title{next.id, std::nullopt, *element.layout, {}}});
            std::get<Title>(title.value).outlines.reserve(element.children.size());
            // The title goes along as an index, which holds wherever the list's storage lies. Its
            // outlines now lie on top of the stack, so they are read before the rest of the page.
            push(work, element.children, out.objects.size() - 1);
        } else if (kind.is<Kind::Outline>()) {
            Title* title = next.title ? &std::get<Title>(out.objects[*next.title].value) : nullptr;
            ASSIGN_OR_RETURN(auto read, outline(found, title));
            if (title != nullptr) {
                title->outlines.push_back(std::move(read));
            } else {
                out.objects.push_back(PageObject{std::move(read)});
            }
        } else if (kind.is<Kind::Ink>()) {
            ASSIGN_OR_RETURN(auto read, ink::Ink::read(revision_, next.id, element));
            out.objects.push_back(PageObject{std::move(read)});
        } else if (kind.is<Kind::Image>()) {
            if (auto defined = contents_.define_tags(element.tags); !defined) return defined;
            ASSIGN_OR_RETURN(auto read, Image::read(revision_, next.id, element));
            out.objects.push_back(PageObject{std::move(read)});
        } else if (kind.is<Kind::Attachment>()) {
            if (auto defined = contents_.define_tags(element.tags); !defined) return defined;
            ASSIGN_OR_RETURN(auto read, Attachment::read(revision_, next.id, element));
            out.objects.push_back(PageObject{std::move(read)});
        } else {
            out.objects.push_back(PageObject{Unsupported{next.id, element.jcid, *element.layout}});
        }
    }
    contents_.finish();
    out.definitions = std::move(definitions_);
    return {};
}

std::expected<Outline, Error> PageReader::outline(Elements::const_iterator found, Title* title) {
    const ExGuid& id = found->first;
    const Element& element = found->second;
    // The date mark counts just inside a title area; on any other outline it is passed over. A
    // title area takes one date, and a second marked outline refuses the page.
    if (title != nullptr && has_mark(element, property::IS_TITLE_DATE_TRUE)) {
        if (title->date) return fail(ModelKind::PageHasMoreThanOneDateField);
        title->date = id;
    }
    Outline out;
    out.id = id;
    if (const Found width = first(element, property::LAYOUT_MINIMUM_OUTLINE_WIDTH); width.present) {
        if (!width.bytes || width.bytes->size() != 4) {
            return fail(ModelKind::InvalidCanvasMinimumOutlineWidth);
        }
        // The stored width counts half inches: 2.5 becomes 90 points. The check comes after the
        // multiplication so that a product that overflows to infinity is refused as well as a NaN,
        // zero or negative width.
        const float points =
            std::bit_cast<float>(bytes::load_u32(width.bytes->data())) * POINTS_PER_HALF_INCH;
        if (!std::isfinite(points) || !(points > 0.0F)) {
            return fail(ModelKind::InvalidCanvasMinimumOutlineWidth);
        }
        out.min_width = points;
    }
    // The outline holds the title when it or one of its element children carries the mark; the
    // children are looked at as they are read.
    const bool marked = has_mark(element, property::IS_TITLE_TEXT_TRUE);
    bool child_marked = false;
    ASSIGN_OR_RETURN(auto read,
                     contents_.read(found, *element.format, 0, marked ? nullptr : &child_marked));
    out.title = marked || child_marked;
    out.layout = *element.layout;
    out.indents = element.kind.get<Kind::Outline>()->indents;
    out.paragraphs = std::move(read.paragraphs);
    out.unsupported = std::move(read.unsupported);
    out.grouped = std::move(read.grouped);
    return out;
}

}  // namespace

namespace {

// The title of the metadata `meta`, else the page record's own; either may be null.
std::optional<std::string_view> title_in(const Element* meta, const Kind::Page* record) {
    // A metadata title wins as soon as it is set; the page record is asked just when it is not.
    // The result is a view, not a copy, so the stored text must outlive it.
    if (meta != nullptr) {
        if (const auto& title = meta->kind.get<Kind::Metadata>()->title) return *title;
    }
    if (record == nullptr || !record->alternate_title) return std::nullopt;
    return *record->alternate_title;
}

std::optional<Guid> identity_in(const Element* meta) {
    if (meta == nullptr) return std::nullopt;
    const auto bytes = sized(*meta, property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, 16);
    if (!bytes) return std::nullopt;
    Guid out{};
    std::memcpy(out.data(), bytes->data(), out.size());
    return out;
}

}  // namespace

std::optional<std::string_view> page_title(const document::Revision& revision, const ExGuid& page) {
    const Element* meta = metadata(revision);
    // Asked first without a page record, so a metadata title is found even when `page` names no
    // element. A missing page, or an element of another kind, gives no title here, where
    // from_revision would refuse.
    if (auto title = title_in(meta, nullptr)) return title;
    const auto found = revision.elements.find(page);
    if (found == revision.elements.end()) return std::nullopt;
    return title_in(meta, found->second.kind.get<Kind::Page>());
}

std::optional<Guid> Page::identity_of(const document::Revision& revision) {
    return identity_in(metadata(revision));
}

std::expected<Page, store::Error> Page::from_revision(const document::Revision& revision,
                                                      const ExGuid& page) {
    const auto found = revision.elements.find(page);
    if (found == revision.elements.end()) return fail(ModelKind::MissingCanvasPage);
    const Element& element = found->second;
    const auto* record = element.kind.get<Kind::Page>();
    if (record == nullptr) return fail(ModelKind::CanvasRootIsNotAPage);
    const Element* meta = metadata(revision);

    Page out;
    // A page with no title on either side goes on with empty text. The title passes through
    // without_fields here, while page_title returns it as stored.
    out.title = edit::without_fields(title_in(meta, record).value_or(std::string_view{}));
    out.identity = identity_in(meta);
    if (meta != nullptr) {
        if (const Found created = first(*meta, property::TOPOLOGY_CREATION_TIME_STAMP);
            created.present) {
            if (!created.bytes || created.bytes->size() != 8) {
                return fail(ModelKind::PageCreationDateIsDamaged);
            }
            out.created = bytes::load_u64(created.bytes->data());
        }
    }
    out.margin_origin = {record->margin_origin_x.value_or(DEFAULT_MARGIN_ORIGIN.x),
                         record->margin_origin_y.value_or(DEFAULT_MARGIN_ORIGIN.y)};
    out.rtl = record->rtl.value_or(false);
    if (const Found color = first(element, property::PAGE_COLOR); color.present) {
        if (!color.bytes || color.bytes->size() != 4) return fail(ModelKind::PageColorIsDamaged);
        out.color = bytes::load_u32(color.bytes->data());
    }
    out.rule_lines = stored_rule_lines(element);

    PageReader reader(revision);
    RETURN_IF_ERROR(reader.objects(element, out));
    return out;
}

}  // namespace onestore::page
