#pragma once

// The value readers the JSON forms of the document records share, each a generic function of
// `auto& in` so that one record reader serves text, bytes and trees.

#include <cstdint>
#include <expected>
#include <type_traits>
#include <utility>

#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"

namespace onestore::document::json_values {

using json::Error;

template <class T>
inline constexpr auto INTEGER = [](auto& in) { return json::read_integer<T>(in); };
inline constexpr auto F32 = [](auto& in) { return json::read_f32(in); };
inline constexpr auto BOOL = [](auto& in) { return json::read_bool(in); };
inline constexpr auto STRING = [](auto& in) { return json::read_string(in); };
inline constexpr auto IDENTITY = [](auto& in) { return json::read_identity(in); };

// null or the value `read` reads.
template <class F>
constexpr auto optional(F read) {
    return [read](auto& in) { return json::read_optional(in, read); };
}

// An error found after a value was read: at the reader's last byte in text, with no position in a
// tree.
template <class In>
[[nodiscard]] Error positioned(const In& in, Error error) {
    if constexpr (std::is_same_v<In, json::Reader>) {
        return in.at_last(std::move(error));
    } else {
        return error;
    }
}

// Stores what a reader gave, or passes its error on.
template <class T, class R>
[[nodiscard]] std::expected<void, Error> into(T& field, R&& read) {
    if (!read) return std::unexpected(std::move(read.error()));
    field = std::move(*read);
    return {};
}

}  // namespace onestore::document::json_values
