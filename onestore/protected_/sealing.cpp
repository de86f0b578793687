// Sealing file payloads for a protected section, shared by an opened section and new protection.

#include <algorithm>

#include "base/crypto/crypto.hpp"
#include "base/invariant/invariant.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/protected_/payloads.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::protected_ {

// Lays out a u64 length, the clear bytes and random filler, then encrypts the whole in place. Five
// clear bytes give 8 + 5 + 3 = 16, one block; eight give 16 with no filler. The stored length lets
// a reader drop the filler.
std::expected<std::vector<std::uint8_t>, store::Error> seal_file(const crypto::Key& key,
                                                                 Bytes clear,
                                                                 const RandomSource& random) {
    const std::size_t length = 8 + clear.size() + crypto::file_padding(clear.size());
    base::crypto::SecretBytes block(length);
    bytes::store_u64(block.data(), clear.size());
    std::ranges::copy(clear, block.data() + 8);
    const auto filler = block.span().subspan(8 + clear.size());
    // An empty filler does not consult the source. If the source fails, nothing is sealed.
    if (!filler.empty() && !random(filler)) {
        return std::unexpected(store::Error{store::FormatKind::SystemRandomSourceFailed, 0});
    }
    // The padding made the length a multiple of the block size, which encrypt() requires.
    crypto::encrypt(key.key_bytes(), key.iv, block.span());
    return std::vector<std::uint8_t>(block.data(), block.data() + block.size());
}

std::expected<std::vector<std::uint8_t>, store::Error> Opened::seal_file(Bytes clear) const {
    return protected_::seal_file(key_.crypto_key, clear, [](std::span<std::uint8_t> out) {
        return base::crypto::random_bytes(out);
    });
}

}  // namespace onestore::protected_
