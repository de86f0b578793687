// libFuzzer target: any bytes as an encryption key container, opened with a password taken from
// the input. The first byte gives the password's length; the password follows, then the container.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "onestore/protected_/crypto.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t length = std::min<std::size_t>(data[0], size - 1);
    const std::string_view password(reinterpret_cast<const char*>(data) + 1, length);
    const std::span<const std::uint8_t> container(data + 1 + length, size - 1 - length);
    // Only a crash counts; a refused key or password is an answer like any other.
    (void)onestore::protected_::crypto::Key::open(container, password);
    return 0;
}
