#pragma once

// Protected sections for the tests: the key container stored once, every revision encrypted and
// starting with the key node, property sets and file payloads sealed under the section key.

#include <cstdint>
#include <span>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/protected_/crypto.hpp"
#include "onestore/tests/support/revision_builder.hpp"

namespace onestore::testing {

// New protection for the tests, made once per password (the spins are slow).
const protected_::Key& protection_for(const std::string& password);

// `clear` sealed as a protected section stores a property set, with the IV and filler given; the
// reference streams stay in the clear. Written apart from the code under test.
ByteVector sealed_property(const protected_::crypto::Key& key, std::span<const std::uint8_t> clear,
                           std::uint8_t iv_seed = 0x40);
// A stored file payload: the u64 length, the bytes and zero filler, under the key's file IV.
ByteVector sealed_file(const protected_::crypto::Key& key, std::span<const std::uint8_t> file);

class ProtectedBuilder {
  public:
    explicit ProtectedBuilder(const protected_::Key& key);

    RevisionStoreBuilder& revisions() { return builder_; }
    const protected_::Key& key() const { return key_; }
    store::Chunk key_chunk() const { return key_chunk_; }

    // ObjectDataEncryptionKeyV2FNDX naming the stored container.
    NodeSpec key_node() const;
    // The sealed form of `clear` in the data area.
    store::Chunk add_property(std::span<const std::uint8_t> clear, std::uint8_t iv_seed = 0x40);
    // An encrypted manifest whose nodes start with the key node.
    ManifestSpec manifest(const ExGuid& rid, std::vector<NodeSpec> nodes,
                          const ExGuid& dependency = {}) const;

    ByteVector finish() const { return builder_.finish(); }

  private:
    const protected_::Key& key_;
    RevisionStoreBuilder builder_;
    store::Chunk key_chunk_;
};

}  // namespace onestore::testing
