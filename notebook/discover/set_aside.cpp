/*
 * Settles which of several folders or sections with the same identity keeps its place in a scanned
 * tree. set_aside ranks the folder claims of an identity, and demote takes the losers out of the
 * tree; only then are section claims ranked, so that files inside a removed folder no longer
 * compete. A last pass groups the sections left in the tree by document identity, and mark writes
 * the collected paths back as flags.
 */
#include "notebook/discover/set_aside.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

namespace notebook::discover {

namespace {

// Strictly below a moved folder, not the folder itself. With "A/B" moved, "A/B/x.one" matches and
// "A/Bc.one" doesn't, since the byte after the prefix must be a slash; the size test comes first
// so that this byte exists.
bool inside_any(const std::string& path, const std::map<std::string, std::string>& moved) {
    return std::any_of(moved.begin(), moved.end(), [&](const auto& item) {
        return path.size() > item.first.size() && path.starts_with(item.first) &&
               path[item.first.size()] == '/';
    });
}

// Listed first; then shorter paths; then byte order.
bool section_first(const Claim& a, const Claim& b) {
    return std::make_tuple(!a.listed, a.path.size(), std::string_view(a.path)) <
           std::make_tuple(!b.listed, b.path.size(), std::string_view(b.path));
}

// Listed first; then the table of contents written last; then shorter paths; then byte order.
bool folder_first(const Claim& a, const Claim& b) {
    // The complement turns the order round so that the latest time sorts first: of 10 and 20, ~20
    // is the smaller. The flag is negated because false sorts before true.
    return std::make_tuple(!a.listed, ~a.modified, a.path.size(), std::string_view(a.path)) <
           std::make_tuple(!b.listed, ~b.modified, b.path.size(), std::string_view(b.path));
}

}  // namespace

void demote(Folder& folder, const std::map<std::string, std::string>& moved) {
    std::vector<Folder> kept;
    for (auto& sub : folder.folders) {
        const auto winner = moved.find(sub.path);
        if (winner == moved.end()) {
            kept.push_back(std::move(sub));
            continue;
        }
        // Only the branch above moves from sub, so its path can still be read here.
        folder.unavailable.push_back(
            Unavailable{sub.path,
                        "A copy of \xE2\x80\x9C" + std::string(last_component(winner->second)) +
                            "\xE2\x80\x9D, which opens instead",
                        UnavailableCause{UnavailableCause::Kind::Copy, winner->second}, true});
    }
    folder.folders = std::move(kept);
    // Runs on the folders that were kept, so nothing below a removed folder is visited or listed
    // on its own.
    for (auto& sub : folder.folders) demote(sub, moved);
}

void mark(Folder& folder, const std::set<std::string>& duplicates) {
    for (auto* section : folder.all_sections()) {
        // Written for sections outside the set too, which clears a flag set earlier.
        section->duplicate = duplicates.contains(section->path);
    }
}

void set_aside(Folder& root, const Claims& claims) {
    std::map<std::string, std::string> moved;
    for (const auto& [identity, list] : claims) {
        std::vector<Claim> folders;
        std::copy_if(list.begin(), list.end(), std::back_inserter(folders),
                     [](const Claim& c) { return c.folder; });
        if (folders.size() < 2) continue;
        std::stable_sort(folders.begin(), folders.end(), folder_first);
        for (std::size_t i = 1; i < folders.size(); ++i) {
            moved.insert_or_assign(folders[i].path, folders.front().path);
        }
    }
    if (!moved.empty()) demote(root, moved);

    std::set<std::string> duplicates;
    std::map<std::string, bool> listed;
    for (const auto& [identity, list] : claims) {
        std::vector<Claim> sections;
        for (const auto& claim : list) {
            if (claim.folder || inside_any(claim.path, moved)) continue;
            sections.push_back(claim);
            // Recorded even when the identity has a single claim, because the document pass below
            // ranks such sections as well.
            listed.insert_or_assign(claim.path, claim.listed);
        }
        if (sections.size() < 2) continue;
        std::stable_sort(sections.begin(), sections.end(), section_first);
        // Of the unlisted "x.one" (5 bytes) and "A/x.one" (7 bytes), the first stays and the
        // second becomes the duplicate.
        for (std::size_t i = 1; i < sections.size(); ++i) duplicates.insert(sections[i].path);
    }

    // A local notebook names each section's cache by its document identity, which a copy saved
    // under a new file identity keeps: of the sections left that share one, all but the first by
    // the same ranking are set aside too, so that no two of them share a cache.
    std::map<Identity, std::vector<Claim>> by_document;
    for (const auto* section : root.all_sections()) {
        const auto* readable = section->readable();
        // Sections already flagged stay out, so that the one kept in a document group is one
        // without a flag.
        if (readable == nullptr || duplicates.contains(section->path)) continue;
        const auto was = listed.find(section->path);
        // The time is 0 because section_first doesn't read it. A section without a recorded claim
        // ranks as unlisted.
        by_document[readable->document].push_back(
            Claim{section->path, 0, false, was != listed.end() && was->second});
    }
    for (auto& [document, list] : by_document) {
        if (list.size() < 2) continue;
        std::stable_sort(list.begin(), list.end(), section_first);
        for (std::size_t i = 1; i < list.size(); ++i) duplicates.insert(list[i].path);
    }

    if (!duplicates.empty()) mark(root, duplicates);
}

}  // namespace notebook::discover
