#pragma once

// The JSON forms of the page edit records that edit operations carry: page creations, lists of
// page edits with their positions, outline edits and lists of text attributes. They are written
// as compact text (into a vector or a capped sink) and read back from text and bytes only; unlike
// the page records, a page creation, a page edit and the named fields of an outline edit refuse
// keys that are not theirs.

#include <expected>
#include <span>
#include <vector>

#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/json/reader.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/edit.hpp"

namespace onestore::pages {

// "date", "kept", "title_font" and "title_color" are left out when none, never null.
void write_creation(json::Writer& out, const PageCreation& creation);
[[nodiscard]] std::expected<PageCreation, json::Error> read_creation(json::Reader& in);

void write_position(json::Writer& out, const PagePosition& position);
[[nodiscard]] std::expected<PagePosition, json::Error> read_position(json::Reader& in);

void write_page_edits(json::Writer& out, std::span<const PageEdit> edits);
[[nodiscard]] std::expected<std::vector<PageEdit>, json::Error> read_page_edits(json::Reader& in);

}  // namespace onestore::pages

namespace onestore::outline {

void write_outline_edit(json::Writer& out, const OutlineEdit& edit);
[[nodiscard]] std::expected<OutlineEdit, json::Error> read_outline_edit(json::Reader& in);

}  // namespace onestore::outline

namespace onestore::formatting {

void write_text_attributes(json::Writer& out, std::span<const TextAttribute> attributes);
[[nodiscard]] std::expected<std::vector<TextAttribute>, json::Error> read_text_attributes(
    json::Reader& in);

}  // namespace onestore::formatting
