/*
 * Replaces one reference list of an editable object: the ids become compact references of that
 * object, are encoded as a set with that single property, and are copied back into it.
 */
#include "onestore/pages/references.hpp"

#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::pages {

std::expected<void, store::Error> set_references(write::PropertyObject& object,
                                                 std::uint32_t property,
                                                 std::span<const revisions::ExGuid> ids) {
    create::ByteVector compact;
    compact.reserve(ids.size() * 4);
    // The ids are entered before the set below takes the object's table, which could otherwise
    // lack their GUIDs.
    for (const auto& id : ids) {
        ASSIGN_OR_RETURN(auto reference, object.reference(id));
        bytes::append_u32(compact, reference);
    }
    ASSIGN_OR_RETURN(auto encoded, create::properties({{property, std::move(compact)}}));
    // The one-property set reads its compact IDs through the object's own table.
    const write::PropertyObject source(std::move(encoded), object.table, object.jcid);
    return object.copy_property(source, property);
}

}  // namespace onestore::pages
