/*
 * Checks the rules that validate_current() applies to references from current revisions to object
 * spaces and contexts, and to the stored reference counts. Each case fills a fresh builder, mostly
 * with revisions from referencing(), whose single object points to the given spaces and contexts.
 * validate() then parses the finished bytes, indexes them and runs the check, and the result is
 * compared with the expected kind or with success.
 */
#include <gtest/gtest.h>

#include "base/result/try.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::revisions {
namespace {

using store::Error;
using store::Kind;
using store::FormatKind;
using testing::ByteVector;
using testing::exguid_of;
using testing::ManifestSpec;
using testing::RevisionStoreBuilder;

namespace object_kind = store::object_kind;

// A revision whose only object, the root of role 1, references `spaces` and `contexts`.
ManifestSpec referencing(RevisionStoreBuilder& builder, std::uint8_t seed,
                         const std::vector<ExGuid>& spaces, const std::vector<ExGuid>& contexts,
                         std::uint32_t stored_count = 1) {
    // Entry 0 is the object's own GUID, taken from seed + 1, and the revision id uses the seed
    // itself. Seeds within one store must therefore lie at least two apart.
    std::vector<std::pair<std::uint32_t, Guid>> table = {{0, exguid_of(seed + 1).guid}};
    testing::Streams streams;
    streams.spaces.emplace();
    for (const auto& space : spaces) {
        // The id uses the table's size before the entry is added, so it names the entry that the
        // next statement appends. For one space B the id has index 1 and table entry 1 is B's
        // GUID; swapping the two statements would make it point past its entry.
        streams.spaces->push_back(testing::cid(static_cast<std::uint32_t>(table.size()),
                                               static_cast<std::uint8_t>(space.n)));
        table.emplace_back(static_cast<std::uint32_t>(table.size()), space.guid);
    }
    // The spaces stream is present even when empty, while a contexts stream is written only when
    // there is something to put in it.
    if (!contexts.empty()) streams.contexts.emplace();
    for (const auto& context : contexts) {
        streams.contexts->push_back(testing::cid(static_cast<std::uint32_t>(table.size()),
                                                 static_cast<std::uint8_t>(context.n)));
        table.emplace_back(static_cast<std::uint32_t>(table.size()), context.guid);
    }
    // Each array's count has to equal the number of ids put into its stream, or the references
    // could not be matched with their targets.
    std::vector<testing::Prop> top;
    if (!spaces.empty()) {
        top.push_back(testing::reference_array(0xB, static_cast<std::uint32_t>(spaces.size())));
    }
    if (!contexts.empty()) {
        top.push_back(testing::reference_array(0xD, static_cast<std::uint32_t>(contexts.size())));
    }
    const auto blob = builder.add_data(testing::property_blob(streams, top));

    ManifestSpec manifest;
    manifest.rid = exguid_of(seed);
    manifest.nodes = testing::id_table(table);
    // The object is held only as a root, and a count of 1 agrees with that. Other values are for
    // the case that expects a disagreement.
    manifest.nodes.push_back(
        testing::declaration(testing::cid(0), object_kind::TOC_CONTAINER, stored_count, blob));
    manifest.nodes.push_back(testing::root_compact(testing::cid(0), 1));
    return manifest;
}

// These values lie well above the seeds used in the cases, so no space or context shares a GUID
// with a revision or an object.
const ExGuid A = exguid_of(100);
const ExGuid B = exguid_of(110);
const ExGuid C = exguid_of(120);
const ExGuid D = exguid_of(130);
const ExGuid X = exguid_of(140);

// Parse errors come back through the same type, so a store that was built wrongly fails the
// comparison of kinds instead of passing for a refusal by the check.
[[nodiscard]] std::expected<void, Error> validate(const ByteVector& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    ASSIGN_OR_RETURN(auto index, RevisionIndex::parse(store));
    return index.validate_current();
}

TEST(ValidateCurrent, ReferencesBetweenSpacesAndContexts) {
    struct Case {
        const char* name;
        std::function<void(RevisionStoreBuilder&)> build;
        // Empty when the store has to pass.
        std::optional<Kind> refused;
    };
    const Case cases[] = {
        {"a chain of spaces",
         [](RevisionStoreBuilder& b) {
             b.add_space({A, {referencing(b, 1, {B}, {})}});
             b.add_space({B, {referencing(b, 11, {C}, {})}});
             b.add_space({C, {referencing(b, 21, {}, {})}});
         },
         std::nullopt},
        {"two spaces referencing each other",
         [](RevisionStoreBuilder& b) {
             // A leads to B and B back to A. Each reference on its own has a current revision to
             // lead to; only following them finds the loop.
             b.add_space({A, {referencing(b, 1, {B}, {})}});
             b.add_space({B, {referencing(b, 11, {A}, {})}});
         },
         FormatKind::SpaceCycle},
        {"a space referencing itself",
         [](RevisionStoreBuilder& b) {
             // The shortest loop has a kind of its own, distinct from SpaceCycle.
             b.add_space({A, {referencing(b, 1, {A}, {})}});
         },
         FormatKind::OwnSpaceReference},
        {"a space without a current revision",
         [](RevisionStoreBuilder& b) {
             // B does have a revision, but its label has role 2, which does not make it current.
             // The outcome is the same as for a space that is not in the file.
             auto other_role = referencing(b, 11, {}, {});
             other_role.role = 2;
             b.add_space({A, {referencing(b, 1, {B}, {})}});
             b.add_space({B, {other_role}});
         },
         FormatKind::NoActiveRevision},
        {"a space that does not exist",
         [](RevisionStoreBuilder& b) {
             b.add_space({A, {referencing(b, 1, {D}, {})}});
         },
         FormatKind::NoActiveRevision},
        {"a space without labels is left alone",
         [](RevisionStoreBuilder& b) {
             b.add_space({A, {referencing(b, 1, {}, {})}});
             // Nothing references D, so its lack of a revision is no error; the space only has to
             // be current when a reference leads to it.
             b.add_space({D, {}});
         },
         std::nullopt},
        {"the exempt context",
         [](RevisionStoreBuilder& b) {
             b.add_space({A, {referencing(b, 1, {}, {EXEMPT_CONTEXT})}});
         },
         std::nullopt},
        {"a context with a current revision",
         [](RevisionStoreBuilder& b) {
             // The revision for X sits in the same space as the reference to X. Its seed of 3
             // keeps clear of the GUIDs of seed 1.
             auto in_context = referencing(b, 3, {}, {});
             in_context.context = X;
             b.add_space({A, {referencing(b, 1, {}, {X}), in_context}});
         },
         std::nullopt},
        {"a context whose only label has role 2",
         [](RevisionStoreBuilder& b) {
             auto in_context = referencing(b, 3, {}, {});
             in_context.context = X;
             in_context.role = 2;
             b.add_space({A, {referencing(b, 1, {}, {X}), in_context}});
         },
         FormatKind::ContextWithoutRevision},
        {"a reference follows the space's default revision",
         [](RevisionStoreBuilder& b) {
             // B's revision in context X references A back, but references to B lead to its
             // default revision, which references nothing.
             auto in_context = referencing(b, 13, {A}, {});
             // Following this revision as well would close the loop A, B, A and give SpaceCycle,
             // so a pass shows that the context of a label is respected.
             in_context.context = X;
             b.add_space({A, {referencing(b, 1, {B}, {})}});
             b.add_space({B, {referencing(b, 11, {}, {}), in_context}});
         },
         std::nullopt},
        {"a wrong stored count in a current revision",
         [](RevisionStoreBuilder& b) {
             // The references are the same as in a passing case; only the declared count of 2
             // differs.
             b.add_space({A, {referencing(b, 1, {}, {}, 2)}});
         },
         FormatKind::StoredCountDisagrees},
    };
    for (const auto& c : cases) {
        RevisionStoreBuilder builder;
        c.build(builder);
        const auto valid = validate(builder.finish());
        if (c.refused) {
            // error() may be read only when there is no value, hence ASSERT. A failure here ends
            // the test, and the cases after it do not run.
            ASSERT_FALSE(valid.has_value()) << c.name;
            EXPECT_EQ(valid.error(), (Error{*c.refused, 0})) << c.name << ": " << valid.error();
        } else {
            EXPECT_TRUE(valid.has_value()) << c.name << ": " << valid.error();
        }
    }
}

}  // namespace
}  // namespace onestore::revisions
