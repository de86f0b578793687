#include "notebook/session/copy.hpp"

#include <algorithm>
#include <array>

#include "notebook/discover/records.hpp"
#include "notebook/images/images.hpp"
#include "notebook/open.hpp"
#include "notebook/published.hpp"
#include "notebook/session/notebook.hpp"
#include "onestore/identity/identity.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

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
[[nodiscard]] Result<Bytes> snapshot_over(const Replica& replica, const Stamp& file) {
    {
        // Only the comparison runs under the slot lock: the snapshot takes it itself.
        auto lent = replica.lock();
        if (!lent) return std::unexpected(std::move(lent.error()));
        auto base = images::base_stamp(**lent);
        if (!base) return std::unexpected(std::move(base.error()));
        if (*base != file) return std::unexpected(Error::io(Sentence::StillSyncing));
    }
    return replica.snapshot();
}

// Rewritten whole, so the copy has identities of its own; a protected section keeps its key.
[[nodiscard]] Result<Bytes> rewritten(Bytes image, const notebook::Key* key) {
    auto rekeyed = onestore::protected_::rekey(image, key, key);
    if (!rekeyed) return std::unexpected(Error::protected_(rekeyed.error()));
    return std::move(*rekeyed);
}

}  // namespace

Result<SectionCopy> file_copy(Storage& storage, std::string_view path, const notebook::Key* key) {
    auto image = storage.read(path);
    if (!image) return std::unexpected(std::move(image.error()));
    if (image->size() < HEADER_SIZE) {
        return std::unexpected(Error::document({onestore::store::WriteKind::TruncatedHeader, 0}));
    }
    const Stamp stamp = stamp_of(*image);
    auto rekeyed = rewritten(std::move(*image), key);
    if (!rekeyed) return std::unexpected(std::move(rekeyed.error()));
    return SectionCopy{std::move(*rekeyed), stamp};
}

Result<SectionCopy> copied(Storage& storage, std::string_view path, const Replica& replica) {
    if (auto written = replica.written(); !written) {
        return std::unexpected(std::move(written.error()));
    }
    auto file = storage.stamp(path);
    if (!file) return std::unexpected(Error::io(std::move(file.error())));
    auto pending = replica.pending();
    if (!pending) return std::unexpected(std::move(pending.error()));
    const notebook::Key* key = replica.thread()->key_pointer();
    if (pending->empty()) return file_copy(storage, path, key);

    auto image = snapshot_over(replica, *file);
    if (!image) return std::unexpected(std::move(image.error()));
    auto rekeyed = rewritten(std::move(*image), key);
    if (!rekeyed) return std::unexpected(std::move(rekeyed.error()));
    return SectionCopy{std::move(*rekeyed), *file};
}

bool remove_if_spent(const std::filesystem::path& cache, const Stamp& copied) {
    {
        // A cache a section holds is busy and kept.
        auto opened = notebook::closed(cache);
        if (!opened) return false;
        auto peeked = notebook::peek(*opened);
        if (!peeked || peeked->edits != 0 || peeked->stamp != copied) return false;
    }
    if (published::keeps(cache)) return false;
    return remove_replica(cache).has_value();
}

bool name_taken(const Error& error) {
    const IoError* io = error.kind() == Error::Kind::Io ? error.io_error() : nullptr;
    return io != nullptr && io->kind == IoKind::AlreadyExists;
}

Result<std::string> Notebook::place_copy(const SectionCopy& copy, std::string_view source_name,
                                         std::string_view folder_path,
                                         std::optional<std::string_view> anchor,
                                         const onestore::write::RandomSource& random) {
    auto group = folder(folder_path);
    if (!group) return std::unexpected(std::move(group.error()));
    std::vector<Identity16> order;
    if (anchor) {
        bool found = false;
        for (const auto& section : (*group)->sections) {
            if (auto identity = Entry::of(**group, section).identity) order.push_back(*identity);
            if (section.path == *anchor) {
                found = true;
                break;
            }
        }
        if (!found) return std::unexpected(Error::io(IoKind::NotFound, ""));
    }
    // The name becomes part of two paths: it must stay one component of the folder.
    if (!discover::component(source_name)) return std::unexpected(Error::io(Sentence::InvalidPath));
    const std::string stem(copy_stem(source_name));
    auto table = toc(folder_path);
    if (!table) return std::unexpected(std::move(table.error()));
    const Identity16 ancestor = table->identity;

    Bytes image = copy.image;
    const std::string first = copy_name(stem, 1);
    if (auto placed =
            onestore::identity::place_image(image, std::pair{ancestor, std::string_view(first)});
        !placed) {
        return std::unexpected(Error::document(placed.error()));
    }
    auto file = onestore::section::ReadOnly::parse(image);
    if (!file) return std::unexpected(Error::document(file.error()));
    const Identity16 identity = file->header().file;

    std::array<std::uint8_t, 16> drawn{};
    if (!random(drawn)) return std::unexpected(Error::io(Sentence::RandomFailed));
    const std::string temporary = catalog_path(
        folder_path,
        "." + stem + ".one." + discover::header_text(std::span(drawn).first(8)) + ".quillmere");
    if (auto created = storage_->create(temporary, image); !created) {
        return std::unexpected(std::move(created.error()));
    }

    auto named = [&]() -> Result<std::string> {
        auto back = storage_->read(temporary);
        if (!back) return std::unexpected(std::move(back.error()));
        if (*back != image) return std::unexpected(Error::io(Sentence::CopyReadBack));
        for (std::size_t k = 1; k <= FREE_NAME_TRIES; ++k) {
            std::string name = copy_name(stem, k);
            if (k >= 2) {
                if (auto placed = storage_->place(temporary, ancestor, name); !placed) {
                    return std::unexpected(std::move(placed.error()));
                }
            }
            auto moved = storage_->rename(temporary, catalog_path(folder_path, name));
            if (moved) return name;
            if (!name_taken(moved.error())) return std::unexpected(std::move(moved.error()));
        }
        return std::unexpected(Error::io(Sentence::NoFreeName));
    }();
    if (!named) {
        // The failure reported is the first; a hidden temporary left behind is never listed.
        static_cast<void>(storage_->delete_(temporary));
        return std::unexpected(std::move(named.error()));
    }

    const std::string placed = catalog_path(folder_path, *named);
    std::vector<TocEdit> edits{TocEdit{TocEdit::Add{*named, identity, false}}};
    if (!order.empty()) {
        order.push_back(identity);
        edits.push_back(TocEdit{TocEdit::Reorder{std::move(order)}});
    }
    if (auto edited = edit_toc(folder_path, edits); !edited) {
        // The commit may have landed although it reported a failure: then the table lists the
        // copy, and the file must stay. Otherwise the removal only tidies up after the failure.
        if (!lists_after(edited.error(), folder_path, identity)) {
            static_cast<void>(storage_->delete_(placed));
        }
        return std::unexpected(std::move(edited.error()));
    }
    // The copy is placed and listed; a listing not read again now is read at the next refresh.
    static_cast<void>(refresh());
    return placed;
}

Result<std::string> Notebook::move_to_notebook(std::string_view path, Notebook& destination,
                                               std::string_view folder_path,
                                               std::optional<std::string_view> anchor,
                                               const section_thread::Services& services,
                                               const std::optional<notebook::Key>& key) {
    const auto [parent, name] = split(path);
    auto entry = this->entry(parent, name);
    if (!entry) return std::unexpected(std::move(entry.error()));
    auto cache = replica_path(path);
    if (!cache) return std::unexpected(std::move(cache.error()));

    // Closed until the move is done, so no edit lands in the source once the copy is taken.
    auto suspended = suspend(path);
    if (!suspended) return std::unexpected(std::move(suspended.error()));
    // A session that does not reopen reports why itself; the caller hears the move's failure.
    const auto undo = [&](Error error) -> Result<std::string> {
        static_cast<void>(resume(std::move(*suspended), path));
        return std::unexpected(std::move(error));
    };
    section_thread::Services opening_services = services;
    std::optional<notebook::Key> opening_key = key;
    for (const auto& live : suspended->sessions_) {
        std::lock_guard guard(live->lock);
        if (!live->opening) continue;
        opening_services = live->opening->services;
        opening_key = live->opening->key;
        break;
    }

    auto copy = [&]() -> Result<SectionCopy> {
        if (!std::filesystem::exists(*cache)) {
            return file_copy(*storage_, path, opening_key ? &*opening_key : nullptr);
        }
        // The replica's section thread stops when it goes, before anything moves.
        auto replica = Replica::open_with(*cache, opening_key, opening_services);
        if (!replica) return std::unexpected(std::move(replica.error()));
        return copied(*storage_, path, **replica);
    }();
    if (!copy) return undo(std::move(copy.error()));
    auto placed = destination.place_copy(*copy, name, folder_path, anchor);
    if (!placed) return undo(std::move(placed.error()));
    // Refused when the file changed since the copy: the copy stays in the destination beside it.
    auto binned = bin_file(path, name, copy->stamp);
    if (!binned) return undo(std::move(binned.error()));

    std::optional<Error> first;
    if (auto listed = list_binned(*binned, *entry); !listed) first = std::move(listed.error());
    if (auto removed = move_section(entry->identity, parent); !removed && !first) {
        first = std::move(removed.error());
    }
    // The section has moved; a listing not read again now is read at the next refresh.
    static_cast<void>(refresh());
    remove_if_spent(*cache, copy->stamp);
    if (auto resumed = destination.resume(std::move(*suspended), *placed); !resumed && !first) {
        first = std::move(resumed.error());
    }
    if (first) return std::unexpected(std::move(*first));
    return *placed;
}

bool Notebook::lists_after(const Error& failure, std::string_view folder_path,
                           const Identity16& identity) {
    const auto* remote = failure.remote_error();
    if (remote != nullptr && remote->state == onestore::commit::CommitState::NotCommitted) {
        return false;
    }
    auto table = toc(folder_path);
    if (!table) return true;
    auto bytes = storage_->read(table->path);
    if (!bytes) return true;
    auto listed = lists(*bytes, identity);
    return !listed || *listed;
}

std::string copy_name(std::string_view stem, std::size_t k) {
    std::string name(stem);
    if (k >= 2) name.append(" ").append(std::to_string(k));
    return name.append(".one");
}

std::string_view copy_stem(std::string_view name) {
    if (discover::ends_with_ascii(name, ".one")) name.remove_suffix(4);
    return name;
}

}  // namespace notebook::session
