// The structure of an open notebook: new sections, renames and moves of sections and section
// groups, and the table step of carrying a section to another notebook.
//
// Order of work, which is what a failure part-way leaves behind:
// 1. Every refusal (names, places, taken targets) comes before any file changes.
// 2. The sessions of sections at or below an entry that moves are closed first; a session that
//    cannot close stops the operation. They reopen at the new path, so none keeps publishing to
//    the old one or brings a new file into being there.
// 3. The entry's own file or folder is made or moved before any table of contents is edited; a
//    moved entry is added to its new table before it leaves the old one, so a failure between the
//    two leaves it listed twice, never lost.
// 4. Nothing is undone: a later failure leaves the earlier steps, and the next refresh lists them.

#include <array>
#include <functional>

#include "base/result/try.hpp"
#include "notebook/now.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/section_thread/thread.hpp"
#include "onestore/create/create.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"

namespace notebook::session {

namespace {

// The colour of a new section, by the number of sections its folder holds, modulo 16; index 11
// repeats index 0.
constexpr std::array<std::uint32_t, 16> NEW_SECTION_COLOURS = {
    0xE4A88A, 0x78B0F6, 0xBBA4D5, 0xD2BB9B, 0xB79CAB, 0x99D1E8, 0x6FF9F5, 0x92E7AD,
    0xCABC4D, 0x7575BA, 0xAA9595, 0xE4A88A, 0x69D8FF, 0x97C9B7, 0x9795EE, 0xDE9EB4,
};

[[nodiscard]] Error plain(IoKind kind) {
    return Error::io(IoError{kind, 0, {}});
}

// Whether a name the user gave can be a file or folder name here and on Windows, where notebooks
// travel: the table of contents' own rule, for the name and for the file name made of it.
bool usable(std::string_view name, std::string_view file_name) {
    return onestore::toc::component(name) && onestore::toc::component(file_name);
}

// The file that carries an entry's placement: a section's own file, a group's table.
std::string placed_file(std::string_view path, bool section) {
    return section ? std::string(path) : catalog_path(path, TOC_NAME);
}

[[nodiscard]] Result<void> refreshed(Notebook& notebook) {
    RETURN_IF_ERROR(notebook.refresh());
    return {};
}

}  // namespace

Result<std::string> Notebook::create_section(std::string_view folder_path, std::string_view name,
                                             const onestore::pages::PageCreation& creation,
                                             const section_thread::Applier& writer) {
    const std::string file_name = std::string(name) + ".one";
    if (!usable(name, file_name)) return std::unexpected(Error::io(Sentence::UnusableName));
    ASSIGN_OR_RETURN(auto found, folder(folder_path));
    const std::uint32_t colour =
        NEW_SECTION_COLOURS[(found)->sections.size() % NEW_SECTION_COLOURS.size()];
    ASSIGN_OR_RETURN(auto table, toc(folder_path));

    auto image = onestore::create::create_empty_section(file_name, colour);
    if (!image) return std::unexpected(Error::document(image.error()));
    {
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, *image);
        if (!section) return std::unexpected(Error::document(section.error()));
        onestore::op::Edit edit{
            notebook::now(),
            {onestore::op::Op{onestore::op::Op::Section{
                onestore::op::SectionOp{onestore::op::SectionOp::Create{creation}}}}}};
        if (auto applied = writer.apply(*section, creation.author, edit); !applied) {
            return std::unexpected(Error::rejected(applied.error()));
        }
        auto sealed = section->seal_as({});
        if (!sealed) return std::unexpected(Error::document(sealed.error()));
        if (*sealed) {
            if (auto applied = (*sealed)->apply(*image); !applied) {
                return std::unexpected(Error::document(applied.error()));
            }
        }
    }

    const std::string path = catalog_path(folder_path, file_name);
    RETURN_IF_ERROR(storage_->create(path, *image));
    RETURN_IF_ERROR(storage_->place(path, table.identity, file_name));
    auto file = onestore::section::ReadOnly::parse(std::move(*image));
    if (!file) return std::unexpected(Error::document(file.error()));
    const std::array edits = {TocEdit{TocEdit::Add{file_name, file->header().file, false}}};
    RETURN_IF_ERROR(edit_toc(folder_path, edits));
    RETURN_IF_ERROR(refreshed(*this));
    return path;
}

Result<std::string> Notebook::rename(std::string_view path, std::string_view name) {
    const auto [parent, old_name] = split(path);
    ASSIGN_OR_RETURN(auto found, entry(parent, old_name));
    const bool section = is_section_name(old_name);
    const std::string new_name = section ? std::string(name) + ".one" : std::string(name);
    const std::string target = catalog_path(parent, new_name);

    if (!usable(name, new_name)) return std::unexpected(Error::io(Sentence::UnusableName));
    // The bin is found by its name at the root: no other group may take it, nor the bin another.
    if (!section && is_bin_path(path)) return std::unexpected(Error::io(Sentence::BinStays));
    if (!section && is_bin_path(target)) return std::unexpected(Error::io(Sentence::BinName));
    if (storage_->exists(target)) return std::unexpected(plain(IoKind::AlreadyExists));

    return moving(path, target, [&](bool& moved) -> Result<void> {
        if (auto renamed = storage_->rename(path, target); !renamed) return renamed;
        moved = true;
        if (!found.set_aside) {
            ASSIGN_OR_RETURN(auto table, toc(parent));
            if (auto done = storage_->place(placed_file(target, section), table.identity, new_name);
                !done) {
                return done;
            }
        }
        if (found.identity) {
            ASSIGN_OR_RETURN(auto table, toc(parent));
            ASSIGN_OR_RETURN(auto bytes, storage_->read(table.path));
            ASSIGN_OR_RETURN(auto listed, lists(bytes, *found.identity));
            // A file that came into the folder from outside the program is entered now.
            const TocEdit edit = listed
                                     ? TocEdit{TocEdit::Rename{*found.identity, new_name}}
                                     : TocEdit{TocEdit::Add{new_name, *found.identity, !section}};
            if (auto done = commit_toc(table.path, std::span(&edit, 1)); !done) return done;
        }
        return refreshed(*this);
    });
}

Result<std::string> Notebook::move_entry(std::string_view path, std::string_view destination) {
    const auto [parent, name] = split(path);
    ASSIGN_OR_RETURN(auto found, entry(parent, name));
    RETURN_IF_ERROR(folder(destination));
    const bool section = is_section_name(name);
    const std::string target = catalog_path(destination, found.name);

    if (destination == parent || is_bin_path(path)) {
        return std::unexpected(plain(IoKind::InvalidInput));
    }
    if (!section) {
        const bool into_itself = destination == path ||
                                 (destination.size() > path.size() &&
                                  destination.starts_with(path) && destination[path.size()] == '/');
        if (into_itself) return std::unexpected(plain(IoKind::InvalidInput));
        // A group arriving at the root under the bin's name would become the bin.
        if (is_bin_path(target)) return std::unexpected(Error::io(Sentence::BinStays));
    }
    if (storage_->exists(target)) return std::unexpected(plain(IoKind::InvalidInput));

    ASSIGN_OR_RETURN(auto source, folder(parent));
    bool listed_in_source = false;
    if (found.identity && (source)->toc) {
        ASSIGN_OR_RETURN(auto bytes, storage_->read(catalog_path(parent, *(source)->toc)));
        ASSIGN_OR_RETURN(auto listed, lists(bytes, *found.identity));
        listed_in_source = listed;
    }
    ASSIGN_OR_RETURN(auto table, toc(destination));

    return moving(path, target, [&](bool& moved) -> Result<void> {
        if (auto renamed = storage_->rename(path, target); !renamed) return renamed;
        moved = true;
        if (!found.set_aside) {
            if (auto placed =
                    storage_->place(placed_file(target, section), table.identity, found.name);
                !placed) {
                return placed;
            }
            if (found.identity) {
                const std::array edits = {
                    TocEdit{TocEdit::Add{found.name, *found.identity, !section}}};
                if (auto added = edit_toc(destination, edits); !added) return added;
            }
        }
        if (listed_in_source) {
            const std::array edits = {TocEdit{TocEdit::Remove{*found.identity}}};
            if (auto removed = edit_toc(parent, edits); !removed) return removed;
        }
        return refreshed(*this);
    });
}

Result<std::string> Notebook::moving(std::string_view from, std::string_view to,
                                     const std::function<Result<void>(bool& moved)>& work) {
    ASSIGN_OR_RETURN(auto suspended, suspend(from));
    bool moved = false;
    auto done = work(moved);
    // Reopened where the entry now is, after its placement and the refresh that lists it.
    auto resumed = resume(std::move(suspended), moved ? to : from);
    if (!done) return std::unexpected(done.error());
    if (!resumed) return std::unexpected(resumed.error());
    return std::string(to);
}

Result<void> Notebook::move_section(const std::optional<Identity16>& identity,
                                    std::string_view folder_path) {
    if (!identity) return {};
    const std::array edits = {TocEdit{TocEdit::Remove{*identity}}};
    return edit_toc(folder_path, edits);
}

}  // namespace notebook::session
