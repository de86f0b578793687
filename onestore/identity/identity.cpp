/*
 * Overwrites header fields of a file image held in memory, at fixed offsets. Both entry points
 * parse the header first, so an image whose header does not parse is refused before a byte
 * changes. One then draws new GUIDs and advances the generation counter, the other writes the
 * ancestor and the checksum of the file name.
 */
#include "onestore/identity/identity.hpp"

#include <algorithm>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/create/create.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::identity {

namespace {

// Copies without a bounds check: the callers in this file parse the header first, and the offsets
// are those of header fields.
void put_guid(std::vector<std::uint8_t>& image, std::size_t at, const revisions::Guid& guid) {
    std::copy(guid.begin(), guid.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::expected<revisions::Guid, store::Error> reidentify(std::vector<std::uint8_t>& image,
                                                        const write::RandomSource& random) {
    RETURN_IF_ERROR(store::Header::parse(image));
    ASSIGN_OR_RETURN(const auto file, write::fresh_guid(random));
    // Read and checked before the first write, so an exhausted counter leaves the image as it was.
    const std::uint64_t generation = bytes::load_u64(image.data() + store::header_at::GENERATION);
    // With all 64 bits set, adding 1 would wrap to 0 and the counter would run backwards.
    if (generation == ~std::uint64_t{0}) {
        return std::unexpected(store::Error{store::WriteKind::GenerationCounterExhausted,
                                            store::header_at::GENERATION});
    }
    put_guid(image, store::header_at::FILE, file);
    ASSIGN_OR_RETURN(const auto version, write::fresh_guid(random));
    put_guid(image, store::header_at::FILE_VERSION, version);
    bytes::store_u64(image.data() + store::header_at::GENERATION, generation + 1);
    ASSIGN_OR_RETURN(const auto deny_read, write::fresh_guid(random));
    put_guid(image, store::header_at::DENY_READ_VERSION, deny_read);
    return file;
}

std::expected<void, store::Error> place_image(
    std::vector<std::uint8_t>& image,
    const std::optional<std::pair<revisions::Guid, std::string_view>>& placement) {
    RETURN_IF_ERROR(store::Header::parse(image));
    const create::Placement placed =
        placement ? create::placement(placement->first, placement->second) : create::Placement{};
    put_guid(image, store::header_at::ANCESTOR, placed.ancestor);
    bytes::store_u32(image.data() + store::header_at::NAME_CRC, placed.name_crc);
    return {};
}

}  // namespace onestore::identity
