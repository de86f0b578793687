#pragma once

// The JSON form of the operation records: the one text in which operations leave the process (the
// section cache's queued edits, Live Share's edit batches) and the strict readers that take them
// back. Compact, every key in declared order, an absent optional value as null; read from text
// or bytes alike, a record's keys in any order or its values as an array in key order, and every
// key that is not the record's refused (unlike the page records, which pass such keys over).
//
// `PageOp::deserialize`, `TableEdit::deserialize`, `SectionOp::deserialize`, `Op::deserialize`
// and `Edit::deserialize` are the records' members; this header has the writers, the text
// property readers (an enumeration has no members) and the whole-document entry points.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/json/reader.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/op.hpp"
#include "onestore/op/table_edit.hpp"

namespace onestore::op {

// Into any writer. A float the readers could not take back (a non-finite column width, cell
// indent, stroke point or shown size) is the writer's refusal; the optional spacings of a
// paragraph operation are written as null instead, which reads back as "leave it".
void write_page_op(json::Writer& out, const PageOp& op);
void write_table_edit(json::Writer& out, const TableEdit& edit);
void write_text_properties(json::Writer& out, std::span<const TextProperty> properties);
void write_section_op(json::Writer& out, const SectionOp& op);
void write_op(json::Writer& out, const Op& op);
void write_edit(json::Writer& out, const Edit& edit);

// The two carriers, byte for byte alike: a page operation appended to a growable vector (the
// queue's encoder writes the envelope around it), and a whole operation appended to a batch
// buffer, which refuses with "file too large" what would pass its limit.
[[nodiscard]] std::expected<void, json::Error> write_page_op(std::vector<std::uint8_t>& out,
                                                             const PageOp& op);
[[nodiscard]] std::expected<void, json::Error> write_op(json::CappedSink& out, const Op& op);
// A whole edit as compact text; only a refused float can fail.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, json::Error> edit_text(const Edit& edit);

// A text property: its name, or an object whose one key is the name and whose value is null.
[[nodiscard]] std::expected<TextProperty, json::Error> read_text_property(json::Reader& in);
// The "clear" list of a format operation: input order, repeats kept.
[[nodiscard]] std::expected<std::vector<TextProperty>, json::Error> read_text_properties(
    json::Reader& in);

// An edit with the name of its author, as a Live Share batch carries it.
using AuthorEdits = std::vector<std::pair<std::string, Edit>>;
// The "edits" of a submitted batch: an array of [author name, edit] pairs.
[[nodiscard]] std::expected<AuthorEdits, json::Error> read_author_edits(json::Reader& in);

// Whole documents of outside input (a queued row, a guest's batch): one value, then only
// whitespace ("trailing characters" otherwise).
[[nodiscard]] std::expected<Edit, json::Error> edit_from_text(std::string_view text);
[[nodiscard]] std::expected<Edit, json::Error> edit_from_bytes(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::expected<AuthorEdits, json::Error> author_edits_from_bytes(
    std::span<const std::uint8_t> bytes);

}  // namespace onestore::op
