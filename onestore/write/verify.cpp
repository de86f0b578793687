/*
 * Reads a store file back as it would stand once a transaction is applied, and fails unless what
 * was written matches the intended state. NewFile serves bytes from base chunks, appended bytes
 * and patches. Checker first checks header and patches, then walks the log into a table of list
 * counts. It then follows the manifests, object groups, root list and payloads against that table,
 * so the log has to be walked before the lists. SpaceReferences gathers references between object
 * spaces as they are added, and its finish method searches them for cycles. The remaining
 * functions apply a transaction to a copy, validate a complete image and list the payloads a store
 * declares.
 */
#include "onestore/write/verify.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <ranges>
#include <set>
#include <vector>

#include "base/crypto/crypto.hpp"
#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/files/files.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"
#include "onestore/write/manifest.hpp"

namespace onestore::write {

using store::Chunk;
using store::Error;
using store::FormatKind;
using store::WriteKind;
using store::ListTail;
using store::Node;
using store::Reference;
namespace node_id = store::node_id;
namespace header_at = store::header_at;

namespace {

using store::fail;

// Since framed turns away anything shorter, its callers can load a list number at byte 8 and a
// link 20 bytes before the end without testing the size again.
constexpr std::uint64_t FRAGMENT_MIN = 36;
// A log entry with this source carries a checksum instead of a list's node count, so log() ends
// its collection of counts there.
constexpr std::uint32_t SENTINEL = 1;

// The file as it will be after the transaction, read from the base chunks, the appended bytes
// and the patches.
class NewFile {
  public:
    NewFile(std::span<const BaseChunk> chunks, const commit::Transaction& transaction)
        : transaction_(transaction) {
        // By offset; of chunks beginning at one offset the one listed last holds the bytes.
        order_.reserve(chunks.size());
        for (const auto& chunk : chunks) order_.push_back(&chunk);
        // A section hands its pieces in file order, and a long session holds many.
        const auto ascending = [](const BaseChunk* a, const BaseChunk* b) {
            return a->offset < b->offset;
        };
        // Two equal offsets also count as out of order here, so the early return is taken just
        // when the offsets rise strictly and there is nothing to sort or drop.
        if (std::ranges::adjacent_find(order_, std::not_fn(ascending)) == order_.end()) return;
        // The sort has to be stable: chunks with equal offsets keep their listed order, so the
        // last of such a run is the one listed last, which is what the loop below keeps.
        std::ranges::stable_sort(order_, {}, &BaseChunk::offset);
        std::vector<const BaseChunk*> kept;
        for (std::size_t i = 0; i < order_.size(); ++i) {
            if (i + 1 < order_.size() && order_[i + 1]->offset == order_[i]->offset) continue;
            kept.push_back(order_[i]);
        }
        order_ = std::move(kept);
    }

    // The start offset picks the source: below the base length the bytes come from the chunks,
    // otherwise from the appended bytes. Patches are laid over either, so callers see links and
    // entries as they will be after the transaction. A range that the chosen source cannot fill is
    // an error, not a short result.
    [[nodiscard]] std::expected<ByteVector, Error> read(std::uint64_t offset,
                                                        std::uint64_t size) const {
        const std::uint64_t base_length = transaction_.base.length;
        ByteVector out;
        if (offset < base_length) {
            // Each byte from the chunk beginning last at or before it, up to where the next
            // chunk begins: a structure may run on from one chunk into the next.
            std::uint64_t at = offset;
            std::uint64_t left = size;
            // The body runs once even for a size of zero, so an empty read in the base still needs
            // a chunk that holds its offset or ends there.
            do {
                const auto after = std::ranges::upper_bound(order_, at, {}, &BaseChunk::offset);
                if (after == order_.begin()) return fail(WriteKind::ChunkOutsideStore);
                const BaseChunk* holder = *std::prev(after);
                if (at - holder->offset > holder->bytes.size()) {
                    return fail(WriteKind::ChunkOutsideStore);
                }
                std::uint64_t take = std::min<std::uint64_t>(
                    left, holder->bytes.size() - (at - holder->offset));
                // With chunks at 0 (100 bytes) and 80 (50 bytes), a read of 20 bytes at 70 takes
                // 10 from the first, stopping at 80, and 10 from the second. The overlapping tail
                // of the first chunk is not used.
                if (after != order_.end()) take = std::min(take, (*after)->offset - at);
                // Progress stops when the holder ends before the next chunk begins. Without this
                // test a gap between chunks would keep the loop turning forever.
                if (take == 0 && left != 0) return fail(WriteKind::ChunkOutsideStore);
                const auto from = holder->bytes.subspan(at - holder->offset, take);
                out.insert(out.end(), from.begin(), from.end());
                at += take;
                left -= take;
            } while (left != 0);
        } else {
            const auto& appended = transaction_.append;
            const std::uint64_t at = offset - base_length;
            // The comparison subtracts instead of adding at and size, so a huge size cannot wrap
            // round and pass as being in range.
            if (at > appended.size() || size > appended.size() - at) {
                return fail(WriteKind::AppendedChunkOutsideTransaction);
            }
            out.assign(appended.begin() + static_cast<std::ptrdiff_t>(at),
                       appended.begin() + static_cast<std::ptrdiff_t>(at + size));
        }
        for (const auto& patch : transaction_.patches) {
            // The overlap of patch and read is clamped at both ends. For a read of 50 bytes at 100
            // and a patch of 20 bytes at 90, it is 100 to 110, filled from patch bytes 10 to 19.
            // With no overlap start is not below end and the loop does nothing. Where patches
            // overlap, the later one wins.
            const std::uint64_t start = std::max(patch.offset, offset);
            const std::uint64_t end = std::min(patch.offset + patch.bytes.size(), offset + size);
            for (std::uint64_t i = start; i < end; ++i) {
                out[i - offset] = patch.bytes[i - patch.offset];
            }
        }
        return out;
    }

  private:
    // One entry per starting offset, in rising order, which the binary search in read relies on.
    // The pointers lead into the caller's chunks, which must outlive this object.
    std::vector<const BaseChunk*> order_;
    const commit::Transaction& transaction_;
};

// A fragment read whole, its frame checked.
[[nodiscard]] std::expected<ByteVector, Error> framed(const NewFile& file, Chunk chunk) {
    auto bytes = file.read(chunk.offset, chunk.size);
    if (!bytes) return std::unexpected(bytes.error());
    if (bytes->size() < FRAGMENT_MIN) return fail(FormatKind::TruncatedFragment, chunk.offset);
    if (bytes::load_u64(bytes->data()) != store::FRAGMENT_HEADER_MAGIC) {
        return fail(FormatKind::BadFragmentSignature, chunk.offset);
    }
    const std::uint64_t footer = bytes->size() - 8;
    if (bytes::load_u64(bytes->data() + footer) != store::FRAGMENT_FOOTER_MAGIC) {
        return fail(FormatKind::BadFragmentFooter, chunk.offset + footer);
    }
    return bytes;
}

class Checker {
  public:
    // The checker keeps references to the input and to the states and transaction it points at, so
    // these must outlive it. The pointers are followed here without a test; check_transaction
    // tests them beforehand.
    explicit Checker(const TransactionCheck& input)
        : in_(input),
          base_(*input.base),
          new_(*input.state),
          file_(input.chunks, *input.transaction) {
        if (input.spaces != nullptr) between_.emplace(*input.spaces);
    }

    [[nodiscard]] std::expected<void, Error> run();

  private:
    // A fragment read back with its nodes; the bytes stay with it since the nodes view them.
    struct Read {
        ByteVector bytes;
        std::vector<Node> nodes;
    };

    [[nodiscard]] std::expected<void, Error> header();
    [[nodiscard]] std::expected<void, Error> patches();
    [[nodiscard]] std::expected<void, Error> log();
    [[nodiscard]] std::expected<Read, Error> list_tail(const std::optional<ListTail>& before,
                                                       const ListTail& after,
                                                       std::uint64_t expected_nodes);
    [[nodiscard]] std::expected<void, Error> space(const ExGuid& id);
    [[nodiscard]] std::expected<void, Error> placeholder(const ExGuid& id, const ListTail& before);
    [[nodiscard]] std::expected<void, Error> revision(const Written& written, bool first,
                                                      std::span<const Node> nodes, std::size_t& at);
    [[nodiscard]] std::expected<void, Error> group(const Written& written, const Node& reference,
                                                   std::set<ExGuid>& declared,
                                                   std::span<const Node> nodes, std::size_t& at);
    [[nodiscard]] std::expected<void, Error> root_list();
    [[nodiscard]] std::expected<void, Error> new_space_list(const Node& reference);
    [[nodiscard]] std::expected<void, Error> payloads();

    const TransactionCheck& in_;
    const store::StoreState& base_;
    const store::StoreState& new_;
    NewFile file_;
    // Filled by log(): the total node count the transaction's entries give for each list, keyed by
    // list number. Later steps take a list's expected count from here.
    std::map<std::uint32_t, std::uint64_t> logged_;
    // Lists reached while walking the structures. A number goes in after it was found in logged_,
    // so at the end the two sets differ just when the log names a list that nothing led to.
    std::set<std::uint32_t> visited_;
    // Spaces known to the base neither as a manifest list nor as an empty space. space() fills
    // this and root_list() reads it, so the spaces must be walked first.
    std::set<ExGuid> new_spaces_;
    // Set when the caller supplies the space references; without it group() leaves out the checks
    // on references between spaces and contexts.
    std::optional<SpaceReferences> between_;
};

std::expected<void, Error> Checker::header() {
    const auto& transaction = *in_.transaction;
    const auto& header = transaction.header;
    const std::uint32_t before = bytes::load_u32(base_.header.data() + header_at::TRANSACTIONS);
    const std::uint32_t after = bytes::load_u32(header.data() + header_at::TRANSACTIONS);
    const std::uint64_t length = bytes::load_u64(header.data() + header_at::EXPECTED_LENGTH);
    // The header, the new state and the transaction must agree on one outcome. With a base of 1000
    // bytes at transaction count 7 and 200 appended bytes, the header must say count 8 and length
    // 1200. Equality of the base lengths also matters to NewFile, which splits base from appended
    // bytes at the transaction's figure.
    if (!std::ranges::equal(header, new_.header) || after != before + 1 || length != new_.length ||
        length != base_.length + transaction.append.size() ||
        transaction.base.length != base_.length) {
        return fail(WriteKind::HeaderDoesNotCommit);
    }
    return {};
}

// Patches may only write where the base file holds nothing it reads: the last log fragment past
// its last entry, and an extended list's last fragment past its last node (link included).
std::expected<void, Error> Checker::patches() {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> room;
    const Chunk log = base_.log_fragment;
    room.emplace_back(log.offset + base_.log_used, log.offset + log.size);
    const auto extended = [&](const ListTail& tail) {
        // The last 8 bytes are held back because they are the fragment's footer. For a fragment at
        // 1000 of 1024 bytes whose nodes end at 1400, a patch may cover 1400 up to 2016.
        room.emplace_back(tail.end, tail.fragment.offset + tail.fragment.size - 8);
    };
    // A list has room to patch only if its tail changed between the two states. A patch into a
    // list that stays as it was is therefore refused, even where that list has unused space.
    for (const auto& [space, tail] : base_.manifest_lists) {
        const auto now = new_.manifest_lists.find(space);
        if (now != new_.manifest_lists.end() && now->second != tail) extended(tail);
    }
    // An empty space that is gone from the new state has received its first revision list, and the
    // node linking to it is added to this list, so its last fragment gains a link.
    for (const auto& [space, tail] : base_.empty_spaces) {
        if (!new_.empty_spaces.contains(space)) extended(tail);
    }
    if (new_.root_list != base_.root_list) extended(base_.root_list);
    if (base_.file_data && new_.file_data && *new_.file_data != *base_.file_data) {
        extended(*base_.file_data);
    }
    for (const auto& patch : in_.transaction->patches) {
        const std::uint64_t end = patch.offset + patch.bytes.size();
        const bool inside = std::ranges::any_of(room, [&](const auto& range) {
            // A patch must fit within a single range; one that spans two is refused even if the
            // ranges touch.
            return range.first <= patch.offset && end <= range.second;
        });
        if (!inside) return fail(WriteKind::PatchOutsideUnusedRoom, patch.offset);
    }
    return {};
}

// Walks the log from where the base stopped, carrying the base's checksum register on, and gathers
// the counts up to the first sentinel. The position and register reached there must equal those in
// the new state. After that come the further sentinels.
std::expected<void, Error> Checker::log() {
    Chunk fragment = base_.log_fragment;
    std::uint64_t used = base_.log_used;
    std::uint32_t reg = base_.crc_register;
    ByteVector bytes;
    bool loaded = false;
    // Every entry of the walk lies in the base's last fragment or in appended bytes, so a walk
    // longer than that is going round in circles.
    std::uint64_t budget =
        (fragment.size + in_.transaction->append.size()) / 8 + 2;

    // The next entry (source, value) and its bytes.
    const auto next = [&]() -> std::expected<std::pair<std::uint32_t, std::uint32_t>, Error> {
        for (;;) {
            // Moving to a linked fragment uses up a turn just as reading an entry does, so a ring
            // of fragments too small to hold an entry also runs out of budget.
            if (budget-- == 0) return fail(WriteKind::LogEndsElsewhere);
            if (!loaded) {
                ASSIGN_OR_RETURN(auto read, file_.read(fragment.offset, fragment.size));
                if (read.size() < 12) return fail(FormatKind::TruncatedFragment, fragment.offset);
                bytes = std::move(read);
                loaded = true;
            }
            // Entries are 8 bytes and the last 12 bytes at least are left for the link to the next
            // fragment. A fragment of 1024 bytes gives 1012, rounded down to 1008: 126 entries,
            // with the link at byte 1008.
            const std::uint64_t capacity = (bytes.size() - 12) & ~std::uint64_t{7};
            // The link is followed when another entry is asked for, not when the fragment fills. A
            // log that ends exactly at capacity thus stays in the full fragment, and that is the
            // position compared with the new state.
            if (used >= capacity) {
                if (used > capacity) return fail(FormatKind::TruncatedFragment, fragment.offset);
                const std::uint64_t offset = bytes::load_u64(bytes.data() + capacity);
                const std::uint32_t size = bytes::load_u32(bytes.data() + capacity + 8);
                fragment = Chunk{offset, size};
                used = 0;
                loaded = false;
                continue;
            }
            const std::uint32_t source = bytes::load_u32(bytes.data() + used);
            const std::uint32_t value = bytes::load_u32(bytes.data() + used + 4);
            // The register takes in the 8 bytes of each entry, sentinels included, but not the
            // links between fragments.
            reg = store::crc(reg, std::span<const std::uint8_t>(bytes).subspan(used, 8), false);
            used += 8;
            return std::pair{source, value};
        }
    };

    for (;;) {
        // Taken before next(), which folds the entry it returns into the register. A sentinel
        // holds the complement of the register as it stood before the sentinel itself.
        const std::uint32_t before = reg;
        ASSIGN_OR_RETURN(auto entry, next());
        if (entry.first != SENTINEL) {
            // If a list is logged more than once before the sentinel, its last count stands.
            logged_.insert_or_assign(entry.first, entry.second);
            continue;
        }
        if (entry.second != ~before) return fail(WriteKind::LogChecksumMismatch);
        break;
    }
    if (fragment != new_.log_fragment || used != new_.log_used || reg != new_.crc_register) {
        return fail(WriteKind::LogEndsElsewhere);
    }
    // The sentinels that stand for the counts a torn header write can show.
    const std::uint64_t run =
        sentinel_run(bytes::load_u32(base_.header.data() + header_at::TRANSACTIONS));
    // Counting starts at 1 because the loop above has read the first sentinel: a run of 4 leaves
    // three to read here. These lie past the end that the new state records, so the comparison
    // with that state has to come first.
    for (std::uint64_t i = 1; i < run; ++i) {
        const std::uint32_t before = reg;
        ASSIGN_OR_RETURN(auto entry, next());
        if (entry.first != SENTINEL || entry.second != ~before) {
            return fail(WriteKind::FurtherSentinelMismatch);
        }
    }
    return {};
}

// Checks that a list grew as stated and returns the nodes of its new fragment. Without a previous
// tail the list is new and begins at count 0. The logged count is the list's total, so a list
// going from 5 nodes to 8 must be logged as 8 with 3 expected nodes.
std::expected<Checker::Read, Error> Checker::list_tail(const std::optional<ListTail>& before,
                                                       const ListTail& after,
                                                       std::uint64_t expected_nodes) {
    const auto logged = logged_.find(after.list);
    if (logged == logged_.end() || logged->second != after.count) {
        return fail(WriteKind::ListDisagreesWithLog);
    }
    const std::uint64_t base_count = before ? before->count : 0;
    // The first test keeps the subtraction from wrapping when the count has shrunk.
    if (after.count < base_count || after.count - base_count != expected_nodes) {
        return fail(WriteKind::ListDisagreesWithLog);
    }
    if (before) {
        ASSIGN_OR_RETURN(auto old, framed(file_, before->fragment));
        // The link is 12 bytes, offset then size, directly before the 8-byte footer. It is read
        // through the patches, so this sees the link the transaction writes. It must lead straight
        // to the new tail, which means that a list gains one fragment per transaction.
        const std::uint64_t link = old.size() - 20;
        const Chunk next{bytes::load_u64(old.data() + link),
                         bytes::load_u32(old.data() + link + 8)};
        if (next != after.fragment || after.sequence != before->sequence + 1 ||
            after.list != before->list) {
            return fail(WriteKind::FragmentNotLinked);
        }
    }
    visited_.insert(after.list);
    Read read;
    ASSIGN_OR_RETURN(auto bytes, file_.read(after.fragment.offset, after.fragment.size));
    // The bytes move into the result before they are parsed, so the nodes view the buffer that is
    // returned with them.
    read.bytes = std::move(bytes);
    ASSIGN_OR_RETURN(auto nodes, write::nodes(read.bytes, after.fragment.offset, after.list,
                              before ? before->sequence : 0, expected_nodes));
    read.nodes = std::move(nodes);
    return read;
}

// The order matters: log() fills logged_ for the later steps, and space() fills new_spaces_ for
// root_list(). The first failure ends the check.
std::expected<void, Error> Checker::run() {
    if (auto ok = header(); !ok) return ok;
    if (auto ok = patches(); !ok) return ok;
    if (auto ok = log(); !ok) return ok;

    // Each space is listed once, however many revisions and labels it has, because space()
    // consumes all of them in one pass over the space's new nodes.
    std::vector<ExGuid> spaces;
    for (const auto& written : in_.written) {
        if (std::ranges::find(spaces, written.space) == spaces.end()) spaces.push_back(written.space);
    }
    for (const auto& label : in_.labels) {
        if (std::ranges::find(spaces, label.space) == spaces.end()) spaces.push_back(label.space);
    }
    for (const ExGuid& id : spaces) {
        if (auto ok = space(id); !ok) return ok;
    }
    if (auto ok = root_list(); !ok) return ok;
    if (auto ok = payloads(); !ok) return ok;

    std::set<std::uint32_t> logged;
    for (const auto& [list, count] : logged_) logged.insert(list);
    // Each visited list was found in the log, so a difference means that the log gives a count for
    // a list that neither the manifests, the groups, the root list nor the payloads reached.
    if (logged != visited_) return fail(WriteKind::LogNamesUnvisitedList);
    return {};
}

// Handles a space in one of three states: it has a revision list that grows, it was empty and
// gains its first one, or it is entirely new. The new nodes must then be the written revisions in
// input order, followed by the labels, with nothing left over.
std::expected<void, Error> Checker::space(const ExGuid& id) {
    const auto now = new_.manifest_lists.find(id);
    if (now == new_.manifest_lists.end()) return fail(WriteKind::SealedSpaceHasNoList);
    std::optional<ListTail> before;
    if (const auto old = base_.manifest_lists.find(id); old != base_.manifest_lists.end()) {
        before = old->second;
    }
    const bool is_new = !before;
    if (is_new) {
        if (const auto empty = base_.empty_spaces.find(id); empty != base_.empty_spaces.end()) {
            if (auto ok = placeholder(id, empty->second); !ok) return ok;
        } else {
            new_spaces_.insert(id);
        }
    }

    // How many nodes the space's new fragment holds is read from the state; the walk then proves
    // each one.
    const std::uint64_t grown = now->second.count - (before ? before->count : 0);
    // The value of grown has wrapped if the count went down, so this test must stay ahead of its
    // use.
    if (now->second.count < (before ? before->count : 0))
        return fail(WriteKind::ListDisagreesWithLog);
    ASSIGN_OR_RETURN(auto read, list_tail(before, now->second, grown));
    const std::span<const Node> nodes(read.nodes);
    std::size_t at = 0;
    bool first = is_new;
    for (const auto& written : in_.written) {
        if (written.space != id) continue;
        if (auto ok = revision(written, first, nodes, at); !ok) return ok;
        first = false;
    }
    for (const auto& label : in_.labels) {
        if (label.space != id) continue;
        if (at >= nodes.size()) return fail(WriteKind::ManifestTruncated);
        const Node& node = nodes[at++];
        const ByteVector body = label_payload(label.revision, label.context);
        if (node.id != node_id::REVISION_ROLE_AND_CONTEXT_DECLARATION ||
            !std::ranges::equal(node.data, body)) {
            return fail(WriteKind::LabelNamesOther);
        }
    }
    if (at != nodes.size()) return fail(WriteKind::ListGainsUndeclaredNodes);
    return {};
}

// A placeholder's first revision list is linked from the space's own manifest list.
std::expected<void, Error> Checker::placeholder(const ExGuid& id, const ListTail& before) {
    // The new tail of the space's own list is not taken from the state but worked out from the old
    // one: the fragment its link names, one more node and the next sequence number. The end field
    // keeps its old value, which list_tail does not read.
    ListTail after = before;
    ASSIGN_OR_RETURN(auto old, framed(file_, before.fragment));
    const std::uint64_t link = old.size() - 20;
    after.fragment =
        Chunk{bytes::load_u64(old.data() + link), bytes::load_u32(old.data() + link + 8)};
    after.count = before.count + 1;
    after.sequence = before.sequence + 1;
    ASSIGN_OR_RETURN(auto read, list_tail(before, after, 1));
    const Node& node = read.nodes.front();
    if (node.id != node_id::REVISION_MANIFEST_LIST_REFERENCE ||
        node.reference.type != Reference::Type::List ||
        node.reference.chunk != new_.manifest_lists.at(id).fragment) {
        return fail(WriteKind::FragmentNotLinked);
    }
    return {};
}

// Consumes one revision from the space's nodes, from its start node to its end node. The position
// at is shared with space() and group(), so each picks up where the other stopped.
std::expected<void, Error> Checker::revision(const Written& written, bool first,
                                             std::span<const Node> nodes, std::size_t& at) {
    const auto take = [&]() -> std::expected<const Node*, Error> {
        if (at >= nodes.size()) return fail(WriteKind::ManifestTruncated);
        return &nodes[at++];
    };
    if (first) {
        ASSIGN_OR_RETURN(auto node, take());
        bytes::Cursor cursor = (node)->data_cursor();
        auto space = cursor.exguid();
        if ((node)->id != node_id::REVISION_MANIFEST_LIST_START || !space ||
            *space != written.space) {
            return fail(WriteKind::NewSpaceListNamesOther);
        }
    }
    // The comparison of the start node below dereferences the dependency of a revision that is not
    // full, so it must be present by then.
    if (!written.commit->full && !written.dependency)
        return fail(WriteKind::DependentRevisionFollowsNone);

    ASSIGN_OR_RETURN(auto start, take());
    {
        // A revision with a context uses the start node that has the context as one more field
        // after the others; otherwise the shorter form is required.
        const bool with_context = !written.context.is_zero();
        const std::uint16_t expected =
            with_context ? node_id::REVISION_MANIFEST_START_7 : node_id::REVISION_MANIFEST_START_6;
        if ((start)->id != expected) return fail(WriteKind::RevisionStartsWrong);
        bytes::Cursor cursor = (start)->data_cursor();
        ASSIGN_OR_RETURN(auto rid, cursor.exguid());
        ASSIGN_OR_RETURN(auto dependency, cursor.exguid());
        ASSIGN_OR_RETURN(auto role, cursor.u32());
        ASSIGN_OR_RETURN(auto odcs, cursor.u16());
        bool same = rid == written.revision &&
                    dependency == (written.commit->full ? ExGuid{} : *written.dependency) &&
                    role == written.role && odcs == (in_.protection != nullptr ? 2 : 0);
        if (with_context) {
            ASSIGN_OR_RETURN(auto context, cursor.exguid());
            same = same && context == written.context;
        }
        if (!same) return fail(WriteKind::RevisionStartsWrong);
    }
    // Under protection the node right after the start must refer to the key chunk. It is the same
    // chunk for each revision in the transaction.
    if (in_.protection != nullptr) {
        ASSIGN_OR_RETURN(auto key, take());
        if ((key)->id != node_id::OBJECT_DATA_ENCRYPTION_KEY_V2 ||
            (key)->reference.type != Reference::Type::Data ||
            (key)->reference.chunk != in_.key_chunk) {
            return fail(WriteKind::ProtectedRevisionLacksKey);
        }
    }

    std::map<std::uint32_t, ExGuid> roots;
    std::set<ExGuid> declared;
    // Root references and groups may come in any order until the end node. If the nodes run out
    // first, take() fails, so the loop cannot run past them.
    for (;;) {
        ASSIGN_OR_RETURN(auto node, take());
        const Node& current = *node;
        if (current.id == node_id::REVISION_MANIFEST_END) break;
        if (current.id == node_id::ROOT_OBJECT_REFERENCE_3) {
            bytes::Cursor cursor = current.data_cursor();
            ASSIGN_OR_RETURN(auto object, cursor.exguid());
            ASSIGN_OR_RETURN(auto role, cursor.u32());
            roots.insert_or_assign(role, object);
            continue;
        }
        if (current.id == node_id::OBJECT_GROUP_LIST_REFERENCE) {
            if (auto ok = group(written, current, declared, nodes, at); !ok) return ok;
            continue;
        }
        return fail(WriteKind::UnexpectedManifestNode);
    }

    const auto& live = *written.live;
    bool same = true;
    if (written.commit->full) {
        // The set yields its members in sorted order, so this comparison needs the live objects to
        // be keyed in that same order.
        same = declared.size() == live.objects.size() &&
               std::ranges::equal(declared, live.objects | std::views::keys) && roots == live.roots;
    } else {
        same = declared == written.commit->declared;
        // A dependent revision may leave roots out, but each one it names must match the live
        // revision. If the live revision has roles 1 and 2, naming role 1 alone passes when its
        // object agrees.
        for (const auto& [role, object] : roots) {
            const auto found = live.roots.find(role);
            same = same && found != live.roots.end() && found->second == object;
        }
    }
    if (!same) return fail(WriteKind::RevisionDeclaresOther);
    return {};
}

// Reads the object group a manifest node refers to, compares each declaration and its stored bytes
// with the live revision, then consumes the overrides node that must follow the reference in the
// manifest. Declared ids are added to the caller's set, which spans all groups of the revision.
std::expected<void, Error> Checker::group(const Written& written, const Node& reference,
                                          std::set<ExGuid>& declared, std::span<const Node> nodes,
                                          std::size_t& at) {
    if (reference.reference.type != Reference::Type::List) return fail(WriteKind::GroupLacksList);
    const Chunk chunk = reference.reference.chunk;
    auto bytes = framed(file_, chunk);
    if (!bytes) return std::unexpected(bytes.error());
    const std::uint32_t list = bytes::load_u32(bytes->data() + 8);
    const auto logged = logged_.find(list);
    if (logged == logged_.end()) return fail(WriteKind::GroupNotLogged);
    visited_.insert(list);
    // The logged count is asked of this one fragment with sequence 0, so a group's list has to fit
    // in a single fragment.
    ASSIGN_OR_RETURN(auto read, write::nodes(*bytes, chunk.offset, list, 0, logged->second));

    const auto& live = *written.live;
    revisions::GlobalIdTable table;
    std::vector<std::uint32_t> counts;
    for (const Node& node : read) {
        // Inside the switch, continue goes on to the next node, while break leads to the
        // declaration checks below it.
        switch (node.id) {
            case node_id::OBJECT_GROUP_START:
            case node_id::OBJECT_GROUP_END:
            case node_id::GLOBAL_ID_TABLE_START_2:
            case node_id::GLOBAL_ID_TABLE_END:
                continue;
            case node_id::GLOBAL_ID_TABLE_ENTRY: {
                bytes::Cursor cursor = node.data_cursor();
                ASSIGN_OR_RETURN(auto index, cursor.u32());
                ASSIGN_OR_RETURN(auto guid, cursor.guid());
                // The table grows as the walk proceeds, so a declaration's compact id is resolved
                // with the entries read before it.
                table.insert_or_assign(index, guid);
                continue;
            }
            case node_id::OBJECT_DECLARATION_FILE_DATA_3_LARGE_REF_COUNT:
            case node_id::OBJECT_DECLARATION_2_LARGE_REF_COUNT:
            case node_id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT:
                break;
            default:
                return fail(FormatKind::UnexpectedGroupNode);
        }
        const bool file_data = node.id == node_id::OBJECT_DECLARATION_FILE_DATA_3_LARGE_REF_COUNT;
        const bool read_only = node.id == node_id::READ_ONLY_OBJECT_DECLARATION_2_LARGE_REF_COUNT;
        bytes::Cursor cursor = node.data_cursor();
        ASSIGN_OR_RETURN(auto id, cursor.compact(&table));
        const auto object = live.objects.find(id);
        if (object == live.objects.end()) return fail(WriteKind::DeclaresUnknownObject);
        ASSIGN_OR_RETURN(auto jcid, cursor.u32());
        std::uint8_t flags = 0;
        // File data declarations have no flags byte, so reading one would shift the count that
        // follows.
        if (!file_data) {
            ASSIGN_OR_RETURN(auto stored_flags, cursor.u8());
            flags = stored_flags;
        }
        ASSIGN_OR_RETURN(auto count, cursor.u32());
        // The insertion fails if the object was already declared in this group or an earlier one
        // of the same revision.
        if (!declared.insert(id).second || jcid != object->second.jcid ||
            count != object->second.ref_count) {
            return fail(WriteKind::DeclarationDisagrees);
        }
        // File data objects are counted too, ahead of the skip below, because the checksum in the
        // overrides node covers the counts of all declarations in the group.
        counts.push_back(count);
        if (file_data) continue;

        if (node.reference.type != Reference::Type::Data)
            return fail(WriteKind::DeclarationLacksData);
        ASSIGN_OR_RETURN(auto stored,
                         file_.read(node.reference.chunk.offset, node.reference.chunk.size));
        // Declared outside the condition so that the opened bytes live as long as plain, which
        // views them.
        base::crypto::SecretBytes opened;
        Bytes plain = stored;
        if (in_.protection != nullptr) {
            ASSIGN_OR_RETURN(auto clear, in_.protection->open_property(stored));
            opened = std::move(clear);
            plain = opened.span();
        }
        // The stored bytes are interpreted with the ids read from this group, not with the live
        // object's own table. References that come out differently therefore show up in the flags
        // and in the checks below.
        objects::Object as_stored = object->second;
        as_stored.data = objects::Properties{plain};
        as_stored.global_ids = std::make_shared<const revisions::GlobalIdTable>(table);
        ASSIGN_OR_RETURN(auto references, as_stored.references());
        // Bit 0 says the object refers to other objects, bit 1 that it refers to spaces or
        // contexts. An object with one object reference and one context reference must store 3.
        const std::uint8_t expected_flags =
            (references.objects.empty() ? 0 : 1) |
            (references.spaces.empty() && references.contexts.empty() ? 0 : 2);
        bool same = as_stored.data == object->second.data && flags == expected_flags &&
                    read_only == ((jcid & READ_ONLY_BIT) != 0);
        if (read_only) {
            ASSIGN_OR_RETURN(auto hash, cursor.take(16));
            // The hash is taken over the opened bytes, so under protection it does not match the
            // bytes as they lie in the file.
            same = same && std::ranges::equal(hash, base::crypto::md5(plain));
        }
        if (!same) return fail(WriteKind::StoredBytesDiffer);
        if (live.counts.contains(id)) {
            // A reference to what the revision does not declare is absent, as the reader takes it.
            for (const ExGuid& target : references.objects) {
                if (!live.counts.contains(target) && live.objects.contains(target)) {
                    return fail(WriteKind::ReferencesUnreachable);
                }
            }
            if (between_) {
                if (auto ok =
                        between_->add(written.space, written.context, written.role, references);
                    !ok) {
                    return ok;
                }
            }
        }
    }

    if (at >= nodes.size()) return fail(WriteKind::ManifestTruncated);
    const Node& overrides = nodes[at++];
    if (overrides.id != node_id::OBJECT_INFO_DEPENDENCY_OVERRIDES) {
        return fail(WriteKind::GroupOverridesMismatch);
    }
    if (overrides.data.size() < 12) return fail(FormatKind::Truncated, overrides.data_offset);
    if (bytes::load_u32(overrides.data.data()) != 0 ||
        bytes::load_u32(overrides.data.data() + 4) != 0 ||
        bytes::load_u32(overrides.data.data() + 8) != count_checksum(counts)) {
        return fail(WriteKind::GroupOverridesMismatch);
    }
    return {};
}

std::expected<void, Error> Checker::root_list() {
    // An unchanged root list cannot have gained a reference, so there must be no new space waiting
    // for one.
    if (new_.root_list.count == base_.root_list.count) {
        if (!new_spaces_.empty()) return fail(WriteKind::RootListGainsOther);
        return {};
    }
    if (new_.root_list.count < base_.root_list.count) return fail(WriteKind::ListDisagreesWithLog);
    ASSIGN_OR_RETURN(auto read, list_tail(base_.root_list, new_.root_list,
                          new_.root_list.count - base_.root_list.count));
    std::size_t spaces = 0;
    for (const Node& node : read.nodes) {
        if (node.id == node_id::OBJECT_SPACE_MANIFEST_LIST_REFERENCE) {
            ++spaces;
            if (auto ok = new_space_list(node); !ok) return ok;
        } else if (node.id == node_id::FILE_DATA_STORE_LIST_REFERENCE) {
            // The file data store is referenced from the root list once, when the first payload
            // arrives. A base that already has the store must not gain a second reference.
            if (base_.file_data || !new_.file_data ||
                node.reference.type != Reference::Type::List ||
                node.reference.chunk != new_.file_data->fragment) {
                return fail(WriteKind::RootListGainsOther);
            }
        } else {
            return fail(WriteKind::RootListGainsOther);
        }
    }
    // This catches a new space that the root list does not name: two new spaces with one reference
    // fail here.
    if (spaces != new_spaces_.size()) return fail(WriteKind::RootListGainsOther);
    return {};
}

// A new space's own manifest list: its identity and the link to its revision manifest list.
std::expected<void, Error> Checker::new_space_list(const Node& reference) {
    bytes::Cursor cursor = reference.data_cursor();
    auto space = cursor.exguid();
    if (!space || !new_spaces_.contains(*space) || reference.reference.type != Reference::Type::List) {
        return fail(WriteKind::RootListGainsOther);
    }
    const Chunk chunk = reference.reference.chunk;
    auto bytes = framed(file_, chunk);
    if (!bytes) return std::unexpected(bytes.error());
    const std::uint32_t list = bytes::load_u32(bytes->data() + 8);
    const auto logged = logged_.find(list);
    // The list holds exactly the two nodes read below, the space's identity and its link.
    if (logged == logged_.end() || logged->second != 2)
        return fail(WriteKind::ListDisagreesWithLog);
    visited_.insert(list);
    ASSIGN_OR_RETURN(auto read, write::nodes(*bytes, chunk.offset, list, 0, 2));
    const Node& start = (read)[0];
    const Node& link = (read)[1];
    bytes::Cursor named = start.data_cursor();
    auto gosid = named.exguid();
    if (start.id != node_id::OBJECT_SPACE_MANIFEST_LIST_START || !gosid || *gosid != *space ||
        link.id != node_id::REVISION_MANIFEST_LIST_REFERENCE ||
        link.reference.type != Reference::Type::List ||
        link.reference.chunk != new_.manifest_lists.at(*space).fragment) {
        return fail(WriteKind::RootListGainsOther);
    }
    return {};
}

// Payload i must be the i-th node the file data list gains, so the input has to be in the order
// written. If the base has no such list, list_tail treats it as new.
std::expected<void, Error> Checker::payloads() {
    if (in_.payloads.empty()) return {};
    if (!new_.file_data) return fail(WriteKind::PayloadsHaveNoStore);
    ASSIGN_OR_RETURN(auto read, list_tail(base_.file_data, *new_.file_data, in_.payloads.size()));
    for (std::size_t i = 0; i < in_.payloads.size(); ++i) {
        const Node& node = read.nodes[i];
        const Payload& payload = in_.payloads[i];
        if (node.reference.type != Reference::Type::Data) return fail(WriteKind::PayloadLacksData);
        const Chunk chunk = node.reference.chunk;
        ASSIGN_OR_RETURN(auto object, file_.read(chunk.offset, chunk.size));
        ASSIGN_OR_RETURN(auto data, files::payload(object, chunk.offset));
        base::crypto::SecretBytes opened;
        Bytes clear = data;
        // An empty payload is compared as it is stored, without being passed to open_file.
        if (in_.protection != nullptr && !data.empty()) {
            ASSIGN_OR_RETURN(auto decrypted, in_.protection->open_file(data));
            opened = std::move(decrypted);
            clear = opened.span();
        }
        if (node.id != node_id::FILE_DATA_STORE_OBJECT_REFERENCE || node.data.size() != 16 ||
            !std::ranges::equal(node.data, payload.guid) ||
            !std::ranges::equal(clear, payload.bytes)) {
            return fail(WriteKind::PayloadDiffers);
        }
    }
    return {};
}

}  // namespace

// Checks that each space and context an object refers to has a current revision, and records the
// new references between spaces for finish(). It does not look for cycles itself, since one may be
// closed by references from several calls.
std::expected<void, Error> SpaceReferences::add(const ExGuid& space, const ExGuid& context,
                                                std::uint32_t role,
                                                const objects::ObjectReferences& references,
                                                const objects::ObjectReferences* before) {
    for (const ExGuid& target : references.spaces) {
        if (target == space) return fail(FormatKind::OwnSpaceReference);
        ASSIGN_OR_RETURN(auto held, view_.current(target, revisions::DEFAULT_CONTEXT));
        if (!held) return fail(WriteKind::ReferencesSpaceWithoutRevision);
        // Only current contents can lie on a cycle, since every reference leads to one; a
        // reference the object held before was part of a graph the reader took.
        if (!context.is_zero() || role != 1) continue;
        // A reference held before still had to pass the two checks above; it just adds no edge.
        // When before is null, each target counts as new.
        if (before != nullptr &&
            std::ranges::find(before->spaces, target) != before->spaces.end()) {
            continue;
        }
        added_[space].insert(target);
    }
    for (const ExGuid& named : references.contexts) {
        if (named == revisions::EXEMPT_CONTEXT) continue;
        ASSIGN_OR_RETURN(auto held, view_.current(space, named));
        if (!held) return fail(FormatKind::ContextWithoutRevision);
    }
    return {};
}

// Searches from the targets of each space with added references, using the references the view
// reports together with the added ones. If A gains a reference to B while B leads to C and C to A,
// the walk visits B, then C, and meets A, which is a cycle.
std::expected<void, Error> SpaceReferences::finish() const {
    // A new cycle runs through an added reference: look for a way back from its target.
    std::map<ExGuid, std::set<ExGuid>> edges;
    const auto edges_of =
        [&](const ExGuid& space) -> std::expected<const std::set<ExGuid>*, Error> {
        // Edges are read once per space and shared by all the searches. Pointers to them stay
        // valid as the map grows, since std::map does not move its elements.
        if (const auto known = edges.find(space); known != edges.end()) return &known->second;
        ASSIGN_OR_RETURN(auto read, view_.references(space));
        if (const auto added = added_.find(space); added != added_.end()) {
            read.insert(added->second.begin(), added->second.end());
        }
        return &edges.emplace(space, std::move(read)).first->second;
    };
    for (const auto& [from, targets] : added_) {
        std::set<ExGuid> seen;
        std::vector<ExGuid> stack(targets.begin(), targets.end());
        while (!stack.empty()) {
            const ExGuid at = stack.back();
            stack.pop_back();
            // Tested before the space is marked as seen. The seen set then ends walks through
            // loops that do not pass through the starting space.
            if (at == from) return fail(FormatKind::SpaceCycle);
            if (!seen.insert(at).second) continue;
            ASSIGN_OR_RETURN(auto next, edges_of(at));
            stack.insert(stack.end(), (next)->begin(), (next)->end());
        }
    }
    return {};
}

std::expected<void, Error> check_transaction(const TransactionCheck& check) {
    // These pointers are followed without further tests, the first three as soon as the Checker is
    // constructed, so they are tested before that.
    quillmere_invariant(check.base != nullptr && check.state != nullptr &&
                            check.transaction != nullptr,
                        "a transaction check is given both states and the transaction");
    for (const auto& written : check.written) {
        quillmere_invariant(written.live != nullptr && written.commit != nullptr,
                            "a written revision names its live revision and commit");
    }
    Checker checker(check);
    return checker.run();
}

// Works on a copy, so the caller's image stays as it was. A null transaction gives back a plain
// copy.
std::expected<std::vector<std::uint8_t>, Error> applied(Bytes image,
                                                        const commit::Transaction* transaction) {
    std::vector<std::uint8_t> copy(image.begin(), image.end());
    if (transaction != nullptr) {
        RETURN_IF_ERROR(transaction->apply(copy));
    }
    return copy;
}

// Parses the image from scratch and validates its current contents. Unlike check_transaction it
// needs no states or transaction to compare with, but it has to be given the complete file.
std::expected<void, Error> check(Bytes image) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(
                                     std::vector<std::uint8_t>(image.begin(), image.end()))));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    return index.validate_current();
}

// Collects the identifiers in the order the lists yield them and keeps duplicates. Nodes with
// fewer than 16 bytes of data or without a chunk are passed over, not reported as errors.
std::vector<revisions::Guid> declared_payloads(const store::Store& store) {
    std::vector<revisions::Guid> out;
    for (const auto& [list, nodes] : store.lists()) {
        for (const Node& node : nodes.nodes) {
            if (node.id != node_id::FILE_DATA_STORE_OBJECT_REFERENCE || node.data.size() < 16 ||
                node.reference.chunk.is_none()) {
                continue;
            }
            revisions::Guid guid{};
            std::ranges::copy(node.data.first(16), guid.begin());
            out.push_back(guid);
        }
    }
    return out;
}

}  // namespace onestore::write
