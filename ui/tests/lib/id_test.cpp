/*
 * Checks how a parent Id and a key become a child Id: the parent's eight bytes, low byte first,
 * then the key's own byte form, all run through one hasher. The small helpers spell out that byte
 * form by hand, and the tests compare the hash of those bytes with what Id::child returns. The
 * hasher is checked too, against itself with its input cut in different ways and, through two
 * fixed values, against absolute results.
 */
#include "ui/lib/id.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using ui::Id;
using Bytes = std::vector<std::uint8_t>;

// The Id of `parent` and exactly these key bytes, fed in one piece.
std::uint64_t hash_of(Id parent, const Bytes& key) {
    Bytes all;
    // Low byte first whatever the machine's own byte order, so the expected stream is the same
    // everywhere.
    for (int i = 0; i < 8; ++i) all.push_back(static_cast<std::uint8_t>(parent.value >> (8 * i)));
    all.insert(all.end(), key.begin(), key.end());
    ui::SipHasher hasher;
    hasher.write(all);
    return hasher.finish();
}

// Low byte first: le(0x01020304, 4) gives 04 03 02 01. Size must be at most 8, since a shift by 64
// bits or more is undefined.
Bytes le(std::uint64_t value, int size) {
    Bytes out;
    for (int i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

// Adds no length or separator between the parts; whatever tells them apart must already be in
// them.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes str(std::string_view text) {
    Bytes out(text.begin(), text.end());
    // The closing 0xff marks where the text ends. It never occurs in UTF-8, so an empty string
    // still feeds one byte and neighbouring strings cannot run together.
    out.push_back(0xff);
    return out;
}

// The other tests compute both sides with the same hasher, so a change to its result would pass
// them. These literals pin the result itself.
TEST(Id, ChildrenOfTheRootAreTheKnownHashes) {
    EXPECT_EQ(Id::child(Id{0}, "empty").value, 0xf70b340625cf5fecull);
    EXPECT_EQ(Id::child(Id{0}, std::size_t{0}).value, 0x76be999e3e25b2a0ull);
}

// Byte at a time, whole spans and words at any offset: one stream, one hash.
TEST(Id, PiecesAtAnyOffsetHashAsOneStream) {
    Bytes stream;
    // The cast keeps the low eight bits, and as 37 is odd all 40 bytes differ: 11, 48, 85 and so
    // on. A swapped or dropped byte therefore alters the stream.
    for (int i = 0; i < 40; ++i) stream.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    // SipHash takes its input in eight-byte words, so 0 to 17 covers each offset within a word at
    // least twice. With head 3 the u64 fills bytes 3 to 10 and straddles the boundary at 8.
    for (std::size_t head = 0; head <= 17; ++head) {
        const std::uint64_t word = 0x8877665544332211ull + head;
        Bytes all(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(head));
        const Bytes w = le(word, 8);
        all.insert(all.end(), w.begin(), w.end());
        all.insert(all.end(), stream.begin() + 20, stream.end());

        ui::SipHasher bytewise;
        for (const std::uint8_t b : all) bytewise.write_u8(b);

        ui::SipHasher pieces;
        pieces.write(std::span(stream.data(), head));
        pieces.write_u64(word);
        // The tail starts at index 20, past the longest head, and lands at offset head + 8 in the
        // stream.
        pieces.write(std::span(stream.data() + 20, stream.size() - 20));

        ui::SipHasher whole;
        whole.write(all);

        EXPECT_EQ(pieces.finish(), bytewise.finish()) << "head " << head;
        EXPECT_EQ(whole.finish(), bytewise.finish()) << "head " << head;
    }
}

TEST(Id, EveryKeyTypeFeedsItsByteForm) {
    std::array<std::uint8_t, 16> bytes{};
    for (std::size_t i = 0; i < 16; ++i) bytes[i] = static_cast<std::uint8_t>(0xa0 + i);
    const onestore::revisions::ExGuid guid{bytes, 0x01020304};
    // A byte array is preceded by its length as eight bytes; the ExGuid adds its number after that
    // as four bytes, with no length or tag.
    const Bytes bytes_fed = cat({le(16, 8), Bytes(bytes.begin(), bytes.end())});
    const Bytes guid_fed = cat({bytes_fed, le(0x01020304, 4)});
    const Id parent{0x1122334455667788ull};

    struct Case {
        const char* name;
        Id id;
        Bytes fed;
    };
    // Tuples and pairs add nothing of their own, only their members in order. An optional feeds an
    // eight-byte 0 or 1 before its value. Bytes{0} is a list of one zero byte, not an empty
    // vector.
    const std::vector<Case> cases = {
        {"string", Id::child(parent, "menu"), str("menu")},
        {"owned string", Id::child(parent, std::string("menu")), str("menu")},
        {"empty string", Id::child(parent, ""), Bytes{0xff}},
        {"index", Id::child(parent, std::size_t{7}), le(7, 8)},
        {"u64", Id::child(parent, std::uint64_t{0x0102030405060708}), le(0x0102030405060708, 8)},
        {"u32", Id::child(parent, std::uint32_t{9}), le(9, 4)},
        {"false", Id::child(parent, false), Bytes{0}},
        {"true", Id::child(parent, true), Bytes{1}},
        {"no index", Id::child(parent, std::optional<std::size_t>{}), le(0, 8)},
        {"some index", Id::child(parent, std::optional<std::size_t>{3}), cat({le(1, 8), le(3, 8)})},
        {"ExGuid", Id::child(parent, guid), guid_fed},
        {"bytes, string", Id::child(parent, std::tuple(bytes, "x")), cat({bytes_fed, str("x")})},
        {"string, bytes", Id::child(parent, std::tuple("x", bytes)), cat({str("x"), bytes_fed})},
        {"ExGuid, string", Id::child(parent, std::tuple(guid, "x")), cat({guid_fed, str("x")})},
        {"string, no string", Id::child(parent, std::tuple("x", std::optional<std::string>{})),
         cat({str("x"), le(0, 8)})},
        {"string, some string", Id::child(parent, std::tuple("x", std::optional<std::string>{"y"})),
         cat({str("x"), le(1, 8), str("y")})},
        {"string, string", Id::child(parent, std::tuple("x", "y")), cat({str("x"), str("y")})},
        {"string, index", Id::child(parent, std::tuple("row", std::size_t{2})),
         cat({str("row"), le(2, 8)})},
        {"string, index, string", Id::child(parent, std::tuple("row", std::size_t{2}, "cell")),
         cat({str("row"), le(2, 8), str("cell")})},
        {"string, u32", Id::child(parent, std::tuple("tab", std::uint32_t{5})),
         cat({str("tab"), le(5, 4)})},
        {"index, bool", Id::child(parent, std::pair(std::size_t{4}, true)),
         cat({le(4, 8), Bytes{1}})},
    };
    for (const Case& c : cases) EXPECT_EQ(c.id.value, hash_of(parent, c.fed)) << c.name;
}

TEST(Id, KeysOfOneTextButOtherTypesDiffer) {
    const Id parent{42};
    // The optional's 8-byte tag comes first, so "a" and some "a" are not the same key.
    EXPECT_NE(Id::child(parent, "a"), Id::child(parent, std::optional<std::string>{"a"}));
    EXPECT_NE(Id::child(parent, std::tuple("a", std::size_t{1})),
              Id::child(parent, std::tuple(std::size_t{1}, "a")));
    // The terminator separates these: 61 62 ff 63 ff against 61 ff 62 63 ff. Without it both would
    // feed the same three letters.
    EXPECT_NE(Id::child(parent, std::tuple("ab", "c")), Id::child(parent, std::tuple("a", "bc")));
    // Width counts as well as value: four bytes against eight.
    EXPECT_NE(Id::child(parent, std::uint32_t{1}), Id::child(parent, std::uint64_t{1}));
    EXPECT_NE(Id::child(Id{1}, "a"), Id::child(Id{2}, "a"));
    EXPECT_EQ(Id::child(parent, "a"), Id::child(parent, std::string_view("a")));
}

}  // namespace
