/*
 * Checks how an Element and its Kind compare, clone and are numbered. A Kind wraps a variant, so
 * the tests pin the index and name of its alternatives, then compare kinds through `eq` and the
 * equality operators: floats by number, byte views by content. The Element test builds one value
 * with most of its parts filled, clones it, changes the clone and looks back at the source. Views
 * point into vectors local to each test, which therefore have to outlive the kinds and elements
 * made from them.
 */
#include "onestore/document/element.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

namespace onestore::document {
namespace {

// The alternatives in their declared order with their external names: both are part of every
// serialized form.
TEST(Kind, AlternativesKeepTheirOrderAndNames) {
    const std::pair<Kind, std::string_view> kinds[] = {
        {Kind::Section{}, "Section"},
        {Kind::PageSeries{}, "PageSeries"},
        {Kind::Manifest{}, "Manifest"},
        {Kind::VersionHistory{}, "VersionHistory"},
        {Kind::VersionProxy{}, "VersionProxy"},
        {Kind::VersionHistoryMetadata{}, "VersionHistoryMetadata"},
        {Kind::TemplateMetadata{}, "TemplateMetadata"},
        {Kind::Page{}, "Page"},
        {Kind::Metadata{}, "Metadata"},
        {Kind::ConflictMetadata{}, "ConflictMetadata"},
        {Kind::RevisionMetadata{}, "RevisionMetadata"},
        {Kind::SectionMetadata{}, "SectionMetadata"},
        {Kind::Title{}, "Title"},
        {Kind::Outline{}, "Outline"},
        {Kind::Paragraph{}, "Paragraph"},
        {Kind::OutlineGroup{}, "OutlineGroup"},
        {Kind::Ink{}, "Ink"},
        {Kind::InkData{}, "InkData"},
        {Kind::InkStroke{}, "InkStroke"},
        {Kind::InkStyle{}, "InkStyle"},
        {Kind::RichText{}, "RichText"},
        {Kind::Style{}, "Style"},
        {Kind::List{}, "List"},
        {Kind::Table{}, "Table"},
        {Kind::Row{}, "Row"},
        {Kind::Cell{}, "Cell"},
        {Kind::Image{}, "Image"},
        {Kind::Attachment{}, "Attachment"},
        {Kind::File{}, "File"},
        {Kind::Author{}, "Author"},
        {Kind::TagDefinition{}, "TagDefinition"},
        {Kind::Toc{}, "Toc"},
        {Kind::Encrypted{}, "Encrypted"},
        {Kind::Unknown{}, "Unknown"},
    };
    // A new alternative without a row here fails at this line, and the assert stops the test
    // before the loop compares shifted rows.
    ASSERT_EQ(std::size(kinds), std::variant_size_v<Kind::Value>);
    for (std::size_t i = 0; i < std::size(kinds); ++i) {
        // The row number is the expected variant index: Section is 0 and Unknown, the last of 34
        // rows, is 33. Swapping two alternatives fails on both rows.
        EXPECT_EQ(kinds[i].first.index(), i) << kinds[i].second;
        EXPECT_EQ(kinds[i].first.name(), kinds[i].second);
    }
    // One past the last index yields an empty name instead of reading beyond the names.
    EXPECT_EQ(kind_name(std::size(kinds)), "");
    // Variant first: alternatives without fields still differ.
    EXPECT_NE(Kind{Kind::Row{}}, Kind{Kind::Title{}});
    // A plain std::variant would default to its first alternative, Section. Kind defaults to the
    // last one, so an Element whose kind was not set does not pass for a section.
    EXPECT_TRUE(Kind{}.is<Kind::Unknown>());
    EXPECT_TRUE(Element{}.kind.is<Kind::Unknown>());
}

// Gives the float tests a page whose numbers are all finite and set, so that one changed member
// decides the result. The 0.0 margin is there to be told apart from an unset one.
Kind::Page numbered_page() {
    Kind::Page page;
    page.alternate_title = "Plans";
    page.level = 1;
    page.width = 612.0f;
    page.height = 792.0f;
    page.margin_origin_x = 36.0f;
    page.margin_origin_y = 0.0f;
    page.rtl = false;
    page.recordings = {Guid{1, 2, 3}};
    return page;
}

TEST(Kind, FloatsCompareAsNumbers) {
    const Kind page{numbered_page()};
    EXPECT_TRUE(page.eq(page.clone()));

    // NaN is unequal to itself, so even comparing the same object gives false. A shortcut on equal
    // addresses inside `eq` would break this.
    Kind::Page nan = numbered_page();
    nan.width = std::numeric_limits<float>::quiet_NaN();
    const Kind with_nan{nan};
    EXPECT_FALSE(with_nan.eq(with_nan));
    EXPECT_FALSE(with_nan.eq(with_nan.clone()));

    // Unset and 0.0 are different values, though both might be drawn alike.
    Kind::Page unset = numbered_page();
    unset.margin_origin_y.reset();
    EXPECT_NE(Kind{unset}, page);

    // The two tables differ in the length of `locked` alone, two entries against one.
    Kind::Table table{3, 2, {36.0f, 72.0f}, {true, false}, std::nullopt};
    Kind::Table fewer = table;
    fewer.locked.pop_back();
    EXPECT_NE(Kind{table}, Kind{fewer});
}

TEST(Kind, ViewsCompareByContentAndCloneAsViews) {
    // Two buffers with equal bytes at different addresses separate comparison by content from
    // comparison by pointer; the third differs in its last byte.
    const std::vector<std::uint8_t> payload = {1, 2, 3, 4};
    const std::vector<std::uint8_t> same_elsewhere = payload;
    const std::vector<std::uint8_t> different = {1, 2, 3, 5};

    Kind::File file{files::FileDataReference{files::FileDataReference::Internal{Guid{7}}}, "png",
                    std::span<const std::uint8_t>(payload)};
    const Kind original{file};
    const Kind copy = original.clone();
    ASSERT_TRUE(copy.get<Kind::File>()->payload.has_value());
    // The same address shows that cloning copies the view and not the bytes, so a clone still
    // depends on the original buffer.
    EXPECT_EQ(copy.get<Kind::File>()->payload->data(), payload.data());
    EXPECT_TRUE(copy.eq(original));

    struct Case {
        const char* name;
        // A plain function pointer cannot carry captures, so the buffers come in as arguments.
        void (*change)(Kind::File&, const std::vector<std::uint8_t>&,
                       const std::vector<std::uint8_t>&);
        bool equal;
    };
    const Case cases[] = {
        {"same bytes elsewhere",
         [](Kind::File& f, const auto& elsewhere, const auto&) { f.payload = elsewhere; }, true},
        {"other bytes", [](Kind::File& f, const auto&, const auto& other) { f.payload = other; },
         false},
        {"no payload", [](Kind::File& f, const auto&, const auto&) { f.payload.reset(); }, false},
        {"other extension", [](Kind::File& f, const auto&, const auto&) { f.extension = "PNG"; },
         false},
        {"other reference",
         [](Kind::File& f, const auto&, const auto&) {
             f.reference.value = files::FileDataReference::Invalid{};
         },
         false},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case keeps one change from leaking into the next.
        Kind::File changed = file;
        c.change(changed, same_elsewhere, different);
        EXPECT_EQ(Kind{changed}.eq(original), c.equal) << c.name;
    }

    EXPECT_EQ(Kind{Kind::Encrypted{payload}}, Kind{Kind::Encrypted{same_elsewhere}});
    EXPECT_NE(Kind{Kind::Encrypted{payload}}, Kind{Kind::Encrypted{different}});
}

TEST(Element, CloneIsDeepForOwnedPartsAndEqual) {
    const std::vector<std::uint8_t> stored = {0xAA, 0xBB};
    Element element;
    element.jcid = 0x0006000E;
    element.children = {ExGuid{Guid{1}, 1}};
    element.level = 3;
    // Writing goes through `edit()`, while reading further down uses `->`. The clone has to stay
    // separate from its source across such a write.
    element.format.edit().font = "Calibri";
    element.layout.edit().x = 18.0f;
    element.tags = {Tag{std::nullopt, 3, std::nullopt, std::nullopt, 0, 1, std::nullopt,
                        std::nullopt, std::nullopt, std::nullopt, 1}};
    element.kind =
        Kind::RichText{"ab", {TextRun{0, 2, std::nullopt, std::nullopt}}, std::nullopt, false};
    // Two sets of leftover fields, the second empty, so an empty set has to survive cloning too.
    element.extra = {{Field{0x1C001C22, Field::Bytes{stored}}}, {}};

    Element copy = element.clone();
    EXPECT_EQ(copy, element);
    copy.kind.get<Kind::RichText>()->text += "c";
    // Empties the string inside the optional without resetting it; a string shared with the source
    // would lose "Calibri" there as well.
    copy.format.edit().font->clear();
    EXPECT_EQ(element.kind.get<Kind::RichText>()->text, "ab");
    EXPECT_EQ(element.format->font, std::optional<std::string>("Calibri"));
    EXPECT_NE(copy, element);

    // Leftover bytes compare by content.
    const std::vector<std::uint8_t> elsewhere = stored;
    Element moved = element.clone();
    moved.extra[0][0].value = Field::Bytes{elsewhere};
    EXPECT_EQ(moved, element);
    // Sets the top bit, turning 0x1C001C22 into 0x9C001C22. Field identifiers compare whole, with
    // that bit included.
    moved.extra[0][0].id |= 0x80000000;
    EXPECT_NE(moved, element);
}

}  // namespace
}  // namespace onestore::document
