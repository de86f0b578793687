#pragma once

// Pages a rebuild could not put back into the section: this side's version of a page whose
// conflict copy and plain copy the section both refused, kept whole in the cache's `assets` so
// that no edit of it is lost while the rest of the section's edits publish. Each is one row named
// "kept page <page> <time>" holding the page's JSON, sealed under the section key when the
// section is protected.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "notebook/connection.hpp"
#include "notebook/queue/seal.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"

namespace notebook::section_thread {

using onestore::revisions::ExGuid;

// The purpose a kept page is sealed for.
inline constexpr std::string_view KEPT_PAGE_PURPOSE = "kept page";

struct KeptPage {
    // The page space the page had.
    ExGuid page;
    // When it was kept, in `now`'s units.
    std::uint64_t at = 0;
    onestore::page::Page content;

    friend bool operator==(const KeptPage&, const KeptPage&) = default;
};

// A page's JSON, to keep; taken while the section whose bytes the page borrows is open.
struct KeptText {
    ExGuid page;
    std::uint64_t at = 0;
    base::crypto::SecretBytes json;
};
[[nodiscard]] Result<KeptText> kept_text(const ExGuid& page, std::uint64_t at,
                                         const onestore::page::Page& content);

// Stores `kept` inside the caller's transaction; `key` is the section key of a protected section.
[[nodiscard]] Result<void> keep(Connection& connection, const queue::Key* key,
                                const KeptText& kept);

// Every kept page, oldest first.
[[nodiscard]] Result<std::vector<KeptPage>> kept_pages(Connection& connection,
                                                       const queue::Key* key);

// What the sync status says of the kept pages, naming each by its title, oldest first:
// The section file could not take "Plans"; this device keeps its version in the cache
// None when no page is kept.
[[nodiscard]] Result<std::optional<std::string>> kept_sentence(Connection& connection,
                                                               const queue::Key* key);

}  // namespace notebook::section_thread
