#pragma once

// The rewrite of a rich-text object's text over a range of UTF-16 code units: the text and its
// runs rewritten in the forms the object already stores, the edit time stamped on it and its
// ancestors, and the page's cached titles kept current.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::edit {

// The length of `text` in UTF-16 code units.
std::uint64_t utf16_length(std::string_view text);
// The byte offset of UTF-16 offset `unit`, when it falls on a character boundary of `text`.
std::optional<std::size_t> byte_offset(std::string_view text, std::uint64_t unit);

// The changes that make [start, end) of `target`'s text read `replacement`. `title_field` edits
// the title's generated date or time text instead of ordinary text. Empty when the range already
// reads so.
[[nodiscard]] std::expected<ChangeSet, store::Error> rewrite(const active::ActivePage& view,
                                                             const ExGuid& target,
                                                             std::uint32_t start, std::uint32_t end,
                                                             std::string_view replacement,
                                                             bool title_field);

}  // namespace onestore::edit
