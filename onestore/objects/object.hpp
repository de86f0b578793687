#pragma once

// Stored objects as a resolved revision holds them: the JCID flags, and an object's property set,
// encrypted payload or file data.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <variant>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/files/files.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::objects {

using Bytes = std::span<const std::uint8_t>;
using revisions::ExGuid;

// JCID flags.
namespace jcid {
inline constexpr std::uint32_t INDEX_MASK = 0xFFFF;
inline constexpr std::uint32_t IS_BINARY = 0x10000;
inline constexpr std::uint32_t IS_PROPERTY_SET = 0x20000;
inline constexpr std::uint32_t IS_GRAPH_NODE = 0x40000;
inline constexpr std::uint32_t IS_FILE_DATA = 0x80000;
inline constexpr std::uint32_t IS_READ_ONLY = 0x100000;
}  // namespace jcid

// An object's stored property set, in the clear.
struct Properties {
    Bytes bytes;
};
// The property set of an object in an encrypted revision, as stored.
struct Encrypted {
    Bytes bytes;
};
// A file-data object: its FileDataReference and Extension texts, UTF-16LE without their counts.
struct File {
    Bytes reference;
    Bytes extension;
};

// Where an object's data lies: views into the file image. Equal when the same variant holds equal
// bytes, wherever they lie.
using ObjectData = std::variant<Properties, Encrypted, File>;

// Where an object's data lies in the image: its property set, or a file's reference text. Readers
// that share work between revisions key it by this position.
Bytes stored_bytes(const ObjectData& data);

bool operator==(const Properties& a, const Properties& b);
bool operator==(const Encrypted& a, const Encrypted& b);
bool operator==(const File& a, const File& b);

// One shared, read-only global ID table per table declared in a manifest.
using SharedIdTable = std::shared_ptr<const revisions::GlobalIdTable>;

// The outgoing references of an object, in property-set order.
struct ObjectReferences {
    std::vector<ExGuid> objects;
    std::vector<ExGuid> spaces;
    std::vector<ExGuid> contexts;

    friend bool operator==(const ObjectReferences&, const ObjectReferences&) = default;
};

// One declared object of a resolved revision. A view: it lives no longer than the revision that
// holds it.
struct Object {
    ObjectData data;
    SharedIdTable global_ids;
    std::uint32_t jcid = 0;
    std::uint32_t ref_count = 0;

    // The object's references as extended GUIDs.
    [[nodiscard]] std::expected<ObjectReferences, store::Error> references() const;
    // The file-data reference of a file-data object; none for other objects.
    [[nodiscard]] std::expected<std::optional<files::FileDataReference>, store::Error>
    file_reference() const;
};

// The full state of one revision: every object of its dependency chain and the root of each role.
// It keeps the store, so the views of its objects stay valid while it lives.
struct ResolvedRevision {
    store::Store store;
    std::map<std::uint32_t, ExGuid> roots;
    std::map<ExGuid, Object> objects;

    // The reference counts recomputed from the roots, after proving the stored ones agree.
    [[nodiscard]] std::expected<std::map<ExGuid, std::uint32_t>, store::Error> checked_counts()
        const;
    // The same, also counting into `absent` how often reachable objects reference an object the
    // revision does not declare (such a reference is neither followed nor counted).
    [[nodiscard]] std::expected<std::map<ExGuid, std::uint32_t>, store::Error> checked_counts(
        std::map<ExGuid, std::uint32_t>& absent) const;
    // The objects the roots reach (checked_counts without the counts).
    [[nodiscard]] std::expected<std::set<ExGuid>, store::Error> reachable() const;
};

}  // namespace onestore::objects
