#include "onestore/page/model_fields.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "onestore/tests/support/model_samples.hpp"

namespace onestore::page {
namespace {

namespace model = testing::model;

template <class T>
class PageModelFields : public ::testing::Test {};

using Nesting = ::testing::Types<Page, Title, Outline, PageParagraph, Table, TableCell>;
TYPED_TEST_SUITE(PageModelFields, Nesting);

// Each field of the type is in exactly one of its lists: the build checks the count, this the
// fields themselves, so that a field named twice cannot stand in for one left out.
TYPED_TEST(PageModelFields, NameEachFieldOnce) {
    const TypeParam value{};
    auto listed = model::addresses(value, fields::place_of<TypeParam>());
    for (const auto* own : model::addresses(value, fields::Of<TypeParam>::own)) {
        listed.push_back(own);
    }
    for (const auto* child : model::addresses(value, fields::Of<TypeParam>::children)) {
        listed.push_back(child);
    }
    auto all = std::apply([](const auto&... field) { return std::vector<const void*>{&field...}; },
                          fields::Of<TypeParam>::all(value));
    std::ranges::sort(listed);
    std::ranges::sort(all);
    EXPECT_EQ(std::ranges::adjacent_find(listed), listed.end()) << "a field is listed twice";
    EXPECT_EQ(listed, all);
}

TYPED_TEST(PageModelFields, ACopyWithoutChildrenKeepsEveryOtherField) {
    TypeParam value;
    model::fill(value);
    model::expect_kept_but_children(value, fields::without_children(value), "copy");
}

// The check itself sees a dropped field and kept children.
TEST(PageModelFieldsCheck, FailsOnADroppedFieldOrKeptChildren) {
    Outline outline;
    model::fill(outline);

    Outline dropped = fields::without_children(outline);
    dropped.min_width.reset();
    EXPECT_NONFATAL_FAILURE(model::expect_kept_but_children(outline, dropped, "outline"),
                            "outline.min_width was not kept");

    EXPECT_NONFATAL_FAILURE(model::expect_kept_but_children(outline, outline, "outline"),
                            "outline.paragraphs holds children");

    Outline untitled = outline;
    untitled.title = false;
    EXPECT_NONFATAL_FAILURE(
        model::expect_kept_but_children(untitled, fields::without_children(untitled), "outline"),
        "outline.title holds its default in the source");
}

}  // namespace
}  // namespace onestore::page
