#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>

#include "notebook/background/discovered.hpp"
#include "notebook/connection.hpp"
#include "notebook/open.hpp"
#include "notebook/session/entry.hpp"
#include "notebook/session/storage.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "quillmere/library/structure.hpp"
#include "quillmere/manage/structure.hpp"

namespace quillmere::manage {

namespace {

namespace session = notebook::session;

// How long a change waits for another opener of the section's cache to let go of it.
constexpr auto BUSY_WAIT = std::chrono::seconds(5);

[[nodiscard]] Error failed(notebook::Error error) { return Error::notebook(std::move(error)); }

}  // namespace

std::string temporary_name(std::string_view file_name) {
    // Appended piece by piece: GCC 12 warns of an overlap that cannot happen in "." + name.
    std::string name;
    name.reserve(file_name.size() + 11);
    name.push_back('.');
    name.append(file_name);
    name.append(".quillmere");
    return name;
}

namespace {

[[nodiscard]] std::expected<Changed, Error> rewrite(
    const std::shared_ptr<library::Library>& library, session::Notebook notebook,
    Password change) {
    session::Storage& storage = notebook.storage();

    if (auto listed = notebook.section_path(change.path); !listed) {
        return std::unexpected(failed(std::move(listed.error())));
    }
    auto cache = notebook.replica_path(change.path);
    if (!cache) return std::unexpected(failed(std::move(cache.error())));

    // Edits still queued in the cache would be lost with it: they go to the file first.
    std::optional<notebook::Connection> connection;
    std::error_code missing;
    if (std::filesystem::exists(*cache, missing)) {
        auto opened = notebook::closed(*cache);
        // Background sync takes a section's cache as soon as its window lets go of it, briefly.
        const auto until = std::chrono::steady_clock::now() + BUSY_WAIT;
        while (!opened && opened.error().is_busy() && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            opened = notebook::closed(*cache);
        }
        // Still held (a window of this section, a long publish): its edits may be on their way
        // to the file, so the same refusal, to try again once they are in.
        if (!opened && opened.error().is_busy()) {
            return std::unexpected(failed(
                notebook::Error::io(notebook::IoKind::WouldBlock, std::string(EDITS_WAIT))));
        }
        if (!opened) return std::unexpected(failed(std::move(opened.error())));
        auto peeked = notebook::peek(*opened);
        if (!peeked) return std::unexpected(failed(std::move(peeked.error())));
        if (peeked->edits != 0) {
            return std::unexpected(failed(
                notebook::Error::io(notebook::IoKind::WouldBlock, std::string(EDITS_WAIT))));
        }
        connection.emplace(std::move(*opened));
    }

    auto image = storage.read(change.path);
    if (!image) return std::unexpected(failed(std::move(image.error())));

    std::optional<library::Key> sealed;
    if (change.password) {
        auto made = onestore::protected_::Key::create(change.password->view());
        if (!made) {
            return std::unexpected(failed(notebook::Error::protected_(made.error())));
        }
        sealed.emplace(std::move(*made));
    }
    auto rewritten = onestore::protected_::rekey(*image, change.key ? &*change.key : nullptr,
                                                 sealed ? &*sealed : nullptr);
    if (!rewritten) return std::unexpected(failed(notebook::Error::protected_(rewritten.error())));

    const auto [folder, name] = session::split(change.path);
    const std::string temporary = session::catalog_path(folder, temporary_name(name));
    if (storage.exists(temporary)) {
        if (auto deleted = storage.delete_(temporary); !deleted) {
            return std::unexpected(failed(std::move(deleted.error())));
        }
    }
    if (auto created = storage.create(temporary, *rewritten); !created) {
        return std::unexpected(failed(std::move(created.error())));
    }
    if (image->size() < onestore::store::HEADER_SIZE) {
        return std::unexpected(Error::store(
            onestore::store::Error{onestore::store::WriteKind::TruncatedHeader, 0}));
    }
    const session::Stamp stamp = notebook::background::stamp_of(*image);
    if (auto superseded = storage.supersede(change.path, stamp, temporary); !superseded) {
        (void)storage.delete_(temporary);
        // A stamp that no longer matches: another writer's file, kept; said in the user's terms.
        const auto* refused = superseded.error().remote_error();
        if (refused != nullptr && refused->state == onestore::commit::CommitState::NotCommitted &&
            refused->error.kind == base::os::Kind::ResourceBusy) {
            return std::unexpected(Error::plain(std::string(CHANGED_MEANWHILE)));
        }
        return std::unexpected(failed(std::move(superseded.error())));
    }

    // The rewritten file is in place: its cache, built on the old one, goes.
    connection.reset();
    if (auto removed = notebook::remove_replica(*cache); !removed) {
        return std::unexpected(failed(notebook::Error::io(std::move(removed.error()))));
    }
    const std::string parent(folder);
    auto group = notebook.folder(parent);
    if (!group) return std::unexpected(failed(std::move(group.error())));
    const notebook::discover::Section* listed = nullptr;
    for (const auto& one : (*group)->sections) {
        if (one.path == change.path) listed = &one;
    }
    // The table learns the new identity only when it lists the section: one it does not list
    // is rewritten without a table edit.
    if (listed != nullptr && (*group)->toc) {
        const session::Entry entry = session::Entry::of(**group, *listed);
        bool in_table = false;
        if (entry.identity) {
            auto table = storage.read(session::catalog_path(parent, *(*group)->toc));
            if (!table) return std::unexpected(failed(std::move(table.error())));
            auto lists = session::lists(*table, *entry.identity);
            if (!lists) return std::unexpected(failed(std::move(lists.error())));
            in_table = *lists;
        }
        if (in_table) {
            auto parsed = onestore::section::ReadOnly::parse(
                onestore::store::make_image(std::vector<std::uint8_t>(rewritten->begin(), rewritten->end())));
            if (!parsed) return std::unexpected(Error::store(parsed.error()));
            const onestore::revisions::Guid fresh = parsed->header().file;
            const std::array edits = {session::TocEdit{
                session::TocEdit::ChangeIdentity{*entry.identity, fresh}}};
            if (auto edited = notebook.edit_toc(parent, edits); !edited) {
                return std::unexpected(failed(std::move(edited.error())));
            }
        }
    }
    if (auto refreshed = notebook.refresh(); !refreshed) {
        return std::unexpected(failed(std::move(refreshed.error())));
    }
    auto changed = std::make_shared<library::Library>(
        library::Library::with(*library, std::move(notebook)));
    if (sealed) changed->keep_key(change.path, std::move(*sealed));
    return Changed{std::move(changed), std::move(change.path)};
}

}  // namespace

std::expected<Changed, Error> change(const std::shared_ptr<library::Library>& library,
                                     Password change) {
    auto held = library::StructureLock::try_hold(library->structure());
    if (!held) return std::unexpected(std::move(held.error()));
    auto reopened = library->reopen();
    if (!reopened) return std::unexpected(std::move(reopened.error()));
    return rewrite(library, std::move(*reopened), std::move(change));
}

std::expected<Changed, Error> change(const std::shared_ptr<library::Library>& library,
                                     session::Notebook notebook, Password change) {
    auto held = library::StructureLock::try_hold(library->structure());
    if (!held) return std::unexpected(std::move(held.error()));
    return rewrite(library, std::move(notebook), std::move(change));
}

}  // namespace quillmere::manage
