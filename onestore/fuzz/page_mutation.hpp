#pragma once

// One change of a page model as anyone may make it, not only through operations: page settings,
// margins, dates, levels, collapse, styles, typed text, character and paragraph formats. The
// page differencing's property test and fuzz target make their edits with it.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <vector>

#include "onestore/op/model/model.hpp"
#include "onestore/page/page.hpp"

namespace onestore::fuzz {

// `below(n)` picks a number under n (n > 0); `any` gives any 32-bit number.
inline void mutate(page::Page& page, const std::function<std::size_t(std::size_t)>& below,
                   const std::function<std::uint32_t()>& any) {
    std::vector<page::PageParagraph*> all;
    for (const auto& location : op::model::lists(page.objects)) {
        for (auto& p : op::model::list_at(page.objects, location)) all.push_back(&p);
    }
    switch (below(9)) {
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
