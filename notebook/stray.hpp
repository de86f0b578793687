#pragma once

// Logs SQLite would replay over a cache that did not write them. A "-wal" or "-journal" of an
// earlier state (a backup restored, a file-sync tool, a copy put back) beside a cache is replayed
// or rolled back when SQLite opens it, which silently undoes committed edits and hands their row
// ids out again. Such a log is moved aside under a name of its own, kept and told once in the log;
// a log the cache's own interrupted writing left is replayed as SQLite would:
// 1. a "-journal" belongs only to a database in rollback mode, and only when its copy of page 1
//    holds the change counter the interrupted write started from (the same as the file's, or one
//    below); it is judged before SQLite opens the file, since opening rolls it back. One that is
//    no journal SQLite reads is left to it.
// 2. a "-wal" belongs unless the file and the log together are older than the file alone: an
//    AUTOINCREMENT sequence or the newest receipt that the log would take back, or edits it would
//    queue again that the file has receipts of (a publication since). It is judged on the
//    connection's first read, which only reads; a cache another connection holds is not judged.
// Files are read through SQLite's own file layer, so other connections' locks stay.

#include <filesystem>
#include <string>
#include <string_view>

#include "notebook/connection.hpp"

namespace notebook {

// Moves a stray "-journal" of `cache` aside, before any connection opens it.
[[nodiscard]] Result<void> set_aside_stray_journal(const std::filesystem::path& cache);
// Moves a stray "-wal" of `cache` aside, reading on `connection`, which has just been opened and
// set up. True when it did, the connection then closed: the caller connects again.
[[nodiscard]] Result<bool> set_aside_stray_wal(sqlite::Connection& connection,
                                               const std::filesystem::path& cache);

// Moves `side` to "<side>.set-aside-<suffix>" (a fresh random suffix when empty) without
// replacing anything; a missing file is no failure.
[[nodiscard]] Result<void> set_aside(const std::filesystem::path& side,
                                     std::string_view suffix = {});

// 64 random bits in hex: a name no other process picks.
std::string fresh_suffix();

}  // namespace notebook
