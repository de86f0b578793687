#pragma once

// The one way a queued edit becomes text and back. The queue never writes edit JSON itself: the
// project's JSON forms of the edit records do, behind this interface.

#include <cstdint>
#include <expected>
#include <span>

#include "base/crypto/crypto.hpp"
#include "onestore/json/error.hpp"
#include "onestore/op/op.hpp"

namespace notebook::queue {

class Codec {
  public:
    virtual ~Codec() = default;
    // The edit as compact JSON text, in a buffer that is zeroed when released; every empty byte
    // slot is written as null.
    [[nodiscard]] virtual std::expected<base::crypto::SecretBytes, onestore::json::Error> write(
        const onestore::op::Edit& edit) const = 0;
    // The edit that `text` holds (the object form with "at" and "ops" or the array form); null
    // byte slots read back empty.
    [[nodiscard]] virtual std::expected<onestore::op::Edit, onestore::json::Error> read(
        std::span<const std::uint8_t> text) const = 0;
};

}  // namespace notebook::queue
