// libFuzzer target: any bytes through the store parser, the revision index, whole-file
// validation, the property sets of every current revision, and the pages and paragraph texts
// of the document model.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text_of.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"

namespace {

// Outcomes are dropped throughout: a fuzz target looks for crashes, not for answers.
void exercise_lists(const onestore::store::Store& store) {
    // A node's reference may lead to another list or to a chunk of the file, so both lookups run
    // on references taken straight from the input.
    for (const auto& [id, list] : store.lists()) {
        for (const auto& node : list.nodes) {
            (void)node.referenced_list(store);
            // The key lookup is tried for this node kind alone, with the chunk the node itself
            // refers to.
            if (node.id == onestore::store::node_id::OBJECT_DATA_ENCRYPTION_KEY_V2)
                (void)store.encryption_key(node.reference.chunk);
        }
    }
    (void)store.state();
}

// The document model of whatever validates, with its pages and the text of every rich text.
void exercise_document(const onestore::revisions::RevisionIndex& index) {
    auto document = onestore::document::Document::parse(index);
    // Even an index whose current revisions validate may give no document, and then there is
    // nothing further to walk.
    if (!document) return;
    (void)document->pages();
    for (const auto& [space_id, space] : document->spaces) {
        const auto* revision = space.active();
        if (revision == nullptr) continue;
        // Filled by the first pass over the elements and used twice below: each page is built from
        // it, and the parent map starts from it.
        std::vector<onestore::revisions::ExGuid> pages;
        for (const auto& [id, element] : revision->elements) {
            if (element.kind.is<onestore::document::Kind::RichText>())
                (void)revision->text_runs(id);
            if (element.kind.is<onestore::document::Kind::Page>()) pages.push_back(id);
        }
        for (const auto& page : pages) (void)onestore::page::Page::from_revision(*revision, page);
        // The text reader needs the parent map, and the map needs the full list of pages, which is
        // why rich text is visited in a second loop. Without a map this space is left, but its
        // text runs and pages have already been tried.
        const auto parents = revision->parents(pages);
        if (!parents) continue;
        for (const auto& [id, element] : revision->elements) {
            if (element.kind.is<onestore::document::Kind::RichText>())
                (void)onestore::page::text_of(*revision, *parents, id);
        }
    }
}

void exercise_revisions(const onestore::revisions::RevisionIndex& index) {
    // Validation gates the document model only. The loop below runs either way, so revisions of an
    // index that fails validation still reach the resolver and the property parser.
    if (index.validate_current()) exercise_document(index);
    for (const auto& [space_id, space] : index.spaces()) {
        (void)index.active(space_id);
        for (const auto& [revision_id, revision] : space.revisions) {
            auto resolved = index.resolve(space_id, revision_id);
            // One revision that does not resolve skips only itself; the others of the space are
            // still tried.
            if (!resolved) continue;
            (void)resolved->checked_counts();
            for (const auto& [object_id, object] : resolved->objects) {
                (void)object.references();
                (void)object.file_reference();
                // The object data is a variant, and only this alternative is handed to the
                // property parser.
                if (const auto* properties =
                        std::get_if<onestore::objects::Properties>(&object.data)) {
                    (void)onestore::properties::PropertySets::parse(properties->bytes);
                }
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The input is copied into a vector of its own, and size 0 gives an empty image.
    auto image = onestore::store::make_image(std::vector<std::uint8_t>(data, data + size));
    (void)onestore::store::Header::parse(*image);
    auto store = onestore::store::Store::parse(image);
    // Each later stage needs the result of the one before, so a store that does not parse ends the
    // run as an ordinary outcome.
    if (!store) return 0;
    exercise_lists(*store);
    if (auto index = onestore::revisions::RevisionIndex::parse(*store)) exercise_revisions(*index);
    return 0;
}
