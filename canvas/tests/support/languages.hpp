#pragma once

// Pages compared as an undo brings them back: deleted paragraphs return through insertions, and
// no operation takes a language away, so text that named none comes back in United States
// English.

#include <variant>
#include <vector>

#include "onestore/op/model/structure.hpp"
#include "onestore/page/page.hpp"

namespace canvas::testing {

inline void give_language(std::vector<onestore::page::PageParagraph>& paragraphs) {
    for (auto& p : paragraphs) {
        if (auto* object = p.content.get_if<onestore::page::TextObject>())
            object->text = onestore::op::model::with_inserted_language(object->text);
        if (auto* table = p.content.table())
            for (auto& row : table->rows)
                for (auto& cell : row.cells) give_language(cell.paragraphs);
    }
}

// `page` with the language an insertion gives on every text span that sets none.
inline onestore::page::Page with_languages_given(onestore::page::Page page) {
    for (auto& object : page.objects)
        if (auto* o = std::get_if<onestore::page::Outline>(&object.value))
            give_language(o->paragraphs);
    return page;
}

}  // namespace canvas::testing
