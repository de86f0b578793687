#pragma once

// A section or table-of-contents image read but not opened for editing: for the callers that
// list, identify or check files (discovery, the notebook's file operations, page listings).
// Parsing validates the store alone (header, transaction log, file-node lists); the revision index
// and the document model are read the first time a question needs them and shared by every later
// question, so no question parses the image again.
//
// A ReadOnly keeps its image alive and belongs to one thread at a time: its questions fill its
// caches without locks.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/error.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/toc/toc.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::section {

// 1980-01-01 as a FILETIME, and the span of Time32 (2^32 seconds) in FILETIME units.
inline constexpr std::uint64_t TIME32_EPOCH = 119'600'064'000'000'000ull;
inline constexpr std::uint64_t TIME32_SPAN = 42'949'672'960'000'000ull;

// A Time32 value (seconds since 1980) as a FILETIME.
std::uint64_t filetime_of(std::uint32_t time32);
// A FILETIME as a Time32 value; none outside Time32's range.
std::optional<std::uint32_t> time32_of(std::uint64_t filetime);

// One page as a stored file holds it, with who changed it last and when.
struct StoredPage {
    page::Page page;
    // FILETIME of the page's last change.
    std::optional<std::uint64_t> modified;
    // The author of the page's last change.
    std::optional<std::string> author;
    // The page's object space.
    revisions::ExGuid id;
    // FILETIME at which the page was put in the recycle bin, when its metadata records one.
    std::optional<std::uint64_t> deleted;
};

// The page metadata property that holds a binned page's deletion time: eight bytes, FILETIME.
inline constexpr std::uint32_t DELETED_AT = store::property::DELETED_AT;

// The pages of a document in the order it lists them; a page whose space has no current revision
// or whose model cannot be built is left out. The last change is the revision metadata's, else
// that of the element changed last.
[[nodiscard]] std::expected<std::vector<StoredPage>, store::Error> stored_pages(
    const document::Document& document);

// The root object space's current revision, as far as listing a file needs it.
struct RootState {
    // The root space has a revision current in the default context.
    bool present = false;
    // The file was created but never given a revision: its root space, empty, is all it holds
    // (the table OneNote writes for a new section group).
    bool unwritten = false;
    // Its content root is still encrypted: a protected section read without its key.
    bool encrypted = false;

    friend bool operator==(const RootState&, const RootState&) = default;
};

// A section's own name and colour, from the metadata of its root space's current revision.
struct SectionMetadata {
    std::optional<std::string> name;
    std::optional<std::uint32_t> color;

    friend bool operator==(const SectionMetadata&, const SectionMetadata&) = default;
};

class ReadOnly {
  public:
    // Parses and validates the store alone.
    [[nodiscard]] static std::expected<ReadOnly, store::Error> parse(store::Image image);
    [[nodiscard]] static std::expected<ReadOnly, store::Error> parse(
        std::vector<std::uint8_t> image);

    const store::Header& header() const { return store_.header(); }
    // File offsets of the transaction-log entries whose checksum did not match, in log order.
    const std::vector<std::uint64_t>& mismatches() const { return store_.mismatches(); }

    // The GUID of the root object space: the identity of the section's document, which its
    // cache is named by.
    [[nodiscard]] std::expected<revisions::Guid, store::Error> identity() const;
    // Every current revision resolves with sound reference counts, and references between object
    // spaces lead to current revisions without a cycle. Proved once.
    [[nodiscard]] std::expected<void, store::Error> validate() const;
    // The root object space.
    [[nodiscard]] std::expected<revisions::ExGuid, store::Error> root() const;
    // Whether the object space `space` holds the revision `revision`, current or not; a space the
    // file lacks holds none.
    [[nodiscard]] std::expected<bool, store::Error> holds(const revisions::ExGuid& space,
                                                          const revisions::ExGuid& revision) const;
    // The revision that carries role 1 in the default context of the object space `space`.
    [[nodiscard]] std::expected<revisions::ExGuid, store::Error> active(
        const revisions::ExGuid& space) const;
    // Every object space with its revision history, for a caller that walks the histories (a
    // merge looking for the state two images share).
    [[nodiscard]] std::expected<const std::map<revisions::ExGuid, revisions::ObjectSpace>*,
                                store::Error>
    spaces() const;

    [[nodiscard]] std::expected<RootState, store::Error> root_state() const;
    // Nothing when the root space has no current revision or its metadata is of another kind.
    [[nodiscard]] std::expected<SectionMetadata, store::Error> section_metadata() const;
    // The table of contents as stored, unchecked; "Object space has no active revision" when the
    // root space has no current revision.
    [[nodiscard]] std::expected<toc::Stored, store::Error> stored_table() const;
    // The table of contents as `toc::read` reads it.
    [[nodiscard]] std::expected<toc::Table, store::Error> table() const;

    // (page space, page element) of every page in stored order.
    [[nodiscard]] std::expected<std::vector<document::PageRef>, store::Error> pages() const;
    // The page identity a page space's current revision holds, as the page model reads it;
    // "Object space has no active revision" without such a revision.
    [[nodiscard]] std::expected<std::optional<revisions::Guid>, store::Error> page_identity(
        const revisions::ExGuid& space) const;
    [[nodiscard]] std::expected<std::vector<StoredPage>, store::Error> stored_pages() const;

    // The key that `password` unlocks this protected section with, for `Section::unlock`.
    [[nodiscard]] std::expected<protected_::Key, protected_::Error> key(
        std::string_view password) const;

  private:
    explicit ReadOnly(store::Store store) : store_(std::move(store)) {}

    const std::expected<revisions::RevisionIndex, store::Error>& index() const;
    const std::expected<document::Document, store::Error>& document() const;
    // The current revision of the root space, or null; fails as the document read does.
    [[nodiscard]] std::expected<const document::Revision*, store::Error> root_revision() const;

    store::Store store_;
    mutable std::optional<std::expected<revisions::RevisionIndex, store::Error>> index_;
    mutable std::optional<std::expected<document::Document, store::Error>> document_;
    mutable std::optional<std::expected<void, store::Error>> valid_;
};

}  // namespace onestore::section
