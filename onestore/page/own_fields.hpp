#pragma once

// The page readers look for raw properties in an element's own (first) property set only.

#include <cstdint>
#include <span>

#include "onestore/document/element.hpp"
#include "onestore/document/fields.hpp"

namespace onestore::page {

inline std::span<const document::Field> own_fields(const document::Element& element) {
    if (element.extra.empty()) return {};
    return element.extra.front();
}

// The first own property stored as `id` (Boolean bit included), or null.
inline const document::Field* first_field(const document::Element& element, std::uint32_t id) {
    for (const auto& field : own_fields(element)) {
        if (field.id == id) return &field;
    }
    return nullptr;
}

// A mark is a Boolean stored as its identity alone: `id` with the top bit set means true, and a
// property of that identity that carries a value is no mark.
inline bool is_mark(const document::Field& field, std::uint32_t id) {
    return field.id == id && std::holds_alternative<document::Field::Flag>(field.value);
}

inline bool has_mark(const document::Element& element, std::uint32_t id) {
    const document::Field* field = first_field(element, id);
    return field != nullptr && is_mark(*field, id);
}

}  // namespace onestore::page
