#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>

#include "base/result/try.hpp"
#include "onestore/files/files.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::store {

namespace {

constexpr std::size_t GUID_SIZE = 16;

// Whether `node` declares a file-data object: a nil or zero reference declares nothing.
bool declares_file_data(const Node& node) {
    if (node.id != files::FILE_DATA_STORE_OBJECT_REFERENCE) return false;
    return node.reference.type == Reference::Type::None || !node.reference.chunk.is_none();
}

// The identity a declaring node names.
[[nodiscard]] std::expected<revisions::Guid, Error> declared_guid(const Node& node) {
    if (node.data.size() < GUID_SIZE) return fail(FormatKind::Truncated, node.data_offset);
    revisions::Guid guid{};
    std::copy_n(node.data.begin(), GUID_SIZE, guid.begin());
    return guid;
}

// The payload a declaring node points at, checked, as a view into `image`.
[[nodiscard]] std::expected<Bytes, Error> declared_payload(const Node& node, Bytes image) {
    if (node.reference.type != Reference::Type::Data) {
        return fail(FormatKind::FileDataLacksReference, node.offset);
    }
    const Chunk chunk = node.reference.chunk;
    if (!in_data_area(chunk, image.size())) return fail(FormatKind::OutsideDataArea, chunk.offset);
    return files::payload(
        image.subspan(static_cast<std::size_t>(chunk.offset), static_cast<std::size_t>(chunk.size)),
        chunk.offset);
}

// Calls `visit(node, number, guid)` for every node of `lists` that declares file data, in list
// order; stops at the first too short to name its identity, with its error.
template <typename Visit>
[[nodiscard]] std::expected<void, Error> each_declaration(
    const std::map<std::uint32_t, NodeList>& lists, Visit&& visit) {
    for (const auto& [id, list] : lists) {
        for (std::size_t i = 0; i < list.nodes.size(); ++i) {
            // Most nodes are something else: their kind is read without decoding them.
            if (list.nodes.id(i) != files::FILE_DATA_STORE_OBJECT_REFERENCE) continue;
            const Node node = list.nodes[i];
            if (!declares_file_data(node)) continue;
            ASSIGN_OR_RETURN(const auto declared, declared_guid(node));
            visit(node, list.nodes.number(i), declared);
        }
    }
    return {};
}

}  // namespace

const Store::FileDataIndex& Store::file_data_index() const {
    std::call_once(body_->file_data_once, [this] {
        FileDataIndex& index = body_->file_data;
        const auto scanned =
            each_declaration(lists(), [&index](const Node&, std::uint32_t number,
                                               const revisions::Guid& guid) {
                index.by_guid.push_back({guid, number});
            });
        if (!scanned) index.truncated = scanned.error();
        std::ranges::stable_sort(index.by_guid, {}, &FileDataIndex::Declaration::guid);
    });
    return body_->file_data;
}

// As one scan of the declaring nodes in list order would answer: the first of a declaration too
// short to name its identity, a second declaration of `guid` or its first without a payload.
std::expected<Bytes, Error> Store::file_data(const revisions::Guid& guid) const {
    const FileDataIndex& index = file_data_index();
    const auto [first, last] =
        std::ranges::equal_range(index.by_guid, guid, {}, &FileDataIndex::Declaration::guid);
    if (first == last) {
        if (index.truncated) return std::unexpected(*index.truncated);
        return fail(FormatKind::FileDataNotDeclared, 0);
    }
    const Node match = node(first->number);
    if (match.reference.type != Reference::Type::Data) {
        return fail(FormatKind::FileDataLacksReference, match.offset);
    }
    if (const auto second = std::next(first); second != last) {
        // A second declaration makes the identity ambiguous, whatever it points at.
        const Node again = node(second->number);
        if (again.reference.type == Reference::Type::Data) {
            return fail(FormatKind::DuplicateFileData, again.offset);
        }
        return fail(FormatKind::FileDataLacksReference, again.offset);
    }
    if (index.truncated) return std::unexpected(*index.truncated);
    return declared_payload(match, bytes());
}

std::expected<std::vector<Store::FileData>, Error> Store::file_data_objects() const {
    std::vector<FileData> out;
    const auto scanned = each_declaration(
        lists(), [&](const Node& node, std::uint32_t, const revisions::Guid& guid) {
            out.push_back(FileData{guid, declared_payload(node, bytes())});
        });
    if (!scanned) return std::unexpected(scanned.error());
    return out;
}

}  // namespace onestore::store
