#pragma once

// A codec for the queue's tests, standing in for the JSON forms of the edit records: it keeps
// each written edit and writes a short JSON text naming it, with a recognisable filler, so that a
// test can look for the plain text in the database.

#include <string>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "notebook/queue/codec.hpp"

namespace notebook::testing {

class RecordCodec final : public queue::Codec {
  public:
    // Refuses an edit whose byte slots still hold bytes: they must have gone to the payloads.
    [[nodiscard]] std::expected<base::crypto::SecretBytes, onestore::json::Error> write(
        const onestore::op::Edit& edit) const override;
    // {"at":N,"record":I,"filler":"..."}; anything else is the reader's error.
    [[nodiscard]] std::expected<onestore::op::Edit, onestore::json::Error> read(
        std::span<const std::uint8_t> text) const override;

    // The plain texts written so far, in order.
    const std::vector<std::string>& texts() const { return texts_; }

  private:
    mutable std::vector<onestore::op::Edit> records_;
    mutable std::vector<std::string> texts_;
};

}  // namespace notebook::testing
