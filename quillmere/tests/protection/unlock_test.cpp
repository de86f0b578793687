// Checking, keeping, forgetting and changing section passwords below the window: a copy of the
// study notes with a section the test protects, and the real section of a profile this program
// does not read.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/discover/held.hpp"
#include "notebook/now.hpp"
#include "notebook/open.hpp"
#include "notebook/session/directory.hpp"
#include "notebook/tests/session/forwarding.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "notebook/replica.hpp"
#include "notebook/background/background.hpp"
#include "onestore/create/create.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/manage/structure.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/protection/drain.hpp"
#include "quillmere/protection/unlock.hpp"
#include "quillmere/tests/support/notebooks.hpp"

namespace quillmere::protection {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;
using library::Clock;
using library::Library;

constexpr std::string_view KNOWN = "Known password 1";
constexpr std::string_view SECTION = "Quick Notes.one";

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The study notes with `SECTION` protected by `KNOWN`.
fs::path protected_notes(const ScratchFolder& scratch) {
    const fs::path folder = testing::study_notes(scratch.path());
    auto key = onestore::protected_::Key::create(KNOWN);
    EXPECT_TRUE(key) << key.error();
    auto locked = onestore::protected_::rekey(bytes_of(folder / SECTION), nullptr, &*key);
    EXPECT_TRUE(locked) << locked.error();
    write(folder / SECTION, *locked);
    return folder;
}

std::shared_ptr<Library> opened(const fs::path& folder, const ScratchFolder& scratch) {
    auto made = std::make_shared<Library>(Library::notebook(folder.string(), scratch / "cache"));
    EXPECT_EQ(made->failure(), nullptr) << *made->failure();
    return made;
}

void wait_for_jobs() {
    while (RUNNING.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

using testing::first_text;
using testing::text_of;

// What a check's failure shows: only a refused verifier is "Password is incorrect."; the rest
// are alerts of their own sentence.
TEST(Unlock, OnlyAFailedVerifierIsAnIncorrectPassword) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    auto library = opened(protected_notes(scratch), scratch);
    ASSERT_TRUE(library->protected_(SECTION));

    auto right = open_key(*library, SECTION, KNOWN);
    ASSERT_TRUE(right) << right.error().to_string();
    for (const std::string_view wrong : {"", "known password 1", "Known password 1 "}) {
        auto refused = open_key(*library, SECTION, wrong);
        ASSERT_FALSE(refused) << wrong;
        EXPECT_TRUE(incorrect(refused.error())) << refused.error().to_string();
    }

    // The real file of another profile, to its right password.
    fs::create_directories(scratch / "Real");
    fs::copy_file(base::testing::real_fixtures() / "protected.one", scratch / "Real" / "Secret.one");
    auto real = opened(scratch / "Real", scratch);
    auto unsupported = open_key(*real, "Secret.one", "Password01!");
    ASSERT_FALSE(unsupported);
    EXPECT_FALSE(incorrect(unsupported.error()));
    EXPECT_NE(plain(unsupported.error(), "section").find("not supported"), std::string::npos)
        << plain(unsupported.error(), "section");

    // A section file that went missing, and a library that holds no notebook.
    fs::remove(scratch / "Real" / "Secret.one");
    auto gone = open_key(*real, "Secret.one", "Password01!");
    ASSERT_FALSE(gone);
    EXPECT_FALSE(incorrect(gone.error()));
    EXPECT_EQ(io_kind(gone.error()), IoKind::NotFound) << gone.error().to_string();
    const Library lone = Library::section(scratch / "Study Notes" / SECTION, scratch / "cache");
    auto alone = open_key(lone, SECTION, KNOWN);
    ASSERT_FALSE(alone);
    EXPECT_FALSE(incorrect(alone.error()));
    EXPECT_EQ(io_kind(alone.error()), IoKind::NotFound);
}

// An unlock keeps the key and the opened session; the section's edit, queued through its
// replica, is published and reads back with the key.
TEST(Unlock, TheKeyIsKeptAndTheSectionOpensWithIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = protected_notes(scratch);
    auto library = opened(folder, scratch);
    auto wake = std::make_shared<library::Wake>();

    auto wrong = unlock(library, SECTION, "nope", wake);
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(library->locked(SECTION));
    EXPECT_TRUE(library->kept().empty());

    auto done = unlock(library, SECTION, KNOWN, wake);
    ASSERT_TRUE(done) << done.error().to_string();
    EXPECT_FALSE(library->locked(SECTION));
    EXPECT_EQ(library->kept(), std::vector<std::string>{std::string(SECTION)});

    auto session = Library::open_by(library, SECTION, wake, Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(session) << session.error().to_string();
    auto replica = session->replica();
    ASSERT_TRUE(replica) << replica.error().to_string();
    auto pages = (*replica)->pages();
    ASSERT_TRUE(pages) << pages.error().to_string();
    ASSERT_FALSE(pages->empty());

    const auto target = first_text(*session);
    ASSERT_TRUE(target) << "no text in the section";
    const auto [space, text] = *target;
    const auto before = text_of(*session, space, text);
    ASSERT_TRUE(before);
    onestore::op::Edit edit;
    edit.at = notebook::now();
    edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
        space, onestore::op::PageOp{onestore::op::PageOp::Text{text, {0, 0}, "Unlocked: "}}}});
    auto applied = (*replica)->apply("Quillmere Tester", edit);
    ASSERT_TRUE(applied) << applied.error().to_string();
    std::size_t left = 1;
    for (const auto until = Clock::now() + std::chrono::seconds(30);
         left > 0 && Clock::now() < until;) {
        auto queued = (*replica)->pending();
        ASSERT_TRUE(queued) << queued.error().to_string();
        left = queued->size();
        if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(left, 0u) << "the edit never reached the protected file";
    replica->reset();
    ASSERT_TRUE(notebook::session::Section::close(std::move(*session)));

    // The file itself, read afresh into another cache: still protected, opened by the same
    // password, with the edit in it.
    auto file = onestore::section::ReadOnly::parse(
        onestore::store::make_image(bytes_of(folder / SECTION)));
    ASSERT_TRUE(file) << file.error();
    EXPECT_TRUE(notebook::discover::locked(*file));
    auto fresh = std::make_shared<Library>(Library::notebook(folder.string(), scratch / "again"));
    ASSERT_TRUE(fresh->locked(SECTION));
    auto key = open_key(*fresh, SECTION, KNOWN);
    ASSERT_TRUE(key) << key.error().to_string();
    fresh->keep_key(SECTION, std::move(*key));
    auto read = Library::open_by(fresh, SECTION, wake, Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(read) << read.error().to_string();
    EXPECT_EQ(text_of(*read, space, text), "Unlocked: " + *before);
    ASSERT_TRUE(notebook::session::Section::close(std::move(*read)));
}

// A clock the test moves by hand.
struct FakeClock {
    std::shared_ptr<Clock::time_point> now = std::make_shared<Clock::time_point>(Clock::now());
    void use(Library& library) {
        library.keys()->use_clock([now = now] { return *now; });
    }
    void pass(std::chrono::seconds by) { *now += by; }
};

library::Key any_key() {
    auto made = onestore::protected_::Key::create("any");
    EXPECT_TRUE(made);
    return std::move(*made);
}

// Forgetting keys: by the predicate, with each key's idle time, folders breadth first; the kept
// session of a forgotten section closes; nothing for a library without a notebook.
TEST(Lock, ForgetsTheKeysItIsAskedToWithTheirIdleTimes) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = protected_notes(scratch);
    auto library = opened(folder, scratch);
    FakeClock clock;
    clock.use(*library);
    const std::vector<std::string> sections = {"Overview.one", "Quick Notes.one",
                                               "Tools/Acronyms.one"};
    for (const auto& path : sections) library->keep_key(path, any_key());
    clock.pass(std::chrono::minutes(4));
    library->touch("Overview.one");
    clock.pass(std::chrono::minutes(6));

    std::vector<std::pair<std::string, Clock::duration>> asked;
    const auto ten_minutes = [&](std::string_view path, Clock::duration idle) {
        asked.emplace_back(std::string(path), idle);
        return idle >= std::chrono::minutes(10);
    };
    EXPECT_EQ(library->lock(ten_minutes),
              (std::vector<std::string>{"Quick Notes.one", "Tools/Acronyms.one"}));
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, Clock::duration>>{
                         {"Overview.one", std::chrono::minutes(6)},
                         {"Quick Notes.one", std::chrono::minutes(10)},
                         {"Tools/Acronyms.one", std::chrono::minutes(10)}}));
    EXPECT_TRUE(library->unlocked("Overview.one"));
    EXPECT_FALSE(library->unlocked("Quick Notes.one"));
    EXPECT_TRUE(library->locked("Quick Notes.one"));

    // A clock stepped back counts as no idle time.
    *clock.now -= std::chrono::hours(1);
    asked.clear();
    EXPECT_TRUE(library->lock(ten_minutes).empty());
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked.front().second, Clock::duration::zero());

    // The unlocked section's session kept for reuse is closed with its key.
    auto wake = std::make_shared<library::Wake>();
    ASSERT_TRUE(unlock(library, SECTION, KNOWN, wake));
    ASSERT_EQ(library->kept(), std::vector<std::string>{std::string(SECTION)});
    EXPECT_EQ(library->lock([](std::string_view path, Clock::duration) { return path == SECTION; }),
              std::vector<std::string>{std::string(SECTION)});
    EXPECT_TRUE(library->kept().empty());
    wait_for_jobs();
    EXPECT_TRUE(library->unlocked("Overview.one")) << "only what was picked is forgotten";

    // The frame's form waits for no job: while another thread holds the key map it forgets
    // nothing and says so; afterwards it forgets as asked.
    {
        std::promise<void> held;
        std::promise<void> release;
        std::thread holder([&] {
            auto hold = library->keys()->hold();
            held.set_value();
            release.get_future().wait();
        });
        held.get_future().wait();
        EXPECT_EQ(library->try_lock([](std::string_view, Clock::duration) { return true; }),
                  std::nullopt);
        release.set_value();
        holder.join();
    }
    EXPECT_TRUE(library->unlocked("Overview.one"));
    EXPECT_EQ(library->try_lock([](std::string_view, Clock::duration) { return true; }),
              std::vector<std::string>{"Overview.one"});

    Library lone = Library::section(folder / "Overview.one", scratch / "cache");
    EXPECT_TRUE(lone.lock([](std::string_view, Clock::duration) { return true; }).empty());
}

// The file of `path` in `folder`: whether it is protected, and whether `password` opens it.
struct FileState {
    bool protected_ = false;
    bool opens = false;
};
FileState file_state(const fs::path& file, std::string_view password) {
    auto parsed = onestore::section::ReadOnly::parse(onestore::store::make_image(bytes_of(file)));
    EXPECT_TRUE(parsed) << parsed.error();
    if (!parsed) return {};
    FileState state;
    state.protected_ = notebook::discover::locked(*parsed);
    state.opens = state.protected_ && parsed->key(password).has_value();
    return state;
}

// The identities the notebook's root table of contents lists.
std::vector<onestore::revisions::Guid> listed(const fs::path& folder) {
    auto parsed = onestore::section::ReadOnly::parse(
        onestore::store::make_image(bytes_of(folder / "Open Notebook.onetoc2")));
    EXPECT_TRUE(parsed) << parsed.error();
    std::vector<onestore::revisions::Guid> out;
    if (!parsed) return out;
    auto table = parsed->table();
    EXPECT_TRUE(table) << table.error();
    if (table) {
        for (const auto& entry : table->entries) out.push_back(entry.identity);
    }
    return out;
}

onestore::revisions::Guid file_identity(const fs::path& file) {
    auto parsed = onestore::section::ReadOnly::parse(onestore::store::make_image(bytes_of(file)));
    EXPECT_TRUE(parsed);
    return parsed ? parsed->header().file : onestore::revisions::Guid{};
}

bool has(const std::vector<onestore::revisions::Guid>& all, const onestore::revisions::Guid& one) {
    return std::find(all.begin(), all.end(), one) != all.end();
}

// Set, Change and Remove on a section of the study notes and on one this program's writer made:
// the file opens only with the new key (or none), its cache is gone, the table of contents names the rewritten file, and the new
// notebook keeps the new key so the section shows unlocked in this run.
TEST(PasswordChange, SetChangeAndRemoveRewriteTheSection) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto written = onestore::create::create_empty_section("Written.one", std::nullopt);
    ASSERT_TRUE(written) << written.error();
    const struct {
        std::string_view what;
        std::string path;
        // The section's bytes, written into the notebook and added to its table; none: the
        // notebook's own.
        std::optional<std::vector<std::uint8_t>> bytes;
    } sections[] = {
        {"a section of the notebook", "Overview.one", std::nullopt},
        {"a section this program's writer made", "Written.one", *written},
    };
    for (const auto& section : sections) {
        SCOPED_TRACE(section.what);
        const ScratchFolder scratch;
        const fs::path folder = testing::study_notes(scratch.path());
        const std::string& path = section.path;
        if (section.bytes) {
            write(folder / path, *section.bytes);
            auto book = opened(folder, scratch)->reopen();
            ASSERT_TRUE(book) << book.error().to_string();
            const std::array add = {notebook::session::TocEdit{
                notebook::session::TocEdit::Add{path, file_identity(folder / path)}}};
            ASSERT_TRUE(book->edit_toc("", add));
        }
        auto library = opened(folder, scratch);
        ASSERT_FALSE(library->protected_(path));
        // A cache of the section, as showing it once leaves it.
        {
            auto wake = std::make_shared<library::Wake>();
            auto shown =
                Library::open_by(library, path, wake, Clock::now() + std::chrono::seconds(30));
            ASSERT_TRUE(shown) << shown.error().to_string();
            ASSERT_TRUE(notebook::session::Section::close(std::move(*shown)));
        }
        auto cache = library->session()->replica_path(path);
        ASSERT_TRUE(cache);
        ASSERT_TRUE(fs::exists(*cache));
        const auto before = file_identity(folder / path);
        ASSERT_TRUE(has(listed(folder), before));
        // A temporary file an earlier try left is replaced.
        const fs::path temporary = folder / manage::temporary_name(path);
        std::ofstream(temporary) << "stale";
        struct Step {
            std::string_view what;
            std::optional<std::string_view> password;
            bool keyed;
        };
        const std::vector<Step> steps = {
            {"set", "first one", false},
            {"change", "second one", true},
            {"remove", std::nullopt, true},
        };
        std::optional<std::string_view> old;
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            std::optional<library::Key> key;
            if (step.keyed) {
                key = library->unlocked(path);
                ASSERT_TRUE(key) << "the last change kept its key";
            }
            const auto identity = file_identity(folder / path);
            manage::Password change{path, std::nullopt, std::move(key)};
            if (step.password) change.password.emplace(*step.password);
            auto changed = manage::change(library, std::move(change));
            ASSERT_TRUE(changed) << changed.error().to_string();
            library = changed->library;
            EXPECT_EQ(changed->section, path);

            const FileState now = file_state(folder / path, step.password.value_or(""));
            EXPECT_EQ(now.protected_, step.password.has_value());
            EXPECT_EQ(now.opens, step.password.has_value());
            if (old) {
                EXPECT_FALSE(file_state(folder / path, *old).opens) << "the old key is refused";
            }
            EXPECT_FALSE(fs::exists(*cache)) << "the cache of the old file is gone";
            EXPECT_FALSE(fs::exists(temporary));
            const auto rewritten = file_identity(folder / path);
            EXPECT_NE(rewritten, identity);
            EXPECT_TRUE(has(listed(folder), rewritten));
            EXPECT_FALSE(has(listed(folder), identity));
            EXPECT_EQ(library->protected_(path), step.password.has_value());
            EXPECT_FALSE(library->locked(path)) << "the section stays unlocked in this run";
            old = step.password;
        }
        // Unprotected again, it opens as any other.
        auto wake = std::make_shared<library::Wake>();
        auto shown = Library::open_by(library, path, wake, Clock::now() + std::chrono::seconds(30));
        ASSERT_TRUE(shown) << shown.error().to_string();
        ASSERT_TRUE(notebook::session::Section::close(std::move(*shown)));
    }
}

// `path` opens in `library` as a section without pages.
void expect_shown_empty(const std::shared_ptr<Library>& library, const std::string& path) {
    auto wake = std::make_shared<library::Wake>();
    auto shown = Library::open_by(library, path, wake, Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(shown) << shown.error().to_string();
    auto replica = shown->replica();
    ASSERT_TRUE(replica) << replica.error().to_string();
    auto pages = (*replica)->pages();
    ASSERT_TRUE(pages) << pages.error().to_string();
    EXPECT_TRUE(pages->empty());
    replica->reset();
    ASSERT_TRUE(notebook::session::Section::close(std::move(*shown)));
}

// A new section with nothing in it yet, as OneNote leaves one it created and never wrote a page
// into, and as a new empty section's file holds it, listed in the notebook's table or not: a
// password set on it is taken, the file opens only with that password, the table (when it lists
// the section) names the rewritten file, and the section shows empty, unlocked in this run and
// locked in the next.
TEST(PasswordChange, ANewEmptySectionIsProtectedAndReopensOnlyWithThePassword) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    auto fresh_section = onestore::create::create_empty_section("Empty.one", std::nullopt);
    ASSERT_TRUE(fresh_section) << fresh_section.error();
    const struct {
        std::string_view name;
        std::vector<std::uint8_t> bytes;
        bool listed;
    } rows[] = {
        {"never given a revision", onestore::testing::placeholder_section(), true},
        {"never given a revision, not in the table", onestore::testing::placeholder_section(),
         false},
        {"new and empty", std::move(*fresh_section), true},
    };
    constexpr std::string_view PASSWORD = "empty section's password";
    const std::string path = "Empty.one";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const ScratchFolder scratch;
        const fs::path folder = testing::study_notes(scratch.path());
        write(folder / path, row.bytes);
        const auto before = file_identity(folder / path);
        if (row.listed) {
            auto book = opened(folder, scratch)->reopen();
            ASSERT_TRUE(book) << book.error().to_string();
            const std::array add = {notebook::session::TocEdit{
                notebook::session::TocEdit::Add{path, before}}};
            ASSERT_TRUE(book->edit_toc("", add));
        }
        ASSERT_EQ(has(listed(folder), before), row.listed);
        auto library = opened(folder, scratch);
        ASSERT_FALSE(library->protected_(path));

        auto changed = manage::change(library, manage::Password{path, Secret(PASSWORD), {}});
        ASSERT_TRUE(changed) << changed.error().to_string();
        library = changed->library;
        EXPECT_TRUE(file_state(folder / path, PASSWORD).opens);
        EXPECT_FALSE(file_state(folder / path, "wrong").opens);
        const auto rewritten = file_identity(folder / path);
        EXPECT_EQ(has(listed(folder), rewritten), row.listed);
        EXPECT_FALSE(has(listed(folder), before));
        EXPECT_FALSE(library->locked(path)) << "the section stays unlocked in this run";
        expect_shown_empty(library, path);

        // Opened afresh, it is locked and only its password opens it.
        auto next = std::make_shared<Library>(Library::notebook(folder.string(), scratch / "next"));
        ASSERT_TRUE(next->locked(path));
        auto refused = open_key(*next, path, "wrong");
        ASSERT_FALSE(refused);
        EXPECT_TRUE(incorrect(refused.error())) << refused.error().to_string();
        auto key = open_key(*next, path, PASSWORD);
        ASSERT_TRUE(key) << key.error().to_string();
        next->keep_key(path, std::move(*key));
        expect_shown_empty(next, path);
    }
}

// Queued, unpublished edits refuse the change and leave the file's bytes as they were.
TEST(PasswordChange, QueuedEditsRefuseAndLeaveTheFile) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = testing::study_notes(scratch.path());
    const std::string path = "Overview.one";
    // Offline from the start: background sync, started with the library, publishes nothing.
    const bool was = library::OFFLINE.exchange(true);
    auto library = opened(folder, scratch);
    {
        auto wake = std::make_shared<library::Wake>();
        auto shown = Library::open_by(library, path, wake, Clock::now() + std::chrono::seconds(30));
        ASSERT_TRUE(shown) << shown.error().to_string();
        auto replica = shown->replica();
        ASSERT_TRUE(replica);
        const auto target = first_text(*shown);
        ASSERT_TRUE(target);
        onestore::op::Edit edit;
        edit.at = notebook::now();
        edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
            target->first,
            onestore::op::PageOp{onestore::op::PageOp::Text{target->second, {0, 0}, "Queued "}}}});
        ASSERT_TRUE((*replica)->apply("Quillmere Tester", edit));
        replica->reset();
        ASSERT_TRUE(notebook::session::Section::close(std::move(*shown)));
    }
    const auto bytes = bytes_of(folder / path);
    const auto refuses = [&](const char* why) {
        SCOPED_TRACE(why);
        manage::Password change{path, Secret("pw"), std::nullopt};
        auto refused = manage::change(library, std::move(change));
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().to_string().find("Edits to the section wait to be published"),
                  std::string::npos)
            << refused.error().to_string();
        EXPECT_EQ(io_kind(refused.error()), IoKind::WouldBlock);
        EXPECT_EQ(bytes_of(folder / path), bytes);
    };
    refuses("edits queued in the cache");
    {
        // The cache held by another opener, as background sync holds it while it publishes.
        auto cache = library->session()->replica_path(path);
        ASSERT_TRUE(cache) << cache.error().to_string();
        auto holder = notebook::closed(*cache);
        ASSERT_TRUE(holder) << holder.error().to_string();
        refuses("the cache held elsewhere");
    }
    library::OFFLINE.store(was);
}

// Another device's writer, between the change's read of the section and its swap: it writes
// to the section as soon as the rewritten copy is in place beside it.
class Meddling final : public notebook::session::testing::Forwarding {
  public:
    Meddling(fs::path root, std::string section)
        : Forwarding(directory_), directory_(std::move(root)), section_(std::move(section)) {}

    [[nodiscard]] notebook::Result<void> create(std::string_view path,
                                                std::span<const std::uint8_t> bytes) override {
        auto created = Forwarding::create(path, bytes);
        if (created && path.ends_with(".quillmere")) {
            std::ofstream(directory_.root() / section_, std::ios::binary | std::ios::app)
                << std::string(64, '\0');
        }
        return created;
    }

  private:
    notebook::session::Directory directory_;
    std::string section_;
};

// A section written elsewhere after the change read it is kept as the other writer left it:
// the change fails with its own sentence, the rewritten copy beside it is removed, and the
// section's cache and kept key are as they were.
TEST(PasswordChange, AFileChangedBetweenReadAndReplaceIsKept) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const struct {
        std::string_view what;
        std::string path;
        bool keyed;
        std::optional<std::string_view> password;
    } rows[] = {
        {"set", "Overview.one", false, "new one"},
        {"change", std::string(SECTION), true, "new one"},
        {"remove", std::string(SECTION), true, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const ScratchFolder scratch;
        const fs::path folder = fs::canonical(protected_notes(scratch));
        auto library = opened(folder, scratch);
        std::optional<library::Key> key;
        if (row.keyed) {
            auto opened_key = open_key(*library, row.path, KNOWN);
            ASSERT_TRUE(opened_key) << opened_key.error().to_string();
            key = std::move(*opened_key);
        }
        const bool was_protected = library->protected_(row.path);
        auto notebook = notebook::session::Notebook::with(
            std::make_unique<Meddling>(folder, row.path), folder, library->cache());
        ASSERT_TRUE(notebook) << notebook.error();
        manage::Password change{row.path, std::nullopt, std::move(key)};
        if (row.password) change.password.emplace(*row.password);
        auto refused = manage::change(library, std::move(*notebook), std::move(change));
        ASSERT_FALSE(refused);
        EXPECT_EQ(plain(refused.error(), "section"), manage::CHANGED_MEANWHILE)
            << refused.error().to_string();

        const auto now = bytes_of(folder / row.path);
        ASSERT_GE(now.size(), 64u);
        EXPECT_TRUE(std::all_of(now.end() - 64, now.end(), [](std::uint8_t b) { return b == 0; }))
            << "the other writer's bytes are the file's";
        EXPECT_EQ(file_state(folder / row.path, KNOWN).protected_, was_protected);
        const auto temporary = folder / manage::temporary_name(row.path);
        EXPECT_FALSE(fs::exists(temporary)) << temporary;
        fs::path old = folder / row.path;
        old += ".old";
        EXPECT_FALSE(fs::exists(old));
        EXPECT_EQ(library->locked(row.path), was_protected) << "no new key is kept";
    }
}

// The drain before a rewrite: every edit the section thread took is written to the cache, and one
// that turns up while it waits (newer than the queue it first read) is told, so the change starts
// over; an edit already queued when the drain reads is no reason to start over.
TEST(PasswordChange, AnEditArrivingDuringTheDrainIsToldAndKept) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = testing::study_notes(scratch.path());
    const std::string path = "Overview.one";
    const bool was = library::OFFLINE.exchange(true);
    auto library = opened(folder, scratch);
    auto wake = std::make_shared<library::Wake>();
    auto shown = Library::open_by(library, path, wake, Clock::now() + std::chrono::seconds(30));
    ASSERT_TRUE(shown) << shown.error().to_string();
    const auto target = first_text(*shown);
    ASSERT_TRUE(target);
    const auto typed = [&](std::string text) {
        onestore::op::Edit edit;
        edit.at = notebook::now();
        edit.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
            target->first,
            onestore::op::PageOp{onestore::op::PageOp::Text{target->second, {0, 0}, text}}}});
        // Posted only: the section thread takes it after the drain read the queue.
        shown->apply_with(std::move(edit), text, "Quillmere Tester");
    };
    const auto queued = [&] {
        auto replica = shown->replica();
        EXPECT_TRUE(replica);
        auto pending = replica ? (*replica)->pending() : std::unexpected(replica.error());
        EXPECT_TRUE(pending);
        return pending ? pending->size() : 0u;
    };
    const struct {
        std::string_view what;
        std::optional<std::string> meanwhile;
        Drained drained;
        std::size_t queued;
    } rows[] = {
        {"nothing queued, nothing meanwhile", std::nullopt, Drained::Settled, 0},
        {"an edit meanwhile", "One ", Drained::Newer, 1},
        {"that edit queued, nothing meanwhile", std::nullopt, Drained::Settled, 1},
        {"another edit meanwhile", "Two ", Drained::Newer, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::function<void()> meanwhile;
        if (row.meanwhile) meanwhile = [&] { typed(*row.meanwhile); };
        auto drained = drain(std::span(&*shown, 1), meanwhile);
        ASSERT_TRUE(drained) << drained.error().to_string();
        EXPECT_EQ(*drained, row.drained);
        EXPECT_EQ(queued(), row.queued) << "every edit taken is in the cache";
    }
    // A closed session is passed over.
    std::vector<notebook::session::Section> none;
    auto nothing = drain(none);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, Drained::Settled);

    // The edits stay with the section: the rewrite refuses rather than lose them.
    const auto bytes = bytes_of(folder / path);
    ASSERT_TRUE(notebook::session::Section::close(std::move(*shown)));
    auto refused = manage::change(library, manage::Password{path, Secret("pw"), std::nullopt});
    ASSERT_FALSE(refused);
    EXPECT_EQ(io_kind(refused.error()), IoKind::WouldBlock) << refused.error().to_string();
    EXPECT_EQ(bytes_of(folder / path), bytes);
    library::OFFLINE.store(was);
}

// Background sync reaches a closed protected section's cache without its key: another copy's
// published edit to the file is passed over quietly, never told as an error of the section.
TEST(Unlock, BackgroundSyncPassesOverAProtectedSectionItHasNoKeyFor) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = protected_notes(scratch);
    auto here = opened(folder, scratch);
    ASSERT_NE(here->background(), nullptr);
    auto wake = std::make_shared<library::Wake>();
    ASSERT_TRUE(unlock(here, SECTION, KNOWN, wake));
    {
        auto shown = Library::open_by(here, SECTION, wake, Clock::now() + std::chrono::seconds(30));
        ASSERT_TRUE(shown) << shown.error().to_string();
        here->close_kept();
        ASSERT_TRUE(notebook::session::Section::close(std::move(*shown)));
    }
    auto session = here->reopen();
    ASSERT_TRUE(session) << session.error().to_string();
    here = std::make_shared<Library>(Library::with(*here, std::move(*session)));
    here->forget_key(SECTION);

    // Another copy unlocks it, types into it and publishes to the file.
    {
        auto there = std::make_shared<Library>(Library::notebook(folder.string(), scratch / "there"));
        ASSERT_TRUE(unlock(there, SECTION, KNOWN, wake));
        auto other = Library::open_by(there, SECTION, wake, Clock::now() + std::chrono::seconds(30));
        ASSERT_TRUE(other) << other.error().to_string();
        const auto target = first_text(*other);
        ASSERT_TRUE(target);
        onestore::op::Edit typed;
        typed.at = notebook::now();
        typed.ops.push_back(onestore::op::Op{onestore::op::Op::Page{
            target->first,
            onestore::op::PageOp{onestore::op::PageOp::Text{target->second, {0, 0}, "There: "}}}});
        auto replica = other->replica();
        ASSERT_TRUE(replica);
        ASSERT_TRUE((*replica)->apply("Someone Else", typed));
        std::size_t left = 1;
        for (const auto until = Clock::now() + std::chrono::seconds(30);
             left > 0 && Clock::now() < until;) {
            auto queued = (*replica)->pending();
            ASSERT_TRUE(queued);
            left = queued->size();
            if (left > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_EQ(left, 0u);
        replica->reset();
        ASSERT_TRUE(notebook::session::Section::close(std::move(*other)));
        there->background()->stop();
    }
    // Time for this copy's background sync to look at the changed file.
    std::optional<notebook::background::Status> row;
    for (const auto until = Clock::now() + std::chrono::seconds(6); Clock::now() < until;) {
        for (const auto& status : here->background()->status()) {
            if (status.location.ends_with(SECTION)) row = status;
        }
        if (row && row->error) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(row.has_value()) << "background sync watches the section";
    EXPECT_FALSE(row->error.has_value()) << row->error->message;
    here->background()->stop();
}

}  // namespace
}  // namespace quillmere::protection
