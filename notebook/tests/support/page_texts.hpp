#pragma once

// The text objects of a page's outlines, as the merge tests compare pages by them.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/page/page.hpp"

namespace notebook::testing {

// The text objects of a page's outlines, in page order, with their text.
inline std::vector<std::pair<onestore::revisions::ExGuid, std::string>> texts(
    const onestore::page::Page& page) {
    std::vector<std::pair<onestore::revisions::ExGuid, std::string>> out;
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
                out.emplace_back(text->id, text->text.text);
            }
        }
    }
    return out;
}

}  // namespace notebook::testing
