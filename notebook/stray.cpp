#include "notebook/stray.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/result/try.hpp"

namespace notebook {

namespace {

std::filesystem::path with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::string(suffix);
    return result;
}

std::uint32_t big_endian(const std::uint8_t* bytes) {
    return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
           (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// A file read through SQLite's own file layer: unlike a descriptor of ours, closing it never drops
// the locks another connection of this process holds on the same file.
class Peeked {
  public:
    static std::unique_ptr<Peeked> open(const std::filesystem::path& path, int type) {
        sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
        if (vfs == nullptr) return nullptr;
        auto peeked = std::unique_ptr<Peeked>(new Peeked(vfs));
        int flags = 0;
        // SQLite keeps the name it is given for the file's life.
        peeked->name_ = path.string();
        if (vfs->xOpen(vfs, peeked->name_.c_str(), peeked->file(), type | SQLITE_OPEN_READONLY,
                       &flags) != SQLITE_OK) {
            return nullptr;
        }
        peeked->open_ = true;
        sqlite3_int64 size = 0;
        if (peeked->file()->pMethods->xFileSize(peeked->file(), &size) != SQLITE_OK) return nullptr;
        peeked->size_ = static_cast<std::uint64_t>(size);
        return peeked;
    }
    Peeked(const Peeked&) = delete;
    Peeked& operator=(const Peeked&) = delete;
    ~Peeked() {
        if (open_) file()->pMethods->xClose(file());
    }

    std::uint64_t size() const { return size_; }
    // `count` bytes at `offset`, none when the file is shorter.
    bool read(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
        if (offset + count > size_) return false;
        return file()->pMethods->xRead(file(), into, static_cast<int>(count),
                                       static_cast<sqlite3_int64>(offset)) == SQLITE_OK;
    }

  private:
    explicit Peeked(sqlite3_vfs* vfs)
        : storage_((static_cast<std::size_t>(vfs->szOsFile) + sizeof(std::max_align_t) - 1) /
                   sizeof(std::max_align_t)) {}
    sqlite3_file* file() { return reinterpret_cast<sqlite3_file*>(storage_.data()); }

    // Aligned for the VFS's own file object.
    std::vector<std::max_align_t> storage_;
    std::string name_;
    bool open_ = false;
    std::uint64_t size_ = 0;
};

// What the database header says: its change counter (which every write of page 1 raises, in
// either journal mode), its page size and whether it is in WAL mode.
struct Header {
    std::uint32_t counter = 0;
    std::uint32_t page_size = 0;
    bool wal = false;
};

std::optional<Header> header_of(const std::filesystem::path& cache) {
    auto file = Peeked::open(cache, SQLITE_OPEN_MAIN_DB);
    std::array<std::uint8_t, 100> bytes{};
    if (!file || !file->read(0, bytes.data(), bytes.size())) return std::nullopt;
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), 16) !=
        std::string_view("SQLite format 3\0", 16)) {
        return std::nullopt;
    }
    const std::uint32_t size = (std::uint32_t{bytes[16]} << 8) | bytes[17];
    return Header{big_endian(&bytes[24]), size == 1 ? 65536U : size,
                  bytes[18] == 2 && bytes[19] == 2};
}

// What only grows in a cache's life, as a connection reads it: the AUTOINCREMENT sequences by
// table; the newest receipt (a publication inserts no row the sequences count, but leaves receipts
// of its edits with ids above every earlier one, and removes the edits); and the queued edits that
// have a receipt, which a cache never holds (their receipts and their removal are one transaction).
struct Marks {
    std::map<std::string, std::int64_t> sequences;
    std::int64_t newest_receipt = 0;
    std::int64_t published_queued = 0;
};

// The first column of the first row of `sql`; none when it cannot be read, 0 for no row or NULL.
std::optional<std::int64_t> single(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    const int rc = sqlite3_step(statement);
    const std::int64_t value = rc == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : 0;
    sqlite3_finalize(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return std::nullopt;
    return value;
}

// The marks of a database; none when its sequences cannot be read. A database without the queue's
// tables (no cache of this version) has only its sequences. The queued edits with receipts are
// counted only when `queued` (a join reads pages the file alone need not be read for).
std::optional<Marks> marks(sqlite3* db, bool queued) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, seq FROM sqlite_sequence", -1, &statement, nullptr) !=
        SQLITE_OK) {
        sqlite3_finalize(statement);
        return std::nullopt;
    }
    Marks out;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        const auto* name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        if (name != nullptr) out.sequences[name] = sqlite3_column_int64(statement, 1);
    }
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) return std::nullopt;
    out.newest_receipt = single(db, "SELECT max(edit_id) FROM receipts").value_or(0);
    if (queued) {
        // From the few receipts to the edits by id, whatever the queue's length.
        out.published_queued =
            single(db,
                   "SELECT count(*) FROM receipts CROSS JOIN edits ON edits.id = receipts.edit_id")
                .value_or(0);
    }
    return out;
}

// `path` as an SQLite URI naming the file alone, its log ignored.
std::string immutable_uri(const std::filesystem::path& path) {
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const unsigned char c : std::filesystem::absolute(path).string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '-' || c == '_' ||
                           c == '.' || c == '~';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += DIGITS[c >> 4];
            uri += DIGITS[c & 0xF];
        }
    }
    return uri + "?immutable=1";
}

// Whether a rollback journal is hot for this very database: only a database in rollback mode
// writes one, and its copy of page 1 holds the counter from just before the interrupted write,
// which that write raised by one.
bool journal_belongs(const std::filesystem::path& journal, const Header& header) {
    if (header.wal) return false;
    // One SQLite cannot read as a journal is left to it: it rolls nothing back.
    auto file = Peeked::open(journal, SQLITE_OPEN_MAIN_JOURNAL);
    std::array<std::uint8_t, 28> head{};
    if (!file || !file->read(0, head.data(), head.size())) return true;
    constexpr std::array<std::uint8_t, 8> MAGIC{0xD9, 0xD5, 0x05, 0xF9, 0x20, 0xA1, 0x63, 0xD7};
    if (!std::equal(MAGIC.begin(), MAGIC.end(), head.begin())) return true;
    const std::uint32_t sector = big_endian(&head[20]);
    const std::uint32_t page_size = big_endian(&head[24]);
    if (page_size != header.page_size || sector < 28) return false;
    const std::uint64_t record = std::uint64_t{page_size} + 8;
    std::vector<std::uint8_t> bytes(record);
    for (std::uint64_t at = sector; file->read(at, bytes.data(), bytes.size()); at += record) {
        if (big_endian(&bytes[0]) != 1) continue;
        const std::uint32_t before = big_endian(&bytes[4 + 24]);
        return header.counter == before || header.counter == before + 1;
    }
    // No copy of page 1: nothing to tell it by, so SQLite rolls it back as it would.
    return true;
}

// A name no other process picks: 64 random bits in hex.
std::string unique_suffix() {
    std::array<unsigned char, 8> bytes{};
    sqlite3_randomness(static_cast<int>(bytes.size()), bytes.data());
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (const unsigned char byte : bytes) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0xF];
    }
    return text;
}

}  // namespace

Result<void> set_aside(const std::filesystem::path& side, std::string_view suffix) {
    const std::string own = suffix.empty() ? unique_suffix() : std::string(suffix);
    auto moved = base::os::rename_no_replace(side, with_suffix(side, ".set-aside-" + own));
    if (!moved && moved.error().kind != IoKind::NotFound) {
        return std::unexpected(Error::io(moved.error()));
    }
    return {};
}

std::string fresh_suffix() {
    return unique_suffix();
}

void tell(const std::filesystem::path& side) {
    const std::string line =
        "A log file of an earlier state of the cache was set aside: " + side.string() + "\n";
    std::fputs(line.c_str(), stderr);
}

Result<void> set_aside_stray_journal(const std::filesystem::path& cache) {
    const auto journal = with_suffix(cache, "-journal");
    if (!base::os::attributes(journal, false)) return {};
    const auto header = header_of(cache);
    // A file that is no database yet (a cache being seeded) has no state a journal could undo.
    if (!header || journal_belongs(journal, *header)) return {};
    if (auto kept = set_aside(journal); !kept) return kept;
    tell(journal);
    return {};
}

Result<bool> set_aside_stray_wal(sqlite::Connection& connection,
                                 const std::filesystem::path& cache) {
    const auto wal = with_suffix(cache, "-wal");
    // An empty log replays nothing.
    const auto log = base::os::attributes(wal, false);
    if (!log || log->size == 0) return false;
    // What the file and its log hold together (this first read takes the cache's lock; a cache
    // held elsewhere is left alone), then the file alone.
    const auto with_log = marks(connection.native(), true);
    if (!with_log) return false;
    sqlite3* alone = nullptr;
    const std::string uri = immutable_uri(cache);
    const int opened =
        sqlite3_open_v2(uri.c_str(), &alone, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    const auto without =
        opened == SQLITE_OK ? marks(alone, with_log->published_queued != 0) : std::nullopt;
    sqlite3_close_v2(alone);
    if (!without) return false;
    bool older = with_log->newest_receipt < without->newest_receipt ||
                 with_log->published_queued > without->published_queued;
    for (const auto& [table, seq] : without->sequences) {
        const auto found = with_log->sequences.find(table);
        older = older || found == with_log->sequences.end() || found->second < seq;
    }
    if (!older) return false;
    // Closed without copying the log into the file, then the log goes aside.
    int unused = 0;
    sqlite3_db_config(connection.native(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, &unused);
    if (auto closed = connection.close(); !closed) return std::unexpected(Error::database(closed.error()));
    RETURN_IF_ERROR(set_aside(wal));
    static_cast<void>(base::os::remove_file(with_suffix(cache, "-shm")));
    tell(wal);
    return true;
}

}  // namespace notebook
