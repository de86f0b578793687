/*
 * Moves edits between memory and the `edits` and `payloads` tables. `slots` walks an edit's
 * operations in a fixed order and points at its byte buffers; `encode` empties those slots in a
 * copy, stores the buffers under digest names and lists the names in the same order, and `load`
 * parses the text and puts the buffers back by position. Storing and loading therefore depend on
 * the same walk. A key, where given, seals text and buffers and makes the names keyed digests; a
 * null key means plain storage. `collect` removes the payload rows that no edit names any more.
 */
#include "notebook/queue/queue.hpp"

#include <algorithm>
#include <cstring>

#include "base/base64/base64.hpp"
#include "base/crypto/aead.hpp"
#include "base/result/try.hpp"
#include "base/text/digits.hpp"
#include "onestore/json/reader.hpp"
#include "onestore/json/writer.hpp"

namespace notebook::queue {

namespace {

namespace op = onestore::op;
namespace page = onestore::page;
namespace crypto = base::crypto;

using Slots = std::vector<page::Payload*>;

// Joins several lambdas into one visitor. A visit that ends in a generic `auto&` arm passes over
// alternatives without a handler; one without that arm, as in `spaces`, stops compiling when an
// alternative is added, which forces a decision there.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Declared ahead because the walk is recursive: a paragraph can hold a table, whose cells hold
// paragraphs again.
void walk_paragraphs(std::vector<page::PageParagraph>& paragraphs, Slots& out);

void walk_cells(std::vector<page::TableCell>& cells, Slots& out) {
    for (auto& cell : cells) walk_paragraphs(cell.paragraphs, out);
}

void walk_rows(std::vector<page::TableRow>& rows, Slots& out) {
    for (auto& row : rows) walk_cells(row.cells, out);
}

void walk_paragraphs(std::vector<page::PageParagraph>& paragraphs, Slots& out) {
    for (auto& paragraph : paragraphs) {
        paragraph.content.visit(Overloaded{
                       [&](page::ParagraphContent::TableBox& box) {
                           if (box.table) walk_rows(box.table->rows, out);
                       },
                       [&](page::Image& image) { out.push_back(&image.bytes); },
                       [&](page::Attachment& attachment) {
                           // The order of these two lines is part of the stored form, since names
                           // are matched to slots by position. Swapped, a row queued earlier would
                           // load its preview as the file and the file as its preview, and the
                           // digest check would not notice, because each name still fits its own
                           // bytes.
                           out.push_back(&attachment.bytes);
                           out.push_back(&attachment.preview);
                       },
                       [](auto&) {},
                   });
    }
}

// Reaches the same kinds of buffer as the paragraph walk, for objects that stand on the page
// themselves. A title contributes the slots of its outlines, one outline after another.
void walk_object(page::PageObject& object, Slots& out) {
    std::visit(Overloaded{
                   [&](page::Outline& outline) { walk_paragraphs(outline.paragraphs, out); },
                   [&](page::Title& title) {
                       for (auto& outline : title.outlines)
                           walk_paragraphs(outline.paragraphs, out);
                   },
                   [&](page::Image& image) { out.push_back(&image.bytes); },
                   [&](page::Attachment& attachment) {
                       out.push_back(&attachment.bytes);
                       out.push_back(&attachment.preview);
                   },
                   [](auto&) {},
               },
               object.value);
}

void walk_page(page::Page& page, Slots& out) {
    for (auto& object : page.objects) walk_object(object, out);
}

// Borrows the text without copying, as `text_of` does in the other direction, so the source must
// outlive the view.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view text_of(const SecretBytes& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

[[nodiscard]] std::unexpected<Error> database(const sqlite::Error& error) {
    return std::unexpected(Error::database(error));
}

// `bytes` is the plain content, before sealing or after opening, so equal content gets an equal
// name under the same key. With a key the digest is an HMAC under a key derived for naming, so the
// name cannot be recomputed from the content alone. Both ways give 32 bytes, which fill the array
// exactly.
std::array<std::uint8_t, 32> digest_of(const Key* key, std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    if (key == nullptr) {
        digest = crypto::sha256(bytes);
    } else {
        const SecretBytes naming = derived(*key, PAYLOAD_NAME_LABEL);
        const SecretBytes keyed = crypto::hmac_sha256(naming.span(), bytes);
        std::copy(keyed.span().begin(), keyed.span().end(), digest.begin());
    }
    return digest;
}

// The 32 bytes a 64-digit name stands for; none for any other text.
std::optional<std::array<std::uint8_t, 32>> unhex(std::string_view name) {
    // The length test comes first because the loop below reads 64 characters without looking at
    // the size again.
    if (name.size() != 64) return std::nullopt;
    std::array<std::uint8_t, 32> bytes{};
    for (std::size_t i = 0; i < 32; ++i) {
        const int high = base::text::hex_digit(static_cast<unsigned char>(name[2 * i]));
        const int low = base::text::hex_digit(static_cast<unsigned char>(name[2 * i + 1]));
        if (high < 0 || low < 0) return std::nullopt;
        // The first digit of a pair is the high half: "a3" gives 10 * 16 + 3 = 163.
        bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
    }
    return bytes;
}

// The `payloads` column: each element a name or null.
using Names = std::vector<std::optional<std::string>>;

// An empty slot is written as null rather than left out, so that the names after it keep their
// positions: a slot with bytes followed by an empty one gives an array of one name and one null.
std::string names_json(const Names& names) {
    std::vector<std::uint8_t> out;
    onestore::json::TextWriter writer(out);
    writer.begin_array();
    for (const auto& name : names) {
        if (name) {
            writer.string(*name);
        } else {
            writer.null();
        }
    }
    writer.end_array();
    return {out.begin(), out.end()};
}

[[nodiscard]] Result<Names> read_names(std::string_view text) {
    onestore::json::Reader reader(text);
    Names names;
    const auto invalid = [](const onestore::json::Error& error) {
        return std::unexpected(Error::io(IoKind::InvalidData, error.to_string()));
    };
    if (auto opened = reader.open('[', "an array of payload names"); !opened) {
        return invalid(opened.error());
    }
    while (true) {
        auto more = reader.element();
        if (!more) return invalid(more.error());
        if (!*more) break;
        auto null = reader.null_or_value();
        if (!null) return invalid(null.error());
        if (*null) {
            // The empty entry holds the place of a slot that had no bytes when the edit was
            // stored.
            names.emplace_back();
            continue;
        }
        auto name = reader.string("a payload name or null");
        if (!name) return invalid(name.error());
        names.emplace_back(std::string(*name));
    }
    if (auto end = reader.finish(); !end) return invalid(end.error());
    return names;
}

// The plain text of an edit row, still to be parsed.
[[nodiscard]] Result<op::Edit> read_plain(const Codec& codec, std::span<const std::uint8_t> text) {
    auto edit = codec.read(text);
    if (!edit) return std::unexpected(Error::io(IoKind::InvalidData, edit.error().to_string()));
    return std::move(*edit);
}

// Puts each named payload back into its slot.
[[nodiscard]] Result<void> fill(Connection& connection, const Key* key, op::Edit& edit,
                                const Names& names) {
    // These pointers lead into `edit.ops`. Filling replaces the payloads they point at but resizes
    // no list of the edit, so they stay valid through the loop.
    const Slots found = slots(edit.ops);
    std::size_t next = 0;
    for (page::Payload* slot : found) {
        // Slots and names must match one to one. With three slots and two names the third round
        // finds `next` at 2 and stops here; with names left over, the test after the loop refuses
        // the row.
        if (next == names.size()) return std::unexpected(Error::io(Sentence::FewerPayloads));
        const auto& name = names[next++];
        // A null name leaves the slot as the parser made it, and `next` has already moved on.
        if (!name) continue;
        const auto damaged = [] { return std::unexpected(Error::io(Sentence::PayloadDamaged)); };
        const auto digest = unhex(*name);
        if (!digest) return damaged();
        auto query = connection.cached("SELECT bytes FROM payloads WHERE sha256=?1");
        if (!query) return database(query.error());
        if (auto bound = (*query)->bind_blob(1, *digest); !bound) return database(bound.error());
        auto row = (*query)->step();
        if (!row) return database(row.error());
        // A name without its row means the content is gone, so the edit is refused instead of
        // being loaded with a hole in it.
        if (!*row) return damaged();
        const auto stored = (*query)->blob(0);
        std::vector<std::uint8_t> bytes;
        if (key == nullptr) {
            bytes.assign(stored.begin(), stored.end());
        } else {
            ASSIGN_OR_RETURN(auto opened, open(*key, PAYLOAD_PURPOSE, stored));
            // The page model's payload is a plain buffer; the opened one is zeroed as it goes.
            bytes.assign(opened.span().begin(), opened.span().end());
        }
        // The name is worked out again from the plain bytes, so content that changed, or that sits
        // under another content's digest, is caught before it reaches the edit.
        if (name != queue::name(key, bytes)) return damaged();
        *slot = page::own_payload(std::move(bytes));
    }
    if (next != names.size()) return std::unexpected(Error::io(Sentence::MorePayloads));
    return {};
}

}  // namespace

// Goes through the operations in list order and through each one from front to back. The pointers
// stay valid only while the lists inside `ops` keep their size. Operations without an arm here
// fall into the empty one, so a new kind that carries bytes needs its own arm, or its buffers are
// never moved to `payloads`. Arms added or reordered also change how rows already stored are
// matched.
Slots slots(std::vector<op::Op>& ops) {
    Slots out;
    for (auto& operation : ops) {
        std::visit(
            Overloaded{
                [&](op::Op::Page& page_op) {
                    std::visit(Overloaded{
                                   [&](op::PageOp::Insert& insert) {
                                       walk_paragraphs(insert.paragraphs, out);
                                   },
                                   [&](op::PageOp::Add& add) { walk_object(add.object, out); },
                                   [&](op::PageOp::Table& table) {
                                       if (auto* rows = std::get_if<op::TableEdit::Rows>(
                                               &table.edit.value)) {
                                           walk_rows(rows->rows, out);
                                       } else if (auto* column = std::get_if<op::TableEdit::Column>(
                                                      &table.edit.value)) {
                                           walk_cells(column->cells, out);
                                       }
                                   },
                                   [](auto&) {},
                               },
                               page_op.op.value);
                },
                [&](op::Op::Section& section) {
                    std::visit(
                        Overloaded{
                            [&](op::SectionOp::Import& import) { walk_page(import.page, out); },
                            [&](op::SectionOp::Conflict& conflict) {
                                walk_page(conflict.page, out);
                            },
                            [](auto&) {},
                        },
                        section.op.value);
                },
            },
            operation.value);
    }
    return out;
}

std::string hex(std::span<const std::uint8_t, 32> digest) {
    return base::text::hex(digest);
}

std::string name(const Key* key, std::span<const std::uint8_t> bytes) {
    return hex(digest_of(key, bytes));
}

Result<Encoded> encode(Connection& connection, const Codec& codec, const Key* key,
                       const op::Edit& edit) {
    // Slots are emptied below, and the caller's edit must keep its bytes.
    op::Edit copy = edit;
    Names names;
    std::optional<Error> failure;
    for (page::Payload* slot : slots(copy.ops)) {
        // Takes the buffer out and leaves null in one step; `bytes` keeps the content reachable
        // for the rest of this round.
        const page::Payload bytes = std::exchange(*slot, nullptr);
        if (!bytes) {
            names.emplace_back();
            continue;
        }
        const auto digest = digest_of(key, *bytes);
        names.emplace_back(hex(digest));
        // After a failure the remaining slots are still emptied and named, but nothing more is
        // sealed or stored, and the first error is the one returned. Payload rows stored before it
        // are not taken back here; `collect` removes them if no edit names them.
        if (failure) continue;
        // Declared outside the branch because `stored` points into it until the statement has run.
        std::vector<std::uint8_t> sealed;
        std::span<const std::uint8_t> stored = *bytes;
        if (key != nullptr) {
            auto made = seal(*key, PAYLOAD_PURPOSE, *bytes);
            if (!made) {
                failure = made.error();
                continue;
            }
            sealed = std::move(*made);
            stored = sealed;
        }
        // Content that is already stored, by this edit or another, has the same digest, so its row
        // is kept and shared rather than being an error.
        auto statement = connection.cached(
            "INSERT INTO payloads(sha256, bytes) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
        if (!statement) {
            failure = Error::database(statement.error());
            continue;
        }
        // Each step runs only if the one before it succeeded, so `ran` ends up with the first
        // error.
        auto ran = (*statement)->bind_blob(1, digest);
        if (ran) ran = (*statement)->bind_blob(2, stored);
        if (ran) ran = (*statement)->run();
        if (!ran) failure = Error::database(ran.error());
    }
    if (failure) return std::unexpected(*failure);

    Encoded encoded;
    // The column stays NULL unless at least one slot held bytes. An edit with two empty slots
    // stores NULL, not a list of two nulls, and `load` then skips filling and leaves both slots
    // empty.
    if (std::any_of(names.begin(), names.end(),
                    [](const auto& name) { return name.has_value(); })) {
        encoded.payloads = names_json(names);
    }
    auto plain = codec.write(copy);
    if (!plain) return std::unexpected(Error::io(IoKind::Other, plain.error().to_string()));
    if (key == nullptr) {
        encoded.text = std::move(*plain);
        return encoded;
    }
    // Sealing gives binary data while the column holds text, hence base64, which turns 3 bytes
    // into 4 characters. `parse` undoes the two steps in reverse order.
    ASSIGN_OR_RETURN(auto sealed, seal(*key, EDIT_PURPOSE, plain->span()));
    const std::string base64 = base::base64::encode(sealed);
    encoded.text = SecretBytes(bytes_of(base64));
    return encoded;
}

Result<std::int64_t> insert(Connection& connection, const Codec& codec, const Key* key,
                            std::optional<std::int64_t> id, std::int64_t batch,
                            std::string_view author, const op::Edit& edit) {
    // Stores the payloads before the edit's own row, so by the time the row names them they are in
    // the table.
    ASSIGN_OR_RETURN(auto encoded, encode(connection, codec, key, edit));
    auto statement = connection.cached(
        "INSERT INTO edits(id, batch, author, edit, payloads) VALUES (?1, ?2, ?3, ?4, ?5)");
    if (!statement) return database(statement.error());
    // Without a given id, NULL leaves the choice of the row id to SQLite.
    auto ran = id ? (*statement)->bind(1, *id) : (*statement)->bind_null(1);
    if (ran) ran = (*statement)->bind(2, batch);
    if (ran) ran = (*statement)->bind_text(3, author);
    if (ran) ran = (*statement)->bind_text(4, text_of(encoded.text));
    if (ran) {
        ran = encoded.payloads ? (*statement)->bind_text(5, *encoded.payloads)
                                : (*statement)->bind_null(5);
    }
    if (ran) ran = (*statement)->run();
    if (!ran) return database(ran.error());
    // SQLite reports the latest insert on the connection. The payload inserts came earlier, inside
    // `encode`, so this is the edit's row; another insert placed between `run` and this line would
    // change the answer.
    const std::int64_t row = connection.last_insert_rowid();
    if (row < 0) return std::unexpected(Error::io(Sentence::NegativeRowId));
    return row;
}

// Replaces the text and the names together, since they only fit each other: new text with the old
// names would put buffers into the wrong slots. Batch and author stay as they are. Payloads that
// only the old form used remain in the table until `collect`.
Result<void> rewrite(Connection& connection, const Codec& codec, const Key* key, std::int64_t id,
                     const op::Edit& edit) {
    ASSIGN_OR_RETURN(auto encoded, encode(connection, codec, key, edit));
    auto statement = connection.cached("UPDATE edits SET edit=?1, payloads=?2 WHERE id=?3");
    if (!statement) return database(statement.error());
    auto ran = (*statement)->bind_text(1, text_of(encoded.text));
    if (ran) {
        ran = encoded.payloads ? (*statement)->bind_text(2, *encoded.payloads)
                                : (*statement)->bind_null(2);
    }
    if (ran) ran = (*statement)->bind(3, id);
    if (ran) ran = (*statement)->run();
    if (!ran) return database(ran.error());
    return {};
}

// The key has to be the one the row was written with, null included: the same column holds JSON
// without a key and base64 of sealed bytes with one. Payload slots come back empty, and filling
// them is left to `load`.
Result<op::Edit> parse(const Codec& codec, const Key* key, std::string_view text) {
    if (key == nullptr) {
        // Held in a zeroing buffer like every plain edit text.
        const SecretBytes plain(bytes_of(text));
        return read_plain(codec, plain.span());
    }
    auto sealed = base::base64::decode(text);
    if (!sealed) return std::unexpected(Error::io(Sentence::SealedEditDamaged));
    ASSIGN_OR_RETURN(auto plain, open(*key, EDIT_PURPOSE, *sealed));
    return read_plain(codec, plain.span());
}

Result<std::vector<PendingEdit>> load(Connection& connection, const Codec& codec, const Key* key,
                                      std::optional<std::int64_t> batch) {
    // The rows are read first: filling slots uses the connection's other statement meanwhile.
    struct Row {
        std::int64_t id;
        std::string author;
        SecretBytes text;
        std::optional<std::string> payloads;
    };
    std::vector<Row> rows;
    {
        auto statement = connection.cached(
            "SELECT id, author, edit, payloads FROM edits WHERE ?1 IS NULL OR batch=?1 ORDER BY "
            "id");
        if (!statement) return database(statement.error());
        // The parameter appears twice in the query: NULL makes the first test true for all rows,
        // while 7 leaves only the rows of batch 7. Ordering by id gives the edits back in
        // ascending row order.
        auto bound = batch ? (*statement)->bind(1, *batch) : (*statement)->bind_null(1);
        if (!bound) return database(bound.error());
        while (true) {
            auto more = (*statement)->step();
            if (!more) return database(more.error());
            if (!*more) break;
            auto id = (*statement)->integer(0);
            if (!id) return database(id.error());
            if (*id < 0) return std::unexpected(Error::io(Sentence::NegativeRowId));
            auto author = (*statement)->text(1);
            if (!author) return database(author.error());
            auto text = (*statement)->text_view(2);
            if (!text) return database(text.error());
            auto payloads = (*statement)->text(3);
            if (!payloads) return database(payloads.error());
            // The viewed text belongs to the current row and would not outlast the next step, so
            // it is copied here, into a buffer that is zeroed on release. A NULL author or text is
            // read as empty.
            rows.push_back(Row{*id, author->value_or(""), SecretBytes(bytes_of(text->value_or(""))),
                               std::move(*payloads)});
        }
    }
    std::vector<PendingEdit> pending;
    pending.reserve(rows.size());
    // One row that cannot be parsed or filled fails the whole load, so the caller never gets a
    // list with an edit silently missing from the middle.
    for (auto& row : rows) {
        ASSIGN_OR_RETURN(auto edit, parse(codec, key, text_of(row.text)));
        if (row.payloads) {
            ASSIGN_OR_RETURN(auto names, read_names(*row.payloads));
            RETURN_IF_ERROR(fill(connection, key, edit, names));
        }
        pending.push_back(PendingEdit{std::move(row.author), std::move(edit), row.id});
    }
    return pending;
}

Result<void> collect(Connection& connection) {
    // SQLite's `hex` writes capital letters while the stored names are lower case, hence `lower`;
    // without it no name would match and payloads still in use would be deleted. Null entries in a
    // list match nothing. The comparison is between names and stored digests, so no key is needed,
    // and a payload shared by two edits stays until neither names it.
    auto removed = connection.execute(
        "DELETE FROM payloads WHERE NOT EXISTS (SELECT 1 FROM edits, json_each(edits.payloads) "
        "WHERE edits.payloads IS NOT NULL AND json_each.value = lower(hex(payloads.sha256)))");
    if (!removed) return database(removed.error());
    return {};
}

// Gathers the spaces that the operations touch, including those of pages they are about to create.
// A page operation adds its own space alone.
std::vector<ExGuid> spaces(std::span<const op::Op> ops, const ExGuid& section) {
    std::vector<ExGuid> out;
    // The space of a new page follows from its creation record, the record's GUID with the number
    // 1, so it is known before the page exists.
    const auto new_page = [](const onestore::pages::PageCreation& creation) {
        return ExGuid{creation.guid, 1};
    };
    for (const auto& operation : ops) {
        std::visit(Overloaded{
                       [&](const op::Op::Page& page_op) { out.push_back(page_op.space); },
                       [&](const op::Op::Section& section_op) {
                           // Added for section operations of whatever kind, even a colour change,
                           // which names no page.
                           out.push_back(section);
                           std::visit(Overloaded{
                                          [&](const op::SectionOp::Create& create) {
                                              out.push_back(new_page(create.creation));
                                          },
                                          [&](const op::SectionOp::Import& import) {
                                              out.push_back(new_page(import.creation));
                                          },
                                          [&](const op::SectionOp::Conflict& conflict) {
                                              // A conflict touches two pages: the one it belongs
                                              // to and the new one that holds the conflicting
                                              // content.
                                              out.push_back(conflict.of);
                                              out.push_back(new_page(conflict.creation));
                                          },
                                          [&](const op::SectionOp::Pages& pages) {
                                              for (const auto& edit : pages.edits)
                                                  out.push_back(edit.space);
                                          },
                                          [&](const op::SectionOp::Delete& deleted) {
                                              out.insert(out.end(), deleted.pages.begin(),
                                                         deleted.pages.end());
                                          },
                                          [](const op::SectionOp::Color&) {},
                                          [&](const op::SectionOp::RestoreVersion& restore) {
                                              out.push_back(restore.page);
                                          },
                                          [&](const op::SectionOp::DeleteVersions& versions) {
                                              out.push_back(versions.page);
                                          },
                                      },
                                      section_op.op.value);
                       },
                   },
                   operation.value);
    }
    // `unique` drops only neighbouring duplicates, so the sort must come first: B, A, B becomes A,
    // B, B and then A, B. The result is in sorted order, not in the order of the operations.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

}  // namespace notebook::queue
