#pragma once

// What an undo step carries out: one change of a section (pages taken out, put back, arranged,
// retitled, sent away or called back), of the notebook's listing or of its themes. Each change
// holds what it must find as well as what it sets, so a step whose world has moved on is told
// apart, and carrying one out yields the change that reverses it. Also the lookups of listing
// entries (sections and section groups by identity and by path) the steps find their places by.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/discover/records.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"

namespace quillmere::undo {

using onestore::revisions::ExGuid;
using Identity = std::array<std::uint8_t, 16>;

// One page taken out of a section, enough to put it back where it was: the page as read just
// before it left (its payloads shared with the section it was read from), the first later page
// that stayed, and its level.
struct Kept {
    onestore::page::Page page;
    std::optional<ExGuid> next;
    std::uint32_t level = 1;
    // The next page's title and identity, to find it again once it was itself taken out and put
    // back, as a new page of the section.
    std::string next_title{};
    std::optional<onestore::revisions::Guid> next_identity{};

    friend bool operator==(const Kept&, const Kept&) = default;
};

struct Remove {
    std::vector<ExGuid> pages;
    // The page to show afterwards, while it is still there.
    std::optional<ExGuid> show;
    // New pages: taken out only while blank, and never through the recycle bin.
    bool added = false;
    friend bool operator==(const Remove&, const Remove&) = default;
};
struct Restore {
    std::vector<Kept> kept;
    // The page made when the section emptied.
    std::optional<ExGuid> created;
    bool added = false;
    // Pages that stayed and took level 1 because the pages before them left (a section's first
    // page has level 1), with the level they had; given back once pages come before them again.
    std::vector<std::pair<ExGuid, std::uint32_t>> levels{};
    friend bool operator==(const Restore&, const Restore&) = default;
};
struct Arrange {
    // Pages and levels in the order wanted.
    std::vector<std::pair<ExGuid, std::uint32_t>> order;
    // The pages to reposition.
    std::vector<ExGuid> moved;
    friend bool operator==(const Arrange&, const Arrange&) = default;
};
struct Retitle {
    // The title the page must have, and the one to give.
    std::string from;
    std::string to;
    ExGuid page;
    friend bool operator==(const Retitle&, const Retitle&) = default;
};
struct Send {
    // The destination notebook's address and the section's identity in its listing.
    std::string notebook;
    Identity section{};
    ExGuid page;
    friend bool operator==(const Send&, const Send&) = default;
};
struct Recall {
    std::string notebook;
    // The page it comes back before.
    std::optional<ExGuid> next;
    // The page made when the page left its section empty.
    std::optional<ExGuid> created;
    Identity section{};
    // Its id in the other section.
    ExGuid page;
    std::uint32_t level = 1;
    // The page that took level 1 when this one left the front, with the level it had.
    std::vector<std::pair<ExGuid, std::uint32_t>> levels{};
    friend bool operator==(const Recall&, const Recall&) = default;
};
struct RenameEntry {
    std::string from;
    std::string to;
    Identity entry{};
    friend bool operator==(const RenameEntry&, const RenameEntry&) = default;
};
struct Reorder {
    // Entry identities in the order to restore.
    std::vector<Identity> order;
    // An entry that left or entered the folder.
    std::optional<Identity> entry;
    // The section group; none for the notebook's top level.
    std::optional<Identity> folder;
    friend bool operator==(const Reorder&, const Reorder&) = default;
};
struct Recolor {
    std::optional<std::uint32_t> from;
    std::optional<std::uint32_t> to;
    Identity entry{};
    friend bool operator==(const Recolor&, const Recolor&) = default;
};
struct Properties {
    std::string from_name;
    std::optional<std::uint32_t> from_color;
    std::string to_name;
    std::optional<std::uint32_t> to_color;
    friend bool operator==(const Properties&, const Properties&) = default;
};
// Themes and assignments as the notebook's themes file stores them, one text per item, until
// the themes have a type of their own.
struct ThemeSet {
    std::vector<std::string> from_themes;
    std::vector<std::string> from_assignments;
    std::vector<std::string> to_themes;
    std::vector<std::string> to_assignments;
    friend bool operator==(const ThemeSet&, const ThemeSet&) = default;
};

// The first six are a section's own changes, carried out through a site; the rest the
// notebook's.
using Change = std::variant<Remove, Restore, Arrange, Retitle, Send, Recall, RenameEntry, Reorder,
                            Recolor, Properties, ThemeSet>;

// A listing entry: a section's or section group's identity and its path in the notebook.
struct Entry {
    Identity identity{};
    std::string path;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// The folder's sections in listing order, then its section groups that carry an identity, the
// recycle bin left out.
std::vector<Entry> entries(const notebook::discover::Folder& folder);
// The identity of the section or group at exactly `path`, folders searched breadth first.
std::optional<Identity> identity_at(const notebook::discover::Folder& root, std::string_view path);

struct Found {
    const notebook::discover::Folder* folder = nullptr;
    std::string path;
};
// The folder holding the entry with `identity`, and the entry's path.
std::optional<Found> entry_of(const notebook::discover::Folder& root, const Identity& identity);

}  // namespace quillmere::undo
