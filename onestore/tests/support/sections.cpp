/*
 * Turns store files into document models and then into pages, for tests that run over many real
 * sections. Bytes go through store, revision index and document in that order, and the page
 * functions build on the section functions. A section that does not parse fails the running test
 * but does not end the loop.
 */
#include "onestore/tests/support/sections.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::testing {

// Each stage reads the one before it, and the first failure is returned as it is.
std::expected<document::Document, store::Error> document_of(std::vector<std::uint8_t> bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(std::move(bytes))));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    return document::Document::parse(index);
}

std::vector<SectionDocument> section_documents() {
    return section_documents(store_files(".one"));
}

std::vector<SectionDocument> section_documents(const std::vector<std::filesystem::path>& files) {
    std::vector<SectionDocument> out;
    for (const auto& path : files) {
        // The comparison is case-sensitive, and files with another extension are passed over
        // without a failure.
        if (path.extension() != ".one") continue;
        auto document = document_of(base::testing::read_file(path));
        if (!document) ADD_FAILURE() << path << ": " << document.error();
        // A failed document is kept with its error, so callers must test `document` before using
        // it.
        out.push_back(SectionDocument{path, std::move(document)});
    }
    return out;
}

std::vector<RealPage> real_pages() {
    return real_pages(store_files(".one"));
}

std::vector<RealPage> real_pages(const std::vector<std::filesystem::path>& files) {
    std::vector<RealPage> pages;
    for (const auto& section : section_documents(files)) {
        // Already reported by `section_documents`. The skips below add no test failure of their
        // own.
        if (!section.document) continue;
        const auto refs = section.document->pages();
        if (!refs) continue;
        std::size_t n = 0;
        for (const auto& [space, element] : *refs) {
            const auto* revision = section.document->spaces.at(space).active();
            if (revision == nullptr) continue;
            auto page = page::Page::from_revision(*revision, element);
            if (!page) continue;
            // The number goes up only for pages that are kept: if the second of three cannot be
            // read, the third is named "page 1".
            pages.push_back({section.path.filename().string() + " page " + std::to_string(n++),
                             std::move(*page)});
        }
    }
    return pages;
}

}  // namespace onestore::testing
