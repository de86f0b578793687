// Failures worded for the user: the system's error numbers to their kinds and sentences, errors
// the program made with a kind, the kind found inside a notebook error, and the file-time clock.

#include <gtest/gtest.h>

#include <cerrno>

#include "quillmere/plain.hpp"

#include "onestore/vocabulary/kinds/format.hpp"

namespace quillmere {
namespace {

// The path is fixed because the tests here look only at the error number. No expected sentence
// contains it, so a plain() that let the path into its text would fail every comparison built on
// this helper.
[[nodiscard]] Error from_errno(int code) {
    return Error::io(base::os::Error::from_code(code), "/notes/Plan.one");
}

TEST(Plain, EachErrorNumbersSentence) {
    // Sentences that name the thing are spelled with "page", the noun the loop below passes. The
    // server, name and disk sentences have no place for a noun and read the same whatever is
    // passed.
    const std::string moved = "This page was moved or deleted.";
    const std::string permission = "You don't have permission to use this page.";
    const std::string server =
        "The server can't be reached. Check your connection, then try again.";
    const std::string name = "Something with that name is already there. Choose another name.";
    const std::string busy = "This page is in use. Try again in a moment.";
    const std::string full = "The disk is full. Free up space, then try again.";
    const std::string wrong = "Something went wrong with this page. Try again.";
    struct Case {
        int code;
        IoKind kind;
        // A reference to one of the strings above, so those must outlive the table. Rows that
        // share a sentence share one string.
        const std::string& sentence;
    };
    // Several numbers may fall into one kind, and several kinds into one sentence. EACCES and
    // EPERM are both PermissionDenied, while EROFS keeps a kind of its own, yet all three read as
    // the permission sentence. A new row needs both columns chosen.
    const Case cases[] = {
        {ENOENT, IoKind::NotFound, moved},
        {EACCES, IoKind::PermissionDenied, permission},
        {EPERM, IoKind::PermissionDenied, permission},
        {EROFS, IoKind::ReadOnlyFilesystem, permission},
        {ECONNREFUSED, IoKind::ConnectionRefused, server},
        {ECONNRESET, IoKind::ConnectionReset, server},
        {EHOSTUNREACH, IoKind::HostUnreachable, server},
        {ENETUNREACH, IoKind::NetworkUnreachable, server},
        {ECONNABORTED, IoKind::ConnectionAborted, server},
        {ENOTCONN, IoKind::NotConnected, server},
        {ENETDOWN, IoKind::NetworkDown, server},
        {EPIPE, IoKind::BrokenPipe, server},
        {ETIMEDOUT, IoKind::TimedOut, server},
        {EEXIST, IoKind::AlreadyExists, name},
        {EAGAIN, IoKind::WouldBlock, busy},
        {EBUSY, IoKind::ResourceBusy, busy},
        {ETXTBSY, IoKind::ResourceBusy, busy},
        {ENOSPC, IoKind::StorageFull, full},
        {EDQUOT, IoKind::QuotaExceeded, full},
        {EMFILE, IoKind::TooManyOpenFiles, wrong},
        {ENOMEM, IoKind::OutOfMemory, wrong},
        {EXDEV, IoKind::CrossesDevices, wrong},
        {EINVAL, IoKind::InvalidInput, wrong},
        {ENAMETOOLONG, IoKind::InvalidFilename, wrong},
        {ENOTEMPTY, IoKind::DirectoryNotEmpty, wrong},
        {EISDIR, IoKind::IsADirectory, wrong},
        {EIO, IoKind::InputOutput, wrong},
        {ELOOP, IoKind::FilesystemLoop, wrong},
        {EADDRINUSE, IoKind::AddressInUse, wrong},
        // No kind of its own (as a sharing violation on Windows).
        {ENOLCK, IoKind::Uncategorized, wrong},
        {EBADMSG, IoKind::Uncategorized, wrong},
    };
    for (const Case& c : cases) {
        // The kind is checked apart from the sentence, since many kinds share the general sentence
        // and a wrong kind among them would not show in the text. The number is printed because
        // the loop goes on after a failed row.
        EXPECT_EQ(kind_of_errno(c.code), c.kind) << c.code;
        EXPECT_EQ(plain(from_errno(c.code), "page"), c.sentence) << c.code;
    }
}

TEST(Plain, ANounGoesWhereTheSentenceHasOne) {
    EXPECT_EQ(plain(from_errno(ENOENT), "section"), "This section was moved or deleted.");
    // This sentence has no noun in it, so "section" leaves it just as it is for a page.
    EXPECT_EQ(plain(from_errno(EEXIST), "section"),
              "Something with that name is already there. Choose another name.");
}

TEST(Plain, AnErrorTheProgramMadeHasTheKindItWasMadeWith) {
    // Kind Other is the case where the error's own message reaches the user word for word, and the
    // noun is not used.
    const Error other =
        Error::io(base::os::Error::with(base::os::Kind::Other, "The cache is gone"));
    EXPECT_EQ(io_kind(other), IoKind::Other);
    EXPECT_EQ(plain(other, "page"), "The cache is gone");
    // With a kind that has a sentence, that sentence wins and the message "held" is not shown. The
    // result is the same as for EAGAIN, which maps to WouldBlock too.
    const Error busy = Error::io(base::os::Error::with(base::os::Kind::WouldBlock, "held"));
    EXPECT_EQ(plain(busy, "page"), "This page is in use. Try again in a moment.");
    // InvalidData has no sentence of its own and gets the general one. Its message "bad" is
    // dropped, unlike the message of an Other error.
    const Error damaged = Error::io(base::os::Error::with(base::os::Kind::InvalidData, "bad"));
    EXPECT_EQ(plain(damaged, "page"), "Something went wrong with this page. Try again.");
}

TEST(Plain, TheKindInsideANotebookErrorOrNone) {
    // The system error sits two layers deep here, in a notebook error inside the program's error,
    // and io_kind has to reach through both.
    const Error missing = Error::notebook(notebook::Error::io(base::os::Error::from_code(ENOENT)));
    EXPECT_EQ(io_kind(missing), IoKind::NotFound);
    EXPECT_EQ(plain(missing, "page"), "This page was moved or deleted.");
    // An error from the remote side is built by a different function than a local one, but its
    // kind must be found in the same way.
    const Error remote =
        Error::notebook(notebook::Error::remote_io(base::os::Error::from_code(ETIMEDOUT)));
    EXPECT_EQ(plain(remote, "section"),
              "The server can't be reached. Check your connection, then try again.");
    // No I/O error inside: a format error says the thing is damaged, its offset left to the
    // log; the program's own sentence stays as it is.
    const Error document =
        Error::notebook(notebook::Error::document({onestore::store::FormatKind::Truncated, 0x40}));
    // No value is not the same as Uncategorized. That kind means an I/O error whose number has no
    // kind, while nullopt means there is no I/O error inside at all.
    EXPECT_EQ(io_kind(document), std::nullopt);
    EXPECT_EQ(plain(document, "page"), "This page is damaged and can't be read.");
    EXPECT_EQ(plain(Error::plain(Sentence::HomeNotSet), "page"), "HOME is not set.");
    // The same format error without the notebook layer around it gets the same wording, here with
    // the other noun.
    EXPECT_EQ(plain(Error::store({onestore::store::FormatKind::Truncated, 0x40}), "section"),
              "This section is damaged and can't be read.");
}

TEST(Plain, FileTimeCountsFrom1601AndNeverBefore1970) {
    const std::uint64_t now = filetime();
    EXPECT_GT(now, UNIX_EPOCH_TICKS);
    // 2020-01-01 lies behind us; 2200-01-01 ahead.
    EXPECT_GT(now, UNIX_EPOCH_TICKS + std::uint64_t{1577836800} * 10000000);
    // Times are counted in ticks of 100 ns, so seconds are multiplied by 10,000,000. The products
    // are far beyond 32 bits, which is why the seconds are given as 64-bit values before
    // multiplying.
    EXPECT_LT(now, UNIX_EPOCH_TICKS + std::uint64_t{7258118400} * 10000000);
    // Two readings may fall within one tick, so the later one may equal the earlier.
    EXPECT_LE(now, filetime());
    using std::chrono::seconds;
    // One day before 1970 gives the tick count of 1970 itself: earlier times are held at that
    // bound and do not count below it.
    EXPECT_EQ(filetime_of(seconds(-86400)), UNIX_EPOCH_TICKS);
    EXPECT_EQ(filetime_of(seconds(0)), UNIX_EPOCH_TICKS);
    // One second is 10,000,000 ticks and 250 ns are 2.5 ticks. The half tick is cut off, not
    // rounded up, which leaves 10,000,002.
    EXPECT_EQ(filetime_of(seconds(1) + std::chrono::nanoseconds(250)), UNIX_EPOCH_TICKS + 10000002);
}

}  // namespace
}  // namespace quillmere
