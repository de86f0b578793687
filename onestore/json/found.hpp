#pragma once

// What a read error says it found ("integer `5`", "string \"a\\n\"", "map"), for text, bytes and
// value trees alike.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace onestore::json::found {

std::string null();
std::string boolean(bool value);
std::string unsigned_integer(std::uint64_t value);
std::string signed_integer(std::int64_t value);
std::string floating(double value);
// The string in double quotes with its special characters escaped, cut after 256 bytes.
std::string string(std::string_view value);
std::string sequence();
std::string map();
std::string unit_variant();
// What a value of a tree is.
std::string of(const nlohmann::json& value);

}  // namespace onestore::json::found
