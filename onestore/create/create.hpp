#pragma once

// Whole new revision-store files, built in memory: the image of an empty section, of an empty
// table of contents, and of the section skeleton a whole-file rewrite starts from. A new image
// holds exactly one committed transaction and is parsed and validated by the reader before it is
// handed on; the builders never touch a disk (`write_new` puts an image under a new name).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/os/file.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::create {

// One object of a new file. References in `properties` (ObjectID and ArrayOfObjectIDs values)
// are local identities, 4 bytes each.
struct NewObject {
    PropertyList properties;
    // A local identity: the number in the low 8 bits, the index of one of the file's fresh GUIDs
    // in the high 24, exactly the object's CompactID in the file.
    std::uint32_t id = 0;
    std::uint32_t jcid = 0;
};

// One object space of a new file, with one revision.
struct NewSpace {
    // (role, local identity) in the order written.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> roots;
    std::vector<NewObject> objects;
    std::uint32_t id = 0;
};

// Where a file sits: the identity of the table of contents of its folder (guidAncestor) and the
// CRC of its own name (crcName).
struct Placement {
    revisions::Guid ancestor{};
    std::uint32_t name_crc = 0;

    friend bool operator==(const Placement&, const Placement&) = default;
};

// A log entry of a new file: the list and its node count.
using Entry = std::pair<std::uint32_t, std::uint32_t>;

// The image of a new empty section named `name` (which must end in ".one"), with its colour or
// none (0xFFFFFFFF).
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> create_empty_section(
    std::string_view name, std::optional<std::uint32_t> colour,
    const write::RandomSource& random = write::system_random());

// The image of a new empty "Open Notebook.onetoc2".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> create_table_of_contents(
    const write::RandomSource& random = write::system_random());

// The image of a file holding `spaces` (the first is the root space), named `name` for its name
// CRC.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> create(
    std::string_view name, bool toc, std::vector<NewSpace> spaces,
    const write::RandomSource& random = write::system_random());

// A section holding one object space `gosid` with no revision yet, placed at `placement`.
[[nodiscard]] std::expected<std::vector<std::uint8_t>, store::Error> skeleton(
    const revisions::ExGuid& gosid, const Placement& placement,
    const write::RandomSource& random = write::system_random());

// Completes an image under construction: its transaction log fragment (the entries and one
// sentinel) appended last, then the header.
[[nodiscard]] std::expected<void, store::Error> finish(
    std::vector<std::uint8_t>& image, bool toc, std::span<const Entry> entries,
    std::optional<store::Chunk> hashed_chunks, store::Chunk root, const Placement& placement,
    const write::RandomSource& random = write::system_random());

// The placement of a file named `name` in the folder whose table of contents is `ancestor`.
Placement placement(const revisions::Guid& ancestor, std::string_view name);

// Writes a new image under `path`: never over an existing file, and never a torn file under that
// name (a temporary in the same folder is flushed and moved into place).
[[nodiscard]] base::os::Result<void> write_new(const std::filesystem::path& path,
                                               std::span<const std::uint8_t> image);

}  // namespace onestore::create
