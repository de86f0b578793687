/*
 * Tests reading ink out of whole stores, where the shape tests stay in memory. Bytes pass through
 * the store, the revision index and the document, and Ink::read then gathers a drawing from the
 * elements of one revision. One test builds a small store by hand and checks the values exactly.
 * The other walks the notebook files found on the machine, asks only that each ink element reads,
 * and adds up what it saw in a Census.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <expected>
#include <iostream>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/page/ink/ink_fixture.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::page::ink {
namespace {

namespace doc = testing::doc;
using document::Document;

// Each stage needs the result of the one before, and the first failure is returned as it is, so a
// caller sees the error of the stage that broke.
[[nodiscard]] std::expected<Document, store::Error> parse(const std::vector<std::uint8_t>& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    return Document::parse(index);
}

// Float properties are written as the float's bits in a 32-bit integer property; converting the
// value instead would store 2.0f as the integer 2.
doc::Prop f32(std::uint32_t id, float value) {
    return doc::u32(id, std::bit_cast<std::uint32_t>(value));
}

// Every drawing of every revision of a document, read; the failures are test failures.
struct Census {
    std::size_t drawings = 0;
    std::size_t strokes = 0;
    std::size_t points = 0;
    // Counts elements of all kinds, ink or not, so that a walk that found nothing can be told from
    // files that merely hold no ink.
    std::size_t elements = 0;
};

// Returns void because ASSERT_TRUE needs it. A failed read leaves only this function, so the rest
// of the document is passed over while the caller goes on to its next file.
void read_every_drawing(const Document& document, Census& census, const std::string& where) {
    for (const auto& [space_id, space] : document.spaces) {
        for (const auto& [revision_id, revision] : space.revisions) {
            for (const auto& [id, element] : revision.elements) {
                // Must stay ahead of the kind check, or the total would count drawings only.
                ++census.elements;
                if (!element.kind.is<document::Kind::Ink>()) continue;
                const auto ink = Ink::read(revision, id, element);
                ASSERT_TRUE(ink.has_value()) << where << " " << id << ": " << ink.error();
                ++census.drawings;
                // Only the drawing's own strokes are added; those held in ink->groups are not
                // counted at this point.
                census.strokes += ink->strokes.size();
                for (const InkStroke& stroke : ink->strokes) census.points += stroke.points.size();
            }
        }
    }
}

TEST(InkStore, ReadsADrawingStoredInASectionFile) {
    using namespace fixture;
    const ExGuid space = testing::exguid_of(1);
    const ExGuid revision = testing::exguid_of(2);
    const ExGuid ink = testing::exguid_of(3);
    const ExGuid data = testing::exguid_of(4);
    const ExGuid stroke = testing::exguid_of(5);
    const ExGuid style = testing::exguid_of(6);
    const ExGuid nested = testing::exguid_of(7);
    // The objects form a chain of references: the drawing names its data, the data names the
    // stroke and the stroke names its style. The drawing also names a nested drawing with no
    // properties. The kind 11 and property 0x1C001DAC are the pair that InkShape::stored gives for
    // a line.
    const std::vector<doc::Object> objects = {
        {ink,
         0x00060014,
         {doc::refs(0x20003415, {data}), f32(0x14001C46, 2.0f), doc::u8(0x0C001D4F, 11),
          doc::bytes(0x1C001DAC, {0, 0, 0x80, 0x3F, 0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0x80, 0xBF}),
          doc::refs(0x24001C1F, {nested})}},
        {data, 0x0002003B, {doc::refs(0x24003416, {stroke})}},
        {stroke,
         0x00020047,
         {doc::bytes(0x1C00340B, path({2, 2, 3, 3, 0, 1023})), doc::refs(0x20003409, {style})}},
        {style,
         0x00120048,
         {doc::bytes(0x1C00340A, dimensions({{X}, {Y}, {PRESSURE, 0, 1023}})),
          f32(0x1400340D, 10.0f), doc::u32(0x1400340F, 0x00112233)}},
        {nested, 0x00060014, {}},
    };
    const auto document =
        parse(doc::store_of({doc::Space{space, {doc::Revision{revision, objects, {{1, ink}}}}}}));
    ASSERT_TRUE(document.has_value()) << document.error();
    // Points into the document, so the document has to outlive every use of active.
    const document::Revision* active = document->spaces.at(space).active();
    ASSERT_NE(active, nullptr);

    const auto read = Ink::read(*active, ink, active->elements.at(ink));
    ASSERT_TRUE(read.has_value()) << read.error();
    ASSERT_EQ(read->strokes.size(), 1u);
    const InkStroke& only = read->strokes[0];
    EXPECT_EQ(only.id, stroke);
    // The second point is twice the first in both coordinates: the stored pairs 2, 2 and 3, 3 are
    // steps that add up, not positions.
    EXPECT_EQ(only.points, (std::vector<Point>{{0x1.d06da8p-4f, 0x1.5c523ep-4f},
                                               {0x1.d06da8p-3f, 0x1.5c523ep-3f}}));
    // The style gives pressure the range 0 to 1023, so the stored 0 and 1023 become 0 and 1.
    EXPECT_EQ(only.pressure, (std::vector<float>{0, 1}));
    // The stored 10 comes out as about 0.2835, which is 10 * 72 / 2540.
    EXPECT_EQ(only.width, 0x1.22448ap-2f);
    EXPECT_EQ(only.color, 0x00112233u);
    EXPECT_EQ(read->shape, (InkShape{InkShape::Line{{36, 72}, {0, -36}}}));
    ASSERT_EQ(read->groups.size(), 1u);
    EXPECT_EQ(read->groups[0].id, nested);
    // Width and height repeat left and top because the second point is at twice the first. The
    // line shape would reach much further, to y = 72, but takes no part in the box, and the empty
    // nested drawing adds nothing.
    EXPECT_EQ(read->bounds(),
              (Rect{0x1.d06da8p-4f, 0x1.5c523ep-4f, 0x1.d06da8p-4f, 0x1.5c523ep-4f}));
}

// Runs over the real files and every store under QUILLMERE_NOTEBOOKS.
TEST(InkRealFiles, EveryStoredDrawingReads) {
    const auto files = testing::store_files();
    if (files.empty()) {
        // Skipping keeps a machine without notebooks from showing a pass for a test that read
        // nothing.
        GTEST_SKIP() << "no store files: real notebook files not found in "
                     << base::testing::real_fixtures().string() << " and QUILLMERE_NOTEBOOKS unset";
    }
    Census census;
    for (const auto& path : files) {
        const auto bytes = base::testing::read_file(path);
        // The stages are run one by one here instead of through parse(), so a failure names the
        // file and shows which stage refused it.
        auto store = store::Store::parse(store::make_image(bytes));
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        auto index = revisions::RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << path << ": " << index.error();
        const auto document = Document::parse(*index);
        ASSERT_TRUE(document.has_value()) << path << ": " << document.error();
        // One census runs across all the files, so the checks after the loop speak of the whole
        // set.
        read_every_drawing(*document, census, path.string());
    }
    // Comes before the skip below, so a walk that reaches no elements fails and is not mistaken
    // for files without ink.
    ASSERT_GT(census.elements, 0u);
    // The shipped files hold no ink; a folder named by QUILLMERE_NOTEBOOKS may.
    if (census.drawings == 0) {
        GTEST_SKIP() << "no ink drawing among the " << census.elements
                     << " elements of the store files";
    }
    std::cout << "ink: " << census.drawings << " drawings, " << census.strokes << " strokes, "
              << census.points << " points\n";
}

}  // namespace
}  // namespace onestore::page::ink
