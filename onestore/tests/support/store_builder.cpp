/*
 * Builds OneNote revision store images in memory for tests, with counts, sizes and checksums that
 * a test may override with values of its own. A StoreBuilder starts as a blank header; the
 * appending calls grow one buffer and return the chunk where the bytes landed, which callers pass
 * on as links and references. Log entries are also remembered, because their checksums and the
 * header fields depend on the whole log and are worked out only in finish. Numbers are stored
 * little-endian.
 */
#include "onestore/tests/support/store_builder.hpp"

#include <algorithm>
#include <stdexcept>

namespace onestore::testing {

namespace {

constexpr std::uint64_t FRAGMENT_HEADER_MAGIC = 0xA4567AB1F5F7F4C4ull;
constexpr std::uint64_t FRAGMENT_FOOTER_MAGIC = 0x8BC215C38233BA4Bull;

// Takes 12 bytes, offset then size, and keeps only the low 32 bits of the size. The header's chunk
// fields at 148, 160, 172 and 184 in finish are spaced by this width.
void put_chunk(ByteVector& bytes, std::size_t at, store::Chunk chunk) {
    put_u64(bytes, at, chunk.offset);
    put_u32(bytes, at + 8, static_cast<std::uint32_t>(chunk.size));
}

// Bits beyond `width` bytes are dropped: 0x1234 in width 1 leaves 0x34.
void put_width(ByteVector& out, std::uint64_t value, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// The put functions overwrite in place and do not grow the buffer: `at` throws std::out_of_range
// past the end, so callers resize first.
void put_u16(ByteVector& bytes, std::size_t at, std::uint16_t value) {
    bytes.at(at) = static_cast<std::uint8_t>(value);
    bytes.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}
void put_u32(ByteVector& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
void put_u64(ByteVector& bytes, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) bytes.at(at + i) = static_cast<std::uint8_t>(value >> (8 * i));
}
// Indexes without a bounds check, unlike the put functions: four bytes must exist from `at` on.
std::uint32_t get_u32(std::span<const std::uint8_t> bytes, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + i]} << (8 * i);
    return v;
}

// Reflected CRC-32, lowest bit first. It works on the raw register without inverting it at either
// end, so a run can continue from entry to entry; finish supplies the start value and the final
// XOR.
std::uint32_t bitwise_crc32_step(std::uint32_t reg, std::span<const std::uint8_t> bytes) {
    for (const auto b : bytes) {
        reg ^= b;
        for (int i = 0; i < 8; ++i) reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    return reg;
}

// The mirror image of the step above: highest bit first, so each byte enters at the top. From
// register 0, the byte 0x01 becomes 0x01000000, reaches the top bit after seven shifts, and the
// eighth leaves 0xAF.
std::uint32_t bitwise_mso_crc32_step(std::uint32_t reg, std::span<const std::uint8_t> bytes) {
    for (const auto b : bytes) {
        reg ^= std::uint32_t{b} << 24;
        for (int i = 0; i < 8; ++i) reg = (reg & 0x80000000u) ? (reg << 1) ^ 0xAFu : reg << 1;
    }
    return reg;
}

ByteVector encode_node(const NodeSpec& node) {
    // Indexed by the two format fields, which must be 0 to 3 here: they are masked only later, in
    // the header word.
    static constexpr std::size_t OFFSET_WIDTH[4] = {8, 4, 2, 4};
    static constexpr std::size_t LENGTH_WIDTH[4] = {4, 8, 1, 2};
    // Room for the header word, which is written last because it holds the final size.
    ByteVector out(4, 0);
    if (node.base_type == 1 || node.base_type == 2) {
        put_width(out, node.ref_offset, OFFSET_WIDTH[node.stp_format]);
        put_width(out, node.ref_size, LENGTH_WIDTH[node.cb_format]);
    }
    out.insert(out.end(), node.data.begin(), node.data.end());
    // The size counts the header word too: a list_reference without data is 4 + 8 + 4 = 16. A
    // `stored_size` changes only this field, not the bytes that follow.
    const std::uint32_t size = node.stored_size.value_or(static_cast<std::uint32_t>(out.size()));
    // From the low bit up: 10 bits of id, 13 of size, 2 for each format, 4 of base type. The masks
    // keep an oversized value from spilling into its neighbour.
    const std::uint32_t word = (node.id & 0x3FFu) | (size & 0x1FFFu) << 10 |
                               (node.stp_format & 3u) << 23 | (node.cb_format & 3u) << 25 |
                               (node.base_type & 0xFu) << 27;
    put_u32(out, 0, word);
    return out;
}

NodeSpec list_reference(std::uint16_t id, store::Chunk chunk, ByteVector data) {
    return NodeSpec{id, 2, 0, 0, chunk.offset, chunk.size, std::move(data), std::nullopt};
}

NodeSpec data_reference(std::uint16_t id, store::Chunk chunk, ByteVector data) {
    return NodeSpec{id, 1, 0, 0, chunk.offset, chunk.size, std::move(data), std::nullopt};
}

// The header's room is taken at once, so every chunk handed out later has its final file offset.
StoreBuilder::StoreBuilder(store::FileKind kind) : kind_(kind), bytes_(store::HEADER_SIZE, 0) {}

store::Chunk StoreBuilder::append(std::span<const std::uint8_t> bytes) {
    const store::Chunk chunk{bytes_.size(), bytes.size()};
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
    return chunk;
}

// Gives a chunk an address before its content exists, so that earlier fragments can link to it.
store::Chunk StoreBuilder::reserve(std::size_t size) {
    const store::Chunk chunk{bytes_.size(), size};
    bytes_.resize(bytes_.size() + size, 0);
    return chunk;
}

// The size must match the reservation exactly, as the chunk may already have been written into a
// link.
void StoreBuilder::fill(store::Chunk chunk, std::span<const std::uint8_t> bytes) {
    if (bytes.size() != chunk.size) throw std::logic_error("fill: size differs from reservation");
    std::copy(bytes.begin(), bytes.end(),
              bytes_.begin() + static_cast<std::ptrdiff_t>(chunk.offset));
}

ByteVector StoreBuilder::fragment(std::uint32_t list_id, std::uint32_t sequence,
                                  std::span<const NodeSpec> nodes, store::Chunk next,
                                  std::size_t spare) {
    // 16 bytes of header, then nodes and spare, then a 12-byte link and an 8-byte footer: a
    // fragment without nodes or spare takes 36 bytes.
    ByteVector out(16, 0);
    put_u64(out, 0, FRAGMENT_HEADER_MAGIC);
    put_u32(out, 8, list_id);
    put_u32(out, 12, sequence);
    for (const auto& node : nodes) {
        const auto encoded = encode_node(node);
        out.insert(out.end(), encoded.begin(), encoded.end());
    }
    out.resize(out.size() + spare, 0);
    const std::size_t link_at = out.size();
    out.resize(out.size() + 20, 0);
    put_chunk(out, link_at, next);
    put_u64(out, link_at + 12, FRAGMENT_FOOTER_MAGIC);
    return out;
}

store::Chunk StoreBuilder::add_fragment(std::uint32_t list_id, std::uint32_t sequence,
                                        std::span<const NodeSpec> nodes, store::Chunk next,
                                        std::size_t spare) {
    return append(fragment(list_id, sequence, nodes, next, spare));
}

store::Chunk StoreBuilder::add_log(std::span<const LogEntry> entries, store::Chunk next,
                                   std::size_t spare) {
    // The 0xEE filler survives only in the spare bytes; the entries overwrite theirs. A sentinel
    // without a given value holds 0 until finish.
    ByteVector out(entries.size() * 8 + spare, 0xEE);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        put_u32(out, i * 8, entries[i].source);
        put_u32(out, i * 8 + 4, entries[i].value.value_or(0));
    }
    const std::size_t link_at = out.size();
    out.resize(out.size() + 12, 0);
    put_chunk(out, link_at, next);
    const auto chunk = append(out);
    log_.push_back(LogFragmentLayout{chunk, std::vector<LogEntry>(entries.begin(), entries.end())});
    return chunk;
}

ByteVector StoreBuilder::finish() const {
    // Works on a copy, so the builder can be extended and finished again.
    ByteVector bytes = bytes_;
    const bool toc = kind_ == store::FileKind::TableOfContents;
    const auto& type = toc ? store::TABLE_OF_CONTENTS_FILE_TYPE : store::SECTION_FILE_TYPE;
    std::copy(type.begin(), type.end(), bytes.begin());
    std::copy(store::REVISION_STORE_FORMAT.begin(), store::REVISION_STORE_FORMAT.end(),
              bytes.begin() + 48);
    const std::uint32_t reader_version = toc ? 0x1B : 0x2A;
    for (std::size_t at = 64; at < 80; at += 4) put_u32(bytes, at, reader_version);

    // Sentinels hold the checksum of every entry before them in the whole log.
    const std::uint32_t start = toc ? 0 : 0xFFFFFFFFu;
    std::uint32_t reg = start;
    std::uint32_t sentinels = 0;
    for (const auto& fragment : log_) {
        for (std::size_t i = 0; i < fragment.entries.size(); ++i) {
            const std::size_t at = fragment.chunk.offset + i * 8;
            if (fragment.entries[i].source == 1) {
                ++sentinels;
                // The value must be in place before the entry is read below, because the
                // sentinel's own eight bytes feed the checksum of later sentinels.
                put_u32(bytes, at + 4, fragment.entries[i].value.value_or(reg ^ start));
            }
            const std::span<const std::uint8_t> entry(bytes.data() + at, 8);
            // True when no further 8-byte entry fits before the 12-byte link. Two entries without
            // spare make 28 bytes: after the first, 20 remain; after the second, 12, so the second
            // is last. A table of contents leaves such an entry out of its running checksum.
            const bool last_of_full = fragment.chunk.offset + fragment.chunk.size - (at + 8) < 20;
            if (toc) {
                if (!last_of_full) reg = bitwise_mso_crc32_step(reg, entry);
            } else {
                reg = bitwise_crc32_step(reg, entry);
            }
        }
    }
    // One transaction per sentinel, and at least 1 even for an empty log, unless the test set a
    // count.
    put_u32(bytes, 96, transactions_.value_or(std::max<std::uint32_t>(sentinels, 1)));
    put_chunk(bytes, 148, hashed_);
    put_chunk(bytes, 160,
              log_head_.value_or(log_.empty() ? store::Chunk::nil() : log_.front().chunk));
    put_chunk(bytes, 172, root_);
    put_chunk(bytes, 184, store::Chunk::nil());
    // The total length, taken from the finished buffer, header included.
    put_u64(bytes, 196, bytes.size());
    return bytes;
}

ByteVector StoreBuilder::minimal(store::FileKind kind, std::span<const NodeSpec> root_nodes) {
    StoreBuilder builder(kind);
    const auto root = builder.add_fragment(0x10, 0, root_nodes);
    // The logged count must match the nodes in the root list; the one sentinel closes the one
    // transaction.
    const LogEntry entries[] = {list_count(0x10, static_cast<std::uint32_t>(root_nodes.size())),
                                sentinel()};
    builder.add_log(entries);
    builder.set_root(root);
    return builder.finish();
}

}  // namespace onestore::testing
