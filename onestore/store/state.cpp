#include <algorithm>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::store {

namespace {

constexpr std::uint64_t LOG_ENTRY_SIZE = 8;
constexpr std::uint64_t LOG_TRAILER_SIZE = LOG_ENTRY_SIZE + 12;  // room for an entry and the link
constexpr std::uint64_t MAX_FRAGMENTS = std::uint64_t{1} << 32;

// The committed list whose first fragment is `chunk`: the checks shared with following a node's
// list reference.
[[nodiscard]] std::expected<const NodeList*, Error> committed_list(const Store& store,
                                                                   Chunk chunk) {
    const Bytes image = store.bytes();
    if (!in_data_area(chunk, image.size())) return fail(FormatKind::OutsideDataArea, chunk.offset);
    if (chunk.size < 8) return fail(FormatKind::Truncated, chunk.offset);
    if (chunk.size < 12) return fail(FormatKind::Truncated, chunk.offset + 8);
    const std::uint32_t id = bytes::load_u32(image.data() + chunk.offset + 8);
    const auto list = store.lists().find(id);
    if (list == store.lists().end() || list->second.chunks.front() != chunk) {
        return fail(FormatKind::NotCommittedList, chunk.offset + 8);
    }
    return &list->second;
}

[[nodiscard]] std::expected<ListTail, Error> tail_of(const Store& store, const NodeList& list) {
    const Chunk last = list.chunks.back();
    if (list.nodes.empty()) return fail(FormatKind::CannotAppendToEmptyList, last.offset);
    // The next fragment's sequence number must still fit its 32-bit field.
    if (list.chunks.size() >= MAX_FRAGMENTS) {
        return fail(FormatKind::FragmentSequencesExhausted, last.offset);
    }
    const Bytes image = store.bytes();
    const Node& node = list.nodes.back();
    const std::uint64_t node_size = (bytes::load_u32(image.data() + node.offset) >> 10) & 0x1FFF;
    ListTail tail;
    tail.fragment = last;
    tail.count = list.nodes.size();
    tail.end = node.offset + node_size;
    tail.list = bytes::load_u32(image.data() + last.offset + 8);
    tail.sequence = static_cast<std::uint32_t>(list.chunks.size());
    return tail;
}

}  // namespace

std::expected<ListTail, Error> Store::tail(Chunk chunk) const {
    ASSIGN_OR_RETURN(const auto list, committed_list(*this, chunk));
    return tail_of(*this, *list);
}

std::expected<StoreState, Error> Store::state() const {
    const Bytes image = bytes();
    const bool toc = header().kind == FileKind::TableOfContents;
    StoreState state;

    // The register as the log reader left it after the last committed sentinel.
    std::uint32_t reg = toc ? 0u : 0xFFFFFFFFu;
    for (const auto& fragment : log()) {
        Bytes entries = fragment.entries;
        // A table of contents leaves the last entry of a full fragment out of its checksum.
        if (toc && !entries.empty() && fragment.chunk.size < entries.size() + LOG_TRAILER_SIZE) {
            entries = entries.first(entries.size() - LOG_ENTRY_SIZE);
        }
        reg = crc(reg, entries, toc);
    }
    state.crc_register = reg;

    ASSIGN_OR_RETURN(const auto root, committed_list(*this, header().root_list));
    const auto& root_nodes = (root)->nodes;

    const auto file_data_node = std::find_if(
        root_nodes.begin(), root_nodes.end(),
        [](const Node& node) { return node.id == node_id::FILE_DATA_STORE_LIST_REFERENCE; });
    if (file_data_node != root_nodes.end()) {
        if (file_data_node->reference.type != Reference::Type::List) {
            return fail(FormatKind::FileDataStoreLacksList, file_data_node->offset);
        }
        ASSIGN_OR_RETURN(auto file_data, tail(file_data_node->reference.chunk));
        state.file_data = file_data;
    }

    for (const auto& node : root_nodes) {
        if (node.id != node_id::OBJECT_SPACE_MANIFEST_LIST_REFERENCE) continue;
        if (node.reference.type != Reference::Type::None && node.reference.chunk.is_none()) {
            continue;
        }
        ASSIGN_OR_RETURN(const auto manifest, node.referenced_list(*this));
        // Only the last revision manifest list reference is current.
        const auto last = std::find_if(manifest.rbegin(), manifest.rend(), [](const Node& n) {
            return n.id == node_id::REVISION_MANIFEST_LIST_REFERENCE;
        });
        if (last == manifest.rend()) {
            // A placeholder space, named by a whole identity, can take its first revision
            // manifest list; damage (an empty manifest, a short identity) is the revision
            // index's to report.
            auto cursor = node.data_cursor();
            const auto gosid = cursor.exguid();
            auto space = tail(node.reference.chunk);
            if (gosid && space) state.empty_spaces.insert_or_assign(*gosid, *space);
            continue;
        }
        if (last->reference.type != Reference::Type::List) continue;
        auto cursor = node.data_cursor();
        ASSIGN_OR_RETURN(const auto gosid, cursor.exguid());
        ASSIGN_OR_RETURN(auto revisions, tail(last->reference.chunk));
        state.manifest_lists.insert_or_assign(gosid, revisions);
    }

    std::copy_n(image.begin(), HEADER_SIZE, state.header.begin());
    state.length = image.size();
    state.log_fragment = log().back().chunk;
    state.log_used = log().back().entries.size();
    state.max_list = 0;
    for (const auto& fragment : log()) {
        for (std::size_t at = 0; at + LOG_ENTRY_SIZE <= fragment.entries.size();
             at += LOG_ENTRY_SIZE) {
            state.max_list =
                std::max(state.max_list, bytes::load_u32(fragment.entries.data() + at));
        }
    }
    ASSIGN_OR_RETURN(auto root_tail, tail_of(*this, *root));
    state.root_list = root_tail;
    state.kind = header().kind;
    return state;
}

}  // namespace onestore::store
