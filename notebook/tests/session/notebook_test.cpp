#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/discover/listing.hpp"
#include "notebook/location/location.hpp"
#include "notebook/open.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/section_thread/reopen.hpp"
#include "onestore/store/header.hpp"

namespace notebook::session {
namespace {

using base::testing::ScratchFolder;
namespace fs = std::filesystem;

fs::path real(const std::string& name) {
    return base::testing::real_fixtures() / name;
}

fs::path study_notes() {
    return base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes";
}

Bytes content(const fs::path& path) {
    return base::testing::read_file(path);
}

void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string text_of(const fs::path& path) {
    const Bytes bytes = content(path);
    return std::string(bytes.begin(), bytes.end());
}

// A writable copy of a fixture file or folder (the fixtures are read-only).
void copy_in(const fs::path& from, const fs::path& to) {
    fs::copy(from, to, fs::copy_options::recursive);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    if (fs::is_directory(to)) {
        for (const auto& entry : fs::recursive_directory_iterator(to)) {
            fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
        }
    }
}

// A cache whose base image is `image`, holding `edits` queued edits.
void make_cache_of(const fs::path& path, std::span<const std::uint8_t> image, int edits = 0) {
    fs::create_directories(path.parent_path());
    testing::make_cache(path);
    {
        auto connection = connect(path);
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(images::write(*connection, false, image).has_value());
    }
    if (edits > 0) {
        std::string sql = "INSERT INTO batches(id) VALUES (1);";
        for (int i = 0; i < edits; ++i) {
            sql += "INSERT INTO edits(batch, author, edit) VALUES (1, 'me', '{}');";
        }
        testing::run_raw(path, sql);
    }
}

std::optional<Stamp> base_of(const fs::path& path) {
    auto opened = closed(path);
    if (!opened) return std::nullopt;
    auto peeked = peek(*opened);
    if (!peeked) return std::nullopt;
    return peeked->stamp;
}

std::uint64_t edits_of(const fs::path& path) {
    auto opened = closed(path);
    if (!opened) return 0;
    auto peeked = peek(*opened);
    return peeked ? peeked->edits : 0;
}

// The file identity (guidFile) of a section file or of a cache's base image.
discover::Identity file_of(std::span<const std::uint8_t> header) {
    discover::Identity identity{};
    std::copy_n(header.begin() + 16, 16, identity.begin());
    return identity;
}

const discover::Folder* folder_at(const discover::Folder& root, std::string_view path) {
    for (const auto* folder : root.all_folders()) {
        if (folder->path == path) return folder;
    }
    return nullptr;
}

std::set<std::string> section_paths(const discover::Folder& root) {
    std::set<std::string> paths;
    for (const auto* section : root.all_sections()) paths.insert(section->path);
    return paths;
}

struct Book {
    ScratchFolder scratch;
    fs::path root = scratch / "Book";
    fs::path cache = scratch / "cache";
    Book() { fs::create_directories(root); }
    Notebook open() const {
        auto notebook = Notebook::open(root, cache);
        EXPECT_TRUE(notebook.has_value()) << notebook.error();
        return std::move(*notebook);
    }
};

class NotebookRealData : public ::testing::Test {
  protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_REAL_FIXTURES();
        copy_in(study_notes(), book.root / "study-notes");
        book.root /= "study-notes";
    }
    Book book;
};

TEST_F(NotebookRealData, StudyNotesOpensWithItsTreeListingAndNothingReadTwice) {
    const Notebook first = book.open();
    const auto& root = first.root();

    std::set<std::string> folders;
    for (const auto* folder : root.all_folders()) folders.insert(folder->path);
    // Every file OneNote wrote opens.
    for (const auto* folder : root.all_folders()) {
        for (const auto& entry : folder->unavailable) ADD_FAILURE() << entry.path << ": " << entry.reason;
    }
    EXPECT_EQ(folders, (std::set<std::string>{"", "Information", "Information/New Section Group",
                                              "Notes", "OneNote_RecycleBin", "Personal",
                                              "Security", "Tools"}));
    // The two groups that only have a table of contents.
    for (const char* group : {"Information/New Section Group", "Security"}) {
        const auto* folder = folder_at(root, group);
        ASSERT_NE(folder, nullptr) << group;
        EXPECT_TRUE(folder->toc.has_value()) << group;
        EXPECT_TRUE(folder->sections.empty()) << group;
    }
    const auto* bin = folder_at(root, "OneNote_RecycleBin");
    ASSERT_NE(bin, nullptr);
    EXPECT_TRUE(section_paths(*bin).contains("OneNote_RecycleBin/QnA.one"));

    const auto* notes = folder_at(root, "Notes");
    ASSERT_NE(notes, nullptr);
    const bool missing_named = std::any_of(
        notes->unresolved.begin(), notes->unresolved.end(),
        [](const auto& reference) { return reference.filename == "SQL Server 2016.one"; });
    EXPECT_TRUE(missing_named);
    const auto sections = section_paths(root);
    for (const char* path : {"Overview.one", "Quick Notes.one", "Notes/.NET.one",
                             "Notes/Angular 2+.one", "Tools/Acronyms.one", "Personal/Other.one",
                             "Information/SE KT.one"}) {
        EXPECT_TRUE(sections.contains(path)) << path;
    }
    EXPECT_FALSE(sections.contains("Notes/SQL Server 2016.one"));

    // The listing holds a record for every section and table, in the file as in memory.
    ASSERT_TRUE(fs::exists(first.listing_path()));
    const Bytes text = content(first.listing_path());
    auto listing = discover::read_cache(text);
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(listing->reads, first.listing().reads);
    for (const auto& path : sections) EXPECT_TRUE(listing->reads.contains(path)) << path;
    EXPECT_TRUE(listing->reads.contains("Open Notebook.onetoc2"));
    EXPECT_TRUE(listing->reads.contains("Security/Open Notebook.onetoc2"));
    EXPECT_FALSE(first.listing().contents.empty());

    // Opened again, every file comes from the listing: none is read.
    const Notebook second = book.open();
    EXPECT_EQ(second.root(), root);
    EXPECT_TRUE(second.listing().contents.empty());
    EXPECT_EQ(second.listing().reads, first.listing().reads);
}

TEST_F(NotebookRealData, PlacingEveryFileWhereItIsKeepsWhatOneNoteWrote) {
    const Notebook notebook = book.open();
    const auto placement = [&](const std::string& path) {
        const Bytes bytes = content(book.root / path);
        return Bytes(bytes.begin() + 128, bytes.begin() + 148);
    };
    std::size_t placed = 0;
    for (const auto* folder : notebook.root().all_folders()) {
        if (!folder->toc) continue;
        for (const auto& section : folder->sections) {
            SCOPED_TRACE(section.path);
            const Bytes before = placement(section.path);
            const std::string name = fs::path(section.path).filename().string();
            ASSERT_TRUE(notebook.storage().place(section.path, folder->identity, name));
            EXPECT_EQ(placement(section.path), before);
            ++placed;
        }
        for (const auto& group : folder->folders) {
            if (!group.toc) continue;
            SCOPED_TRACE(group.path);
            const std::string table = catalog_path(group.path, *group.toc);
            const Bytes before = placement(table);
            const std::string name = fs::path(group.path).filename().string();
            ASSERT_TRUE(notebook.storage().place(table, folder->identity, name));
            EXPECT_EQ(placement(table), before);
            ++placed;
        }
    }
    EXPECT_GT(placed, 20u);
}

TEST_F(NotebookRealData, AProtectedSectionReadsLocked) {
    copy_in(real("protected.one"), book.root / "Protected.one");
    const Notebook notebook = book.open();
    auto section = notebook.section_path("Protected.one");
    ASSERT_TRUE(section.has_value());
    EXPECT_TRUE(std::holds_alternative<discover::Section::Locked>((*section)->state));
    // Its cache is named by the document identity its file holds.
    auto path = notebook.replica_path("Protected.one");
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(path->parent_path(), location::folder(book.cache, notebook.storage().location()));
}

// A cache as a killed section leaves it: one more queued edit only in its "-wal", a "-shm" and a
// "published" side folder.
void leave_log(const fs::path& path, const fs::path& scratch) {
    {
        auto connection = connect(path);
        ASSERT_TRUE(connection.has_value());
        ASSERT_TRUE(write_ahead(*connection).has_value());
        ASSERT_TRUE(connection->execute("INSERT INTO edits(batch, author, edit) VALUES "
                                        "(1, 'me', '{}')"));
        for (const char* suffix : {"", "-wal"}) {
            fs::copy_file(path.string() + suffix, scratch / ("snap" + std::string(suffix)),
                          fs::copy_options::overwrite_existing);
        }
    }
    for (const char* suffix : {"", "-wal"}) {
        fs::copy_file(scratch / ("snap" + std::string(suffix)), path.string() + suffix,
                      fs::copy_options::overwrite_existing);
    }
    write(path.string() + "-shm", Bytes(64, 0));
    fs::create_directories(published_path(path));
    write(published_path(path) / "asset", Bytes{1, 2, 3});
}

TEST_F(NotebookRealData, ARenamedFolderTakesItsCachesAlong) {
    // A plain copy of a section is set aside: its cache lies below the notebook's location.
    fs::copy_file(book.root / "Overview.one", book.root / "Overview copy.one");
    Notebook notebook = book.open();
    std::map<fs::path, std::string> caches;
    for (const auto& record : notebook.replicas()) {
        if (!record.replica || caches.contains(*record.replica)) continue;
        make_cache_of(*record.replica, content(book.root / record.path), 1);
        caches.emplace(*record.replica, record.path);
    }
    ASSERT_GT(caches.size(), 15u);
    const fs::path aside = *notebook.replica_path("Overview copy.one");
    std::vector<fs::path> home;
    for (const auto& [path, section] : caches) {
        if (path.parent_path() != aside.parent_path()) home.push_back(path);
    }
    ASSERT_GT(home.size(), 3u);
    const fs::path logged = home[0];
    const fs::path busy = home[1];
    const fs::path taken = home[2];
    leave_log(logged, book.scratch.path());
    auto guard = Owned::take(busy);
    ASSERT_TRUE(guard.has_value());
    const fs::path parent = *base::os::canonical(book.root.parent_path());
    const std::string new_location = (parent / "Renamed notes").string();
    // A cache of that name already at the new place: never replaced.
    const fs::path there = location::folder(book.cache, new_location) / taken.filename();
    make_cache_of(there, content(book.root / caches[taken]), 7);
    const fs::path old_listing = notebook.listing_path();

    auto renamed = notebook.rename_folder("Renamed notes");
    ASSERT_TRUE(renamed.has_value()) << renamed.error();
    EXPECT_EQ(renamed->location, new_location);
    EXPECT_TRUE(fs::is_directory(parent / "Renamed notes" / "Notes"));
    auto left = renamed->left;
    std::sort(left.begin(), left.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    std::vector<location::Left> expected{{busy, location::Left::Why::Busy},
                                         {taken, location::Left::Why::Taken}};
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    EXPECT_EQ(left, expected);
    EXPECT_EQ(edits_of(there), 7u);
    EXPECT_TRUE(fs::exists(busy));
    EXPECT_TRUE(fs::exists(taken));

    // The listing moved with the location; the old one is gone.
    EXPECT_FALSE(fs::exists(old_listing));
    EXPECT_EQ(notebook.listing_path(), listing(book.cache, new_location));
    auto kept_listing = discover::read_cache(content(notebook.listing_path()));
    ASSERT_TRUE(kept_listing.has_value());
    EXPECT_EQ(kept_listing->reads, notebook.listing().reads);

    // Opened at its new place, every other cache is where its section looks, with its edits.
    guard = std::unexpected(Error::io(IoError{}));
    auto reopened = Notebook::open(parent / "Renamed notes", book.cache);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    for (const auto& [path, section] : caches) {
        if (path == busy || path == taken) continue;
        SCOPED_TRACE(section);
        const fs::path now = *reopened->replica_path(section);
        EXPECT_NE(now, path);
        EXPECT_FALSE(fs::exists(path));
        EXPECT_EQ(edits_of(now), path == logged ? 2u : 1u);
        if (path == logged) {
            EXPECT_TRUE(fs::exists(published_path(now) / "asset"));
            EXPECT_FALSE(fs::exists(now.string() + "-wal"));
        }
    }
    EXPECT_EQ(reopened->replica_path("Overview copy.one")->parent_path(),
              location::folder(book.cache, new_location + "/Overview copy.one"));
    EXPECT_FALSE(fs::exists(aside.parent_path()));
}

class NotebookCaches : public ::testing::Test {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_REAL_FIXTURES(); }
    Book book;
};

TEST_F(NotebookCaches, AMovedNotebooksCachesFollowFromTheOrphan) {
    copy_in(real("../sections/many-revisions.one"), book.root / "S.one");
    copy_in(real("file-data.one"), book.root / "T.one");
    copy_in(real("no-file-data.one"), book.root / "U.one");
    fs::path s_cache;
    fs::path t_cache;
    fs::path u_cache;
    {
        const Notebook notebook = book.open();
        for (const char* path : {"S.one", "T.one", "U.one"}) {
            ASSERT_TRUE(notebook.replica_path(path).has_value())
                << path << ": " << notebook.replica_path(path).error();
        }
        s_cache = *notebook.replica_path("S.one");
        t_cache = *notebook.replica_path("T.one");
        u_cache = *notebook.replica_path("U.one");
    }
    ASSERT_NE(s_cache, t_cache);
    // S: the cache of this very file, with its log and side folder.
    {
        const Bytes image = content(book.root / "S.one");
        auto connection = testing::open_cache(s_cache);
        ASSERT_TRUE(images::write(connection, false, image));
        fs::copy_file(s_cache, book.scratch / "snap");
        fs::copy_file(s_cache.string() + "-wal", book.scratch / "snap-wal");
    }
    fs::remove(s_cache);
    fs::copy_file(book.scratch / "snap", s_cache);
    fs::copy_file(book.scratch / "snap-wal", s_cache.string() + "-wal",
                  fs::copy_options::overwrite_existing);
    fs::create_directories(published_path(s_cache));
    write(published_path(s_cache) / "asset", Bytes{1, 2, 3});
    // T: a cache of a later state of the file (its header differs, its generation is not older).
    Bytes later = content(book.root / "T.one");
    later[400] ^= 0xFF;
    make_cache_of(t_cache, later);
    // U: held by a section in another process.
    make_cache_of(u_cache, content(book.root / "U.one"));
    auto held = Owned::take(u_cache);
    ASSERT_TRUE(held.has_value());

    const fs::path moved = book.scratch / "Moved Book";
    fs::rename(book.root, moved);
    auto notebook = Notebook::open(moved, book.cache);
    ASSERT_TRUE(notebook.has_value()) << notebook.error();
    const fs::path s_now = *notebook->replica_path("S.one");
    ASSERT_NE(s_now.parent_path(), s_cache.parent_path());
    EXPECT_FALSE(fs::exists(s_cache));
    EXPECT_FALSE(fs::exists(s_cache.string() + "-wal"));
    EXPECT_FALSE(fs::exists(s_now.string() + "-wal"));
    EXPECT_TRUE(fs::exists(published_path(s_now) / "asset"));
    const auto s_base = base_of(s_now);
    ASSERT_TRUE(s_base.has_value());
    EXPECT_EQ(s_base->length, fs::file_size(moved / "S.one"));

    EXPECT_TRUE(fs::exists(t_cache));
    EXPECT_FALSE(fs::exists(*notebook->replica_path("T.one")));
    EXPECT_TRUE(fs::exists(u_cache));
    EXPECT_FALSE(fs::exists(*notebook->replica_path("U.one")));
    EXPECT_TRUE(fs::exists(s_cache.parent_path() / "location"));

    // Once the others are gone too, the orphan goes with them.
    held = std::unexpected(Error::io(IoError{}));
    fs::remove(t_cache);
    auto again = Notebook::open(moved, book.cache);
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(fs::exists(*again->replica_path("U.one")));
    EXPECT_FALSE(fs::exists(s_cache.parent_path()));
}

TEST_F(NotebookCaches, CopiesGetCachesOfTheirOwn) {
    // A plain file copy (the same file identity) and a copy saved under a new file identity with
    // the same document.
    copy_in(real("../sections/many-revisions.one"), book.root / "A.one");
    copy_in(real("../sections/many-revisions.one"), book.root / "B.one");
    Bytes saved_as = content(real("../sections/many-revisions.one"));
    saved_as[20] ^= 0x5A;
    write(book.root / "C.one", saved_as);
    const Notebook notebook = book.open();
    std::set<fs::path> caches;
    for (const char* path : {"A.one", "B.one", "C.one"}) {
        auto cache = notebook.replica_path(path);
        ASSERT_TRUE(cache.has_value()) << path;
        caches.insert(*cache);
    }
    EXPECT_EQ(caches.size(), 3u);
    std::size_t aside = 0;
    for (const auto* section : notebook.root().all_sections()) {
        if (!section->duplicate) continue;
        ++aside;
        const fs::path folder = notebook.replica_folder(*section);
        EXPECT_EQ(location::recorded(folder),
                  notebook.storage().location() + "/" + section->path);
    }
    EXPECT_EQ(aside, 2u);
}

// Two files of one section (a copy saved under a new file identity): one has the notebook's place,
// the other is set aside. When the first goes, the second takes the place, which holds the first
// one's cache with its queued edits: that cache is never used for it, nor lost.
TEST(NotebookCachesOfCopies, AnotherFilesCacheAtTheSectionsPlaceIsKeptAsideAndReported) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    enum class Then { Open, Refresh, OpenWhileHeldThenOpen };
    for (const Then then : {Then::Open, Then::Refresh, Then::OpenWhileHeldThenOpen}) {
        SCOPED_TRACE(static_cast<int>(then));
        Book book;
        copy_in(real("../sections/many-revisions.one"), book.root / "A.one");
        Bytes saved_as = content(book.root / "A.one");
        saved_as[20] ^= 0x5A;
        write(book.root / "C.one", saved_as);
        Notebook first = book.open();
        std::string in_place;
        std::string aside;
        for (const auto* section : first.root().all_sections()) {
            (section->duplicate ? aside : in_place) = section->path;
        }
        ASSERT_FALSE(in_place.empty());
        ASSERT_FALSE(aside.empty());
        const fs::path place = *first.replica_path(in_place);
        const fs::path aside_cache = *first.replica_path(aside);
        ASSERT_EQ(place.filename(), aside_cache.filename());
        const Bytes gone_file = content(book.root / in_place);
        make_cache_of(place, gone_file, 2);
        make_cache_of(aside_cache, content(book.root / aside), 1);

        fs::remove(book.root / in_place);
        std::optional<Notebook> second;
        if (then == Then::Refresh) {
            ASSERT_TRUE(first.refresh().has_value());
            second.emplace(std::move(first));
        } else {
            if (then == Then::OpenWhileHeldThenOpen) {
                // The gone file's section still holds its cache: it cannot be looked at yet.
                auto held = Owned::take(place);
                ASSERT_TRUE(held.has_value());
                const Notebook meanwhile = book.open();
                EXPECT_TRUE(meanwhile.kept().empty());
            }
            second.emplace(book.open());
        }
        auto section = second->section_path(aside);
        ASSERT_TRUE(section.has_value());
        EXPECT_FALSE((*section)->duplicate);
        // The place now holds the remaining file's own cache, moved in from its old folder.
        ASSERT_EQ(*second->replica_path(aside), place);
        const auto now = base_of(place);
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(file_of(now->header), (*section)->identity);
        EXPECT_EQ(edits_of(place), 1u);
        EXPECT_FALSE(fs::exists(aside_cache.parent_path()));
        // The other file's cache is beside it under a name of its own, with its edits.
        ASSERT_EQ(second->kept().size(), 1u);
        const Kept& kept = second->kept()[0];
        EXPECT_EQ(kept.section, aside);
        EXPECT_EQ(kept.why, Kept::Why::OtherFile);
        EXPECT_EQ(kept.edits, 2u);
        EXPECT_EQ(kept.path.parent_path(), place.parent_path());
        EXPECT_NE(kept.path, place);
        EXPECT_EQ(file_of(base_of(kept.path)->header), file_of(gone_file));
        EXPECT_EQ(edits_of(kept.path), 2u);
        // Nothing more to put right on the next open; the kept cache, whose file is gone, is
        // still reported as holding edits no section claims.
        const Notebook third = book.open();
        ASSERT_EQ(third.kept().size(), 1u);
        EXPECT_EQ(third.kept()[0].path, kept.path);
        EXPECT_EQ(third.kept()[0].why, Kept::Why::Unclaimed);
        EXPECT_EQ(third.kept()[0].edits, 2u);
        EXPECT_EQ(edits_of(place), 1u);
    }
}

TEST_F(NotebookCaches, AReplacedFilesCacheIsNeverOpenedForTheNewFile) {
    copy_in(real("../sections/many-revisions.one"), book.root / "S.one");
    fs::path place;
    {
        const Notebook notebook = book.open();
        place = *notebook.replica_path("S.one");
    }
    const Bytes old_file = content(book.root / "S.one");
    make_cache_of(place, old_file, 3);
    // The section file replaced by another file of the same section (an older copy saved as).
    Bytes other = old_file;
    other[20] ^= 0x11;
    fs::remove(book.root / "S.one");
    write(book.root / "S.one", other);
    const Notebook notebook = book.open();
    EXPECT_FALSE(fs::exists(place));
    ASSERT_EQ(notebook.kept().size(), 1u);
    EXPECT_EQ(notebook.kept()[0].why, Kept::Why::OtherFile);
    EXPECT_EQ(notebook.kept()[0].section, "S.one");
    EXPECT_EQ(edits_of(notebook.kept()[0].path), 3u);
    EXPECT_EQ(file_of(base_of(notebook.kept()[0].path)->header), file_of(old_file));
}

// A section that found another window's cache at its place when it put its own back keeps its
// copy beside it: the notebook reports that copy and its edits as the section's, while the section
// goes on with the cache at its place.
TEST_F(NotebookCaches, ACopyKeptBesideASectionsCacheIsReportedWithItsEdits) {
    copy_in(real("../sections/many-revisions.one"), book.root / "S.one");
    fs::path place;
    {
        const Notebook notebook = book.open();
        place = *notebook.replica_path("S.one");
        EXPECT_TRUE(notebook.kept().empty());
    }
    const fs::path kept = section_thread::kept_copy_name(place, "4242-1");
    make_cache_of(kept, content(book.root / "S.one"), 2);
    const Notebook notebook = book.open();
    EXPECT_EQ(*notebook.replica_path("S.one"), place);
    EXPECT_EQ(notebook.kept(), (std::vector<Kept>{{"S.one", kept, 2, Kept::Why::Competing}}));
    EXPECT_EQ(edits_of(kept), 2u);
}

// A missing cache is also looked for in the folders below the notebook's location (a notebook
// nested in its folder, opened on its own before); caches of the same file with queued edits that
// are not taken stay and are reported.
TEST_F(NotebookCaches, AMissingCacheIsFoundBelowTheLocationAndCompetingOnesAreReported) {
    copy_in(real("../sections/many-revisions.one"), book.root / "A.one");
    fs::create_directories(book.root / "Nested");
    copy_in(real("file-data.one"), book.root / "Nested" / "S.one");
    fs::path a_cache;
    fs::path s_cache;
    {
        const Notebook notebook = book.open();
        a_cache = *notebook.replica_path("A.one");
        s_cache = *notebook.replica_path("Nested/S.one");
    }
    fs::remove(s_cache);
    const std::string location = (*base::os::canonical(book.root)).string();
    const Bytes image = content(book.root / "Nested" / "S.one");
    // The nested notebook's cache of the same file, with its edits.
    const fs::path nested =
        *location::claimed(book.cache, location + "/Nested") / s_cache.filename();
    make_cache_of(nested, image, 2);
    // An orphan's cache of the same file, newer than it and with an edit: not taken.
    Bytes newer = image;
    ++newer[235];
    const fs::path parent = *base::os::canonical(book.scratch.path());
    const fs::path orphan =
        *location::claimed(book.cache, (parent / "Gone").string()) / s_cache.filename();
    make_cache_of(orphan, newer, 1);
    // The other section's cache is its own: never a candidate.
    make_cache_of(a_cache, content(book.root / "A.one"), 4);

    const Notebook notebook = book.open();
    ASSERT_EQ(*notebook.replica_path("Nested/S.one"), s_cache);
    EXPECT_EQ(edits_of(s_cache), 2u);
    EXPECT_FALSE(fs::exists(nested.parent_path()));
    EXPECT_EQ(notebook.kept(),
              (std::vector<Kept>{{"Nested/S.one", orphan, 1, Kept::Why::Competing}}));
    EXPECT_EQ(edits_of(orphan), 1u);
    EXPECT_EQ(edits_of(a_cache), 4u);
}

TEST_F(NotebookCaches, ARenameWhoseCachesCannotMoveIsAnIoFailure) {
    copy_in(real("../sections/many-revisions.one"), book.root / "S.one");
    Notebook notebook = book.open();
    const fs::path cache = *notebook.replica_path("S.one");
    make_cache_of(cache, content(book.root / "S.one"), 1);
    const fs::path parent = *base::os::canonical(book.scratch.path());
    // A file where the new replica folder would go.
    const fs::path blocked = location::folder(book.cache, (parent / "New").string());
    write(blocked, Bytes{0});
    auto renamed = notebook.rename_folder("New");
    ASSERT_FALSE(renamed.has_value());
    EXPECT_EQ(renamed.error().kind(), Error::Kind::Io);
    // The folder has its new name; the cache waits at its old place.
    EXPECT_TRUE(fs::exists(parent / "New" / "S.one"));
    EXPECT_EQ(edits_of(cache), 1u);
}

TEST_F(NotebookCaches, EarlierLayoutCachesMoveInEvenWhenTheyDoNotOpen) {
    copy_in(real("../sections/many-revisions.one"), book.root / "S.one");
    fs::path expected;
    {
        const Notebook notebook = book.open();
        expected = *notebook.replica_path("S.one");
    }
    fs::remove_all(book.cache / "replicas");
    // A cache of another file with the same document is passed over...
    Bytes other = content(book.root / "S.one");
    other[24] ^= 0x33;
    const fs::path smb = book.cache / "smb" / expected.filename();
    make_cache_of(smb, other);
    // ...and one that does not even open is moved in.
    const fs::path flat = book.cache / expected.filename();
    write(flat, Bytes(100, 9));
    {
        const Notebook notebook = book.open();
        EXPECT_FALSE(fs::exists(flat));
        EXPECT_EQ(content(expected), Bytes(100, 9));
        EXPECT_TRUE(fs::exists(smb));
    }
    fs::remove(expected);
    const Notebook notebook = book.open();
    EXPECT_TRUE(fs::exists(smb));
    EXPECT_FALSE(fs::exists(expected));
}

TEST(NotebookListing, AnEmptyNotebookClaimsNothingAndListsNothing) {
    Book book;
    const Notebook notebook = book.open();
    EXPECT_EQ(text_of(notebook.listing_path()), "{}");
    EXPECT_FALSE(fs::exists(book.cache / "replicas"));
    EXPECT_EQ(notebook.listing_path().parent_path(), book.cache / "listings");
}

TEST(NotebookListing, KeepsMembersInTheirFixedOrderAndReplacesADamagedListing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Book book;
    copy_in(real("../sections/many-revisions.one"), book.root / "S.one");
    fs::create_directories(book.cache / "listings");
    const fs::path path = listing(book.cache, (*base::os::canonical(book.root)).string());
    write(path, Bytes{'{', '"', 'x'});
    const Notebook notebook = book.open();
    const std::string text = text_of(path);
    const std::string start = "{\"S.one\":{\"listed\":{\"size\":" +
                              std::to_string(fs::file_size(book.root / "S.one")) +
                              ",\"modified\":";
    EXPECT_EQ(text.substr(0, start.size()), start);
    const auto header = text.find(",\"header\":\"");
    const auto length = text.find("\",\"length\":");
    const auto held = text.find(",\"held\":{\"Section\":{\"name\":");
    ASSERT_NE(header, std::string::npos);
    EXPECT_EQ(length, header + 11 + 2048);
    EXPECT_NE(held, std::string::npos);
    EXPECT_GT(held, length);
    EXPECT_EQ(text.find(' '), std::string::npos);
}

TEST(NotebookRefresh, ReportsMovesAdditionsAndRemovals) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Book book;
    copy_in(real("../sections/many-revisions.one"), book.root / "S.one");
    fs::create_directories(book.root / "Group");
    copy_in(real("file-data.one"), book.root / "Group" / "T.one");
    Notebook notebook = book.open();

    fs::rename(book.root / "S.one", book.root / "Renamed.one");
    fs::rename(book.root / "Group", book.root / "Group 2");
    copy_in(real("no-file-data.one"), book.root / "New.one");
    auto changes = notebook.refresh();
    ASSERT_TRUE(changes.has_value()) << changes.error();
    const std::vector<Change> expected = {
        Moved{"S.one", "Renamed.one"},
        Removed{"Group"},
        Moved{"Group/T.one", "Group 2/T.one"},
        Added{"New.one"},
        Added{"Group 2"},
    };
    std::multiset<std::string> got;
    std::multiset<std::string> wanted;
    const auto show = [](const Change& change) {
        return std::visit(
            [](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, Moved>) return "Moved " + c.from + " -> " + c.to;
                if constexpr (std::is_same_v<T, Removed>) return "Removed " + c.path;
                if constexpr (std::is_same_v<T, Added>) return "Added " + c.path;
                if constexpr (std::is_same_v<T, Reordered>) return "Reordered " + c.folder;
            },
            change);
    };
    for (const auto& change : *changes) got.insert(show(change));
    for (const auto& change : expected) wanted.insert(show(change));
    EXPECT_EQ(got, wanted);
    EXPECT_TRUE(notebook.section_path("Renamed.one").has_value());

    // Nothing changed: nothing to report.
    auto none = notebook.refresh();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

discover::Section section(std::string path, std::uint8_t id) {
    discover::Section s;
    s.path = std::move(path);
    s.identity[0] = id;
    return s;
}

TEST(Changes, MatchEntriesByIdentityAcrossTrees) {
    discover::Folder before;
    before.sections = {section("A.one", 1), section("B.one", 2), section("C.one", 3)};
    discover::Folder group;
    group.path = "G";
    group.toc = "Open Notebook.onetoc2";
    group.identity[0] = 9;
    group.sections = {section("G/D.one", 4)};
    before.folders = {group};

    struct Case {
        const char* what;
        std::function<void(discover::Folder&)> change;
        std::vector<Change> expected;
    } cases[] = {
        {"nothing", [](discover::Folder&) {}, {}},
        {"reordered",
         [](discover::Folder& f) { std::swap(f.sections[0], f.sections[2]); },
         {Reordered{""}}},
        {"moved into the group",
         [](discover::Folder& f) {
             auto moved = f.sections[1];
             moved.path = "G/B.one";
             f.sections.erase(f.sections.begin() + 1);
             f.folders[0].sections.push_back(moved);
         },
         {Moved{"B.one", "G/B.one"}}},
        {"group with a table renamed",
         [](discover::Folder& f) {
             f.folders[0].path = "H";
             f.folders[0].sections[0].path = "H/D.one";
         },
         {Moved{"G", "H"}, Moved{"G/D.one", "H/D.one"}}},
        {"removed and added",
         [](discover::Folder& f) { f.sections[0] = section("E.one", 5); },
         {Removed{"A.one"}, Added{"E.one"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        discover::Folder after = before;
        c.change(after);
        EXPECT_EQ(changes(before, after), c.expected);
    }
}

class NotebookSuperseded : public ::testing::Test {
  protected:
    void SetUp() override {
        QUILLMERE_REQUIRE_REAL_FIXTURES();
        copy_in(real("protected.one"), book.root / "P.one");
        const Notebook notebook = book.open();
        folder = *location::claimed(book.cache, notebook.storage().location());
        image = content(book.root / "P.one");
    }
    // The cache a rekeyed section leaves: the same placement, another file identity.
    Bytes rekeyed() const {
        Bytes other = image;
        other[16] ^= 0x77;
        return other;
    }
    Book book;
    fs::path folder;
    Bytes image;
};

TEST_F(NotebookSuperseded, ACacheWithoutEditsGoesWithItsSideFiles) {
    const fs::path stale = folder / "00112233445566778899aabbccddeeff.sqlite";
    make_cache_of(stale, rekeyed());
    write(stale.string() + "-wal", Bytes{});
    write(stale.string() + "-shm", Bytes{});
    fs::create_directories(published_path(stale));
    const Notebook notebook = book.open();
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_FALSE(fs::exists(stale.string() + "-wal"));
    EXPECT_FALSE(fs::exists(stale.string() + "-shm"));
    EXPECT_FALSE(fs::exists(published_path(stale)));
}

TEST_F(NotebookSuperseded, ACacheWithEditsOrOfTheSameFileStays) {
    const fs::path queued = folder / "00112233445566778899aabbccddeeff.sqlite";
    make_cache_of(queued, rekeyed(), 2);
    const fs::path same = folder / "ffeeddccbbaa99887766554433221100.sqlite";
    make_cache_of(same, image);
    Notebook notebook = book.open();
    EXPECT_TRUE(fs::exists(queued));
    EXPECT_TRUE(fs::exists(same));
    auto section = notebook.section_path("P.one");
    ASSERT_TRUE(section.has_value());
    const auto found = notebook.superseded({*section});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, queued);
    EXPECT_EQ(found[0].edits, 2u);
}

}  // namespace
}  // namespace notebook::session
