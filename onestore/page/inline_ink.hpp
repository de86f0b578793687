#pragma once

// Handwritten words kept in a line of text, read from the rich-text object that holds them.

#include <cstddef>
#include <string_view>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {

// The property of a rich-text object that names the object each object character stands for.
inline constexpr std::uint32_t RUN_DATA_OBJECTS = store::property::TEXT_RUN_DATA_OBJECT;

// One entry per object character of the rich text `element`, in order, when every one of them
// stands for ink; empty otherwise, and for anything that does not read (the text itself still
// reads, without them).
std::vector<InlineInk> inline_ink(const document::Revision& revision,
                                  const document::Element& element);

// How many object characters (U+FFFC) the UTF-8 `text` holds.
std::size_t object_marks(std::string_view text);

}  // namespace onestore::page
