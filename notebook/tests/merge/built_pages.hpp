/*
 * Builds page values in memory with chosen identities, and reads whole pages out of real section
 * files, so that tests can index and compare both kinds alike. The builders nest: words become a
 * paragraph, paragraphs an outline, and outlines the objects of a page. Results come back by
 * value, except from the outline accessor, which refers into the page it is given.
 */
#pragma once

// Small pages built in the test, and the pages of the real sections, for the tests of the
// paragraph index and the differences.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/merge/changes.hpp"
#include "onestore/page/page.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace notebook::merge {

// Sits in the namespace of Region, so argument-dependent lookup finds it when a failed expectation
// prints one. A replacement of offsets 2 to 4 prints as {0, 2, 4}.
inline std::ostream& operator<<(std::ostream& out, const Region& region) {
    return out << "{" << region.delta << ", " << region.start << ", " << region.end << "}";
}

}  // namespace notebook::merge

namespace notebook::merge::testing {

namespace page = onestore::page;
using onestore::revisions::ExGuid;

inline ExGuid id(std::uint32_t n) {
    return onestore::testing::sample_id(n);
}

inline page::text::Paragraph plain(std::string words) {
    return page::text::Paragraph::create(std::move(words), {});
}

inline page::PageParagraph text_paragraph(const ExGuid& paragraph, const ExGuid& text,
                                          const std::string& words,
                                          std::optional<ExGuid> parent = {},
                                          std::uint32_t level = 1) {
    // The helper takes the level before the parent, the other way round from this function's own
    // parameters.
    return onestore::testing::op_apply::text_paragraph(paragraph, text, level, parent,
                                                       plain(words));
}

inline page::PageObject outline(const ExGuid& outline_id, std::vector<page::PageParagraph> list) {
    page::Outline o;
    o.id = outline_id;
    o.paragraphs = std::move(list);
    return page::PageObject{std::move(o)};
}

inline page::Page page_of(std::vector<page::PageObject> objects) {
    page::Page p;
    p.title = "Built";
    p.objects = std::move(objects);
    return p;
}

inline page::Outline& outline_at(page::Page& p, std::size_t object) {
    // Throws when the index is past the objects or the object there is no outline. The reference
    // points into the object list, so take it again after adding objects.
    return std::get<page::Outline>(p.objects.at(object).value);
}

// The sections folder beside the small real files.
inline std::filesystem::path section_file(const std::string& name) {
    return base::testing::real_fixtures().parent_path() / "sections" / name;
}

// Every page of a real section, read through the section, in page-list order.
inline std::vector<std::pair<ExGuid, page::Page>> real_pages(const std::string& name) {
    std::vector<std::pair<ExGuid, page::Page>> out;
    onestore::section::Arena arena;
    auto section =
        onestore::section::Section::open(arena, base::testing::read_file(section_file(name)));
    EXPECT_TRUE(section.has_value()) << name << ": " << section.error();
    // EXPECT only records a failure, and ASSERT cannot stand in a function that returns a value,
    // so the explicit return ends the reading.
    if (!section) return out;
    auto pages = section->pages();
    EXPECT_TRUE(pages.has_value()) << name << ": " << pages.error();
    if (!pages) return out;
    for (const auto& entry : *pages) {
        auto read = section->page(entry.space);
        EXPECT_TRUE(read.has_value()) << name << ": " << read.error();
        if (read) out.emplace_back(entry.space, std::move(*read));
    }
    return out;
}

}  // namespace notebook::merge::testing
