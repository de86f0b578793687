#pragma once

// Builders of stored file-data objects and UTF-16LE texts for the tests.

#include <cstdint>
#include <string_view>

#include "onestore/tests/support/store_builder.hpp"

namespace onestore::testing {

// A stored file-data object around `data`: header, length, the unused and reserved fields and
// the padding filled with `filler`, then the footer.
ByteVector file_data_object(std::span<const std::uint8_t> data, std::uint8_t filler = 0);

// The UTF-16LE bytes of a text given as code units.
ByteVector utf16le(std::u16string_view text);

}  // namespace onestore::testing
