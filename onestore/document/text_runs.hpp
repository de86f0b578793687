#pragma once

// Rich text as readers of text see it: runs with their formats inherited and their hyperlink
// targets resolved.

#include <optional>
#include <string_view>

#include "onestore/document/format.hpp"

namespace onestore::document {

// One run of rich text with everything a reader of text needs resolved. The views point into the
// revision's element and live no longer than it.
struct ResolvedTextRun {
    // Inherited from the run's style, the paragraph and the paragraph's style, with the run's
    // equation object.
    Format format;
    std::string_view text;
    // The hyperlink target of visible link text: a view of the same element text.
    std::optional<std::string_view> target;
};

// The character that opens the hidden field code of a hyperlink, then HYPERLINK and the opening
// quote of the target, in UTF-8.
inline constexpr std::string_view HYPERLINK_FIELD_PREFIX = "\xEF\xB7\x9FHYPERLINK \"";

}  // namespace onestore::document
