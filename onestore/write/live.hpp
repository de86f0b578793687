#pragma once

// The next revision of one object space while it is being built: its roots and objects, the
// reference count of every object the roots reach, and the reachable read-only objects by
// content. Edits are checked and reduced against it (`prepare`) and applied to it (`commit_as`),
// which keeps the counts by walking only what changed.
//
// Invariants:
//  1. Every key of `counts` is a key of `objects`.
//  2. The count of x is the number of roles rooted at x plus the occurrences of x in the object
//     reference streams of every reachable object; every count is at least 1.
//  2a. A reference to an identity `objects` does not hold is absent, as the reader takes it: kept
//     byte for byte, neither followed nor counted. `absent` counts such references of reachable
//     objects by target, so that declaring the target later counts them.
//  3. `index` lists exactly the reachable read-only property-set objects under their JCID and
//     exact bytes; its keys are never removed, an empty set meaning no such object.
//  4. Every object's identity GUID is in its own global ID table.
//  5. `objects` may hold unreachable objects; none is ever removed.

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <utility>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::write {

using revisions::ExGuid;

inline constexpr std::uint32_t READ_ONLY_BIT = 0x00100000;
inline constexpr std::uint32_t PROPERTY_SET_BIT = 0x00020000;
inline constexpr std::uint32_t TOC_ENTRY_JCID = store::object_kind::TOC_CONTAINER;
inline constexpr std::uint32_t MAX_CHAIN_DEPTH = 512;

// Whether a JCID declares a file-data object (an embedded file, a picture or an XPS printout).
bool is_file_data_jcid(std::uint32_t jcid);

// Byte strings ordered by unsigned byte, a proper prefix first.
struct BytesLess {
    bool operator()(objects::Bytes a, objects::Bytes b) const;
};
using ReadOnlyIndex =
    std::map<std::uint32_t, std::map<objects::Bytes, std::set<ExGuid>, BytesLess>>;

// Adds (or removes) `id` under its JCID and bytes when `object` is a read-only property set.
void index(ReadOnlyIndex& index, const ExGuid& id, const objects::Object& object, bool add);

// Bytes the objects of live revisions view: appended to, never moved or freed while it lives.
class ByteStore {
  public:
    objects::Bytes keep(std::vector<std::uint8_t> bytes);

  private:
    std::deque<std::vector<std::uint8_t>> blocks_;
};

// What `commit_as` made of a revision.
struct Commit {
    // Full: every root; dependent: only the roles that are new or changed their object.
    std::map<std::uint32_t, ExGuid> roots;
    // Declared objects and every object whose count changed (to zero included).
    std::set<ExGuid> declared;
    // Declared objects and every object whose count was raised or lowered.
    std::set<ExGuid> touched;
    bool full = false;
};

using Edits = std::map<ExGuid, PropertyObject>;
using Declarations = std::vector<std::pair<ExGuid, objects::Object>>;

class LiveRevision {
  public:
    std::map<std::uint32_t, ExGuid> roots;
    std::map<ExGuid, objects::Object> objects;
    std::map<ExGuid, std::uint32_t> counts;
    std::map<ExGuid, std::uint32_t> absent;
    ReadOnlyIndex index;
    std::uint64_t depth = 0;

    LiveRevision() = default;

    // Starts from a resolved revision standing at chain depth `depth` (0: none, so nothing is
    // counted or indexed). Keeps the resolved revision's store, whose image the objects view.
    [[nodiscard]] static std::expected<LiveRevision, store::Error> create(
        objects::ResolvedRevision resolved, std::uint64_t depth);

    LiveRevision clone() const { return *this; }
    bool is_reachable(const ExGuid& id) const { return counts.contains(id); }

    // Trims the global ID tables of `ids` to their identities and the entries they refer to.
    [[nodiscard]] std::expected<void, store::Error> settle(std::span<const ExGuid> ids);
    [[nodiscard]] std::expected<void, store::Error> settle(const std::set<ExGuid>& ids);

    // Checks `edits`, folds new read-only duplicates into existing or smaller equal ones and
    // drops edits that change nothing. `section` is false for a table of contents.
    [[nodiscard]] std::expected<Edits, store::Error> prepare(Edits edits, bool section) const;

    // Applies the declarations and the new roots, counting references incrementally.
    [[nodiscard]] std::expected<Commit, store::Error> commit_as(
        Declarations declarations, std::map<std::uint32_t, ExGuid> new_roots);

  private:
    // The image the objects of the base view.
    std::optional<store::Store> base_;
};

// The differing middles of two lists once their common prefix and suffix are stripped.
template <typename T>
std::pair<std::span<const T>, std::span<const T>> differing(std::span<const T> a,
                                                            std::span<const T> b) {
    std::size_t p = 0;
    while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
    std::size_t s = 0;
    while (s < a.size() - p && s < b.size() - p && a[a.size() - 1 - s] == b[b.size() - 1 - s]) {
        ++s;
    }
    return {a.subspan(p, a.size() - p - s), b.subspan(p, b.size() - p - s)};
}

// The compact IDs of an object's object-reference streams, in stored order; none for objects that
// are not property sets.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, store::Error> raw_references(
    const objects::Object& object);
// Compact IDs resolved through `table`; a missing index fails at four times its position.
[[nodiscard]] std::expected<std::vector<ExGuid>, store::Error> resolve_ids(
    std::span<const std::uint32_t> ids, const revisions::GlobalIdTable& table);

// The declaration an edit becomes: its bytes kept in `storage`, count 0.
[[nodiscard]] std::expected<objects::Object, store::Error> declaration(const PropertyObject& edit,
                                                                       ByteStore& storage);

// The chain depth of `revision` in `space`: 1 without a dependency, at most 512.
std::uint64_t chain_depth(const std::map<ExGuid, revisions::ObjectSpace>& spaces,
                          const ExGuid& space, const ExGuid& revision);

}  // namespace onestore::write
