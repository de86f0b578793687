// A notebook's structure lock: tried, never waited for, shared by the instance that replaces the
// notebook, released from whatever thread held it, and refused in the program's own words.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/library/structure.hpp"
#include "quillmere/plain.hpp"

namespace quillmere::library {
namespace {

namespace fs = std::filesystem;
using base::testing::ScratchFolder;

TEST(StructureLock, HeldOnceAcrossTheInstancesOfANotebookAndRefusedInOurWords) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder scratch;
    const fs::path folder = scratch / "Study Notes";
    fs::copy(base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes", folder,
             fs::copy_options::recursive);
    const Library old = Library::notebook(folder.string(), scratch / "cache");
    ASSERT_EQ(old.failure(), nullptr) << *old.failure();
    auto session = old.reopen();
    ASSERT_TRUE(session) << session.error().to_string();
    const Library renewed = Library::with(old, std::move(*session));
    const Library other = Library::create("elsewhere", "Elsewhere", scratch / "cache");

    auto held = StructureLock::try_hold(old.structure());
    ASSERT_TRUE(held);
    EXPECT_TRUE(held->holds(*renewed.structure()));

    // The renewed instance is the same notebook: refused, as the user reads it.
    const auto refused = StructureLock::try_hold(renewed.structure());
    ASSERT_FALSE(refused);
    ASSERT_NE(refused.error().io_error(), nullptr);
    EXPECT_EQ(refused.error().io_error()->kind, base::os::Kind::WouldBlock);
    EXPECT_EQ(plain(refused.error(), "page"), STRUCTURE_BUSY);
    // Another notebook's lock is its own.
    EXPECT_TRUE(StructureLock::try_hold(other.structure()));

    // A job lets go of it on its own thread.
    std::thread([held = std::move(*held)]() mutable { held.release(); }).join();
    EXPECT_FALSE(renewed.structure()->held());
    auto again = StructureLock::try_hold(renewed.structure());
    ASSERT_TRUE(again);
    // Dropped, it is free again; a moved-from holder releases nothing.
    StructureLock::Held moved = std::move(*again);
    *again = StructureLock::Held();
    EXPECT_TRUE(old.structure()->held());
    moved = StructureLock::Held();
    EXPECT_FALSE(old.structure()->held());
}

}  // namespace
}  // namespace quillmere::library
