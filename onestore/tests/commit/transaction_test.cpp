/*
 * Checks how a transaction is written, read and applied. One fixture transaction, built on a small
 * store, goes out through to_bytes or to_json and must come back equal through from_bytes or
 * from_json; apply must turn the base image into the new one. Tables of altered inputs then pin
 * down which rule refuses each of them. The readers and apply share rules: a patch stays within
 * the base's data, behind its 1024-byte header, and the first 96 header bytes don't change. The
 * last test fixes the order and the printed names of the commit states.
 */
#include <gtest/gtest.h>

#include <functional>

#include "onestore/commit/transaction.hpp"
#include "onestore/tests/support/commit_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::commit {
namespace {

using store::Kind;
using store::WriteKind;
using testing::ByteVector;

// A transaction that really extends a small store, with appended bytes and a patch.
struct Fixture {
    // Members initialise in the order they are declared, and the transaction is built from this
    // store, so base has to stay first.
    ByteVector base = testing::small_store();
    Transaction transaction = *testing::next_transaction(base, 40, 1);
};

TEST(TransactionBytes, RoundTripsEveryField) {
    const Fixture f;
    // Both parts must be present, or the round trip would prove little; patches[0] is also read
    // just below, which an empty list would not allow.
    ASSERT_FALSE(f.transaction.patches.empty());
    ASSERT_FALSE(f.transaction.append.empty());
    const auto bytes = f.transaction.to_bytes();
    // The fixed part is 1024 bytes of base header, 8 of base length, 1024 of new header and 8 of
    // append length, 2064 in all. Each patch then adds a 12-byte head, a 64-bit offset and a
    // 32-bit size, before its bytes. The sum takes in the bytes of the first patch alone, so it
    // fits a fixture whose other patches, if there are any, hold none.
    EXPECT_EQ(bytes.size(), 2064 + f.transaction.append.size() + 12 * f.transaction.patches.size() +
                                f.transaction.patches[0].bytes.size());
    EXPECT_EQ(Transaction::from_bytes(bytes), f.transaction);
}

// Byte forms built from the fixture's, each changed in one way.
TEST(TransactionBytes, ReadsOrRefusesEachShape) {
    const Fixture f;
    // With the header equal to the base's and nothing appended or patched, this transaction
    // changes nothing. It is the one case here where the count may stay as it is, and the first
    // row expects it to be read.
    Transaction empty;
    empty.base = f.transaction.base;
    empty.header = f.transaction.base.header;
    const auto empty_bytes = empty.to_bytes();
    // Declared size and bytes present are separate arguments so that they can disagree: size 4
    // with 3 present gives a patch cut off by the end of the input.
    const auto patch_at = [&](std::uint64_t offset, std::uint32_t size, std::size_t present) {
        ByteVector bytes = empty_bytes;
        ByteVector head(12);
        testing::put_u64(head, 0, offset);
        testing::put_u32(head, 8, size);
        bytes.insert(bytes.end(), head.begin(), head.end());
        bytes.resize(bytes.size() + present, 0xAB);
        return bytes;
    };
    // An empty transaction with a patch would break the count rule; give it the next count.
    const auto counted = [&](ByteVector bytes) {
        // The new header starts at 1032, behind 1024 bytes of base header and the 8-byte length,
        // so its count sits at 1128. It becomes the base's count plus one, which leaves the patch
        // itself as the only thing to refuse.
        testing::put_u32(bytes, 1032 + 96, testing::get_u32(bytes, 96) + 1);
        return bytes;
    };
    // The rows use it to place patches at the edge of the base: offset length - 4 with 4 bytes
    // ends exactly at the limit and is read, while length - 3 ends one byte past it.
    const std::uint64_t length = f.transaction.base.length;
    struct Row {
        const char* name;
        ByteVector bytes;
        std::optional<Kind> refusal;
    };
    // Patch heads take 12 bytes, so leftovers of 1, 5 and 11 bytes are all truncated. In the
    // overflow row the offset is 2^64 - 2, and adding 4 wraps round to 2; a bounds check that
    // compared the plain sum with the length would let it through. A patch of no bytes is accepted
    // at 1024, the first offset behind the header.
    const std::vector<Row> rows = {
        {"exactly the fixed part", empty_bytes, std::nullopt},
        {"one byte short of the fixed part", ByteVector(empty_bytes.begin(), empty_bytes.end() - 1),
         WriteKind::TruncatedTransaction},
        {"appended bytes past the end",
         [&] {
             auto b = empty_bytes;
             // The append length field at 2056 now promises one byte, but the input ends at 2064.
             testing::put_u64(b, 2056, 1);
             return b;
         }(),
         WriteKind::TruncatedTransaction},
        {"one byte behind the appended bytes",
         [&] {
             auto b = empty_bytes;
             b.push_back(0);
             return b;
         }(),
         WriteKind::TruncatedTransaction},
        {"eleven bytes behind the appended bytes",
         [&] {
             auto b = empty_bytes;
             b.resize(b.size() + 11);
             return b;
         }(),
         WriteKind::TruncatedTransaction},
        {"a patch running past the end", counted(patch_at(1024, 4, 3)),
         WriteKind::TruncatedTransaction},
        {"a patch at 1023", counted(patch_at(1023, 1, 1)), WriteKind::PatchOutsideBase},
        {"a patch ending at the base length", counted(patch_at(length - 4, 4, 4)), std::nullopt},
        {"a patch one byte past the base", counted(patch_at(length - 3, 4, 4)),
         WriteKind::PatchOutsideBase},
        {"an offset that overflows", counted(patch_at(~std::uint64_t{0} - 1, 4, 4)),
         WriteKind::PatchOutsideBase},
        {"an empty patch at 1024", counted(patch_at(1024, 0, 0)), std::nullopt},
        {"a patch behind a complete one",
         [&] {
             auto b = counted(patch_at(1024, 1, 1));
             b.resize(b.size() + 5);
             return b;
         }(),
         WriteKind::TruncatedTransaction},
        {"a new header that changes byte 95",
         [&] {
             auto b = f.transaction.to_bytes();
             // Byte 95 is the last of the 96 fixed ones; the count starts right behind it at 96.
             // The fixture's count is already the next one, so the fixed-header rule alone is
             // broken.
             b[1032 + 95] ^= 1;
             return b;
         }(),
         WriteKind::TransactionChangesFixedHeader},
        {"a count raised by two",
         [&] {
             auto b = f.transaction.to_bytes();
             testing::put_u32(b, 1032 + 96, testing::get_u32(b, 96) + 2);
             return b;
         }(),
         WriteKind::TransactionCountNotNext},
        {"a change that keeps the count",
         [&] {
             auto b = f.transaction.to_bytes();
             // This writes the base's own count into the new header while the appended bytes and
             // patches remain, so the leniency towards an empty transaction does not apply.
             testing::put_u32(b, 1032 + 96, testing::get_u32(b, 96));
             return b;
         }(),
         WriteKind::TransactionCountNotNext},
        {"a base shorter than a header",
         [&] {
             auto b = empty_bytes;
             // A base length of 1000 could not even hold the 1024-byte header, and it is refused
             // as such although the transaction changes nothing.
             testing::put_u64(b, 1024, 1000);
             return b;
         }(),
         WriteKind::TruncatedHeader},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = Transaction::from_bytes(row.bytes);
        if (row.refusal) {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error(), (store::Error{*row.refusal, 0}));
        } else {
            ASSERT_TRUE(read.has_value()) << read.error();
            // Writing the result again shows that reading keeps the exact form; a patch of no
            // bytes, for example, must not be dropped.
            EXPECT_EQ(read->to_bytes(), row.bytes);
        }
    }
}

TEST(TransactionApply, GivesTheNewImage) {
    const Fixture f;
    ByteVector image = f.base;
    ASSERT_TRUE(f.transaction.apply(image));
    EXPECT_EQ(image.size(), f.base.size() + f.transaction.append.size());
    EXPECT_TRUE(
        std::equal(f.transaction.header.begin(), f.transaction.header.end(), image.begin()));
    // Patches lie at 1024 or later, so they can't disturb the header compared above. Each is
    // looked up in the finished image, which works as long as no later patch overwrites an earlier
    // one with other bytes.
    for (const auto& patch : f.transaction.patches) {
        EXPECT_TRUE(std::equal(patch.bytes.begin(), patch.bytes.end(),
                               image.begin() + static_cast<std::ptrdiff_t>(patch.offset)));
    }
    EXPECT_TRUE(testing::validates(image)) << "the applied image is a sound store";
}

// Refusals leave the image exactly as it was; those of the invariants come from transactions
// that were never read (built in memory), which a reader would have refused.
TEST(TransactionApply, RefusesBeforeChangingAnything) {
    const Fixture f;
    struct Row {
        const char* name;
        std::function<void(ByteVector&, Transaction&)> change;
        Kind refusal;
    };
    // An image of 1023 bytes also differs from the base in length, yet the expected refusal is the
    // truncated header, so that check has to come first.
    const std::vector<Row> rows = {
        {"an image one byte longer", [](ByteVector& i, Transaction&) { i.push_back(0); },
         WriteKind::ImageIsNotTheBase},
        {"one header byte changed", [](ByteVector& i, Transaction&) { i[500] ^= 1; },
         WriteKind::ImageIsNotTheBase},
        {"an image shorter than a header", [](ByteVector& i, Transaction&) { i.resize(1023); },
         WriteKind::TruncatedHeader},
        {"a patch over the header",
         [](ByteVector&, Transaction& t) {
             // The bytes 1000 to 1029 straddle the end of the header at 1024. The bad patch goes
             // in behind the fixture's own, so an apply that wrote each patch as it checked it
             // would already have altered the image.
             t.patches.push_back(Patch{1000, ByteVector(30, 1)});
         },
         WriteKind::PatchOutsideBase},
        {"a patch past the base",
         [](ByteVector&, Transaction& t) {
             // Two bytes from length - 1 end one past the base, where the appended bytes begin.
             // Patches are bounded by the old length, not by the length after the append.
             t.patches.push_back(Patch{t.base.length - 1, ByteVector(2, 1)});
         },
         WriteKind::PatchOutsideBase},
        {"a new header below byte 96", [](ByteVector&, Transaction& t) { t.header[16] ^= 0xFF; },
         WriteKind::TransactionChangesFixedHeader},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ByteVector image = f.base;
        Transaction transaction = f.transaction;
        row.change(image, transaction);
        // The copy is taken after the row's change, since some rows alter the image themselves;
        // the comparison then shows only what apply did.
        const ByteVector before = image;
        const auto applied = transaction.apply(image);
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), (store::Error{row.refusal, 0}));
        EXPECT_EQ(image, before);
    }
}

TEST(TransactionJson, RoundTripsAndWritesTheCompactForm) {
    const Fixture f;
    const std::string text = to_json(f.transaction);
    EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(text.rfind("{\"base\":[", 0), 0u);
    const std::string middle =
        ",\"length\":" + std::to_string(f.transaction.base.length) + ",\"append\":[";
    EXPECT_NE(text.find(middle), std::string::npos);
    EXPECT_NE(
        text.find("],\"patches\":[[" + std::to_string(f.transaction.patches[0].offset) + ",["),
        std::string::npos);
    // The three brackets close the last patch's bytes, that patch and the list of patches, in that
    // order.
    EXPECT_NE(text.find("]]],\"header\":["), std::string::npos);
    const auto read = from_json(text);
    ASSERT_TRUE(read.has_value()) << read.error().message;
    EXPECT_EQ(*read, std::optional<Transaction>(f.transaction));

    EXPECT_EQ(to_json(std::nullopt), "null");
    // Null is a valid text that means no transaction, so the result has two layers: whether the
    // text was read, and whether it held a transaction. Whitespace on both sides is allowed.
    const auto none = from_json(" \n null \t");
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
}

// JSON texts made from the fixture's by replacing one piece.
TEST(TransactionJson, ReadsOrRefusesEachShape) {
    const Fixture f;
    const std::string text = to_json(f.transaction);
    // The pieces differ in their edges: base_field has no comma or brace around it, header_field
    // keeps the object's closing brace, and middle starts with a comma but doesn't end with one.
    // The rows add or cut punctuation to suit.
    const std::string base_field = text.substr(1, text.find(",\"length\"") - 1);
    const std::string header_field = text.substr(text.find("\"header\""));
    const std::string middle =
        text.substr(text.find(",\"length\""), text.find(",\"header\"") - text.find(",\"length\""));
    const auto bytes_text = [](std::size_t count) {
        std::string out = "[";
        for (std::size_t i = 0; i < count; ++i) out += i ? ",0" : "0";
        return out + "]";
    };
    struct Row {
        const char* name;
        std::string text;
        bool reads;
        std::string message;  // the start of the refusal's message
    };
    // In the row with a byte of 256 the length of 1 is also too short for a base, yet the message
    // names the byte string: the form of the fields is judged before the rules between them.
    const std::vector<Row> rows = {
        {"keys in another order with one unknown",
         "{" + header_field.substr(0, header_field.size() - 1) + ",\"extra\":{\"a\":[1]}," +
             middle.substr(1) + "," + base_field + "}",
         true, ""},
        {"the five values as an array",
         [&] {
             // The numbers are the lengths of the quoted keys with their colons, 7 for base, 9 for
             // append and header, 10 for patches. The header's length drops 10, its key and the
             // object's closing brace. Values must follow in the order base, length, append,
             // patches, header.
             std::string a =
                 "[" + base_field.substr(7) + "," + std::to_string(f.transaction.base.length) + ",";
             const auto append_at = text.find("\"append\":") + 9;
             a += text.substr(append_at, text.find(",\"patches\"") - append_at) + ",";
             const auto patches_at = text.find("\"patches\":") + 10;
             a += text.substr(patches_at, text.find(",\"header\"") - patches_at) + ",";
             a += header_field.substr(9, header_field.size() - 10) + "]";
             return a;
         }(),
         true, ""},
        {"null followed by more", "null x", false, "[json.exception.parse_error"},
        {"a repeated key", "{" + base_field + middle + "," + base_field + "," + header_field, false,
         "A transaction repeats a field"},
        {"a missing key", "{" + base_field + middle + "}", false, "A transaction lacks a field"},
        {"a base of 1023 bytes", "{\"base\":" + bytes_text(1023) + middle + "," + header_field,
         false, "A transaction header is 1024 bytes"},
        {"a byte of 256",
         "{" + base_field + ",\"length\":1,\"append\":[256],\"patches\":[]," + header_field, false,
         "A transaction byte string is not an array of bytes"},
        {"a negative length",
         "{" + base_field + ",\"length\":-1,\"append\":[],\"patches\":[]," + header_field, false,
         "A transaction length is not an unsigned integer"},
        {"a patch over the header",
         [&] {
             std::string t = text;
             // The 12 characters end just behind the two opening brackets, so the text up to the
             // next comma is the first patch's offset.
             const auto at = t.find("\"patches\":[[") + 12;
             const auto end = t.find(',', at);
             return t.replace(at, end - at, "1000");
         }(),
         false, "A patch outside the base's data"},
        {"a header that changes byte 0",
         [&] {
             std::string t = text;
             const auto at = t.find("\"header\":[") + 10;
             return t.replace(at, t.find(',', at) - at, "7");
         }(),
         false, "A transaction changes the first 96 bytes of the header"},
        {"a string for a field",
         "{" + base_field + ",\"length\":\"1\",\"append\":[],\"patches\":[]," + header_field, false,
         "A transaction length is not an unsigned integer"},
        {"a number at the top", "5", false, "A transaction is not an object"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto read = from_json(row.text);
        if (row.reads) {
            ASSERT_TRUE(read.has_value()) << read.error().message;
            EXPECT_EQ(*read, std::optional<Transaction>(f.transaction));
        } else {
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().message.rfind(row.message, 0), 0u) << read.error().message;
        }
    }
    const auto trailing = from_json("null x");
    ASSERT_FALSE(trailing.has_value());
    // Lines and columns count from 1: the x is the sixth character of the first line, and in the
    // next text the third of the second line.
    EXPECT_EQ(trailing.error().position, (json::Position{1, 6})) << "the JSON reader's position";
    const auto second_line = from_json("null\n  x");
    ASSERT_FALSE(second_line.has_value());
    EXPECT_EQ(second_line.error().position, (json::Position{2, 3}));
    // This text parses as JSON and fails only as a transaction, so there is no place in the text
    // to report.
    EXPECT_EQ(from_json("{\"base\":1}").error().position, std::nullopt) << "a shape has none";
}

TEST(CommitState, NamesAndDiagnosticForm) {
    EXPECT_EQ(name(CommitState::NotCommitted), "NotCommitted");
    EXPECT_EQ(name(CommitState::Unknown), "Unknown");
    EXPECT_EQ(name(CommitState::Committed), "Committed");
    // The order runs from less to more certain that the commit took place, with Unknown between
    // the two definite answers, so moving an enumerator would change the comparisons.
    EXPECT_LT(CommitState::NotCommitted, CommitState::Unknown);
    EXPECT_LT(CommitState::Unknown, CommitState::Committed);
    const CommitError error{CommitState::Unknown,
                            base::os::Error::with(base::os::Kind::WouldBlock, "busy")};
    EXPECT_EQ(error.debug(),
              "CommitError { state: Unknown, error: Error { kind: WouldBlock, code: 0, message: "
              "\"busy\" } }");
}

}  // namespace
}  // namespace onestore::commit
