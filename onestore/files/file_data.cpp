#include <algorithm>
#include <optional>

#include "onestore/files/files.hpp"
#include "onestore/store/store.hpp"

namespace onestore::store {

namespace {

constexpr std::size_t GUID_SIZE = 16;

std::unexpected<Error> fail(Kind kind, std::uint64_t offset) {
    return std::unexpected(Error{kind, offset});
}

// Whether `node` declares a file-data object: a nil or zero reference declares nothing.
bool declares_file_data(const Node& node) {
    if (node.id != files::FILE_DATA_STORE_OBJECT_REFERENCE) return false;
    return node.reference.type == Reference::Type::None || !node.reference.chunk.is_none();
}

// The identity a declaring node names.
std::expected<revisions::Guid, Error> declared_guid(const Node& node) {
    if (node.data.size() < GUID_SIZE) return fail(Kind::Truncated, node.data_offset);
    revisions::Guid guid{};
    std::copy_n(node.data.begin(), GUID_SIZE, guid.begin());
    return guid;
}

// The payload a declaring node points at, checked, as a view into `image`.
std::expected<Bytes, Error> declared_payload(const Node& node, Bytes image) {
    if (node.reference.type != Reference::Type::Data) {
        return fail(Kind::FileDataLacksReference, node.offset);
    }
    const Chunk chunk = node.reference.chunk;
    if (!in_data_area(chunk, image.size())) return fail(Kind::OutsideDataArea, chunk.offset);
    return files::payload(
        image.subspan(static_cast<std::size_t>(chunk.offset), static_cast<std::size_t>(chunk.size)),
        chunk.offset);
}

}  // namespace

// Scans the declaring nodes on every call: file data is fetched rarely enough that an index would
// cost more than it saves. A section opened for pages builds its own table once
// (`file_data_objects`).
std::expected<Bytes, Error> Store::file_data(const revisions::Guid& guid) const {
    std::optional<Node> match;
    for (const auto& [id, list] : lists()) {
        for (std::size_t i = 0; i < list.nodes.size(); ++i) {
            // Most nodes are something else: their kind is read without decoding them.
            if (list.nodes.id(i) != files::FILE_DATA_STORE_OBJECT_REFERENCE) continue;
            const Node node = list.nodes[i];
            if (!declares_file_data(node)) continue;
            const auto declared = declared_guid(node);
            if (!declared) return std::unexpected(declared.error());
            if (*declared != guid) continue;
            if (!match) {
                if (node.reference.type != Reference::Type::Data) {
                    return fail(Kind::FileDataLacksReference, node.offset);
                }
                match = node;
                continue;
            }
            // A second declaration makes the identity ambiguous, whatever it points at.
            if (node.reference.type == Reference::Type::Data) {
                return fail(Kind::DuplicateFileData, node.offset);
            }
            return fail(Kind::FileDataLacksReference, node.offset);
        }
    }
    if (!match) return fail(Kind::FileDataNotDeclared, 0);
    return declared_payload(*match, bytes());
}

std::expected<std::vector<Store::FileData>, Error> Store::file_data_objects() const {
    std::vector<FileData> out;
    for (const auto& [id, list] : lists()) {
        for (std::size_t i = 0; i < list.nodes.size(); ++i) {
            if (list.nodes.id(i) != files::FILE_DATA_STORE_OBJECT_REFERENCE) continue;
            const Node node = list.nodes[i];
            if (!declares_file_data(node)) continue;
            auto declared = declared_guid(node);
            if (!declared) return std::unexpected(declared.error());
            out.push_back(FileData{*declared, declared_payload(node, bytes())});
        }
    }
    return out;
}

}  // namespace onestore::store
