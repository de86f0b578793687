#include "onestore/identity/identity.hpp"

#include <algorithm>

#include "onestore/bytes/cursor.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/create/create.hpp"
#include "onestore/store/header.hpp"

namespace onestore::identity {

namespace {

constexpr std::size_t FILE_AT = 16;
constexpr std::size_t ANCESTOR_AT = 128;
constexpr std::size_t NAME_CRC_AT = 144;
constexpr std::size_t FILE_VERSION_AT = 212;
constexpr std::size_t GENERATION_AT = 228;
constexpr std::size_t DENY_READ_VERSION_AT = 236;

void put_guid(std::vector<std::uint8_t>& image, std::size_t at, const revisions::Guid& guid) {
    std::copy(guid.begin(), guid.end(), image.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

std::expected<revisions::Guid, store::Error> reidentify(std::vector<std::uint8_t>& image,
                                                        const write::RandomSource& random) {
    if (auto header = store::Header::parse(image); !header) {
        return std::unexpected(header.error());
    }
    const auto file = write::fresh_guid(random);
    if (!file) return std::unexpected(file.error());
    const std::uint64_t generation = bytes::load_u64(image.data() + GENERATION_AT);
    if (generation == ~std::uint64_t{0}) {
        return std::unexpected(
            store::Error{store::Kind::GenerationCounterExhausted, GENERATION_AT});
    }
    put_guid(image, FILE_AT, *file);
    const auto version = write::fresh_guid(random);
    if (!version) return std::unexpected(version.error());
    put_guid(image, FILE_VERSION_AT, *version);
    bytes::store_u64(image.data() + GENERATION_AT, generation + 1);
    const auto deny_read = write::fresh_guid(random);
    if (!deny_read) return std::unexpected(deny_read.error());
    put_guid(image, DENY_READ_VERSION_AT, *deny_read);
    return *file;
}

std::expected<void, store::Error> place_image(
    std::vector<std::uint8_t>& image,
    const std::optional<std::pair<revisions::Guid, std::string_view>>& placement) {
    if (auto header = store::Header::parse(image); !header) {
        return std::unexpected(header.error());
    }
    const create::Placement placed =
        placement ? create::placement(placement->first, placement->second) : create::Placement{};
    put_guid(image, ANCESTOR_AT, placed.ancestor);
    bytes::store_u32(image.data() + NAME_CRC_AT, placed.name_crc);
    return {};
}

}  // namespace onestore::identity
