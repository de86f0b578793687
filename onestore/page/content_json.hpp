#pragma once

// The JSON forms of what a page holds below the page record: rich text with its spans, media
// indexes and date fields, byte payloads, attached files, recordings and unsupported objects.
// Each reads from text and bytes (a `json::Reader` standing before the value) and from a value
// tree by the same rules, and writes into any `json::Writer`; the keys they stand under are the
// callers' to write.

#include <expected>
#include <optional>
#include <span>
#include <vector>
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

// Byte payloads: null when absent, else the Base64 text of the bytes (empty for none).
namespace payload {
std::expected<Payload, json::Error> deserialize(json::Reader& in);
std::expected<Payload, json::Error> deserialize(const json::Tree& value);
void serialize(json::Writer& out, const Payload& payload);
}  // namespace payload

std::expected<Recording, json::Error> read_recording(json::Reader& in);
std::expected<Recording, json::Error> read_recording(const json::Tree& value);
void write_recording(json::Writer& out, const Recording& recording);

std::expected<Attachment, json::Error> read_attachment(json::Reader& in);
std::expected<Attachment, json::Error> read_attachment(const json::Tree& value);
void write_attachment(json::Writer& out, const Attachment& attachment);

std::expected<Unsupported, json::Error> read_unsupported(json::Reader& in);
std::expected<Unsupported, json::Error> read_unsupported(const json::Tree& value);
std::expected<std::vector<Unsupported>, json::Error> read_unsupported_list(json::Reader& in);
std::expected<std::vector<Unsupported>, json::Error> read_unsupported_list(
    const json::Tree& value);
void write_unsupported(json::Writer& out, const Unsupported& unsupported);
void write_unsupported_list(json::Writer& out, std::span<const Unsupported> list);

std::expected<Image, json::Error> read_image(json::Reader& in);
std::expected<Image, json::Error> read_image(const json::Tree& value);
void write_image(json::Writer& out, const Image& image);

// A width and height: an array of two floats, a non-finite one written as null.
void write_size(json::Writer& out, const std::optional<Size>& size);

}  // namespace onestore::page
