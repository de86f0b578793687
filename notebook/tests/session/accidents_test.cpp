// Sessions of a copy of the real study notebook under careless use: a session opened without its
// pass, a section file replaced or cut short by another program, a file changed under a sealed
// batch, a file that cannot be reached, and the status counting queued edits while the cache is
// in doubt. Nothing answered is stranded without a word.

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/location/location.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/tests/session/books.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "notebook/tests/support/vfs.hpp"
#include "notebook/sync_thread/loop.hpp"
#include "notebook/section_thread/reopen.hpp"
#include "onestore/commit/file_io.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using base::testing::ScratchFolder;
using notebook::testing::color_edit;
using notebook::testing::eventually;
using notebook::testing::ScriptedPass;
using notebook::testing::status_when;

constexpr std::string_view STUDY_LIST = "Notes/Study List.one";
constexpr std::string_view AUTHOR = "Quillmere Tester";

class Accidents : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!base::testing::have_real_fixtures()) GTEST_SKIP() << "real notebook files not found";
        testing::copy_in(testing::study_notes(), root);
        auto opened = Notebook::open(root, scratch / "cache");
        ASSERT_TRUE(opened.has_value()) << opened.error();
        notebook.emplace(std::move(*opened));
    }

    Opening opening(bool paused = true) {
        return Opening{notebook::section_thread::Services{}, std::nullopt, pass, paused, [] {}};
    }

    // Opens the section, applies colours 1 to `count` and closes it; gives its cache.
    fs::path edited(std::string_view path, std::uint32_t count) {
        auto cache = notebook->replica_path(path);
        EXPECT_TRUE(cache.has_value());
        auto section = notebook->open_section(path, opening());
        EXPECT_TRUE(section.has_value()) << section.error();
        if (!section) return {};
        auto replica = section->replica();
        for (std::uint32_t color = 1; color <= count; ++color) {
            auto id = (*replica)->apply(AUTHOR, color_edit(color));
            EXPECT_TRUE(id.has_value()) << id.error();
        }
        replica = std::unexpected(Error::io(Sentence::SectionClosed));
        EXPECT_TRUE(Section::close(std::move(*section)).has_value());
        return cache.value_or(fs::path());
    }

    // The section's cache with 3 edits moved aside as the copy a section keeps when another
    // window's cache took its place, and that cache made at the place with an edit of its own;
    // gives the copy's path.
    fs::path kept_beside() {
        const fs::path cache = edited(STUDY_LIST, 3);
        const fs::path kept = section_thread::kept_copy_name(cache, "4242-1");
        fs::rename(cache, kept);
        EXPECT_EQ(edited(STUDY_LIST, 1), cache);
        EXPECT_TRUE(notebook->refresh().has_value());
        EXPECT_EQ(notebook->kept(),
                  (std::vector<Kept>{{std::string(STUDY_LIST), kept, 3, Kept::Why::Competing}}));
        return kept;
    }

    ScratchFolder scratch;
    fs::path root = scratch / "Study Notes";
    std::optional<Notebook> notebook;
    std::shared_ptr<ScriptedPass> pass = std::make_shared<ScriptedPass>();
};

// An opening that names no pass runs the sync engine's: an edit reaches the section file.
TEST_F(Accidents, ADefaultOpeningPublishesThroughTheSyncEngine) {
    auto section = notebook->open_section(STUDY_LIST, Opening{});
    ASSERT_TRUE(section.has_value()) << section.error();
    auto replica = section->replica();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    auto id = (*replica)->apply(AUTHOR, color_edit(0x00345678));
    ASSERT_TRUE(id.has_value()) << id.error();
    // Asked for at once, as the application does before it exits: no write-behind hold.
    auto signal = section->signal();
    ASSERT_NE(signal, nullptr);
    signal->woken.store(true);
    signal->wake();
    const fs::path file = root / STUDY_LIST;
    EXPECT_TRUE(eventually([&] {
        return notebook::testing::image_color(base::testing::read_file(file)) == 0x00345678U;
    }));
    auto status = status_when(*section, [](const SyncStatus& s) { return s.pending == 0; });
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_EQ(status->pending, 0U);
    EXPECT_FALSE(status->failure.has_value()) << status->failure->to_string();
    replica->reset();
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

TEST_F(Accidents, ASessionWithoutItsPassOrServicesIsRefusedWithASentence) {
    Opening without_pass = opening();
    without_pass.pass = nullptr;
    auto refused = notebook->open_section(STUDY_LIST, std::move(without_pass));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(Sentence::NoSyncPass)) << refused.error();
    Opening without_codec = opening();
    without_codec.services.codec = nullptr;
    refused = notebook->open_section(STUDY_LIST, std::move(without_codec));
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(Sentence::NoEditServices)) << refused.error();

    // Refused before a cache is made.
    auto cache = notebook->replica_path(STUDY_LIST);
    ASSERT_TRUE(cache.has_value());
    EXPECT_FALSE(fs::exists(*cache));
    // Nor do the parts below take what they cannot run.
    ASSERT_TRUE(Replica::seed(*cache, base::testing::read_file(root / STUDY_LIST), std::nullopt));
    section_thread::Services bare_services;
    bare_services.codec = nullptr;
    auto bare = Replica::open_with(*cache, std::nullopt, bare_services);
    ASSERT_FALSE(bare.has_value());
    EXPECT_TRUE(bare.error().is(Sentence::NoEditServices)) << bare.error();
    auto replica = Replica::open_with(*cache, std::nullopt, notebook::section_thread::Services{});
    ASSERT_TRUE(replica.has_value()) << replica.error();
    auto started = Section::start(root / STUDY_LIST, *replica,
                                  sync_thread::folder(root / STUDY_LIST, *cache), nullptr, false, [] {});
    ASSERT_FALSE(started.has_value());
    EXPECT_TRUE(started.error().is(Sentence::NoSyncPass)) << started.error();
}

// A file where the cache folder, a folder above it or a section's replica folder should be: the
// notebook says which file is in the way, never that it made the folder.
TEST_F(Accidents, AFileWhereACacheFolderShouldBeIsNamed) {
    const auto in_the_way = [](const fs::path& file) {
        return std::string(text(Sentence::CacheFolderIsAFile)) + ": " + file.string() +
               ": Not a directory (os error 20)";
    };
    const auto cache_file = notebook->replica_path(STUDY_LIST);
    ASSERT_TRUE(cache_file.has_value());
    const fs::path replica_folder = cache_file->parent_path();
    fs::remove_all(replica_folder);
    { std::ofstream(replica_folder) << "x"; }
    auto refused = notebook->open_section(STUDY_LIST, opening());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), in_the_way(replica_folder));
    ASSERT_NE(refused.error().io_error(), nullptr);
    EXPECT_EQ(refused.error().io_error()->kind, IoKind::NotADirectory);

    const std::string folder_name = replica_folder.filename().string();
    for (const fs::path& file :
         {fs::path("cache"), fs::path("replicas"), fs::path("replicas") / folder_name}) {
        const fs::path cache = scratch / "other" / "cache";
        fs::remove_all(cache.parent_path());
        const fs::path placed = file == "cache" ? cache : cache / file;
        fs::create_directories(placed.parent_path());
        { std::ofstream(placed) << "x"; }
        auto opened = Notebook::open(root, cache);
        ASSERT_FALSE(opened.has_value()) << file;
        EXPECT_EQ(opened.error().to_string(), in_the_way(placed)) << file;
    }
}

// Another program puts another section's file at the section's name: the section's own queued
// edits stay in their cache, which no section claims any more, and are reported.
TEST_F(Accidents, ASectionFileReplacedByAnotherKeepsItsEditsReported) {
    const fs::path cache = edited(STUDY_LIST, 3);
    ASSERT_TRUE(fs::exists(cache));
    ASSERT_TRUE(base::os::replace_file(
                    root / STUDY_LIST, base::testing::read_file(base::testing::real_fixtures() /
                                                                  "no-file-data.one"))
                    .has_value());
    auto refreshed = notebook->refresh();
    ASSERT_TRUE(refreshed.has_value()) << refreshed.error();
    const auto& kept = notebook->kept();
    ASSERT_EQ(kept.size(), 1U);
    EXPECT_EQ(kept[0], (Kept{std::string(STUDY_LIST), cache, 3, Kept::Why::Unclaimed}));
    // The new file opens on a cache of its own; the old one is left as it was.
    auto section = notebook->open_section(STUDY_LIST, opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_NE(notebook->replica_path(STUDY_LIST).value(), cache);
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
    EXPECT_EQ(notebook->kept().size(), 1U);
}

// The old section's base and its three queued edits opened from the copy `recover` wrote.
void expect_recovered_whole(Notebook& notebook, std::string_view path, Opening opening) {
    auto recovered = notebook.recover(path);
    ASSERT_TRUE(recovered.has_value()) << recovered.error();
    EXPECT_EQ(*recovered, "Notes/Study List (recovered).one");
    EXPECT_TRUE(notebook.kept().empty());
    auto section = notebook.open_section(*recovered, std::move(opening));
    ASSERT_TRUE(section.has_value()) << section.error();
    auto replica = section->replica();
    ASSERT_TRUE(replica.has_value());
    auto pending = (*replica)->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_EQ(pending->size(), 3U);
    auto snapshot = (*replica)->snapshot();
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    EXPECT_EQ(notebook::testing::image_color(*snapshot), 3U);
    replica = std::unexpected(Error::io(Sentence::SectionClosed));
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

// A section file removed or replaced by another program while edits wait: the edits come back
// whole in a recovery copy, and opening the removed path says so.
TEST_F(Accidents, ARemovedOrReplacedSectionGivesItsEditsBackAsACopy) {
    for (const bool removed : {true, false}) {
        SCOPED_TRACE(removed ? "removed" : "replaced");
        fs::remove_all(root);
        testing::copy_in(testing::study_notes(), root);
        auto reopened = Notebook::open(root, scratch / ("cache-" + std::to_string(removed)));
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        notebook.emplace(std::move(*reopened));
        const fs::path cache = edited(STUDY_LIST, 3);
        if (removed) {
            fs::remove(root / STUDY_LIST);
        } else {
            ASSERT_TRUE(base::os::replace_file(root / STUDY_LIST,
                                                 base::testing::read_file(
                                                     base::testing::real_fixtures() /
                                                     "no-file-data.one"))
                            .has_value());
        }
        ASSERT_TRUE(notebook->refresh().has_value());
        ASSERT_EQ(notebook->kept().size(), 1U);
        EXPECT_EQ(notebook->kept()[0],
                  (Kept{std::string(STUDY_LIST), cache, 3, Kept::Why::Unclaimed}));
        if (removed) {
            auto gone = notebook->open_section(STUDY_LIST, opening());
            ASSERT_FALSE(gone.has_value());
            EXPECT_EQ(gone.error().to_string(),
                      "The section file is gone; its cache keeps the queued edits, which Recover "
                      "writes back as a copy");
            auto nothing = notebook->open_section("Notes/Never There.one", opening());
            ASSERT_FALSE(nothing.has_value());
            EXPECT_EQ(nothing.error().to_string(),
                      "The notebook has no section file at this place");
        }
        expect_recovered_whole(*notebook, STUDY_LIST, opening());
        if (!removed) {
            // The file put in its place is left as it was.
            EXPECT_EQ(base::testing::read_file(root / STUDY_LIST),
                      base::testing::read_file(base::testing::real_fixtures() /
                                                 "no-file-data.one"));
        }
    }
}

// A section that found another window's cache at its place when it put its own back keeps its
// copy beside it: the copy's edits come back whole as a recovery copy, served by the kept copy,
// and the section goes on with the cache at its place.
TEST_F(Accidents, ACopyKeptBesideTheSectionsCacheGivesItsEditsBackAsACopy) {
    const fs::path cache = notebook->replica_path(STUDY_LIST).value();
    const fs::path kept = kept_beside();
    expect_recovered_whole(*notebook, STUDY_LIST, opening());
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_EQ(notebook->replica_path(STUDY_LIST).value(), cache);
    auto section = notebook->open_section(STUDY_LIST, opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    auto pending = (*section->replica())->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_EQ(pending->size(), 1U);
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
    // The next open finds each cache where its file looks for it: nothing is kept aside.
    auto reopened = Notebook::open(root, scratch / "cache");
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_TRUE(reopened->kept().empty());
}

// The copy's cache place already taken (by a file of another program): no recovered file is left
// without its edits, and the kept copy stays, still reported.
TEST_F(Accidents, ARecoveryCopyWhoseCachePlaceIsTakenIsTakenAwayAgain) {
    const fs::path kept = kept_beside();
    const std::string copy = "Notes/Study List (recovered).one";
    const auto place =
        location::claimed(scratch / "cache", notebook->storage().location() + "/" + copy);
    ASSERT_TRUE(place.has_value());
    { std::ofstream(*place / notebook->replica_path(STUDY_LIST)->filename()) << "not a cache"; }
    auto recovered = notebook->recover(STUDY_LIST);
    ASSERT_FALSE(recovered.has_value());
    EXPECT_FALSE(fs::exists(root / copy));
    EXPECT_EQ(notebook->kept(),
              (std::vector<Kept>{{std::string(STUDY_LIST), kept, 3, Kept::Why::Competing}}));
}

// A section file cut short: discovery shows it damaged, opening it says its cache keeps a copy,
// and `recover` writes the cached base beside it, where the queued edits serve it.
TEST_F(Accidents, ATruncatedSectionOffersItsCachedBaseAndEditsBack) {
    const fs::path cache = edited(STUDY_LIST, 3);
    auto bytes = base::testing::read_file(root / STUDY_LIST);
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(base::os::replace_file(root / STUDY_LIST, bytes).has_value());
    ASSERT_TRUE(notebook->refresh().has_value());
    ASSERT_EQ(notebook->kept().size(), 1U);
    EXPECT_EQ(notebook->kept()[0], (Kept{std::string(STUDY_LIST), cache, 3, Kept::Why::Damaged}));

    auto damaged = notebook->open_section(STUDY_LIST, opening());
    ASSERT_FALSE(damaged.has_value());
    EXPECT_TRUE(damaged.error().is(Sentence::RecoverableDamage)) << damaged.error();

    expect_recovered_whole(*notebook, STUDY_LIST, opening());
    // Never over the damaged file.
    EXPECT_EQ(base::testing::read_file(root / STUDY_LIST), bytes);
}

// Another writer commits to the file: the section's sealed batch no longer fits and the status
// says so in the user's words; a file that is gone says that it cannot be reached.
TEST_F(Accidents, AFileChangedElsewhereOrUnreachableIsSaidInTheStatus) {
    const fs::path file = root / STUDY_LIST;
    auto section = notebook->open_section(STUDY_LIST, opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    auto replica = *section->replica();
    ASSERT_TRUE(replica->apply(AUTHOR, color_edit(1)).has_value());
    {
        // The other writer: its own cache of the same file, sealed and committed first.
        ScratchFolder other;
        ASSERT_TRUE(
            Replica::seed(other / "o.sqlite", base::testing::read_file(file), std::nullopt));
        auto theirs =
            Replica::open_with(other / "o.sqlite", std::nullopt, notebook::section_thread::Services{});
        ASSERT_TRUE(theirs.has_value()) << theirs.error();
        ASSERT_TRUE((*theirs)->apply("Other", color_edit(7)).has_value());
        auto sealed = (*theirs)->ask<std::optional<section_thread::Sealed>>(
            [](auto reply) { return section_thread::Request::Seal{std::move(reply)}; });
        ASSERT_TRUE(sealed && *sealed && (*sealed)->transaction);
        ASSERT_TRUE(onestore::commit::commit_file(file, *(*sealed)->transaction));
    }
    // A busy file is tried again within a second: later passes wait until the status was read,
    // so that the next (scripted, successful) one cannot clear it first.
    pass->then([replica, file, scripted = pass.get()]() -> Result<sync::Passed> {
        scripted->hold();
        auto sealed = replica->ask<std::optional<section_thread::Sealed>>(
            [](auto reply) { return section_thread::Request::Seal{std::move(reply)}; });
        if (!sealed) return std::unexpected(sealed.error());
        auto committed = onestore::commit::commit_file(file, *(*sealed)->transaction);
        if (!committed) return std::unexpected(Error::remote(committed.error()));
        return sync::Passed{};
    });
    auto signal = section->signal();
    signal->woken.store(true);
    signal->wake();
    auto changed = status_when(*section, [](const SyncStatus& s) { return s.failure.has_value(); });
    ASSERT_TRUE(changed.has_value()) << changed.error();
    ASSERT_TRUE(changed->failure.has_value());
    EXPECT_EQ(changed->failure->kind, IoKind::ResourceBusy);
    EXPECT_EQ(changed->failure->message.rfind(text(Sentence::FileChanged), 0), 0U)
        << changed->failure->message;
    EXPECT_EQ(changed->state(), 2);
    pass->release();

    fs::remove(file);
    // Asked again now and then: an ask that comes just as the released pass ends is taken by it.
    auto asked = std::chrono::steady_clock::time_point{};
    auto gone = status_when(*section, [&](const SyncStatus& s) {
        if (s.failure && s.failure->kind == IoKind::NotFound) return true;
        if (std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(200)) {
            asked = std::chrono::steady_clock::now();
            signal->woken.store(true);
            signal->wake();
        }
        return false;
    });
    ASSERT_TRUE(gone.has_value()) << gone.error();
    ASSERT_TRUE(gone->failure.has_value());
    EXPECT_EQ(gone->failure->message.rfind(text(Sentence::FileUnreachable), 0), 0U)
        << gone->failure->message;
    EXPECT_EQ(gone->state(), 3);
    replica.reset();
    static_cast<void>(Section::close(std::move(*section)));
}

// A section file in the packaging servers hand out is shown as unsupported, with a sentence, not
// as damaged; the table of contents that lists it finds it all the same.
TEST_F(Accidents, AFileInTheOtherPackagingIsUnsupportedAndResolvesItsEntry) {
    const auto bytes = base::testing::read_file(base::testing::real_fixtures() / "second.one");
    ASSERT_TRUE(base::os::replace_file(root / "Notes" / "Server Copy.one", bytes).has_value());
    onestore::revisions::Guid identity{};
    std::copy_n(bytes.begin() + 16, identity.size(), identity.begin());
    const TocEdit add{TocEdit::Add{"Server Copy.one", identity, false}};
    ASSERT_TRUE(notebook->edit_toc("Notes", std::span(&add, 1)).has_value());
    ASSERT_TRUE(notebook->refresh().has_value());
    auto notes = notebook->folder("Notes");
    ASSERT_TRUE(notes.has_value()) << notes.error();
    // A copy: opening refreshes the tree.
    const auto unavailable = (*notes)->unavailable;
    ASSERT_EQ(unavailable.size(), 1U);
    EXPECT_EQ(unavailable[0].path, "Notes/Server Copy.one");
    EXPECT_EQ(unavailable[0].cause.kind, discover::UnavailableCause::Kind::Unsupported);
    EXPECT_NE(unavailable[0].reason.find("packaging"), std::string::npos) << unavailable[0].reason;
    for (const auto& reference : (*notes)->unresolved) {
        EXPECT_NE(reference.filename, std::optional<std::string>("Server Copy.one"));
    }
    // Opening it says why.
    auto opened = notebook->open_section("Notes/Server Copy.one", opening());
    ASSERT_FALSE(opened.has_value());
    ASSERT_NE(opened.error().io_error(), nullptr);
    EXPECT_EQ(opened.error().io_error()->kind, IoKind::Unsupported);
    EXPECT_EQ(opened.error().to_string(), unavailable[0].reason);
}

// A disk with no room left for the cache when the section opens (so its log gets no room ahead):
// the refused edit and the status say so in our words, never "synced" while edits are refused;
// once there is room the next edit is written.
TEST_F(Accidents, AFullCacheDiskIsSaidInOurWordsAndHeldInTheStatus) {
    notebook::testing::FaultyVfs vfs;
    auto cache = notebook->replica_path(STUDY_LIST);
    ASSERT_TRUE(cache.has_value());
    {
        auto first = notebook->open_section(STUDY_LIST, opening());
        ASSERT_TRUE(first.has_value()) << first.error();
        ASSERT_TRUE((*first->replica())->apply(AUTHOR, color_edit(1)).has_value());
        ASSERT_TRUE(task::complete(Section::close_async(std::move(*first))).has_value());
    }

    vfs.only(*cache);
    vfs.limit_growth(notebook::testing::Target::Any, 0);
    auto section = notebook->open_section(STUDY_LIST, opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    auto replica = *section->replica();
    const std::string full(text(Sentence::CacheDiskFull));
    EXPECT_EQ(full, "The disk that holds the cache is full; free some space to go on editing");
    auto refused = replica->apply(AUTHOR, color_edit(2));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), full);
    auto status = section->sync_status();
    ASSERT_TRUE(status.has_value()) << status.error();
    ASSERT_TRUE(status->failure.has_value());
    EXPECT_EQ(status->failure->message, full);
    EXPECT_NE(status->state(), 0);

    vfs.clear();
    ASSERT_TRUE(replica->apply(AUTHOR, color_edit(3)).has_value());
    status = section->sync_status();
    ASSERT_TRUE(status.has_value()) << status.error();
    EXPECT_FALSE(status->failure.has_value()) << status->failure->message;
    replica.reset();
    EXPECT_TRUE(task::complete(Section::close_async(std::move(*section))).has_value());
}

// Each queued edit counts once: rows the cache holds, and accepted edits not yet confirmed in it,
// whatever the cache's state. Here a COMMIT left in doubt by a disk turned read-only.
TEST_F(Accidents, PendingCountsEachQueuedEditOnceWhileTheCacheIsInDoubt) {
    notebook::testing::FaultyVfs vfs;
    auto cache = notebook->replica_path(STUDY_LIST);
    ASSERT_TRUE(cache.has_value());
    auto section = notebook->open_section(STUDY_LIST, opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    auto replica = *section->replica();
    ASSERT_TRUE(replica->apply(AUTHOR, color_edit(1)).has_value());
    ASSERT_TRUE(replica->apply(AUTHOR, color_edit(2)).has_value());
    auto open = section->sync_status();
    ASSERT_TRUE(open.has_value()) << open.error();
    EXPECT_EQ(open->pending, 2U);

    vfs.only(*cache);
    vfs.fail_write(notebook::testing::Target::Wal, SQLITE_READONLY, -1);
    vfs.open_read_only(true);
    section->apply_with(color_edit(3), "Colour 3");
    ASSERT_TRUE(eventually([&] {
        auto status = section->sync_status();
        return status && status->failure &&
               status->failure->message == text(Sentence::CacheReopens);
    }));
    auto doubt = section->sync_status();
    ASSERT_TRUE(doubt.has_value());
    EXPECT_EQ(doubt->pending, 3U);
    section->apply_with(color_edit(4), "Colour 4");
    ASSERT_TRUE(eventually([&] {
        auto status = section->sync_status();
        return status && status->pending == 4;
    }));

    vfs.clear();
    ASSERT_TRUE(eventually([&] {
        auto status = section->sync_status();
        return status && !status->failure && status->pending == 4;
    }));
    auto pending = replica->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    EXPECT_EQ(pending->size(), 4U);
    replica.reset();
    EXPECT_TRUE(task::complete(Section::close_async(std::move(*section))).has_value());
}

}  // namespace
}  // namespace notebook::session
