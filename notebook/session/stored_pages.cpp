// Stored pages across sections: listing, finding a linked page, blank pages, re-placing pages,
// and the notebook's file list.

#include "notebook/session/stored_pages.hpp"

#include <algorithm>

#include "base/unicode/unicode.hpp"
#include "notebook/now.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/session/section.hpp"
#include "onestore/create/create.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/page/link/link.hpp"

namespace notebook::session {

namespace {

// Makes one forward pass over the UTF-8 text, noting where the first non-white character starts
// and where the last one ends, so white space inside stays. For " a b ", begin becomes 1 and end
// 4, giving "a b". The result is a view into `text` and lives only as long as it; text that is
// empty or all white space gives an empty view.
std::string_view trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    std::size_t at = 0;
    bool seen = false;
    while (at < text.size()) {
        const std::size_t start = at;
        const char32_t c = base::unicode::decode_utf8(text, at);
        // A decoder that did not advance would keep this loop on the same byte forever, so the
        // scan ends with what it has found so far.
        if (at == start) break;
        if (base::unicode::is_white_space(c)) continue;
        if (!seen) begin = start;
        seen = true;
        end = at;
    }
    return seen ? text.substr(begin, end - begin) : std::string_view{};
}

// Appends in pre-order: the folder's own table, its sections, then each subfolder with the same
// order inside.
void folder_files(const discover::Folder& folder, std::vector<std::string>& files) {
    // A folder without a table adds no path for one, but its sections and subfolders are still
    // listed.
    if (folder.toc) files.push_back(catalog_path(folder.path, *folder.toc));
    for (const auto& section : folder.sections) files.push_back(section.path);
    for (const auto& child : folder.folders) folder_files(child, files);
}

}  // namespace

Result<std::vector<StoredPage>> stored_pages(std::span<const std::uint8_t> image) {
    // The parser takes over a vector of its own, while the caller only lends the span, so the
    // bytes are copied.
    auto file =
        onestore::section::ReadOnly::parse(std::vector<std::uint8_t>(image.begin(), image.end()));
    if (!file) return std::unexpected(Error::document(file.error()));
    auto pages = file->stored_pages();
    if (!pages) return std::unexpected(Error::document(pages.error()));
    return std::move(*pages);
}

namespace {

// The date and time texts of the first title's date outline, when it holds exactly two text
// paragraphs.
std::optional<std::pair<std::string, std::string>> title_date(const onestore::page::Page& page) {
    using onestore::page::DateField;
    using onestore::page::TextObject;
    // Only the first title object decides. Once it is reached, a missing date, an outline id that
    // matches nothing or a paragraph that is not text gives nullopt, and later titles are not
    // tried.
    for (const auto& object : page.objects) {
        const auto* title = std::get_if<onestore::page::Title>(&object.value);
        if (title == nullptr) continue;
        if (!title->date) return std::nullopt;
        for (const auto& outline : title->outlines) {
            if (outline.id != *title->date) continue;
            if (outline.paragraphs.size() != 2) return std::nullopt;
            const auto* first = outline.paragraphs[0].content.get_if<TextObject>();
            const auto* second = outline.paragraphs[1].content.get_if<TextObject>();
            if (first == nullptr || second == nullptr) return std::nullopt;
            // The pair is always date first, time second, whatever the paragraph order. The stored
            // order is swapped when the first paragraph is marked Time or the second is marked
            // Date; otherwise, as when neither carries a mark, it is taken as it stands.
            if (first->date_field == DateField::Time) {
                return std::pair{second->text.text, first->text.text};
            }
            if (second->date_field != DateField::Date) {
                return std::pair{first->text.text, second->text.text};
            }
            return std::pair{second->text.text, first->text.text};
        }
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

// Starts from what `copied` builds and then puts back, step by step, what a move must not lose. A
// page lacking one of these details keeps what `copied` gave it there.
Result<onestore::op::SectionOp> moved(const onestore::page::Page& page, std::string_view author) {
    auto op = copied(page, author);
    if (!op) return op;
    // This relies on `copied` giving an Import, since std::get throws on another alternative. The
    // reference points into `op`, so assigning to `creation` below changes the operation that is
    // returned.
    auto& creation = std::get<onestore::op::SectionOp::Import>(op->value).creation;
    // Identity and creation time are handed over together, so a page that has only one of them
    // keeps neither.
    if (page.created && page.identity) {
        auto keeping = std::move(creation).keeping(*page.identity, *page.created);
        if (!keeping) return std::unexpected(Error::document(keeping.error()));
        creation = std::move(*keeping);
    }
    if (auto date = title_date(page)) {
        auto dated = std::move(creation).dated(std::move(date->first), std::move(date->second));
        if (!dated) return std::unexpected(Error::document(dated.error()));
        creation = std::move(*dated);
    }
    return op;
}

// A trial run: the import is applied to a throwaway section, and only success or the error leaves
// this function.
Result<void> importable(const onestore::op::SectionOp& import, std::string_view author) {
    auto image = onestore::create::create_empty_section("Import.one", std::nullopt);
    if (!image) return std::unexpected(Error::document(image.error()));
    // Declared before the section that is opened on it, so it is destroyed after that section.
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, std::move(*image));
    if (!section) return std::unexpected(Error::document(section.error()));
    const onestore::op::Edit edit{now(), {onestore::op::Op{onestore::op::Op::Section{import}}}};
    // A refusal by the writer is reported as rejected, while trouble in making the trial section
    // is a document error, so a caller can tell the two apart.
    if (auto applied = onestore::op::apply::apply(*section, author, edit); !applied) {
        return std::unexpected(Error::rejected(std::move(applied.error())));
    }
    return {};
}

// A page without objects passes too, since all_of holds for an empty range. Title objects are
// judged by their kind alone; the text tested is `page.title`.
bool blank(const onestore::page::Page& page) {
    if (!trimmed(page.title).empty()) return false;
    return std::all_of(page.objects.begin(), page.objects.end(), [](const auto& object) {
        return std::holds_alternative<onestore::page::Title>(object.value);
    });
}

// The edits are meant to be applied in the order returned. With order A, B, C and A and B
// re-placed, both are moved before C: A first, then B between A and C, which restores A, B, C.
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
        // Pages that stayed need no edit, and an id that is not in the page list cannot be moved.
        if (!re_placed(id) || !listed(id)) continue;
        // Other re-placed pages are passed over as anchors because they may not be in position
        // yet; a page missing from the list cannot serve either.
        const auto anchor = std::find_if(std::next(item), order.end(), [&](const auto& later) {
            return !re_placed(later.first) && listed(later.first);
        });
        // With no later page staying, the page goes to the end, after those placed before it.
        PagePosition position{PagePosition::Before{}};
        if (anchor != order.end()) position = PagePosition{PagePosition::Before{anchor->first}};
        auto edit = PageEdit::move_to(id, position, level);
        if (!edit) return std::unexpected(Error::document(edit.error()));
        edits.push_back(std::move(*edit));
    }
    return edits;
}

// Pages without an identity are skipped, and a wanted identity that no page carries adds nothing,
// so the result can be shorter than `wanted`. Two pages with the same identity are both returned.
std::vector<ExGuid> picked(std::vector<StoredPage> pages,
                           const std::set<onestore::revisions::Guid>& wanted) {
    std::vector<ExGuid> ids;
    for (auto& page : pages) {
        if (page.page.identity && wanted.contains(*page.page.identity)) ids.push_back(page.id);
    }
    return ids;
}

// Text that is no internal link, or a link that leads nowhere, gives an empty optional; an error
// means that a section could not be read or parsed.
Result<std::optional<FoundPage>> Notebook::find_page(std::string_view text) const {
    const auto link = onestore::page::link::parse_internal_link(text);
    if (!link) return std::optional<FoundPage>{};
    std::vector<const discover::Section*> candidates;
    for (const auto* section : root_.all_sections()) {
        // Locked sections are left out from the start, so even a link naming one directly finds
        // nothing.
        if (std::holds_alternative<discover::Section::Locked>(section->state)) continue;
        candidates.push_back(section);
    }
    // The section the link names is searched first, and the others follow in tree order, so a page
    // that now lies in another section is still found by its identity.
    std::stable_partition(candidates.begin(), candidates.end(),
                          [&](const auto* section) { return section->identity == link->section; });
    // For a link to a section alone the tree is enough and no file is read. After the partition a
    // match can only be at the front.
    if (!link->page) {
        if (!candidates.empty() && candidates.front()->identity == link->section) {
            return std::optional<FoundPage>{FoundPage{candidates.front()->path, std::nullopt}};
        }
        return std::optional<FoundPage>{};
    }
    for (const auto* section : candidates) {
        // Files are read one at a time, up to the first match. A section that fails to read or
        // parse ends the search with its error, even if a later one holds the page.
        auto bytes = storage_->read(section->path);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        auto file = onestore::section::ReadOnly::parse(std::move(*bytes));
        if (!file) return std::unexpected(Error::document(file.error()));
        auto pages = file->pages();
        if (!pages) return std::unexpected(Error::document(pages.error()));
        for (const auto& [space_id, page_id] : *pages) {
            const auto identity = file->page_identity(space_id);
            if (!identity) return std::unexpected(Error::document(identity.error()));
            // The outer value is the Result checked above, the inner one the optional identity; a
            // page without an identity never matches.
            if (*identity && **identity == *link->page) {
                return std::optional<FoundPage>{FoundPage{section->path, space_id}};
            }
        }
    }
    return std::optional<FoundPage>{};
}

// The list comes from the discovered tree, not from the storage, so it is as current as the last
// refresh.
std::vector<std::string> Notebook::files() const {
    std::vector<std::string> files;
    folder_files(root_, files);
    return files;
}

}  // namespace notebook::session
