#include <gtest/gtest.h>

#include "onestore/document/document.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/file_data_builder.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/protected_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::section {
namespace {

using store::Error;
using ErrorKind = store::Kind;
using testing::ByteVector;
using testing::cid;
using testing::exguid_of;
using testing::guid_of;
using testing::NodeSpec;

constexpr const char* PASSWORD = "correct horse";
constexpr std::uint32_t PLAIN_JCID = 0x00020001;
constexpr std::uint32_t FILE_JCID = 0x00080001;

const ExGuid SPACE = exguid_of(9);
const ExGuid REVISION = exguid_of(10);
const revisions::Guid PAYLOAD = guid_of(60);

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

std::string reference_text(const revisions::Guid& guid) {
    const std::string text = ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.rfind(','));
}

// A root, a leaf and a file-data object naming the payload.
std::vector<NodeSpec> objects(store::Chunk root, store::Chunk leaf) {
    const std::pair<std::uint32_t, testing::Guid> ids[] = {
        {0, guid_of(1)}, {1, guid_of(2)}, {2, guid_of(3)}};
    std::vector<NodeSpec> nodes = testing::id_table(ids);
    nodes.push_back(testing::declaration(cid(0), PLAIN_JCID, 1, root));
    nodes.push_back(testing::declaration(cid(1), PLAIN_JCID, 1, leaf));
    nodes.push_back(
        testing::file_data_declaration(cid(2), FILE_JCID, 1, reference_text(PAYLOAD), ".png"));
    nodes.push_back(testing::root_compact(cid(0), 1));
    return nodes;
}

void declare_payload(testing::RevisionStoreBuilder& r, std::span<const std::uint8_t> stored) {
    const auto file = r.store().append(testing::file_data_object(stored));
    const ByteVector guid_bytes(PAYLOAD.begin(), PAYLOAD.end());
    const NodeSpec declares[] = {testing::data_reference(0x094, file, guid_bytes)};
    r.add_root_node(testing::list_reference(0x090, r.add_list(declares)));
}

ByteVector clear_twin() {
    testing::RevisionStoreBuilder r;
    declare_payload(r, FILE_BYTES);
    testing::ManifestSpec manifest;
    manifest.rid = REVISION;
    manifest.nodes = objects(r.add_data(ROOT), r.add_data(LEAF));
    r.add_space({SPACE, {manifest}});
    return r.finish();
}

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
    EXPECT_EQ(file->payload->data(), payload->data());
    EXPECT_EQ(files(PAYLOAD)->data(), payload->data());
}

TEST(ProtectedSection, WithoutTheRightKeyItStaysShut) {
    const auto& key = testing::protection_for(PASSWORD);
    const ByteVector locked = protected_twin(key);

    Arena arena;
    EXPECT_EQ(Section::open(arena, locked).error(), (Error{ErrorKind::EncryptedReferences, 0}));

    const auto& other = testing::protection_for("another password");
    Arena other_arena;
    const auto wrong = Section::unlock(other_arena, locked, other);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error(), protected_::Error::password_mismatch());

    // A protected image opened at an earlier state has no key either.
    Arena earlier_arena;
    EXPECT_EQ(Section::open_at(earlier_arena, {locked}, {{SPACE, REVISION}}).error(),
              (Error{ErrorKind::EncryptedReferences, 0}));
}

}  // namespace
}  // namespace onestore::section
