/*
 * Encrypts test data into the form that protected sections store. protection_for makes a key once
 * per password, and ProtectedBuilder puts that key's container into the data area when it is
 * constructed. Its manifests then all point at that one chunk, while add_property seals a property
 * set under the same key and stores it beside the container. The key is held by reference and must
 * outlive the builder.
 */
#include "onestore/tests/support/protected_builder.hpp"

#include <cstdlib>
#include <map>
#include <string>

#include "base/crypto/crypto.hpp"
#include "onestore/protected_/payloads.hpp"

namespace onestore::testing {

namespace {

std::uint32_t word_at(std::span<const std::uint8_t> bytes, std::size_t at) {
    return get_u32(bytes, at);
}

// The length of the reference streams, trusting their headers.
std::size_t streams_of(std::span<const std::uint8_t> clear) {
    // The low 24 bits of a header count its entries, of four bytes each; the bits above are flags
    // and must not reach the length.
    const auto entries = [](std::uint32_t header) { return std::size_t{header & 0xFFFFFF} * 4; };
    const std::uint32_t objects = word_at(clear, 0);
    std::size_t at = 4 + entries(objects);
    // A clear bit 31 means that a space stream follows the objects, and bit 30 that a context
    // stream comes after it, so the order of these two steps matters.
    if ((objects & 1u << 31) == 0) at += 4 + entries(word_at(clear, at));
    if ((objects & 1u << 30) != 0) at += 4 + entries(word_at(clear, at));
    return at;
}

}  // namespace

const protected_::Key& protection_for(const std::string& password) {
    // A map keeps its elements in place as it grows, so references handed out earlier stay valid
    // when another password is added.
    static std::map<std::string, protected_::Key> made;
    auto found = made.find(password);
    if (found == made.end()) {
        // Drawn from a counter, so that every run builds the same files.
        std::uint8_t next = 0;
        for (const char c : password) next = static_cast<std::uint8_t>(next * 131 + c);
        const auto counter = [&next](std::span<std::uint8_t> out) {
            for (auto& b : out) b = next++;
            return true;
        };
        auto key = protected_::Key::create(password, counter);
        if (!key) std::abort();
        found = made.emplace(password, std::move(*key)).first;
    }
    return found->second;
}

ByteVector sealed_property(const protected_::crypto::Key& key, std::span<const std::uint8_t> clear,
                           std::uint8_t iv_seed) {
    const std::size_t streams = streams_of(clear);
    const std::size_t body = clear.size() - streams;
    // The two-byte padding count is encrypted too: a body of 20 bytes takes 10 of filler, making 2
    // + 20 + 10 = 32, and one of 14 takes none.
    const std::size_t padding = (16 - (body + 2) % 16) % 16;
    ByteVector plain;
    push_u16(plain, static_cast<std::uint16_t>(padding));
    plain.insert(plain.end(), clear.begin() + static_cast<std::ptrdiff_t>(streams), clear.end());
    plain.insert(plain.end(), padding, 0xA5);
    protected_::crypto::Iv iv{};
    for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = static_cast<std::uint8_t>(iv_seed + i);
    base::crypto::aes128_cbc_encrypt(key.key_bytes(), iv, plain);

    ByteVector out(clear.begin(), clear.begin() + static_cast<std::ptrdiff_t>(streams));
    // Counts the IV and the encrypted bytes, but not the zeros added below to reach a multiple of
    // 8.
    push_u32(out, static_cast<std::uint32_t>(16 + plain.size()));
    out.insert(out.end(), iv.begin(), iv.end());
    out.insert(out.end(), plain.begin(), plain.end());
    out.resize((out.size() + 7) / 8 * 8, 0);
    return out;
}

ByteVector sealed_file(const protected_::crypto::Key& key, std::span<const std::uint8_t> file) {
    if (file.empty()) return {};
    ByteVector plain;
    push_u64(plain, file.size());
    plain.insert(plain.end(), file.begin(), file.end());
    // A file of 4 bytes makes 12 with its length and is filled to 16; the length in front tells
    // the filler from the content.
    plain.resize((plain.size() + 15) / 16 * 16, 0);
    base::crypto::aes128_cbc_encrypt(key.key_bytes(), key.iv, plain);
    return plain;
}

ProtectedBuilder::ProtectedBuilder(const protected_::Key& key) : key_(key) {
    key_chunk_ = builder_.add_data(key_container(*key.descriptor));
}

NodeSpec ProtectedBuilder::key_node() const {
    return data_reference(0x07C, key_chunk_);
}

store::Chunk ProtectedBuilder::add_property(std::span<const std::uint8_t> clear,
                                            std::uint8_t iv_seed) {
    return builder_.add_data(sealed_property(key_.crypto_key, clear, iv_seed));
}

ManifestSpec ProtectedBuilder::manifest(const ExGuid& rid, std::vector<NodeSpec> nodes,
                                        const ExGuid& dependency) const {
    ManifestSpec spec;
    spec.rid = rid;
    spec.dependency = dependency;
    spec.odcs = 2;
    spec.nodes.push_back(key_node());
    spec.nodes.insert(spec.nodes.end(), nodes.begin(), nodes.end());
    return spec;
}

}  // namespace onestore::testing
