#include "ui/lib/id.hpp"

namespace ui {

void SipHasher::write(std::span<const std::uint8_t> bytes) {
    std::size_t i = 0;
    // Bytes up to a block boundary, then whole blocks, then the tail: the same blocks as byte by
    // byte, without a branch per byte (ids are hashed thousands of times a frame).
    while (i < bytes.size() && length_ % 8 != 0) {
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
        ++length_;
        ++i;
        if (length_ % 8 == 0) {
            block(tail_);
            tail_ = 0;
        }
    }
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t m = 0;
        for (std::size_t k = 0; k < 8; ++k) m |= static_cast<std::uint64_t>(bytes[i + k]) << (8 * k);
        block(m);
        length_ += 8;
    }
    for (; i < bytes.size(); ++i) {
        tail_ |= static_cast<std::uint64_t>(bytes[i]) << (8 * (length_ % 8));
        ++length_;
    }
}

void SipHasher::write_u32(std::uint32_t value) {
    std::array<std::uint8_t, 4> bytes{};
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    write(bytes);
}

void feed(SipHasher& hasher, std::string_view text) {
    hasher.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    hasher.write_u8(0xff);
}

void feed(SipHasher& hasher, const std::array<std::uint8_t, 16>& bytes) {
    hasher.write_u64(16);
    hasher.write(bytes);
}

void feed(SipHasher& hasher, const onestore::revisions::ExGuid& id) {
    hasher.write_u64(16);
    hasher.write(id.guid);
    hasher.write_u32(id.n);
}

}  // namespace ui
