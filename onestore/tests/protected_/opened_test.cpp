/*
 * Checks how a parsed store and a key become an Opened section, and how its payloads are then
 * decrypted on demand. The stores are built in memory: payloads are added first, nodes then refer
 * to their chunks, and finish lays out the bytes that parse reads. From there the tests follow the
 * steps of opening: metadata finds the key container, the key is compared with it, the revisions
 * are read and hashes collects the stored MD5 values. Decrypted bytes live in an Arena owned by
 * the caller. Payloads are recognised by their address in the store and not by their contents,
 * which is why several tests repeat a call with an equal copy.
 */
#include "onestore/protected_/opened.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/protected_builder.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::protected_ {
namespace {

using store::FormatKind;
using testing::ByteVector;
using testing::exguid_of;
using testing::NodeSpec;
using testing::ProtectedBuilder;

// The protected stores in this file are all built under this key. another_key has a different
// descriptor and a different cipher key, and serves for the refusals.
const Key& the_key() {
    return testing::protection_for("hunter2");
}
const Key& another_key() {
    return testing::protection_for("another");
}

namespace object_kind = store::object_kind;

// Builds a property set with one object reference, so the ID stream has one entry to match it.
// Different values give different bytes, and so different MD5 hashes.
ByteVector clear_set(std::uint32_t value) {
    const testing::Prop props[] = {testing::u32_prop(0x1C01, value), testing::reference(0x8)};
    return testing::property_blob({{testing::compact_id(1, 1)}, std::nullopt, std::nullopt}, props);
}

// There is no store to return when parsing fails, so after recording the failure this aborts the
// whole test program instead of letting a caller use an empty result.
store::Store parse(const ByteVector& bytes) {
    auto store = store::Store::parse(store::make_image(bytes));
    if (!store) {
        ADD_FAILURE() << "the store does not parse: " << store.error();
        std::abort();
    }
    return std::move(*store);
}

// Returns a view into the store and not a copy. Its address is what hashes and stored payloads are
// looked up by, and it is valid only as long as the store's bytes are.
Bytes at(const store::Store& store, store::Chunk chunk) {
    return store.bytes().subspan(chunk.offset, chunk.size);
}

// A protected section of one encrypted revision: a read-only object stored with `hash` (its
// true hash by default) and an ordinary one, each with its own encrypted property set.
struct Section {
    ByteVector bytes;
    store::Chunk key_chunk;
    store::Chunk read_only;
    store::Chunk ordinary;
    // The clear forms that decryption must give back. The values 7 and 8 keep them apart, so
    // mixing up the two objects would be noticed.
    ByteVector read_only_clear = clear_set(7);
    ByteVector ordinary_clear = clear_set(8);
};

// The payloads are added before the nodes, because each declaration needs the chunk of its
// payload. The stored hash is taken over the clear form and not the encrypted bytes. Passing
// another hash gives a section that opens normally but whose read-only object fails its check.
Section section(const Key& key, std::optional<testing::Guid> hash = std::nullopt) {
    Section out;
    ProtectedBuilder b(key);
    out.key_chunk = b.key_chunk();
    out.read_only = b.add_property(out.read_only_clear);
    out.ordinary = b.add_property(out.ordinary_clear);
    // The indexes 0 and 1 are what cid(0) and cid(1) refer to below, so the table has to come
    // first in the node list.
    const std::pair<std::uint32_t, testing::Guid> ids[] = {{0, testing::guid_of(1)},
                                                           {1, testing::guid_of(2)}};
    std::vector<NodeSpec> nodes = testing::id_table(ids);
    nodes.push_back(
        testing::read_only_declaration(testing::cid(0), object_kind::AUTHOR, 1, out.read_only,
                                       hash.value_or(testing::md5_of(out.read_only_clear))));
    nodes.push_back(
        testing::declaration(testing::cid(1), object_kind::TOC_CONTAINER, 1, out.ordinary));
    nodes.push_back(testing::root_compact(testing::cid(0), 1));
    b.revisions().add_space({exguid_of(9), {b.manifest(exguid_of(10), nodes)}});
    out.bytes = b.finish();
    return out;
}

ByteVector span_bytes(Bytes bytes) {
    return ByteVector(bytes.begin(), bytes.end());
}

// ---- the key container ----

struct ContainerCase {
    const char* name;
    // Further root-list nodes, given the chunk of the section's own container.
    std::function<std::vector<NodeSpec>(testing::RevisionStoreBuilder&, store::Chunk)> extra;
    // Empty means that metadata must succeed and return the container of the key.
    std::optional<Error> error;
};

// GoogleTest finds this by its name and parameter type and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const ContainerCase& c, std::ostream* out) {
    *out << c.name;
}

class ContainerTest : public ::testing::TestWithParam<ContainerCase> {};

// The builder already stores one key container, and each case adds further nodes for it.
// Opened::create must fail with the same error as metadata, so the disagreement is not hidden by
// the comparison with the key.
TEST_P(ContainerTest, IsReadOnceAndMustAgree) {
    const auto& c = GetParam();
    ProtectedBuilder b(the_key());
    // Has to run before finish, since a case may add data of its own as well as nodes.
    for (const auto& node : c.extra(b.revisions(), b.key_chunk()))
        b.revisions().add_root_node(node);
    b.revisions().add_space({exguid_of(9), {b.manifest(exguid_of(10), {})}});
    const auto store = parse(b.finish());
    const auto found = metadata(store);
    if (c.error) {
        ASSERT_FALSE(found.has_value());
        EXPECT_EQ(found.error(), *c.error);
        EXPECT_EQ(Opened::create(store, the_key()).error(), *c.error);
        return;
    }
    ASSERT_TRUE(found.has_value()) << found.error();
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ(span_bytes(**found), *the_key().descriptor);
}

// Flips the lowest bit, so the byte is sure to differ whatever it was. The index must be inside
// the vector.
ByteVector changed(ByteVector bytes, std::size_t at) {
    bytes[at] ^= 1;
    return bytes;
}

// Several key nodes are allowed as long as their containers hold equal bytes. The last argument
// turns the case names into test names, so they must be unique and consist of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Opened, ContainerTest,
    ::testing::Values(
        ContainerCase{"same_node_twice",
                      [](auto&, store::Chunk own) {
                          return std::vector<NodeSpec>{testing::data_reference(0x07C, own)};
                      },
                      std::nullopt},
        ContainerCase{"identical_copy",
                      [](auto& b, store::Chunk) {
                          // The copy lies in a chunk of its own, so containers are compared by
                          // content and not by position.
                          const auto copy =
                              b.add_data(testing::key_container(*the_key().descriptor));
                          return std::vector<NodeSpec>{testing::data_reference(0x07C, copy)};
                      },
                      std::nullopt},
        ContainerCase{"one_byte_differs",
                      [](auto& b, store::Chunk) {
                          // Index 40 lies beyond the 24 bytes of framing, in the XML text. The
                          // damaged copy is never parsed as a descriptor here; differing is enough
                          // for Unsupported.
                          const auto copy = b.add_data(
                              testing::key_container(changed(*the_key().descriptor, 40)));
                          return std::vector<NodeSpec>{testing::data_reference(0x07C, copy)};
                      },
                      Error::unsupported()},
        ContainerCase{"length_differs",
                      [](auto& b, store::Chunk) {
                          // The longer copy starts with all the bytes of the original, so a
                          // comparison over the shorter length would wrongly accept it.
                          auto longer = *the_key().descriptor;
                          longer.push_back(' ');
                          const auto copy = b.add_data(testing::key_container(longer));
                          return std::vector<NodeSpec>{testing::data_reference(0x07C, copy)};
                      },
                      Error::unsupported()},
        ContainerCase{"key_node_without_reference",
                      [](auto&, store::Chunk own) {
                          // The node without a reference comes after two good ones and must still
                          // be an error. The search may not stop at the first container it finds.
                          return std::vector<NodeSpec>{testing::data_reference(0x07C, own),
                                                       testing::plain(0x07C)};
                      },
                      Error::invalid(FormatKind::MissingEncryptionKeyReference, 0)}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Opened, ContainerReadErrorsCarryTheirOffset) {
    ProtectedBuilder b(the_key());
    // The builder's own container is fine, so the failure comes from the second one. The error
    // keeps the offset of that chunk in the file.
    const auto junk = b.revisions().add_data(ByteVector(32, 0x11));
    b.revisions().add_root_node(testing::data_reference(0x07C, junk));
    b.revisions().add_space({exguid_of(9), {b.manifest(exguid_of(10), {})}});
    const auto found = metadata(parse(b.finish()));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), Error::invalid(FormatKind::InvalidKeyContainer, junk.offset));
}

// A missing key node is no error for metadata, which returns an empty optional inside a successful
// result. Only the attempt to open such a store as protected is refused.
TEST(Opened, ASectionWithoutKeyNodeIsNotProtected) {
    testing::RevisionStoreBuilder b;
    const auto store = parse(testing::single_revision_store(b, exguid_of(9), exguid_of(10), {}));
    const auto found = metadata(store);
    ASSERT_TRUE(found.has_value());
    EXPECT_FALSE(found->has_value());
    EXPECT_EQ(Opened::create(store, the_key()).error(), Error::unsupported());
}

// ---- opening ----

TEST(Opened, OpensWithTheKeyOfItsContainer) {
    const auto built = section(the_key());
    const auto store = parse(built.bytes);
    const auto opened = Opened::create(store, the_key());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    EXPECT_EQ(opened->key_data(), built.key_chunk);
    EXPECT_EQ(opened->key().descriptor, the_key().descriptor);
    // Only the read-only object has a stored hash, so the ordinary one leaves no entry. The entry
    // is keyed by the address of the encrypted payload in the store, while its value is the MD5 of
    // the clear form.
    ASSERT_EQ(opened->hashes().size(), 1u);
    const auto& [position, hash] = *opened->hashes().begin();
    EXPECT_EQ(position, store.bytes().data() + built.read_only.offset);
    EXPECT_EQ(hash, digest(built.read_only_clear));
}

// The only revision lacks its end node. With the wrong key the mismatch is reported and this fault
// stays unseen; with the right key the same store fails on the unterminated manifest. Swapping the
// two steps in create would change the first error.
TEST(Opened, AKeyOfAnotherContainerIsRefusedBeforeTheRevisionsAreRead) {
    ProtectedBuilder b(the_key());
    auto broken = b.manifest(exguid_of(10), {});
    broken.end = false;
    b.revisions().add_space({exguid_of(9), {broken}});
    const auto store = parse(b.finish());
    EXPECT_EQ(Opened::create(store, another_key()).error(), Error::password_mismatch());
    const auto with_right_key = Opened::create(store, the_key());
    ASSERT_FALSE(with_right_key.has_value());
    EXPECT_EQ(with_right_key.error().kind(), Error::Kind::Invalid);
    EXPECT_EQ(with_right_key.error().inner().kind, FormatKind::UnterminatedManifest);
}

TEST(Opened, ClearRevisionsAreRefusedInAFileWithAKey) {
    ProtectedBuilder b(the_key());
    b.revisions().add_space({exguid_of(9), {b.manifest(exguid_of(10), {})}});
    // Made directly and not by b.manifest, so this revision has no encryption. One such revision
    // is enough to refuse the file, even though it stands in another object space than the
    // encrypted one.
    testing::ManifestSpec clear;
    clear.rid = exguid_of(12);
    b.revisions().add_space({exguid_of(11), {clear}});
    EXPECT_EQ(Opened::create(parse(b.finish()), the_key()).error(),
              Error::invalid(FormatKind::AProtectedSectionStoresARevisionInTheClear, 0));
}

// ---- stored hashes of read-only objects ----

struct HashCase {
    const char* name;
    // Root-list nodes given the chunk of a payload in the data area.
    std::function<std::vector<NodeSpec>(store::Chunk)> nodes;
    std::optional<Error> error;
    // Compared only when no error is expected.
    std::size_t entries = 0;
};

void PrintTo(const HashCase& c, std::ostream* out) {
    *out << c.name;
}

class HashTest : public ::testing::TestWithParam<HashCase> {};

// The store here has no key at all, because hashes reads just the declarations. The payload is
// filler and its stored hashes are made up, so nothing at this stage compares a hash with the
// data.
TEST_P(HashTest, AreReadFromTheDeclarations) {
    const auto& c = GetParam();
    testing::RevisionStoreBuilder b;
    const auto payload = b.add_data(ByteVector(24, 0x33));
    for (const auto& node : c.nodes(payload)) b.add_root_node(node);
    const auto store = parse(testing::single_revision_store(b, exguid_of(9), exguid_of(10), {}));
    const auto table = hashes(store);
    if (c.error) {
        ASSERT_FALSE(table.has_value());
        EXPECT_EQ(table.error(), *c.error);
        return;
    }
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_EQ(table->size(), c.entries);
}

// The object and its ID are the same in each call. The cases vary only the payload, the hash and
// the large form of the node.
NodeSpec read_only(store::Chunk chunk, std::uint8_t hash_seed, bool large = false) {
    return testing::read_only_declaration(testing::cid(0), object_kind::AUTHOR, 1, chunk,
                                          testing::guid_of(hash_seed), large);
}

// The table has one entry per payload position. Repeating a declaration with the same hash adds
// nothing, while a different hash for the same payload is an error, since only one of them could
// match.
INSTANTIATE_TEST_SUITE_P(
    Opened, HashTest,
    ::testing::Values(
        HashCase{"none", [](store::Chunk) { return std::vector<NodeSpec>{}; }, std::nullopt, 0},
        HashCase{"shared_payload_same_hash",
                 [](store::Chunk c) {
                     return std::vector<NodeSpec>{read_only(c, 1), read_only(c, 1, true)};
                 },
                 std::nullopt, 1},
        HashCase{"shared_payload_other_hash",
                 [](store::Chunk c) {
                     return std::vector<NodeSpec>{read_only(c, 1), read_only(c, 2, true)};
                 },
                 Error::invalid(FormatKind::InconsistentReadOnlyHashesForOnePayload, 0)},
        HashCase{"two_payloads",
                 [](store::Chunk c) {
                     // The second chunk starts 8 bytes into the first. They overlap, but their
                     // start positions differ, so they count as two payloads.
                     return std::vector<NodeSpec>{read_only(c, 1), read_only({c.offset + 8, 8}, 1)};
                 },
                 std::nullopt, 2},
        HashCase{"no_reference",
                 [](store::Chunk) {
                     return std::vector<NodeSpec>{testing::plain(0x0C4, ByteVector(25))};
                 },
                 Error::invalid(FormatKind::ReadOnlyObjectHasNoDataReference, 0)},
        HashCase{"body_of_15_bytes",
                 [](store::Chunk c) {
                     // An MD5 value takes 16 bytes, so a body of 15 cannot hold it, and the next
                     // case shows that exactly 16 is enough.
                     return std::vector<NodeSpec>{
                         testing::data_reference(0x0C4, c, ByteVector(15))};
                 },
                 Error::invalid(FormatKind::MissingReadOnlyObjectHash, 0)},
        HashCase{"body_of_16_bytes",
                 [](store::Chunk c) {
                     return std::vector<NodeSpec>{
                         testing::data_reference(0x0C5, c, ByteVector(16))};
                 },
                 std::nullopt, 1}),
    [](const auto& test) { return std::string(test.param.name); });

struct DigestCase {
    std::string text;
    std::string hex;
};

// The empty input shows that nothing is added to the bytes, neither a terminator nor a length. The
// text is passed with its size for the same reason.
TEST(Opened, DigestIsMd5OfExactlyTheBytes) {
    const DigestCase cases[] = {{"", "d41d8cd98f00b204e9800998ecf8427e"},
                                {"abc", "900150983cd24fb0d6963f7d28e17f72"}};
    for (const auto& c : cases) {
        const auto hash =
            digest(Bytes(reinterpret_cast<const std::uint8_t*>(c.text.data()), c.text.size()));
        std::string hex;
        // Writes the high four bits first, so the byte 0xd4 becomes "d4".
        for (const auto b : hash) {
            static constexpr char DIGITS[] = "0123456789abcdef";
            hex += DIGITS[b >> 4];
            hex += DIGITS[b & 15];
        }
        EXPECT_EQ(hex, c.hex) << c.text;
    }
}

// ---- decrypting on demand ----

TEST(Opened, PropertySetsAreDecryptedOnceAndTracedBackToTheirPayload) {
    const auto built = section(the_key());
    const auto store = parse(built.bytes);
    const auto opened = Opened::create(store, the_key());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    Arena arena;
    for (const auto& [chunk, expected] : {std::pair{built.read_only, built.read_only_clear},
                                          {built.ordinary, built.ordinary_clear}}) {
        const Bytes stored = at(store, chunk);
        const auto first = opened->property(arena, stored);
        ASSERT_TRUE(first.has_value()) << first.error();
        EXPECT_EQ(span_bytes(*first), expected);
        const auto second = opened->property(arena, stored);
        ASSERT_TRUE(second.has_value());
        // The same address means that the second call returned the earlier result. Decrypting
        // again would have placed a new copy in the arena.
        EXPECT_EQ(second->data(), first->data());
        EXPECT_EQ(second->size(), first->size());

        // Uses the base class, through which a decrypted set is traced back to its encrypted
        // source. The result must be the very bytes in the store, not an equal copy.
        const write::Protection& protection = *opened;
        const auto source = protection.stored(*first);
        ASSERT_TRUE(source.has_value());
        EXPECT_EQ(source->data(), stored.data());
        EXPECT_EQ(source->size(), stored.size());
        // Equal bytes at another address have no known source, so the lookup goes by address.
        const ByteVector copy = span_bytes(*first);
        EXPECT_FALSE(protection.stored(copy).has_value());
    }
}

TEST(Opened, AReadOnlySetThatDoesNotMatchItsHashIsRefusedEveryTime) {
    // The false hash does not stop create, because it can be compared only once the payload is
    // decrypted.
    const auto built = section(the_key(), testing::guid_of(77));
    const auto store = parse(built.bytes);
    const auto opened = Opened::create(store, the_key());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    Arena arena;
    // The second attempt makes sure that the refused clear form was not kept and handed out as if
    // it had passed.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto refused = opened->property(arena, at(store, built.read_only));
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(),
                  (store::Error{FormatKind::DecryptedReadOnlyObjectHashMismatch, 0}));
    }
    // The hash belongs to the position, not to equal bytes elsewhere.
    const ByteVector copy = span_bytes(at(store, built.read_only));
    const auto elsewhere = opened->property(arena, copy);
    ASSERT_TRUE(elsewhere.has_value()) << elsewhere.error();
    EXPECT_EQ(span_bytes(*elsewhere), built.read_only_clear);
}

TEST(Opened, DecryptionErrorsAreStoreErrors) {
    const auto built = section(the_key());
    const auto store = parse(built.bytes);
    const auto opened = Opened::create(store, the_key());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    Arena arena;
    // Sealed under another key: the clear form is noise that is no property set.
    const auto foreign = testing::sealed_property(another_key().crypto_key, built.ordinary_clear);
    // The expected error is taken from the key itself, converted with to_store, so this test only
    // requires that Opened passes it on unchanged.
    const auto refused = opened->property(arena, foreign);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), the_key().crypto_key.property(foreign).error().to_store());
    // Of 6 bytes, the first four fill one 32-bit word and two are left for the next, so the
    // truncation is reported at offset 4.
    const ByteVector cut(foreign.begin(), foreign.begin() + 6);
    EXPECT_EQ(opened->property(arena, cut).error(), (store::Error{FormatKind::Truncated, 4}));
    EXPECT_FALSE(opened->stored(cut).has_value());

    // 17 bytes are one more than a 16-byte AES block, so the payload cannot be whole blocks.
    const ByteVector unaligned(17, 0);
    EXPECT_EQ(opened->file(arena, unaligned).error(),
              (store::Error{FormatKind::EncryptedPayloadIsNotBlockAligned, 0}));
}

TEST(Opened, FilePayloadsAreDecryptedOnEveryCall) {
    const auto built = section(the_key());
    const auto opened = Opened::create(parse(built.bytes), the_key());
    ASSERT_TRUE(opened.has_value()) << opened.error();
    Arena arena;
    // 11 bytes do not fill a block, so the padding has to be removed for the comparison below to
    // hold.
    const ByteVector file = {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'};
    const auto stored = testing::sealed_file(the_key().crypto_key, file);
    const auto first = opened->file(arena, stored);
    const auto second = opened->file(arena, stored);
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(second.has_value()) << second.error();
    EXPECT_EQ(span_bytes(*first), file);
    EXPECT_EQ(span_bytes(*second), file);
    // File payloads are not kept the way property sets are: each call takes new space in the
    // arena, so a caller that needs the bytes twice should hold on to the first result. They are
    // not traced back to their source either.
    EXPECT_NE(first->data(), second->data());
    EXPECT_FALSE(opened->stored(*first).has_value());
}

TEST(Arena, CopiesKeepTheirPlaceAndEachHasItsOwnAddress) {
    Arena arena;
    const ByteVector small = {1, 2, 3};
    const Bytes first = arena.copy(small);
    // Even empty copies need addresses of their own, because a lookup by address could not tell
    // two of them apart otherwise.
    const Bytes empty_a = arena.copy({});
    const Bytes empty_b = arena.copy({});
    // Enough to need further blocks from upstream.
    for (int i = 0; i < 64; ++i) arena.copy(ByteVector(1000, static_cast<std::uint8_t>(i)));
    EXPECT_EQ(span_bytes(first), small);
    EXPECT_NE(empty_a.data(), empty_b.data());
    EXPECT_TRUE(empty_a.empty());
}

// ---- real files ----

TEST(Opened, RealFilesGiveTheirContainer) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& path : testing::store_files()) {
        const auto store = store::Store::parse(store::make_image(base::testing::read_file(path)));
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        const auto found = metadata(*store);
        ASSERT_TRUE(found.has_value()) << path << ": " << found.error();
        // Exactly this one file is expected to have a key container; every other store must give
        // an empty result without an error.
        const bool is_protected = path.filename() == "protected.one";
        EXPECT_EQ(found->has_value(), is_protected) << path;
        if (is_protected) {
            // Its profile is not ours: the password is never tried, and our key is not its key.
            EXPECT_EQ(crypto::Key::open(*found, "Password01!").error(), Error::unsupported());
            // Comparing the key with the container needs no knowledge of its profile, so the
            // answer is a mismatch here, while opening the same container with a password gives
            // Unsupported.
            EXPECT_EQ(Opened::create(*store, the_key()).error(), Error::password_mismatch());
        } else {
            EXPECT_EQ(Opened::create(*store, the_key()).error(), Error::unsupported()) << path;
        }
    }
}

}  // namespace
}  // namespace onestore::protected_
