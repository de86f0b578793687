#pragma once

// Paragraph styles on a page. What a style gives is written into every span of its paragraphs'
// text, so the spans are recomputed whenever a paragraph's style changes.

#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"

namespace onestore::op::model {

// A font size as the store keeps it: whole half points, 0 to 65535 of them.
float stored_size(float points);

// `definition` as the store keeps it: its font size and spacings as a re-read of the stored page
// gives them back.
page::Definition as_stored(const page::Definition& definition);

// The identity to use for `definition`: `proposed` when the page has it (its own definition kept)
// or takes it now, else the lowest identity of an equal definition already on the page.
revisions::ExGuid define(page::Page& page, const revisions::ExGuid& proposed,
                         const page::Definition& definition);

// `text` with its spans moved from the style format `from` to `to`: a field the span leaves unset,
// or holds at the old style's value, takes the new style's; its own values stay.
page::text::Paragraph restyled(const page::text::Paragraph& text, const document::Format& from,
                               const document::Format& to);

}  // namespace onestore::op::model
