#pragma once

// The editable form of one object of a revision being built: its complete encoded property set,
// the global ID table its compact IDs are read through, and its JCID. Every change is checked by
// the reader before it is kept, so a property object never holds bytes the reader refuses.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::write {

using create::ByteVector;
using create::PropertyList;
using objects::SharedIdTable;

// JCID of a file-data object made by `PropertyObject::file`.
inline constexpr std::uint32_t FILE_DATA_JCID = store::object_kind::FILE_DATA;

class PropertyObject {
  public:
    // For a property-set object its encoded property set; for a file-data object its declaration
    // body (u32 byte length, the reference in UTF-16LE, u32 byte length, the extension).
    ByteVector data;
    // Shared with the revision's objects and other property objects; never changed while shared.
    SharedIdTable table;
    std::uint32_t jcid = 0;

    PropertyObject() = default;
    PropertyObject(ByteVector data_, SharedIdTable table_, std::uint32_t jcid_)
        : data(std::move(data_)), table(std::move(table_)), jcid(jcid_) {}

    // A copy of a stored object's property set, sharing its table.
    [[nodiscard]] static std::expected<PropertyObject, store::Error> from_object(
        const objects::Object& object);
    // A file-data object naming `reference` (a file-data reference text) and `extension`.
    [[nodiscard]] static std::expected<PropertyObject, store::Error> file(
        const revisions::Guid& guid, std::string_view reference, std::string_view extension);

    // Replaces the root properties the list names and appends the others, patching in place.
    [[nodiscard]] std::expected<void, store::Error> set(const PropertyList& properties);
    // Drops every root property named by `ids` (Boolean bit ignored) with its references.
    [[nodiscard]] std::expected<void, store::Error> remove(std::span<const std::uint32_t> ids);
    // Makes `id` (an ArrayOfPropertyValues) hold `sets`, or removes it when there are none.
    // Sets hold scalars, length-prefixed data and single object references.
    [[nodiscard]] std::expected<void, store::Error> set_sets(std::uint32_t id,
                                                             const std::vector<PropertyList>& sets);
    // Makes the property `id` (bit 31 clear) what it is in `source`, references translated through
    // this object's table; absent from `source`, it is removed here.
    [[nodiscard]] std::expected<void, store::Error> copy_property(const PropertyObject& source,
                                                                  std::uint32_t id);
    // The compact ID of `identity`, adding its GUID to this object's table when it is not there.
    [[nodiscard]] std::expected<std::uint32_t, store::Error> reference(
        const revisions::ExGuid& identity);
    // An independent copy; the table stays shared until either copy must add to it.
    PropertyObject clone() const;

    // Tables compare by their entries.
    friend bool operator==(const PropertyObject& a, const PropertyObject& b);

  private:
    // Adds an entry, copying the table first unless this object made it and holds it alone.
    void add_entry(std::uint32_t index, const revisions::Guid& guid);

    // The table this object made itself, so that it may change it when no one else holds it.
    std::shared_ptr<revisions::GlobalIdTable> own_;
};

// One object's patch for `patched`.
struct ObjectEdit {
    PropertyList replacements;
    PropertyList additions;
    revisions::ExGuid object;

    friend bool operator==(const ObjectEdit&, const ObjectEdit&) = default;
};

// The patched property objects of a revision's objects, one per edit.
[[nodiscard]] std::expected<std::map<revisions::ExGuid, PropertyObject>, store::Error> patched(
    const std::map<revisions::ExGuid, objects::Object>& objects,
    const std::vector<ObjectEdit>& edits);

// The two texts of a file-data declaration body, UTF-16LE without their lengths.
struct FileDeclaration {
    std::span<const std::uint8_t> reference;
    std::span<const std::uint8_t> extension;
};
[[nodiscard]] std::expected<FileDeclaration, store::Error> file_declaration(
    std::span<const std::uint8_t> body);

}  // namespace onestore::write
