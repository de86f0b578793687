#include <algorithm>
#include <iterator>
#include <mutex>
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

const Store::FileDataIndex& Store::file_data_index() const {
    std::call_once(body_->file_data_once, [this] {
        FileDataIndex& index = body_->file_data;
        for (const auto& [id, list] : lists()) {
            for (std::size_t i = 0; i < list.nodes.size(); ++i) {
                // Most nodes are something else: their kind is read without decoding them.
                if (list.nodes.id(i) != files::FILE_DATA_STORE_OBJECT_REFERENCE) continue;
                const Node node = list.nodes[i];
                if (!declares_file_data(node)) continue;
                const auto declared = declared_guid(node);
                if (!declared) {
                    index.truncated = true;
                    index.truncated_node = list.nodes.number(i);
                    break;
                }
                index.by_guid.push_back({*declared, list.nodes.number(i)});
            }
            if (index.truncated) break;
        }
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
    const auto truncated = [&]() -> std::unexpected<Error> {
        return fail(Kind::Truncated, node(index.truncated_node).data_offset);
    };
    if (first == last) {
        if (index.truncated) return truncated();
        return fail(Kind::FileDataNotDeclared, 0);
    }
    const Node match = node(first->number);
    if (match.reference.type != Reference::Type::Data) {
        return fail(Kind::FileDataLacksReference, match.offset);
    }
    if (const auto second = std::next(first); second != last) {
        // A second declaration makes the identity ambiguous, whatever it points at.
        const Node again = node(second->number);
        if (again.reference.type == Reference::Type::Data) {
            return fail(Kind::DuplicateFileData, again.offset);
        }
        return fail(Kind::FileDataLacksReference, again.offset);
    }
    if (index.truncated) return truncated();
    return declared_payload(match, bytes());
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
