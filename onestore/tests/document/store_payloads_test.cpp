/*
 * Builds small section files in memory and checks that parsing a document gives a file object the
 * same payload, or the same refusal, as asking the store for it directly. Each case writes one
 * payload and a list of declarations that name it by identity, then adds a file object that refers
 * to one identity. The store's own answer is taken first and, once checked against the case,
 * serves as the expected result. The document must then match it down to the error or the address
 * of the bytes.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/files/files.hpp"
#include "onestore/tests/objects/replay_fixture.hpp"
#include "onestore/tests/support/file_data_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/node_ids.hpp"

namespace onestore::document {
namespace {

using namespace objects::replay_fixture;
using testing::ByteVector;

constexpr std::string_view GUID_TEXT = "00112233-4455-6677-8899-AABBCCDDEEFF";

// What the file-data store declares in one case.
enum class Declared { Once, Twice, Elsewhere, OnceBesideATruncatedOne };

// A section whose only object is a file in the store: the plain parse reads its payload as
// `Store::file_data` finds it, the store's refusals included, at the offsets it names.
TEST(DocumentPayloads, ReadAsTheStoreFindsThem) {
    const Guid guid = *files::guid(GUID_TEXT);
    const Guid other = testing::guid_of(60);
    const ByteVector five = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        Declared declared;
        // What the store answers, which the case is made to meet.
        std::optional<store::Kind> refusal;
    };
    const Case cases[] = {
        {"declared once", Declared::Once, std::nullopt},
        {"declared twice", Declared::Twice, store::FormatKind::DuplicateFileData},
        {"declared nowhere", Declared::Elsewhere, store::FormatKind::FileDataNotDeclared},
        {"beside a declaration too short to name its identity", Declared::OnceBesideATruncatedOne,
         store::FormatKind::Truncated},
    };
    for (const auto& [name, declared, refusal] : cases) {
        SCOPED_TRACE(name);
        auto index = single(FileKind::Section, [&](RevisionStoreBuilder& b) {
            // One stored payload backs all the declarations, so the cases differ only in what is
            // declared. In the case declared nowhere the bytes are in the file all the same, and
            // the lookup still has to fail.
            const auto data = b.store().append(testing::file_data_object(five));
            const auto declaring = [&](const Guid& g) {
                return testing::data_reference(store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE,
                                               data, ByteVector(g.begin(), g.end()));
            };
            std::vector<NodeSpec> declarations;
            switch (declared) {
                case Declared::Once:
                    declarations = {declaring(other), declaring(guid)};
                    break;
                case Declared::Twice:
                    declarations = {declaring(guid), declaring(other), declaring(guid)};
                    break;
                case Declared::Elsewhere:
                    declarations = {declaring(other)};
                    break;
                case Declared::OnceBesideATruncatedOne:
                    // The good declaration comes first and the answer is still a refusal, so the
                    // lookup has to read on past a match. The 3 bytes given for the second
                    // identity are too few for a 16-byte GUID.
                    declarations = {declaring(guid),
                                    testing::data_reference(
                                        store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE, data,
                                        ByteVector{1, 2, 3})};
                    break;
            }
            b.add_root_node(testing::list_reference(0x090, b.add_list(declarations)));
            const std::string reference = "<ifndf>{" + std::string(GUID_TEXT) + "}";
            return with_table(
                {testing::file_data_declaration(cid(1), FILE_DATA, 1, reference, ".bin"),
                 testing::root_compact(cid(1), 1)});
        });
        ASSERT_TRUE(index.has_value()) << index.error();
        const auto expected = index->store().file_data(guid);
        // Checks the case itself before the document: a fixture that no longer provokes its
        // refusal stops here.
        ASSERT_EQ(expected.has_value(), !refusal.has_value());
        const auto document = Document::parse(*index);
        if (!expected) {
            EXPECT_EQ(expected.error().kind, *refusal);
            // Where the store finds the fault, not merely which.
            if (*refusal != store::FormatKind::FileDataNotDeclared) {
                EXPECT_NE(expected.error().offset, 0u);
            }
            ASSERT_FALSE(document.has_value());
            // Compares the whole error, so the store's refusal has to come through the document
            // parse unchanged.
            EXPECT_EQ(document.error(), expected.error());
            continue;
        }
        ASSERT_TRUE(document.has_value()) << document.error();
        const Revision* revision = document->spaces.at(SPACE).active();
        ASSERT_NE(revision, nullptr);
        const auto* file = revision->elements.at(A).kind.get<Kind::File>();
        ASSERT_NE(file, nullptr);
        ASSERT_TRUE(file->payload.has_value());
        // Equal pointers show that both results view the same stored bytes and that the document
        // made no copy. The next check compares the contents with what was written.
        EXPECT_EQ(file->payload->data(), expected->data());
        EXPECT_EQ(ByteVector(file->payload->begin(), file->payload->end()), five);
    }
}

}  // namespace
}  // namespace onestore::document
