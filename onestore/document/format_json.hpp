#pragma once

// The JSON forms of the small records of the document model: equation objects, formats, note-tag
// lists and layouts. Each reads from text and bytes (a `json::Reader` standing before the value)
// and from a value tree by the same rules, and writes into any `json::Writer`: every field in
// declared order, an unset one as null. The members' keys are the callers' to write.

#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/document/format.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"

namespace onestore::document {

// null is no equation object.
[[nodiscard]] std::expected<std::optional<MathObject>, json::Error> read_math_object(
    json::Reader& in);
[[nodiscard]] std::expected<std::optional<MathObject>, json::Error> read_math_object(
    const json::Tree& value);
void write_math_object(json::Writer& out, const OptionalBox<MathObject>& math);

[[nodiscard]] std::expected<Format, json::Error> read_format(json::Reader& in);
[[nodiscard]] std::expected<Format, json::Error> read_format(const json::Tree& value);
void write_format(json::Writer& out, const Format& format);

[[nodiscard]] std::expected<Tag, json::Error> read_tag(json::Reader& in);
[[nodiscard]] std::expected<Tag, json::Error> read_tag(const json::Tree& value);
[[nodiscard]] std::expected<std::vector<Tag>, json::Error> read_tags(json::Reader& in);
[[nodiscard]] std::expected<std::vector<Tag>, json::Error> read_tags(const json::Tree& value);
void write_tag(json::Writer& out, const Tag& tag);
void write_tags(json::Writer& out, std::span<const Tag> tags);

[[nodiscard]] std::expected<Layout, json::Error> read_layout(json::Reader& in);
[[nodiscard]] std::expected<Layout, json::Error> read_layout(const json::Tree& value);
void write_layout(json::Writer& out, const Layout& layout);

// 16 stored bytes as an array of 16 numbers.
void write_guid_bytes(json::Writer& out, const Guid& guid);
[[nodiscard]] std::expected<Guid, json::Error> read_guid_bytes(json::Reader& in);
[[nodiscard]] std::expected<Guid, json::Error> read_guid_bytes(const json::Tree& value);

}  // namespace onestore::document
