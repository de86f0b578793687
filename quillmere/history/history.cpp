/*
 * Works out which sections a request to delete versions covers, words the question for it and
 * deletes the versions of one section. `scope` turns a folder path into a list of folders, and
 * `sections` turns that list into section paths. `clear` runs `clear_now` on a replica in a task,
 * and `clear_now` reads the version list and applies one edit built from it. The folder pointers
 * from `scope` point into the tree passed in, which must outlive them.
 */
#include "quillmere/history/history.hpp"

#include <algorithm>
#include <utility>

#include "notebook/now.hpp"
#include "onestore/op/op.hpp"

namespace quillmere::history {

namespace {

using onestore::op::Op;
using onestore::op::SectionOp;

// "Plans/Trip" gives "Trip", and a path without a slash is returned whole. The result is a view
// into `path`.
std::string_view last_part(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

// Gathers one deletion per page into a single edit, so the section is changed by one `apply`. A
// failed listing returns before anything is changed.
notebook::Result<void> clear_now(const notebook::Replica& replica) {
    auto listed = replica.versions();
    if (!listed) return std::unexpected(std::move(listed.error()));
    onestore::op::Edit edit;
    for (auto& [page, versions] : *listed) {
        SectionOp::DeleteVersions deletion{page, {}};
        for (const auto& version : versions) deletion.versions.push_back(version.version);
        // A page listed without versions adds no operation; if that holds for every page, the edit
        // stays empty and is not applied.
        if (deletion.versions.empty()) continue;
        edit.ops.push_back(Op{Op::Section{SectionOp{std::move(deletion)}}});
    }
    if (edit.ops.empty()) return {};
    edit.at = notebook::now();
    auto applied = replica.apply("", std::move(edit));
    if (!applied) return std::unexpected(std::move(applied.error()));
    return {};
}

notebook::task::Task<notebook::Result<void>> clear(std::shared_ptr<notebook::Replica> replica) {
    // The lambda owns a share of the replica, which keeps it alive until the work is done even if
    // the caller lets go. The second function turns a system error of the task into the same
    // result type.
    return notebook::task::post<notebook::Result<void>>(
        "history-clear", [replica = std::move(replica)] { return clear_now(*replica); },
        [](const ::base::os::Error& error) -> notebook::Result<void> {
            return std::unexpected(notebook::Error::io(error));
        });
}

std::vector<const notebook::discover::Folder*> scope(const notebook::discover::Folder& root,
                                                     std::string_view path) {
    // The list is its own queue: children are appended while it is walked. It is walked by index
    // because `push_back` may move the storage, which would invalidate iterators.
    std::vector<const notebook::discover::Folder*> all{&root};
    for (std::size_t i = 0; i < all.size(); ++i) {
        for (const auto& child : all[i]->folders) all.push_back(&child);
    }
    const auto start = std::ranges::find(all, path, &notebook::discover::Folder::path);
    if (start == all.end()) return {};
    std::vector<const notebook::discover::Folder*> found{*start};
    for (std::size_t i = 0; i < found.size(); ++i) {
        for (const auto& child : found[i]->folders) {
            // A skipped bin is not queued, so the folders below it are not reached either.
            if (last_part(child.path) != RECYCLE_BIN) found.push_back(&child);
        }
    }
    // The loop above tests only children, so a start folder that is itself the bin is turned away
    // here.
    if (last_part(found.front()->path) == RECYCLE_BIN) return {};
    return found;
}

std::vector<std::string> sections(std::span<const notebook::discover::Folder* const> folders,
                                  const library::Library& library) {
    std::vector<std::string> paths;
    for (const auto* folder : folders) {
        for (auto& tab : library.tabs(folder->path)) paths.push_back(std::move(tab.path));
    }
    return paths;
}

// `section_name` is used for the section scope only. A request without a library gives an empty
// name between the quotes.
std::string question(const Request& request, std::string_view section_name) {
    std::string word;
    std::string name;
    switch (request.scope) {
        case VersionScope::Section:
            word = "section";
            name = section_name;
            break;
        case VersionScope::SectionGroup:
            word = "section group";
            name = last_part(request.folder);
            break;
        case VersionScope::Notebook:
            word = "notebook";
            name = request.library ? request.library->name() : std::string();
            break;
    }
    return "Do you want to delete all page versions in the " + word + " \"" + name + "\"?";
}

}  // namespace quillmere::history
