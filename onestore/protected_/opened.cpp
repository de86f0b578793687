/*
 * Opens a protected section and moves its payloads between stored and clear form. Opened::create
 * matches the key's container against the store's, requires every revision to be encrypted and
 * collects the read-only hashes before it yields an object. Property reads then decrypt, compare a
 * hash where one is stored, and copy the clear bytes into the caller's arena. Two caches link
 * stored and clear addresses, so that a writer can find the stored form again. They hold spans,
 * not bytes, so the store's image and the arena must stay alive and in place.
 */
#include "onestore/protected_/opened.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/protected_/invalid.hpp"
#include "onestore/protected_/payloads.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/node_ids.hpp"

namespace onestore::protected_ {

namespace {

using store::FormatKind;

bool has_reference(const store::Node& node) {
    return node.reference.type != store::Reference::Type::None;
}

// Every node of every list, lists by ascending FileNodeListID, nodes in list order, that has one
// of `ids`; `visit` returns false to stop.
template <typename Visit>
void each_node(const store::Store& store, std::initializer_list<std::uint16_t> ids, Visit&& visit) {
    for (const auto& [list, nodes] : store.lists()) {
        for (const store::Node& node : nodes.nodes) {
            if (std::find(ids.begin(), ids.end(), node.id) == ids.end()) continue;
            if (!visit(node)) return;
        }
    }
}

}  // namespace

// ---- the arena ----

void* Arena::Cleansing::do_allocate(std::size_t bytes, std::size_t alignment) {
    return ::operator new (bytes, std::align_val_t{alignment});
}

void Arena::Cleansing::do_deallocate(void* block, std::size_t bytes, std::size_t alignment) {
    // Zeroed while the block is still owned, since after the delete it may be in use elsewhere.
    // `bytes` is the size of the whole block, so the unused tail is zeroed too.
    base::crypto::cleanse(block, bytes);
    ::operator delete (block, bytes, std::align_val_t{alignment});
}

Bytes Arena::copy(Bytes bytes) {
    // One byte at least, so that an empty copy does not share its address with the next one.
    auto* out = static_cast<std::uint8_t*>(arena_.allocate(std::max<std::size_t>(bytes.size(), 1)));
    std::ranges::copy(bytes, out);
    return Bytes(out, bytes.size());
}

// ---- reading the section's protection ----

std::expected<std::optional<Bytes>, Error> metadata(const store::Store& store) {
    // The first container is kept and each later one must equal it byte for byte, so repeated key
    // nodes pass as long as they agree. With no key node the result is a success that holds
    // nullopt.
    std::optional<Bytes> kept;
    std::optional<Error> failed;
    each_node(store, {store::node_id::OBJECT_DATA_ENCRYPTION_KEY_V2}, [&](const store::Node& node) {
        if (!has_reference(node)) {
            failed = Error::invalid(FormatKind::MissingEncryptionKeyReference, 0);
            return false;
        }
        const auto container = store.encryption_key(node.reference.chunk);
        if (!container) {
            failed = Error::invalid(container.error());
            return false;
        }
        if (!kept) {
            kept = *container;
        } else if (!std::ranges::equal(*kept, *container)) {
            failed = Error::unsupported();
            return false;
        }
        return true;
    });
    if (failed) return std::unexpected(*failed);
    return kept;
}

std::expected<Hashes, Error> hashes(const store::Store& store) {
    // The map's keys are addresses inside this image, so a later lookup finds a hash only for a
    // payload that starts at the same place in the same buffer.
    const Bytes image = store.bytes();
    Hashes out;
    std::optional<Error> failed;
    each_node(store,
              {store::node_id::READ_ONLY_OBJECT_DECLARATION_2_REF_COUNT,
               store::node_id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT},
              [&](const store::Node& node) {
                  if (!has_reference(node)) {
                      failed = Error::invalid(FormatKind::ReadOnlyObjectHasNoDataReference, 0);
                      return false;
                  }
                  const store::Chunk chunk = node.reference.chunk;
                  if (!store::in_data_area(chunk, image.size())) {
                      failed = Error::invalid(FormatKind::OutsideDataArea, chunk.offset);
                      return false;
                  }
                  // The hash is the last 16 bytes of the node data, and last(16) is undefined on a
                  // shorter span.
                  if (node.data.size() < 16) {
                      failed = Error::invalid(FormatKind::MissingReadOnlyObjectHash, 0);
                      return false;
                  }
                  base::crypto::Md5Digest hash{};
                  std::ranges::copy(node.data.last(16), hash.begin());
                  const auto [at, inserted] = out.emplace(image.data() + chunk.offset, hash);
                  // Several nodes may declare the same payload. The first hash stays, and a repeat
                  // passes only when it is equal.
                  if (!inserted && at->second != hash) {
                      failed =
                          Error::invalid(FormatKind::InconsistentReadOnlyHashesForOnePayload, 0);
                      return false;
                  }
                  return true;
              });
    if (failed) return std::unexpected(*failed);
    return out;
}

base::crypto::Md5Digest digest(Bytes bytes) {
    return base::crypto::md5(bytes);
}

// ---- opening ----

std::expected<Opened, Error> Opened::create(const store::Store& store, const Key& key) {
    ASSIGN_OR_RETURN(const auto container, metadata(store));
    if (!container) return std::unexpected(Error::unsupported());
    // Compared before anything is indexed or decrypted: a key for another file says so first.
    if (!key.descriptor || !std::ranges::equal(*container, *key.descriptor)) {
        return std::unexpected(Error::password_mismatch());
    }

    {
        // The index serves this check alone and is dropped at the end of the block. One revision
        // in the clear refuses the whole section.
        const auto index = revisions::RevisionIndex::parse(store);
        if (!index) return std::unexpected(Error::invalid(index.error()));
        for (const auto& [id, space] : index->spaces()) {
            for (const auto& [rid, revision] : space.revisions) {
                if (!revision.encrypted) {
                    return invalid(FormatKind::AProtectedSectionStoresARevisionInTheClear, 0);
                }
            }
        }
    }

    // metadata() has already refused key nodes without a reference, so the first node is taken.
    // The others hold equal containers, so it can stand for them all.
    std::optional<store::Chunk> key_data;
    each_node(store, {store::node_id::OBJECT_DATA_ENCRYPTION_KEY_V2}, [&](const store::Node& node) {
        if (!has_reference(node)) return true;
        key_data = node.reference.chunk;
        return false;
    });
    if (!key_data) return std::unexpected(Error::unsupported());

    // Qualified, because inside the class the plain name finds the member hashes().
    ASSIGN_OR_RETURN(auto table, protected_::hashes(store));
    return Opened(key, *key_data, std::move(table));
}

// ---- decrypting on demand ----

std::expected<Bytes, store::Error> Opened::property(Arena& arena, Bytes stored) const {
    // The lookup goes by the address of the first byte alone. A hit returns bytes in the arena of
    // the call that filled the entry, and `arena` is then not used.
    if (const auto hit = decrypted_.find(stored.data()); hit != decrypted_.end()) {
        return hit->second;
    }
    // Zeroed when it goes, on every path.
    const auto clear = key_.crypto_key.property(stored);
    if (!clear) return std::unexpected(clear.error().to_store());
    // The hash covers the whole clear record, streams included, without the padding that
    // Key::property removed. It is compared before the copy, so a mismatch leaves nothing in the
    // arena or the caches.
    if (const auto hash = hashes_.find(stored.data()); hash != hashes_.end()) {
        if (digest(clear->span()) != hash->second) {
            return store::fail(FormatKind::DecryptedReadOnlyObjectHashMismatch, 0);
        }
    }
    const Bytes copy = arena.copy(clear->span());
    decrypted_.emplace(stored.data(), copy);
    // The way back for stored(). It needs distinct clear addresses, which Arena::copy gives even
    // to empty copies.
    sources_.emplace(copy.data(), stored);
    return copy;
}

std::expected<Bytes, store::Error> Opened::file(Arena& arena, Bytes stored) const {
    // Not recorded in the caches: each successful call adds another copy to the arena, and
    // stored() does not learn of it.
    const auto clear = key_.crypto_key.file(stored);
    if (!clear) return std::unexpected(clear.error().to_store());
    return arena.copy(clear->span());
}

// ---- the writer's protection ----

void Opened::remember(Bytes stored, Bytes clear) const {
    // Overwrites, where property() only adds: a new pair replaces what was recorded at either
    // address. The bytes behind both spans must stay in place as long as the entries are used.
    decrypted_.insert_or_assign(stored.data(), clear);
    sources_.insert_or_assign(clear.data(), stored);
}

std::optional<Bytes> Opened::stored(Bytes clear) const {
    // Matches by address, so equal bytes held elsewhere give nullopt. The caller must pass the
    // span that property() returned or remember() was given.
    if (const auto found = sources_.find(clear.data()); found != sources_.end()) {
        return found->second;
    }
    return std::nullopt;
}

std::expected<std::vector<std::uint8_t>, store::Error> Opened::seal_property(Bytes clear) const {
    return protected_::seal_property(key_.crypto_key, clear, [](std::span<std::uint8_t> out) {
        return base::crypto::random_bytes(out);
    });
}

std::expected<base::crypto::SecretBytes, store::Error> Opened::open_property(Bytes stored) const {
    // Goes straight to the key, with no cache, no arena and no read-only hash comparison. The
    // caller owns the result.
    auto clear = key_.crypto_key.property(stored);
    if (!clear) return std::unexpected(clear.error().to_store());
    return std::move(*clear);
}

std::expected<base::crypto::SecretBytes, store::Error> Opened::open_file(Bytes stored) const {
    auto clear = key_.crypto_key.file(stored);
    if (!clear) return std::unexpected(clear.error().to_store());
    return std::move(*clear);
}

namespace {

// The length of the reference streams at the head of a clear property set.
[[nodiscard]] std::expected<std::size_t, store::Error> streams_length(Bytes clear) {
    using crypto::EXTENDED_STREAMS;
    using crypto::NO_OSID_STREAM;
    if (clear.size() < 4) return store::fail(FormatKind::Truncated, 0);
    const std::uint32_t objects = bytes::load_u32(clear.data());
    if ((objects & NO_OSID_STREAM) != 0 && (objects & EXTENDED_STREAMS) != 0) {
        return store::fail(FormatKind::InconsistentStreamFlags, 0);
    }
    // `at` moves only after a check against the bytes left, which keeps `clear.size() - at` from
    // wrapping.
    std::size_t at = 4;
    const auto entries = [&](std::uint32_t header) -> std::expected<void, store::Error> {
        // A header is followed by as many 4-byte entries as its count says: a count of 2 takes 8
        // bytes, so a lone stream ends at 12.
        const std::size_t size = std::size_t{header & crypto::STREAM_COUNT_MASK} * 4;
        if (clear.size() - at < size) return store::fail(FormatKind::Truncated, at);
        at += size;
        return {};
    };
    // A following header whose flags must be exactly `flags` within `checked`.
    const auto stream = [&](std::uint32_t checked,
                            std::uint32_t flags) -> std::expected<void, store::Error> {
        if (clear.size() - at < 4) return store::fail(FormatKind::Truncated, at);
        const std::uint32_t header = bytes::load_u32(clear.data() + at);
        if ((header & checked) != flags) return store::fail(FormatKind::InconsistentStreamFlags, 0);
        at += 4;
        return entries(header);
    };
    RETURN_IF_ERROR(entries(objects));
    // Without the flag a second stream must follow. Its header repeats the first one's
    // EXTENDED_STREAMS bit, which announces a third stream, and the third header must have both
    // bits clear.
    if ((objects & NO_OSID_STREAM) == 0) {
        RETURN_IF_ERROR(stream(NO_OSID_STREAM | EXTENDED_STREAMS, objects & EXTENDED_STREAMS));
    }
    if ((objects & EXTENDED_STREAMS) != 0) {
        RETURN_IF_ERROR(stream(NO_OSID_STREAM | EXTENDED_STREAMS, 0));
    }
    return at;
}

void store_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

}  // namespace

// Writes the streams, a u32 length, the IV, the ciphertext and zero fill, the layout Key::property
// reads back. For example, 8 bytes of streams and a body of 20 give 2 + 20 + 10 = 32 encrypted
// bytes, a stored length of 16 + 32 = 48, and 8 + 4 + 16 + 32 = 60 bytes in all, filled up to 64.
std::expected<std::vector<std::uint8_t>, store::Error> seal_property(const crypto::Key& key,
                                                                     Bytes clear,
                                                                     const RandomSource& random) {
    crypto::Iv iv{};
    // Drawn anew for each call and stored in the record, where the reader takes it from. `random`
    // is asked for the IV first and for the filler second.
    if (!random(iv)) return store::fail(FormatKind::SystemRandomSourceFailed, 0);
    ASSIGN_OR_RETURN(const auto streams, streams_length(clear));
    const Bytes head = clear.first(streams);
    const Bytes body = clear.subspan(streams);

    const std::size_t padding = crypto::property_padding(body.size());
    base::crypto::SecretBytes plain(2 + body.size() + padding);
    plain[0] = static_cast<std::uint8_t>(padding);
    plain[1] = static_cast<std::uint8_t>(padding >> 8);
    std::ranges::copy(body, plain.data() + 2);
    // The filler is at most 15 bytes: one request to the random source.
    if (padding != 0 && !random(plain.span().subspan(2 + body.size()))) {
        return store::fail(FormatKind::SystemRandomSourceFailed, 0);
    }
    // The stored length is a u32; the writer never holds a property set anywhere near that.
    quillmere_invariant(plain.size() <= UINT32_MAX - iv.size(), "property set fits a u32 length");
    // Works in place, so from here `plain` holds ciphertext and only that reaches the ordinary
    // vector below. The streams go in unencrypted.
    crypto::encrypt(key.key_bytes(), iv, plain.span());

    std::vector<std::uint8_t> out;
    const std::size_t length = head.size() + 4 + iv.size() + plain.size();
    out.reserve(length + 7);
    out.insert(out.end(), head.begin(), head.end());
    store_u32(out, static_cast<std::uint32_t>(iv.size() + plain.size()));
    out.insert(out.end(), iv.begin(), iv.end());
    out.insert(out.end(), plain.data(), plain.data() + plain.size());
    // Rounds up to a multiple of 8 with zeros; the reader refuses more than 7 trailing bytes, or a
    // nonzero one.
    out.resize((length + 7) / 8 * 8, 0);
    return out;
}

}  // namespace onestore::protected_
