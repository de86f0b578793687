#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <variant>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::revisions {
namespace {

[[nodiscard]] std::expected<RevisionIndex, store::Error> index_of(
    const std::vector<std::uint8_t>& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    return RevisionIndex::parse(store);
}

struct Expected {
    const char* file;
    std::size_t spaces;
    std::size_t revisions;                   // over all spaces
    std::size_t current_objects;             // over the current revision of every space
    std::optional<store::Error> validation;  // what validate_current refuses, if anything
};

const Expected REAL_FILES[] = {
    {"file-data.one", 2, 4, 31, std::nullopt},
    {"no-file-data.one", 2, 11, 28, std::nullopt},
    // Its properties are encrypted: references are unknown until the section is unlocked.
    {"protected.one", 2, 3, 29, store::Error{store::FormatKind::EncryptedReferences, 0}},
    {"notebook.onetoc2", 1, 30, 30, std::nullopt},
    {"no-section.onetoc2", 1, 11, 10, std::nullopt},
};

TEST(RealFiles, CurrentRevisionsValidateWithTheirCounts) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& expected : REAL_FILES) {
        const auto bytes = base::testing::read_file(base::testing::real_fixtures() / expected.file);
        auto index = index_of(bytes);
        ASSERT_TRUE(index.has_value()) << expected.file << ": " << index.error();
        EXPECT_EQ(index->spaces().size(), expected.spaces) << expected.file;
        std::size_t revisions = 0;
        std::size_t objects = 0;
        for (const auto& [space_id, space] : index->spaces()) {
            revisions += space.revisions.size();
            auto current = index->active(space_id);
            ASSERT_TRUE(current.has_value()) << expected.file << " " << space_id;
            auto resolved = index->resolve(space_id, *current);
            ASSERT_TRUE(resolved.has_value()) << expected.file << ": " << resolved.error();
            objects += resolved->objects.size();
        }
        EXPECT_EQ(revisions, expected.revisions) << expected.file;
        EXPECT_EQ(objects, expected.current_objects) << expected.file;
        const auto valid = index->validate_current();
        if (expected.validation) {
            ASSERT_FALSE(valid.has_value()) << expected.file;
            EXPECT_EQ(valid.error(), *expected.validation) << expected.file;
        } else {
            EXPECT_TRUE(valid.has_value()) << expected.file << ": " << valid.error();
        }
    }
}

// Runs over the real files and every store under QUILLMERE_NOTEBOOKS: every labelled revision
// resolves, the property set of every object it holds reads, and a clear file validates and reads
// as a document.
TEST(RealFiles, EveryLabelledRevisionReadsItsPropertySets) {
    const auto files = testing::store_files();
    if (files.empty()) {
        GTEST_SKIP() << "no store files: real notebook files not found in "
                     << base::testing::real_fixtures().string() << " and QUILLMERE_NOTEBOOKS unset";
    }
    std::size_t one_pass = 0;
    for (const auto& path : files) {
        const auto bytes = base::testing::read_file(path);
        auto store = store::Store::parse(store::make_image(bytes));
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        auto index = RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << path << ": " << index.error();
        std::size_t read = 0;
        for (const auto& [space_id, space] : index->spaces()) {
            std::set<ExGuid> labelled;
            for (const auto& [key, revision] : space.labels) labelled.insert(revision);
            for (const auto& revision : labelled) {
                auto resolved = index->resolve(space_id, revision);
                ASSERT_TRUE(resolved.has_value()) << path << ": " << resolved.error();
                for (const auto& [object_id, object] : resolved->objects) {
                    const auto* properties = std::get_if<objects::Properties>(&object.data);
                    if (properties == nullptr) continue;
                    auto sets = properties::PropertySets::parse(properties->bytes);
                    ASSERT_TRUE(sets.has_value())
                        << path << " object " << object_id << ": " << sets.error();
                    EXPECT_FALSE(sets->sets.empty());
                    // The one-pass check, where it gives the streams, gives what the full parse
                    // lists, stream by stream in set order: the references read from them are
                    // the parse's.
                    if (const auto streams = properties::checked_streams(properties->bytes)) {
                        std::vector<std::uint8_t> listed[3];
                        for (const auto& set : sets->sets) {
                            for (const auto& property : set) {
                                const auto* refs =
                                    std::get_if<properties::References>(&property.value);
                                if (refs == nullptr) continue;
                                auto& into = listed[static_cast<std::size_t>(refs->stream)];
                                into.insert(into.end(), refs->ids.begin(), refs->ids.end());
                            }
                        }
                        EXPECT_TRUE(std::ranges::equal(listed[0], streams->objects.ids) &&
                                    std::ranges::equal(listed[1], streams->spaces.ids) &&
                                    std::ranges::equal(listed[2], streams->contexts.ids))
                            << path << " object " << object_id;
                        ++one_pass;
                    }
                    auto references = object.references();
                    EXPECT_TRUE(references.has_value())
                        << path << " object " << object_id << ": " << references.error();
                    ++read;
                }
            }
        }
        const bool encrypted =
            std::any_of(index->spaces().begin(), index->spaces().end(), [](const auto& space) {
                return std::any_of(space.second.revisions.begin(), space.second.revisions.end(),
                                   [](const auto& revision) { return revision.second.encrypted; });
            });
        // A file never given a revision holds one empty space and no object.
        const bool placeholder =
            index->spaces().size() == 1 && index->spaces().begin()->second.revisions.empty();
        if (!encrypted) {
            if (!placeholder) {
                EXPECT_GT(read, 0u) << path;
            }
            const auto valid = index->validate_current();
            EXPECT_TRUE(valid.has_value()) << path << ": " << valid.error();
            const auto document = document::Document::parse(*index);
            EXPECT_TRUE(document.has_value()) << path << ": " << document.error();
        }
    }
    // Real property sets hold their streams in set order: the one pass decides nearly all.
    EXPECT_GT(one_pass, 1000u);
}

// The resolutions an index shares (replayed from the state kept at the nearest labelled revision,
// counted on dense indices) are the plain ones: the same objects, roots and reachable objects for
// every labelled revision of every fixture, asked for newest first so that chains share states.
TEST(RealFiles, SharedResolutionsAreThePlainOnes) {
    const auto files = base::testing::every_fixture_file();
    if (files.empty()) GTEST_SKIP() << "real notebook files not found";
    std::size_t compared = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        const auto bytes = base::testing::read_file(path);
        auto store = store::Store::parse(store::make_image(bytes));
        if (!store) {
            const auto known = testing::known_refusal(bytes);
            ASSERT_TRUE(known.has_value()) << store.error();
            std::cout << path.string() << " refused as " << *known << "\n";
            continue;
        }
        auto index = RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << index.error();
        for (const auto& [space_id, space] : index->spaces()) {
            std::set<ExGuid> labelled;
            for (const auto& [key, revision] : space.labels) labelled.insert(revision);
            for (auto it = labelled.rbegin(); it != labelled.rend(); ++it) {
                const auto plain = index->resolve(space_id, *it);
                const auto shared = index->resolved(space_id, *it);
                ASSERT_EQ(plain.has_value(), shared.has_value());
                if (!plain) continue;
                EXPECT_EQ(plain->roots, (*shared)->roots);
                EXPECT_EQ(plain->objects.size(), (*shared)->objects.size());
                for (const auto& [id, object] : plain->objects) {
                    const auto found = (*shared)->objects.find(id);
                    ASSERT_NE(found, (*shared)->objects.end()) << id;
                    EXPECT_TRUE(found->second.data == object.data) << id;
                    EXPECT_EQ(found->second.ref_count, object.ref_count) << id;
                    EXPECT_EQ(found->second.jcid, object.jcid) << id;
                }
                const auto reachable = plain->reachable();
                const auto counted = index->reachable(space_id, *it);
                ASSERT_EQ(reachable.has_value(), counted.has_value());
                if (reachable) {
                    EXPECT_EQ(*reachable, **counted);
                } else {
                    EXPECT_EQ(reachable.error(), counted.error());
                }
                ++compared;
            }
        }
    }
    EXPECT_GT(compared, 100u);
}

}  // namespace
}  // namespace onestore::revisions
