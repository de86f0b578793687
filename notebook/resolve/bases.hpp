#pragma once

// Identities that every device derives alike for the results of a merge, and the search for the
// state two images of one section share, per object space, from the revision histories both carry.
// A merged revision or conflict page is named by hashing what it was made from, so a later merge on
// any device recognises it as the outcome of a revision it knows. Nothing here touches a file or
// keeps state.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string_view>

#include "onestore/exguid/exguid.hpp"
#include "onestore/revisions/index.hpp"

namespace notebook::resolve {

using onestore::revisions::ExGuid;

// Opens every hash input of a derived identity. Part of the identity scheme: devices that are to
// recognise each other's merges must hash the same bytes, so these never change.
inline constexpr std::array<std::uint8_t, 16> MERGE_LABEL = {
    'Q', 'u', 'i', 'l', 'l', 'm', 'e', 'r', 'e', 'M', 'e', 'r', 'g', 'e', '0', '1'};

// The identity derived from `id` under a short label ("page", "conflict"). Its number is 1.
ExGuid named(const ExGuid& id, std::span<const std::uint8_t> label);
ExGuid named(const ExGuid& id, std::string_view label);

// The revision id of a merge result made from revision `id` and, when present, revision `other`;
// without `other` it is named(id, "page").
ExGuid merged(const ExGuid& id, const std::optional<ExGuid>& other);

// What the search finds, every map and set in ExGuid order.
struct Bases {
    // Object space to its current revision in the version image, for every space that has one.
    std::map<ExGuid, ExGuid> heads;
    // Object space to the revision taken as the state both images share (completed).
    std::map<ExGuid, ExGuid> bases;
    // Head spaces whose base (before completion) is absent or not their head.
    std::set<ExGuid> changed;
    // Head spaces without a base that the remote also holds.
    std::set<ExGuid> unrelated;
    // The spaces the search itself gave a base, before completion.
    std::set<ExGuid> related;
    // Whether the root object space is among the unrelated ones.
    bool root_unrelated = false;

    friend bool operator==(const Bases&, const Bases&) = default;
};

// The object spaces of one image as its revision index holds them.
using Spaces = std::map<ExGuid, onestore::revisions::ObjectSpace>;

// The merge bases of the version image against the remote image. Cannot fail.
Bases merge_bases(const onestore::revisions::RevisionIndex& remote,
                  const onestore::revisions::RevisionIndex& version);

// The same over the two images' object spaces; `root` is the root object space of both.
Bases merge_bases(const Spaces& remote, const Spaces& version, const ExGuid& root);

}  // namespace notebook::resolve
