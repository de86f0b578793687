#pragma once

// The JSON forms of what a page holds below the page record: rich text with its spans, media
// indexes and date fields, byte payloads, attached files, recordings and unsupported objects.
// Each reads from text and bytes (a `json::Reader` standing before the value) and from a value
// tree by the same rules, and writes into any `json::Writer`; the keys they stand under are the
// callers' to write.

#include <expected>
#include <optional>
#include <string_view>

#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/page.hpp"

namespace onestore::page {

// The one message of rich text whose spans do not partition its text.
inline constexpr std::string_view RICH_TEXT_CHECK =
    "Text formatting splits a character or extends outside the paragraph";

// At least one span; ends never decrease, fall on character boundaries, and the last one is the
// text's length in bytes.
bool spans_partition(const text::Paragraph& paragraph);

std::expected<text::Paragraph, json::Error> read_rich_text(json::Reader& in);
std::expected<text::Paragraph, json::Error> read_rich_text(const json::Tree& value);
std::expected<std::vector<text::Span>, json::Error> read_spans(json::Reader& in);
std::expected<std::vector<text::Span>, json::Error> read_spans(const json::Tree& value);
// Writes whatever spans the paragraph holds; only the readers check them.
void write_rich_text(json::Writer& out, const text::Paragraph& paragraph);

std::expected<MediaIndex, json::Error> read_media_index(json::Reader& in);
std::expected<MediaIndex, json::Error> read_media_index(const json::Tree& value);
void write_media_index(json::Writer& out, const MediaIndex& media);

// null is no date field.
std::expected<std::optional<DateField>, json::Error> read_date_field(json::Reader& in);
std::expected<std::optional<DateField>, json::Error> read_date_field(const json::Tree& value);
void write_date_field(json::Writer& out, const std::optional<DateField>& field);

}  // namespace onestore::page
