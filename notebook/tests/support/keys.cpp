/*
 * Builds a key whose cipher key is 16 consecutive byte values from `first`, wrapping from 255 to
 * 0.
 */
#include "notebook/tests/support/keys.hpp"

#include <numeric>
#include <vector>

namespace notebook::testing {

queue::Key section_key(std::uint8_t first) {
    std::vector<std::uint8_t> secret(16);
    std::iota(secret.begin(), secret.end(), first);
    queue::Key key;
    key.crypto_key.cipher_key = queue::SecretBytes(secret);
    return key;
}

}  // namespace notebook::testing
