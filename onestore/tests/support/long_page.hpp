#pragma once

// Every paragraph of a section's pages joined into one page: the long page the typing and
// differencing measurements use, and the tests that type on it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace onestore::testing {

// Every page of the section at `path` that reads; none when the section does not.
inline std::vector<page::Page> pages_of(const std::filesystem::path& path) {
    std::vector<page::Page> pages;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    const auto image = store::make_image(bytes);
    auto parsed = store::Store::parse(image);
    if (!parsed) return pages;
    auto index = revisions::RevisionIndex::parse(*parsed);
    if (!index) return pages;
    auto document = document::Document::parse(*index);
    if (!document) return pages;
    const auto refs = document->pages();
    if (!refs) return pages;
    for (const auto& [space, element] : *refs) {
        const auto* revision = document->spaces.at(space).active();
        if (revision == nullptr) continue;
        if (auto page = page::Page::from_revision(*revision, element)) pages.push_back(std::move(*page));
    }
    return pages;
}

// Every identity a page's outlines and title carry, with the outlines' own.
inline std::vector<revisions::ExGuid> held_identities(const page::Page& page) {
    std::vector<revisions::ExGuid> out;
    const auto add = [&](const page::Outline& o) {
        out.push_back(o.id);
        const auto held = op::model::identities(o.paragraphs);
        out.insert(out.end(), held.begin(), held.end());
    };
    for (const auto& object : page.objects) {
        if (const auto* title = std::get_if<page::Title>(&object.value)) {
            for (const auto& o : title->outlines) add(o);
        } else if (const auto* o = std::get_if<page::Outline>(&object.value)) {
            add(*o);
        }
    }
    return out;
}

// Every paragraph of the outlines of the section at `path`, in page order, in one outline of one
// page, under the title of its first page, with the definitions they name: without them every
// style dangles and a command over the whole page refuses. A page that repeats an identity
// already joined (a page copied from another keeps its paragraphs' identities) comes in as a
// copy with fresh ones, so the joined page holds one object per identity. The outline takes the
// place and indents of the first page's first outline.
inline page::Page joined_page(const std::filesystem::path& path) {
    const auto pages = pages_of(path);
    page::Page joined;
    page::Outline outline;
    std::set<revisions::ExGuid> seen;
    for (const auto& stored : pages) {
        const page::Page* p = &stored;
        std::optional<page::Page> fresh;
        auto ids = held_identities(stored);
        if (std::ranges::any_of(ids, [&](const auto& id) { return seen.contains(id); }) ||
            std::set(ids.begin(), ids.end()).size() != ids.size()) {
            std::vector<revisions::ExGuid> made;
            auto copied = stored.copy_with(made);
            // A page a copy refuses is left out rather than joined twice over.
            if (!copied) continue;
            fresh = std::move(*copied);
            p = &*fresh;
            ids = held_identities(*p);
        }
        seen.insert(ids.begin(), ids.end());
        for (const auto& [id, definition] : p->definitions) joined.definitions.try_emplace(id, definition);
        for (const auto& object : p->objects) {
            if (std::holds_alternative<page::Title>(object.value) && joined.objects.empty()) {
                joined.objects.push_back(object);
            }
            const auto* held = std::get_if<page::Outline>(&object.value);
            if (held == nullptr) continue;
            // The joined outline stands where the first page's did.
            if (outline.paragraphs.empty()) {
                outline.id = held->id;
                outline.layout = held->layout;
                outline.indents = held->indents;
            }
            outline.paragraphs.insert(outline.paragraphs.end(), held->paragraphs.begin(),
                                      held->paragraphs.end());
        }
    }
    joined.objects.insert(joined.objects.begin(), page::PageObject{std::move(outline)});
    return joined;
}

}  // namespace onestore::testing
