/*
 * Opens a section image in an arena of its own, plainly or with a key, and returns both as one
 * value.
 */
#include "notebook/working/replay.hpp"

#include <utility>

namespace notebook::working {

Result<Opened> open(std::vector<std::uint8_t> image, const Key* key) {
    // Allocated on the heap so that the arena's address stays the same when the Opened is moved.
    auto arena = std::make_unique<onestore::section::Arena>();
    if (key == nullptr) {
        auto section = onestore::section::Section::open(*arena, std::move(image));
        if (!section) return std::unexpected(Error::document(section.error()));
        return Opened{std::move(arena), std::move(*section)};
    }
    auto section = onestore::section::Section::unlock(*arena, std::move(image), *key);
    if (!section) return std::unexpected(Error::protected_(section.error()));
    return Opened{std::move(arena), std::move(*section)};
}

}  // namespace notebook::working
