/*
 * Renames and moves sections that are open, and checks that their sessions follow the file. A
 * scripted pass takes the place of the section worker's real one and is shared with the fixture,
 * which can so ask where the last pass went. An edit queued before the move must still be pending
 * after it, and if the move fails the session has to run again at the old path. The tests skip
 * when the real notebook is absent.
 */
#include <gtest/gtest.h>

#include "notebook/session/notebook.hpp"
#include "notebook/tests/session/books.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/tests/support/colors.hpp"

namespace notebook::session {
namespace {

using testing::Book;
namespace fs = std::filesystem;

class ManageOpenSections : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Book::study(book)) GTEST_SKIP() << "real notebook files not found";
        opened.emplace(book.open());
    }
    Opening opening() {
        return Opening{notebook::section_thread::Services{}, std::nullopt, pass, false, [] {}};
    }
    // A failure to read the replica is recorded and counted as 0, so a comparison with the one
    // edit expected fails as well.
    std::size_t queued(const Section& section) {
        auto replica = section.replica();
        EXPECT_TRUE(replica.has_value()) << replica.error();
        if (!replica) return 0;
        auto pending = (*replica)->pending();
        EXPECT_TRUE(pending.has_value()) << pending.error();
        return pending ? pending->size() : 0;
    }
    // Whether the next pass of the section's worker goes to `file`.
    bool next_pass_at(const fs::path& file) {
        // The count is taken first, so that passes already run do not qualify: after 1 run it asks
        // for the second. The file has to be in place by then, since canonical fails on a missing
        // path.
        const int before = pass->runs();
        if (!pass->began(before + 1)) return false;
        return pass->files().back() == fs::canonical(file);
    }

    Book book;
    std::optional<Notebook> opened;
    std::shared_ptr<notebook::testing::ScriptedPass> pass =
        std::make_shared<notebook::testing::ScriptedPass>();
};

TEST_F(ManageOpenSections, ARenamedOrMovedOpenSectionKeepsPublishingToItsNewPath) {
    Notebook& notebook = *opened;
    auto section = notebook.open_section("Notes/Study List.one", opening());
    ASSERT_TRUE(section) << section.error();
    ASSERT_TRUE(pass->began(1));
    section->apply_with(notebook::testing::color_edit(0x00112233), "Colour");

    auto renamed = notebook.rename("Notes/Study List.one", "Reading List");
    ASSERT_TRUE(renamed) << renamed.error();
    const fs::path file = book.root / "Notes/Reading List.one";
    EXPECT_EQ(section->path(), fs::canonical(file));
    // The edit was made under the old path; a count of 1 shows that it came through the rename
    // neither lost nor doubled.
    EXPECT_EQ(queued(*section), 1u);
    EXPECT_TRUE(next_pass_at(file));
    EXPECT_FALSE(fs::exists(book.root / "Notes/Study List.one"));

    // The group it is in moves too: the session follows the folder.
    auto moved = notebook.move_entry("Notes", "Personal");
    ASSERT_TRUE(moved) << moved.error();
    const fs::path deeper = book.root / "Personal/Notes/Reading List.one";
    EXPECT_EQ(section->path(), fs::canonical(deeper));
    EXPECT_EQ(queued(*section), 1u);
    EXPECT_TRUE(next_pass_at(deeper));
    EXPECT_FALSE(fs::exists(book.root / "Notes"));
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

TEST_F(ManageOpenSections, ARefusedOrFailedMoveReopensTheSessionWhereItWas) {
    Notebook& notebook = *opened;
    auto section = notebook.open_section("Notes/Study List.one", opening());
    ASSERT_TRUE(section) << section.error();
    ASSERT_TRUE(pass->began(1));
    const fs::path file = book.root / "Notes/Study List.one";

    const Error busy = Error::io(IoError{IoKind::WouldBlock, 0, {}});
    // Makes the storage fail the rename of this one path, so the move is turned back before the
    // file has left its folder.
    book.storage->failures.emplace("rename", std::pair{std::string("Notes/Study List.one"), busy});
    auto failed = notebook.move_entry("Notes/Study List.one", "Tools");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), busy);
    EXPECT_EQ(section->path(), fs::canonical(file));
    EXPECT_TRUE(section->sync_status().has_value());
    EXPECT_TRUE(next_pass_at(file));
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

}  // namespace
}  // namespace notebook::session
