#include <algorithm>

#include "onestore/files/files.hpp"
#include "onestore/store/store.hpp"

namespace onestore::store {

namespace {

constexpr std::size_t GUID_SIZE = 16;

std::unexpected<Error> fail(Kind kind, std::uint64_t offset) {
    return std::unexpected(Error{kind, offset});
}

}  // namespace

// Scans the declaring nodes on every call: file data is fetched rarely enough that an index would
// cost more than it saves.
std::expected<Bytes, Error> Store::file_data(const revisions::Guid& guid) const {
    const Bytes image = bytes();
    const Node* match = nullptr;
    for (const auto& [id, list] : lists()) {
        for (const auto& node : list.nodes) {
            if (node.id != files::FILE_DATA_STORE_OBJECT_REFERENCE) continue;
            // A node whose reference is nil or zero declares nothing.
            if (node.reference.type != Reference::Type::None && node.reference.chunk.is_none()) {
                continue;
            }
            if (node.data.size() < GUID_SIZE) {
                return fail(Kind::Truncated, node.data_offset);
            }
            if (!std::equal(guid.begin(), guid.end(), node.data.begin())) continue;
            if (match == nullptr) {
                if (node.reference.type != Reference::Type::Data) {
                    return fail(Kind::FileDataLacksReference, node.offset);
                }
                match = &node;
                continue;
            }
            // A second declaration makes the identity ambiguous, whatever it points at.
            if (node.reference.type == Reference::Type::Data) {
                return fail(Kind::DuplicateFileData, node.offset);
            }
            return fail(Kind::FileDataLacksReference, node.offset);
        }
    }
    if (match == nullptr) return fail(Kind::FileDataNotDeclared, 0);
    const Chunk chunk = match->reference.chunk;
    if (!in_data_area(chunk, image.size())) return fail(Kind::OutsideDataArea, chunk.offset);
    return files::payload(
        image.subspan(static_cast<std::size_t>(chunk.offset), static_cast<std::size_t>(chunk.size)),
        chunk.offset);
}

}  // namespace onestore::store
