#include "onestore/write/fresh.hpp"

#include "onestore/vocabulary/kinds/format.hpp"

#include "base/crypto/crypto.hpp"

namespace onestore::write {

const RandomSource& system_random() {
    static const RandomSource SYSTEM = [](std::span<std::uint8_t, 16> out) {
        return base::crypto::random_bytes(out);
    };
    return SYSTEM;
}

std::expected<revisions::Guid, store::Error> fresh_guid(const RandomSource& random) {
    revisions::Guid guid{};
    if (!random(std::span<std::uint8_t, 16>(guid))) {
        return std::unexpected(store::Error{store::FormatKind::SystemRandomSourceFailed, 0});
    }
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
    return guid;
}

}  // namespace onestore::write
