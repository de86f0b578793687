// Typing on the long page made of every paragraph of sections/long-text.one, the page the typing
// measurements use: as it stands and once it is a section's page, a typed character differences
// to operations the writer takes, and the page reads back as typed.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/op/apply/section_ops_support.hpp"
#include "onestore/tests/support/long_page.hpp"

namespace onestore::op::apply {
namespace {

using namespace section_ops_support;
using testing::op_apply::difference;

// The body outline's paragraphs of the page.
const std::vector<page::PageParagraph>* body(const page::Page& page) {
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            if (!outline->paragraphs.empty()) return &outline->paragraphs;
        }
    }
    return nullptr;
}

// One character typed at the end of the text of the body's paragraph `at` (or the next one with
// text), as the editor changes its page.
std::optional<page::Page> typed(const page::Page& page, std::size_t at) {
    const auto* list = body(page);
    if (list == nullptr) return std::nullopt;
    for (std::size_t i = at; i < list->size(); ++i) {
        const auto* text = (*list)[i].content.get_if<page::TextObject>();
        if (text == nullptr) continue;
        std::uint32_t units = 0;
        for (const unsigned char c : text->text.text) {
            if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;
        }
        page::Page out = page;
        if (!model::apply(out, PageOp{PageOp::Text{text->id, {units, units}, "x"}})) continue;
        return out;
    }
    return std::nullopt;
}

TEST(OpApplyLongPage, ACharacterTypedOnTheJoinedPageDifferencesToWhatTheWriterTakes) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const page::Page joined = onestore::testing::joined_page(
        base::testing::real_fixtures().parent_path() / "sections" / "long-text.one");
    const auto* paragraphs = body(joined);
    ASSERT_NE(paragraphs, nullptr);
    ASSERT_GT(paragraphs->size(), 1000u);

    // As a page of its own.
    for (const std::size_t at : {std::size_t{0}, paragraphs->size() / 2, paragraphs->size() - 1}) {
        const auto after = typed(joined, at);
        ASSERT_TRUE(after.has_value()) << at;
        const auto ops = lower::lower_page(joined, *after);
        ASSERT_TRUE(ops.has_value()) << at << ": " << ops.error();
        EXPECT_EQ(ops->size(), 1u) << at;
    }

    // Brought into a section, read back and typed on.
    Copy copy(section_file("many-pages.one"));
    ASSERT_TRUE(copy.section);
    const pages::PageCreation request = creation(1, "Joined");
    const ExGuid space{request.guid, 1};
    const auto imported =
        apply(*copy.section, "Ann Lee", section_edit(SectionOp::Import{request, joined}));
    ASSERT_TRUE(imported.has_value()) << imported.error();
    auto stored = copy.section->page(space);
    ASSERT_TRUE(stored.has_value()) << stored.error();
    const auto against_itself = lower::lower_page(*stored, *stored);
    ASSERT_TRUE(against_itself.has_value()) << against_itself.error();
    EXPECT_TRUE(against_itself->empty());
    const auto* held = body(*stored);
    ASSERT_NE(held, nullptr);
    std::uint64_t at_time = AT;
    for (const std::size_t at : {std::size_t{0}, held->size() / 2, held->size() - 1}) {
        SCOPED_TRACE(at);
        auto now = copy.section->page(space);
        ASSERT_TRUE(now.has_value()) << now.error();
        const auto after = typed(*now, at);
        ASSERT_TRUE(after.has_value());
        const auto ops = lower::lower_page(*now, *after);
        ASSERT_TRUE(ops.has_value()) << ops.error();
        Edit edit{at_time += 10'000, {}};
        for (const auto& op : *ops) edit.ops.push_back(Op{Op::Page{space, op}});
        const auto written = apply(*copy.section, "Ann Lee", edit);
        ASSERT_TRUE(written.has_value()) << written.error();
        auto read = copy.section->page(space);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_TRUE(comparable(*read) == comparable(*after))
            << difference(comparable(*after), comparable(*read));
    }
}

}  // namespace
}  // namespace onestore::op::apply
