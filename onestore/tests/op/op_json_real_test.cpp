// Every page of every real section carried as an edit: its import and an insert of each outline's
// paragraphs, written and read back from text and bytes, and held to a batch buffer's limit.

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

#include "onestore/op/op_json.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::op {
namespace {

// The edit that brings `page` into a section whole and then inserts every outline's paragraphs
// again, the page's identities and texts as they are.
Edit carrying(const page::Page& page) {
    pages::PageCreation creation;
    if (page.identity) creation.guid = *page.identity;
    creation.series_guid[0] = 1;
    creation.title = page.title;
    creation.author = "Quillmere tests";
    creation.created = 1'400'000'000;
    const ExGuid space{creation.guid, 1};
    Edit edit{134'100'000'000'000'000, {Op{Op::Section{SectionOp{SectionOp::Import{creation, page}}}}}};
    const auto insert = [&](const page::Outline& outline) {
        edit.ops.push_back(
            Op{Op::Page{space, PageOp{PageOp::Insert{outline.id, {}, outline.paragraphs}}}});
    };
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            insert(*outline);
        } else if (const auto* title = std::get_if<page::Title>(&object.value)) {
            for (const auto& inner : title->outlines) insert(inner);
        }
    }
    return edit;
}

TEST(OpJsonReal, EveryRealPageTravelsAsAnEditAndFitsABufferOfExactlyItsLength) {
    std::size_t pages = 0;
    std::size_t inserts = 0;
    std::size_t bytes = 0;
    for (const auto& [name, page] : testing::real_pages()) {
        SCOPED_TRACE(name);
        ++pages;
        const Edit edit = carrying(page);
        inserts += edit.ops.size() - 1;
        const auto text = edit_text(edit);
        ASSERT_TRUE(text.has_value()) << text.error();
        bytes += text->size();
        const std::string as_text(text->begin(), text->end());
        const auto from_text = edit_from_text(as_text);
        ASSERT_TRUE(from_text.has_value()) << from_text.error();
        EXPECT_TRUE(*from_text == edit);
        const auto from_bytes = edit_from_bytes(*text);
        ASSERT_TRUE(from_bytes.has_value()) << from_bytes.error();
        EXPECT_TRUE(*from_bytes == edit);

        json::CappedSink exact(text->size());
        json::TextWriter fits(exact);
        write_edit(fits, edit);
        ASSERT_TRUE(fits.result().has_value()) << fits.result().error();
        EXPECT_EQ(exact.bytes(), *text);
        json::CappedSink short_by_one(text->size() - 1);
        json::TextWriter over(short_by_one);
        write_edit(over, edit);
        ASSERT_FALSE(over.result().has_value());
        EXPECT_EQ(over.result().error().to_string(), "file too large");
        EXPECT_LT(short_by_one.bytes().size(), text->size());
    }
    std::cout << pages << " pages, " << inserts << " inserts, " << bytes << " bytes of edits\n";
    EXPECT_GT(pages, 10U);
}

}  // namespace
}  // namespace onestore::op
