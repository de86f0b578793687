// The tables OneNote writes for a new section group before it lists anything (two of them in the
// study notebook): each takes a first section, and the notebook opened again from its files finds
// the section listed there.

#include <gtest/gtest.h>

#include <string>

#include "notebook/session/entry.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/tests/session/books.hpp"
#include "onestore/store/header.hpp"

namespace notebook::session {
namespace {

using testing::Book;

// Writes no first page: the table is what is looked at here.
class NoPage final : public section_thread::Applier {
  public:
    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section&, std::string_view, const onestore::op::Edit&) const override {
        return {};
    }
};

TEST(PlaceholderTables, EachTakesAFirstSection) {
    for (const std::string group : {"Security", "Information/New Section Group"}) {
        SCOPED_TRACE(group);
        Book book;
        if (!Book::study(book)) GTEST_SKIP() << "real notebook files not found";
        const std::string table = group + "/Open Notebook.onetoc2";
        Notebook notebook = book.open();
        auto creation = onestore::pages::PageCreation::create(std::nullopt, "Welcome", "Ada");
        ASSERT_TRUE(creation.has_value());
        auto path = notebook.create_section(group, "First", *creation, NoPage{});
        ASSERT_TRUE(path.has_value()) << path.error();
        EXPECT_EQ(*path, group + "/First.one");
        auto header = onestore::store::Header::parse(book.bytes(*path));
        ASSERT_TRUE(header.has_value());
        EXPECT_EQ(lists(book.bytes(table), header->file), true);

        auto reopened = Notebook::open(book.root, book.scratch / "other-cache");
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        auto entry = reopened->entry(group, "First.one");
        ASSERT_TRUE(entry.has_value()) << entry.error();
        EXPECT_EQ(entry->identity, header->file);
    }
}

}  // namespace
}  // namespace notebook::session
