#pragma once

// Edits of a notebook's table of contents: its sections and section groups, their file and
// folder names, identities and order, and the notebook's colour. The edits of one call are applied
// in memory to the entries as read, and become the objects of one new revision of the table.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "onestore/commit/transaction.hpp"
#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::toc {

using revisions::ExGuid;
using revisions::Guid;

// One edit of a table of contents.
struct TocEdit {
    // Lists a new section file, or a section group folder, at the end.
    struct Add {
        std::string filename;
        Guid identity{};
        bool group = false;
        friend bool operator==(const Add&, const Add&) = default;
    };
    struct Rename {
        Guid identity{};
        std::string filename;
        friend bool operator==(const Rename&, const Rename&) = default;
    };
    // The notebook's colour.
    struct SetColor {
        std::uint32_t color = 0;
        friend bool operator==(const SetColor&, const SetColor&) = default;
    };
    // The listed entries first, in this order; the others after them as they were.
    struct Reorder {
        std::vector<Guid> identities;
        friend bool operator==(const Reorder&, const Reorder&) = default;
    };
    struct Remove {
        Guid identity{};
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    struct ChangeIdentity {
        Guid identity{};
        Guid new_identity{};
        friend bool operator==(const ChangeIdentity&, const ChangeIdentity&) = default;
    };

    std::variant<Add, Rename, SetColor, Reorder, Remove, ChangeIdentity> value;

    friend bool operator==(const TocEdit&, const TocEdit&) = default;
};

// One listed section or section group.
struct Entry {
    Guid identity{};
    // The entry's object in the store.
    ExGuid id;
    // Empty when the entry has none.
    std::string filename;

    friend bool operator==(const Entry&, const Entry&) = default;
};

// Whether `name` can stand as one file or folder name in a notebook folder, here and on Windows,
// where notebooks travel: not empty, no NUL, no "/" or "\", neither "." nor ".."; and none of
// what Windows refuses or reads otherwise: the characters < > : " | ? * and controls, a device
// name such as "CON" or "LPT1" (with any extension), a trailing dot or space.
bool component(std::string_view name);

// The table of contents as read: its object space and root, and its entries in order.
struct Table {
    ExGuid space;
    ExGuid root;
    std::vector<Entry> entries;
    // The stored order of each entry that has one.
    std::map<ExGuid, std::uint32_t> orders;
};

// Reads the entries of a table of contents, sorted by their stored order (stable; entries without
// one come last).
[[nodiscard]] std::expected<Table, store::Error> read(const revisions::RevisionIndex& index);
// The same once the caller has checked the file's kind and current revisions and read its
// document, so that a reader holding both does not read them again.
[[nodiscard]] std::expected<Table, store::Error> read_checked(const revisions::RevisionIndex& index,
                                                              const document::Document& document);

// One entry of a table of contents as stored, before any check of its fields.
struct StoredEntry {
    // The entry's object in the store.
    ExGuid id;
    // Whether that object is a table-of-contents element; the fields are its when it is.
    bool found = false;
    std::optional<std::string> filename;
    std::optional<Guid> identity;
    std::optional<std::uint32_t> order;

    friend bool operator==(const StoredEntry&, const StoredEntry&) = default;
};

// The root of a table of contents with its colour, and its entries in stored order.
struct Stored {
    ExGuid root;
    std::optional<std::uint32_t> color;
    std::vector<StoredEntry> entries;

    friend bool operator==(const Stored&, const Stored&) = default;
};

// The table a revision holds at root role 1; "Missing notebook TOC root" when there is no
// table-of-contents element there.
[[nodiscard]] std::expected<Stored, store::Error> stored(const document::Revision& revision);

// A table with a list of edits applied.
struct Plan {
    Table table;
    // Entry objects the edits made.
    std::map<ExGuid, write::PropertyObject> added;
    std::set<ExGuid> renamed;
    std::set<ExGuid> reidentified;
    std::optional<std::uint32_t> color;
    // Set when an edit adds, reorders or removes: the entries are then renumbered.
    bool list_changed = false;
};

// Applies `edits` in order; the first that cannot be applied ends the call.
[[nodiscard]] std::expected<Plan, store::Error> plan(
    Table table, std::span<const TocEdit> edits,
    const write::RandomSource& random = write::system_random());

// The transaction that stores the table of contents in `image` with `edits` applied, as one new
// revision, proved by reading the result; none when there is nothing to append. The image is only
// read.
[[nodiscard]] std::expected<std::optional<commit::Transaction>, store::Error>
edit_table_of_contents(std::span<const std::uint8_t> image, std::span<const TocEdit> edits,
                       const write::RandomSource& random = write::system_random());

}  // namespace onestore::toc
