#pragma once

// One change of a page model as anyone may make it, not only through operations: page settings,
// margins, dates, the order of page objects, of paragraphs and of table rows, new paragraphs and
// rows, levels, collapse, styles, typed text, character and paragraph formats. The page
// differencing's property test and fuzz target make their edits with it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/page.hpp"

namespace onestore::fuzz {

namespace mutation {

// An identity no page is likely to hold.
inline revisions::ExGuid fresh(const std::function<std::uint32_t()>& any) {
    revisions::ExGuid id;
    for (std::size_t i = 0; i < id.guid.size(); i += 4) {
        const std::uint32_t word = any();
        for (std::size_t k = 0; k < 4; ++k)
            id.guid[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    }
    id.n = 1;
    return id;
}

// A text paragraph's copy under new identities, without list entries; none for other content.
inline bool renew(page::PageParagraph& p, const std::function<std::uint32_t()>& any) {
    auto* text = p.content.get_if<page::TextObject>();
    if (text == nullptr || text->date_field) return false;
    p.id = fresh(any);
    text->id = fresh(any);
    p.lists.clear();
    return true;
}

// Page objects, paragraphs of one list or rows of one table put in another order, or a new
// paragraph or row copied from a stored one.
inline void restructure(page::Page& page, const std::function<std::size_t(std::size_t)>& below,
                        const std::function<std::uint32_t()>& any) {
    const auto locations = op::model::lists(page.objects);
    switch (below(4)) {
        case 0:
            if (page.objects.size() >= 2) {
                std::swap(page.objects[below(page.objects.size())],
                          page.objects[below(page.objects.size())]);
            }
            return;
        case 1: {
            if (locations.empty()) return;
            auto& list = op::model::list_at(page.objects, locations[below(locations.size())]);
            if (list.size() < 2) return;
            const std::size_t from = below(list.size());
            auto moved = std::move(list[from]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(from));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(below(list.size() + 1)),
                        std::move(moved));
            return;
        }
        case 2: {
            if (locations.empty()) return;
            auto& list = op::model::list_at(page.objects, locations[below(locations.size())]);
            if (list.empty()) return;
            const std::size_t at = below(list.size());
            auto copy = list[at];
            if (!renew(copy, any)) return;
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(at + 1), std::move(copy));
            return;
        }
        default: {
            std::vector<page::Table*> tables;
            for (const auto& location : locations) {
                for (auto& p : op::model::list_at(page.objects, location)) {
                    if (auto* table = p.content.table()) tables.push_back(table);
                }
            }
            if (tables.empty()) return;
            auto& rows = tables[below(tables.size())]->rows;
            if (rows.empty()) return;
            const std::size_t at = below(rows.size());
            switch (below(3)) {
                case 0:
                    std::swap(rows[at], rows[below(rows.size())]);
                    return;
                case 1:
                    if (rows.size() > 1) rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(at));
                    return;
                default: {
                    auto copy = rows[at];
                    copy.id = fresh(any);
                    for (auto& cell : copy.cells) {
                        cell.id = fresh(any);
                        std::vector<page::PageParagraph> kept;
                        for (auto& p : cell.paragraphs) {
                            if (renew(p, any)) kept.push_back(std::move(p));
                        }
                        cell.paragraphs = std::move(kept);
                    }
                    rows.insert(rows.begin() + static_cast<std::ptrdiff_t>(at), std::move(copy));
                    return;
                }
            }
        }
    }
}

}  // namespace mutation

// `below(n)` picks a number under n (n > 0); `any` gives any 32-bit number.
inline void mutate(page::Page& page, const std::function<std::size_t(std::size_t)>& below,
                   const std::function<std::uint32_t()>& any) {
    std::vector<page::PageParagraph*> all;
    for (const auto& location : op::model::lists(page.objects)) {
        for (auto& p : op::model::list_at(page.objects, location)) all.push_back(&p);
    }
    switch (below(11)) {
        case 9:
        case 10:
            mutation::restructure(page, below, any);
            return;
        case 0:
            page.color = any();
            return;
        case 1:
            page.margin_origin.x += 1;
            return;
        case 2:
            if (page.created) *page.created += any();
            return;
        default:
            break;
    }
    if (all.empty()) return;
    auto& p = *all[below(all.size())];
    switch (below(6)) {
        case 0:
            p.level += 1;
            return;
        case 1:
            p.collapsed = !p.collapsed;
            return;
        case 2: {
            // Any definition of the page, a style or not, or none at all.
            if (page.definitions.empty() || below(4) == 0) {
                p.style.reset();
                return;
            }
            auto it = page.definitions.begin();
            std::advance(it, static_cast<std::ptrdiff_t>(below(page.definitions.size())));
            p.style = it->first;
            return;
        }
        default:
            break;
    }
    auto* text = p.content.get_if<page::TextObject>();
    if (text == nullptr) return;
    auto& rich = text->text;
    switch (below(4)) {
        case 0:
            // Typed text taking the last span's format: a character above U+FFFF and a letter.
            rich.text += "\xF0\x9F\x98\x80z";
            rich.spans.back().end = rich.text.size();
            return;
        case 1: {
            auto format = *rich.spans.front().format;
            format.bold = !format.bold.value_or(false);
            rich.spans.front().format = page::SharedFormat{std::move(format)};
            return;
        }
        case 2: {
            auto format = *rich.spans.back().format;
            format.font_size = static_cast<float>(any() % 200) / 2.0F;
            rich.spans.back().format = page::SharedFormat{std::move(format)};
            return;
        }
        default: {
            // Paragraph spacing on every span: what a paragraph operation expresses.
            for (auto& span : rich.spans) {
                auto format = *span.format;
                format.space_after = static_cast<float>(any() % 100);
                span.format = page::SharedFormat{std::move(format)};
            }
            return;
        }
    }
}

}  // namespace onestore::fuzz
