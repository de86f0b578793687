/*
 * Runs edits through the queue over a scratch SQLite cache and checks what comes back. `insert`
 * and `rewrite` store an edit's text and its payload bytes in separate tables, `load` joins them
 * again, and `collect` drops payloads that no edit names. `slots` walks the places in an edit that
 * can hold bytes, so the tests compare bytes as well as structure. Several tests repeat their work
 * with a section key, which seals texts and bytes alike; the last does so with pictures and files
 * of real sections and searches the database files for plain content.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/queue/queue.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/haystack.hpp"
#include "notebook/tests/support/keys.hpp"
#include "notebook/tests/support/test_codec.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace notebook::queue {
namespace {

namespace op = onestore::op;
namespace page = onestore::page;
namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// The whole guid is filled with `n`, so id(0x10) sorts before id(0x50), as the lists in the Spaces
// test expect. `number` tells apart ids that share a guid.
ExGuid id(std::uint8_t n, std::uint32_t number = 1) {
    ExGuid value;
    value.guid.fill(n);
    value.n = number;
    return value;
}

Key key_of(std::uint8_t first) {
    return testing::section_key(first);
}

// Each call copies the text into a new vector, so two payloads made from "two" share nothing but
// their content. Tests of storing once rely on that.
page::Payload payload(std::string_view text) {
    return page::own_payload(Bytes(text.begin(), text.end()));
}

page::PageParagraph paragraph_of(page::ParagraphContent::Value content, std::uint8_t n) {
    page::PageParagraph paragraph;
    paragraph.id = id(n);
    paragraph.content.value = std::move(content);
    return paragraph;
}

page::Image image_of(page::Payload bytes, std::uint8_t n) {
    page::Image image;
    image.id = id(n);
    image.bytes = std::move(bytes);
    return image;
}

// An attachment has two slots, walked as bytes first and preview second. A null payload leaves its
// slot in the walk, but empty.
page::Attachment attachment_of(page::Payload bytes, page::Payload preview, std::uint8_t n) {
    page::Attachment attachment;
    attachment.id = id(n);
    attachment.filename = "file.bin";
    attachment.bytes = std::move(bytes);
    attachment.preview = std::move(preview);
    return attachment;
}

// A table of one row and one cell holding `paragraphs`.
page::ParagraphContent::TableBox table_of(std::vector<page::PageParagraph> paragraphs,
                                          std::uint8_t n) {
    // Table, cell and row share a guid and differ in number: for `n` = 3 they are {3, 1}, {3, 2}
    // and {3, 3}.
    page::TableCell cell;
    cell.id = id(n, 2);
    cell.paragraphs = std::move(paragraphs);
    page::TableRow row;
    row.id = id(n, 3);
    row.cells.push_back(std::move(cell));
    page::Table table;
    table.id = id(n);
    table.rows.push_back(std::move(row));
    return page::ParagraphContent::TableBox(std::move(table));
}

op::Op page_op(op::PageOp::Value value, std::uint8_t page = 9) {
    return op::Op{op::Op::Page{id(page), op::PageOp{std::move(value)}}};
}

op::Op section_op(op::SectionOp::Value value) {
    return op::Op{op::Op::Section{op::SectionOp{std::move(value)}}};
}

op::Op insert_of(std::vector<page::PageParagraph> paragraphs) {
    return page_op(op::PageOp::Insert{id(40), std::nullopt, std::move(paragraphs)});
}

// The bytes of every slot in walk order; none for an empty slot.
std::vector<std::optional<Bytes>> contents(const op::Edit& edit) {
    // `slots` hands out pointers that can be written through, so a const edit has to be copied
    // before it is walked.
    auto copy = edit;
    std::vector<std::optional<Bytes>> out;
    for (const auto* slot : slots(copy.ops)) {
        out.push_back(*slot ? std::optional<Bytes>(Bytes((*slot)->begin(), (*slot)->end()))
                            : std::nullopt);
    }
    return out;
}

// A failed query is reported with its SQL and then yields -1, which no row count equals, so the
// caller's comparison fails as well.
std::int64_t integer(Connection& connection, const std::string& sql) {
    auto value = connection.query_integer(sql);
    EXPECT_TRUE(value.has_value()) << sql;
    return value.value_or(-1);
}

// The outer level is the query's success, the inner one SQL NULL. After a failed query the result
// also reads as NULL, but the failure is already recorded.
std::optional<std::string> text(Connection& connection, const std::string& sql) {
    auto value = connection.query_text(sql);
    EXPECT_TRUE(value.has_value()) << sql;
    return value.value_or(std::nullopt);
}

class Queue : public ::testing::Test {
  protected:
    void SetUp() override {
        // `put` files edits under batch 1 or 2, so both must exist before a test body runs.
        ASSERT_TRUE(connection.execute("INSERT INTO batches(id) VALUES (1), (2)").has_value());
    }
    std::int64_t put(const op::Edit& edit, const Key* key = nullptr, std::int64_t batch = 1) {
        auto row = insert(connection, codec, key, std::nullopt, batch, "Ann", edit);
        // The streamed part is evaluated only when the check fails, so `error()` is not asked of a
        // successful result.
        EXPECT_TRUE(row.has_value()) << row.error().to_string();
        return row.value_or(-1);
    }
    std::vector<PendingEdit> all(const Key* key = nullptr) {
        auto rows = load(connection, codec, key, std::nullopt);
        EXPECT_TRUE(rows.has_value()) << rows.error().to_string();
        return rows.value_or(std::vector<PendingEdit>{});
    }

    // The order of these members matters: the connection is opened inside the folder, and being
    // declared later it is destroyed first, so the database is closed before the folder goes.
    ScratchFolder folder;
    Connection connection = testing::open_cache(folder / "cache.sqlite");
    testing::RecordCodec codec;
};

// The payloads column is NULL when an edit has no slots or only empty ones. Otherwise it is a JSON
// array with one entry for each slot, a name or null, so that position alone ties a name to its
// slot.
TEST_F(Queue, NamesEachSlotInWalkOrderAndStoresEachPayloadOnce) {
    // The last case hangs this payload on two images: its name appears twice in the column, while
    // the payloads table gains one row.
    const auto picture = payload("picture");
    const struct {
        const char* name;
        op::Edit edit;
        std::optional<std::string> column;
    } cases[] = {
        {"no slot at all", op::Edit{1, {page_op(op::PageOp::Delete{id(3)})}}, std::nullopt},
        {"only empty slots", op::Edit{2, {insert_of({paragraph_of(image_of(nullptr, 4), 4)})}},
         std::nullopt},
        {"an attachment without preview",
         op::Edit{3, {insert_of({paragraph_of(attachment_of(payload("file"), nullptr, 5), 5)})}},
         "[\"" + name(nullptr, Bytes{'f', 'i', 'l', 'e'}) + "\",null]"},
        {"the same bytes twice",
         op::Edit{4,
                  {insert_of({paragraph_of(image_of(picture, 6), 6)}),
                   page_op(op::PageOp::Add{page::PageObject{image_of(picture, 7)}, std::nullopt})}},
         "[\"" + name(nullptr, Bytes{'p', 'i', 'c', 't', 'u', 'r', 'e'}) + "\",\"" +
             name(nullptr, Bytes{'p', 'i', 'c', 't', 'u', 'r', 'e'}) + "\"]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto row = put(c.edit);
        EXPECT_EQ(text(connection, "SELECT payloads FROM edits WHERE id=" + std::to_string(row)),
                  c.column);
    }
    // "file" and "picture", each once.
    EXPECT_EQ(integer(connection, "SELECT count(*) FROM payloads"), 2);
    // Rows load in id order and were inserted in case order, so index i means the same case on
    // both sides.
    const auto loaded = all();
    ASSERT_EQ(loaded.size(), std::size(cases));
    for (std::size_t i = 0; i < loaded.size(); ++i) {
        EXPECT_EQ(loaded[i].edit, cases[i].edit);
        EXPECT_EQ(contents(loaded[i].edit), contents(cases[i].edit));
        EXPECT_EQ(loaded[i].author, "Ann");
    }
}

// Ids are given out of order: 70 is explicit, the next row without an id gets 71, and 20 comes
// last yet loads first. Filtering by batch keeps the order, and a batch that does not exist gives
// an empty list, not an error.
TEST_F(Queue, LoadsByBatchInIdOrderWithExplicitIds) {
    const op::Edit edit{5, {page_op(op::PageOp::Delete{id(3)})}};
    ASSERT_EQ(insert(connection, codec, nullptr, 70, 2, "Bo", edit), 70);
    ASSERT_EQ(insert(connection, codec, nullptr, std::nullopt, 1, "Cy", edit), 71);
    ASSERT_EQ(insert(connection, codec, nullptr, 20, 1, "Di", edit), 20);
    const auto ids = [&](std::optional<std::int64_t> batch) {
        std::vector<std::int64_t> out;
        auto rows = load(connection, codec, nullptr, batch);
        EXPECT_TRUE(rows.has_value());
        for (const auto& row : rows.value_or(std::vector<PendingEdit>{})) out.push_back(row.id);
        return out;
    };
    EXPECT_EQ(ids(std::nullopt), (std::vector<std::int64_t>{20, 70, 71}));
    EXPECT_EQ(ids(1), (std::vector<std::int64_t>{20, 71}));
    EXPECT_EQ(ids(2), (std::vector<std::int64_t>{70}));
    EXPECT_EQ(ids(3), (std::vector<std::int64_t>{}));
}

TEST_F(Queue, RewriteAndCollectKeepOnlyNamedPayloads) {
    const op::Edit first{1, {insert_of({paragraph_of(image_of(payload("one"), 1), 1)})}};
    const op::Edit second{2, {insert_of({paragraph_of(image_of(payload("two"), 2), 2)})}};
    const op::Edit shared{3, {insert_of({paragraph_of(image_of(payload("two"), 3), 3)})}};
    // This row gets the lowest id, which is why `all()[0]` further down is the rewritten row.
    const auto a = put(first);
    const auto b = put(second);
    put(shared, nullptr, 2);
    ASSERT_EQ(integer(connection, "SELECT count(*) FROM payloads"), 2);

    // A missing row is no error and changes nothing.
    ASSERT_TRUE(rewrite(connection, codec, nullptr, 999, second).has_value());
    EXPECT_EQ(integer(connection, "SELECT count(*) FROM edits"), 3);

    // "one" is named only by the rewritten row; "two" by a row of each batch.
    ASSERT_TRUE(rewrite(connection, codec, nullptr, a, second).has_value());
    ASSERT_TRUE(collect(connection).has_value());
    EXPECT_EQ(integer(connection, "SELECT count(*) FROM payloads"), 1);
    EXPECT_EQ(all()[0].edit, second);

    // The batch takes its edits with it, `a` and `b` here, but payloads wait for `collect`. "two"
    // must outlast this first collection, because the row in batch 2 still names it.
    ASSERT_TRUE(connection.execute("DELETE FROM batches WHERE id=1").has_value());
    ASSERT_TRUE(collect(connection).has_value());
    EXPECT_EQ(integer(connection, "SELECT count(*) FROM payloads"), 1) << "still named in batch 2";
    ASSERT_TRUE(connection.execute("DELETE FROM batches").has_value());
    ASSERT_TRUE(collect(connection).has_value());
    EXPECT_EQ(integer(connection, "SELECT count(*) FROM payloads"), 0);
    static_cast<void>(b);
}

// Rows changed behind the queue's back, with and without a key.
TEST_F(Queue, RefusesDamagedRows) {
    const Key key = key_of(3);
    // Both slots of the attachment are filled, so the row names two payloads. The cases need two:
    // one removes the second name, another puts one payload's sealed bytes in place of the
    // other's.
    const op::Edit edit{
        8, {insert_of({paragraph_of(attachment_of(payload("file"), payload("preview"), 1), 1)})}};
    // Each case damages a good row with one statement. A lone x'00' is too short to hold a nonce,
    // so the sealed case reports truncation, while the plain one fails the check against the
    // payload's name. Bytes sealed for another payload do open under the key, and only the name
    // gives them away. An empty refusal means that the wording is not checked, just the kind of
    // error.
    const struct {
        const char* name;
        const Key* key;
        const char* damage;
        std::string refusal;
    } cases[] = {
        {"one name short", nullptr, "UPDATE edits SET payloads=json_remove(payloads, '$[1]')",
         "A queued edit names fewer payloads than it holds"},
        {"one name too many", nullptr,
         "UPDATE edits SET payloads=json_insert(payloads, '$[#]', NULL)",
         "A queued edit names more payloads than it holds"},
        {"changed bytes", nullptr, "UPDATE payloads SET bytes=x'00'",
         "A queued payload is missing or damaged"},
        {"changed sealed bytes", &key, "UPDATE payloads SET bytes=x'00'",
         "A sealed queue row is truncated"},
        {"bytes sealed for another payload", &key,
         "UPDATE payloads SET bytes=(SELECT bytes FROM payloads ORDER BY sha256 LIMIT 1)",
         "A queued payload is missing or damaged"},
        {"a missing payload", nullptr, "DELETE FROM payloads",
         "A queued payload is missing or damaged"},
        {"a name that is not hexadecimal", nullptr, "UPDATE edits SET payloads='[\"zz\",null]'",
         "A queued payload is missing or damaged"},
        {"a payloads column that is not an array", nullptr, "UPDATE edits SET payloads='{}'", ""},
        {"a sealed edit that is not Base64", &key, "UPDATE edits SET edit='%%%'",
         "A sealed queued edit is damaged"},
        {"a sealed edit under another key", &key,
         "UPDATE edits SET edit='ZGVmZ2hpamtsbW5vcHFyc3R1dnd4eXo='",
         "A sealed queue row does not open under the section's key"},
        {"an edit text the codec cannot read", nullptr, "UPDATE edits SET edit='{\"at\":8}'", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Payloads are stored once by name, so a damaged row left by the case before could pass
        // for one already stored.
        ASSERT_TRUE(connection.execute("DELETE FROM edits; DELETE FROM payloads").has_value());
        put(edit, c.key);
        // Loading once before the damage proves that the refusal below comes from the damage
        // alone.
        ASSERT_TRUE(load(connection, codec, c.key, std::nullopt).has_value());
        ASSERT_TRUE(connection.execute(c.damage).has_value());
        auto loaded = load(connection, codec, c.key, std::nullopt);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error().kind(), Error::Kind::Io);
        EXPECT_EQ(loaded.error().io_error()->kind, IoKind::InvalidData);
        if (!c.refusal.empty()) {
            EXPECT_EQ(loaded.error().to_string(), c.refusal);
        }
    }
}

TEST_F(Queue, ParseReadsOneRowText) {
    const Key key = key_of(4);
    const op::Edit edit{9, {page_op(op::PageOp::Delete{id(3)})}};
    // The cast gives both list elements one type; a bare nullptr beside `&key` would not let the
    // list's type be deduced.
    for (const Key* k : {static_cast<const Key*>(nullptr), &key}) {
        auto encoded = encode(connection, codec, k, edit);
        ASSERT_TRUE(encoded.has_value());
        const std::string stored(encoded->text.span().begin(), encoded->text.span().end());
        EXPECT_EQ(parse(codec, k, stored), edit);
        // Plain text is a JSON object and starts with a brace, a character Base64 does not use, so
        // the first character tells the two forms apart.
        EXPECT_EQ(stored.front() == '{', k == nullptr) << "sealed rows are Base64";
    }
    auto refused = parse(codec, nullptr, "[1");
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().io_error()->kind, IoKind::InvalidData);
}

TEST_F(Queue, EveryOperationVariantRoundTrips) {
    const Key key = key_of(5);
    // The sample with bytes in every slot it has, each slot its own.
    op::Edit edit = onestore::testing::sample_edit();
    std::size_t filled = 0;
    // Each slot gets its own text, "slot 0", "slot 1" and so on, so two slots swapped on the way
    // would show up in `contents`.
    for (auto* slot : slots(edit.ops)) {
        *slot = payload("slot " + std::to_string(filled++));
    }
    // Guards against a sample with too few slots, with which the comparison below would prove
    // little.
    ASSERT_GT(filled, 4U);
    for (const Key* k : {static_cast<const Key*>(nullptr), &key}) {
        // The plain payloads may stay: a name made with a key differs from the plain name of the
        // same bytes, so the sealed rows are added beside them.
        ASSERT_TRUE(connection.execute("DELETE FROM edits").has_value());
        put(edit, k);
        const auto loaded = all(k);
        ASSERT_EQ(loaded.size(), 1U);
        EXPECT_EQ(loaded[0].edit, edit);
        EXPECT_EQ(contents(loaded[0].edit), contents(edit));
    }
}

TEST(Spaces, ListsTheDistinctSpacesTouchedInOrder) {
    const ExGuid section = id(0x50);
    onestore::pages::PageCreation creation;
    creation.guid.fill(0x20);
    onestore::pages::PageEdit move;
    move.space = id(0x30);
    // Expected spaces are sorted, without duplicates. An operation on the section itself counts as
    // `section`, and a created page as its guid with number 1. In the last case the operations
    // touch 0x30, 0x10, 0x90, 0x80 and 0x05, the last one twice; with the section's 0x50 that
    // gives 05, 10, 30, 50, 80, 90. The version ids 0x81 and 0x06 are not spaces and must not
    // appear.
    const struct {
        const char* name;
        std::vector<op::Op> ops;
        std::vector<ExGuid> spaces;
    } cases[] = {
        {"a colour alone", {section_op(op::SectionOp::Color{7})}, {section}},
        {"two operations on one page",
         {page_op(op::PageOp::Delete{id(1)}, 0x70), page_op(op::PageOp::Delete{id(2)}, 0x70)},
         {id(0x70)}},
        {"a created page", {section_op(op::SectionOp::Create{creation})}, {id(0x20), section}},
        {"a conflict",
         {section_op(op::SectionOp::Conflict{id(0x60), creation, page::Page{}, {}})},
         {id(0x20), section, id(0x60)}},
        {"pages, deletes and versions",
         {section_op(op::SectionOp::Pages{{move}}),
          section_op(op::SectionOp::Delete{{id(0x10), id(0x90)}}),
          section_op(op::SectionOp::RestoreVersion{id(0x80), id(0x81), {}}),
          section_op(op::SectionOp::DeleteVersions{id(0x05), {id(0x06)}}),
          page_op(op::PageOp::Delete{id(1)}, 0x05)},
         {id(0x05), id(0x10), id(0x30), section, id(0x80), id(0x90)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spaces(c.ops, section), c.spaces);
    }
}

// ---- real pictures and attached files ----

struct RealPages {
    // Declared before `pages`, so it is destroyed after them and outlives whatever they refer to
    // in it.
    onestore::section::Arena arena;
    std::vector<page::Page> pages;
};

// The result lives on the heap, so the arena keeps the address that was handed to `Section::open`.
// A section that does not open gives no pages, and a page that cannot be read is reported and
// skipped.
std::unique_ptr<RealPages> read_pages(const std::string& name) {
    auto real = std::make_unique<RealPages>();
    auto section = onestore::section::Section::open(
        real->arena, base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                "sections" / name));
    EXPECT_TRUE(section.has_value());
    if (!section) return real;
    auto entries = section->pages();
    EXPECT_TRUE(entries.has_value());
    for (const auto& entry : entries.value_or(std::vector<onestore::section::PageEntry>{})) {
        auto read = section->page(entry.space);
        EXPECT_TRUE(read.has_value()) << entry.title;
        if (read) real->pages.push_back(std::move(*read));
    }
    return real;
}

// Every picture and attached file the page holds, in walk order.
std::vector<page::Payload> payloads_of(const page::Page& whole) {
    // Wrapping the page in an import lets `slots` do the walk, so this list follows the same order
    // as the queue. Empty slots are dropped, so an index here is not a slot number.
    op::Edit probe{0, {section_op(op::SectionOp::Import{{}, whole})}};
    std::vector<page::Payload> out;
    for (auto* slot : slots(probe.ops)) {
        if (*slot) out.push_back(*slot);
    }
    return out;
}

// One edit of every shape that carries bytes: the page imported whole, its objects added one by
// one, its outlines' paragraphs inserted, and its payloads again inside table cells nested two
// deep, as new rows and as a new column.
op::Edit edit_carrying(const page::Page& whole, std::uint64_t at) {
    op::Edit edit{at, {section_op(op::SectionOp::Import{{}, whole})}};
    for (const auto& object : whole.objects) {
        edit.ops.push_back(page_op(op::PageOp::Add{object, std::nullopt}));
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            edit.ops.push_back(insert_of(outline->paragraphs));
        }
    }
    std::vector<page::PageParagraph> inner;
    // Each payload uses two ids, one for an image and one for an attachment: 100 and 101, then 102
    // and 103.
    std::uint8_t n = 100;
    for (const auto& bytes : payloads_of(whole)) {
        inner.push_back(paragraph_of(image_of(bytes, n), n));
        inner.push_back(paragraph_of(attachment_of(bytes, nullptr, n + 1), n + 1));
        n += 2;
    }
    auto nested = paragraph_of(table_of({paragraph_of(table_of(inner, 1), 2)}, 3), 4);
    // `nested` is copied here, not moved, because `rows` below refers into it.
    edit.ops.push_back(insert_of({nested}));
    const auto& rows = std::get<page::ParagraphContent::TableBox>(nested.content.value).table->rows;
    edit.ops.push_back(
        page_op(op::PageOp::Table{id(5), op::TableEdit{op::TableEdit::Rows{std::nullopt, rows}}}));
    // The outer table has a single row, so the cells of that row serve as a whole column.
    edit.ops.push_back(page_op(
        op::PageOp::Table{id(5), op::TableEdit{op::TableEdit::Column{0, 10, rows[0].cells}}}));
    return edit;
}

using testing::file_bytes;
using testing::Haystack;

class RealPayloads : public ::testing::TestWithParam<const char*> {};

TEST_P(RealPayloads, RoundTripStoredOnceAndNeverInTheClearWithAKey) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto real = read_pages(GetParam());
    // Names without a key depend on the bytes alone, so a picture used on several pages counts
    // once. The same count must hold with a key.
    std::set<std::string> distinct;
    std::vector<op::Edit> edits;
    for (const auto& whole : real->pages) {
        const auto carried = payloads_of(whole);
        if (carried.empty()) continue;
        for (const auto& bytes : carried) distinct.insert(name(nullptr, *bytes));
        edits.push_back(edit_carrying(whole, 1000 + edits.size()));
    }
    ASSERT_FALSE(edits.empty()) << "the section holds no pictures or files";

    const Key key = key_of(9);
    for (const Key* k : {static_cast<const Key*>(nullptr), &key}) {
        SCOPED_TRACE(k ? "with a key" : "without a key");
        // A folder for each pass keeps the plain bytes of the first out of the files searched in
        // the second.
        ScratchFolder folder;
        const auto path = folder / "cache.sqlite";
        auto connection = testing::open_cache(path);
        testing::RecordCodec codec;
        ASSERT_TRUE(connection.execute("INSERT INTO batches(id) VALUES (1)").has_value());
        // Twice each: the second time every payload is already there.
        for (int round = 0; round < 2; ++round) {
            for (const auto& edit : edits) {
                auto row = insert(connection, codec, k, std::nullopt, 1, "Ann", edit);
                ASSERT_TRUE(row.has_value()) << row.error().to_string();
            }
        }
        EXPECT_EQ(integer(connection, "SELECT count(*) FROM payloads"),
                  static_cast<std::int64_t>(distinct.size()));
        auto loaded = load(connection, codec, k, std::nullopt);
        ASSERT_TRUE(loaded.has_value()) << loaded.error().to_string();
        // Both rounds load one after the other, so the index wraps: with three edits, row 4 is
        // edit 1 again.
        ASSERT_EQ(loaded->size(), 2 * edits.size());
        for (std::size_t i = 0; i < loaded->size(); ++i) {
            const auto& original = edits[i % edits.size()];
            EXPECT_EQ((*loaded)[i].edit, original);
            // Compared inside EXPECT_TRUE so that a mismatch does not print whole pictures.
            EXPECT_TRUE(contents((*loaded)[i].edit) == contents(original)) << "edit " << i;
        }
        // Everything on disk while the cache is in use: the database and its log. Without a key
        // the plain texts and bytes are there, which shows that the search finds them.
        Bytes files = file_bytes(path);
        // Read while the connection is open: when the last connection closes, SQLite normally
        // moves the log into the database and deletes it.
        const Bytes wal = file_bytes(fs::path(path.string() + "-wal"));
        ASSERT_GT(wal.size(), 0U);
        files.insert(files.end(), wal.begin(), wal.end());
        const Haystack disk(std::move(files));
        // The expected answer of every search below: found without a key, not found with one.
        const bool clear = k == nullptr;
        for (const auto& plain : codec.texts()) {
            EXPECT_EQ(disk.holds_run_of(plain), clear) << plain;
        }
        for (const auto& whole : real->pages) {
            for (const auto& bytes : payloads_of(whole)) {
                EXPECT_EQ(disk.holds_run_of(*bytes), clear) << "payload of " << bytes->size();
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sections, RealPayloads,
                         ::testing::Values("pictures.one", "attachments.one"));

}  // namespace
}  // namespace notebook::queue
