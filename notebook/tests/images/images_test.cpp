/*
 * Checks the storage of section images in the SQLite cache, where an image is cut into numbered
 * chunks in the table base or remote, picked by a bool. The tests store bytes with write, then
 * fetch them whole with read or as a length and header with stamp, and count rows by SQL on the
 * same connection to see what was really stored. Damaged rows are planted by raw SQL before the
 * cache is opened. The last test repeats the round trip with real sections.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/tests/support/caches.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace notebook::images {
namespace {

using base::testing::ScratchFolder;
using Bytes = std::vector<std::uint8_t>;

// The i * 7 term alone repeats every 256 bytes, which would make all full chunks alike; i / 251
// breaks that. With seed 1, byte 0 is 1 and byte 16384 is 1 + 0 + 65 = 66, so swapped chunks would
// not read back equal.
Bytes pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + i / 251);
    }
    return bytes;
}

// A failed query is reported here and yields -1, which no count or length can equal, so the
// caller's comparison fails too.
std::int64_t integer(Connection& connection, const std::string& sql) {
    auto value = connection.query_integer(sql);
    EXPECT_TRUE(value.has_value()) << sql;
    return value.value_or(-1);
}

// SQLite counts the rows inserted, updated or deleted since the connection opened, and a SELECT
// adds nothing. The difference between two calls is therefore the number of rows written between
// them.
std::int64_t changes(Connection& connection) {
    return integer(connection, "SELECT total_changes()");
}

class Images : public ::testing::Test {
  protected:
    ScratchFolder folder;
    // Declared after folder because it opens a file in it; members are destroyed in reverse order,
    // so the connection closes before the folder goes.
    Connection connection = testing::open_cache(folder / "cache.sqlite");
};

TEST_F(Images, RoundTripInWholeChunksWithTheirStamp) {
    // The sizes sit on both sides of 1024, where stamps begin, and of the 16384-byte chunk: 16384
    // fills one chunk and 16385 needs a second for its last byte.
    const struct {
        std::size_t size;
        std::int64_t chunks;
    } cases[] = {{1, 1},     {1023, 1},  {1024, 1},  {16383, 1},
                 {16384, 1}, {16385, 2}, {49152, 3}, {3 * 16384 + 5, 4}};
    for (const bool remote : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.size) + (remote ? " remote" : " base"));
            // Neighbouring sizes get different seeds (16383 gives 255, 16384 gives 0), so bytes
            // left over from the previous row's image would show.
            const Bytes image = pattern(c.size, static_cast<std::uint8_t>(c.size));
            ASSERT_TRUE(write(connection, remote, image).has_value());
            const std::string table = remote ? "remote" : "base";
            EXPECT_EQ(integer(connection, "SELECT count(*) FROM " + table), c.chunks);
            EXPECT_EQ(integer(connection, "SELECT length(bytes) FROM " + table + " WHERE chunk=0"),
                      static_cast<std::int64_t>(std::min(c.size, CHUNK)));
            auto back = read(connection, remote);
            ASSERT_TRUE(back.has_value());
            // The outer value tells failure from success, the inner one whether an image is stored
            // at all; hence the double dereference below.
            ASSERT_TRUE(back->has_value());
            EXPECT_TRUE(**back == image);
            auto stamped = stamp(connection, remote);
            // A stamp needs at least 1024 bytes, although read returns shorter images whole.
            if (c.size < 1024) {
                ASSERT_FALSE(stamped.has_value());
                EXPECT_TRUE(stamped.error().is(Sentence::DamagedImage));
            } else {
                ASSERT_TRUE(stamped.has_value() && stamped->has_value());
                EXPECT_EQ((*stamped)->length, c.size);
                EXPECT_TRUE(std::equal((*stamped)->header.begin(), (*stamped)->header.end(),
                                       image.begin()));
            }
        }
    }
}

TEST_F(Images, RewritesStoreOnlyTheChunksThatChanged) {
    Bytes image = pattern(5 * CHUNK + 100);
    ASSERT_TRUE(write(connection, false, image).has_value());

    auto before = changes(connection);
    ASSERT_TRUE(write(connection, false, image).has_value());
    EXPECT_EQ(changes(connection), before) << "the same image stores nothing";

    // The flipped byte lies in chunk 2, so exactly one of the six rows may be written again.
    image[2 * CHUNK + 5] ^= 0xFF;
    before = changes(connection);
    ASSERT_TRUE(write(connection, false, image).has_value());
    EXPECT_EQ(changes(connection), before + 1);

    // Shorter: the surplus chunks go, the changed last chunk is stored.
    image.resize(2 * CHUNK + 7);
    // Six chunks become three: 0 and 1 stay as they were, and chunk 2 shrinks to 7 bytes, which
    // still include the flipped byte at offset 5.
    ASSERT_TRUE(write(connection, false, image).has_value());
    EXPECT_EQ(integer(connection, "SELECT count(*) FROM base"), 3);
    EXPECT_EQ(*base(connection), image);
    EXPECT_EQ(base_stamp(connection)->length, image.size());
}

TEST_F(Images, AnEmptyImageMeansNone) {
    ASSERT_TRUE(write(connection, false, pattern(40000)).has_value());
    ASSERT_TRUE(write(connection, false, Bytes{}).has_value());
    EXPECT_EQ(integer(connection, "SELECT count(*) FROM base"), 0);
    EXPECT_EQ(*read(connection, false), std::nullopt);
    EXPECT_EQ(*stamp(connection, false), std::nullopt);
    // Where read and stamp succeed with no value, base and base_stamp treat the missing image as
    // an error.
    EXPECT_TRUE(base(connection).error().is(Sentence::NoBaseImage));
    EXPECT_TRUE(base_stamp(connection).error().is(Sentence::NoBaseImage));
}

TEST_F(Images, ClearEmptiesTheRemoteAlone) {
    ASSERT_TRUE(write(connection, false, pattern(20000, 3)).has_value());
    ASSERT_TRUE(write(connection, true, pattern(30000, 4)).has_value());
    ASSERT_TRUE(clear(connection).has_value());
    EXPECT_EQ(*read(connection, true), std::nullopt);
    EXPECT_EQ(*base(connection), pattern(20000, 3));
}

enum class Stamped { Refused, None, Found };

// Chunks written behind the module's back, as damage would leave them.
TEST(DamagedImages, AreRefusedAndLeftAsTheyAre) {
    // The stamp follows chunk 0: none without it, refused when it is empty, too long or text.
    // Damage further on, such as a missing chunk 1, still leaves a stamp, while read refuses every
    // row here.
    const struct {
        const char* name;
        const char* rows;
        bool read_refused;
        // What stamp gives: refused, none, or a stamp.
        Stamped stamp;
    } cases[] = {
        {"chunks 0 and 2 without 1",
         "INSERT INTO base VALUES (0, zeroblob(16384)), (2, zeroblob(10));", true, Stamped::Found},
        {"no chunk 0", "INSERT INTO base VALUES (1, zeroblob(16384));", true, Stamped::None},
        {"a zero-length blob", "INSERT INTO base VALUES (0, zeroblob(0));", true, Stamped::Refused},
        {"a chunk longer than 16384", "INSERT INTO base VALUES (0, zeroblob(16385));", true,
         Stamped::Refused},
        {"a short chunk before the last",
         "INSERT INTO base VALUES (0, zeroblob(2000)), (1, zeroblob(5));", true, Stamped::Found},
        {"a chunk stored as text", "INSERT INTO base VALUES (0, 'not bytes');", true,
         Stamped::Refused},
        {"a last chunk stored as text",
         "INSERT INTO base VALUES (0, zeroblob(16384)), (1, 'tail');", true, Stamped::Found},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder folder;
        const auto path = folder / "cache.sqlite";
        testing::make_cache(path);
        // A table without STRICT can hold what a damaged file could.
        testing::run_raw(path, std::string("DROP TABLE base; CREATE TABLE base (chunk INTEGER "
                                           "PRIMARY KEY, bytes BLOB NOT NULL);") +
                                   c.rows);
        auto connection = connect(path);
        ASSERT_TRUE(connection.has_value());
        const auto rows = integer(*connection, "SELECT count(*) FROM base");
        auto image = read(*connection, false);
        ASSERT_EQ(!image.has_value(), c.read_refused);
        if (!image) {
            EXPECT_TRUE(image.error().is(Sentence::DamagedImage)) << image.error().debug();
        }
        auto stamped = stamp(*connection, false);
        switch (c.stamp) {
            case Stamped::Refused:
                ASSERT_FALSE(stamped.has_value());
                EXPECT_TRUE(stamped.error().is(Sentence::DamagedImage));
                break;
            case Stamped::None:
                ASSERT_TRUE(stamped.has_value());
                EXPECT_EQ(*stamped, std::nullopt);
                break;
            case Stamped::Found:
                EXPECT_TRUE(stamped.has_value() && stamped->has_value());
        }
        // Neither read nor stamp may drop or add rows when it meets damage.
        EXPECT_EQ(integer(*connection, "SELECT count(*) FROM base"), rows);
    }
}

// Every real section, as the base and as the remote image of a cache.
TEST(RealSections, ReadBackByteForByteAndStampAsTheirHeadAndLength) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    ScratchFolder folder;
    // One cache serves all files, so each write replaces the previous section, and surplus chunks
    // of a longer one would spoil the next read.
    auto connection = testing::open_cache(folder / "cache.sqlite");
    std::size_t sections = 0;
    for (const auto& file : onestore::testing::store_files(".one")) {
        SCOPED_TRACE(file.string());
        ++sections;
        const Bytes bytes = base::testing::read_file(file);
        for (const bool remote : {false, true}) {
            // Here write runs inside a transaction its caller opened; the tests above call it
            // without one, and both must work.
            ASSERT_TRUE(connection.execute("BEGIN").has_value());
            ASSERT_TRUE(write(connection, remote, bytes).has_value());
            ASSERT_TRUE(connection.execute("COMMIT").has_value());
            auto back = read(connection, remote);
            ASSERT_TRUE(back.has_value() && back->has_value());
            EXPECT_TRUE(**back == bytes);
            auto stamped = stamp(connection, remote);
            ASSERT_TRUE(stamped.has_value() && stamped->has_value()) << stamped.error().debug();
            EXPECT_EQ((*stamped)->length, bytes.size());
            EXPECT_TRUE(
                std::equal((*stamped)->header.begin(), (*stamped)->header.end(), bytes.begin()));
        }
    }
    // Keeps the test from passing on an empty or nearly empty list of files.
    EXPECT_GT(sections, 20U);
}

}  // namespace
}  // namespace notebook::images
