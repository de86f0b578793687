/*
 * Parses a file image into an immutable Store and checks its structure once, so that later reads
 * can decode nodes without checks. Store::parse runs a Parser in two passes whose order matters:
 * the transaction log yields the committed node count of each list it names, and the walk over the
 * file-node lists uses those counts to know where a list stops. Both passes enter their fragments
 * in one claim map, which refuses overlaps and so ends a cycle of links. What remains is a table
 * of node offsets with spans into it, from which decode_node rebuilds nodes on demand.
 */
#include "onestore/store/store.hpp"

#include <algorithm>
#include <array>

#include <zlib.h>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::store {

namespace {

// A little-endian number of 1, 2, 4 or 8 bytes known to be there.
std::uint64_t little_endian(const std::uint8_t* p, std::uint64_t width) {
    switch (width) {
        case 1:
            return p[0];
        case 2:
            return std::uint64_t{p[0]} | std::uint64_t{p[1]} << 8;
        case 4:
            return bytes::load_u32(p);
        // Stands for width 8; read_node takes its widths from tables that hold nothing but 1, 2, 4
        // and 8.
        default:
            return bytes::load_u64(p);
    }
}

constexpr std::uint64_t KEY_CONTAINER_HEADER = 0xFB6BA385DAD1A067ull;
constexpr std::uint64_t KEY_CONTAINER_FOOTER = 0x2649294F8E198B3Cull;

constexpr std::uint64_t LOG_ENTRY_SIZE = 8;
constexpr std::uint64_t LINK_SIZE = 12;  // FileChunkReference64x32
// 16 bytes before the nodes plus a 20-byte trailer: a fragment of this size has room for no node,
// and in a smaller one the trailer would run into the header.
constexpr std::uint64_t FRAGMENT_MIN_SIZE = 36;
constexpr std::uint64_t FRAGMENT_NODES_AT = 16;
constexpr std::uint64_t FRAGMENT_TRAILER_SIZE = LINK_SIZE + 8;
// A log entry is a 4-byte source and a 4-byte value. With this source the value is a checksum;
// with a source of at least FIRST_LIST_ID it is a list's node count.
constexpr std::uint32_t SENTINEL = 0x00000001;
constexpr std::uint32_t FIRST_LIST_ID = 0x10;

// Table for a CRC that takes the top bit first. Entry 1 starts as 0x01000000, seven shifts bring
// it to 0x80000000, and the eighth drops the top bit and leaves 0xAF.
std::array<std::uint32_t, 256> make_mso_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) c = (c & 0x80000000u) ? (c << 1) ^ 0xAFu : c << 1;
        table[i] = c;
    }
    return table;
}

// Filled during static initialization, like CRC_TABLE, so static initializers in other source
// files must not rely on crc.
const std::array<std::uint32_t, 256> MSO_TABLE = make_mso_table();

// The reflected CRC-32 step byte by byte, for inputs too short to be worth a call into zlib.
std::array<std::uint32_t, 256> make_crc_table() {
    // Here the low bit goes first: entry 0x80 is 1 after seven right shifts, and the eighth step
    // leaves 0xEDB88320.
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

const std::array<std::uint32_t, 256> CRC_TABLE = make_crc_table();
// Inputs of fewer bytes go through CRC_TABLE. Both ways give the same register, so the limit
// affects speed alone.
constexpr std::size_t SHORT_CRC = 32;

// The committed node count of each list the log names, and whether the list has been read: open
// addressing over list IDs, so that a file with many transactions allocates once or twice.
class ListCounts {
  public:
    struct Entry {
        std::uint32_t id = 0;  // 0 for a free bucket; list IDs start at 0x10
        std::uint32_t count = 0;
        // Set by read_list when it takes the list's first fragment, so that a second list under
        // the same ID is refused.
        bool seen = false;
    };

    // The entry of `id`, added with count 0 when new, and whether it was.
    std::pair<Entry*, bool> insert(std::uint32_t id) {
        // Keeps at least half of the buckets free, so the probe in slot always ends: an insert
        // made while 32 of 64 buckets are taken doubles the table. Growing moves the entries, so a
        // pointer from an earlier insert or find must not be used after the next insert.
        if (2 * (size_ + 1) > buckets_.size()) grow();
        Entry* entry = slot(id);
        if (entry->id == id) return {entry, false};
        entry->id = id;
        ++size_;
        return {entry, true};
    }
    Entry* find(std::uint32_t id) {
        // Without buckets the mask in slot would wrap to all ones and index outside the table.
        if (buckets_.empty()) return nullptr;
        Entry* entry = slot(id);
        return entry->id == id ? entry : nullptr;
    }
    template <typename F>
    void for_each(F&& visit) const {
        for (const auto& entry : buckets_) {
            if (entry.id != 0) visit(entry);
        }
    }

  private:
    Entry* slot(std::uint32_t id) {
        // The mask works as a modulo because the bucket count is a power of two, 64 doubled at
        // each growth. A bucket taken by another ID passes the probe to the next one, wrapping at
        // the end.
        std::size_t at = (id * 0x9E3779B1u) & (buckets_.size() - 1);
        while (buckets_[at].id != 0 && buckets_[at].id != id) at = (at + 1) & (buckets_.size() - 1);
        return &buckets_[at];
    }
    void grow() {
        std::vector<Entry> old(std::max<std::size_t>(64, buckets_.size() * 2));
        old.swap(buckets_);
        // Each entry is probed anew, because its bucket depends on the size of the table.
        for (const auto& entry : old) {
            if (entry.id != 0) *slot(entry.id) = entry;
        }
    }

    std::vector<Entry> buckets_;
    std::size_t size_ = 0;
};

// Everything that lives only while one image is parsed.
class Parser {
  public:
    // The header is held by reference and must outlive the parser; Store::parse passes the one in
    // its heap-allocated body.
    Parser(Bytes bytes, const Header& header) : bytes_(bytes), header_(header) {}

    [[nodiscard]] std::expected<void, Error> read_log(std::vector<LogFragment>& log,
                                                      std::vector<std::uint64_t>& mismatches);
    // Reads every list reached, its nodes' offsets appended to `nodes`; the lists' spans are set
    // once `nodes` is complete.
    [[nodiscard]] std::expected<void, Error> read_lists(std::map<std::uint32_t, NodeList>& lists,
                                                        std::vector<std::uint64_t>& nodes);

  private:
    // Runs before a fragment is claimed or read. A chunk that passes is not empty and its end
    // neither wraps nor lies past the image, which claim and the unchecked readers below depend
    // on.
    [[nodiscard]] std::expected<void, Error> check_area(Chunk chunk) const {
        if (!in_data_area(chunk, bytes_.size()))
            return fail(FormatKind::OutsideDataArea, chunk.offset);
        return {};
    }
    std::uint32_t u32_at(std::uint64_t at) const { return bytes::load_u32(bytes_.data() + at); }
    std::uint64_t u64_at(std::uint64_t at) const { return bytes::load_u64(bytes_.data() + at); }
    Chunk link_at(std::uint64_t at) const { return Chunk{u64_at(at), u32_at(at + 8)}; }
    std::uint64_t uint_at(std::uint64_t at, std::uint64_t width) const {
        return little_endian(bytes_.data() + at, width);
    }

    struct NodeRead {
        bool terminator = false;
        std::uint16_t id = 0;
        Reference reference;
        // Distance to the next node. It is at least 4, so the loop in read_list always advances.
        std::uint64_t size = 0;
    };
    [[nodiscard]] std::expected<NodeRead, Error> read_node(std::uint64_t at,
                                                           std::uint64_t available) const;
    // The list's first node and node count are kept in `first` and `count` of its span until the
    // spans are made; its list references are appended to `references`, in node order.
    struct ListRead {
        std::vector<Chunk> chunks;
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    // A node of a list that references a list, or any revision manifest list reference (the
    // last of those is the one followed, whatever it references).
    struct ListReference {
        std::uint16_t id;
        bool list;
        Chunk chunk;
    };
    [[nodiscard]] std::expected<ListRead, Error> read_list(Chunk first, std::uint32_t& list_id,
                                                           std::vector<std::uint64_t>& nodes,
                                                           std::vector<ListReference>& references);

    Bytes bytes_;
    const Header& header_;
    // Shared by both passes, so a list fragment cannot lie over a log fragment either. Chunks of
    // data references are not entered.
    ClaimMap claims_;
    ListCounts counts_;
};

std::expected<void, Error> Parser::read_log(std::vector<LogFragment>& log,
                                            std::vector<std::uint64_t>& mismatches) {
    const bool toc = header_.kind == FileKind::TableOfContents;
    // With a start of all ones, `r ^ start` below is the final inversion of an ordinary CRC-32;
    // with zero it leaves the register as it is. One comparison thus serves both kinds of file.
    const std::uint32_t start = toc ? 0u : 0xFFFFFFFFu;
    std::uint32_t r = start;
    std::uint32_t sentinels = 0;
    Chunk fragment = header_.transaction_log;
    // Goes from fragment to fragment until the header's number of sentinels is reached; entries
    // after that are not read, even in the same fragment. A link back to an earlier fragment fails
    // in claim, so the loop ends.
    while (true) {
        if (auto ok = check_area(fragment); !ok) return ok;
        if (auto ok = claim(claims_, fragment); !ok) return ok;
        const std::uint64_t end = fragment.offset + fragment.size;
        std::uint64_t at = fragment.offset;
        // Entries go into the checksum in runs, each run when a sentinel needs the register.
        std::uint64_t folded = at;
        const auto fold = [&](std::uint64_t upto) {
            if (upto > folded) r = crc(r, bytes_.subspan(folded, upto - folded), toc);
            folded = upto;
        };
        bool complete = false;
        // An entry is taken only while a link still fits behind it. A 36-byte fragment gives
        // entries at 0, 8 and 16 and stops at 24, where the last 12 bytes are the link.
        while (end - at >= LOG_ENTRY_SIZE + LINK_SIZE) {
            const std::uint32_t source = u32_at(at);
            const std::uint32_t value = u32_at(at + 4);
            if (source == SENTINEL) {
                // The checksum covers what comes before the sentinel. The sentinel's own 8 bytes
                // stay pending and enter the register with the next run, since the register is
                // never reset between transactions.
                fold(at);
                // A mismatch does not end the parse; its offset is kept for Store::mismatches.
                if (value != (r ^ start)) mismatches.push_back(at);
                ++sentinels;
            } else if (source < FIRST_LIST_ID) {
                return fail(FormatKind::BadLogNodeCount, at);
            } else {
                auto [entry, added] = counts_.insert(source);
                // A list's count may stay or grow but never shrink, so the last value is the
                // committed one: 3, 3, 5 ends as 5, while 5 followed by 4 is refused.
                if (!added && value < entry->count) return fail(FormatKind::BadLogNodeCount, at);
                entry->count = value;
            }
            // A table of contents leaves the last entry of a full fragment out of its checksum.
            const bool last_of_fragment = end - (at + LOG_ENTRY_SIZE) < LOG_ENTRY_SIZE + LINK_SIZE;
            if (toc && last_of_fragment) {
                // The run before the entry goes in first, then `folded` jumps over the entry's 8
                // bytes. In the opposite order the run would be lost.
                fold(at);
                folded = at + LOG_ENTRY_SIZE;
            }
            at += LOG_ENTRY_SIZE;
            if (sentinels == header_.transactions) {
                complete = true;
                break;
            }
        }
        // Pending bytes go in before leaving the fragment, because the link is not part of the
        // checksum and the next fragment starts a run of its own.
        fold(at);
        log.push_back(LogFragment{fragment, bytes_.subspan(fragment.offset, at - fragment.offset)});
        if (complete) return {};
        // Happens only when the fragment itself is shorter than a link, since an accepted entry
        // leaves at least 12 bytes behind it.
        if (end - at < LINK_SIZE) return fail(FormatKind::Truncated, at);
        fragment = link_at(at);
    }
}

std::expected<Parser::NodeRead, Error> Parser::read_node(std::uint64_t at,
                                                         std::uint64_t available) const {
    // Formats 0 and 1 hold plain byte values, 2 and 3 multiples of 8. decode_node repeats these
    // tables and the bit fields below, so the two must change together.
    static constexpr std::array<std::uint64_t, 4> OFFSET_WIDTH = {8, 4, 2, 4};
    static constexpr std::array<std::uint64_t, 4> LENGTH_WIDTH = {4, 8, 1, 2};

    // The caller guarantees 4 readable bytes here. From the low end the word holds 10 bits of ID,
    // 13 of size, 2 of offset format, 2 of length format and 4 of base type.
    const std::uint32_t word = u32_at(at);
    const auto id = static_cast<std::uint16_t>(word & 0x3FF);
    const std::uint64_t size = (word >> 10) & 0x1FFF;
    const unsigned stp_format = (word >> 23) & 0x3;
    const unsigned cb_format = (word >> 25) & 0x3;
    const unsigned base_type = (word >> 27) & 0xF;

    if (size < 4) return fail(FormatKind::NodeShorterThanHeader, at);
    if (size > available) return fail(FormatKind::Truncated, at + 4);
    NodeRead read;
    read.size = size;
    // Tested before the base type, so a terminator's remaining fields are not examined.
    if (id == node_id::CHUNK_TERMINATOR) {
        read.terminator = true;
        return read;
    }
    if (base_type > 2) return fail(FormatKind::UnsupportedBaseType, at);

    read.id = id;
    if (base_type != 0) {
        const auto offset_width = OFFSET_WIDTH[stp_format];
        const auto size_width = LENGTH_WIDTH[cb_format];
        // The node must be large enough for its reference: with both formats 2 that takes 4 + 2 +
        // 1 = 7 bytes. As the size is already held to `available`, the reads below stay short of
        // the fragment's link.
        if (size < 4 + offset_width) return fail(FormatKind::Truncated, at + 4);
        if (size < 4 + offset_width + size_width)
            return fail(FormatKind::Truncated, at + 4 + offset_width);
        const std::uint64_t stored_offset = uint_at(at + 4, offset_width);
        const std::uint64_t stored_size = uint_at(at + 4 + offset_width, size_width);
        // Compared before scaling: width 2 gives 0xFFFF. Width 8 is handled apart because shifting
        // a 64-bit value by 64 is undefined.
        const std::uint64_t all_ones =
            offset_width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * offset_width)) - 1;
        Chunk chunk;
        // Both halves are needed: an all-ones offset with a nonzero size is an ordinary chunk.
        if (stored_size == 0 && stored_offset == all_ones) {
            chunk = Chunk::nil();
        } else {
            // With both formats 2, a stored offset of 0x0100 and size of 0x10 become 0x800 and
            // 0x80. Scaled fields are at most 4 bytes wide, so the product cannot overflow.
            chunk.offset = stp_format >= 2 ? stored_offset * 8 : stored_offset;
            chunk.size = cb_format >= 2 ? stored_size * 8 : stored_size;
        }
        if (base_type == 1) {
            // Data chunks are checked here because read_lists does not visit them. A list
            // reference passes unchecked, as it may be stale and never followed; read_list checks
            // the ones that are.
            if (!chunk.is_none() && !in_data_area(chunk, bytes_.size())) {
                return fail(FormatKind::OutsideDataArea, chunk.offset);
            }
            read.reference = Reference{Reference::Type::Data, chunk};
        } else {
            read.reference = Reference{Reference::Type::List, chunk};
        }
    }
    return read;
}

std::expected<Parser::ListRead, Error> Parser::read_list(Chunk first, std::uint32_t& list_id,
                                                         std::vector<std::uint64_t>& nodes,
                                                         std::vector<ListReference>& references) {
    ListRead list;
    // No other list is read until this one is done, so its nodes form one unbroken run in the
    // table and a start and a count are enough to find them.
    list.first = static_cast<std::uint32_t>(nodes.size());
    std::uint32_t committed = 0;
    std::uint32_t taken = 0;
    std::uint32_t sequence = 0;
    Chunk fragment = first;
    while (true) {
        RETURN_IF_ERROR(check_area(fragment));
        RETURN_IF_ERROR(claim(claims_, fragment));
        // Must precede the reads below, which assume that the 16-byte header and the trailer both
        // fit.
        if (fragment.size < FRAGMENT_MIN_SIZE)
            return fail(FormatKind::TruncatedFragment, fragment.offset);
        const std::uint64_t end = fragment.offset + fragment.size;
        if (u64_at(fragment.offset) != FRAGMENT_HEADER_MAGIC) {
            return fail(FormatKind::BadFragmentSignature, fragment.offset);
        }
        if (u64_at(end - 8) != FRAGMENT_FOOTER_MAGIC)
            return fail(FormatKind::BadFragmentFooter, end - 8);
        const std::uint32_t id = u32_at(fragment.offset + 8);
        // The first fragment must carry number 0, each later one the next number and the first
        // one's ID. A link into another list or to a fragment out of order is refused.
        if (u32_at(fragment.offset + 12) != sequence || (sequence != 0 && id != list_id)) {
            return fail(FormatKind::BadFragmentSequence, fragment.offset + 8);
        }
        // The number of nodes to take comes from the log, and nodes stored beyond it are ignored.
        // An ID met before is a duplicate even when its fragment lies elsewhere in the file.
        if (sequence == 0) {
            auto* entry = counts_.find(id);
            if (entry != nullptr && entry->seen) {
                return fail(FormatKind::DuplicateList, fragment.offset + 8);
            }
            if (entry == nullptr) return fail(FormatKind::ListNotInLog, fragment.offset + 8);
            entry->seen = true;
            list_id = id;
            committed = entry->count;
        }
        // For a 0x100-byte fragment at 0x1000, nodes start at 0x1010, the link is at 0x10EC and
        // the footer at 0x10F8.
        const std::uint64_t link_at_offset = end - FRAGMENT_TRAILER_SIZE;
        std::uint64_t at = fragment.offset + FRAGMENT_NODES_AT;
        // Fewer than 4 bytes cannot hold a node header and are passed over. The subtraction cannot
        // wrap, because read_node refuses a node larger than the space up to the link.
        while (taken < committed && link_at_offset - at >= 4) {
            ASSIGN_OR_RETURN(auto read, read_node(at, link_at_offset - at));
            if (read.terminator) break;
            nodes.push_back(at);
            const bool list_reference = read.reference.type == Reference::Type::List;
            if (list_reference || read.id == node_id::REVISION_MANIFEST_LIST_REFERENCE) {
                references.push_back(
                    ListReference{read.id, list_reference, read.reference.chunk});
            }
            ++taken;
            at += read.size;
        }
        list.chunks.push_back(fragment);
        // Decided before the link is read, so the link after the last committed node is not
        // followed or checked. A list with count 0 still has its first fragment checked and kept,
        // so `chunks` is never empty.
        if (taken == committed) {
            list.count = taken;
            return list;
        }
        fragment = link_at(link_at_offset);
        ++sequence;
    }
}

std::expected<void, Error> Parser::read_lists(std::map<std::uint32_t, NodeList>& lists,
                                              std::vector<std::uint64_t>& nodes) {
    // Every node takes at least 4 bytes of its fragment, which bounds the reservation.
    std::uint64_t committed = 0;
    counts_.for_each([&committed](const ListCounts::Entry& entry) { committed += entry.count; });
    nodes.reserve(std::min<std::uint64_t>(committed, bytes_.size() / 4));

    std::vector<ListRead> read;
    std::vector<std::uint32_t> ids;
    // Lists are read depth first, the latest pushed first: hashed_chunks before the root list, and
    // a list's last reference before its earlier ones. This sets the order of lists in the node
    // table, and so the node numbers.
    std::vector<Chunk> stack{header_.root_list};
    if (!header_.hashed_chunks.is_none()) stack.push_back(header_.hashed_chunks);
    std::vector<ListReference> references;
    while (!stack.empty()) {
        const Chunk chunk = stack.back();
        stack.pop_back();
        std::uint32_t id = 0;
        references.clear();
        ASSIGN_OR_RETURN(auto list, read_list(chunk, id, nodes, references));
        // Only the last revision manifest list reference of a list counts; earlier ones are stale.
        const ListReference* last_manifest_list = nullptr;
        // The last one wins whatever its kind: if it is not a list reference, the loop below
        // follows no manifest list at all. The pointer stays good because `references` is not
        // changed until the next round.
        for (const auto& reference : references) {
            if (reference.id == node_id::REVISION_MANIFEST_LIST_REFERENCE) {
                last_manifest_list = &reference;
            }
        }
        for (const auto& reference : references) {
            if (!reference.list || reference.chunk.is_none()) continue;
            if (reference.id == node_id::REVISION_MANIFEST_LIST_REFERENCE &&
                &reference != last_manifest_list) {
                continue;
            }
            stack.push_back(reference.chunk);
        }
        read.push_back(std::move(list));
        ids.push_back(id);
    }
    // The node table is complete: the spans can point into it.
    const std::uint8_t* image = bytes_.data();
    // Appending to `nodes` after this could reallocate it and leave the spans dangling.
    for (std::size_t i = 0; i < read.size(); ++i) {
        NodeList list{std::move(read[i].chunks),
                      NodeSpan(image, nodes.data(), read[i].first, read[i].count)};
        const bool added = lists.emplace(ids[i], std::move(list)).second;
        // Holds because read_list refuses an ID already marked as seen.
        quillmere_invariant(added, "a file-node list identity is read once");
    }
    return {};
}

}  // namespace

Image make_image(std::vector<std::uint8_t> bytes) {
    return std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
}

std::uint32_t crc(std::uint32_t register_value, Bytes bytes, bool mso_crc32) {
    if (mso_crc32) {
        for (const std::uint8_t b : bytes) {
            // The byte is combined with the top 8 bits of the register, to match the left shifts
            // in MSO_TABLE.
            register_value = (register_value << 8) ^ MSO_TABLE[(register_value >> 24) ^ b];
        }
        return register_value;
    }
    if (bytes.size() < SHORT_CRC) {
        for (const std::uint8_t b : bytes) {
            register_value = CRC_TABLE[(register_value ^ b) & 0xFF] ^ (register_value >> 8);
        }
        return register_value;
    }
    // zlib applies the initial and final inversions itself; undo them to expose the bare step.
    const auto value =
        ::crc32(~register_value & 0xFFFFFFFFu, bytes.data(), static_cast<uInt>(bytes.size()));
    return ~static_cast<std::uint32_t>(value);
}

std::expected<void, Error> claim(ClaimMap& claims, Chunk chunk) {
    const std::uint64_t end = chunk.offset + chunk.size;
    // `after` is the first claim starting at or past the chunk's end, so only the one before it
    // can reach into the chunk; claims before that end sooner still. With 0x400 to 0x500 claimed,
    // a chunk from 0x500 to 0x600 fits, while one from 0x4F0 to 0x510 is refused because 0x500 >
    // 0x4F0. The chunk must have passed in_data_area, or `end` could wrap.
    auto after = claims.lower_bound(end);
    if (after != claims.begin()) {
        const auto before = std::prev(after);
        if (before->second > chunk.offset) return fail(FormatKind::OverlappingChunks, chunk.offset);
    }
    claims.emplace_hint(after, chunk.offset, end);
    return {};
}

std::expected<Store, Error> Store::parse(Image image) {
    quillmere_invariant(image != nullptr, "a store is parsed from an image");
    ASSIGN_OR_RETURN(auto header, Header::parse(*image));
    auto body = std::make_shared<Body>();
    body->image = std::move(image);
    body->header = header;
    // The parser views the image and header inside the body, so both are set before it is built.
    Parser parser(Bytes(*body->image), body->header);
    RETURN_IF_ERROR(parser.read_log(body->log, body->mismatches));
    RETURN_IF_ERROR(parser.read_lists(body->lists, body->nodes));
    // Moving the pointer leaves the body in place, so the lists' spans into its node table stay
    // valid.
    return Store(std::move(body));
}

std::expected<Bytes, Error> Store::encryption_key(Chunk chunk) const {
    const auto image = bytes();
    if (!in_data_area(chunk, image.size())) return fail(FormatKind::OutsideDataArea, chunk.offset);
    const auto container = image.subspan(chunk.offset, chunk.size);
    // The least container is an 8-byte header and an 8-byte footer, which gives an empty result.
    // The size test comes first so that the load stays inside the chunk.
    if (container.size() < 16 || bytes::load_u64(container.data()) != KEY_CONTAINER_HEADER) {
        return fail(FormatKind::InvalidKeyContainer, chunk.offset);
    }
    const auto footer_at = [&](std::size_t at) {
        return bytes::load_u64(container.data() + at) == KEY_CONTAINER_FOOTER;
    };
    const std::size_t size = container.size();
    if (footer_at(size - 8)) return container.subspan(8, size - 16);
    // The footer may be followed by 1 to 7 zero bytes that pad the container to a multiple of 8.
    // With size 40 and 3 zeros, the footer is found at 29 and the result is the 21 bytes from 8 up
    // to it. A nonzero byte ends the search.
    if (size % 8 == 0 && size > 16) {
        std::size_t zeros = 0;
        for (std::size_t trailing = 1; trailing <= 7 && size - 8 - trailing >= 8; ++trailing) {
            if (container[size - trailing] != 0) break;
            zeros = trailing;
            if (footer_at(size - 8 - zeros)) return container.subspan(8, size - 16 - zeros);
        }
    }
    return fail(FormatKind::InvalidKeyContainer, chunk.offset);
}

// Repeats the decoding of read_node without its checks, so `at` must come from a store's node
// table. A base type other than 0 and 1 can be taken as a list because read_node let nothing above
// 2 through.
Node decode_node(const std::uint8_t* image, std::uint64_t at) {
    static constexpr std::array<std::uint8_t, 4> OFFSET_WIDTH = {8, 4, 2, 4};
    static constexpr std::array<std::uint8_t, 4> LENGTH_WIDTH = {4, 8, 1, 2};
    const std::uint8_t* p = image + at;
    const std::uint32_t word = bytes::load_u32(p);
    Node node;
    node.id = static_cast<std::uint16_t>(word & 0x3FF);
    node.offset = at;
    const std::uint64_t size = (word >> 10) & 0x1FFF;
    const unsigned base_type = (word >> 27) & 0xF;
    std::uint64_t data_at = 4;
    if (base_type != 0) {
        const unsigned stp_format = (word >> 23) & 0x3;
        const unsigned cb_format = (word >> 25) & 0x3;
        const unsigned offset_width = OFFSET_WIDTH[stp_format];
        const unsigned size_width = LENGTH_WIDTH[cb_format];
        // Whole words, masked: a checked node is followed at least by its fragment's link and
        // footer, so the bytes past its end are there.
        const auto masked = [](const std::uint8_t* q, unsigned width) {
            const std::uint64_t mask =
                width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * width)) - 1;
            return bytes::load_u64(q) & mask;
        };
        const std::uint64_t stored_offset = masked(p + 4, offset_width);
        const std::uint64_t stored_size = masked(p + 4 + offset_width, size_width);
        const std::uint64_t all_ones =
            offset_width == 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * offset_width)) - 1;
        Chunk chunk = Chunk::nil();
        if (stored_size != 0 || stored_offset != all_ones) {
            chunk.offset = stp_format >= 2 ? stored_offset * 8 : stored_offset;
            chunk.size = cb_format >= 2 ? stored_size * 8 : stored_size;
        }
        node.reference =
            Reference{base_type == 1 ? Reference::Type::Data : Reference::Type::List, chunk};
        data_at += offset_width + size_width;
    }
    // For a 16-byte node with a 2-byte offset and a 1-byte length, `data_at` is 7 and 9 bytes of
    // data remain. The subtraction cannot wrap, as read_node checked that the size covers the
    // reference.
    node.data = Bytes(p + data_at, size - data_at);
    node.data_offset = at + data_at;
    return node;
}

Node NodeSpan::at(std::size_t i) const {
    // operator[] has no bounds check of its own, so the index is tested here first.
    quillmere_invariant(i < count_, "a node is asked for inside its list");
    return (*this)[i];
}

// Looks up a list that parsing has already read and reads nothing anew. The store must be the one
// the node came from, and the span returned points into it.
std::expected<NodeSpan, Error> Node::referenced_list(const Store& store) const {
    if (reference.type != Reference::Type::List) return fail(FormatKind::NotListReference, offset);
    const Chunk chunk = reference.chunk;
    if (!in_data_area(chunk, store.bytes().size()))
        return fail(FormatKind::OutsideDataArea, chunk.offset);
    if (chunk.size < 8) return fail(FormatKind::Truncated, chunk.offset);
    // With 8 to 11 bytes the list ID at offset 8 is cut off, so the error points there.
    if (chunk.size < 12) return fail(FormatKind::Truncated, chunk.offset + 8);
    const std::uint32_t list_id = bytes::load_u32(store.bytes().data() + chunk.offset + 8);
    const auto list = store.lists().find(list_id);
    // A known ID is not enough: the reference must name exactly the first fragment that was read,
    // offset and size. A stale reference to another copy of the list is refused.
    if (list == store.lists().end() || list->second.chunks.front() != chunk) {
        return fail(FormatKind::NotCommittedList, chunk.offset + 8);
    }
    return list->second.nodes;
}

}  // namespace onestore::store
