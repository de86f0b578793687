#pragma once

// The one error value of the notebook layer. Every kind but AssetChanged wraps the error of the
// layer that detected the failure and shows that error's sentence unchanged; the notebook layer's
// own sentences (all of them, in one table) are Io errors whose I/O kind callers test: WouldBlock
// marks a transient state, InvalidData a cache whose content is not what it must be.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "base/os/error.hpp"
#include "notebook/discover/error.hpp"
#include "notebook/sqlite/error.hpp"
#include "onestore/commit/transaction.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/protected_/error.hpp"
#include "onestore/vocabulary/error.hpp"

namespace notebook {

using IoError = base::os::Error;
using IoKind = base::os::Kind;

// The notebook layer's fixed sentences, each with the I/O kind it is raised with.
enum class Sentence : std::uint8_t {
    // section replica and thread
    ThreadStopped,
    ThreadPanicked,
    CacheReopens,
    EditsWait,
    CacheNotConfirmed,
    BatchAfterOpen,
    UncertainNotRebased,
    OtherDocument,
    // sync worker
    WorkerPanicked,
    // cache connection
    UnsupportedLocking,
    SynchronizationUnavailable,
    NoWriteAhead,
    // schema
    EditsWithoutBatch,
    // cached images
    DamagedImage,
    NoBaseImage,
    // queued edits
    FewerPayloads,
    MorePayloads,
    PayloadDamaged,
    SealedEditDamaged,
    NegativeRowId,
    // sealing
    RandomFailed,
    SealFailed,
    SealedTruncated,
    SealedDoesNotOpen,
    // write-behind
    WriteNotDurable,
    CacheReadOnly,
    // opening and seeding
    ExistingDatabase,
    NotACache,
    IntegrityFailed,
    SeedNotWritten,
    // `closed` on a cache of another version or application: no sentence of its own
    NotCurrentCache,
    // storage
    InvalidPath,
    SectionChanged,
    // section sessions
    IntervalUnrepresentable,
    OnShare,
    OutsideNotebook,
    NoFileName,
    FileReplaced,
    SectionMoving,
    SectionClosed,
    // notebook structure
    UnusableName,
    BinName,
    BinStays,
    // recycle bin and section copies
    StillSyncing,
    CopyReadBack,
    NoFreeName,
    // careless use: what happened, in the user's terms
    OpenElsewhere,
    CacheFolderReadOnly,
    CacheFolderIsAFile,
    CacheFolderGone,
    StillClosing,
    NoAnswer,
    NoSyncPass,
    NoEditServices,
    SectionDamaged,
    RecoverableDamage,
    RecoverableLoss,
    NoSuchSection,
    FileChanged,
    FileUnreachable,
    CacheDiskFull,
    SectionDiskFull,
    FileBusy,
    // schema-14 conversion
    NoArchiveName,
    NoSnapshot,
    DamagedWorking,
    AttemptNotOldest,
    PageListDiffers,
    // publication evidence and bookkeeping
    EvidenceIncomplete,
    NotOnCachedBase,
    NoReceipt,
    // sync pass
    PasswordProtected,
    ChecksumDamage,
    // section rebuild
    QueueChangedInRebuild,
    // cache ownership
    CacheTakenMeanwhile,
};

inline constexpr Sentence LAST_SENTENCE = Sentence::CacheTakenMeanwhile;

std::string_view text(Sentence sentence);
IoKind io_kind(Sentence sentence);

// The text of the busy error a cache gives while its section reopens it (SQLITE_BUSY).
inline constexpr std::string_view HELD_WHILE_REOPENING =
    "A section holds the cache while it reopens";
// The text of the busy error a cache gives while another opener holds its owner lock (SQLITE_BUSY).
inline constexpr std::string_view OWNER_ELSEWHERE = "Another opener holds the cache file";
// The text of AssetChanged.
inline constexpr std::string_view ASSET_CHANGED =
    "External payload identity now refers to different bytes";

// What a wrapping kind reports as its cause; an Io error of our own sentence may keep the SQLite
// failure it explains.
using Cause = std::variant<IoError, onestore::store::Error, sqlite::Error>;

class Error {
  public:
    enum class Kind : std::uint8_t {
        Database,
        Io,
        Document,
        Remote,
        RemoteIo,
        Discovery,
        Rejected,
        AssetChanged,
        Protected,
    };

    [[nodiscard]] static Error database(sqlite::Error error) {
        return Error(Kind::Database, std::move(error));
    }
    [[nodiscard]] static Error io(IoError error) { return Error(Kind::Io, std::move(error)); }
    [[nodiscard]] static Error io(IoKind kind, std::string message) {
        return io(IoError{kind, 0, std::move(message)});
    }
    [[nodiscard]] static Error io(Sentence sentence) {
        return io(io_kind(sentence), std::string(text(sentence)));
    }
    // An Io error that says in our words what `cause` meant; the cause stays its source.
    [[nodiscard]] static Error io_because(IoError error, Cause cause) {
        Error made(Kind::Io, std::move(error));
        made.cause_ = std::move(cause);
        return made;
    }
    [[nodiscard]] static Error document(onestore::store::Error error) {
        return Error(Kind::Document, error);
    }
    [[nodiscard]] static Error remote(onestore::commit::CommitError error) {
        return Error(Kind::Remote, std::move(error));
    }
    [[nodiscard]] static Error remote_io(IoError error) {
        return Error(Kind::RemoteIo, std::move(error));
    }
    [[nodiscard]] static Error discovery(discover::Error error) {
        return Error(Kind::Discovery, std::move(error));
    }
    [[nodiscard]] static Error rejected(onestore::op::OpError error) {
        return Error(Kind::Rejected, error);
    }
    [[nodiscard]] static Error asset_changed() {
        return Error(Kind::AssetChanged, std::monostate{});
    }
    [[nodiscard]] static Error protected_(onestore::protected_::Error error) {
        return Error(Kind::Protected, error);
    }

    Kind kind() const { return kind_; }
    // The wrapped value of the kind; null for any other kind.
    const sqlite::Error* database_error() const { return std::get_if<sqlite::Error>(&value_); }
    // The I/O error of Io and RemoteIo.
    const IoError* io_error() const;
    const onestore::store::Error* document_error() const;
    const onestore::commit::CommitError* remote_error() const;
    const discover::Error* discovery_error() const;
    const onestore::op::OpError* rejected_error() const;
    const onestore::protected_::Error* protected_error() const;

    // Whether this is an Io error of `sentence` (its kind and its text).
    bool is(Sentence sentence) const;
    // Whether this is SQLite's busy code, from another connection or a reopening section, also
    // when an Io error of ours explains it.
    bool is_busy() const;

    // The sentence for the user.
    std::string to_string() const;
    // "Io(Error { kind: WouldBlock, ... })"; `pretty` puts the wrapped value on its own indented
    // line.
    std::string debug(bool pretty = false) const;
    // The wrapped error's own cause.
    std::optional<Cause> source() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    using Value = std::variant<std::monostate, sqlite::Error, IoError, onestore::store::Error,
                               onestore::commit::CommitError, discover::Error,
                               onestore::op::OpError, onestore::protected_::Error>;
    Error(Kind kind, Value value) : kind_(kind), value_(std::move(value)) {}

    Kind kind_;
    Value value_;
    // Only for `io_because`.
    std::optional<Cause> cause_;
};

// "Database", "Io", ...
std::string_view name(Error::Kind kind);
// The text an I/O error shows: its message when it has one, otherwise the system's text for its
// code, otherwise the kind's name.
std::string io_text(const IoError& error);

std::ostream& operator<<(std::ostream& out, const Error& error);

// A failure whose text is the system's or SQLite's (a full disk, a file another writer holds)
// told in the notebook's own sentence, the failure kept as its cause; any other error unchanged.
[[nodiscard]] Error in_our_words(const Error& error);
// Writes the raw text of a failure the user is told in other words to the log.
void log_raw(const Error& raw, const Error& said);

}  // namespace notebook
