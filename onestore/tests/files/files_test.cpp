/*
 * Checks the handling of embedded files, from the text of a GUID up to payload bytes inside a
 * whole store. References are decoded from UTF-16 text, payload is run on single stored objects,
 * and file_data is run on stores built in memory, where it goes from a GUID through the declaring
 * list nodes to the object and returns a view of its data. Refusals are compared by kind and by
 * byte offset, so the right error at the wrong place still fails. The last tests repeat the lookup
 * on a real section file.
 */
#include "onestore/files/files.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/file_data_builder.hpp"
#include "onestore/tests/support/store_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::files {
namespace {

using revisions::Guid;
using store::Chunk;
using store::Error;
using store::Kind;
using store::FormatKind;
using testing::ByteVector;
using testing::NodeSpec;
using testing::StoreBuilder;

// 00112233-4455-6677-8899-AABBCCDDEEFF as stored.
const Guid EXAMPLE = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                      0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// ---------------------------------------------------------------------------------------------
// GUID text

TEST(GuidText, AcceptsOnlyTheBareThirtySixCharacterForm) {
    struct Case {
        std::string_view text;
        std::optional<Guid> expected;
    };
    // The accepted text has 32 hex digits and dashes at positions 8, 13, 18 and 23. Two refused
    // cases keep the length at 36 and only move the first dash by one place. A plus sign and a
    // blank are refused too, though common number parsers let them through at the front.
    const Case cases[] = {
        {"00112233-4455-6677-8899-AABBCCDDEEFF", EXAMPLE},
        {"00112233-4455-6677-8899-aabbccddeeff", EXAMPLE},
        {"00112233-4455-6677-8899-aAbBcCdDeEfF", EXAMPLE},
        {"{00112233-4455-6677-8899-AABBCCDDEEFF}", std::nullopt},
        {"00112233-4455-6677-8899-AABBCCDDEEF", std::nullopt},
        {"00112233-4455-6677-8899-AABBCCDDEEFF0", std::nullopt},
        {"001122334-455-6677-8899-AABBCCDDEEFF", std::nullopt},
        {"00112233_4455-6677-8899-AABBCCDDEEFF", std::nullopt},
        {"00112233-4455-6677-8899-AABBCCDDEEFG", std::nullopt},
        {"00112233-4455-6677-8899-AABBCCDD EFF", std::nullopt},
        {"0011223-44455-6677-8899-AABBCCDDEEFF", std::nullopt},
        {"+0112233-4455-6677-8899-AABBCCDDEEFF", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(guid(c.text), c.expected) << c.text;
}

TEST(GuidText, StoredConstantsAreTheFormatGuids) {
    // Comparing with the text form catches a constant whose first three groups were not put in
    // little-endian order.
    EXPECT_EQ(guid("BDE316E7-2665-4511-A4C4-8D4D0B7A9EAC"), FILE_DATA_HEADER);
    EXPECT_EQ(guid("71FBA722-0F79-4A0B-BB13-899256426B24"), FILE_DATA_FOOTER);
}

// ---------------------------------------------------------------------------------------------
// File-data references

[[nodiscard]] std::expected<std::optional<FileDataReference>, Error> reference_of(
    const ByteVector& bytes) {
    // The result has two layers: an error for a malformed reference, and an empty optional for an
    // object that is not file data.
    objects::Object object;
    object.data = objects::File{bytes, {}};
    return object.file_reference();
}

FileDataReference internal(const Guid& g) {
    return FileDataReference{FileDataReference::Internal{g}};
}

TEST(FileReference, SyntaxOfTheThreeForms) {
    using Result = std::variant<FileDataReference, Kind>;
    const FileDataReference invalid{FileDataReference::Invalid{}};
    struct Case {
        // UTF-16 units, so that a case can hold a lone surrogate. Such a text gives
        // InvalidUtf16FileReference whether the surrogate stands before or after a valid form, so
        // decoding errors come ahead of syntax errors.
        std::u16string text;
        Result expected;
    };
    // The forms are exact: invfdo in angle brackets with nothing after it, not even a zero
    // character; ifndf with a GUID in braces; file with a GUID without braces and the ending
    // .onebin. Prefixes and ending are case-sensitive, while the digits of the braced GUID may be
    // in either case.
    const Case cases[] = {
        {u"<invfdo>", invalid},
        {u"<invfdo>x", FormatKind::InvalidFileReferenceSyntax},
        {u"<INVFDO>", FormatKind::InvalidFileReferenceSyntax},
        {std::u16string(u"<invfdo>") + u'\0', FormatKind::InvalidFileReferenceSyntax},
        {u"", FormatKind::InvalidFileReferenceSyntax},
        {u"<ifndf>{00112233-4455-6677-8899-aabbccddeeff}", internal(EXAMPLE)},
        {u"<ifndf>{00112233-4455-6677-8899-AABBCCDDEEFF}", internal(EXAMPLE)},
        {u"<ifndf>{}", FormatKind::InvalidFileReferenceSyntax},
        {u"<ifndf>{", FormatKind::InvalidFileReferenceSyntax},
        {u"<ifndf>00112233-4455-6677-8899-AABBCCDDEEFF", FormatKind::InvalidFileReferenceSyntax},
        {u"<ifndf>{00112233-4455-6677-8899-AABBCCDDEEFF", FormatKind::InvalidFileReferenceSyntax},
        {u"<ifndf>{00112233-4455-6677-8899-AABBCCDDEEFF}}", FormatKind::InvalidFileReferenceSyntax},
        {u"<IFNDF>{00112233-4455-6677-8899-AABBCCDDEEFF}", FormatKind::InvalidFileReferenceSyntax},
        // A character outside ASCII where a digit belongs.
        {u"<ifndf>{00112233-4455-6677-8899-AABBCCDDEE\u00C9}",
         FormatKind::InvalidFileReferenceSyntax},
        {u"<file>00112233-4455-6677-8899-AABBCCDDEEFF.onebin",
         FileDataReference{
             FileDataReference::External{"00112233-4455-6677-8899-AABBCCDDEEFF.onebin"}}},
        {u"<file>{00112233-4455-6677-8899-AABBCCDDEEFF}.onebin",
         FormatKind::InvalidFileReferenceSyntax},
        {u"<file>00112233-4455-6677-8899-AABBCCDDEEFF.ONEBIN",
         FormatKind::InvalidFileReferenceSyntax},
        {u"<file>00112233-4455-6677-8899-AABBCCDDEEFF", FormatKind::InvalidFileReferenceSyntax},
        {u"<file>.onebin", FormatKind::InvalidFileReferenceSyntax},
        {u"<file>", FormatKind::InvalidFileReferenceSyntax},
        // A valid surrogate pair decodes; the text is then simply not one of the forms.
        {u"<invfdo>\U0001F600", FormatKind::InvalidFileReferenceSyntax},
        {u"<invfdo>\xD83D", FormatKind::InvalidUtf16FileReference},
        {u"\xD83D<invfdo>", FormatKind::InvalidUtf16FileReference},
        {u"<invfdo>\xDE00", FormatKind::InvalidUtf16FileReference},
        {u"\xDE00\xD83D", FormatKind::InvalidUtf16FileReference},
    };
    for (const auto& c : cases) {
        const auto bytes = testing::utf16le(c.text);
        const auto got = reference_of(bytes);
        const std::string name(c.text.begin(), c.text.end());  // only for the failure message
        // The alternative held by the variant picks the check: a reference means success, a Kind
        // means a refusal with offset 0.
        if (const auto* expected = std::get_if<FileDataReference>(&c.expected)) {
            ASSERT_TRUE(got.has_value()) << name << ": " << got.error();
            ASSERT_TRUE(got->has_value()) << name;
            // One star opens the expected and the other the optional; the two ASSERTs above make
            // both steps valid.
            EXPECT_EQ(**got, *expected) << name;
        } else {
            ASSERT_FALSE(got.has_value()) << name;
            EXPECT_EQ(got.error(), (Error{std::get<Kind>(c.expected), 0})) << name;
        }
    }
}

TEST(FileReference, ExternalKeepsTheFortyThreeCharactersAfterThePrefix) {
    const auto got =
        reference_of(testing::utf16le(u"<file>00112233-4455-6677-8899-AABBCCDDEEFF.onebin"));
    ASSERT_TRUE(got.has_value() && got->has_value());
    const auto* external = std::get_if<FileDataReference::External>(&(*got)->value);
    ASSERT_NE(external, nullptr);
    // The GUID text has 36 characters and .onebin has 7, which makes 43; the prefix is not kept.
    EXPECT_EQ(external->name.size(), 43u);
    EXPECT_EQ((*got)->kind_name(), "External");
}

TEST(FileReference, OddLengthIsRefusedBeforeDecoding) {
    // Seven bytes whose first pair is a lone low surrogate: the length is the first complaint.
    const ByteVector bytes = {0x00, 0xDC, '<', 0, 'f', 0, 'i'};
    const auto got = reference_of(bytes);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error(), (Error{FormatKind::OddFileReference, 0}));
}

TEST(FileReference, OnlyFileDataObjectsHaveOne) {
    // In a file object these bytes would be a valid reference, so only the object's kind can make
    // the answer empty. Having no reference counts as success without a value, not as an error.
    const ByteVector bytes = testing::utf16le(u"<invfdo>");
    objects::Object object;
    object.data = objects::Properties{bytes};
    auto got = object.file_reference();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
    object.data = objects::Encrypted{bytes};
    got = object.file_reference();
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->has_value());
}

TEST(FileReference, KindNames) {
    EXPECT_EQ(internal(EXAMPLE).kind_name(), "Internal");
    EXPECT_EQ(FileDataReference{FileDataReference::External{"x"}}.kind_name(), "External");
    EXPECT_EQ(FileDataReference{FileDataReference::Invalid{}}.kind_name(), "Invalid");
}

// ---------------------------------------------------------------------------------------------
// Stored file-data objects

ByteVector payload_bytes(std::size_t size) {
    ByteVector out(size);
    // Neighbouring bytes differ, so a view that starts one byte off does not compare equal. Values
    // would wrap past 255 from a size of 193 on; the tests use at most 13.
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(0x40 + i);
    return out;
}

TEST(Payload, LayoutAndPadding) {
    struct Case {
        std::size_t length;
        std::size_t total;
    };
    // An object is a 36-byte head, the data, padding up to a multiple of 8 and a 16-byte footer.
    // With 5 bytes of data, 36 + 5 = 41 is padded to 48, and the footer brings it to 64. Length 4
    // fills 40 exactly and needs no padding, so 4 and 5 lie on either side of a step, as do 12 and
    // 13.
    const Case cases[] = {{0, 56}, {3, 56}, {4, 56}, {5, 64}, {12, 64}, {13, 72}};
    for (const auto& c : cases) {
        const ByteVector data = payload_bytes(c.length);
        // Unused, reserved and padding bytes may hold anything.
        const ByteVector object = testing::file_data_object(data, 0xA5);
        ASSERT_EQ(object.size(), c.total) << c.length;
        const auto got = payload(object, 0x2000);
        ASSERT_TRUE(got.has_value()) << c.length << ": " << got.error();
        EXPECT_EQ(got->data(), object.data() + 36) << "the payload is a view, not a copy";
        EXPECT_EQ(ByteVector(got->begin(), got->end()), data) << c.length;
    }
}

TEST(Payload, RefusalsCarryFileOffsets) {
    // A base other than zero shows that errors report places in the file, not places inside the
    // object.
    constexpr std::uint64_t AT = 0x2000;
    const ByteVector good = testing::file_data_object(payload_bytes(5));  // footer at 48, 64 total
    struct Case {
        const char* name;
        // Edits a fresh copy of the good object, so one case cannot affect the next.
        std::function<void(ByteVector&)> patch;
        Error expected;
    };
    // Parts are checked in order, and a cut is reported where the part that does not fit begins:
    // header at 0, length at 16, the twelve bytes after it at 24, data at 36, padding at 41,
    // footer at 48. The footer must also end the object: eight more bytes are refused as a footer
    // error at the footer's own offset.
    const Case cases[] = {
        {"15 bytes", [](ByteVector& b) { b.resize(15); }, Error{FormatKind::Truncated, AT}},
        {"wrong header", [](ByteVector& b) { b[15] ^= 1; },
         Error{FormatKind::InvalidFileDataHeader, AT}},
        {"wrong header, 16 bytes",
         [](ByteVector& b) {
             // Nothing is left after the header, so its GUID has to be compared before the length
             // is read; otherwise the answer would be Truncated at offset 16.
             b.resize(16);
             b[0] ^= 1;
         },
         Error{FormatKind::InvalidFileDataHeader, AT}},
        {"23 bytes", [](ByteVector& b) { b.resize(23); }, Error{FormatKind::Truncated, AT + 16}},
        {"35 bytes", [](ByteVector& b) { b.resize(35); }, Error{FormatKind::Truncated, AT + 24}},
        {"data cut", [](ByteVector& b) { b.resize(40); }, Error{FormatKind::Truncated, AT + 36}},
        {"length beyond the object", [](ByteVector& b) { testing::put_u64(b, 16, 29); },
         Error{FormatKind::Truncated, AT + 36}},
        {"length near 2^64", [](ByteVector& b) { testing::put_u64(b, 16, ~std::uint64_t{0}); },
         Error{FormatKind::Truncated, AT + 36}},
        {"padding cut", [](ByteVector& b) { b.resize(44); }, Error{FormatKind::Truncated, AT + 41}},
        {"footer cut", [](ByteVector& b) { b.resize(63); }, Error{FormatKind::Truncated, AT + 48}},
        {"wrong footer", [](ByteVector& b) { b[63] ^= 1; },
         Error{FormatKind::InvalidFileDataFooter, AT + 48}},
        {"8 bytes after the footer", [](ByteVector& b) { b.resize(72, 0); },
         Error{FormatKind::InvalidFileDataFooter, AT + 48}},
        // A length read wrongly moves the footer: later is short, earlier leaves bytes over.
        {"length that moves the footer later", [](ByteVector& b) { testing::put_u64(b, 16, 13); },
         Error{FormatKind::Truncated, AT + 56}},
        {"length that moves the footer earlier", [](ByteVector& b) { testing::put_u64(b, 16, 1); },
         Error{FormatKind::InvalidFileDataFooter, AT + 40}},
    };
    // Behind the head, 64 - 36 = 28 bytes remain, so a length of 29 is one too many. Length 13
    // gives 49, padded to 56, which leaves 8 bytes for a 16-byte footer. Length 1 gives 37, padded
    // to 40, where the bytes are not the footer. A length near 2^64 would wrap to a small number
    // if 36 were added in 64 bits before the bounds check.
    for (const auto& c : cases) {
        ByteVector object = good;
        c.patch(object);
        const auto got = payload(object, AT);
        ASSERT_FALSE(got.has_value()) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
}

// ---------------------------------------------------------------------------------------------
// Finding in-store file data

const Guid A = {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01};
const Guid B = {0xB2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x02};
// No list below declares this GUID, which is what the undeclared case needs.
const Guid C = {0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x03};

// The sixteen bytes in stored order are the node data that the lookup compares with the requested
// GUID.
ByteVector body(const Guid& g) {
    return ByteVector(g.begin(), g.end());
}

// Ties a GUID to a stored object: the chunk goes into the node's reference and the GUID into its
// data.
NodeSpec declares(const Guid& g, Chunk object) {
    return testing::data_reference(FILE_DATA_STORE_OBJECT_REFERENCE, object, body(g));
}

// Has the right ID and GUID but points nowhere; the lookup passes over such a node instead of
// refusing it.
NodeSpec declares_nil(const Guid& g) {
    return testing::data_reference(FILE_DATA_STORE_OBJECT_REFERENCE, Chunk::nil(), body(g));
}

// Has the declaring ID but no reference at all, so its data starts right after the 4-byte node
// header. Unlike a nil reference, this is an error once the GUID matches.
NodeSpec without_reference(ByteVector data) {
    NodeSpec node;
    node.id = FILE_DATA_STORE_OBJECT_REFERENCE;
    node.data = std::move(data);
    return node;
}

// A finished store together with the offsets at which errors must point. The inner order is the
// order in which the nodes were given, so nodes[0x12][1] is the second node of list 0x12.
struct Built {
    ByteVector bytes;
    // File offsets of each list's nodes.
    std::map<std::uint32_t, std::vector<std::uint64_t>> nodes;
};

// Finishes a store whose root list references each given list. Fragments are written in
// descending list ID, so the file's order is the opposite of the order the scan must follow.
Built with_lists(StoreBuilder& builder,
                 const std::map<std::uint32_t, std::vector<NodeSpec>>& lists) {
    Built built;
    std::vector<NodeSpec> root_nodes;
    std::vector<testing::LogEntry> log;
    for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
        const auto& [id, nodes] = *it;
        const Chunk chunk = builder.add_fragment(id, 0, nodes);
        // Nodes start behind the 16-byte fragment header and follow each other without gaps, so
        // each offset is the one before plus that node's encoded size.
        std::uint64_t at = chunk.offset + 16;
        for (const auto& node : nodes) {
            built.nodes[id].push_back(at);
            at += testing::encode_node(node).size();
        }
        // The reference needs the chunk that add_fragment returned, so a list has to be written
        // before the root that points to it.
        root_nodes.push_back(testing::list_reference(0x090, chunk));
        log.push_back(testing::list_count(id, static_cast<std::uint32_t>(nodes.size())));
    }
    // The root takes ID 0x10, so the given lists must use other IDs; the cases use 0x11 and 0x12.
    const Chunk root = builder.add_fragment(0x10, 0, root_nodes);
    // The log gives a node count for each list, the root included, and the sentinel closes it.
    log.push_back(testing::list_count(0x10, static_cast<std::uint32_t>(root_nodes.size())));
    log.push_back(testing::sentinel());
    builder.add_log(log);
    builder.set_root(root);
    built.bytes = builder.finish();
    return built;
}

TEST(FileData, ScanOverTheDeclaringNodes) {
    // A case returns its store along with the question and the answer, because the expected
    // offsets are known only once the store has been built.
    struct Outcome {
        Built built;
        Guid asked;
        // The payload's chunk, or the refusal.
        std::variant<Chunk, Error> expected;
    };
    struct Case {
        const char* name;
        // Called in the loop at the end of the test. The lambdas capture the helpers and payloads
        // by reference, which works because those locals live until the test returns.
        std::function<Outcome()> build;
    };
    const ByteVector five = payload_bytes(5);
    const ByteVector none;
    // Every case starts with two stored objects: five bytes, then an empty one.
    const auto start = [&](StoreBuilder& b, Chunk& oa, Chunk& ob) {
        // append returns the chunk where the object landed. The fillers 0xCC and 0xDD go into
        // bytes the lookup has to ignore.
        oa = b.append(testing::file_data_object(five, 0xCC));
        ob = b.append(testing::file_data_object(none, 0xDD));
    };
    // Where the two payloads lie in the file.
    const auto five_in = [](Chunk object) { return Chunk{object.offset + 36, 5}; };
    // An empty payload still has a place: the view must begin 36 bytes into its object with size
    // 0, so a null view would fail.
    const auto empty_in = [](Chunk object) { return Chunk{object.offset + 36, 0}; };
    const Case cases[] = {
        {"first of several",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             return Outcome{with_lists(b, {{0x11, {declares(A, oa), declares(B, ob)}}}), A,
                            five_in(oa)};
         }},
        {"second of several, empty payload",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             return Outcome{with_lists(b, {{0x11, {declares(A, oa), declares(B, ob)}}}), B,
                            empty_in(ob)};
         }},
        {"undeclared",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // There is no node to point at, so the refusal carries offset 0.
             return Outcome{with_lists(b, {{0x11, {declares(A, oa), declares(B, ob)}}}), C,
                            Error{FormatKind::FileDataNotDeclared, 0}};
         }},
        {"other node kinds are not declarations",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // The 0x093 node holds the GUID of A but points at the empty object. It comes first,
             // so a scan that ignored node IDs would return the wrong payload or report a
             // duplicate.
             return Outcome{
                 with_lists(
                     b, {{0x11, {testing::data_reference(0x093, ob, body(A)), declares(A, oa)}}}),
                 A, five_in(oa)};
         }},
        {"nil reference is invisible",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // The only node for A is the nil one, so A counts as not declared rather than as
             // found with empty data.
             return Outcome{with_lists(b, {{0x11, {declares_nil(A)}}}), A,
                            Error{FormatKind::FileDataNotDeclared, 0}};
         }},
        {"zero reference is invisible, a later node is found",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // Offset 0 with size 0 is passed over just like nil. Were it counted, the second node
             // would be a duplicate.
             return Outcome{with_lists(b, {{0x11, {declares(A, Chunk{0, 0}), declares(A, oa)}}}), A,
                            five_in(oa)};
         }},
        {"nil reference is no duplicate",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // Here the nil node follows the match, so the duplicate check has to pass over it as
             // well.
             return Outcome{with_lists(b, {{0x11, {declares(A, oa), declares_nil(A)}}}), A,
                            five_in(oa)};
         }},
        {"duplicate across lists names the node of the higher list",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // List 0x12 lies before 0x11 in the file, yet the error must name the node in 0x12:
             // the scan goes by list ID, not by file position.
             auto built = with_lists(
                 b, {{0x11, {declares(A, oa)}}, {0x12, {declares(B, ob), declares(A, ob)}}});
             // Read out before built is moved. Members of a braced list are initialised from left
             // to right, so built.nodes could already be empty when the error is made.
             const auto second = built.nodes[0x12][1];
             return Outcome{std::move(built), A, Error{FormatKind::DuplicateFileData, second}};
         }},
        {"duplicate of another GUID is not looked at",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // A is declared twice, but the request is for B, and the duplicate check looks only
             // at nodes with the requested GUID.
             return Outcome{with_lists(b, {{0x11, {declares(A, oa)}},
                                           {0x12, {declares(B, ob), declares(A, ob)}}}),
                            B, empty_in(ob)};
         }},
        {"match without any reference",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // The first node matches by GUID and has no reference, which is an error in itself;
             // the usable declaration behind it does not rescue the lookup.
             auto built = with_lists(b, {{0x11, {without_reference(body(A)), declares(A, oa)}}});
             const auto first = built.nodes[0x11][0];
             return Outcome{std::move(built), A, Error{FormatKind::FileDataLacksReference, first}};
         }},
        {"later node of the same GUID without a reference",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // A scan that stopped at its first match would return the payload here. This one has
             // to go on and refuse the second node.
             auto built = with_lists(b, {{0x11, {declares(A, oa), without_reference(body(A))}}});
             const auto second = built.nodes[0x11][1];
             return Outcome{std::move(built), A, Error{FormatKind::FileDataLacksReference, second}};
         }},
        {"short body before the match",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             auto built =
                 with_lists(b, {{0x11, {without_reference(ByteVector(15, 0)), declares(A, oa)}}});
             // Without a reference the data begins 4 bytes into the node. Fifteen bytes are one
             // short of a GUID, and the error points at the data, not at the node.
             const auto body_at = built.nodes[0x11][0] + 4;
             return Outcome{std::move(built), A, Error{FormatKind::Truncated, body_at}};
         }},
        {"short body after the match",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             auto built = with_lists(
                 b, {{0x11,
                      {declares(A, oa), testing::data_reference(FILE_DATA_STORE_OBJECT_REFERENCE,
                                                                ob, ByteVector(8, 0))}}});
             // The 4-byte node header and a 12-byte reference come before the data here. The short
             // body makes the lookup fail although A was already found.
             const auto body_at = built.nodes[0x11][1] + 4 + 12;
             return Outcome{std::move(built), A, Error{FormatKind::Truncated, body_at}};
         }},
        {"short body behind a nil reference is skipped",
         [&] {
             StoreBuilder b;
             Chunk oa, ob;
             start(b, oa, ob);
             // The reference has to be looked at before the body length, or the nil node's short
             // body would be refused as Truncated.
             return Outcome{
                 with_lists(
                     b, {{0x11,
                          {testing::data_reference(FILE_DATA_STORE_OBJECT_REFERENCE, Chunk::nil()),
                           declares(A, oa)}}}),
                 A, five_in(oa)};
         }},
        {"a broken object is refused at its file offset",
         [&] {
             StoreBuilder b;
             ByteVector broken = testing::file_data_object(five);
             // The last byte belongs to the footer, so this flip leaves header, length and data
             // intact. Five data bytes put the footer at 48, and the object's own offset is added
             // to give a place in the file.
             broken.back() ^= 1;
             const Chunk object = b.append(broken);
             return Outcome{with_lists(b, {{0x11, {declares(A, object)}}}), A,
                            Error{FormatKind::InvalidFileDataFooter, object.offset + 48}};
         }},
    };
    for (const auto& c : cases) {
        auto outcome = c.build();
        auto store = store::Store::parse(store::make_image(outcome.built.bytes));
        ASSERT_TRUE(store.has_value()) << c.name << ": " << store.error();
        // The second answer comes from what the first one found.
        for (const char* ask : {"first", "again"}) {
            const auto got = store->file_data(outcome.asked);
            if (const auto* chunk = std::get_if<Chunk>(&outcome.expected)) {
                ASSERT_TRUE(got.has_value()) << c.name << ", " << ask << ": " << got.error();
                // Compares addresses, not contents: the view must lie inside the store's own
                // bytes, so an equal copy would fail.
                EXPECT_EQ(got->data(), store->bytes().data() + chunk->offset) << c.name << ask;
                EXPECT_EQ(got->size(), chunk->size) << c.name << ", " << ask;
            } else {
                ASSERT_FALSE(got.has_value()) << c.name << ", " << ask;
                // A refusal has to be repeatable too, with the same kind and offset on the second
                // request.
                EXPECT_EQ(got.error(), std::get<Error>(outcome.expected)) << c.name << ask;
            }
        }
    }
}

TEST(FileData, MatchWithAListReferenceLacksADataReference) {
    // Built by hand instead of through with_lists, because list 0x12 must hang from the node in
    // 0x11 and not from the root.
    StoreBuilder b;
    NodeSpec plain;
    // Gives list 0x12 a node to hold, so that the reference below leads to a real list.
    plain.id = 0x001;
    const Chunk other = b.add_fragment(0x12, 0, std::span<const NodeSpec>(&plain, 1));
    // ID and GUID match a declaration, but the reference leads to a list instead of data, which
    // has to be refused like a missing reference.
    const NodeSpec node = testing::list_reference(FILE_DATA_STORE_OBJECT_REFERENCE, other, body(A));
    const Chunk list = b.add_fragment(0x11, 0, std::span<const NodeSpec>(&node, 1));
    const NodeSpec to_list = testing::list_reference(0x090, list);
    const Chunk root = b.add_fragment(0x10, 0, std::span<const NodeSpec>(&to_list, 1));
    const testing::LogEntry log[] = {testing::list_count(0x10, 1), testing::list_count(0x11, 1),
                                     testing::list_count(0x12, 1), testing::sentinel()};
    b.add_log(log);
    b.set_root(root);
    auto store = store::Store::parse(store::make_image(b.finish()));
    ASSERT_TRUE(store.has_value()) << store.error();
    const auto got = store->file_data(A);
    ASSERT_FALSE(got.has_value());
    // The node is the first of its list, directly behind the 16-byte fragment header.
    EXPECT_EQ(got.error(), (Error{FormatKind::FileDataLacksReference, list.offset + 16}));
}

// ---------------------------------------------------------------------------------------------
// The real section with embedded files

// The file-data objects of file-data.one and the payload length each one stores.
const std::map<std::string, std::uint64_t> REAL_PAYLOADS = {
    {"5B79BBB9-AEB8-444A-81AD-3A671634E27C", 14660},
    {"869F8706-A464-4947-B774-E0A0AE40CD1E", 718},
};

// Undoes the stored order: the first three groups are little-endian, hence the indexes 3 2 1 0, 5
// 4 and 7 6, and the rest runs forward. The digits are upper case to match the keys of
// REAL_PAYLOADS.
std::string text_of(const Guid& g) {
    // Room for 36 characters and the terminating zero.
    char out[37];
    std::snprintf(out, sizeof out,
                  "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3],
                  g[2], g[1], g[0], g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13],
                  g[14], g[15]);
    return out;
}

TEST(RealFileData, EveryDeclaredObjectGivesItsStoredLength) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto store = store::Store::parse(store::make_image(
        base::testing::read_file(base::testing::real_fixtures() / "file-data.one")));
    ASSERT_TRUE(store.has_value()) << store.error();
    std::map<std::string, std::uint64_t> found;
    // Walks the declaring nodes itself instead of asking for known GUIDs, so the lookup is tested
    // on what the file really declares.
    for (const auto& [id, list] : store->lists()) {
        for (const auto& node : list.nodes) {
            if (node.id != FILE_DATA_STORE_OBJECT_REFERENCE) continue;
            ASSERT_EQ(node.reference.type, store::Reference::Type::Data);
            // Keeps the copy of 16 bytes below from reading past the end of a short body.
            ASSERT_GE(node.data.size(), 16u);
            Guid g;
            std::copy_n(node.data.begin(), 16, g.begin());
            const Chunk chunk = node.reference.chunk;
            // cbLength read here straight from the object, apart from the code under test.
            const auto stored = testing::get_u32(store->bytes(), chunk.offset + 16) |
                                std::uint64_t{testing::get_u32(store->bytes(), chunk.offset + 20)}
                                    << 32;
            const auto got = store->file_data(g);
            ASSERT_TRUE(got.has_value()) << text_of(g) << ": " << got.error();
            // The expected length was joined from two 32-bit halves, the low one at 16 and the
            // high one at 20. The high half is widened first, since shifting a 32-bit value by 32
            // is undefined.
            EXPECT_EQ(got->size(), stored) << text_of(g);
            EXPECT_EQ(got->data(), store->bytes().data() + chunk.offset + 36) << text_of(g);
            found[text_of(g)] = got->size();
        }
    }
    // Comparing the whole map catches a missing or an extra object; without it, a store that
    // declares nothing would pass.
    EXPECT_EQ(found, REAL_PAYLOADS);
}

// The file-data declarations hold the reference texts; each must name a declared object.
TEST(RealFileData, DeclarationsReferenceTheStoredObjects) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto store = store::Store::parse(store::make_image(
        base::testing::read_file(base::testing::real_fixtures() / "file-data.one")));
    ASSERT_TRUE(store.has_value()) << store.error();
    std::map<std::string, std::uint64_t> referenced;
    for (const auto& [id, list] : store->lists()) {
        for (const auto& node : list.nodes) {
            if (node.id != 0x072 && node.id != 0x073) continue;
            // The reference is a count of UTF-16 units and the units, after the object's ID,
            // JCID and reference count.
            const std::size_t count_at = node.id == 0x072 ? 9 : 12;
            // Checked in two steps: the count must be present before it is read, and the units it
            // promises must be present before subspan takes them.
            ASSERT_GE(node.data.size(), count_at + 4);
            const std::size_t units = testing::get_u32(node.data, count_at);
            ASSERT_GE(node.data.size(), count_at + 4 + 2 * units);
            objects::Object object;
            object.data = objects::File{node.data.subspan(count_at + 4, 2 * units), {}};
            const auto reference = object.file_reference();
            ASSERT_TRUE(reference.has_value()) << reference.error();
            ASSERT_TRUE(reference->has_value());
            // Only the internal form carries a GUID to look up, so an external or invalid
            // reference in this file fails the test here.
            const auto* internal_ref =
                std::get_if<FileDataReference::Internal>(&(*reference)->value);
            ASSERT_NE(internal_ref, nullptr) << (*reference)->kind_name();
            const auto payload_of = store->file_data(internal_ref->guid);
            ASSERT_TRUE(payload_of.has_value()) << payload_of.error();
            // Several declarations may name the same object; the map keeps one entry for each
            // GUID.
            referenced[text_of(internal_ref->guid)] = payload_of->size();
        }
    }
    // Equality with the table of stored objects shows that each of them is named by at least one
    // declaration and that no declaration leads elsewhere.
    EXPECT_EQ(referenced, REAL_PAYLOADS);
}

}  // namespace
}  // namespace onestore::files
