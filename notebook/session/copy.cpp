#include "notebook/session/copy.hpp"

#include <algorithm>

#include "notebook/base/base.hpp"
#include "notebook/discover/records.hpp"
#include "onestore/protected_/rekey.hpp"

namespace notebook::session {

namespace {

constexpr std::size_t HEADER_SIZE = 1024;

Stamp stamp_of(std::span<const std::uint8_t> image) {
    Stamp stamp;
    std::copy_n(image.begin(), HEADER_SIZE, stamp.header.begin());
    stamp.length = image.size();
    return stamp;
}

// The cached image with the queued edits, while the cache's base is still the file at `file`.
Result<Bytes> snapshot_over(const Replica& replica, const Stamp& file) {
    {
        // Only the comparison runs under the slot lock: the snapshot takes it itself.
        auto lent = replica.lock();
        if (!lent) return std::unexpected(std::move(lent.error()));
        auto base = base::base_stamp(**lent);
        if (!base) return std::unexpected(std::move(base.error()));
        if (*base != file) return std::unexpected(Error::io(Sentence::StillSyncing));
    }
    return replica.snapshot();
}

}  // namespace

Result<SectionCopy> copied(Storage& storage, std::string_view path, const Replica& replica) {
    if (auto written = task::complete(replica.written_async()); !written) {
        return std::unexpected(std::move(written.error()));
    }
    auto file = storage.stamp(path);
    if (!file) return std::unexpected(Error::io(std::move(file.error())));
    auto pending = replica.pending();
    if (!pending) return std::unexpected(std::move(pending.error()));

    SectionCopy copy;
    if (!pending->empty()) {
        auto image = snapshot_over(replica, *file);
        if (!image) return std::unexpected(std::move(image.error()));
        copy.image = std::move(*image);
        copy.stamp = *file;
    } else {
        auto image = storage.read(path);
        if (!image) return std::unexpected(std::move(image.error()));
        if (image->size() < HEADER_SIZE) {
            return std::unexpected(
                Error::document({onestore::store::Kind::TruncatedHeader, 0}));
        }
        copy.stamp = stamp_of(*image);
        copy.image = std::move(*image);
    }

    // Rewritten whole, so the copy has identities of its own; a protected section keeps its key.
    const Key* key = replica.thread()->key_pointer();
    auto rekeyed = onestore::protected_::rekey(copy.image, key, key);
    if (!rekeyed) return std::unexpected(Error::protected_(rekeyed.error()));
    copy.image = std::move(*rekeyed);
    return copy;
}

std::string copy_name(std::string_view stem, std::size_t k) {
    std::string name(stem);
    if (k >= 2) name += " " + std::to_string(k);
    return name + ".one";
}

std::string_view copy_stem(std::string_view name) {
    if (discover::ends_with_ascii(name, ".one")) name.remove_suffix(4);
    return name;
}

}  // namespace notebook::session
