// What real files hold that a stricter reader would refuse: a page version equal to the current
// page, garbage in the unused first entry of indent arrays, and files never given a revision.
// Each is shown on the real file that holds it and on a small fixture made from a real file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document {
namespace {

namespace property = store::property;

using store::Error;
using store::ModelKind;
using testing::before_first_revision;
using testing::ByteVector;
namespace doc = testing::doc;

// Paths start one level above the real fixtures directory, so a case can name neighbours such as
// sections/ and notebooks/ as well as real/.
std::filesystem::path fixtures() {
    return base::testing::real_fixtures().parent_path();
}

ByteVector read(const std::string& relative) {
    return base::testing::read_file(fixtures() / relative);
}

// Takes the bytes through the whole chain of readers and hands back the first error met, so a test
// sees one result whichever stage refuses. The current revisions are validated before the document
// is built from the index.
[[nodiscard]] std::expected<Document, Error> parse(const ByteVector& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    RETURN_IF_ERROR(index.validate_current());
    return Document::parse(index);
}

// The image offsets of the first entry of every indent array that a current revision holds.
std::vector<std::size_t> indent_first_entries(const ByteVector& bytes) {
    std::vector<std::size_t> offsets;
    // value() throws when a stage fails, so a fixture that does not read stops the test here and
    // never passes for one without indents.
    const auto store = store::Store::parse(store::make_image(bytes)).value();
    const auto index = revisions::RevisionIndex::parse(store).value();
    // Offsets are pointer differences from the start of the image. This needs the parsed property
    // bytes to be views into the store's own bytes; a copied value would give a meaningless
    // number.
    const std::uint8_t* image = store.bytes().data();
    for (const auto& [space_id, space] : index.spaces()) {
        for (const auto& [label, revision_id] : space.labels) {
            const auto resolved = index.resolve(space_id, revision_id).value();
            for (const auto& [id, object] : resolved.objects) {
                const auto* data = std::get_if<objects::Properties>(&object.data);
                if (data == nullptr) continue;
                const auto parsed = properties::PropertySets::parse(data->bytes).value();
                for (const auto& set : parsed.sets) {
                    for (const auto& property : set) {
                        const auto* value = std::get_if<properties::ByteValue>(&property.value);
                        // The top bit of the id is masked off, so an id matches with or without
                        // it. The 8-byte minimum is the 4 bytes that precede the first entry plus
                        // the entry itself.
                        if ((property.id & 0x7FFFFFFF) != property::RG_OUTLINE_INDENT_DISTANCE ||
                            value == nullptr || value->bytes.size() < 8) {
                            continue;
                        }
                        // An array whose bytes begin at image offset 1000 has its first entry at
                        // 1004.
                        offsets.push_back(
                            static_cast<std::size_t>(value->bytes.data() + 4 - image));
                    }
                }
            }
        }
    }
    // Two labels can lead to the same stored object, which lists its offset twice. unique drops
    // only equal neighbours, so the sort has to come first.
    std::sort(offsets.begin(), offsets.end());
    offsets.erase(std::unique(offsets.begin(), offsets.end()), offsets.end());
    return offsets;
}

// Overwrites four bytes in place for each array, so the length of the file and all other positions
// stay as they were. The offsets are found in the image but used on the raw bytes, which relies on
// make_image keeping positions. An empty list fails the test, since the case would then read an
// unchanged file.
ByteVector with_indent_first_entries(ByteVector bytes, std::uint32_t pattern) {
    const auto offsets = indent_first_entries(bytes);
    EXPECT_FALSE(offsets.empty());
    for (const std::size_t at : offsets) testing::put_u32(bytes, at, pattern);
    return bytes;
}

// Copies the bits and converts nothing: 1.0f gives 0x3F800000, where a cast would give 1.
std::uint32_t float_pattern(float value) {
    std::uint32_t out = 0;
    std::memcpy(&out, &value, sizeof out);
    return out;
}

// Every outline and cell indent of every current revision.
std::vector<std::vector<float>> indents_of(const Document& document) {
    std::vector<std::vector<float>> out;
    for (const auto& [space_id, space] : document.spaces) {
        for (const auto& [revision_id, revision] : space.revisions) {
            for (const auto& [id, element] : revision.elements) {
                if (const auto* outline = element.kind.get<Kind::Outline>()) {
                    out.push_back(outline->indents.vector());
                } else if (const auto* cell = element.kind.get<Kind::Cell>()) {
                    out.push_back(cell->indents.vector());
                }
            }
        }
    }
    return out;
}

TEST(RealMends, WhatTheDesktopProgramWritesOpens) {
    if (!base::testing::have_real_fixtures()) {
        GTEST_SKIP() << "real notebook files not found in " << fixtures().string();
    }
    struct Case {
        const char* name;
        // Called inside the loop, so a file is read only when its case runs and a failure carries
        // the case's name.
        std::function<ByteVector()> bytes;
        // Pages listed by a section; nothing for a table of contents.
        std::optional<std::size_t> pages;
        // Every indent array read has 0 as its first entry.
        bool zero_first_indents = false;
    };
    const Case cases[] = {
        {"a page version naming the current revision",
         [] { return read("sections/page-versions.one"); }, 25},
        {"table cells with garbage first indents",
         [] { return read("sections/table-cell-indents.one"); }, 12},
        {"first indents overwritten with a NaN pattern",
         [] { return with_indent_first_entries(read("real/no-file-data.one"), 0xFFFFFFFF); }, 1,
         true},
        {"first indents overwritten with a value that overflows when scaled",
         [] {
             // 1e37 is itself finite, but the largest float is about 3.4e38, so multiplying it by
             // 35 or more gives infinity.
             return with_indent_first_entries(read("real/no-file-data.one"), float_pattern(1e37f));
         },
         1, true},
        {"a table of contents placeholder",
         [] { return read("notebooks/study-notes/Security/Open Notebook.onetoc2"); },
         std::nullopt},
        {"another table of contents placeholder",
         [] {
             return read("notebooks/study-notes/Information/New Section Group/Open Notebook.onetoc2");
         },
         std::nullopt},
        {"a table of contents before its first revision",
         [] { return before_first_revision(read("real/no-section.onetoc2"), false); },
         std::nullopt},
        {"a section before its first revision",
         [] { return before_first_revision(read("real/no-file-data.one"), true); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document = parse(c.bytes());
        ASSERT_TRUE(document.has_value()) << document.error();
        // Tests whether a count is given, not whether it is nonzero: the section before its first
        // revision expects 0 pages and is still checked.
        if (c.pages) {
            const auto pages = document->pages();
            ASSERT_TRUE(pages.has_value()) << pages.error();
            EXPECT_EQ(pages->size(), *c.pages);
        }
        if (c.zero_first_indents) {
            const auto indents = indents_of(*document);
            EXPECT_FALSE(indents.empty());
            // The first entries were overwritten with NaN or 1e37, so a leading 0 shows that the
            // reader replaced the stored value. The other entries must be finite as well.
            for (const auto& list : indents) {
                ASSERT_FALSE(list.empty());
                EXPECT_EQ(list.front(), 0.0f);
                for (const float value : list) EXPECT_TRUE(std::isfinite(value));
            }
        }
    }
}

TEST(RealMends, APlaceholderHoldsNothing) {
    if (!base::testing::have_real_fixtures()) {
        GTEST_SKIP() << "real notebook files not found in " << fixtures().string();
    }
    const auto document = parse(before_first_revision(read("real/no-section.onetoc2"), false));
    ASSERT_TRUE(document.has_value()) << document.error();
    ASSERT_EQ(document->spaces.size(), 1u);
    // at() throws when the root is not among the spaces, so with a size of 1 this also shows that
    // the one space is the root.
    const Space& root = document->spaces.at(document->root);
    EXPECT_TRUE(root.contexts.empty());
    EXPECT_TRUE(root.revisions.empty());
    EXPECT_EQ(root.active(), nullptr);
}

// Only a file whose one space is empty is a placeholder: a space beside it, or a root space
// with revisions but no current one, still fails.
TEST(RealMends, OtherSpacesWithoutARevisionStillFail) {
    const ExGuid root = testing::exguid_of(1);
    const ExGuid other = testing::exguid_of(2);
    const ExGuid revision = testing::exguid_of(3);
    const ExGuid object = testing::exguid_of(4);
    // The last id is the context the revision is current in. As that is not the default context, a
    // lookup there finds nothing although the revision exists.
    const doc::Revision unlabelled_in_default{revision, {{object, 0x00060007, {}}}, {{1, object}},
                                              testing::exguid_of(5)};
    const struct {
        const char* name;
        std::vector<doc::Space> spaces;
    } cases[] = {
        {"an empty root beside another space",
         {doc::Space{root, {}}, doc::Space{other, {unlabelled_in_default}}}},
        {"a root whose only revision is current in another context",
         {doc::Space{root, {unlabelled_in_default}}}},
    };
    for (const auto& c : cases) {
        const auto document = parse(doc::store_of(c.spaces));
        ASSERT_FALSE(document.has_value()) << c.name;
        // The whole error is compared, so the offset must be 0 as well as the kind right.
        EXPECT_EQ(document.error(), (Error{ModelKind::DocumentContextHasNoRevision, 0})) << c.name;
    }
}

}  // namespace
}  // namespace onestore::document
