// Stored pages across sections: listing, finding a linked page, blank pages, re-placing pages,
// and the notebook's file list.

#include "notebook/session/stored_pages.hpp"

#include <algorithm>

#include "base/unicode/unicode.hpp"
#include "notebook/session/notebook.hpp"
#include "onestore/page/link/link.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/store/store.hpp"

namespace notebook::session {

namespace {

namespace doc = onestore::document;
using onestore::document::Kind;

// The parsed document of a section image, with the bytes it points into.
[[nodiscard]] Result<doc::Document> parse_image(std::span<const std::uint8_t> image) {
    auto store = onestore::store::Store::parse(
        std::make_shared<const std::vector<std::uint8_t>>(image.begin(), image.end()));
    if (!store) return std::unexpected(Error::document(store.error()));
    auto index = onestore::revisions::RevisionIndex::parse(*store);
    if (!index) return std::unexpected(Error::document(index.error()));
    auto document = doc::Document::parse(*index);
    if (!document) return std::unexpected(Error::document(document.error()));
    return std::move(*document);
}

// The element whose author reference tells who changed the page last: the latest last-change
// time wins, a later element on a tie; one without a time gives way to any later one.
const doc::Element* author_element(const doc::Revision& revision) {
    const doc::Element* chosen = nullptr;
    for (const auto entry : revision.elements) {
        const doc::Element& element = entry.second;
        if (!element.last_author) continue;
        if (chosen == nullptr || !chosen->modified ||
            (element.modified && *element.modified >= *chosen->modified)) {
            chosen = &element;
        }
    }
    return chosen;
}

std::optional<std::string> author_named(const doc::Revision& revision, const ExGuid& reference) {
    const auto found = revision.elements.find(reference);
    if (found == revision.elements.end()) return std::nullopt;
    const auto* author = found->second.kind.get<Kind::Author>();
    if (author == nullptr) return std::nullopt;
    return author->name;
}

const doc::Element* revision_metadata(const doc::Revision& revision) {
    const auto root = revision.roots.find(onestore::revisions::REVISION_METADATA_ROLE);
    if (root == revision.roots.end()) return nullptr;
    const auto found = revision.elements.find(root->second);
    if (found == revision.elements.end()) return nullptr;
    if (found->second.kind.get<Kind::RevisionMetadata>() == nullptr) return nullptr;
    return &found->second;
}

std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    std::size_t at = 0;
    bool seen = false;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = ::base::unicode::decode_utf8(text, at);
        if (at == start) break;
        if (::base::unicode::is_white_space(c)) continue;
        if (!seen) begin = start;
        seen = true;
        end = at;
    }
    return seen ? text.substr(begin, end - begin) : std::string_view{};
}

void folder_files(const discover::Folder& folder, std::vector<std::string>& files) {
    if (folder.toc) files.push_back(catalog_path(folder.path, *folder.toc));
    for (const auto& section : folder.sections) files.push_back(section.path);
    for (const auto& child : folder.folders) folder_files(child, files);
}

}  // namespace

std::uint64_t filetime_of(std::uint32_t time32) {
    return std::uint64_t{time32} * 10'000'000ull + TIME32_EPOCH;
}

std::optional<std::uint32_t> time32_of(std::uint64_t filetime) {
    if (filetime < TIME32_EPOCH || filetime - TIME32_EPOCH >= TIME32_SPAN) return std::nullopt;
    return static_cast<std::uint32_t>(filetime / 10'000'000ull - 11'960'006'400ull);
}

Result<std::vector<StoredPage>> stored_pages(std::span<const std::uint8_t> image) {
    auto document = parse_image(image);
    if (!document) return std::unexpected(std::move(document.error()));
    return pages_of(*document);
}

Result<std::vector<StoredPage>> pages_of(const doc::Document& document) {
    auto pages = document.pages();
    if (!pages) return std::unexpected(Error::document(pages.error()));
    std::vector<StoredPage> stored;
    for (const auto& [space_id, page_id] : *pages) {
        const auto space = document.spaces.find(space_id);
        if (space == document.spaces.end()) continue;
        const doc::Revision* revision = space->second.active();
        if (revision == nullptr) continue;
        auto page = onestore::page::Page::from_revision(*revision, page_id);
        if (!page) continue;

        StoredPage entry{std::move(*page), std::nullopt, std::nullopt, space_id};
        const doc::Element* metadata = revision_metadata(*revision);
        const doc::Element* authored = author_element(*revision);
        std::optional<ExGuid> reference;
        if (metadata != nullptr && metadata->last_author) {
            reference = metadata->last_author;
        } else if (authored != nullptr) {
            reference = authored->last_author;
        }
        if (reference) entry.author = author_named(*revision, *reference);

        if (metadata != nullptr) {
            entry.modified = metadata->kind.get<Kind::RevisionMetadata>()->modified_filetime;
        }
        if (!entry.modified) {
            const auto element = revision->elements.find(page_id);
            if (element != revision->elements.end() && element->second.modified) {
                entry.modified = filetime_of(*element->second.modified);
            }
        }
        stored.push_back(std::move(entry));
    }
    return stored;
}

bool blank(const onestore::page::Page& page) {
    if (!trimmed(page.title).empty()) return false;
    return std::all_of(page.objects.begin(), page.objects.end(), [](const auto& object) {
        return std::holds_alternative<onestore::page::Title>(object.value);
    });
}

Result<std::vector<onestore::pages::PageEdit>> arrange(
    const std::vector<onestore::section::PageEntry>& pages,
    const std::vector<std::pair<ExGuid, std::uint32_t>>& order,
    const std::vector<ExGuid>& replaced) {
    using onestore::pages::PageEdit;
    using onestore::pages::PagePosition;
    std::vector<PageEdit> edits;
    if (order.empty() || pages.empty()) return edits;
    const auto listed = [&](const ExGuid& id) {
        return std::any_of(pages.begin(), pages.end(),
                           [&](const auto& page) { return page.space == id; });
    };
    const auto re_placed = [&](const ExGuid& id) {
        return std::find(replaced.begin(), replaced.end(), id) != replaced.end();
    };
    for (auto item = order.begin(); item != order.end(); ++item) {
        const auto& [id, level] = *item;
        if (!re_placed(id) || !listed(id)) continue;
        const auto anchor = std::find_if(std::next(item), order.end(), [&](const auto& later) {
            return !re_placed(later.first) && listed(later.first);
        });
        PagePosition position{PagePosition::Keep{}};
        if (anchor != order.end()) position = PagePosition{PagePosition::Before{anchor->first}};
        auto edit = PageEdit::move_to(id, position, level);
        if (!edit) return std::unexpected(Error::document(edit.error()));
        edits.push_back(std::move(*edit));
    }
    return edits;
}

std::vector<ExGuid> picked(std::vector<StoredPage> pages,
                           const std::set<onestore::revisions::Guid>& wanted) {
    std::vector<ExGuid> ids;
    for (auto& page : pages) {
        if (page.page.identity && wanted.contains(*page.page.identity)) ids.push_back(page.id);
    }
    return ids;
}

Result<std::optional<FoundPage>> Notebook::find_page(std::string_view text) const {
    const auto link = onestore::page::link::parse_internal_link(text);
    if (!link) return std::optional<FoundPage>{};
    std::vector<const discover::Section*> candidates;
    for (const auto* section : root_.all_sections()) {
        if (std::holds_alternative<discover::Section::Locked>(section->state)) continue;
        candidates.push_back(section);
    }
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const auto* section) { return section->identity == link->section; });
    if (!link->page) {
        if (!candidates.empty() && candidates.front()->identity == link->section) {
            return std::optional<FoundPage>{FoundPage{candidates.front()->path, std::nullopt}};
        }
        return std::optional<FoundPage>{};
    }
    for (const auto* section : candidates) {
        auto bytes = storage_->read(section->path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto document = parse_image(*bytes);
        if (!document) return std::unexpected(std::move(document.error()));
        auto pages = document->pages();
        if (!pages) return std::unexpected(Error::document(pages.error()));
        for (const auto& [space_id, page_id] : *pages) {
            const auto space = document->spaces.find(space_id);
            const doc::Revision* revision =
                space == document->spaces.end() ? nullptr : space->second.active();
            if (revision == nullptr) {
                return std::unexpected(Error::document(
                    onestore::store::Error{onestore::store::Kind::ObjectSpaceHasNoActiveRevision}));
            }
            const auto identity = onestore::page::Page::identity_of(*revision);
            if (identity && *identity == *link->page) {
                return std::optional<FoundPage>{FoundPage{section->path, space_id}};
            }
        }
    }
    return std::optional<FoundPage>{};
}

std::vector<std::string> Notebook::files() const {
    std::vector<std::string> files;
    folder_files(root_, files);
    return files;
}

}  // namespace notebook::session
