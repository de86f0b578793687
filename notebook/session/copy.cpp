#include "notebook/session/copy.hpp"

#include <algorithm>

#include "notebook/base/base.hpp"
#include "notebook/discover/records.hpp"
#include "notebook/published.hpp"
#include "notebook/session/closed.hpp"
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

// Rewritten whole, so the copy has identities of its own; a protected section keeps its key.
Result<Bytes> rewritten(Bytes image, const Key* key) {
    auto rekeyed = onestore::protected_::rekey(image, key, key);
    if (!rekeyed) return std::unexpected(Error::protected_(rekeyed.error()));
    return std::move(*rekeyed);
}

}  // namespace

Result<SectionCopy> file_copy(Storage& storage, std::string_view path, const Key* key) {
    auto image = storage.read(path);
    if (!image) return std::unexpected(std::move(image.error()));
    if (image->size() < HEADER_SIZE) {
        return std::unexpected(Error::document({onestore::store::Kind::TruncatedHeader, 0}));
    }
    const Stamp stamp = stamp_of(*image);
    auto rekeyed = rewritten(std::move(*image), key);
    if (!rekeyed) return std::unexpected(std::move(rekeyed.error()));
    return SectionCopy{std::move(*rekeyed), stamp};
}

Result<SectionCopy> copied(Storage& storage, std::string_view path, const Replica& replica) {
    if (auto written = task::complete(replica.written_async()); !written) {
        return std::unexpected(std::move(written.error()));
    }
    auto file = storage.stamp(path);
    if (!file) return std::unexpected(Error::io(std::move(file.error())));
    auto pending = replica.pending();
    if (!pending) return std::unexpected(std::move(pending.error()));
    const Key* key = replica.thread()->key_pointer();
    if (pending->empty()) return file_copy(storage, path, key);

    auto image = snapshot_over(replica, *file);
    if (!image) return std::unexpected(std::move(image.error()));
    auto rekeyed = rewritten(std::move(*image), key);
    if (!rekeyed) return std::unexpected(std::move(rekeyed.error()));
    return SectionCopy{std::move(*rekeyed), *file};
}

bool remove_if_spent(const std::filesystem::path& cache, const Stamp& copied) {
    {
        auto opened = closed(cache);
        if (!opened) return false;
        auto peeked = peek(*opened);
        if (!peeked || peeked->edits != 0 || peeked->base != copied) return false;
    }
    if (published::keeps(cache)) return false;
    return remove_replica(cache).has_value();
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
