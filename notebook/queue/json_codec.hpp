#pragma once

// The queue's codec: a queued edit is the compact JSON of its `onestore::op::Edit`, the one form
// in which operations leave the process, read back strictly (one edit and then only whitespace;
// an unknown key, a repeated key or anything that is not an edit refuses the whole row).

#include <memory>

#include "notebook/queue/codec.hpp"

namespace notebook::queue {

class JsonCodec final : public Codec {
  public:
    [[nodiscard]] std::expected<base::crypto::SecretBytes, onestore::json::Error> write(
        const onestore::op::Edit& edit) const override;
    [[nodiscard]] std::expected<onestore::op::Edit, onestore::json::Error> read(
        std::span<const std::uint8_t> text) const override;
};

// The one codec every section shares (it holds no state).
std::shared_ptr<const Codec> json_codec();

}  // namespace notebook::queue
