/*
 * Checks the pieces of copying a section file: picking a free name, building an image with a new
 * file identity, and removing the source's cache afterwards if nothing in it would be lost. The
 * fixture pairs a file on disk with a running replica whose cache starts from the same bytes, and
 * its tests change the file, the queued edits or the section thread to see what `copied` answers.
 * A stamp ties the steps together: `copied` returns it beside the image, and `remove_if_spent`
 * takes one to decide whether the cache still belongs to the copied file. The last test takes a
 * password-protected section along the same path.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "base/tests/support/fixtures.hpp"
#include "notebook/images/images.hpp"
#include "notebook/published.hpp"
#include "notebook/session/bin.hpp"
#include "notebook/session/copy.hpp"
#include "notebook/session/directory.hpp"
#include "notebook/tests/support/caches.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/replicas.hpp"
#include "onestore/page/page.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;

// Opening for output truncates, so a second write to the same path replaces the file; the
// changed-file step below relies on that.
void write(const fs::path& path, std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// An image that does not parse records a failure and yields a default identity, so the calling
// test goes on with its remaining checks.
Identity16 file_identity(const Bytes& image) {
    auto file = onestore::section::ReadOnly::parse(image);
    EXPECT_TRUE(file.has_value());
    return file ? file->header().file : Identity16{};
}

TEST(FreeNames, CopiesAndBinnedFilesTakeTheNextCounter) {
    struct Case {
        std::string name;
        std::size_t k;
        std::string copy;
        std::string binned;
    };
    // Counter 1 means the plain name is free and adds nothing; from 2 on the number appears.
    // "x.y.one" with 2 loses only its last extension, giving "x.y 2.one" for a copy and "x.y
    // (2).one" in the bin.
    const std::vector<Case> cases = {
        {"A.one", 1, "A.one", "A.one"},
        {"A.one", 3, "A 3.one", "A (3).one"},
        // The stem keeps its letters; the copy's suffix is always ".one". The bin splits at the
        // last dot.
        {"Plan.ONE", 3, "Plan 3.one", "Plan (3).ONE"},
        {"x.y.one", 2, "x.y 2.one", "x.y (2).one"},
        // A name without a dot (not a section file) gets the counter at its end.
        {"Notes", 2, "Notes 2.one", "Notes (2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(copy_name(copy_stem(c.name), c.k), c.copy);
        EXPECT_EQ(bin_name(c.name, c.k), c.binned);
    }
}

// The side folder is found from the cache's own path: same folder and stem, with ".published" in
// place of ".sqlite". A missing folder and an empty one both count as keeping nothing.
TEST(Published, KeepsOnlyWhatTheSideFolderHolds) {
    ScratchFolder folder;
    const fs::path cache = folder / "0011.sqlite";
    const fs::path side = folder / "0011.published";
    EXPECT_FALSE(published::keeps(cache));
    fs::create_directories(side);
    EXPECT_FALSE(published::keeps(cache));
    write(side / "page", Bytes{1});
    EXPECT_TRUE(published::keeps(cache));
    // The file from the step before is still there, so this shows only that a subfolder beside it
    // does not change the answer.
    fs::create_directories(side / "more");
    EXPECT_TRUE(published::keeps(cache));
}

// A source cache is removed after its section was copied away only when it holds nothing more.
TEST(SpentCache, RemovedOnlyWithoutEditsOverTheCopiedFile) {
    // Each row after the first sets a single reason to keep the cache, so a wrong result points at
    // that reason.
    struct Case {
        std::string what;
        int edits;
        bool other_base;
        bool published;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"nothing more", 0, false, false, true},
        {"queued edits", 1, false, false, false},
        {"based on another state of the file", 0, true, false, false},
        {"something published", 0, false, true, false},
    };
    const Bytes image = testing::small_section();
    // Built by hand as the stamp of the copied file: its first 1024 bytes and its length. The
    // cache is compared with this, so no section file is needed on disk.
    Stamp copied_stamp;
    std::copy_n(image.begin(), 1024, copied_stamp.header.begin());
    copied_stamp.length = image.size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const fs::path cache = folder / "c.sqlite";
        testing::make_cache(cache);
        {
            Bytes base = image;
            // Flips one bit in the last byte the stamp's header covers. The length stays equal, so
            // only the header can tell the two states apart.
            if (c.other_base) base[1023] ^= 1;
            // The connection lives only in this block and is gone before the raw SQL runs and
            // before the cache file is to be removed.
            auto connection = connect(cache);
            ASSERT_TRUE(connection.has_value());
            ASSERT_TRUE(images::write(*connection, false, base).has_value());
        }
        if (c.edits > 0) {
            // The batch row goes in first because the edit refers to it by its id, 1.
            testing::run_raw(cache,
                             "INSERT INTO batches(id) VALUES (1);"
                             "INSERT INTO edits(batch, author, edit) VALUES (1, 'me', '{}');");
        }
        if (c.published) {
            fs::create_directories(published_path(cache));
            write(published_path(cache) / "item", Bytes{1});
        }
        // The answer and the disk must agree: true comes with the file gone, false with it still
        // in place.
        EXPECT_EQ(remove_if_spent(cache, copied_stamp), c.removed);
        EXPECT_EQ(fs::exists(cache), !c.removed);
    }
}

// A section file in a notebook folder beside a replica whose cache is based on it.
struct Copying : ::testing::Test {
    // File and cache start from the same bytes, so a test begins with the cache based on the file
    // and no edits queued. A fatal failure here keeps the test body from running.
    void SetUp() override {
        image = testing::small_section();
        write(book / "S.one", image);
        started = testing::start_replica(image);
        ASSERT_NE(started, nullptr);
    }
    const Replica& replica() const { return *started->replica; }

    // Member order matters: `storage` is built from the path of `book`, and `started`, declared
    // last, is destroyed before the folder and the storage.
    ScratchFolder book;
    Directory storage{book.path()};
    Bytes image;
    std::unique_ptr<testing::Started> started;
};

TEST_F(Copying, WithoutQueuedEditsTheFileIsCopiedWithNewIdentities) {
    auto copy = copied(storage, "S.one", replica());
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_EQ(copy->stamp, *stamp_file(book / "S.one"));
    EXPECT_NE(file_identity(copy->image), file_identity(image));
    // The placement stays until the copy is placed.
    EXPECT_TRUE(std::equal(image.begin() + 128, image.begin() + 148, copy->image.begin() + 128));
    EXPECT_EQ(testing::image_color(copy->image), testing::image_color(image));
}

TEST_F(Copying, QueuedEditsAreInTheCopyWhileTheCacheIsBasedOnTheFile) {
    constexpr std::uint32_t COLOR = 0x00123456;
    // The edit is only queued in the cache; the file keeps its old color, so finding COLOR in the
    // copy proves the edit was merged in.
    ASSERT_TRUE(replica().apply("me", testing::color_edit(COLOR)).has_value());
    auto copy = copied(storage, "S.one", replica());
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_EQ(testing::image_color(copy->image), COLOR);
    // The stamp is the file's, which the queued edits have not reached yet.
    EXPECT_EQ(copy->stamp, *stamp_file(book / "S.one"));
    EXPECT_NE(file_identity(copy->image), file_identity(image));

    // Another writer changed the file: the queued edits are not over it yet.
    Bytes changed = image;
    // One bit within the first 1024 bytes is enough to give the file another stamp than the
    // cache's base, though its length is unchanged.
    changed[1023] ^= 1;
    write(book / "S.one", changed);
    auto refused = copied(storage, "S.one", replica());
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().is(Sentence::StillSyncing)) << refused.error();
}

TEST_F(Copying, RefusalsOfTheCacheTheThreadAndTheFile) {
    // 1000 bytes is 24 short of the 1024-byte header. This step and the missing file run before
    // any edit is queued, so the errors come from the file itself.
    write(book / "short.one", Bytes(1000, 0));
    auto truncated = copied(storage, "short.one", replica());
    ASSERT_FALSE(truncated.has_value());
    // The stamp cannot be taken of a file shorter than a header.
    EXPECT_EQ(truncated.error().io_error()->kind, IoKind::UnexpectedEof);

    auto missing = copied(storage, "gone.one", replica());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().io_error()->kind, IoKind::NotFound);

    // This edit stays queued for the rest of the test; from here on only the state of the section
    // thread changes, while the file stays valid.
    ASSERT_TRUE(replica().apply("me", testing::color_edit(7)).has_value());
    // Held elsewhere, so the section cannot settle its reopen.
    testing::LockHeld held(started->cache);
    testing::make_reopening(started->thread());
    auto reopening = copied(storage, "S.one", replica());
    ASSERT_FALSE(reopening.has_value());
    // The section thread answers that the edits wait; either way the copy waits too.
    EXPECT_EQ(reopening.error().io_error()->kind, IoKind::WouldBlock) << reopening.error();

    // The thread's own failure text must reach the caller unchanged, under the general error kind.
    testing::make_failed(started->thread(), "the disk went away");
    auto failed = copied(storage, "S.one", replica());
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().io_error()->kind, IoKind::Other);
    EXPECT_EQ(failed.error().to_string(), "the disk went away");

    // Stopping comes last, since the earlier steps need a running thread to put into their states.
    started->thread().stop();
    auto stopped = copied(storage, "S.one", replica());
    ASSERT_FALSE(stopped.has_value());
    EXPECT_TRUE(stopped.error().is(Sentence::ThreadStopped)) << stopped.error();
}

// The titles of the pages a protected image shows when opened with `password`.
std::optional<std::vector<std::string>> pages_with(const Bytes& image,
                                                   const std::string& password) {
    // Any step that fails gives nullopt, so a wrong password and an unreadable image look alike;
    // an empty list means the section opened but has no pages.
    auto file = onestore::section::ReadOnly::parse(image);
    if (!file) return std::nullopt;
    auto key = file->key(password);
    if (!key) return std::nullopt;
    // Declared before the section that is unlocked into it, so it is destroyed after it.
    onestore::section::Arena arena;
    auto section = onestore::section::Section::unlock(arena, image, *key);
    if (!section) return std::nullopt;
    auto pages = section->pages();
    if (!pages) return std::nullopt;
    std::vector<std::string> titles;
    for (const auto& entry : *pages) {
        auto page = section->page(entry.space);
        if (!page) return std::nullopt;
        titles.push_back(page->title);
    }
    return titles;
}

TEST(CopyingProtected, AnUnlockedSectionIsCopiedUnderItsOwnKey) {
    auto key = onestore::protected_::Key::create("correct horse");
    ASSERT_TRUE(key.has_value());
    // The null key stands for the unprotected source, the second key is the one to protect it
    // with.
    auto locked = onestore::protected_::rekey(testing::small_section(), nullptr, &*key);
    ASSERT_TRUE(locked.has_value()) << locked.error().to_string();
    const auto before = pages_with(*locked, "correct horse");
    ASSERT_TRUE(before.has_value());
    // Without a page to compare, the equality check on the copy would prove little.
    ASSERT_FALSE(before->empty());

    ScratchFolder book;
    write(book / "P.one", *locked);
    Directory storage{book.path()};
    ScratchFolder caches;
    Connection connection = testing::cache_with_base(caches / "p.sqlite", *locked);
    // The replica gets the key itself, not the password, and takes over the connection, which must
    // not be used afterwards.
    auto replica = Replica::start(std::move(connection), *key, section_thread::Services{});
    ASSERT_TRUE(replica.has_value()) << replica.error();

    auto copy = copied(storage, "P.one", **replica);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_NE(file_identity(copy->image), file_identity(*locked));
    // `before` holds a value, so equality also requires that the copy opens with the old password,
    // with the same titles in the same order.
    EXPECT_EQ(pages_with(copy->image, "correct horse"), before);
    // Shows the copy is still protected and was not written out in plain form.
    EXPECT_EQ(pages_with(copy->image, "wrong"), std::nullopt);
}

}  // namespace
}  // namespace notebook::session
