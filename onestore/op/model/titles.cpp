/*
 * Works out the page's title from its content. An edit enters through `retitle`, which looks up
 * the title paragraph and takes its first line. Without such a paragraph, or with an empty line,
 * control passes to `automatic`, which sorts the page's objects into reading order and asks
 * `automatic::first` about each outline paragraph until one yields text. Both routes read text
 * through `named_text`, so equations stay out of either title.
 */
#include "onestore/op/model/titles.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <variant>
#include <vector>

#include "onestore/active/titles.hpp"
#include "onestore/op/model/model.hpp"

namespace onestore::op::model {

using revisions::ExGuid;

namespace {

// A coordinate as an integer that orders as IEEE 754's totalOrder: -0 before +0, NaNs at the
// ends by sign.
std::int32_t total_order(float value) {
    // Negative floats grow in magnitude as their bits grow, so their lower 31 bits are flipped: -0
    // becomes -1, just below +0 at 0. Comparing integers also gives the sort a consistent order
    // when a coordinate is NaN, which `<` on floats would not.
    const auto bits = std::bit_cast<std::int32_t>(value);
    return bits < 0 ? bits ^ 0x7FFFFFFF : bits;
}

template <class Value>
const document::Layout& layout_of(const Value& value) {
    // The reference points into `value`, so it lasts only as long as the object does.
    return std::visit([](const auto& held) -> const document::Layout& { return held.layout; },
                      value);
}

}  // namespace

std::string named_text(const page::text::Paragraph& text) {
    const std::string_view all = text.text;
    std::string out;
    std::uint64_t from = 0;
    for (const auto& span : text.spans) {
        const std::uint64_t to = std::min<std::uint64_t>(span.end, all.size());
        // A span that ends at or before `from` adds nothing and must not move `from` back.
        if (to <= from) continue;
        if (!span.format->math.value_or(false)) out += all.substr(from, to - from);
        from = to;
    }
    // Characters past the last span's end have no format and are kept.
    if (from < all.size()) out += all.substr(from);
    return out;
}

std::string title_line(std::string_view text) {
    return edit::without_fields(edit::first_line(text));
}

// Searches a table depth first, row by row; a cell's paragraphs come back through this function,
// so nested tables are searched too.
std::optional<std::string> automatic::first(const page::PageParagraph& paragraph, bool rtl) {
    if (const auto* text = paragraph.content.get_if<page::TextObject>()) {
        std::string title = edit::automatic_title(named_text(text->text));
        // An empty result counts as none, so the caller goes on to the next paragraph.
        if (title.empty()) return std::nullopt;
        return title;
    }
    const page::Table* table = paragraph.content.table();
    if (table == nullptr) return std::nullopt;
    for (const auto& row : table->rows) {
        const auto cell_first = [&](const page::TableCell& cell) -> std::optional<std::string> {
            for (const auto& p : cell.paragraphs) {
                if (auto found = first(p, rtl)) return found;
            }
            return std::nullopt;
        };
        if (rtl) {
            for (auto cell = row.cells.rbegin(); cell != row.cells.rend(); ++cell) {
                if (auto found = cell_first(*cell)) return found;
            }
        } else {
            for (const auto& cell : row.cells) {
                if (auto found = cell_first(cell)) return found;
            }
        }
    }
    return std::nullopt;
}

void automatic(page::Page& page) {
    std::vector<const page::PageObject*> order;
    for (const auto& object : page.objects) {
        // Title objects are left out, so their text never becomes the automatic title.
        if (!std::holds_alternative<page::Title>(object.value)) order.push_back(&object);
    }
    // Reading order: top to bottom, then along the page's direction; an unset coordinate is 0.
    const bool rtl = page.rtl;
    // Sorts pointers, leaving `page.objects` in its own order; objects at the same position keep
    // that order.
    std::ranges::stable_sort(order, [rtl](const page::PageObject* a, const page::PageObject* b) {
        const auto& la = layout_of(a->value);
        const auto& lb = layout_of(b->value);
        const auto ya = total_order(la.y.value_or(0.0F));
        const auto yb = total_order(lb.y.value_or(0.0F));
        if (ya != yb) return ya < yb;
        const auto xa = total_order(la.x.value_or(0.0F));
        const auto xb = total_order(lb.x.value_or(0.0F));
        return rtl ? xb < xa : xa < xb;
    });
    for (const auto* object : order) {
        const auto* outline = std::get_if<page::Outline>(&object->value);
        if (outline == nullptr) continue;
        for (const auto& p : outline->paragraphs) {
            if (auto found = automatic::first(p, rtl)) {
                page.title = std::move(*found);
                return;
            }
        }
    }
    // No outline gave any text, so an earlier title must not linger.
    page.title.clear();
}

// Walking the title objects, their outlines other than the date outline and their paragraphs,
// each from the last.
const page::TextObject* title_paragraph(const std::vector<page::PageObject>& objects) {
    for (auto object = objects.rbegin(); object != objects.rend(); ++object) {
        const auto* title = std::get_if<page::Title>(&object->value);
        if (title == nullptr) continue;
        for (auto outline = title->outlines.rbegin(); outline != title->outlines.rend();
             ++outline) {
            // The date outline is passed over whole; date fields in other outlines are skipped one
            // by one below.
            if (title->date && outline->id == *title->date) continue;
            for (auto p = outline->paragraphs.rbegin(); p != outline->paragraphs.rend(); ++p) {
                const auto* text = p->content.get_if<page::TextObject>();
                if (text != nullptr && !text->date_field) return text;
            }
        }
    }
    return nullptr;
}

void retitle(page::Page& page, const std::optional<ExGuid>& changed) {
    const page::TextObject* title = title_paragraph(page.objects);
    if (title == nullptr) {
        automatic(page);
        return;
    }
    const ExGuid id = title->id;
    // On a page with unique identities this is the title paragraph's own text.
    const auto holder = text_holder(page.objects, id);
    // Stays empty when no holder is found, which leads to the automatic title below.
    std::string line;
    if (holder) {
        const auto& p = (*holder->first.list)[holder->second];
        line = title_line(named_text(p.content.get_if<page::TextObject>()->text));
    }
    if (line.empty()) {
        automatic(page);
        return;
    }
    // Reached only with a usable line; an edit to another text leaves the title as it is.
    if (changed && *changed == id) page.title = std::move(line);
}

}  // namespace onestore::op::model
