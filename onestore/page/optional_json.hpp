#pragma once

// Writing an optional value of the page records: the value, or null when there is none.

#include <optional>
#include <string>

#include "onestore/json/writer.hpp"

namespace onestore::page {

template <class T>
void write_optional_unsigned(json::Writer& out, const std::optional<T>& value) {
    if (value) {
        out.unsigned_integer(*value);
    } else {
        out.null();
    }
}

// `value` is a std::optional<std::string> or a boxed one, written without a copy.
template <class Optional>
void write_optional_string(json::Writer& out, const Optional& value) {
    if (value) {
        out.string(*value);
    } else {
        out.null();
    }
}

inline void write_optional_bool(json::Writer& out, std::optional<bool> value) {
    if (value) {
        out.boolean(*value);
    } else {
        out.null();
    }
}

}  // namespace onestore::page
