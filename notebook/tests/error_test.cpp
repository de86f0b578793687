/*
 * Pins down how notebook errors read and how callers tell them apart. The tests build values with
 * the factory functions of Error and check the user text, the debug form, the wrapped cause and
 * the predicates. Most cases sit in tables walked under a SCOPED_TRACE, so a failure names its
 * row. The last test passes raw errors through in_our_words, which rewords certain disk and
 * contention failures and returns others equal to what it got. Expected sentences are written out
 * literally, so a change of wording needs a change of its row.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "notebook/error.hpp"

#include "onestore/vocabulary/kinds/format.hpp"

namespace notebook {
namespace {

using onestore::commit::CommitError;
using onestore::commit::CommitState;
using onestore::store::FormatKind;

// One row of the table: an error with its exact user text, the start of its debug form, and what
// source() must return. An empty cause asserts that there is none; it does not skip the check.
struct Form {
    const char* name;
    Error error;
    std::string text;
    std::string debug_start;
    std::optional<Cause> cause;
};

TEST(NotebookError, TextDebugFormAndCauseOfEveryKind) {
    const IoError disk = IoError::from_code(5);
    // The offset shows up in two bases: the user text prints it as 0x1a40, the debug form as
    // decimal 6720.
    const onestore::store::Error truncated{FormatKind::Truncated, 0x1a40};
    const std::vector<Form> forms = {
        {"database", Error::database({5, "database is locked"}), "database is locked",
         "Database(SqliteFailure(Error { code: 5", std::nullopt},
        {"io sentence", Error::io(Sentence::CacheReopens), "The cache reopens once it can",
         "Io(Error { kind: WouldBlock", std::nullopt},
        {"io from the system", Error::io(disk), "Input/output error (os error 5)",
         "Io(Error { kind: Other, code: 5", std::nullopt},
        {"document", Error::document(truncated), "Truncated structure at byte 0x1a40",
         "Document(Error { offset: 6720", std::nullopt},
        {"document at 0", Error::document({FormatKind::Truncated, 0}),
         "Truncated structure at byte 0x0", "Document(", std::nullopt},
        {"remote", Error::remote(CommitError{CommitState::Unknown, disk}),
         "Unknown: Input/output error (os error 5)", "Remote(CommitError { state: Unknown",
         Cause{disk}},
        {"remote io", Error::remote_io(IoError::with(IoKind::NotFound, "Section file is gone")),
         "Section file is gone", "RemoteIo(Error { kind: NotFound", std::nullopt},
        {"discovery",
         Error::discovery(discover::Error("Directory changed during discovery: Notes", disk)),
         "Directory changed during discovery: Notes", "Discovery(Error { message:", Cause{disk}},
        {"rejected",
         Error::rejected(
             onestore::op::OpError::structure_changed("The page changed while it moved.")),
         "The page changed while it moved.", "Rejected(StructureChanged", std::nullopt},
        {"asset changed", Error::asset_changed(),
         "External payload identity now refers to different bytes", "AssetChanged", std::nullopt},
        {"password", Error::protected_(onestore::protected_::Error::password_mismatch()),
         "The password did not match the section verifier", "Protected(PasswordMismatch)",
         std::nullopt},
        {"invalid protection", Error::protected_(onestore::protected_::Error::invalid(truncated)),
         "Truncated structure at byte 0x1a40", "Protected(Invalid(", Cause{truncated}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        EXPECT_EQ(form.error.to_string(), form.text);
        // With a start position of 0, rfind can match only at the very beginning, so this is a
        // prefix test. The tail of the debug form stays unchecked.
        EXPECT_EQ(form.error.debug().rfind(form.debug_start, 0), 0U) << form.error.debug();
        EXPECT_EQ(form.error.source(), form.cause);
    }
    // The loop compares prefixes only, so the whole form is checked here. With no wrapped value to
    // set on its own line, the pretty form equals the plain one.
    EXPECT_EQ(Error::asset_changed().debug(), "AssetChanged");
    EXPECT_EQ(Error::asset_changed().debug(true), "AssetChanged");
}

TEST(NotebookError, PrettyDebugPutsTheWrappedValueOnItsOwnLine) {
    const auto error = Error::io(Sentence::EditsWait);
    // The inner text comes from IoError's own debug(), so this fixes just the wrapping: a line
    // break, four spaces of indent, a trailing comma and the closing bracket.
    EXPECT_EQ(error.debug(true),
              "Io(\n    " + IoError::with(IoKind::WouldBlock, "Edits wait to be written").debug() +
                  ",\n)");
}

// The sentences callers tell apart by their I/O kind.
TEST(NotebookError, SentencesCarryTheirIoKind) {
    const struct {
        Sentence sentence;
        const char* text;
        IoKind kind;
    } cases[] = {
        {Sentence::ThreadStopped, "The section thread stopped", IoKind::Other},
        {Sentence::ThreadPanicked, "The section thread panicked", IoKind::Other},
        {Sentence::CacheReopens, "The cache reopens once it can", IoKind::WouldBlock},
        {Sentence::EditsWait, "Edits wait to be written", IoKind::WouldBlock},
        {Sentence::UnsupportedLocking, "Unsupported cache locking or journal mode",
         IoKind::InvalidData},
        {Sentence::SynchronizationUnavailable, "Required cache synchronization is unavailable",
         IoKind::Unsupported},
        {Sentence::DamagedImage, "Damaged cached image", IoKind::InvalidData},
        {Sentence::SealedDoesNotOpen, "A sealed queue row does not open under the section's key",
         IoKind::InvalidData},
        {Sentence::RandomFailed, "System random source failed", IoKind::Other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto error = Error::io(c.sentence);
        EXPECT_EQ(error.kind(), Error::Kind::Io);
        EXPECT_EQ(error.to_string(), c.text);
        ASSERT_NE(error.io_error(), nullptr);
        EXPECT_EQ(error.io_error()->kind, c.kind);
        EXPECT_TRUE(error.is(c.sentence));
        EXPECT_FALSE(error.source().has_value());
    }
    // Both sentences carry WouldBlock, so is() has to compare the sentence and not just the I/O
    // kind. The next check has the same kind and words as EditsWait but is built by remote_io, and
    // must not match either.
    EXPECT_FALSE(Error::io(Sentence::EditsWait).is(Sentence::CacheReopens));
    EXPECT_FALSE(Error::remote_io(IoError::with(IoKind::WouldBlock, "Edits wait to be written"))
                     .is(Sentence::EditsWait));
}

TEST(NotebookError, BusyIsTheSqliteCodeWhateverTheExtendedCode) {
    EXPECT_TRUE(Error::database({5, "database is locked"}).is_busy());
    // SQLite keeps the primary code in the low byte of an extended code: 5 | (2 << 8) is 517, and
    // 517 & 0xFF is 5 again. Code 6 is a different primary code, however similar its text.
    EXPECT_TRUE(Error::database({5 | (2 << 8), "database is locked"}).is_busy());
    EXPECT_FALSE(Error::database({6, "database table is locked"}).is_busy());
    EXPECT_FALSE(Error::io(Sentence::CacheReopens).is_busy());
}

}  // namespace
}  // namespace notebook

namespace notebook {
namespace {

// Failures whose text is SQLite's or the system's reach the user in our words, exactly these; the
// rest stay as they are.
TEST(NotebookError, RawFailuresAreToldInOurWords) {
    const auto commit = [](CommitState state, IoError error) {
        return Error::remote(CommitError{state, std::move(error)});
    };
    // Code 28 arrives both inside a failed commit and as a plain remote I/O error, and both must
    // give the same sentence. The cache's full disk comes from SQLite and has a sentence of its
    // own, since another disk may need the space.
    const struct {
        const char* name;
        Error error;
        std::string said;
        IoKind kind;
    } cases[] = {
        {"cache disk full", Error::database({13, "database or disk is full"}),
         "The disk that holds the cache is full; free some space to go on editing", IoKind::Other},
        {"section disk full", commit(CommitState::NotCommitted, IoError::from_code(28)),
         "The disk that holds the section file is full; the edits stay in the cache until it has "
         "room",
         IoKind::Other},
        {"section disk full on reading", Error::remote_io(IoError::from_code(28)),
         "The disk that holds the section file is full; the edits stay in the cache until it has "
         "room",
         IoKind::Other},
        {"two writers committing", commit(CommitState::NotCommitted, IoError::from_code(11)),
         "Another Quillmere is writing the section file; the edits follow once it is done",
         IoKind::WouldBlock},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Error said = in_our_words(c.error);
        EXPECT_EQ(said.to_string(), c.said);
        // The reworded error must carry an I/O error whatever it was made from, even a database
        // one. ASSERT stops the test here because the next line dereferences the pointer.
        ASSERT_NE(said.io_error(), nullptr);
        EXPECT_EQ(said.io_error()->kind, c.kind);
        // The raw failure stays as the cause, for the log.
        EXPECT_TRUE(said.source().has_value());
    }
    // Code 11 is reworded above under NotCommitted but kept here under Unknown, so the commit
    // state decides along with the code.
    for (const Error& kept : {Error::io(Sentence::CacheReopens), Error::database({5, "locked"}),
                              commit(CommitState::Unknown, IoError::from_code(11))}) {
        EXPECT_EQ(in_our_words(kept), kept) << kept;
    }
}

}  // namespace
}  // namespace notebook
