/*
 * Holds the notebook layer's fixed sentences and turns its error values into text for the user,
 * text for debugging, and causes. An Error pairs a kind with a variant value, and the factories in
 * the header keep the two matched, which the conversions here rely on when they pick the value by
 * kind. in_our_words replaces a full disk or a busy section file with one of the fixed sentences
 * and keeps the failure as the cause; log_raw then writes both texts to stderr if they differ. The
 * tables are indexed by enum value, so their order is part of the contract.
 */
#include "notebook/error.hpp"

#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include <sqlite3.h>

namespace notebook {

namespace {

// One row of the table: the words and the I/O kind raised with them. Error::is compares both, so
// changing either one changes which errors match a sentence.
struct Entry {
    std::string_view text;
    IoKind kind;
};

// Every sentence of the notebook layer, in the order of Sentence.
constexpr std::array SENTENCES = {
    Entry{"The section thread stopped", IoKind::Other},
    Entry{"The section thread panicked", IoKind::Other},
    Entry{"The cache reopens once it can", IoKind::WouldBlock},
    Entry{"Edits wait to be written", IoKind::WouldBlock},
    Entry{"The cache could not confirm a write", IoKind::Other},
    Entry{"A cached batch follows the open batch", IoKind::InvalidData},
    Entry{"An uncertain attempt is never rebased", IoKind::InvalidInput},
    Entry{"Remote snapshot belongs to another document", IoKind::InvalidInput},
    Entry{"Synchronization worker panicked", IoKind::Other},
    Entry{"Unsupported cache locking or journal mode", IoKind::InvalidData},
    Entry{"Required cache synchronization is unavailable", IoKind::Unsupported},
    Entry{"The cache cannot use write-ahead logging", IoKind::Unsupported},
    Entry{"The schema-15 cache holds edits without their batch", IoKind::InvalidData},
    Entry{"Damaged cached image", IoKind::InvalidData},
    Entry{"The cache has no base image", IoKind::InvalidData},
    Entry{"A queued edit names fewer payloads than it holds", IoKind::InvalidData},
    Entry{"A queued edit names more payloads than it holds", IoKind::InvalidData},
    Entry{"A queued payload is missing or damaged", IoKind::InvalidData},
    Entry{"A sealed queued edit is damaged", IoKind::InvalidData},
    Entry{"A queued edit has a negative row id", IoKind::InvalidData},
    Entry{"System random source failed", IoKind::Other},
    Entry{"A queued edit could not be sealed", IoKind::Other},
    Entry{"A sealed queue row is truncated", IoKind::InvalidData},
    Entry{"A sealed queue row does not open under the section's key", IoKind::InvalidData},
    Entry{"The cache could not make its last write durable", IoKind::WouldBlock},
    Entry{"The cache is read-only", IoKind::PermissionDenied},
    Entry{"Cache initialization found an existing database", IoKind::AlreadyExists},
    Entry{"Not a notebook cache", IoKind::InvalidData},
    Entry{"Cache integrity check failed", IoKind::InvalidData},
    Entry{"The new cache could not be written out in full", IoKind::Other},
    Entry{"", IoKind::InvalidData},
    Entry{"A path within the notebook has an empty, \".\", \"..\" or \"\\\" component",
          IoKind::InvalidInput},
    Entry{"The section changed while it moved", IoKind::Other},
    Entry{"Synchronization interval must be positive and representable", IoKind::InvalidInput},
    Entry{"Sections on a share open through Section::resume_smb", IoKind::Unsupported},
    Entry{"The section file lies outside the notebook folder", IoKind::PermissionDenied},
    Entry{"The section path names no file in a folder", IoKind::InvalidInput},
    Entry{"The section file is another file than the one its cache holds", IoKind::InvalidData},
    Entry{"The section is closed while it moves", IoKind::WouldBlock},
    Entry{"The section is closed", IoKind::Other},
    Entry{"A name cannot hold / \\ : * ? \" < > | or control characters, end in a dot or a "
          "space, or be a device name such as CON",
          IoKind::AlreadyExists},
    Entry{"The name OneNote_RecycleBin belongs to the notebook's recycle bin",
          IoKind::AlreadyExists},
    Entry{"The recycle bin keeps its name and place", IoKind::InvalidInput},
    Entry{"Edits to the section are still syncing", IoKind::WouldBlock},
    Entry{"The copy didn't read back as it was written", IoKind::InvalidData},
    Entry{"No free name is left in the folder", IoKind::AlreadyExists},
    Entry{"The section is open in another Quillmere window; close it there to edit it here",
          IoKind::WouldBlock},
    Entry{"The cache folder cannot be written", IoKind::PermissionDenied},
    Entry{"A file stands where the cache folder should be; move it away", IoKind::NotADirectory},
    Entry{"The cache folder was removed while the section opened; open it again",
          IoKind::NotFound},
    Entry{"The section is still closing; open it again in a moment", IoKind::WouldBlock},
    Entry{"The section did not answer in time", IoKind::WouldBlock},
    Entry{"A section session needs the sync pass that publishes its edits", IoKind::InvalidInput},
    Entry{"A section needs the codec of its edits", IoKind::InvalidInput},
    Entry{"The section file is damaged and cannot be opened", IoKind::InvalidData},
    Entry{"The section file is damaged; its cache keeps a copy with the queued edits, which "
          "Recover writes beside it",
          IoKind::InvalidData},
    Entry{"The section file is gone; its cache keeps the queued edits, which Recover writes "
          "back as a copy",
          IoKind::NotFound},
    Entry{"The notebook has no section file at this place", IoKind::NotFound},
    Entry{"Another program changed the section file; the edits stay in the cache until they are "
          "merged into it",
          IoKind::ResourceBusy},
    Entry{"The section file cannot be reached; the edits stay in the cache until it can",
          IoKind::NotFound},
    Entry{"The disk that holds the cache is full; free some space to go on editing",
          IoKind::Other},
    Entry{"The disk that holds the section file is full; the edits stay in the cache until it has "
          "room",
          IoKind::Other},
    Entry{"Another Quillmere is writing the section file; the edits follow once it is done",
          IoKind::WouldBlock},
    Entry{"Provide a new recovery archive filename", IoKind::InvalidInput},
    Entry{"Recovery export could not acquire the database snapshot", IoKind::WouldBlock},
    Entry{"Damaged working image", IoKind::InvalidData},
    Entry{"Only the oldest queued edit can hold an attempt", IoKind::InvalidData},
    Entry{"The converted page list differs from the cached one", IoKind::InvalidData},
    Entry{"Cached publication evidence is incomplete", IoKind::InvalidData},
    Entry{"The published transaction is not on the cached base image", IoKind::InvalidData},
    Entry{"A published edit has no receipt", IoKind::Other},
    Entry{"Password protected", IoKind::Unsupported},
    Entry{"Notebook transaction checksum damage", IoKind::InvalidData},
    // section rebuild
    Entry{"The queued edits changed while the section was rebuilt; the next pass rebuilds it "
          "again",
          IoKind::WouldBlock},
    // cache ownership
    Entry{"Another cache was made in this section's place while its cache was put back; the "
          "queued edits are kept in a copy beside it",
          IoKind::AlreadyExists},
};
// Catches a missing or surplus row, but not two rows in the wrong order: a new sentence must go to
// the same position in the enum and in the table. A sentence added at the end of the enum must
// also become LAST_SENTENCE.
static_assert(SENTENCES.size() == static_cast<std::size_t>(LAST_SENTENCE) + 1,
              "every sentence has its text");

constexpr std::array KIND_NAMES = {
    std::string_view{"Database"}, std::string_view{"Io"},           std::string_view{"Document"},
    std::string_view{"Remote"},   std::string_view{"RemoteIo"},     std::string_view{"Discovery"},
    std::string_view{"Rejected"}, std::string_view{"AssetChanged"}, std::string_view{"Protected"},
};
// Tied to Protected being the last kind. A kind added after it needs a name above and a new last
// kind here, or name would throw for it.
static_assert(KIND_NAMES.size() == static_cast<std::size_t>(Error::Kind::Protected) + 1);

// Indents the first line and whatever follows a line break by four spaces: "a\nb" becomes "    a\n
// b". Nested values that already span lines thus move to the right as a block.
std::string indented(std::string_view text) {
    std::string out = "    ";
    for (const char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

}  // namespace

// The view points into the constant table, so it stays valid for the whole run. A value outside
// the table makes at throw std::out_of_range instead of reading past the end.
std::string_view text(Sentence sentence) {
    return SENTENCES.at(static_cast<std::size_t>(sentence)).text;
}

IoKind io_kind(Sentence sentence) {
    return SENTENCES.at(static_cast<std::size_t>(sentence)).kind;
}

// These names are also the prefix of what Error::debug prints, so renaming one changes the debug
// text.
std::string_view name(Error::Kind kind) {
    return KIND_NAMES.at(static_cast<std::size_t>(kind));
}

// Code 0 means that no system error is attached: the message stands alone, or the name of the kind
// if it is empty. With a code, the message becomes a prefix to the system's text: "open" with code
// 2 gives "open: No such file or directory (os error 2)", and without a message the part before
// "No such" is left out.
std::string io_text(const IoError& error) {
    if (error.code == 0) {
        return error.message.empty() ? std::string(base::os::name(error.kind)) : error.message;
    }
    std::string text = error.message;
    if (!text.empty()) text += ": ";
    text += std::generic_category().message(error.code);
    text += " (os error " + std::to_string(error.code) + ")";
    return text;
}

namespace sqlite {

// sqlite3_errstr describes the code alone and needs no connection, so the text has no detail about
// the statement that failed.
Error Error::of_code(int code) {
    return Error{code, ::sqlite3_errstr(code)};
}

// SQLITE_DONE is what a statement returns when it has no further row, not a failure in SQLite's
// own terms. It serves here as the code for a query that had to give a row and gave none.
Error Error::no_rows() {
    return Error{SQLITE_DONE, "Query returned no rows"};
}

// Shows the primary and the full code side by side. In SQLite the primary code is the low byte of
// an extended one: 517 is 2 * 256 + 5, an extended form of SQLITE_BUSY (5).
std::string Error::debug() const {
    return "SqliteFailure(Error { code: " + std::to_string(primary()) +
           ", extended_code: " + std::to_string(code) + " }, Some(\"" + message + "\"))";
}

// Prints the message without the code; debug is the form that shows both numbers.
std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.message;
}

}  // namespace sqlite

// Io and RemoteIo hold the same type, so a pointer from here doesn't tell which of the two it is;
// callers that care must look at kind as well. As with the accessors below, the pointer refers
// into this Error and must not outlive it or an assignment to it.
const IoError* Error::io_error() const {
    return std::get_if<IoError>(&value_);
}
const onestore::store::Error* Error::document_error() const {
    return kind_ == Kind::Document ? std::get_if<onestore::store::Error>(&value_) : nullptr;
}
const onestore::commit::CommitError* Error::remote_error() const {
    return std::get_if<onestore::commit::CommitError>(&value_);
}
const discover::Error* Error::discovery_error() const {
    return std::get_if<discover::Error>(&value_);
}
const onestore::op::OpError* Error::rejected_error() const {
    return std::get_if<onestore::op::OpError>(&value_);
}
const onestore::protected_::Error* Error::protected_error() const {
    return std::get_if<onestore::protected_::Error>(&value_);
}

// A RemoteIo error never matches, even with the same words. The cause isn't compared, so an error
// made with io_because from a sentence's kind and text matches just like one made with io. Code 0
// is required because the fixed sentences are raised without a system code.
bool Error::is(Sentence sentence) const {
    const auto* io = kind_ == Kind::Io ? io_error() : nullptr;
    return io != nullptr && io->kind == io_kind(sentence) && io->code == 0 &&
           io->message == text(sentence);
}

bool Error::is_busy() const {
    const auto* database = database_error();
    // An Io error made with io_because may carry the SQLite failure as its cause, and rewording it
    // must not hide that the database was busy. A cause of another type leaves the pointer null,
    // and the answer is then false.
    if (database == nullptr && cause_) database = std::get_if<sqlite::Error>(&*cause_);
    return database != nullptr && database->is_busy();
}

// Picks the value by kind with std::get, which throws if the two don't match; the private
// constructor leaves that pairing to the factories. The switch has no default, so a compiler can
// warn when a new kind isn't handled, and the empty string at the end is only for a value outside
// the enum.
std::string Error::to_string() const {
    switch (kind_) {
        case Kind::Database:
            return std::get<sqlite::Error>(value_).message;
        case Kind::Io:
        case Kind::RemoteIo:
            return io_text(std::get<IoError>(value_));
        case Kind::Document:
            return std::get<onestore::store::Error>(value_).to_string();
        case Kind::Remote: {
            const auto& commit = std::get<onestore::commit::CommitError>(value_);
            // The commit state comes first, because the I/O text alone doesn't tell how far the
            // commit got.
            return std::string(onestore::commit::name(commit.state)) + ": " + io_text(commit.error);
        }
        case Kind::Discovery:
            return std::get<discover::Error>(value_).to_string();
        case Kind::Rejected:
            return std::get<onestore::op::OpError>(value_).to_string();
        case Kind::AssetChanged:
            return std::string(ASSET_CHANGED);
        case Kind::Protected:
            return std::get<onestore::protected_::Error>(value_).to_string();
    }
    return {};
}

std::string Error::debug(bool pretty) const {
    const std::string inner = std::visit(
        [](const auto& value) -> std::string {
            // std::monostate has no debug method, so the branch must be settled at compile time
            // for the visitor to build. It is the value of AssetChanged.
            if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::monostate>) {
                return {};
            } else {
                return value.debug();
            }
        },
        value_);
    std::string text(name(kind_));
    // Nothing is wrapped, so the bare name is printed, without parentheses.
    if (kind_ == Kind::AssetChanged) return text;
    // For an inner text X and the kind Io this gives "Io(", then X indented by four spaces and
    // followed by a comma, then ")" on a line of its own.
    if (pretty) return text + "(\n" + indented(inner) + ",\n)";
    return text + "(" + inner + ")";
}

// Goes one level down from the wrapped error, not to the wrapped error itself, whose text
// to_string already shows. A caller gets a copy, so the result doesn't depend on the lifetime of
// this Error.
std::optional<Cause> Error::source() const {
    switch (kind_) {
        case Kind::Remote:
            // Only the I/O part is handed on; the commit state stays with this error, as Cause has
            // no type for it.
            return Cause{std::get<onestore::commit::CommitError>(value_).error};
        case Kind::Discovery: {
            const auto& cause = std::get<discover::Error>(value_).source();
            if (!cause) return std::nullopt;
            // The discovery error has a variant of its own, so whichever alternative it holds is
            // wrapped again as a Cause.
            return std::visit([](const auto& inner) { return Cause{inner}; }, *cause);
        }
        case Kind::Protected: {
            const auto& error = std::get<onestore::protected_::Error>(value_);
            // Only the Invalid kind is asked for its inner error; the other kinds report no cause.
            if (error.kind() != onestore::protected_::Error::Kind::Invalid) return std::nullopt;
            return std::optional<Cause>(std::in_place, std::in_place_type<onestore::store::Error>,
                                        error.inner());
        }
        // Plain I/O errors wrap nothing further but what our own sentence explains; SQLite
        // errors, Document, Rejected and AssetChanged have no cause.
        case Kind::Io:
            // Empty unless the error was made with io_because.
            return cause_;
        default:
            return std::nullopt;
    }
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

namespace {

// Chooses the sentence for a failure, or none if its own text should stand. The same ENOSPC means
// different disks depending on the kind: Io stands for the cache's disk, while Remote and RemoteIo
// stand for the disk of the section file. The failure is copied into the cause, so the result
// doesn't refer to the argument.
std::optional<std::pair<Sentence, Cause>> own_sentence(const Error& error) {
    // Compares the primary code, so extended forms of SQLITE_FULL count too.
    if (const auto* database = error.database_error();
        database != nullptr && database->primary() == SQLITE_FULL) {
        return std::pair{Sentence::CacheDiskFull, Cause{*database}};
    }
    if (const auto* commit = error.remote_error()) {
        // Tested before the commit state, so a full disk is reported as such whatever state the
        // commit ended in.
        if (commit->error.code == ENOSPC) return std::pair{Sentence::SectionDiskFull, Cause{commit->error}};
        // Two writers committing at once: the lock is tried again, no failure.
        if (commit->state == onestore::commit::CommitState::NotCommitted &&
            (commit->error.kind == IoKind::WouldBlock || commit->error.code == EAGAIN)) {
            return std::pair{Sentence::FileBusy, Cause{commit->error}};
        }
    }
    // io_error can't be null here or in the next test, because both kinds hold an IoError.
    if (error.kind() == Error::Kind::RemoteIo && error.io_error()->code == ENOSPC) {
        return std::pair{Sentence::SectionDiskFull, Cause{*error.io_error()}};
    }
    if (error.kind() == Error::Kind::Io && error.io_error()->code == ENOSPC) {
        return std::pair{Sentence::CacheDiskFull, Cause{*error.io_error()}};
    }
    return std::nullopt;
}

}  // namespace

// A RemoteIo error with ENOSPC comes back as an Io error with the SectionDiskFull sentence and
// code 0, and its source is the original I/O error with its code. Callers that test the kind must
// therefore do so before this call. A second call changes nothing, because the new error has code
// 0 and matches none of the cases.
Error in_our_words(const Error& error) {
    auto own = own_sentence(error);
    if (!own) return error;
    // The code is set to 0 so that io_text shows the sentence alone, without a system text after
    // it, and so that Error::is recognizes it.
    return Error::io_because(IoError{io_kind(own->first), 0, std::string(text(own->first))},
                             std::move(own->second));
}

void log_raw(const Error& raw, const Error& said) {
    // Compares kind, value and cause, so an error that in_our_words returned unchanged writes
    // nothing.
    if (raw == said) return;
    // Puts the user's sentence first and the raw text in parentheses. The line is built whole and
    // written with one call, which keeps its parts together when several threads log.
    const std::string line = said.to_string() + " (" + raw.to_string() + ")\n";
    std::fputs(line.c_str(), stderr);
}

}  // namespace notebook
