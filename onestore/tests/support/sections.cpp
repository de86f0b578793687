#include "onestore/tests/support/sections.hpp"

#include <utility>

#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/fixtures.hpp"

namespace onestore::testing {

std::expected<document::Document, store::Error> document_of(std::vector<std::uint8_t> bytes) {
    auto store = store::Store::parse(store::make_image(std::move(bytes)));
    if (!store) return std::unexpected(store.error());
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return std::unexpected(index.error());
    return document::Document::parse(*index);
}

std::vector<SectionDocument> section_documents() {
    std::vector<SectionDocument> out;
    for (const auto& path : every_store_file()) {
        if (path.extension() != ".one") continue;
        auto document = document_of(read_file(path));
        if (!document && document.error().kind == store::Kind::UnrecognizedFormat) continue;
        out.push_back(SectionDocument{path, std::move(document)});
    }
    return out;
}

}  // namespace onestore::testing
