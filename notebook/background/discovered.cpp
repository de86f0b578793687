/*
 * Turns file bytes into stamps, collects folder listings, and answers one read from bytes already
 * in memory if their stamp equals the last known one. A successful `stamp` replaces that known
 * value, so calling it before `read` can decide whether the image is used.
 */
#include "notebook/background/discovered.hpp"

#include <algorithm>

#include "onestore/store/header.hpp"

namespace notebook::background {

Stamp stamp_of(std::span<const std::uint8_t> bytes) {
    Stamp stamp;
    std::copy_n(bytes.begin(), std::min(bytes.size(), stamp.header.size()), stamp.header.begin());
    stamp.length = bytes.size();
    return stamp;
}

Listing list(std::set<std::string> folders, const ListFolder& list_folder) {
    Listing listing;
    for (auto& folder : folders) {
        auto entries = list_folder(folder);
        // The entry matters even when empty: `Watched::listed` skips a folder the listing lacks,
        // but schedules the sections of one in which it finds no file.
        listing.emplace(folder, entries ? std::move(*entries) : std::vector<discover::Entry>{});
    }
    return listing;
}

Discovered::Discovered(sync::Remote& remote, Stamp stamp, std::optional<Bytes> image)
    : stamp_(std::move(stamp)), remote_(remote) {
    if (image && image->size() >= onestore::store::HEADER_SIZE) {
        auto of = stamp_of(*image);
        image_.emplace(std::move(of), std::move(*image));
    }
}

std::expected<std::vector<std::uint8_t>, IoError> Discovered::read() {
    auto image = std::exchange(image_, std::nullopt);
    if (image && image->first == stamp_) return std::move(image->second);
    return remote_.read();
}

std::expected<Stamp, IoError> Discovered::stamp() {
    auto stamp = remote_.stamp();
    if (stamp) stamp_ = *stamp;
    return stamp;
}

}  // namespace notebook::background
