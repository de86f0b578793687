#pragma once

// The JSON forms of what a page holds below the page record: page objects, titles and outlines,
// paragraph lists with their contents, tables, ink, rich text with its spans, media indexes and
// date fields, byte payloads, pictures, attached files, recordings and unsupported objects.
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

[[nodiscard]] std::expected<text::Paragraph, json::Error> read_rich_text(json::Reader& in);
[[nodiscard]] std::expected<text::Paragraph, json::Error> read_rich_text(const json::Tree& value);
[[nodiscard]] std::expected<std::vector<text::Span>, json::Error> read_spans(json::Reader& in);
[[nodiscard]] std::expected<std::vector<text::Span>, json::Error> read_spans(
    const json::Tree& value);
// Writes whatever spans the paragraph holds; only the readers check them.
void write_rich_text(json::Writer& out, const text::Paragraph& paragraph);

[[nodiscard]] std::expected<MediaIndex, json::Error> read_media_index(json::Reader& in);
[[nodiscard]] std::expected<MediaIndex, json::Error> read_media_index(const json::Tree& value);
void write_media_index(json::Writer& out, const MediaIndex& media);

// null is no date field.
[[nodiscard]] std::expected<std::optional<DateField>, json::Error> read_date_field(
    json::Reader& in);
[[nodiscard]] std::expected<std::optional<DateField>, json::Error> read_date_field(
    const json::Tree& value);
void write_date_field(json::Writer& out, const std::optional<DateField>& field);

// Byte payloads: null when absent, else the Base64 text of the bytes (empty for none).
namespace payload {
[[nodiscard]] std::expected<Payload, json::Error> deserialize(json::Reader& in);
[[nodiscard]] std::expected<Payload, json::Error> deserialize(const json::Tree& value);
void serialize(json::Writer& out, const Payload& payload);
}  // namespace payload

[[nodiscard]] std::expected<Recording, json::Error> read_recording(json::Reader& in);
[[nodiscard]] std::expected<Recording, json::Error> read_recording(const json::Tree& value);
void write_recording(json::Writer& out, const Recording& recording);

[[nodiscard]] std::expected<Attachment, json::Error> read_attachment(json::Reader& in);
[[nodiscard]] std::expected<Attachment, json::Error> read_attachment(const json::Tree& value);
void write_attachment(json::Writer& out, const Attachment& attachment);

[[nodiscard]] std::expected<Unsupported, json::Error> read_unsupported(json::Reader& in);
[[nodiscard]] std::expected<Unsupported, json::Error> read_unsupported(const json::Tree& value);
[[nodiscard]] std::expected<std::vector<Unsupported>, json::Error> read_unsupported_list(
    json::Reader& in);
[[nodiscard]] std::expected<std::vector<Unsupported>, json::Error> read_unsupported_list(
    const json::Tree& value);
void write_unsupported(json::Writer& out, const Unsupported& unsupported);
void write_unsupported_list(json::Writer& out, std::span<const Unsupported> list);

// The handwritten words of a text, left out of the text's record when it has none.
[[nodiscard]] std::expected<std::vector<InlineInk>, json::Error> read_inline_ink(
    json::Reader& in);
[[nodiscard]] std::expected<std::vector<InlineInk>, json::Error> read_inline_ink(
    const json::Tree& value);
void write_inline_ink(json::Writer& out, std::span<const InlineInk> inks);

[[nodiscard]] std::expected<Image, json::Error> read_image(json::Reader& in);
[[nodiscard]] std::expected<Image, json::Error> read_image(const json::Tree& value);
void write_image(json::Writer& out, const Image& image);

// A width and height: an array of two floats. A non-finite one is the writer's refusal, since the
// reader takes only numbers back.
[[nodiscard]] std::expected<Size, json::Error> read_size(json::Reader& in);
void write_size(json::Writer& out, const std::optional<Size>& size);

// Indents and other lists of floats; a float that is not finite is refused.
void write_floats(json::Writer& out, std::span<const float> values);

// The "grouped" member of an outline or cell, left out when no group held a paragraph: the
// records of outlines without groups stay as they were before groups were kept.
void write_grouped(json::Writer& out, std::span<const ExGuid> grouped);

// --- ink --------------------------------------------------------------------------------------
// A drawing takes two levels of text nesting per group (its object and the "groups" array).

[[nodiscard]] std::expected<ink::Ink, json::Error> read_ink(json::Reader& in);
[[nodiscard]] std::expected<ink::Ink, json::Error> read_ink(const json::Tree& value);
void write_ink(json::Writer& out, const ink::Ink& ink);
[[nodiscard]] std::expected<std::vector<ink::InkStroke>, json::Error> read_strokes(
    json::Reader& in);
[[nodiscard]] std::expected<std::vector<ink::InkStroke>, json::Error> read_strokes(
    const json::Tree& value);
void write_strokes(json::Writer& out, std::span<const ink::InkStroke> strokes);
// null is no shape.
[[nodiscard]] std::expected<std::optional<ink::InkShape>, json::Error> read_ink_shape(
    json::Reader& in);
[[nodiscard]] std::expected<std::optional<ink::InkShape>, json::Error> read_ink_shape(
    const json::Tree& value);
void write_ink_shape(json::Writer& out, const document::OptionalBox<ink::InkShape>& shape);

// --- paragraphs and tables ----------------------------------------------------------------------
// A table inside a paragraph costs eight levels of text nesting before its cells' paragraphs
// (content, table, rows, row, cells, cell, paragraphs, paragraph): text carries as many nested
// tables as fit the readers' 127 levels, and the text writer refuses one more.

[[nodiscard]] std::expected<std::vector<PageParagraph>, json::Error> read_paragraphs(
    json::Reader& in);
[[nodiscard]] std::expected<std::vector<PageParagraph>, json::Error> read_paragraphs(
    const json::Tree& value);
void write_paragraphs(json::Writer& out, std::span<const PageParagraph> paragraphs);

[[nodiscard]] std::expected<Table, json::Error> read_table(json::Reader& in);
[[nodiscard]] std::expected<Table, json::Error> read_table(const json::Tree& value);
void write_table(json::Writer& out, const Table& table);
[[nodiscard]] std::expected<std::vector<TableColumn>, json::Error> read_columns(json::Reader& in);
[[nodiscard]] std::expected<std::vector<TableColumn>, json::Error> read_columns(
    const json::Tree& value);
void write_columns(json::Writer& out, std::span<const TableColumn> columns);
[[nodiscard]] std::expected<std::vector<TableRow>, json::Error> read_rows(json::Reader& in);
[[nodiscard]] std::expected<std::vector<TableRow>, json::Error> read_rows(const json::Tree& value);
void write_rows(json::Writer& out, std::span<const TableRow> rows);
[[nodiscard]] std::expected<std::vector<TableCell>, json::Error> read_cells(json::Reader& in);
[[nodiscard]] std::expected<std::vector<TableCell>, json::Error> read_cells(
    const json::Tree& value);
void write_cells(json::Writer& out, std::span<const TableCell> cells);

// --- page objects and outlines ------------------------------------------------------------------
// `PageObject::serialize` and `Outline::serialize` and their readers are members; these are the
// lists of them.

[[nodiscard]] std::expected<std::vector<PageObject>, json::Error> read_page_objects(
    json::Reader& in);
[[nodiscard]] std::expected<std::vector<PageObject>, json::Error> read_page_objects(
    const json::Tree& value);
void write_page_objects(json::Writer& out, std::span<const PageObject> objects);
[[nodiscard]] std::expected<std::vector<Outline>, json::Error> read_outlines(json::Reader& in);
[[nodiscard]] std::expected<std::vector<Outline>, json::Error> read_outlines(
    const json::Tree& value);
void write_outlines(json::Writer& out, std::span<const Outline> outlines);

}  // namespace onestore::page
