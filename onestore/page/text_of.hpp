#pragma once

// The text of one stored paragraph, resolved as the page reader resolves it, without reading the
// whole page: for writers that change a single paragraph.

#include <expected>

#include "onestore/document/document.hpp"
#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::page {

// The rich text of the rich-text object `rich_text`, every span's format layered over what its
// paragraph and the containers above it hand down. `parents` is `revision.parents` of the same
// revision.
[[nodiscard]] std::expected<text::Paragraph, store::Error> text_of(
    const document::Revision& revision, const document::ParentMap& parents,
    const revisions::ExGuid& rich_text);

// The format that `object` hands down to its contents: its own format over those of the
// paragraphs, outline groups, cells and tables above it, up to the enclosing outline. Unlike the
// page reader it uses a style that is not a style element and ignores one that is missing.
[[nodiscard]] std::expected<document::Format, store::Error> inherited_by(
    const document::Revision& revision, const document::ParentMap& parents,
    const revisions::ExGuid& object);

}  // namespace onestore::page
