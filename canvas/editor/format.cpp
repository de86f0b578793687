/*
 * Converts between the editor's list styles and note tags and the definitions stored on a page,
 * and restyles and locates paragraphs for formatting. List styles are indexes into two constant
 * tables, which `list_definition` and `ListStyle::of` map in opposite directions. For tags,
 * `NoteTag::definition` builds a definition, `define_tag` gives it an identity in the page's map,
 * and `retag` changes the references to it. `selected` and `leaves_mut` turn positions into places
 * in the paragraph tree.
 */
#include "canvas/editor/format.hpp"

#include "base/result/try.hpp"
#include "canvas/document/document.hpp"
#include "canvas/editor/text_outline.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/os/clock.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/outline/paragraph.hpp"
#include "onestore/write/stamps.hpp"

namespace canvas::editor::format {

namespace {

using namespace std::string_view_literals;
using onestore::document::Format;
using onestore::document::Kind;
using onestore::document::Tag;
using onestore::document::VectorBox;
using onestore::page::Definition;
using onestore::page::Definitions;
using onestore::revisions::ExGuid;

// Symbol faces map these code points to their own pictures.
constexpr std::array<BulletRow, ListStyle::BULLETS> BULLET_ROWS = {{
    {"Wingdings", U'\u006C', 3},    {"Symbol", U'\u00B7', 1},       {"Calibri", U'\u2022', 1},
    {"Courier New", U'\u25CB', 4},  {"Wingdings 2", U'\u009D', 6},  {"Wingdings 2", U'\u009C', 5},
    {"Wingdings", U'\u00B2', 13},   {"Tahoma", U'\u25CA', 14},      {"Wingdings", U'\u0077', 15},
    {"Wingdings 2", U'\u00AE', 34}, {"Wingdings", U'\u0076', 16},   {"Arial", U'\u25AA', 7},
    {"Verdana", U'\u25AB', 8},      {"Wingdings", U'\u00A7', 9},    {"Arial", U'\u25A1', 10},
    {"Wingdings 3", U'\u007D', 11}, {"Arial", U'\u25BA', 12},       {"Arial", U'\u2192', 21},
    {"Symbol", U'\u00DE', 22},      {"Arial", U'\u003E', 20},       {"Wingdings", U'\u00D8', 23},
    {"Arial", U'\u002A', 24},       {"Wingdings", U'\u00AD', 17},   {"Wingdings", U'\u00AE', 19},
    {"Wingdings", U'\u00AF', 18},   {"Arial", U'\u002D', 25},       {"Arial", U'\u2013', 26},
    {"Arial", U'\u2014', 27},       {"Wingdings", U'\u004A', 28},   {"Wingdings", U'\u004B', 29},
    {"Wingdings", U'\u004C', 30},   {"Wingdings", U'\u00FC', 31},   {"Wingdings", U'\u0028', 32},
    {"Wingdings", U'\u002A', 33},
}};

// U+FFFD, then the format code: 0 decimal, 1 and 2 upper and lower Roman, 3 and 4 upper and lower
// letters, 5 ordinal, 6 cardinal text, 7 ordinal text. The sv literals keep the U+0000 codes.
constexpr std::array<std::string_view, ListStyle::NUMBERS> NUMBER_FORMATS = {
    "\xEF\xBF\xBD\x00."sv,  "\xEF\xBF\xBD\x05."sv,  "\xEF\xBF\xBD\x04."sv,  "\xEF\xBF\xBD\x03."sv,
    "\xEF\xBF\xBD\x02."sv,  "\xEF\xBF\xBD\x01."sv,  "\xEF\xBF\xBD\x00)"sv,  "\xEF\xBF\xBD\x04)"sv,
    "\xEF\xBF\xBD\x03)"sv,  "\xEF\xBF\xBD\x02)"sv,  "\xEF\xBF\xBD\x01)"sv,  "(\xEF\xBF\xBD\x00)"sv,
    "(\xEF\xBF\xBD\x03)"sv, "(\xEF\xBF\xBD\x04)"sv, "(\xEF\xBF\xBD\x02)"sv, "(\xEF\xBF\xBD\x01)"sv,
    "\xEF\xBF\xBD\x06."sv,  "\xEF\xBF\xBD\x07."sv,  "\xEF\xBF\xBD\x00-"sv,
};

constexpr std::uint32_t AUTOMATIC = 0xFF000000;
constexpr float DEFAULT_SIZE = 11.0f;

struct BuiltInTag {
    std::string_view label;
    std::uint16_t shape;
    std::optional<std::uint32_t> highlight;
};

constexpr std::array<BuiltInTag, 29> BUILT_IN_TAGS = {{
    {"To Do", 3, {}},
    {"Important", 13, {}},
    {"Question", 15, {}},
    {"Remember for later", 0, 0x00FFFF},
    {"Definition", 0, 0x00FF00},
    {"Highlight", 136, {}},
    {"Contact", 118, {}},
    {"Address", 23, {}},
    {"Phone number", 18, {}},
    {"Web site to visit", 125, {}},
    {"Idea", 21, {}},
    {"Password", 131, {}},
    {"Critical", 17, {}},
    {"Project A", 100, {}},
    {"Project B", 101, {}},
    {"Movie to see", 122, {}},
    {"Book to read", 132, {}},
    {"Music to listen to", 121, {}},
    {"Source for article", 125, {}},
    {"Remember for blog", 24, {}},
    {"Discuss with <Person A>", 94, {}},
    {"Discuss with <Person B>", 94, {}},
    {"Discuss with manager", 95, {}},
    {"Send in e-mail", 106, {}},
    {"Schedule meeting", 12, {}},
    {"Call back", 12, {}},
    {"To Do priority 1", 28, {}},
    {"To Do priority 2", 71, {}},
    {"Client request", 8, {}},
}};

// The tag definition a reference names on the page, if any.
const Kind::TagDefinition* tag_definition_of(const Tag& tag, const Definitions& definitions) {
    if (!tag.definition) return nullptr;
    const auto found = definitions.find(*tag.definition);
    if (found == definitions.end()) return nullptr;
    return found->second.kind.get<Kind::TagDefinition>();
}

// Compares the whole kind by value, not the id, so references to two ids with equal kinds both
// match. The definition's format plays no part.
bool names_kind(const Tag& tag, const Definitions& definitions, const Kind& kind) {
    if (!tag.definition) return false;
    const auto found = definitions.find(*tag.definition);
    return found != definitions.end() && found->second.kind == kind;
}

}  // namespace

std::span<const BulletRow> bullet_rows() {
    return BULLET_ROWS;
}

std::span<const std::string_view> number_formats() {
    return NUMBER_FORMATS;
}

std::string bullet_character(const BulletRow& row) {
    std::string out;
    base::unicode::append_utf8(out, row.character);
    return out;
}

// Reads a style back from a stored list. Whether a bullet id is present picks the table, and a
// list that matches no row gives none, so callers must allow for lists outside the tables.
std::optional<ListStyle> ListStyle::of(const Kind& kind) {
    const auto* list = kind.get<Kind::List>();
    if (list == nullptr || !list->format.has_value()) return std::nullopt;
    const std::string_view format = *list->format;
    if (!list->bullet.has_value()) {
        // The row's index is the style number: `(`, U+FFFD, code 0, `)` is found at 11. Moving
        // rows would change what existing indexes mean.
        const auto row = std::ranges::find(NUMBER_FORMATS, format);
        if (row == NUMBER_FORMATS.end()) return std::nullopt;
        return Number(static_cast<std::size_t>(row - NUMBER_FORMATS.begin()));
    }
    if (!list->font.has_value()) return std::nullopt;
    const std::string_view font = *list->font;
    const std::uint16_t bullet = *list->bullet;
    for (std::size_t at = 0; at < BULLET_ROWS.size(); ++at) {
        const BulletRow& row = BULLET_ROWS[at];
        // Face, id and character must all agree, because single values repeat: id 1 belongs to
        // both the Symbol and Calibri rows, and U+00AE to Wingdings 2 and Wingdings.
        if (row.face == font && row.id == bullet && bullet_character(row) == format)
            return Bullet(at);
    }
    return std::nullopt;
}

// A bullet's face is part of the list kind, whereas a number takes its face and language from
// `base` through the format. The size follows `base` in both cases, or is 11 when it has none.
Definition list_definition(ListStyle style, const Format& base) {
    const float size = base.font_size.value_or(DEFAULT_SIZE);
    Kind::List list;
    Format format;
    format.font_size = size;
    format.color = AUTOMATIC;
    if (style.variant() == ListStyle::Variant::Bullet) {
        quillmere_invariant(style.index() < BULLET_ROWS.size(), "a bullet style is in its table");
        const BulletRow& row = BULLET_ROWS[style.index()];
        list.font = std::string(row.face);
        list.format = bullet_character(row);
        list.bullet = row.id;
    } else {
        quillmere_invariant(style.index() < NUMBER_FORMATS.size(),
                            "a number style is in its table");
        list.format = std::string(NUMBER_FORMATS[style.index()]);
        format.font = base.font;
        format.language = base.language;
        // Written out as false whatever `base` says, so bold text still gets a plain number.
        format.bold = false;
        format.italic = false;
    }
    return {Kind(std::move(list)), std::move(format)};
}

std::vector<NoteTag> NoteTag::defaults() {
    std::vector<NoteTag> out;
    out.reserve(BUILT_IN_TAGS.size());
    for (const BuiltInTag& row : BUILT_IN_TAGS) {
        NoteTag tag{std::string(row.label), row.shape, {}, row.highlight, {}};
        // Highlighting tags also set black text, so that it reads on the highlight.
        if (row.highlight) tag.color = 0x000000;
        out.push_back(std::move(tag));
    }
    return out;
}

// `art` is not carried over and the format stays empty. The colours belong to the kind, so they
// count when `define_tag` looks for an equal definition.
Definition NoteTag::definition(const NoteTag& tag, std::uint16_t action_type) {
    Kind::TagDefinition kind;
    kind.label = tag.label;
    kind.action_type = action_type;
    kind.shape = tag.shape;
    kind.color = tag.color;
    kind.highlight = tag.highlight;
    return {Kind(std::move(kind)), Format{}};
}

NoteTag NoteTag::stored(NoteTag tag) {
    tag.art.reset();
    return tag;
}

bool is_check_box(std::uint16_t shape) {
    // Layout draws the tick; a completed icon is ticked exactly when the shape has a box.
    const auto icon = outline::TagIcon::of(shape, true);
    return icon && icon->checked;
}

std::expected<ExGuid, EditError> define_tag(Definitions& definitions, Definition definition,
                                            const IdentitySource& draw) {
    // An equal kind is reused, so defining one tag twice adds one entry. An identity is drawn only
    // when nothing matches, and a failed draw leaves the map unchanged.
    for (const auto& [id, existing] : definitions)
        if (existing.kind == definition.kind) return id;
    ASSIGN_OR_RETURN(auto id, draw());
    definitions.emplace(id, std::move(definition));
    return id;
}

// Adds or removes one tag across two tag lists. `kind` must be a tag definition, otherwise nothing
// happens; a request holding a NewTag adds, and anything else removes.
void retag(const Definitions& definitions, VectorBox<Tag>& own, VectorBox<Tag>& content,
           const Kind& kind, const TagRequest& request) {
    const auto* tag_kind = kind.get<Kind::TagDefinition>();
    if (tag_kind == nullptr) return;
    const auto* added = std::get_if<NewTag>(&request);
    if (added == nullptr) {
        // Removal asks for an equal kind, so a tag with the same action type but another label
        // stays.
        const auto named = [&](const Tag& tag) { return names_kind(tag, definitions, kind); };
        erase_if(own, named);
        erase_if(content, named);
        return;
    }
    // Adding replaces by action type instead: a new tag pushes out those of the same type even if
    // label and shape differ. A reference whose definition is not in the map matches nothing and
    // is kept.
    const auto same_action = [&](const Tag& tag) {
        const auto* definition = tag_definition_of(tag, definitions);
        return definition != nullptr && definition->action_type == tag_kind->action_type;
    };
    erase_if(own, same_action);
    erase_if(content, same_action);
    Tag tag;
    tag.definition = added->definition;
    tag.created = added->created;
    // A tag with a box starts open, without a completion time; one without a box has nothing to
    // tick and is recorded as completed when created.
    if (is_check_box(added->shape)) {
        tag.status = 0;
        tag.completed = 0;
    } else {
        tag.status = 1;
        tag.completed = added->created;
    }
    // The new tag goes to the front of `content`, even when the one it replaces was in `own`.
    content.insert(content.begin(), std::move(tag));
}

// None when the instant cannot be converted to timestamps, so callers must handle a missing time.
std::optional<std::uint32_t> time32_of(std::chrono::nanoseconds since_unix_epoch) {
    const auto stamps = onestore::create::timestamps_of_system_time(since_unix_epoch);
    if (!stamps) return std::nullopt;
    return stamps->time32;
}

std::optional<std::uint32_t> time32() {
    return time32_of(base::os::system_time());
}

}  // namespace canvas::editor::format

namespace canvas::editor::format {

namespace {

using onestore::page::PageParagraph;
using onestore::page::text::Paragraph;

bool set_true(const std::optional<bool>& flag) { return flag.value_or(false); }

// Copies the style-given fields of `from` into `to`; with `keep`, only where `to` has none or
// has the old style's value.
template <class Keep>
void take_style_fields(Format& to, const Format& from, Keep keep) {
    // `field` is a pointer to member, so one lambda serves fields of different types. Unless it is
    // kept, a field unset in `from` is cleared in `to` as well.
    const auto take = [&](auto field) {
        if (!keep(field)) to.*field = from.*field;
    };
    take(&Format::font);
    take(&Format::font_size);
    take(&Format::color);
    take(&Format::highlight);
    take(&Format::space_before);
    take(&Format::space_after);
    take(&Format::line_spacing);
    take(&Format::bold);
    take(&Format::italic);
    take(&Format::underline);
    take(&Format::strike);
    take(&Format::superscript);
    take(&Format::subscript);
}

}  // namespace

// Moves a paragraph from style `old` to `made` span by span. Fields outside the style list, such
// as language and math, survive. `old` matters just for math and embedded-object spans; the others
// take every style field from `made`.
Paragraph styled(const Paragraph& paragraph, const Format& old, const Format& made) {
    std::vector<onestore::page::text::Run> runs;
    runs.reserve(paragraph.spans.size());
    std::uint64_t at = 0;
    for (const auto& span : paragraph.spans) {
        Format f = *span.format;
        if (set_true(f.math) || set_true(f.embedded_object)) {
            const Format own = f;
            // A value differing from the old style counts as the span's own. With size 11 in `old`
            // and 14 in `made`, a math span at 11 or with no size becomes 14, while one at 20
            // stays 20.
            take_style_fields(f, made, [&](auto field) {
                const auto& mine = own.*field;
                return mine.has_value() && !(old.*field == mine);
            });
        } else {
            take_style_fields(f, made, [](auto) { return false; });
        }
        runs.push_back({paragraph.text.substr(at, span.end - at), std::move(f)});
        at = span.end;
    }
    return Paragraph::from_runs(std::move(runs));
}

// Orders the two ends, then resolves each to a paragraph id with a byte offset, and finds the
// first and last paragraph positions that cover them.
std::expected<Selected, EditError> selected(const document::TextDocument& document,
                                            const Selection& selection) {
    using EditKind = EditError::Kind;
    auto start = std::min(selection.positions[0], selection.positions[1]);
    auto end = std::max(selection.positions[0], selection.positions[1]);
    // An end at the very start of a later paragraph selects none of its text, so it steps back to
    // the end of the one before: {5, 0} becomes {4, length}. Without this, paragraph 5 would count
    // as selected. `equation::widen` can produce such an end.
    if (end.offset == 0 && end.paragraph > start.paragraph) {
        const auto* before = document.paragraph(end.paragraph - 1);
        if (before == nullptr) return std::unexpected(EditError{EditKind::InvalidRange});
        const auto length = onestore::page::text::utf16_length(before->text);
        if (length > document::MAX_TEXT_UNITS)
            return std::unexpected(EditError{EditKind::TextTooLong});
        end = {end.paragraph - 1, static_cast<std::uint32_t>(length)};
    }
    const auto a = document.leaf(start.paragraph);
    const auto b = document.leaf(end.paragraph);
    if (!a || !b) return std::unexpected(EditError{EditKind::InvalidRange});
    Selected out;
    // Within one cell the positions count inside that cell. Otherwise an end in a cell is lifted
    // to its root, so a selection from one cell into another covers the table as a whole.
    if (a->container && a->container == b->container) {
        out.in_one_cell = true;
        out.container = a->container;
        out.first = a->position;
        out.last = b->position;
    } else {
        const auto top = [&](const document::WalkEntry& e) -> std::expected<std::size_t, EditError> {
            if (!e.container) return e.position;
            return document.root(*e.container);
        };
        ASSIGN_OR_RETURN(const auto first, top(*a));
        ASSIGN_OR_RETURN(const auto last, top(*b));
        out.first = first;
        out.last = last;
    }
    // Fails on a leaf that holds no text, since a text offset has no meaning there.
    const auto byte_of = [](const document::WalkEntry& e,
                            std::uint32_t offset) -> std::expected<std::size_t, EditError> {
        const auto* text = e.paragraph->content.get_if<onestore::page::TextObject>();
        if (text == nullptr) return std::unexpected(EditError{EditKind::InvalidRange});
        return Paragraph::byte_offset(text->text.text, offset);
    };
    const auto sb = byte_of(*a, start.offset);
    if (!sb) return std::unexpected(EditError{EditKind::InvalidRange});
    const auto eb = byte_of(*b, end.offset);
    if (!eb) return std::unexpected(EditError{EditKind::InvalidRange});
    out.start = {a->paragraph->id, *sb};
    out.end = {b->paragraph->id, *eb};
    return out;
}

// Collects text paragraphs in document order, descending into table cells at any depth and
// skipping other content. The pointers refer into the given paragraphs, so adding or removing
// paragraphs in those lists can leave them dangling.
std::vector<PageParagraph*> leaves_mut(std::span<PageParagraph> paragraphs) {
    std::vector<PageParagraph*> out;
    const auto walk = [&](auto& self, std::span<PageParagraph> list) -> void {
        for (auto& p : list) {
            if (p.content.get_if<onestore::page::TextObject>() != nullptr) {
                out.push_back(&p);
            } else if (auto* table = p.content.table()) {
                for (auto& row : table->rows)
                    for (auto& cell : row.cells) self(self, cell.paragraphs);
            }
        }
    };
    walk(walk, paragraphs);
    return out;
}

}  // namespace canvas::editor::format
