/*
 * Builds the bytes of one transaction that grows a store file: new chunks go behind the old end,
 * and the old part changes only through patches and a new header. An Appending starts with
 * create(), takes content through append(), list(), extend() and close(), and is used up by
 * finish(). Its state_ follows the file as it will be, so list tails and the highest list ID stay
 * current between calls. Lists made or extended through it are noted in changed_, which finish()
 * turns into transaction log entries.
 */
#include "onestore/write/appending.hpp"

#include <algorithm>
#include <bit>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"

namespace onestore::write {

using store::Chunk;
using store::Error;
using store::FormatKind;
using store::WriteKind;
using store::ListTail;
using store::Reference;
namespace header_at = store::header_at;

namespace {

constexpr std::uint64_t FRAGMENT_HEAD = 16;     // magic, list ID, sequence
constexpr std::uint64_t FRAGMENT_TRAILER = 20;  // link and footer
// Head and trailer with no node between them: 16 + 20.
constexpr std::uint64_t FRAGMENT_MIN = 36;
constexpr std::uint64_t LINK_SIZE = 12;
// The largest value of the 13-bit size field in a node's leading word.
constexpr std::uint64_t MAX_NODE_SIZE = 0x1FFF;
// The first size that no longer fits the four-byte length of a reference or link.
constexpr std::uint64_t MAX_CHUNK = std::uint64_t{1} << 32;
// A complete four-byte node: id 0x0FF, size 4 in bits 10 to 22, and bit 31 set.
constexpr std::uint32_t CHUNK_TERMINATOR_WORD = 0x800010FF;

constexpr std::uint64_t ENTRY_SIZE = 8;
constexpr std::uint64_t NEW_LOG_FRAGMENT = 1024;
// Room for 126 entries of 8 bytes. The 16 bytes left in the fragment hold the 12-byte link and 4
// bytes of zero.
constexpr std::uint64_t NEW_LOG_CAPACITY = 1008;
// Stands where an entry otherwise names its list, and marks the end of a transaction.
constexpr std::uint32_t SENTINEL = 1;

using store::fail;

std::uint64_t round_up8(std::uint64_t value) {
    return (value + 7) & ~std::uint64_t{7};
}

std::uint64_t total_size(std::span<const ByteVector> nodes) {
    std::uint64_t total = 0;
    for (const auto& n : nodes) total += n.size();
    return total;
}

ByteVector link_bytes(Chunk chunk) {
    ByteVector out;
    bytes::append_u64(out, chunk.offset);
    bytes::append_u32(out, static_cast<std::uint32_t>(chunk.size));
    return out;
}

// Reads the ten id bits back from an encoded node: the whole first byte and the low two bits of
// the second. Anything shorter than a node header gives 0, which matches none of the named ids.
std::uint16_t node_id_of(const ByteVector& encoded) {
    return encoded.size() < 4 ? 0
                              : static_cast<std::uint16_t>(encoded[0] | (encoded[1] & 0x3) << 8);
}

}  // namespace

// Encodes one node: the leading word, an optional 12-byte reference, then the body. The size field
// counts all three, so a body may have up to 8187 bytes alone and 8175 beside a reference.
std::expected<ByteVector, Error> node(std::uint16_t id, const Reference& reference, Bytes body) {
    const bool has_reference = reference.type != Reference::Type::None;
    const std::uint64_t size = body.size() + (has_reference ? 16 : 4);
    if (size > MAX_NODE_SIZE) return fail(WriteKind::FileNodeTooLarge);
    if (has_reference && reference.chunk.size >= MAX_CHUNK) return fail(WriteKind::ChunkTooLong);
    const std::uint32_t base_type = reference.type == Reference::Type::None   ? 0
                                    : reference.type == Reference::Type::Data ? 1
                                                                              : 2;
    // The two width fields, bits 23 to 26, stay 0, which nodes() reads as a plain 8-byte offset
    // and 4-byte length, just what is appended below. A list reference with id 0x010 and no body
    // has size 16 and gives the word 0x90004010.
    const std::uint32_t word = (std::uint32_t{id} & 0x3FF) |
                               static_cast<std::uint32_t>(size) << 10 | base_type << 27 |
                               std::uint32_t{1} << 31;
    ByteVector out;
    out.reserve(size);
    bytes::append_u32(out, word);
    if (has_reference) {
        bytes::append_u64(out, reference.chunk.offset);
        bytes::append_u32(out, static_cast<std::uint32_t>(reference.chunk.size));
    }
    bytes::append(out, body);
    return out;
}

// Lays out a whole fragment with an empty link. Zeros pad the nodes until the size is 4 past a
// multiple of 8, so that the 20-byte trailer brings the total to a multiple of 8. Ten bytes of
// nodes end at 26, are padded to 28 and give 48 bytes; no nodes at all give 40.
ByteVector fragment(std::uint32_t list, std::uint32_t sequence, std::span<const ByteVector> nodes) {
    ByteVector out;
    out.reserve(FRAGMENT_HEAD + total_size(nodes) + 8 + FRAGMENT_TRAILER);
    bytes::append_u64(out, store::FRAGMENT_HEADER_MAGIC);
    bytes::append_u32(out, list);
    bytes::append_u32(out, sequence);
    for (const auto& n : nodes) bytes::append(out, n);
    while (out.size() % 8 != 4) out.push_back(0);
    bytes::append_u64(out, Chunk::NIL_OFFSET);
    bytes::append_u32(out, 0);
    bytes::append_u64(out, store::FRAGMENT_FOOTER_MAGIC);
    return out;
}

// Reads back the first `count` nodes of a single fragment and refuses it unless its magic numbers,
// list ID and sequence match and its link is empty. `offset` is where `bytes` begin in the file
// and serves only for positions in errors and results. Nodes beyond `count` are not looked at.
std::expected<std::vector<store::Node>, Error> nodes(Bytes bytes, std::uint64_t offset,
                                                     std::uint32_t list, std::uint32_t sequence,
                                                     std::uint64_t count) {
    // Indexed by the node's two-bit format fields. Formats 2 and 3 of either table store the value
    // divided by 8, which is undone below.
    static constexpr std::uint64_t OFFSET_WIDTH[4] = {8, 4, 2, 4};
    static constexpr std::uint64_t LENGTH_WIDTH[4] = {4, 8, 1, 2};

    if (bytes.size() < FRAGMENT_MIN) return fail(FormatKind::TruncatedFragment, offset);
    if (bytes::load_u64(bytes.data()) != store::FRAGMENT_HEADER_MAGIC) {
        return fail(FormatKind::BadFragmentSignature, offset);
    }
    const std::uint64_t footer_at = bytes.size() - 8;
    if (bytes::load_u64(bytes.data() + footer_at) != store::FRAGMENT_FOOTER_MAGIC) {
        return fail(FormatKind::BadFragmentFooter, offset + footer_at);
    }
    const std::uint64_t link_at = bytes.size() - FRAGMENT_TRAILER;
    const std::uint64_t next_offset = bytes::load_u64(bytes.data() + link_at);
    const std::uint32_t next_size = bytes::load_u32(bytes.data() + link_at + 8);
    // Two forms of an empty link are accepted: all zero, or the nil offset with size 0.
    const bool no_successor =
        next_size == 0 && (next_offset == 0 || next_offset == Chunk::NIL_OFFSET);
    if (bytes::load_u32(bytes.data() + 8) != list ||
        bytes::load_u32(bytes.data() + 12) != sequence || !no_successor) {
        return fail(WriteKind::AppendedFragmentMismatch, offset);
    }

    std::vector<store::Node> read;
    std::uint64_t at = FRAGMENT_HEAD;
    // The size check on each node keeps `at` from passing `link_at`, so the unsigned subtraction
    // cannot wrap. It starts valid because the smallest fragment puts the link at 16, where the
    // nodes begin.
    while (read.size() < count && link_at - at >= 4) {
        const std::uint32_t word = bytes::load_u32(bytes.data() + at);
        const auto id = static_cast<std::uint16_t>(word & 0x3FF);
        // A zero word is the padding before the trailer, which our fragments leave in place of
        // a terminator.
        if (id == store::node_id::CHUNK_TERMINATOR || word == 0) break;
        const std::uint64_t size = (word >> 10) & 0x1FFF;
        const unsigned stp = (word >> 23) & 0x3;
        const unsigned cb = (word >> 25) & 0x3;
        const unsigned base_type = (word >> 27) & 0xF;
        // A smaller size would end the node before its own body starts, and the length of the data
        // taken below would wrap.
        if (size < 4) return fail(FormatKind::NodeShorterThanHeader, offset + at);
        if (size > link_at - at) return fail(FormatKind::Truncated, offset + at);
        if (base_type > 2) return fail(FormatKind::UnsupportedBaseType, offset + at);

        store::Node out;
        out.id = id;
        out.offset = offset + at;
        std::uint64_t body_at = at + 4;
        if (base_type != 0) {
            const std::uint64_t width = OFFSET_WIDTH[stp] + LENGTH_WIDTH[cb];
            // With this check the cursor covers exactly the two fields, so both reads that follow
            // have their bytes and can be dereferenced.
            if (size < 4 + width) return fail(FormatKind::Truncated, offset + at);
            bytes::Cursor cursor(bytes.subspan(body_at, width), offset + body_at);
            const std::uint64_t stored_offset = *cursor.uint(OFFSET_WIDTH[stp]);
            const std::uint64_t stored_size = *cursor.uint(LENGTH_WIDTH[cb]);
            // Eight bytes are handled apart because shifting a 64-bit value by 64 is undefined. A
            // four-byte offset has 0xFFFFFFFF as its nil value.
            const std::uint64_t all_ones = OFFSET_WIDTH[stp] == 8
                                               ? ~std::uint64_t{0}
                                               : (std::uint64_t{1} << (8 * OFFSET_WIDTH[stp])) - 1;
            Chunk chunk = Chunk::nil();
            // Only size 0 together with an all-ones offset is nil; the test uses the stored
            // values, before scaling. With stp 2, a stored offset of 0x10 becomes 0x80.
            if (stored_size != 0 || stored_offset != all_ones) {
                chunk.offset = stp >= 2 ? stored_offset * 8 : stored_offset;
                chunk.size = cb >= 2 ? stored_size * 8 : stored_size;
            }
            out.reference =
                Reference{base_type == 1 ? Reference::Type::Data : Reference::Type::List, chunk};
            body_at += width;
        }
        out.data = bytes.subspan(body_at, at + size - body_at);
        out.data_offset = offset + body_at;
        read.push_back(out);
        at += size;
    }
    if (read.size() < count) return fail(WriteKind::AppendedFragmentLacksNodes, offset);
    return read;
}

// Adds a list of one fragment, sequence 0, to an image being built in memory, and returns where it
// landed for a reference to it. The size is checked first, so a refusal leaves the image as it
// was. No Appending is involved, so nothing is noted for a transaction log.
std::expected<Chunk, Error> append_list(ByteVector& image, std::uint32_t list,
                                        std::span<const ByteVector> nodes) {
    ByteVector bytes = fragment(list, 0, nodes);
    if (bytes.size() >= MAX_CHUNK) return fail(WriteKind::ChunkTooLong);
    image.resize(round_up8(image.size()), 0);
    const Chunk chunk{image.size(), bytes.size()};
    bytes::append(image, bytes);
    return chunk;
}

// Number of sentinels finish() lays for the step from `before` to `before` + 1. It is 1 unless the
// step carries into a higher byte: 5 to 6 gives 1, 255 to 256 gives 256 (counts 256 to 511), and
// 0xFFFF to 0x10000 gives 65536.
std::uint64_t sentinel_run(std::uint32_t before) {
    // Every count from before + 1 up to before + 1 with its bytes below the highest changed one
    // all set.
    const std::uint32_t after = before + 1;
    // Rounding the leading zeros down to a multiple of 8 finds the highest changed byte. For 255
    // the XOR is 0x1FF with 23 zeros, rounded to 16, and the mask becomes 0xFF.
    const int zeros = std::countl_zero((before ^ after) | 1u);
    const std::uint32_t mask = (0x1000000u >> (static_cast<unsigned>(zeros) & 0x18u)) - 1;
    return std::uint64_t{mask} + 1;
}

// Translates a range of positions into a file chunk through the region that holds all of it. With
// a region at 100, length 50 and file offset 4096, position 120 and size 30 give offset 4116. A
// range that crosses from one region into another is refused, even if the two touch.
std::expected<Chunk, Error> located(std::span<const Region> regions, std::uint64_t position,
                                    std::uint64_t size) {
    for (const auto& region : regions) {
        // The middle comparison rejects a range whose end wraps past 64 bits and would otherwise
        // look small.
        if (region.start <= position && position + size >= position &&
            position + size <= region.start + region.length) {
            return Chunk{region.file_offset + position - region.start, size};
        }
    }
    return fail(WriteKind::ObjectDataOutsideStore);
}

// Keeps the header and length as they are now apart from the working state, since finish() derives
// the new header from them and write() uses the length to tell old bytes from appended ones.
Appending Appending::create(const store::StoreState& state) {
    Appending appending;
    appending.state_ = state;
    appending.base_header_ = state.header;
    appending.base_length_ = state.length;
    appending.appended_.reserve(65536);
    // A log fragment that ends the file gets room to grow in place before the first chunk, so
    // the chunk never sits where the fragment would have grown.
    const Chunk log = state.log_fragment;
    if (round_up8(log.offset + log.size) >= state.length) {
        const std::uint64_t grown = std::max<std::uint64_t>(log.size, 1024);
        // For a 200-byte fragment at 2048 that ends the file at 2248, the reach is 2048 + 1024 +
        // 32 = 3104, so 856 zero bytes come first in the appended part.
        const std::uint64_t reach = log.offset + grown + 32;
        if (reach > state.length) appending.appended_.resize(reach - state.length, 0);
    }
    return appending;
}

// Puts a chunk at the next multiple of 8, counted in file offsets and not in the buffer. With a
// base length of 1003 and nothing appended yet, five zeros go first and the chunk lands at 1008.
std::expected<Chunk, Error> Appending::append(Bytes chunk) {
    if (chunk.size() >= MAX_CHUNK) return fail(WriteKind::ChunkTooLong);
    while ((base_length_ + appended_.size()) % 8 != 0) appended_.push_back(0);
    const Chunk place{base_length_ + appended_.size(), chunk.size()};
    bytes::append(appended_, chunk);
    return place;
}

// Changes bytes that already have a place, given by file offset. Those behind the old end are
// overwritten in the append buffer, as they are not in the file yet; those before it become a
// patch with its own copy of the bytes. A range may not cross the old end.
void Appending::write(std::uint64_t offset, Bytes bytes) {
    if (offset >= base_length_) {
        const std::uint64_t at = offset - base_length_;
        quillmere_invariant(at <= appended_.size() && bytes.size() <= appended_.size() - at,
                            "a write past the base length lies inside the appended bytes");
        std::copy(bytes.begin(), bytes.end(), appended_.begin() + static_cast<std::ptrdiff_t>(at));
        return;
    }
    quillmere_invariant(offset >= store::HEADER_SIZE && bytes.size() <= base_length_ - offset,
                        "a patch lies inside the base file behind its header");
    patches_.push_back(commit::Patch{offset, ByteVector(bytes.begin(), bytes.end())});
}

// Starts a list under the next free ID. The ID is taken only once the fragment has been appended.
// The tail's sequence is the number its next fragment will carry, hence 1 after the first
// fragment's 0.
std::expected<NewList, Error> Appending::list(std::span<const ByteVector> nodes) {
    if (state_.max_list == 0xFFFFFFFFu) return fail(WriteKind::ListIdentitiesExhausted);
    const std::uint32_t id = state_.max_list + 1;
    ASSIGN_OR_RETURN(const auto place, append(fragment(id, 0, nodes)));
    state_.max_list = id;
    changed_.emplace_back(id, nodes.size());
    ListTail tail;
    tail.fragment = place;
    tail.count = nodes.size();
    tail.end = place.offset + FRAGMENT_HEAD + total_size(nodes);
    tail.list = id;
    tail.sequence = 1;
    return NewList{place, tail};
}

// Adds a fragment to an existing list and links it from the current last one. The new fragment is
// appended first because the link needs its place, and the tail moves only after both writes,
// which still use the old fragment's position. The count runs over the whole list, not just this
// fragment.
std::expected<void, Error> Appending::extend(ListTail& tail, std::span<const ByteVector> nodes) {
    if (tail.sequence == 0xFFFFFFFFu) return fail(FormatKind::FragmentSequencesExhausted);
    ASSIGN_OR_RETURN(const auto place, append(fragment(tail.list, tail.sequence, nodes)));
    const std::uint64_t link_at = tail.fragment.offset + tail.fragment.size - FRAGMENT_TRAILER;
    // Fewer than 4 bytes cannot hold a node, so a reader stops there without a terminator. In a
    // fragment made here, 16 bytes of nodes end at 32 with the link at 36 and need one; 10 bytes
    // end at 26 with the link at 28 and do not.
    if (link_at - tail.end >= 4) {
        ByteVector terminator;
        bytes::append_u32(terminator, CHUNK_TERMINATOR_WORD);
        write(tail.end, terminator);
    }
    write(link_at, link_bytes(place));
    tail.fragment = place;
    tail.count += nodes.size();
    tail.end = place.offset + FRAGMENT_HEAD + total_size(nodes);
    ++tail.sequence;
    changed_.emplace_back(tail.list, tail.count);
    return {};
}

// Stores a space's revision manifest nodes in one of three ways: a placeholder gets its first
// revision list, a known space has its list extended, and a new space gets a revision list, a
// manifest list and a root entry. Lists are written innermost first, since a reference needs the
// chunk it points to.
std::expected<void, Error> Appending::close(const revisions::ExGuid& space, bool is_new,
                                            std::span<const ByteVector> nodes) {
    ByteVector gosid;
    space.encode(gosid);

    // A placeholder space is in the root list but has no revision manifest list yet, whatever
    // the caller took it for: its first list is linked from its own object space manifest list,
    // never from a second root entry, which would leave the file with the space twice.
    const auto placeholder = state_.empty_spaces.find(space);
    if (placeholder != state_.empty_spaces.end()) {
        std::vector<ByteVector> manifest;
        if (nodes.empty() ||
            node_id_of(nodes.front()) != store::node_id::REVISION_MANIFEST_LIST_START) {
            ByteVector start_body = gosid;
            bytes::append_u32(start_body, 0);
            ASSIGN_OR_RETURN(auto start,
                             node(store::node_id::REVISION_MANIFEST_LIST_START, {}, start_body));
            manifest.push_back(std::move(start));
        }
        manifest.insert(manifest.end(), nodes.begin(), nodes.end());
        ASSIGN_OR_RETURN(auto revisions, list(manifest));
        ASSIGN_OR_RETURN(auto link,
                         node(store::node_id::REVISION_MANIFEST_LIST_REFERENCE,
                              Reference{Reference::Type::List, revisions.reference}, {}));
        ListTail space_list = placeholder->second;
        // Works on a copy of the tail, which can be dropped: the space leaves empty_spaces next,
        // and later calls extend its revision list instead.
        if (auto ok = extend(space_list, std::span(&link, 1)); !ok) return ok;
        state_.empty_spaces.erase(placeholder);
        state_.manifest_lists.insert_or_assign(space, revisions.tail);
        return {};
    }

    if (!is_new) {
        const auto entry = state_.manifest_lists.find(space);
        if (entry == state_.manifest_lists.end()) return fail(WriteKind::SpaceAbsentFromRootList);
        return extend(entry->second, nodes);
    }
    quillmere_invariant(!state_.manifest_lists.contains(space),
                        "a new object space is not yet in the file");
    ASSIGN_OR_RETURN(auto revisions, list(nodes));
    ASSIGN_OR_RETURN(auto start, node(store::node_id::OBJECT_SPACE_MANIFEST_LIST_START, {}, gosid));
    ASSIGN_OR_RETURN(auto link, node(store::node_id::REVISION_MANIFEST_LIST_REFERENCE,
                                     Reference{Reference::Type::List, revisions.reference}, {}));
    const ByteVector space_nodes[] = {std::move(start), std::move(link)};
    ASSIGN_OR_RETURN(auto space_list, list(space_nodes));
    ASSIGN_OR_RETURN(auto root,
                     node(store::node_id::OBJECT_SPACE_MANIFEST_LIST_REFERENCE,
                          Reference{Reference::Type::List, space_list.reference}, gosid));
    // Held back until finish(), so all new spaces of the transaction share one fragment of the
    // root list.
    root_nodes_.push_back(std::move(root));
    state_.manifest_lists.insert_or_assign(space, revisions.tail);
    return {};
}

// Completes the transaction: extends the root list, writes the log entries, then fills the header.
// It runs on an rvalue because it moves the state, patches and appended bytes out. If no list
// changed the result is empty, even when chunks were appended.
std::expected<std::optional<Appended>, Error> Appending::finish(const RandomSource& random) && {
    // This has to come before the log is built, because extend() adds the root list itself to
    // changed_.
    if (!root_nodes_.empty()) {
        RETURN_IF_ERROR(extend(state_.root_list, root_nodes_));
    }
    if (changed_.empty()) return std::nullopt;

    const std::uint32_t before = bytes::load_u32(base_header_.data() + header_at::TRANSACTIONS);
    if (before == 0xFFFFFFFFu)
        return fail(WriteKind::TransactionCounterExhausted, header_at::TRANSACTIONS);
    const std::uint64_t generation = bytes::load_u64(base_header_.data() + header_at::GENERATION);
    if (generation == ~std::uint64_t{0})
        return fail(WriteKind::GenerationCounterExhausted, header_at::GENERATION);

    const Chunk log = state_.log_fragment;
    if (log.size < LINK_SIZE) return fail(WriteKind::LogFragmentHasNoRoom, log.offset);
    // Whole entries that fit before the link. A 1024-byte fragment gives 1012, rounded down to
    // 1008. A fragment filled to exactly this point is valid; the next entry then opens a new one.
    std::uint64_t capacity = (log.size - LINK_SIZE) & ~std::uint64_t{7};
    std::uint64_t used = state_.log_used;
    if (capacity < used) return fail(WriteKind::LogFragmentHasNoRoom, log.offset);

    const std::uint32_t after = before + 1;
    const std::uint64_t sentinels = sentinel_run(before);

    const bool toc = state_.kind == store::FileKind::TableOfContents;
    std::uint32_t reg = state_.crc_register;
    ByteVector entries;
    entries.reserve((changed_.size() + sentinels) * ENTRY_SIZE);
    // Where the first sentinel ends: which fragment (0 the existing one) and how far into it.
    std::uint64_t fragment_index = 0;
    std::uint64_t first_sentinel_fragment = 0;
    std::uint64_t first_sentinel_used = 0;
    std::uint32_t first_sentinel_register = 0;
    // Places one entry and, unless a table of contents leaves it out, runs the register over it.
    const auto lay = [&](std::uint32_t source, std::uint32_t value) {
        if (used == capacity) {
            capacity = NEW_LOG_CAPACITY;
            used = ENTRY_SIZE;
            ++fragment_index;
        } else {
            used += ENTRY_SIZE;
        }
        const std::size_t at = entries.size();
        bytes::append_u32(entries, source);
        bytes::append_u32(entries, value);
        // In a table of contents the entry that fills a fragment to its capacity stays out of the
        // checksum.
        if (!(toc && used == capacity)) {
            reg = store::crc(reg, Bytes(entries).subspan(at, ENTRY_SIZE), toc);
        }
    };
    for (const auto& [list, count] : changed_) {
        if (count > 0xFFFFFFFFu) return fail(WriteKind::NodeCountTooLarge);
        lay(list, static_cast<std::uint32_t>(count));
    }
    for (std::uint64_t i = 0; i < sentinels; ++i) {
        // The value is taken before lay() runs the register on, so a sentinel holds the checksum
        // of what precedes it, earlier sentinels included, and not of itself. Outside a table of
        // contents it is stored inverted.
        lay(SENTINEL, toc ? reg : ~reg);
        if (i == 0) {
            first_sentinel_fragment = fragment_index;
            first_sentinel_used = used;
            first_sentinel_register = reg;
        }
    }

    // What fits goes into the existing last fragment; the rest fills new 1024-byte fragments,
    // each linked from the one before.
    const std::uint64_t room = std::min<std::uint64_t>(
        (log.size - LINK_SIZE) / ENTRY_SIZE * ENTRY_SIZE - state_.log_used, entries.size());
    if (room != 0) write(log.offset + state_.log_used, Bytes(entries).first(room));
    std::uint64_t link_at = log.offset + ((log.size - LINK_SIZE) & ~std::uint64_t{7});
    Chunk new_log = log;
    std::uint64_t written = room;
    std::uint64_t index = 0;
    while (written < entries.size()) {
        const std::uint64_t piece = std::min(NEW_LOG_CAPACITY, entries.size() - written);
        ByteVector block(NEW_LOG_FRAGMENT, 0);
        std::copy_n(entries.begin() + static_cast<std::ptrdiff_t>(written), piece, block.begin());
        bytes::store_u64(block.data() + NEW_LOG_CAPACITY, Chunk::NIL_OFFSET);
        ASSIGN_OR_RETURN(const auto place, append(block));
        // The first link goes into the old log fragment, later ones into blocks just appended;
        // write() sorts out which is which by offset.
        write(link_at, link_bytes(place));
        link_at = place.offset + NEW_LOG_CAPACITY;
        ++index;
        // The state must name the fragment holding the first sentinel, which need not be the last
        // one. Index 0 is the old fragment, already set.
        if (index == first_sentinel_fragment) new_log = place;
        written += piece;
    }

    std::array<std::uint8_t, store::HEADER_SIZE> header = base_header_;
    bytes::store_u32(header.data() + header_at::TRANSACTIONS, after);
    // Correct only now that the last log fragment has been appended, as nothing may grow the file
    // after this.
    bytes::store_u64(header.data() + header_at::EXPECTED_LENGTH, base_length_ + appended_.size());
    ASSIGN_OR_RETURN(const auto version, fresh_guid(random));
    std::copy(version.begin(), version.end(), header.begin() + header_at::FILE_VERSION);
    bytes::store_u64(header.data() + header_at::GENERATION, generation + 1);
    ASSIGN_OR_RETURN(const auto deny_read, fresh_guid(random));
    std::copy(deny_read.begin(), deny_read.end(), header.begin() + header_at::DENY_READ_VERSION);

    store::StoreState state = std::move(state_);
    state.header = header;
    state.length = base_length_ + appended_.size();
    state.log_fragment = new_log;
    // The next transaction goes on right after the first sentinel and overwrites the remaining
    // ones, so the register kept is the one from that same point.
    state.log_used = first_sentinel_used;
    state.crc_register = first_sentinel_register;

    Appended result;
    result.transaction.base = commit::Stamp{base_header_, base_length_};
    result.transaction.header = header;
    result.transaction.patches = std::move(patches_);
    result.transaction.append = std::move(appended_);
    result.state = std::move(state);
    quillmere_invariant(result.transaction.check().has_value(),
                        "an appended transaction keeps the transaction invariants");
    return result;
}

}  // namespace onestore::write
