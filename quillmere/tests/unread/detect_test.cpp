// Who changed which stored page, and where "Next Unread" goes.

#include <gtest/gtest.h>

#include "base/os/folder.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/section/section.hpp"
#include "quillmere/unread/detect.hpp"

namespace quillmere::unread {
namespace {

ExGuid page(std::uint32_t n) {
    ExGuid id;
    id.guid[0] = 1;
    id.n = n;
    return id;
}

TEST(Unread, WhoIsTheUser) {
    const Names names{" Ann Lee ", "ann"};
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"Ann Lee", true},   {"ann lee", true}, {"  ANN LEE\t", true}, {"ANN", true},
        {"Ann  Lee", false}, {"Bob", false},    {"", false},           {"   ", false},
        {std::nullopt, false},
    };
    for (const auto& [author, mine] : cases) {
        EXPECT_EQ(me(author, names), mine) << author.value_or("(none)");
    }
    // An empty name of the user's never makes an empty author the user.
    EXPECT_FALSE(me("", Names{"", ""}));
}

TEST(Unread, NextUnreadWrapsThroughTheNotebook) {
    const std::vector<ExGuid> pages = {page(1), page(2), page(3), page(4)};
    const std::set<ExGuid> none;
    const std::set<ExGuid> a_unread = {page(1), page(3)};
    const std::set<ExGuid> b_unread = {page(9), page(8)};
    const std::set<ExGuid> c_unread = {page(7)};
    struct Case {
        const char* what;
        std::optional<ExGuid> current;
        const std::set<ExGuid>* here;
        std::vector<Walked> sections;
        std::optional<Next> next;
    };
    const std::vector<Case> cases = {
        {"a later page of the section", page(2), &a_unread,
         {{"A", &a_unread}, {"B", &b_unread}}, Next{"A", page(3)}},
        {"from the first page when the current one is not listed", page(99), &a_unread,
         {{"A", &a_unread}}, Next{"A", page(1)}},
        {"the next section, at its first page in identity order", page(3), &a_unread,
         {{"A", &a_unread}, {"B", &b_unread}}, Next{"B", page(8)}},
        {"past sections without identity or unread pages", page(4), &none,
         {{"A", &none}, {"B", nullptr}, {"C", &c_unread}}, Next{"C", page(7)}},
        {"around to the sections before", page(4), &none,
         {{"C", &c_unread}, {"A", &none}, {"B", &none}}, Next{"C", page(7)}},
        {"finally an earlier page of the same section", page(4), &a_unread,
         {{"A", &a_unread}, {"B", &none}}, Next{"A", page(1)}},
        {"nothing unread", page(1), &none, {{"A", &none}, {"B", &none}}, std::nullopt},
        {"a section outside the walk starts it at the first", page(4), &none,
         {{"B", &b_unread}}, Next{"B", page(8)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(next_unread("A", pages, c.current, *c.here, c.sections), c.next) << c.what;
    }
}

TEST(Unread, DetectionTellsEachStoredPagesTimeAndAuthor) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto path = base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes" /
                      "Quick Notes.one";
    auto bytes = base::os::read_whole(path, 64 * 1024 * 1024);
    ASSERT_TRUE(bytes);
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, *bytes);
    ASSERT_TRUE(section) << section.error();
    auto listed = section->pages();
    ASSERT_TRUE(listed && listed->size() >= 2);

    // Two pages written by two authors at two times, as the store's writer stamps them.
    const std::uint64_t t1 = 133'485'408'000'000'000;
    const std::uint64_t t2 = t1 + 10'000'000;
    const std::pair<std::string, std::uint64_t> writers[] = {{"Someone Else", t1},
                                                             {"  ann LEE ", t2}};
    std::vector<ExGuid> edited;
    for (std::size_t i = 0; i < listed->size() && edited.size() < 2; ++i) {
        const ExGuid space = (*listed)[i].space;
        auto model = section->page(space);
        if (!model) continue;
        std::optional<ExGuid> text;
        for (const auto& object : model->objects) {
            const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
            if (outline == nullptr) continue;
            for (const auto& paragraph : outline->paragraphs) {
                const auto* t = paragraph.content.get_if<onestore::page::TextObject>();
                if (t != nullptr && !t->date_field && !text) text = t->id;
            }
        }
        if (!text) continue;
        const auto& [author, at] = writers[edited.size()];
        onestore::op::Edit edit;
        edit.at = at;
        edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
            space, onestore::op::PageOp{onestore::op::PageOp::Text{*text, {0, 0}, "x"}}}});
        auto applied = onestore::op::apply::apply(*section, author, edit);
        ASSERT_TRUE(applied) << applied.error();
        edited.push_back(space);
    }
    ASSERT_EQ(edited.size(), 2u);
    auto sealed = section->seal_as({});
    ASSERT_TRUE(sealed) << sealed.error();
    const std::vector<std::uint8_t> image = section->image();

    const Names names{"Ann Lee", "ann"};
    const std::vector<Change> all = changes(image, names);
    EXPECT_EQ(all.size(), listed->size());
    const std::vector<Change> some = changes(image, names, std::set<ExGuid>{edited.begin(), edited.end()});
    ASSERT_EQ(some.size(), 2u);
    EXPECT_EQ(some[0].page, edited[0]);
    EXPECT_EQ(some[0].time, t1);
    EXPECT_FALSE(some[0].mine);
    EXPECT_EQ(some[1].page, edited[1]);
    EXPECT_EQ(some[1].time, t2);
    EXPECT_TRUE(some[1].mine);
    EXPECT_TRUE(changes(std::vector<std::uint8_t>{1, 2, 3}, names).empty());
}

}  // namespace
}  // namespace quillmere::unread
