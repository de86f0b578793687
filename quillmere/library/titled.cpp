/*
 * Finds a page by walking the replica's page list in order, and passes on a failure to reach the
 * replica or its pages as a notebook error.
 */
#include "quillmere/library/titled.hpp"

namespace quillmere::library {

Result<onestore::section::PageEntry> page_titled(const notebook::session::Section& section,
                                                 std::string_view title, std::string_view path) {
    auto replica = section.replica();
    if (!replica) return std::unexpected(Error::notebook(std::move(replica.error())));
    auto pages = (*replica)->pages();
    if (!pages) return std::unexpected(Error::notebook(std::move(pages.error())));
    for (auto& page : *pages) {
        // The list belongs to this call, so the entry can be moved out.
        if (page.title == title) return std::move(page);
    }
    std::string sentence = "No page titled \"";
    sentence += title;
    sentence += "\" in ";
    sentence += path;
    return std::unexpected(Error::plain(std::move(sentence)));
}

}  // namespace quillmere::library
