#pragma once

// `Object::references` over any table lookup, so that the replay's own tables serve the walks of
// the read side without maps. Internal to the read side.

#include <expected>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/properties/property_sets.hpp"

namespace onestore::objects {

// The refusals of references_of, out of line so that its users need not include the format's
// kinds.
[[nodiscard]] store::Error encrypted_references();
[[nodiscard]] store::Error missing_global_id(std::uint64_t at);

// `find(index)` gives the GUID at a table index, or null.
template <typename Find>
[[nodiscard]] std::expected<ObjectReferences, store::Error> references_of(const ObjectData& data,
                                                                          const Find& find) {
    if (std::holds_alternative<Encrypted>(data)) {
        return std::unexpected(encrypted_references());
    }
    const auto* properties = std::get_if<Properties>(&data);
    if (properties == nullptr) return ObjectReferences{};

    // Offsets count from the first ID of the list handed in, so a failure names its position.
    const auto decode = [&find](Bytes ids,
                                std::vector<ExGuid>& into) -> std::expected<void, store::Error> {
        for (std::size_t at = 0; at + 4 <= ids.size(); at += 4) {
            const std::uint32_t value = bytes::load_u32(ids.data() + at);
            const revisions::Guid* guid = find(value >> 8);
            if (guid == nullptr) {
                return std::unexpected(missing_global_id(at));
            }
            into.push_back(ExGuid{*guid, value & 0xFF});
        }
        return {};
    };

    // Every reference property takes the next IDs of its stream, so a sound blob whose streams
    // are in property order holds its references as those streams. Anything else, a fault
    // included, takes the whole parse, which says what is wrong and where.
    if (const auto streams = properties::checked_streams(properties->bytes)) {
        ObjectReferences result;
        result.objects.reserve(streams->objects.ids.size() / 4);
        if (decode(streams->objects.ids, result.objects) &&
            decode(streams->spaces.ids, result.spaces) &&
            decode(streams->contexts.ids, result.contexts)) {
            return result;
        }
    }

    ASSIGN_OR_RETURN(auto parsed, properties::PropertySets::parse(properties->bytes));

    ObjectReferences result;
    for (const auto& set : parsed.sets) {
        for (const auto& property : set) {
            const auto* refs = std::get_if<properties::References>(&property.value);
            if (refs == nullptr) continue;
            std::vector<ExGuid>* into = &result.objects;
            if (refs->stream == properties::ReferenceStream::Spaces) into = &result.spaces;
            if (refs->stream == properties::ReferenceStream::Contexts) into = &result.contexts;
            RETURN_IF_ERROR(decode(refs->ids, *into));
        }
    }
    return result;
}

}  // namespace onestore::objects
