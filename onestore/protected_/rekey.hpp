#pragma once

// Protecting a section with a password, changing it, removing it, or copying a section with
// fresh identities: the whole file is rewritten from its labelled revisions, in the clear or
// under the new key, and handed back only once it opens again.

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/error.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/write/build.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::protected_ {

// The protection a rewritten file is sealed with: a new key whose chunk the writer places.
std::unique_ptr<write::Protection> sealing(const Key& key, store::Chunk key_chunk);

// What a rewrite is given: every labelled revision of every space with its reachable objects in
// the clear, and every declared payload in the clear, identities mapped through `spaces` (object
// space GUIDs and those derived from them) and `payloads`; a payload not in `payloads` is left
// out. The clear bytes live in `arena`.
struct Collected {
    write::RewriteSpaces spaces;
    std::vector<write::Payload> payloads;
};
[[nodiscard]] std::expected<Collected, Error> collect(
    const revisions::RevisionIndex& index, const Opened* opened, Arena& arena,
    const std::map<revisions::Guid, revisions::Guid>& spaces,
    const std::map<revisions::Guid, revisions::Guid>& payloads);

// The new image of `image` with its content under `new_key` (none: in the clear), read with
// `old_key` (none: a clear section). Every object space and payload gets a fresh identity.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> rekey(
    std::span<const std::uint8_t> image, const Key* old_key, const Key* new_key,
    const write::RandomSource& random = write::system_random());

}  // namespace onestore::protected_
