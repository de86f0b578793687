/*
 * Works out the name a page shows, reading elements only through the caller's lookup and keeping
 * no state between calls. `title_of` looks for the one marked title text; when that gives no line
 * it hands over to `walk_for_title`, which reads the body in display order until a paragraph
 * yields a title. Both take a paragraph's characters from `named_text`, or from the replacement
 * when it names that paragraph, and then shape them with `first_line` and `without_fields`. Text
 * is UTF-8 throughout, while run offsets and the title limit count UTF-16 units, so characters are
 * decoded one at a time wherever the two meet.
 */
#include "onestore/active/titles.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::edit {

namespace {

// U+FDDF in UTF-8.
constexpr std::string_view FIELD_MARK = "\xEF\xB7\x9F";
// Begins with the mark and ends with the opening quote, so its size is also the offset of the
// target's first character.
constexpr std::string_view HYPERLINK_FIELD = "\xEF\xB7\x9FHYPERLINK \"";

// A title stops taking characters once this many UTF-16 code units are taken.
constexpr std::size_t TITLE_UNITS = 254;

// `text` without the white space at its start.
std::string_view trim_start(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        // Decoding moves `next` past the character; `at` follows only when that was white space,
        // so the first other character is kept.
        std::size_t next = at;
        if (!base::unicode::is_white_space(base::unicode::decode_utf8(text, next))) break;
        at = next;
    }
    return text.substr(at);
}

// `text` without the white space at its end.
std::string_view trim_end(std::string_view text) {
    // Scans forwards and remembers where the last character that is not white space ended. Text of
    // white space alone leaves `end` at 0 and gives an empty view.
    std::size_t end = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (!base::unicode::is_white_space(base::unicode::decode_utf8(text, at))) end = at;
    }
    return text.substr(0, end);
}

// A float's place in the total order of floats, as a signed integer: -0 sorts before +0.
std::int32_t order_key(const document::Compact<float>& value) {
    // An absent coordinate counts as +0.
    const float f = value.has_value() ? *value : 0.0f;
    auto bits = std::bit_cast<std::int32_t>(f);
    // Larger negative floats have larger bit patterns, so every bit but the sign is flipped to
    // turn their order round. -0 is 0x80000000 and becomes -1, just below the 0 of +0.
    if (bits < 0) bits ^= 0x7FFFFFFF;
    return bits;
}

// Used for title candidates and body paragraphs alike, so boilerplate text can give a page its
// name by neither route.
bool ordinary_text(const document::Element& element) {
    const auto* text = element.kind.get<document::Kind::RichText>();
    return text != nullptr && !text->boilerplate;
}

// The first non-empty automatic title met reading the page's content: outlines from the top,
// each paragraph before the ones indented under it.
std::string walk_for_title(const ElementLookup& lookup, const document::Element& page, bool rtl,
                           const std::optional<Replacement>& replacement) {
    struct Placed {
        std::int32_t y;
        std::int32_t x;
        ExGuid id;
    };
    std::vector<Placed> top;
    for (const auto& id : page.children) {
        const document::Element* element = lookup(id);
        quillmere_invariant(element != nullptr, "a page's top-level object has an element");
        top.push_back({order_key(element->layout->y), order_key(element->layout->x), id});
    }
    // Top to bottom, then by x in reading direction: right to left puts the larger x first. The
    // integer keys give a strict order whatever the floats hold, and the stable sort leaves
    // objects at the same place in listed order.
    std::ranges::stable_sort(top, [rtl](const Placed& a, const Placed& b) {
        if (a.y != b.y) return a.y < b.y;
        return rtl ? a.x > b.x : a.x < b.x;
    });

    std::vector<ExGuid> stack;
    // The stack pops from its end, so the topmost object has to be pushed last.
    for (auto placed = top.rbegin(); placed != top.rend(); ++placed) stack.push_back(placed->id);
    std::set<ExGuid> visited;
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // An object listed more than once is read at its first place only, which also ends the
        // walk if the lists form a loop.
        if (!visited.insert(id).second) continue;
        const document::Element* element = lookup(id);
        quillmere_invariant(element != nullptr, "a listed page object has an element");
        if (ordinary_text(*element)) {
            // The pending text stands in for the stored one, so the name is right before the
            // change is applied. An empty result does not stop the walk.
            std::string title =
                automatic_title(replacement && replacement->id == id
                                    ? std::string(replacement->text)
                                    : named_text(lookup, *element));
            if (!title.empty()) return title;
        }
        // Pushed in reverse so that structure, then contents, then children are read in order.
        const bool reversed_cells = rtl && element->kind.is<document::Kind::Row>();
        if (reversed_cells) {
            // Pushed in listed order, the last cell is popped first, so the row is read from its
            // last child to its first.
            for (const auto& child : element->children) stack.push_back(child);
        } else {
            for (auto child = element->children.rbegin(); child != element->children.rend();
                 ++child) {
                stack.push_back(*child);
            }
        }
        for (auto child = element->contents.rbegin(); child != element->contents.rend(); ++child) {
            stack.push_back(*child);
        }
        for (auto child = element->structure.rbegin(); child != element->structure.rend();
             ++child) {
            stack.push_back(*child);
        }
    }
    return {};
}

}  // namespace

// Only the first entry of `extra` is searched, and the field's presence decides; no value is read.
bool is_title(const document::Element& element) {
    if (element.extra.empty()) return false;
    return std::ranges::any_of(element.extra.front(), [](const document::Field& field) {
        return field.id == store::property::IS_TITLE_TEXT_TRUE;
    });
}

std::expected<std::optional<PageName>, store::Error> title_of(
    const ElementLookup& lookup, std::span<const ExGuid> candidates,
    const document::ParentMap& parents, std::span<const ExGuid> pages,
    const std::optional<Replacement>& replacement) {
    const auto under_page = [&](const ExGuid& id) {
        // Having an entry in `parents` is enough; the chain is not followed up to a particular
        // page.
        return parents.contains(id) || std::ranges::find(pages, id) != pages.end();
    };
    std::optional<std::pair<ExGuid, std::string>> found;
    for (const auto& id : candidates) {
        const document::Element* element = lookup(id);
        if (element == nullptr || !under_page(id) || !is_title(*element) ||
            !ordinary_text(*element)) {
            continue;
        }
        // A second marked text is refused even when neither holds any characters.
        if (found) return std::unexpected(store::Error{store::EditKind::TitleNeedsOneTitleText, 0});
        found.emplace(id, named_text(lookup, *element));
    }
    const bool replaced = found && replacement && replacement->id == found->first;
    // This view points into `found` or into the replacement's text, so both must outlive `line`.
    // The returned name holds its own copy.
    const std::string_view text = replaced ? replacement->text
                                  : found  ? found->second
                                           : std::string_view{};
    const std::string_view line = first_line(text);
    // Comes before the page count check, so an untouched title line gives no name and no error,
    // however many pages are listed.
    if (!line.empty() && !replaced) return std::nullopt;
    if (pages.size() != 1) {
        return std::unexpected(store::Error{store::EditKind::TitleNeedsOneActivePage, 0});
    }
    const ExGuid& page_id = pages.front();
    const document::Element* page = lookup(page_id);
    quillmere_invariant(page != nullptr && page->kind.is<document::Kind::Page>(),
                        "the active page's element is a page");
    // The change wrote a title line, so that line is the name. A replacement that empties the line
    // falls through to the automatic title instead.
    if (!line.empty()) return PageName{page_id, false, without_fields(line)};
    const auto* fields = page->kind.get<document::Kind::Page>();
    const bool rtl = fields->rtl.value_or(false);
    return PageName{page_id, true, walk_for_title(lookup, *page, rtl, replacement)};
}

std::string outside(std::string_view text,
                    std::span<const std::pair<std::uint64_t, std::uint64_t>> skipped) {
    std::string out;
    std::uint64_t units = 0;
    std::size_t range = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        const std::uint64_t unit = units;
        units += base::unicode::decode_utf8(text, at) > 0xFFFF ? 2 : 1;
        while (range < skipped.size() && skipped[range].second <= unit) ++range;
        // Ranges are half open, and a character is judged by its first unit. With "abc" and the
        // range 1 to 2, `b` at 1 is dropped; at `c` the range has ended, and the result is "ac".
        // `range` never moves back, hence the need for ascending ranges.
        if (range < skipped.size() && skipped[range].first <= unit) continue;
        out += text.substr(from, at - from);
    }
    return out;
}

std::string named_text(const ElementLookup& lookup, const document::Element& element) {
    const auto* rich = element.kind.get<document::Kind::RichText>();
    if (rich == nullptr) return {};
    // No value means the style says nothing, or is absent or not found, and the next level
    // decides. That differs from an explicit false, which settles the matter.
    const auto math_of = [&](const document::Compact<ExGuid>& style) -> std::optional<bool> {
        if (!style) return std::nullopt;
        const document::Element* found = lookup(*style);
        if (found == nullptr) return std::nullopt;
        return found->format->math;
    };
    // A run's format is its style's over the text's own, over the paragraph style's.
    std::optional<bool> paragraph = element.format->math;
    // The paragraph style is asked only when the text's own format is silent.
    if (!paragraph) paragraph = math_of(rich->paragraph_style);
    std::vector<std::pair<std::uint64_t, std::uint64_t>> skipped;
    for (const auto& run : rich->runs) {
        const std::optional<bool> own = math_of(run.format);
        // A run whose style says false is kept even in a math paragraph. Empty runs cover no
        // characters and add no range. Ranges are added in run order, which `outside` needs to be
        // ascending.
        if (own.value_or(paragraph.value_or(false)) && run.start < run.end) {
            skipped.emplace_back(run.start, run.end);
        }
    }
    if (skipped.empty()) return rich->text;
    return outside(rich->text, skipped);
}

std::string without_fields(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    for (;;) {
        const auto mark = rest.find(FIELD_MARK);
        if (mark == std::string_view::npos) break;
        out += rest.substr(0, mark);
        // `rest` now starts at the mark, so leaving the loop at either check below keeps the mark
        // and all that follows.
        rest.remove_prefix(mark);
        if (!rest.starts_with(HYPERLINK_FIELD)) break;
        const auto quote = rest.find('"', HYPERLINK_FIELD.size());
        if (quote == std::string_view::npos) break;
        // Drops the closing quote as well, leaving the visible text next. `rest` gets shorter on
        // every pass, so the loop ends.
        rest.remove_prefix(quote + 1);
    }
    out += rest;
    return out;
}

std::string_view first_line(std::string_view text) {
    const std::string_view line = trim_start(text);
    // With no carriage return, `find` gives `npos` and the whole remainder is the line. The result
    // is a view into `text`.
    return line.substr(0, line.find('\r'));
}

std::string automatic_title(std::string_view text) {
    const std::string plain = without_fields(first_line(text));
    // Trimmed at the start a second time, because taking out a leading field code can bring white
    // space to the front.
    const std::string_view trimmed = trim_end(trim_start(plain));

    std::size_t units = 0;
    std::size_t at = 0;
    // The limit is tested before each character: at 254 units one more is still taken, ending at
    // 255, or at 256 for a surrogate pair. Cutting at `at` never splits a character.
    while (at < trimmed.size() && units <= TITLE_UNITS) {
        units += base::unicode::decode_utf8(trimmed, at) > 0xFFFF ? 2 : 1;
    }
    if (at == trimmed.size()) return std::string(trimmed);
    // The cut may fall just after a space inside the line, so the end is trimmed again.
    return std::string(trim_end(trimmed.substr(0, at)));
}

}  // namespace onestore::edit
