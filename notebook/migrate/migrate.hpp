#pragma once

// Converting a schema-14 cache to schema 16. Schema 14 kept the section's acknowledged image with
// a working image (the section with its queued edits) and queued page edits as the page they were
// to become. The conversion turns them into batches of operations. What it keeps:
// 1. Before anything is changed a whole copy of the cache is written beside it as its recovery
//    archive (".v14-recovery"): a temporary file, one backup step, flushed and moved into place.
//    The system never deletes it.
// 2. The conversion is one exclusive transaction: it commits only once the converted queue,
//    replayed onto the acknowledged image, gives the working image's page list and every page a
//    page edit touched. Any failure rolls it back, leaving the cache exactly at schema 14.
// 3. Converted edits keep their ids, and no id of a queued, published or archived edit is handed
//    out again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/connection.hpp"
#include "notebook/section_thread/thread.hpp"
#include "onestore/json/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/section.hpp"

namespace notebook::migrate {

using onestore::revisions::ExGuid;

// The recovery archive's application id: no opener takes it for a cache.
inline constexpr std::int64_t ARCHIVE_APPLICATION_ID = 0x4F4E4552;

// "Page": the page of the row's space is to become `after`; `before` is not used.
struct PageIntent {
    onestore::page::Page before;
    onestore::page::Page after;
    std::string author;
    friend bool operator==(const PageIntent&, const PageIntent&) = default;
};

// "Pages": moves of pages and changes of their levels; `observed` is read and not used.
struct PageEdits {
    std::vector<onestore::pages::PageEdit> edits;
    std::vector<std::pair<ExGuid, std::uint32_t>> observed;
    friend bool operator==(const PageEdits&, const PageEdits&) = default;
};

// One version-14 queued operation, an object with one key naming its variant.
struct Operation {
    // Page, CreatePage, Pages, DeletePages.
    using Value =
        std::variant<PageIntent, onestore::pages::PageCreation, PageEdits, std::vector<ExGuid>>;
    Value value;
    friend bool operator==(const Operation&, const Operation&) = default;
};

[[nodiscard]] std::expected<Operation, onestore::json::Error> read_operation(std::string_view text);

// One converted edit: its author, the edit, the revisions text of the attempt it began (only on
// the attempted edit) and its version-14 id.
struct Converted {
    std::string author;
    onestore::op::Edit edit;
    std::optional<std::string> revisions;
    std::int64_t id = 0;
};

// The working image `working` encodes against `base`: empty for `base` itself, else its length
// and patches (all integers 64-bit little-endian). "Damaged working image" when it does not fit.
[[nodiscard]] Result<std::vector<std::uint8_t>> working_image(
    std::span<const std::uint8_t> base, std::span<const std::uint8_t> working);

// "<cache>.v14-recovery".
std::filesystem::path archive_path(const std::filesystem::path& cache);

// Writes the recovery archive and converts the version-14 cache on `connection` (exclusive, not
// yet switched to write-ahead logging). Page edits are lowered to page operations; every edit
// is checked by writing it with `services.applier`, the writer that replays the queue later.
[[nodiscard]] Result<void> migrate(Connection& connection, const std::filesystem::path& cache,
                                   const section_thread::Services& services);

// Every page a page edit touched (space to the id of its last such edit) is in the converted
// section as the working image holds it, or missing from both.
[[nodiscard]] Result<void> verify(const onestore::section::Section& section,
                                  std::span<const std::uint8_t> working,
                                  const std::map<ExGuid, std::int64_t>& pages);

// The conflict page of `after` for the page in `space` (now `current`): a copy with fresh
// identities, carrying the paragraphs whose text differs from the current page's.
[[nodiscard]] Result<onestore::op::SectionOp> conflict(const ExGuid& space,
                                                       const onestore::page::Page& current,
                                                       const onestore::page::Page& after,
                                                       std::string_view author);

}  // namespace notebook::migrate
