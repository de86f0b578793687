/*
 * Builds one small section twice, in clear and with its payloads sealed under a password key, and
 * checks that the sealed one reads the same once unlocked. Both twins take their object list from
 * objects(), so a difference in the result can only come from sealing and unlocking. The clear
 * document is parsed first as the expectation; the sealed bytes are then read without a key,
 * opened with the password, and read through an UnlockedSection. The comparison runs after that
 * view is destroyed, so it also covers ownership of the decrypted bytes.
 */
#include <gtest/gtest.h>

#include "base/result/try.hpp"
#include "onestore/document/document.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/protected_/unlocked.hpp"
#include "onestore/tests/support/file_data_builder.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/protected_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::protected_ {
namespace {

using revisions::ExGuid;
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
const revisions::Guid PAYLOAD = guid_of(60);

// The two reference properties carry no data of their own; their targets are the two compact ids
// in the object stream. Indexes 1 and 2 lead through the id table in objects() to the leaf and the
// file object.
const ByteVector ROOT = [] {
    // Two object references under their own property numbers.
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

// Cutting at the last comma drops the number that follows the GUID in the text of an ExGuid, so
// the prefix is followed by the GUID alone.
std::string reference_text(const revisions::Guid& guid) {
    const std::string text = ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.rfind(','));
}

// The objects of the section, declared over `root`, `leaf` and the file payload.
std::vector<NodeSpec> objects(store::Chunk root, store::Chunk leaf) {
    // Index i maps to guid_of(i + 1), so cid(2) becomes ExGuid{guid_of(3), 1}, the key the test
    // later looks up.
    const std::pair<std::uint32_t, testing::Guid> ids[] = {
        {0, guid_of(1)}, {1, guid_of(2)}, {2, guid_of(3)}};
    std::vector<NodeSpec> nodes = testing::id_table(ids);
    nodes.push_back(testing::declaration(cid(0), object_kind::TOC_CONTAINER, 1, root));
    nodes.push_back(testing::declaration(cid(1), object_kind::TOC_CONTAINER, 1, leaf));
    // This declaration takes no chunk. It names its payload by GUID text, which must match the
    // GUID that declare_payload() registers.
    nodes.push_back(
        testing::file_data_declaration(cid(2), FILE_JCID, 1, reference_text(PAYLOAD), ".png"));
    nodes.push_back(testing::root_compact(cid(0), 1));
    return nodes;
}

// Works from the inside out, because a reference needs the chunk of what it points to: first the
// payload, then a list declaring it under PAYLOAD, then a root node for the list. The bytes in
// `stored` are written as given, clear or sealed.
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

ByteVector protected_twin(const Key& key) {
    testing::ProtectedBuilder b(key);
    auto& r = b.revisions();
    declare_payload(r, testing::sealed_file(key.crypto_key, FILE_BYTES));
    // The chunks have to exist before the manifest is made, since objects() puts them into the
    // declarations.
    const auto root = b.add_property(ROOT, 0x41);
    const auto leaf = b.add_property(LEAF, 0x42);
    r.add_space({SPACE, {b.manifest(REVISION, objects(root, leaf))}});
    return b.finish();
}

// A failure of either parse comes back as the error. The local store ends here while the test goes
// on to call store() on the index, so the index must not depend on this local.
[[nodiscard]] std::expected<revisions::RevisionIndex, store::Error> index_of(
    const ByteVector& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    return revisions::RevisionIndex::parse(store);
}

TEST(UnlockedDocument, ReadsAsTheClearTwin) {
    const auto& made = testing::protection_for(PASSWORD);
    const auto clear_index = index_of(clear_twin());
    ASSERT_TRUE(clear_index.has_value()) << clear_index.error();
    const auto clear = document::Document::parse(*clear_index);
    ASSERT_TRUE(clear.has_value()) << clear.error();

    const auto locked_index = index_of(protected_twin(made));
    ASSERT_TRUE(locked_index.has_value()) << locked_index.error();
    // Without the key the objects stay sealed.
    const auto sealed = document::Document::parse(*locked_index);
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    // Parsing without a key succeeds; the sealed state shows in the kind of an element, not as an
    // error.
    EXPECT_TRUE(sealed->spaces.at(SPACE)
                    .active()
                    ->elements.begin()
                    ->second.kind.is<document::Kind::Encrypted>());

    // The password opens the container the file stores.
    const auto container = metadata(locked_index->store());
    ASSERT_TRUE(container.has_value());
    auto opened = crypto::Key::open(*container, PASSWORD);
    ASSERT_TRUE(opened.has_value());
    // The key is put together from the container read back from the file, not from `made`, so the
    // stored metadata alone must be enough to unlock.
    Key key{std::make_shared<const std::vector<std::uint8_t>>((*container)->begin(),
                                                              (*container)->end()),
            std::move(*opened)};
    EXPECT_FALSE(crypto::Key::open(*container, "correct horse!").has_value());

    // Declared outside the block so that the document outlives the view it came from.
    std::optional<document::Document> unlocked_document;
    {
        auto view = UnlockedSection::create(*locked_index, key);
        ASSERT_TRUE(view.has_value()) << view.error().to_store().to_string();
        auto read = view->document();
        ASSERT_TRUE(read.has_value()) << read.error();
        unlocked_document = std::move(*read);
    }
    // The view is gone; the document keeps the clear bytes its elements point into.
    const auto& unlocked = unlocked_document->spaces.at(SPACE).active()->elements;
    const auto& expected = clear->spaces.at(SPACE).active()->elements;
    ASSERT_EQ(unlocked.size(), 3u);
    // With equal sizes, finding each expected id in the unlocked map is enough; no extra element
    // can go unnoticed.
    ASSERT_EQ(unlocked.size(), expected.size());
    for (const auto& [id, element] : expected) {
        ASSERT_TRUE(unlocked.contains(id)) << id;
        EXPECT_EQ(unlocked.at(id), element) << id << " " << element.kind.name();
    }
    const auto* file = unlocked.at(ExGuid{guid_of(3), 1}).kind.get<document::Kind::File>();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->payload.has_value());
    EXPECT_EQ(ByteVector(file->payload->begin(), file->payload->end()), FILE_BYTES);
    EXPECT_EQ(unlocked_document->spaces.at(SPACE).contexts, clear->spaces.at(SPACE).contexts);
}

}  // namespace
}  // namespace onestore::protected_
