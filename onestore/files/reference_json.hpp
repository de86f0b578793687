#pragma once

// The JSON form of a file data reference, the member "reference" of a file kind: externally
// tagged, {"Internal":[16 stored GUID bytes]}, {"External":"name"} or "Invalid". It is read only
// inside a held kind value, so text, bytes and trees give one set of messages.

#include <expected>

#include <nlohmann/json_fwd.hpp>

#include "onestore/files/files.hpp"
#include "onestore/json/error.hpp"

namespace onestore::json {
class Reader;
class Writer;
}  // namespace onestore::json

namespace onestore::files {

[[nodiscard]] std::expected<FileDataReference, json::Error> read_file_data_reference(
    json::Reader& in);
[[nodiscard]] std::expected<FileDataReference, json::Error> read_file_data_reference(
    const nlohmann::json& value);
void write_file_data_reference(json::Writer& out, const FileDataReference& reference);

}  // namespace onestore::files
