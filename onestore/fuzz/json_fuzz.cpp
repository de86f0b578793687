// libFuzzer target: the JSON reader. Text and bytes must give the same value or the same error;
// a value read must write (compact, pretty and as a tree) and read back equal; the identity-keyed
// readers and the record reader must not crash on anything. Kinds, page definitions, definition
// maps and pair lists read alike from text, bytes and the parsed tree, and what they read writes
// and reads back to the same text; so do the page's content records, from rich text up to
// paragraph lists, tables, ink and page objects. Queued edits and the edit lists of batches, read
// strictly, agree from text and bytes, and what they read writes and reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "base/result/try.hpp"
#include "onestore/document/element.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/op_json.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/page/definition_json.hpp"

namespace {

namespace json = onestore::json;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "json fuzz: %s\n", what);
    std::abort();
}

constexpr json::Field FIELDS[] = {
    {"a"}, {"b", json::Presence::Optional}, {"c", json::Presence::Defaulted}};
constexpr json::Record RECORD{"Fuzz", FIELDS};

template <class In>
[[nodiscard]] std::expected<int, json::Error> read_record(In& in) {
    auto done = json::read_record(
        in, RECORD, [](std::size_t i, auto& v) -> std::expected<void, json::Error> {
            if (i == 0) {
                RETURN_IF_ERROR(json::read_identity_numbers(v));
            } else if (i == 1) {
                RETURN_IF_ERROR(json::read_optional(v, [](auto& x) { return json::read_f32(x); }));
            } else {
                RETURN_IF_ERROR(json::read_identity_strings(v));
            }
            return {};
        });
    if (!done) return std::unexpected(done.error());
    return 0;
}

// How a tree of the same input must read: equal to the text; only without failing (a map whose
// text names one identity twice in differently cased digits keeps the later member, which a tree,
// keys in byte order, may not present last); or equal unless refused for a variant's named fields
// given as an array (text's form alone: an ink shape's "Closed"), which anything holding ink may be.
enum class TreeAgreement { Equal, Reads, TextForms };

// One record reader over text, bytes and the tree of the same input, and its writer.
template <class Read, class Write>
void check_record(std::span<const std::uint8_t> bytes, const json::Tree* tree, Read read,
                  Write write, TreeAgreement agreement = TreeAgreement::Equal) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto from_text = json::read_text(text, read);
    const auto from_bytes = json::read_bytes(bytes, read);
    require(from_text == from_bytes, "text and bytes disagree on a document record");
    if (!from_text) return;
    if (tree != nullptr) {
        const auto from_tree = read(*tree);
        const bool text_form = agreement == TreeAgreement::TextForms && !from_tree &&
                               from_tree.error().message ==
                                   "invalid type: sequence, expected struct variant";
        require(text_form || (from_tree.has_value() && (agreement == TreeAgreement::Reads ||
                                                       *from_tree == *from_text)),
                "a document record read from text differs from its tree's");
    }
    const auto written = json::write_text([&](json::Writer& w) { write(w, *from_text); });
    if (!written) {
        require(written.error().kind == json::Kind::NonFiniteFloat,
                "a document record read could not be written");
        return;
    }
    const auto again = json::read_bytes(*written, read);
    require(again.has_value(), "a document record written did not read back");
    const auto rewritten = json::write_text([&](json::Writer& w) { write(w, *again); });
    require(rewritten.has_value() && *rewritten == *written,
            "a document record written twice differs");
    const auto as_tree = json::write_tree([&](json::Writer& w) { write(w, *from_text); });
    require(as_tree.has_value(), "a document record written as text failed as a tree");
    const auto from_written_tree = read(*as_tree);
    require(from_written_tree.has_value() && *from_written_tree == *again,
            "a document record written as a tree reads back otherwise");
}

// What pages hold below the page record; payload bytes are compared through the rewritten text.
void check_page_content(std::span<const std::uint8_t> bytes, const json::Tree* tree) {
    namespace page = onestore::page;
    check_record(
        bytes, tree, [](auto& in) { return page::read_rich_text(in); },
        [](json::Writer& w, const page::text::Paragraph& p) { page::write_rich_text(w, p); });
    check_record(
        bytes, tree, [](auto& in) { return page::read_media_index(in); },
        [](json::Writer& w, const page::MediaIndex& m) { page::write_media_index(w, m); });
    check_record(
        bytes, tree, [](auto& in) { return page::read_date_field(in); },
        [](json::Writer& w, const std::optional<page::DateField>& f) { page::write_date_field(w, f); });
    check_record(
        bytes, tree, [](auto& in) { return page::read_attachment(in); },
        [](json::Writer& w, const page::Attachment& a) { page::write_attachment(w, a); });
    check_record(
        bytes, tree, [](auto& in) { return page::read_image(in); },
        [](json::Writer& w, const page::Image& i) { page::write_image(w, i); });
    check_record(
        bytes, tree, [](auto& in) { return page::read_unsupported_list(in); },
        [](json::Writer& w, const std::vector<page::Unsupported>& l) {
            page::write_unsupported_list(w, l);
        });
    check_record(
        bytes, tree, [](auto& in) { return page::read_ink(in); },
        [](json::Writer& w, const page::ink::Ink& i) { page::write_ink(w, i);},
        TreeAgreement::TextForms);
    check_record(
        bytes, tree, [](auto& in) { return page::read_table(in); },
        [](json::Writer& w, const page::Table& t) { page::write_table(w, t);},
        TreeAgreement::TextForms);
    check_record(
        bytes, tree, [](auto& in) { return page::read_paragraphs(in); },
        [](json::Writer& w, const std::vector<page::PageParagraph>& l) {
            page::write_paragraphs(w, l);
        },
        TreeAgreement::TextForms);
    check_record(
        bytes, tree, [](auto& in) { return page::read_page_objects(in); },
        [](json::Writer& w, const std::vector<page::PageObject>& l) {
            page::write_page_objects(w, l);
        },
        TreeAgreement::TextForms);
}

void check_document_records(std::span<const std::uint8_t> bytes, const json::Tree* tree) {
    namespace document = onestore::document;
    namespace page = onestore::page;
    check_record(
        bytes, tree, [](auto& in) { return document::Kind::deserialize(in); },
        [](json::Writer& w, const document::Kind& k) { k.serialize(w); });
    check_record(
        bytes, tree, [](auto& in) { return page::Definition::deserialize(in); },
        [](json::Writer& w, const page::Definition& d) { d.serialize(w); });
    check_record(
        bytes, tree, [](auto& in) { return page::read_definitions(in); },
        [](json::Writer& w, const page::Definitions& m) { page::write_definitions(w, m); },
        TreeAgreement::Reads);
    check_record(
        bytes, tree, [](auto& in) { return page::read_definition_pairs(in); },
        [](json::Writer& w, const page::DefinitionPairs& p) { page::write_definition_pairs(w, p); });
    check_page_content(bytes, tree);
}

// A strict reader of outside input over text and bytes, and its writer: a value read writes (or
// is refused for a non-finite float) and what that text reads back writes the same text again.
template <class Read, class Write>
void check_strict(std::span<const std::uint8_t> bytes, Read read, Write write) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const auto from_text = json::read_text(text, read);
    const auto from_bytes = json::read_bytes(bytes, read);
    require(from_text == from_bytes, "text and bytes disagree on an operation record");
    if (!from_text) return;
    const auto written = json::write_text([&](json::Writer& w) { write(w, *from_text); });
    if (!written) {
        require(written.error().kind == json::Kind::NonFiniteFloat,
                "an operation record read could not be written");
        return;
    }
    const auto again = json::read_bytes(*written, read);
    require(again.has_value(), "an operation record written did not read back");
    const auto rewritten = json::write_text([&](json::Writer& w) { write(w, *again); });
    require(rewritten.has_value() && *rewritten == *written,
            "an operation record written twice differs");
}

void check_operations(std::span<const std::uint8_t> bytes) {
    namespace op = onestore::op;
    check_strict(
        bytes, [](json::Reader& in) { return op::Edit::deserialize(in); },
        [](json::Writer& w, const op::Edit& e) { op::write_edit(w, e); });
    check_strict(
        bytes, [](json::Reader& in) { return op::read_author_edits(in); },
        [](json::Writer& w, const op::AuthorEdits& pairs) {
            w.begin_array();
            for (const auto& [author, edit] : pairs) {
                w.begin_array();
                w.string(author);
                op::write_edit(w, edit);
                w.end_array();
            }
            w.end_array();
        });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = [](json::Reader& in) { return json::read_value(in); };

    const auto from_bytes = json::read_bytes(bytes, value);
    const auto from_text = json::read_text(text, value);
    require(from_bytes == from_text, "text and bytes disagree");

    const auto record_text =
        json::read_text(text, [](json::Reader& in) { return read_record(in); });
    const auto record_bytes =
        json::read_bytes(bytes, [](json::Reader& in) { return read_record(in); });
    require(record_text == record_bytes, "text and bytes disagree on a record");
    // Only a crash counts here; a refusal is an answer like any other.
    (void)json::read_text(text, [](json::Reader& in) { return json::read_identity_map(in); });

    // The identity reader's quick path agrees with the identity parse on every text.
    const auto id = json::parse_identity(text);
    const auto parsed = onestore::revisions::ExGuid::from_str(text);
    require(id.has_value() == parsed.has_value() && (!id || *id == *parsed),
            "identity readings disagree");

    check_document_records(bytes, from_text ? &*from_text : nullptr);
    check_operations(bytes);
    if (!from_text) return 0;
    const json::Tree& tree = *from_text;
    // Only a crash counts here; a refusal is an answer like any other.
    (void)read_record(tree);
    (void)json::read_identity_map(tree);

    for (const auto style : {json::Style::Compact, json::Style::Pretty}) {
        const auto written =
            json::write_text([&](json::Writer& w) { json::write_value(w, tree); }, style);
        require(written.has_value(), "a value read could not be written");
        const auto again = json::read_bytes(*written, value);
        require(again.has_value() && *again == tree, "a value written did not read back equal");
    }
    const auto copy = json::write_tree([&](json::Writer& w) { json::write_value(w, tree); });
    require(copy.has_value() && *copy == tree, "a value written as a tree differs");
    return 0;
}
