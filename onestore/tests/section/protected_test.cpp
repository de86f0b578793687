/*
 * Builds one small store twice, in the clear and encrypted under a key, and checks that unlocking
 * the second shows what the first shows. Both builders share the same property bytes, file bytes
 * and object declarations, so a difference can come only from the protection. The remaining cases
 * open the protected store without the right key, and take it through edit, seal, commit and
 * unlock twice. Everything is made in memory, so no real files are needed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "onestore/document/document.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/file_data_builder.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/protected_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::section {
namespace {

using store::Error;
using store::FormatKind;
using testing::ByteVector;
using testing::cid;
using testing::exguid_of;
using testing::guid_of;
using testing::NodeSpec;

constexpr const char* PASSWORD = "correct horse";
namespace object_kind = store::object_kind;
constexpr std::uint32_t FILE_JCID = 0x00080001;

const ExGuid SPACE = exguid_of(9);
const ExGuid REVISION = exguid_of(10);
// Ties the file object to its data: `declare_payload` stores this GUID as bytes and
// `reference_text` writes it as text. The two must match for the payload to be found.
const revisions::Guid PAYLOAD = guid_of(60);

// The last two properties carry no bytes of their own. They take the listed compact IDs in order,
// so 0x1C02 refers to the leaf and 0x1C03 to the file object.
const ByteVector ROOT = [] {
    const testing::Prop props[] = {testing::u32_prop(0x1C01, 7),
                                   testing::Prop{testing::prid(0x8, 0x1C02), {}},
                                   testing::Prop{testing::prid(0x8, 0x1C03), {}}};
    return testing::property_blob(
        {{testing::compact_id(1, 1), testing::compact_id(2, 1)}, std::nullopt, std::nullopt},
        props);
}();
const ByteVector LEAF = [] {
    const testing::Prop props[] = {testing::u32_prop(0x1C01, 8)};
    return testing::property_blob({{}, std::nullopt, std::nullopt}, props);
}();
const ByteVector FILE_BYTES = {'p', 'i', 'c', 't', 'u', 'r', 'e', '!', '!'};

// Printing an `ExGuid` gives the GUID, a comma and the number; cutting at the last comma leaves
// the GUID alone, to follow the `<ifndf>` prefix.
std::string reference_text(const revisions::Guid& guid) {
    const std::string text = ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.rfind(','));
}

// A root, a leaf and a file-data object naming the payload.
std::vector<NodeSpec> objects(store::Chunk root, store::Chunk leaf) {
    // `cid(n)` picks entry n of this table, so root, leaf and file object become number 1 under
    // `guid_of(1)`, `guid_of(2)` and `guid_of(3)`. The tests look the objects up by these
    // identities.
    const std::pair<std::uint32_t, testing::Guid> ids[] = {
        {0, guid_of(1)}, {1, guid_of(2)}, {2, guid_of(3)}};
    std::vector<NodeSpec> nodes = testing::id_table(ids);
    nodes.push_back(testing::declaration(cid(0), object_kind::TOC_CONTAINER, 1, root));
    nodes.push_back(testing::declaration(cid(1), object_kind::TOC_CONTAINER, 1, leaf));
    nodes.push_back(
        testing::file_data_declaration(cid(2), FILE_JCID, 1, reference_text(PAYLOAD), ".png"));
    nodes.push_back(testing::root_compact(cid(0), 1));
    return nodes;
}

// Appends the file data, declares it under the payload's GUID and hangs that list on the root. The
// bytes are stored as given, so the caller decides whether they are clear or sealed.
void declare_payload(testing::RevisionStoreBuilder& r, std::span<const std::uint8_t> stored) {
    const auto file = r.store().append(testing::file_data_object(stored));
    const ByteVector guid_bytes(PAYLOAD.begin(), PAYLOAD.end());
    const NodeSpec declares[] = {testing::data_reference(0x094, file, guid_bytes)};
    r.add_root_node(testing::list_reference(0x090, r.add_list(declares)));
}

// The reference the protected store is measured against. It uses the same space and revision
// identities, so its elements can be compared directly.
ByteVector clear_twin() {
    testing::RevisionStoreBuilder r;
    declare_payload(r, FILE_BYTES);
    testing::ManifestSpec manifest;
    manifest.rid = REVISION;
    manifest.nodes = objects(r.add_data(ROOT), r.add_data(LEAF));
    r.add_space({SPACE, {manifest}});
    return r.finish();
}

// Encrypts in two places: the payload is sealed here with the key's `crypto_key`, while the
// property sets go through the builder. The declarations come from the same `objects` call as in
// the clear store.
ByteVector protected_twin(const protected_::Key& key) {
    testing::ProtectedBuilder b(key);
    auto& r = b.revisions();
    declare_payload(r, testing::sealed_file(key.crypto_key, FILE_BYTES));
    const auto root = b.add_property(ROOT, 0x41);
    const auto leaf = b.add_property(LEAF, 0x42);
    r.add_space({SPACE, {b.manifest(REVISION, objects(root, leaf))}});
    return b.finish();
}

TEST(ProtectedSection, UnlocksIntoTheClearTwin) {
    const auto& key = testing::protection_for(PASSWORD);
    const ByteVector locked = protected_twin(key);

    Arena clear_arena;
    auto clear = Section::open(clear_arena, clear_twin());
    ASSERT_TRUE(clear.has_value()) << clear.error();
    const auto expected = clear->document_revision(SPACE);
    ASSERT_TRUE(expected.has_value()) << expected.error();

    Arena arena;
    auto section = Section::unlock(arena, locked, key);
    ASSERT_TRUE(section.has_value()) << section.error().to_string();
    EXPECT_TRUE(section->is_protected());
    // Unlocking decrypts beside the image and leaves the image as it is on disk, still encrypted.
    EXPECT_EQ(section->image(), locked);

    const auto first = section->document_revision(SPACE);
    ASSERT_TRUE(first.has_value()) << first.error();
    EXPECT_EQ(first->elements, expected->elements);

    // Payloads are decrypted once, at open: every read is handed the same clear copy, so reading
    // again and again adds nothing to the arena.
    const Files files = section->files();
    const auto payload = files(PAYLOAD);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(ByteVector(payload->begin(), payload->end()), FILE_BYTES);
    const auto again = section->document_revision(SPACE);
    ASSERT_TRUE(again.has_value()) << again.error();
    const auto* file = again->elements.at(ExGuid{guid_of(3), 1}).kind.get<document::Kind::File>();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->payload.has_value());
    // Compares addresses, not contents: a second decryption would give equal bytes at another
    // place and go unnoticed otherwise.
    EXPECT_EQ(file->payload->data(), payload->data());
    EXPECT_EQ(files(PAYLOAD)->data(), payload->data());
}

// Covers no key, a key from another password, and opening at a named revision. Each must fail with
// its own error and hand out no section.
TEST(ProtectedSection, WithoutTheRightKeyItStaysShut) {
    const auto& key = testing::protection_for(PASSWORD);
    const ByteVector locked = protected_twin(key);

    Arena arena;
    EXPECT_EQ(Section::open(arena, locked).error(), (Error{FormatKind::EncryptedReferences, 0}));

    const auto& other = testing::protection_for("another password");
    Arena other_arena;
    const auto wrong = Section::unlock(other_arena, locked, other);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), protected_::Error::password_mismatch());

    // A protected image opened at an earlier state has no key either.
    Arena earlier_arena;
    // Names the one revision the store has, so the refusal comes from the encryption and not from
    // a revision that cannot be found.
    EXPECT_EQ(Section::open_at(earlier_arena, {locked}, {{SPACE, REVISION}}).error(),
              (Error{FormatKind::EncryptedReferences, 0}));
}

// The clear bytes of `id` in the space as `section` shows it.
ByteVector clear_bytes(const Section& section, const ExGuid& id) {
    // A missing object, or one that holds no property bytes, gives an empty result. Expected
    // values here are non-empty, so this fails the comparison. The bytes are copied, so they can
    // be compared after later edits and seals.
    const auto& objects = section.spaces().at(SPACE).state.objects();
    const auto found = objects.find(id);
    if (found == objects.end()) return {};
    const auto* plain = std::get_if<objects::Properties>(&found->second.data);
    if (plain == nullptr) return {};
    return ByteVector(plain->bytes.begin(), plain->bytes.end());
}

// An unlocked section edited, sealed and committed reopens with its password (unlocking validates
// the whole file) and shows the edit, with nothing of it in the clear on disk. The section reads what it sealed: a second seal that
// keeps the first one's new object points at its stored form instead of failing to find it.
TEST(ProtectedSection, SealedEditsReopenWithThePassword) {
    const auto& key = testing::protection_for(PASSWORD);
    const ByteVector locked = protected_twin(key);
    const ExGuid root{guid_of(1), 1};
    const ExGuid leaf{guid_of(2), 1};
    // Only the full property id is wanted here, and the 0 is a filler; `set` finds the property by
    // this id.
    const std::uint32_t value = testing::u32_prop(0x1C01, 0).id;

    Arena arena;
    auto section = Section::unlock(arena, locked, key);
    ASSERT_TRUE(section.has_value()) << section.error().to_string();
    // Reads the object from the live revision, so a later edit builds on an earlier one. The
    // assertions return from the lambda only, which is why calls are wrapped in
    // `ASSERT_NO_FATAL_FAILURE`.
    const auto edit = [&](const ExGuid& id, std::uint32_t to) {
        auto live = section->editable(SPACE);
        ASSERT_TRUE(live.has_value()) << live.error();
        auto object = write::PropertyObject::from_object((*live)->page.revision.objects.at(id));
        ASSERT_TRUE(object.has_value()) << object.error();
        // Four bytes, lowest first, of which only the first is filled: 99 becomes 63 00 00 00.
        // Values above 255 would be cut off.
        ASSERT_TRUE(object->set({{value, {static_cast<std::uint8_t>(to), 0, 0, 0}}}).has_value());
        std::map<ExGuid, write::PropertyObject> changes;
        changes.emplace(id, std::move(*object));
        auto applied = section->apply_changes(SPACE, {}, std::move(changes));
        ASSERT_TRUE(applied.has_value()) << applied.error();
    };
    // The caller supplies the arena because the returned section still depends on it. A failure is
    // only reported here, so the caller must check the result before using it.
    const auto reopen = [&](const ByteVector& image, Arena& into) {
        auto opened = Section::unlock(into, image, key);
        EXPECT_TRUE(opened.has_value()) << opened.error().to_string();
        return opened;
    };

    ASSERT_NO_FATAL_FAILURE(edit(leaf, 99));
    const ByteVector edited_leaf = clear_bytes(*section, leaf);
    // If the edit had changed nothing, the later search of the disk image would look for the old
    // leaf and prove nothing about the new one.
    ASSERT_NE(edited_leaf, LEAF);
    auto first = section->seal_as({});
    ASSERT_TRUE(first.has_value()) << first.error();
    ASSERT_TRUE(first->has_value());

    // The protection knows the new leaf's stored form, and reading that form gives the section's
    // own clear bytes back without decrypting it again.
    const auto& base = section->spaces().at(SPACE).live->base.objects;
    const Bytes plain = std::get<objects::Properties>(base.at(leaf).data).bytes;
    const auto stored = section->protection()->stored(plain);
    ASSERT_TRUE(stored.has_value());
    const auto read = section->protection()->property(arena.secrets(), *stored);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->data(), plain.data());

    auto on_disk = testing::commit_to_copy(locked, **first);
    ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
    EXPECT_EQ(*on_disk, section->image());
    // A search without a match returns an empty range at the end of the image, so this holds only
    // if the clear leaf occurs nowhere in it.
    EXPECT_EQ(std::ranges::search(*on_disk, edited_leaf).begin(), on_disk->end());
    Arena clear_arena;
    EXPECT_EQ(Section::open(clear_arena, *on_disk).error(),
              (Error{FormatKind::EncryptedReferences, 0}));
    {
        Arena reopened_arena;
        auto reopened = reopen(*on_disk, reopened_arena);
        ASSERT_TRUE(reopened.has_value());
        EXPECT_EQ(clear_bytes(*reopened, leaf), edited_leaf);
        // The root was not part of the edit and must come through the seal unchanged.
        EXPECT_EQ(clear_bytes(*reopened, root), ROOT);
    }

    // Changes only the root this time, so the leaf from the first seal has to be carried over.
    ASSERT_NO_FATAL_FAILURE(edit(root, 70));
    const ByteVector edited_root = clear_bytes(*section, root);
    auto second = section->seal_as({});
    ASSERT_TRUE(second.has_value()) << second.error();
    ASSERT_TRUE(second->has_value());
    // Applied to the result of the first commit, not to `locked`: the second seal continues from
    // the image the first one left.
    auto twice = testing::commit_to_copy(*on_disk, **second);
    ASSERT_TRUE(twice.has_value()) << twice.error();
    EXPECT_EQ(*twice, section->image());
    Arena last_arena;
    auto last = reopen(*twice, last_arena);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(clear_bytes(*last, leaf), edited_leaf);
    EXPECT_EQ(clear_bytes(*last, root), edited_root);
    // The payload was never edited, so reading it last shows that it is still found and decrypted
    // after two commits.
    const auto payload = last->files()(PAYLOAD);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(ByteVector(payload->begin(), payload->end()), FILE_BYTES);
}

}  // namespace
}  // namespace onestore::section
