// The edit builders: replacing a text range, joining two leaves, cutting across tables, and the
// re-parenting of the paragraphs after an edited range. They read the document and return an
// edit; only `apply` changes a document.

#include <algorithm>
#include <limits>
#include <optional>
#include <string_view>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/document/document.hpp"
#include "onestore/page/text/fail.hpp"

namespace canvas::document {

namespace {

using onestore::document::Format;
using onestore::page::TableCell;
using onestore::page::TextObject;
using onestore::page::text::Paragraph;
using onestore::page::text::Run;
using onestore::page::text::Span;
using Kind = EditError::Kind;

// All four markers are three bytes long in UTF-8, which the three-byte comparisons below rely on.
constexpr std::string_view OBJECT = "\xEF\xBF\xBC";      // U+FFFC
constexpr std::string_view LINK_FIELD = "\xEF\xB7\x9F";  // U+FDDF
constexpr std::string_view ZONE_OPEN = "\xEF\xB7\x90";   // U+FDD0
constexpr std::string_view ZONE_CLOSE = "\xEF\xB7\xAF";  // U+FDEF

using onestore::page::text::fail;

const Paragraph& text_of(const PageParagraph& p) {
    const auto* text = p.content.get_if<TextObject>();
    quillmere_invariant(text != nullptr, "a leaf is a text paragraph");
    return text->text;
}

Paragraph& text_of(PageParagraph& p) {
    auto* text = p.content.get_if<TextObject>();
    quillmere_invariant(text != nullptr, "a leaf is a text paragraph");
    return text->text;
}

// The span that holds byte `at`: the first whose end lies beyond it.
const Span* span_holding(const Paragraph& text, std::uint64_t at) {
    // A byte on a boundary belongs to the later span: with span ends 3 and 7, byte 2 is in the
    // first span, byte 3 in the second, and byte 7 in none, which gives null.
    for (const auto& span : text.spans)
        if (span.end > at) return &span;
    return nullptr;
}

// An unset flag counts as off.
bool set_true(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

// Counts the opening and closing markers that lie wholly before byte `at`. For an opening marker,
// "x" and a closing marker, byte 4 is inside the zone and byte 7 is past it.
bool in_open_zone(std::string_view text, std::size_t at) {
    std::int64_t open = 0;
    for (std::size_t i = 0; i + 3 <= at; ++i) {
        const auto piece = text.substr(i, 3);
        if (piece == ZONE_OPEN) ++open;
        if (piece == ZONE_CLOSE) --open;
    }
    return open > 0;
}

// Offsets in this code count UTF-16 units, not bytes, so a text's end offset must come from here
// rather than from `text.size()`.
[[nodiscard]] std::expected<std::uint32_t, EditError> length_of(const Paragraph& text) {
    const auto units = onestore::page::text::utf16_length(text.text);
    if (units > MAX_TEXT_UNITS) return fail(Kind::TextTooLong);
    return static_cast<std::uint32_t>(units);
}

// Puts `tail` after `text`; an empty tail string adds nothing, whatever its spans say.
[[nodiscard]] std::expected<void, EditError> append(Paragraph& text, Paragraph tail) {
    if (tail.text.empty()) return {};
    RETURN_IF_ERROR(text.append(std::move(tail)));
    return {};
}

// The first text paragraph among `paragraphs`, nested tables included.
const PageParagraph* first_text(std::span<const PageParagraph> paragraphs) {
    auto walk = leaves(descendants(paragraphs));
    const auto entry = walk.next();
    return entry ? entry->paragraph : nullptr;
}

// The level of the paragraphs at the top of a container (those without a parent); 1 when none.
std::uint32_t top_level(std::span<const PageParagraph> paragraphs) {
    std::optional<std::uint32_t> top;
    for (const PageParagraph& p : paragraphs)
        if (!p.parent) top = std::min(top.value_or(p.level), p.level);
    return top.value_or(1);
}

// The edit of one container from `first`'s paragraph through the one at `last` and the adopted
// paragraphs after it: `made`, then `adopted`.
DocumentEdit edit_through(const WalkEntry& first, std::size_t last, std::vector<PageParagraph> made,
                          std::vector<PageParagraph> adopted) {
    DocumentEdit edit;
    edit.container = first.container;
    edit.start = first.position;
    // The adopted paragraphs are changed copies of those directly after `last`, so the replaced
    // range must cover their originals too: with `last` 4 and two adopted, `end` is 7. Leaving
    // them out would duplicate them.
    edit.end = last + 1 + adopted.size();
    edit.paragraphs = std::move(made);
    edit.paragraphs.insert(edit.paragraphs.end(), std::make_move_iterator(adopted.begin()),
                           std::make_move_iterator(adopted.end()));
    return edit;
}

}  // namespace

// Tells whether a split or merge at these offsets would disturb embedded content. It looks for an
// object mark just before the start offset, for one anywhere after the end offset, and for a cut
// inside a math zone. Offsets that do not map to a byte position are refused.
std::expected<bool, EditError> moves_object(const Paragraph& start, std::uint32_t start_offset,
                                            const Paragraph& end, std::uint32_t end_offset) {
    const auto g = Paragraph::byte_offset(start.text, start_offset);
    const auto c = Paragraph::byte_offset(end.text, end_offset);
    if (!g || !c) return fail(Kind::InvalidRange);
    const std::string_view start_text = start.text;
    const std::string_view end_text = end.text;
    // The length test comes first because `*g - 3` would wrap below zero on a shorter prefix.
    if (*g >= 3 && start_text.substr(*g - 3, 3) == OBJECT) return true;
    if (end_text.substr(*c).find(OBJECT) != std::string_view::npos) return true;
    // The math test needs text on both sides of the range, so it is skipped when nothing precedes
    // the start or nothing follows the end.
    if (start_offset != 0 && *c != end_text.size()) {
        ASSIGN_OR_RETURN(const auto before, start.format_at(start_offset));
        const Span* after = span_holding(end, *c);
        if (set_true(before.get().math) && after != nullptr && set_true(after->format->math)) {
            // Math on both sides is not enough by itself: a zone must still be open at the start
            // cut or at the end cut.
            if (in_open_zone(start_text, *g)) return true;
            return *c > 0 && in_open_zone(end_text, *c);
        }
    }
    return false;
}

// Tells whether `offset` falls inside a hyperlink, which means that the bytes on both sides of it
// are in hyperlink spans. Offset 3 in a link reading "abcdef" divides it; offset 0 never does.
std::expected<bool, EditError> divides_link(const Paragraph& text, std::uint32_t offset) {
    const auto b = Paragraph::byte_offset(text.text, offset);
    if (!b) return fail(Kind::InvalidRange);
    // Nothing stands before the first byte, and `*b - 1` below would wrap.
    if (*b == 0) return false;
    const Span* before = span_holding(text, *b - 1);
    const Span* after = span_holding(text, *b);
    if (before == nullptr || after == nullptr || !set_true(before->format->hyperlink) ||
        !set_true(after->format->hyperlink))
        return false;
    // A field mark right after the cut counts as the start of another link, so a cut between two
    // adjoining links is allowed.
    return std::string_view(text.text).substr(*b, 3) != LINK_FIELD;
}

// Walks on from `start` and returns copies of the paragraphs whose parent was removed, together
// with the descendants that shift with them. `removed` maps a lost parent to its replacement.
// `deltas` holds the level change of paragraphs already handled, and the caller may seed it with
// one whose level has changed.
std::expected<std::vector<PageParagraph>, EditError> adopt(
    std::span<const PageParagraph> paragraphs, std::size_t start,
    const std::map<ExGuid, Adopter>& removed, std::map<ExGuid, std::int64_t>& deltas) {
    std::vector<PageParagraph> out;
    std::size_t changed = 0;
    for (std::size_t i = start; i < paragraphs.size(); ++i) {
        const PageParagraph& p = paragraphs[i];
        // A paragraph without a parent ends the subtree, so nothing after it can be affected.
        if (!p.parent) break;
        std::int64_t delta = 0;
        std::uint32_t level = p.level;
        std::optional<ExGuid> parent = p.parent;
        bool moved = false;
        if (auto adopter = removed.find(*p.parent); adopter != removed.end()) {
            // A child stands one level below its adopter, and adding one to the largest level
            // would wrap to 0.
            if (adopter->second.level == std::numeric_limits<std::uint32_t>::max())
                return fail(Kind::InvalidStructure);
            parent = adopter->second.id;
            level = adopter->second.level + 1;
            // An adopter at level 1 takes a child from level 3 to 2, a delta of -1. That child's
            // own child at level 4 then moves to 3 through `deltas`.
            delta = static_cast<std::int64_t>(level) - static_cast<std::int64_t>(p.level);
            moved = true;
        } else if (auto shift = deltas.find(*p.parent); shift != deltas.end()) {
            delta = shift->second;
            // The sum is made in 64 signed bits so that a level below zero or above the 32-bit
            // range is caught before the cast.
            const std::int64_t shifted = static_cast<std::int64_t>(p.level) + delta;
            if (shifted < 0 || shifted > std::numeric_limits<std::uint32_t>::max())
                return fail(Kind::InvalidStructure);
            level = static_cast<std::uint32_t>(shifted);
        } else {
            // The parent was neither removed nor handled here, so the walk has left the affected
            // subtree.
            break;
        }
        PageParagraph copy = p;
        copy.parent = parent;
        copy.level = level;
        // A zero delta is recorded as well; without it the walk would stop at this paragraph's
        // children.
        deltas[copy.id] = delta;
        out.push_back(std::move(copy));
        // Unchanged copies between changed ones must stay, since the edit replaces an unbroken
        // range. Those after the last change are trimmed below: five copies with the last change
        // at the third leave three.
        if (delta != 0 || moved) changed = out.size();
    }
    out.resize(changed);
    return out;
}

// Removes the text between two leaves from `run`, tables included, and returns what is left.
// `counter` is the number of the next leaf. It is passed by reference through the nested calls, so
// leaves in cells are numbered in one sequence with those around them, and `range` uses the same
// numbers.
std::expected<CutResult, EditError> cut(std::span<const PageParagraph> run,
                                        std::uint64_t& counter, const CutRange& range) {
    CutResult out;
    std::map<ExGuid, std::optional<ExGuid>> removed;
    for (const PageParagraph& p : run) {
        if (p.content.holds<TextObject>()) {
            const std::uint64_t i = counter++;
            const Paragraph& text = text_of(p);
            ASSIGN_OR_RETURN(const auto length, length_of(text));
            // Leaves strictly between the ends go whole. The start leaf keeps the text before its
            // offset and the end leaf the text after its offset.
            if (i > range.start && i < range.end) {
                removed.emplace(p.id, p.parent);
                continue;
            }
            PageParagraph kept = p;
            if (i == range.start || i == range.end) {
                ASSIGN_OR_RETURN(auto sliced, i == range.start ? text.slice(0, range.start_offset)
                                               : text.slice(range.end_offset, length));
                text_of(kept) = std::move(sliced);
            }
            out.kept.push_back(std::move(kept));
            continue;
        }
        const auto* table = p.content.table();
        if (table == nullptr) {
            // This content takes no leaf number, so its place is judged by the next one. For a
            // range from leaf 2 to 5, a counter of 3 means that the start leaf has passed and the
            // end leaf has not, so it goes; at 2 or 6 it stays.
            if (range.start < counter && counter <= range.end)
                removed.emplace(p.id, p.parent);
            else
                out.kept.push_back(p);
            continue;
        }
        onestore::page::Table rebuilt = *table;
        // A row counts as emptied until one of its cells keeps something.
        std::vector<bool> row_emptied(rebuilt.rows.size(), true);
        for (std::size_t r = 0; r < rebuilt.rows.size(); ++r) {
            for (TableCell& cell : rebuilt.rows[r].cells) {
                ASSIGN_OR_RETURN(auto result, cut(cell.paragraphs, counter, range));
                if (!result.emptied) {
                    cell.paragraphs = std::move(result.kept);
                    row_emptied[r] = false;
                    continue;
                }
                // An emptied cell keeps one paragraph with no text, modelled on its first text.
                // `first` points into the cell, so the copy, the slice and the level are all taken
                // before `assign` replaces the cell's paragraphs.
                const PageParagraph* first = first_text(cell.paragraphs);
                // A cell without a text paragraph offers no model for the blank one, so the whole
                // cut is refused.
                if (first == nullptr) return fail(Kind::InvalidStructure);
                PageParagraph empty = *first;
                ASSIGN_OR_RETURN(auto sliced, text_of(*first).slice(0, 0));
                text_of(empty) = std::move(sliced);
                empty.parent.reset();
                // The store keeps a cell's paragraphs below the cell's own child level: the one
                // left stands where the cell's top paragraphs stood, never shallower.
                empty.level = top_level(cell.paragraphs);
                cell.paragraphs.assign(1, std::move(empty));
            }
        }
        // `counter` now stands past the table's last leaf. If the table holds leaves 3 to 6, it is
        // 7: a range ending at 8 runs beyond the table and drops the emptied rows, while one
        // ending at 5 stops inside and leaves them with blank cells.
        if (range.end >= counter) {
            std::vector<onestore::page::TableRow> rows;
            for (std::size_t r = 0; r < rebuilt.rows.size(); ++r)
                if (!row_emptied[r]) rows.push_back(std::move(rebuilt.rows[r]));
            rebuilt.rows = std::move(rows);
        }
        if (rebuilt.rows.empty()) {
            removed.emplace(p.id, p.parent);
            continue;
        }
        PageParagraph kept = p;
        *kept.content.table() = std::move(rebuilt);
        out.kept.push_back(std::move(kept));
    }
    for (PageParagraph& p : out.kept) {
        // A removed parent may itself have had a removed parent, so this climbs until it meets a
        // kept one or the top. If A was under B and both are gone, A's child takes B's former
        // parent.
        while (p.parent) {
            const auto gone = removed.find(*p.parent);
            if (gone == removed.end()) break;
            p.parent = gone->second;
        }
    }
    // The caller one level up reads this to decide whether a cell needs a blank paragraph.
    out.emptied = out.kept.empty();
    return out;
}

// Chooses the path by whether the two leaves lie on different sides of a table boundary. Both
// paths leave this document unchanged and return an edit to apply.
std::expected<DocumentEdit, EditError> TextDocument::replace(TextPosition start, TextPosition end,
                                                             std::vector<Paragraph> texts) const {
    if (end < start) return fail(Kind::InvalidRange);
    ASSIGN_OR_RETURN(const auto crossing, crosses_table(start.paragraph, end.paragraph));
    if (crossing) return replace_crossing(start, end, std::move(texts));
    return replace_within(start, end, std::move(texts));
}

// The first text joins the head of the start leaf, further texts become paragraphs of their own,
// and the tail of the end leaf follows the last one. Paragraphs after the range that lose their
// parent are then adopted.
std::expected<DocumentEdit, EditError> TextDocument::replace_within(
    TextPosition start, TextPosition end, std::vector<Paragraph> texts) const {
    const auto a = leaf(start.paragraph);
    const auto b = leaf(end.paragraph);
    if (!a || !b) return fail(Kind::InvalidRange);
    ASSIGN_OR_RETURN(const auto container, nested_container(a->container));
    // The positions of both leaves are used as indexes into this one list, so the leaves must
    // share a container.
    const auto paragraphs = container.paragraphs;
    const PageParagraph& first_leaf = *a->paragraph;
    const PageParagraph& end_leaf = *b->paragraph;
    const Paragraph& start_text = text_of(first_leaf);
    const Paragraph& end_text = text_of(end_leaf);
    const std::size_t n = texts.size();
    const bool apart = a->position != b->position;
    // One text put into a single leaf neither splits nor merges paragraphs, so this check is not
    // needed then.
    if (n >= 2 || apart) {
        ASSIGN_OR_RETURN(const auto moves,
                         moves_object(start_text, start.offset, end_text, end.offset));
        if (moves) return fail(Kind::UnsupportedContent);
    }
    if (n >= 2) {
        for (const auto& [text, offset] : {std::pair{&start_text, start.offset},
                                           std::pair{&end_text, end.offset}}) {
            ASSIGN_OR_RETURN(const auto divides, divides_link(*text, offset));
            if (divides) return fail(Kind::UnsupportedContent);
        }
    }
    ASSIGN_OR_RETURN(auto head, start_text.slice(0, start.offset));
    ASSIGN_OR_RETURN(const auto end_length, length_of(end_text));
    ASSIGN_OR_RETURN(auto tail, end_text.slice(end.offset, end_length));
    // At least one text is needed, because `texts[0]` is read below. A plain deletion passes one
    // empty text.
    if (n == 0) return fail(Kind::InvalidRange);

    std::vector<PageParagraph> made;
    made.reserve(n);
    PageParagraph first = first_leaf;
    text_of(first) = std::move(head);
    RETURN_IF_ERROR(text_of(first).append(std::move(texts[0])));
    made.push_back(std::move(first));
    // With two or more texts across two leaves, the end leaf survives as the last paragraph. With
    // one text it is merged into the start leaf, and within a single leaf the last paragraph is a
    // new one.
    const bool reuse_end = n >= 2 && apart;
    for (std::size_t k = 1; k < n; ++k) {
        PageParagraph next;
        if (k == n - 1 && reuse_end) {
            next = end_leaf;
            text_of(next) = std::move(texts[k]);
        } else {
            ASSIGN_OR_RETURN(auto fresh, node(std::move(texts[k]), *first_leaf.format));
            next = std::move(fresh);
            next.style = first_leaf.style;
            next.lists = first_leaf.lists;
        }
        // The made paragraphs all stand as siblings at the start leaf's place, even a reused end
        // leaf that was deeper or shallower.
        next.parent = first_leaf.parent;
        next.level = first_leaf.level;
        made.push_back(std::move(next));
    }
    if (made.size() > 1) {
        // The paragraphs below the start leaf now follow the last made paragraph, so the collapsed
        // state that hides them moves there too.
        made.back().collapsed = made.back().collapsed || made.front().collapsed;
        made.front().collapsed = false;
    }
    RETURN_IF_ERROR(append(text_of(made.back()), std::move(tail)));

    const Adopter last{made.back().id, made.back().level};
    std::map<ExGuid, Adopter> removed;
    for (std::size_t i = a->position + 1; i <= b->position; ++i) {
        // A reused end leaf is still in the document, so its children keep it as their parent.
        if (i == b->position && reuse_end) continue;
        removed.emplace(paragraphs[i].id, last);
    }
    // The start leaf survives, but other paragraphs now stand between it and its children, so the
    // last made paragraph adopts them.
    if (made.size() > 1) removed.emplace(first_leaf.id, last);
    std::map<ExGuid, std::int64_t> deltas;
    // A reused end leaf may have changed level, and its subtree must follow: from level 3 to 1 the
    // delta is -2, so a child at 4 moves to 2.
    if (reuse_end)
        deltas.emplace(end_leaf.id, static_cast<std::int64_t>(first_leaf.level) -
                                        static_cast<std::int64_t>(end_leaf.level));
    ASSIGN_OR_RETURN(auto adopted, adopt(paragraphs, b->position + 1, removed, deltas));
    return edit_through(*a, b->position, std::move(made), std::move(adopted));
}

// Works in two steps on a scratch document: `cut` removes the range, then an ordinary `replace`
// inserts the texts at the start position. The edit returned covers whole top-level nodes.
std::expected<DocumentEdit, EditError> TextDocument::replace_crossing(
    TextPosition start, TextPosition end, std::vector<Paragraph> texts) const {
    const auto a = leaf(start.paragraph);
    const auto b = leaf(end.paragraph);
    if (!a || !b) return fail(Kind::InvalidRange);
    // An end that falls between two hidden stretches of text is refused; at offset 0 there is
    // nothing before it to compare.
    for (const auto& [p, offset] :
         {std::pair{a->paragraph, start.offset}, std::pair{b->paragraph, end.offset}}) {
        const Paragraph& text = text_of(*p);
        const auto at = Paragraph::byte_offset(text.text, offset);
        if (!at) return fail(Kind::InvalidRange);
        if (*at == 0) continue;
        const Span* before = span_holding(text, *at - 1);
        const Span* after = span_holding(text, *at);
        if (before != nullptr && after != nullptr && set_true(before->format->hidden) &&
            set_true(after->format->hidden))
            return fail(Kind::InvalidRange);
    }
    const std::size_t u = node_of(start.paragraph);
    const std::size_t t = node_of(end.paragraph) + 1;
    // Starting from the leaf number of node `u` makes the count in `cut` agree with the
    // document-wide numbers in `start` and `end`.
    std::uint64_t counter = starts_[u];
    ASSIGN_OR_RETURN(auto cut_nodes,
                     cut(std::span(nodes_).subspan(u, t - u), counter,
                         {start.paragraph, start.offset, end.paragraph, end.offset}));
    std::vector<PageParagraph> rebuilt(nodes_.begin(), nodes_.begin() + static_cast<std::ptrdiff_t>(u));
    rebuilt.insert(rebuilt.end(), std::make_move_iterator(cut_nodes.kept.begin()),
                   std::make_move_iterator(cut_nodes.kept.end()));
    rebuilt.insert(rebuilt.end(), nodes_.begin() + static_cast<std::ptrdiff_t>(t), nodes_.end());
    ASSIGN_OR_RETURN(auto between, from_nodes(std::move(rebuilt)));
    // `start` is still valid here: the leaves before it were untouched, and its own leaf was cut
    // exactly at `start.offset`. The empty range makes this a pure insertion.
    ASSIGN_OR_RETURN(auto insert, between.replace(start, start, std::move(texts)));
    RETURN_IF_ERROR(between.apply(std::move(insert)));
    const auto& now = between.nodes_;
    DocumentEdit edit;
    edit.start = u;
    edit.end = t;
    // The nodes from `t` on are left out by counting from the back, as the cut and the insertion
    // may change how many stand before them. With 10 nodes and `t` at 7, the last 3 are left out.
    edit.paragraphs.assign(now.begin() + static_cast<std::ptrdiff_t>(u),
                           now.end() - static_cast<std::ptrdiff_t>(nodes_.size() - t));
    return edit;
}

// Merges the second leaf into the first. An empty result means that the two cannot be joined,
// while an error means that an argument or the structure is invalid.
std::expected<std::optional<DocumentEdit>, EditError> TextDocument::join(
    std::uint64_t first, std::uint64_t second, const Format& style) const {
    const auto a = leaf(first);
    const auto b = leaf(second);
    if (!a || !b) return fail(Kind::InvalidRange);
    ASSIGN_OR_RETURN(const auto container, nested_container(a->container));
    const auto paragraphs = container.paragraphs;
    if (a->container != b->container || b->position <= a->position) return std::nullopt;
    // The leaves must be neighbours, unless the first is collapsed and the second comes right
    // after its hidden subtree.
    if (b->position != a->position + 1 &&
        !(a->paragraph->collapsed && b->position == subtree_end(paragraphs, a->position)))
        return std::nullopt;
    const Paragraph& first_text = text_of(*a->paragraph);
    const Paragraph& second_text = text_of(*b->paragraph);
    ASSIGN_OR_RETURN(const auto length, length_of(first_text));
    // The first text is taken to its end and the second from 0, so an object ending the first text
    // or standing anywhere in the second prevents the join.
    ASSIGN_OR_RETURN(const auto moves, moves_object(first_text, length, second_text, 0));
    if (moves) return std::nullopt;

    PageParagraph joined = *a->paragraph;
    if (!first_text.text.empty()) {
        quillmere_invariant(!first_text.spans.empty(), "rich text has a span");
        // Holds an explicit value for just those fields that `style` sets, for the second text's
        // formats to inherit from.
        Format neutral;
        for (auto field : {&Format::bold, &Format::italic, &Format::underline, &Format::strike,
                           &Format::superscript, &Format::subscript, &Format::hidden,
                           &Format::hyperlink, &Format::math})
            if ((style.*field).has_value()) neutral.*field = false;
        if (style.color.has_value()) neutral.color = 0xFF000000U;
        if (style.highlight.has_value()) neutral.highlight = 0xFF000000U;
        const Format& lead = *first_text.spans.front().format;
        std::vector<Run> runs;
        std::uint64_t from = 0;
        for (const auto& span : second_text.spans) {
            // The alignment and spacing come from the first text's leading span, so the joined
            // paragraph does not mix two sets of them.
            Format format = span.format->inherit(neutral);
            format.alignment = lead.alignment;
            format.space_before = lead.space_before;
            format.space_after = lead.space_after;
            format.line_spacing = lead.line_spacing;
            format.list_spacing = lead.list_spacing;
            // Spans store just their ends, so `from` carries the previous one: ends 4 and 9 give
            // bytes 0 to 3, then 4 to 8.
            runs.push_back({second_text.text.substr(from, span.end - from), std::move(format)});
            from = span.end;
        }
        RETURN_IF_ERROR(append(text_of(joined), Paragraph::from_runs(std::move(runs))));
    } else {
        auto* target = joined.content.get_if<TextObject>();
        // An empty first text gives way to the second text object as a whole, identity included.
        // The first one's tags are saved before the assignment overwrites them, and the paragraph
        // keeps its own identity and place.
        auto tags = target->tags;
        *target = *b->paragraph->content.get_if<TextObject>();
        target->tags = std::move(tags);
        joined.style = b->paragraph->style;
        joined.media = b->paragraph->media;
    }
    // The second paragraph is gone, so its children move under the joined one.
    std::map<ExGuid, Adopter> removed{{b->paragraph->id, Adopter{joined.id, joined.level}}};
    std::map<ExGuid, std::int64_t> deltas;
    ASSIGN_OR_RETURN(auto adopted, adopt(paragraphs, b->position + 1, removed, deltas));
    // The collapsed first paragraph's hidden subtree stays between them, unchanged.
    std::vector<PageParagraph> made{std::move(joined)};
    // For neighbouring leaves this range is empty and nothing is inserted.
    made.insert(made.end(), paragraphs.begin() + static_cast<std::ptrdiff_t>(a->position + 1),
                paragraphs.begin() + static_cast<std::ptrdiff_t>(b->position));
    return edit_through(*a, b->position, std::move(made), std::move(adopted));
}

}  // namespace canvas::document
