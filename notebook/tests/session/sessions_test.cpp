/*
 * Checks how a notebook opens its sections, seeds their caches and carries open sessions through a
 * rename or a move. The fixture opens a notebook over a writable copy of the study notes, and
 * `opening` hands every session the same scripted pass. A move takes three steps in a fixed order:
 * `suspend` closes the sessions at or below a path and hands them over, the test moves the files,
 * and `resume` reopens them at the new path behind the same `Section` objects. The last test
 * covers the step before any session: what is read must be the file whose path was checked.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/session/directory.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/session/sessions.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::ScratchFolder;
using testing::ScriptedPass;
using testing::status_when;

fs::path study_notes() {
    return base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes";
}

// A writable copy of a fixture folder (the fixtures are read-only).
void copy_folder(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    // The folder itself needs its own call, because the iterator below yields only what is inside
    // it. Adding the permission keeps the others as they are.
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(to)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
}

constexpr std::string_view STUDY_LIST = "Notes/Study List.one";

class SessionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        copy_folder(study_notes(), scratch / "Study Notes");
        auto opened = Notebook::open(scratch / "Study Notes", scratch / "cache");
        ASSERT_TRUE(opened.has_value()) << opened.error();
        notebook.emplace(std::move(*opened));
    }

    // All sessions of a test share one pass, so `runs` and `files` count them together. Where two
    // are open, the second is paused so that the counts belong to the first.
    Opening opening(bool paused = false) {
        return Opening{section_thread::Services{}, std::nullopt, pass, paused, [this] { ++wakes; }};
    }

    // Declared before the notebook and so destroyed after it: the folder outlasts everything
    // opened in it.
    ScratchFolder scratch;
    std::optional<Notebook> notebook;
    std::shared_ptr<ScriptedPass> pass = std::make_shared<ScriptedPass>();
    std::atomic<int> wakes{0};
};

// Asking for the cache's path creates nothing; the file appears only when the section is opened.
// The held pass then lets the test read identity, versions and pages from the seeded cache before
// any sync has finished.
TEST_F(SessionsTest, RealSectionSeedsItsCacheAndSyncs) {
    auto cache = notebook->replica_path(STUDY_LIST);
    ASSERT_TRUE(cache.has_value()) << cache.error();
    ASSERT_FALSE(fs::exists(*cache));
    pass->hold();
    auto section = notebook->open_section(STUDY_LIST, opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_TRUE(fs::exists(*cache));
    const fs::path file = scratch / "Study Notes" / "Notes" / "Study List.one";
    EXPECT_EQ(section->path(), fs::canonical(file));

    auto identity = section->identity();
    ASSERT_TRUE(identity.has_value()) << identity.error();
    const auto bytes = base::testing::read_file(file);
    EXPECT_TRUE(std::equal(identity->begin(), identity->end(), bytes.begin() + 16));

    auto versions = section->versions();
    ASSERT_TRUE(versions.has_value()) << versions.error();
    auto pages = section->replica().value()->pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_FALSE(versions->empty());
    // Each page listed with versions must be one of the cache's pages, and a page without versions
    // is left out instead of being listed with none.
    for (const auto& [page, list] : *versions) {
        EXPECT_TRUE(std::any_of(pages->begin(), pages->end(),
                                [&](const auto& entry) { return entry.space == page; }));
        EXPECT_FALSE(list.empty());
    }

    ASSERT_TRUE(pass->began(1));
    auto waiting = section->sync_status();
    ASSERT_TRUE(waiting.has_value()) << waiting.error();
    // Seeding the cache from the file does not count as a sync: the state stays 1 until a pass has
    // ended.
    EXPECT_EQ(waiting->state(), 1);
    pass->release();
    auto synced = status_when(*section, [](const SyncStatus& s) { return s.state() == 0; });
    ASSERT_TRUE(synced.has_value()) << synced.error();
    EXPECT_EQ(synced->state(), 0);
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());

    // Opened again, the seeded cache is taken as it is.
    auto again = notebook->open_section(STUDY_LIST, opening(true));
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_TRUE(Section::close(std::move(*again)).has_value());
}

// Compares the identity found when the folder was listed with the one the open session reports, so
// a section joined to another section's cache or file would show here.
TEST_F(SessionsTest, EveryReadableSectionOpensOnItsOwnFile) {
    std::size_t opened = 0;
    for (const auto* found : notebook->root().all_sections()) {
        if (!found->readable()) continue;
        SCOPED_TRACE(found->path);
        auto section = notebook->open_section(found->path, opening(true));
        ASSERT_TRUE(section.has_value()) << section.error();
        auto identity = section->identity();
        ASSERT_TRUE(identity.has_value()) << identity.error();
        EXPECT_EQ(*identity, found->identity);
        auto status = section->sync_status();
        ASSERT_TRUE(status.has_value()) << status.error();
        // Paused sessions have never synced. With nothing pending, the missing sync time alone
        // makes this 1.
        EXPECT_EQ(status->state(), 1);
        EXPECT_EQ(status->pending, 0u);
        EXPECT_TRUE(Section::close(std::move(*section)).has_value());
        ++opened;
    }
    // Without this the test would also pass if the loop had skipped every section as unreadable.
    EXPECT_GT(opened, 10u);
}

// Both refusals come from `open_section` itself, before there is a session to close: one for a
// name the folder does not have, one for the kind of notebook.
TEST_F(SessionsTest, OpeningRefusesWhatIsNotASectionOfTheFolder) {
    auto missing = notebook->open_section("Notes/Nothing.one", opening());
    ASSERT_FALSE(missing.has_value());
    ASSERT_NE(missing.error().io_error(), nullptr);
    EXPECT_EQ(missing.error().io_error()->kind, IoKind::NotFound);

    // The folder and the section are the same as in the fixture, so the refusal comes from how
    // this notebook was made and not from a missing file.
    auto shared =
        Notebook::with(std::make_unique<Directory>(fs::canonical(scratch / "Study Notes")),
                       std::nullopt, scratch / "cache2");
    ASSERT_TRUE(shared.has_value()) << shared.error();
    auto on_share = shared->open_section(STUDY_LIST, opening());
    ASSERT_FALSE(on_share.has_value());
    EXPECT_TRUE(on_share.error().is(Sentence::OnShare)) << on_share.error();
}

// "Notes2/A.one" begins with the text "Notes" but is not under it, as only whole components count.
// An empty entry stands for the root and holds everything. Only ASCII letters match across case,
// so "Nötes" and "NÖtes" stay different. The relation has one direction: "Notes" is not below
// "Notes/A.one".
TEST(AtOrBelowTest, WholeComponentsAsciiCaseIgnored) {
    struct Case {
        std::string_view path;
        std::string_view entry;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"Notes/A.one", "Notes", true},       {"Notes/A.one", "Notes/A.one", true},
        {"notes/a.ONE", "Notes/A.one", true}, {"Notes2/A.one", "Notes", false},
        {"Notes.one", "Notes", false},        {"A.one", "", true},
        {"Notes", "Notes/A.one", false},      {"Nötes/A.one", "NÖtes", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(at_or_below(c.path, c.entry), c.expected) << c.path << " under " << c.entry;
    }
}

TEST_F(SessionsTest, RenamedFolderKeepsItsSessionPublishingToTheNewPath) {
    auto section = notebook->open_section(STUDY_LIST, opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    // Lies outside the renamed folder, so the suspension must leave it alone.
    auto other = notebook->open_section("Tools/Acronyms.one", opening(true));
    ASSERT_TRUE(other.has_value()) << other.error();
    ASSERT_TRUE(pass->began(1));
    section->apply_with(testing::color_edit(0x112233), "Colour");
    // The worker at the new path takes over the old one's hold on written edits.
    section->signal()->set_delay(3s);

    // Given in lower case on purpose: the folder is "Notes", and the match ignores ASCII case.
    auto suspended = notebook->suspend("notes");
    ASSERT_TRUE(suspended.has_value()) << suspended.error();
    EXPECT_EQ(suspended->paths(), std::vector<std::string>{std::string(STUDY_LIST)});
    // Between `suspend` and `resume` the section object still exists but has no session behind it,
    // and it says so with SectionMoving instead of giving old facts.
    auto closed = section->sync_status();
    ASSERT_FALSE(closed.has_value());
    EXPECT_TRUE(closed.error().is(Sentence::SectionMoving)) << closed.error();
    EXPECT_TRUE(other->sync_status().has_value());

    fs::rename(scratch / "Study Notes" / "Notes", scratch / "Study Notes" / "Lecture Notes");
    auto resumed = notebook->resume(std::move(*suspended), "Lecture Notes");
    ASSERT_TRUE(resumed.has_value()) << resumed.error();

    const fs::path moved =
        fs::canonical(scratch / "Study Notes" / "Lecture Notes" / "Study List.one");
    // `section` was never reassigned: `resume` has put the new session behind the object the
    // caller already had.
    EXPECT_EQ(section->path(), moved);
    ASSERT_NE(section->signal(), nullptr);
    EXPECT_EQ(section->signal()->pause().delay, std::chrono::nanoseconds(3s));
    // The edit made before the move is still queued, in the same cache.
    auto replica = section->replica();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    auto pending = (*replica)->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_EQ(pending->size(), 1u);
    replica->reset();
    // Counted after the resume, so one more run is a pass begun at the new path. The other session
    // is paused and cannot add to the count.
    const int before = pass->runs();
    ASSERT_TRUE(pass->began(before + 1));
    EXPECT_EQ(pass->files().back(), moved);

    // Registered at its new path: a second suspension finds it there.
    auto again = notebook->suspend("Lecture Notes/Study List.one");
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->size(), 1u);
    EXPECT_TRUE(notebook->resume(std::move(*again), "Lecture Notes/Study List.one").has_value());
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
    EXPECT_TRUE(Section::close(std::move(*other)).has_value());
}

// Two ways for a move to end badly. In both the section object stays usable, answers with an error
// and can still be closed.
TEST_F(SessionsTest, SuspensionDroppedOrNotReopenedLeavesTheSessionClosed) {
    auto section = notebook->open_section(STUDY_LIST, opening(true));
    ASSERT_TRUE(section.has_value()) << section.error();
    {
        // Suspends from the root and lets the result go out of scope without a resume. That ends
        // the move for good, so the answer changes from SectionMoving to SectionClosed.
        auto suspended = notebook->suspend("");
        ASSERT_TRUE(suspended.has_value()) << suspended.error();
        EXPECT_EQ(suspended->size(), 1u);
    }
    auto dropped = section->identity();
    ASSERT_FALSE(dropped.has_value());
    EXPECT_TRUE(dropped.error().is(Sentence::SectionClosed)) << dropped.error();
    // A closed session is not among those a later suspension closes.
    auto none = notebook->suspend("");
    ASSERT_TRUE(none.has_value());
    EXPECT_EQ(none->size(), 0u);

    auto reopened = notebook->open_section("Tools/Acronyms.one", opening(true));
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    auto suspended = notebook->suspend("Tools");
    ASSERT_TRUE(suspended.has_value());
    // There is no folder "Tools Gone", so the reopening fails. The section then answers with the
    // very error that `resume` returned, which tells its user why it is closed.
    auto resumed = notebook->resume(std::move(*suspended), "Tools Gone");
    ASSERT_FALSE(resumed.has_value());
    auto status = reopened->sync_status();
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error(), resumed.error());
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
    EXPECT_TRUE(Section::close(std::move(*reopened)).has_value());
}

// A suspension may be resumed by another notebook, which then lists the session as its own; the
// first one must forget it, or a later suspension there would close a session that has moved away.
TEST_F(SessionsTest, SessionMovedToAnotherNotebookBelongsToThatOne) {
    ScratchFolder second;
    fs::create_directories(second / "Other");
    auto target = Notebook::open(second / "Other", second / "cache");
    ASSERT_TRUE(target.has_value()) << target.error();

    auto section = notebook->open_section(STUDY_LIST, opening(true));
    ASSERT_TRUE(section.has_value()) << section.error();
    auto suspended = notebook->suspend(STUDY_LIST);
    ASSERT_TRUE(suspended.has_value()) << suspended.error();
    // A copy, so the original stays in the first notebook. The zero further down then shows that
    // the session has left, not that its file is missing.
    fs::copy_file(scratch / "Study Notes" / "Notes" / "Study List.one",
                  second / "Other" / "Study List.one");
    auto resumed = target->resume(std::move(*suspended), "Study List.one");
    ASSERT_TRUE(resumed.has_value()) << resumed.error();
    EXPECT_EQ(section->path(), fs::canonical(second / "Other" / "Study List.one"));

    auto left = notebook->suspend("");
    ASSERT_TRUE(left.has_value());
    EXPECT_EQ(left->size(), 0u);
    auto moved = target->suspend("");
    ASSERT_TRUE(moved.has_value());
    EXPECT_EQ(moved->size(), 1u);
    // Suspended from the root, so it is resumed at the root; the section's path below it stays the
    // same.
    EXPECT_TRUE(target->resume(std::move(*moved), "").has_value());
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

}  // namespace
}  // namespace notebook::session

namespace notebook::session {
namespace {

// The file read for a section must be the one whose path was checked to lie inside the notebook:
// whatever is put under that name between the check and the read is refused.
TEST(CheckedSectionFile, AFileSwappedInAfterTheCheckIsRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path section = base::testing::real_fixtures() / "file-data.one";
    const fs::path other = base::testing::real_fixtures() / "no-file-data.one";
    struct Case {
        const char* name;
        bool exists_at_check;
        std::function<void(const fs::path& root, const fs::path& outside)> swap;
        bool refused;
    };
    const Case cases[] = {
        {"untouched", true, [](const fs::path&, const fs::path&) {}, false},
        {"another file renamed over it", true,
         [&](const fs::path& root, const fs::path&) {
             // The rename replaces the file in one step. The name and the folder are as checked,
             // but the file behind them is another.
             fs::copy_file(other, root / "B.one");
             fs::rename(root / "B.one", root / "A.one");
         },
         true},
        {"a link out of the notebook put in its place", true,
         [](const fs::path& root, const fs::path& outside) {
             // The target holds the same bytes as the checked file, so the refusal depends on
             // which file is opened and not on its content.
             fs::remove(root / "A.one");
             fs::create_symlink(outside, root / "A.one");
         },
         true},
        {"a link to the same file put in its place", true,
         [](const fs::path& root, const fs::path&) {
             // The link leads to the very file that was checked, now under another name inside the
             // notebook, so it is still read.
             fs::rename(root / "A.one", root / "Moved.one");
             fs::create_symlink(root / "Moved.one", root / "A.one");
         },
         false},
        {"a file made after a check that found none", false,
         [&](const fs::path& root, const fs::path&) { fs::copy_file(section, root / "A.one"); },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ScratchFolder scratch;
        const fs::path root = scratch / "nb";
        // "nb2" begins with the name of the root "nb", so comparing the paths as plain text would
        // take this file to be inside.
        const fs::path outside = scratch / "nb2" / "A.one";
        fs::create_directories(root);
        fs::create_directories(outside.parent_path());
        fs::copy_file(section, outside);
        if (c.exists_at_check) fs::copy_file(section, root / "A.one");

        // Succeeds even when the file is missing, as in the last case. The swap must come between
        // this call and `read_checked`, since that gap is what the test is about.
        auto checked = checked_path(root, "A.one");
        ASSERT_TRUE(checked) << checked.error().to_string();
        c.swap(root, outside);
        sync::FileRemote reader(checked->path, {});
        auto read = read_checked(*checked, reader);
        if (c.refused) {
            EXPECT_FALSE(read);
            if (!read) {
                EXPECT_EQ(read.error().to_string(),
                          "The section file lies outside the notebook folder");
            }
        } else {
            EXPECT_TRUE(read) << read.error().to_string();
            if (read) {
                EXPECT_EQ(read->size(), fs::file_size(section));
            }
        }
    }
}

}  // namespace
}  // namespace notebook::session
