// The background listing and the remote wrapper that reuses the folder scan's bytes.

#include <gtest/gtest.h>

#include "notebook/background/discovered.hpp"
#include "notebook/sync/awaited.hpp"

namespace notebook::background {
namespace {

// A remote that answers from fixed values and counts the calls.
class Counted final : public sync::Remote {
  public:
    // Differs in size and fill from the scanned images below, so a result shows whether the file
    // or the scan served a read.
    std::expected<Bytes, IoError> bytes = Bytes(2048, 1);
    // Starts as a successful default stamp, not an error.
    std::expected<Stamp, IoError> stamped;
    int reads = 0;
    int stamps = 0;

    [[nodiscard]] std::expected<std::vector<std::uint8_t>, IoError> read() override {
        ++reads;
        return bytes;
    }
    [[nodiscard]] std::expected<Stamp, IoError> stamp() override {
        ++stamps;
        return stamped;
    }
    [[nodiscard]] bool commits_here() const override { return true; }
    [[nodiscard]] std::expected<void, sync::CommitError> publish(
        const onestore::commit::Transaction&) override {
        ++published;
        return {};
    }
    [[nodiscard]] std::expected<onestore::commit::HeaderBytes, sync::CommitError> confirm(
        const Stamp&, std::span<const onestore::commit::Patch>) override {
        ++confirmed;
        return onestore::commit::HeaderBytes{};
    }
    int published = 0;
    int confirmed = 0;
};

// The default size is long enough for the wrapper to keep the image; the 100-byte one below is
// not.
Bytes image(std::uint8_t fill, std::size_t size = 4096) {
    return Bytes(size, fill);
}

TEST(Listing, EveryFolderOnceInOrderAFailedOneEmpty) {
    // With no folders the lister must not be called at all, so the callback itself fails the test.
    EXPECT_TRUE(list({}, [](std::string_view) -> discover::IoResult<std::vector<discover::Entry>> {
                    ADD_FAILURE() << "nothing to list";
                    return {};
                }).empty());
    // Records the order of the calls, which the returned listing alone could not show.
    std::vector<std::string> asked;
    const discover::Entry entry{"A.one", discover::EntryKind::File, 10, 20};
    const auto listing =
        list({"b", "a", "c"},
             [&](std::string_view folder) -> discover::IoResult<std::vector<discover::Entry>> {
                 asked.emplace_back(folder);
                 // One refused folder in the middle must not stop the listing: "c" is still asked
                 // after it.
                 if (folder == "b")
                     return std::unexpected(IoError{IoKind::PermissionDenied, 13, {}});
                 return std::vector<discover::Entry>{entry};
             });
    // Given as b, a, c, the folders are asked in sorted order, each once.
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
    // The failed folder keeps its key with no entries, so it is present in the listing but looks
    // the same as an empty one.
    EXPECT_EQ(listing, (Listing{{"a", {entry}}, {"b", {}}, {"c", {entry}}}));
}

// The scan's bytes serve the first read while their stamp is the one known; any later read,
// and a read after the file's stamp moved, goes to the file.
TEST(Discovered, TheScansBytesServeOneReadWhileTheFileIsUnchanged) {
    Counted remote;
    const Bytes scanned = image(5);
    Discovered discovered(remote, stamp_of(scanned), scanned);
    // This read uses up the scan's bytes without touching the remote; the next one has to reach
    // the file, which raises the count to 1.
    EXPECT_EQ(discovered.read(), scanned);
    EXPECT_EQ(remote.reads, 0);
    EXPECT_EQ(discovered.read(), Bytes(2048, 1));
    EXPECT_EQ(remote.reads, 1);

    Counted moved;
    // The file now reports the stamp of a different image than the one scanned.
    moved.stamped = stamp_of(image(6));
    Discovered after(moved, stamp_of(scanned), scanned);
    // Asking for the stamp is what moves the known one. From then on the kept bytes no longer
    // match it, so even the first read goes to the file.
    EXPECT_EQ(after.stamp(), stamp_of(image(6)));
    EXPECT_EQ(after.known(), stamp_of(image(6)));
    EXPECT_EQ(after.read(), Bytes(2048, 1));
    EXPECT_EQ(moved.reads, 1);

    // Publishing goes to the file untouched.
    EXPECT_TRUE(discovered.commits_here());
    EXPECT_TRUE(discovered.publish(onestore::commit::Transaction{}).has_value());
    // The counts are checked on the remote itself, since both calls would look successful even if
    // the wrapper answered them alone.
    EXPECT_TRUE(discovered.confirm(stamp_of(scanned)).has_value());
    EXPECT_EQ(remote.published, 1);
    EXPECT_EQ(remote.confirmed, 1);

    // Shorter than a header: never kept.
    Counted short_remote;
    // The stamp matches these 100 bytes, so only their length can send the read to the file.
    Discovered short_image(short_remote, stamp_of(image(5, 100)), image(5, 100));
    EXPECT_EQ(short_image.read(), Bytes(2048, 1));
    EXPECT_EQ(short_remote.reads, 1);
}

TEST(Discovered, AFailedStampKeepsTheKnownOne) {
    Counted remote;
    remote.stamped = std::unexpected(IoError{IoKind::NotFound, 2, "gone"});
    const Bytes scanned = image(5);
    Discovered discovered(remote, stamp_of(scanned), scanned);
    // The error reaches the caller unchanged.
    EXPECT_EQ(discovered.stamp(), remote.stamped);
    EXPECT_EQ(discovered.known(), stamp_of(scanned));
    // A failed stamp is no proof that the file changed, so the scan's bytes still serve the first
    // read.
    EXPECT_EQ(discovered.read(), scanned);
    EXPECT_EQ(remote.reads, 0);
}

TEST(Awaited, PassesTheRemotesAnswerThroughOnce) {
    Counted remote;
    // A failed read and a successful stamp cover both kinds of answer.
    remote.bytes = std::unexpected(IoError{IoKind::PermissionDenied, 13, "no entry"});
    remote.stamped = stamp_of(image(3));
    // Blocking here is allowed because the test's thread never called `refuse_waits`. Whole
    // results are compared, so the error's kind, code and message must all survive.
    EXPECT_EQ(task::complete(sync::awaited(remote, sync::READ)), remote.bytes);
    // Exactly one call: a failed read is not tried again.
    EXPECT_EQ(remote.reads, 1);
    EXPECT_EQ(task::complete(sync::awaited(remote, sync::STAMP)), remote.stamped);
    EXPECT_EQ(remote.stamps, 1);
}

}  // namespace
}  // namespace notebook::background
