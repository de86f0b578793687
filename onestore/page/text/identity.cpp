#include "onestore/page/text/identity.hpp"

#include <mutex>

#include "base/crypto/crypto.hpp"

namespace onestore::page::text {

namespace {

constexpr std::uint32_t LAST_NUMBER = 255;

// The one state of the process and its one lock; the random draw happens under the lock too.
std::mutex IDENTITY_LOCK;
IdentityState IDENTITY_STATE;

bool system_random(std::span<std::uint8_t, 16> out) {
    return base::crypto::random_bytes(out);
}

}  // namespace

std::expected<revisions::ExGuid, EditError> new_id_with(IdentityState& state,
                                                        const RandomSource& source) {
    std::uint32_t n = 0;
    if (state.cached) {
        n = state.next;
        state.cached = n < LAST_NUMBER;
    } else {
        revisions::Guid guid{};
        if (!source(guid)) return std::unexpected(EditError{EditError::Kind::Identity});
        // Version 4 and the RFC 4122 variant, in the byte order of a Windows GUID in memory.
        guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);
        guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
        state.guid = guid;
        n = 1;
        state.cached = true;
    }
    state.next = n + 1;
    return revisions::ExGuid{state.guid, n};
}

std::expected<revisions::ExGuid, EditError> new_id() {
    static const RandomSource SYSTEM_SOURCE = system_random;
    const std::lock_guard lock(IDENTITY_LOCK);
    return new_id_with(IDENTITY_STATE, SYSTEM_SOURCE);
}

}  // namespace onestore::page::text
