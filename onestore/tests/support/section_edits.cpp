/*
 * Makes small page-like spaces in an open section, links them together, and reads the outcome
 * back. New spaces are built as property objects, gathered by identity and given to the section in
 * one `create_space` call. Existing objects are changed through the editable view of their space
 * and handed back with `apply_changes`. A space made here is in no page list until `list_page`
 * names it, and `link_spaces` hangs spaces under a page's content root. `series_of` and `text_in`
 * read the model back, while `commit_to_copy` takes a transaction through a real file.
 */
#include "onestore/tests/support/section_edits.hpp"

#include <fstream>
#include <map>
#include <utility>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/lookup.hpp"
#include "base/tests/support/processes.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::testing {

using revisions::ExGuid;
using revisions::Guid;
using store::Error;

namespace {

// Keys of a space's root map. The content root leads to what the space shows, the metadata root to
// its title and similar fields.
constexpr std::uint32_t CONTENT_ROLE = 1;
constexpr std::uint32_t METADATA_ROLE = 2;

// Little-endian bytes of `value`: le(0x0102, 4) gives 02 01 00 00. `size` may be at most 8, since
// a shift by 64 bits or more is undefined.
std::vector<std::uint8_t> le(std::uint64_t value, std::size_t size) {
    std::vector<std::uint8_t> out(size);
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return out;
}

// Sets one object's references through the space's editable view and applies the change.
[[nodiscard]] std::expected<void, Error> set_in(section::Section& section, const ExGuid& space,
                                                const ExGuid& object, std::uint32_t property,
                                                const std::vector<ExGuid>& ids) {
    ASSIGN_OR_RETURN(auto live, section.editable(space));
    const auto& objects = (live)->page.revision.objects;
    const auto found = objects.find(object);
    // Only an object the space already holds can be edited; a new one has to come in through
    // `create_space` or `apply_changes`.
    if (found == objects.end())
        return std::unexpected(Error{store::FormatKind::NoActiveRevision, 0});
    // The edit starts from the object as it stands, so the caller names just the one property to
    // set.
    ASSIGN_OR_RETURN(auto edit, write::PropertyObject::from_object(found->second));
    RETURN_IF_ERROR(pages::set_references(edit, property, ids));
    std::map<ExGuid, write::PropertyObject> changes;
    changes.emplace(object, std::move(edit));
    RETURN_IF_ERROR(section.apply_changes(space, {}, std::move(changes)));
    return {};
}

}  // namespace

std::expected<write::PropertyObject, Error> new_object(
    const ExGuid& self, std::uint32_t jcid, create::PropertyList list,
    const std::vector<std::pair<std::uint32_t, std::vector<ExGuid>>>& references) {
    ASSIGN_OR_RETURN(auto bytes, create::properties(list));
    // The object's own table begins with a single entry, index 0 for its own GUID. Identities with
    // other GUIDs are not in it yet when the references are set below.
    write::PropertyObject object(
        std::move(bytes),
        std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, self.guid}}),
        jcid);
    // An empty identity list is passed on too, not skipped: `add_conflict_space` sets its Boolean
    // marks that way.
    for (const auto& [property, ids] : references) {
        RETURN_IF_ERROR(pages::set_references(object, property, ids));
    }
    return object;
}

// The other 13 bytes stay zero, so made_guid(1, 2) is C0 01 02 00 and so on. `list_page` uses `n`
// 0 for the section node and series, so spaces made with `n` 0 would share GUIDs with them.
Guid made_guid(std::uint8_t n, std::uint8_t k) {
    Guid out{};
    out[0] = 0xC0;
    out[1] = n;
    out[2] = k;
    return out;
}

namespace {

using Made = std::vector<std::pair<ExGuid, std::expected<write::PropertyObject, Error>>>;

// Makes `space` with `roots` from `made`.
[[nodiscard]] std::expected<ExGuid, Error> create(section::Section& section, const ExGuid& space,
                                                  std::map<std::uint32_t, ExGuid> roots,
                                                  Made made) {
    // Keyed by identity, so the order of `made` has no effect on the result, and of two objects
    // with one identity the first is kept.
    std::map<ExGuid, write::PropertyObject> objects;
    for (auto& [id, object] : made) {
        // The callers store each `new_object` result unchecked, and this is where a failure
        // surfaces. It returns before `create_space`, so the section gets all of the objects or
        // none.
        if (!object) return std::unexpected(object.error());
        objects.emplace(id, std::move(*object));
    }
    RETURN_IF_ERROR(section.create_space(space, std::move(roots), std::move(objects)));
    // The identity is handed back so that a caller can pass it straight to `list_page` or
    // `link_spaces`.
    return space;
}

// A page-like space: content root `manifest`, metadata root `metadata`.
[[nodiscard]] std::expected<ExGuid, Error> create(section::Section& section, const ExGuid& space,
                                                  const ExGuid& manifest, const ExGuid& metadata,
                                                  Made made) {
    return create(section, space, {{CONTENT_ROLE, manifest}, {METADATA_ROLE, metadata}},
                  std::move(made));
}

}  // namespace

// The manifest is the content root and refers to the page, which has no properties. The metadata
// is reached through its own root alone. The GUIDs take `k` 0 to 3, for the space, manifest,
// metadata and page.
std::expected<ExGuid, Error> add_page_space(section::Section& section, std::uint8_t n,
                                            const std::string& title) {
    const ExGuid space{made_guid(n, 0), 1};
    const ExGuid manifest{made_guid(n, 1), 1};
    const ExGuid metadata{made_guid(n, 2), 1};
    const ExGuid page{made_guid(n, 3), 1};
    Made made;
    made.emplace_back(manifest,
                      new_object(manifest, jcid::PAGE_MANIFEST, {}, {{prop::CONTENTS, {page}}}));
    made.emplace_back(page, new_object(page, jcid::PAGE, {}));
    made.emplace_back(metadata, new_object(metadata, jcid::PAGE_METADATA,
                                           {{prop::CACHED_TITLE, create::string(title)}}));
    return create(section, space, manifest, metadata, std::move(made));
}

std::expected<ExGuid, Error> add_conflict_space(section::Section& section,
                                                const ConflictSpec& spec) {
    // The number is 0 here and 1 in `add_page_space`, so the two space identities differ even for
    // the same `n`. The manifest and metadata identities would still be equal, so give each space
    // its own `n`.
    const ExGuid space{made_guid(spec.n, 0), 0};
    const ExGuid manifest{made_guid(spec.n, 1), 1};
    const ExGuid metadata{made_guid(spec.n, 2), 1};
    const ExGuid marked{made_guid(spec.n, 3), 1};
    const ExGuid unmarked{made_guid(spec.n, 4), 1};
    // A field the spec leaves unset is left out of the list altogether, which differs from an
    // empty title or author.
    create::PropertyList meta;
    if (spec.title) meta.push_back({prop::CACHED_TITLE, create::string(*spec.title)});
    if (spec.author) meta.push_back({prop::CONFLICT_AUTHOR, create::string(*spec.author)});
    // The time is stored as eight little-endian bytes, exactly as given, with no conversion.
    if (spec.created) meta.push_back({prop::CREATED, le(*spec.created, 8)});
    Made made;
    made.emplace_back(manifest, new_object(manifest, jcid::PAGE_MANIFEST, {},
                                           {{prop::CHILDREN, {marked, unmarked}}}));
    made.emplace_back(metadata, new_object(metadata, spec.metadata_jcid, meta));
    // The mark is a Boolean: the high bit of its identity says true.
    made.emplace_back(marked, new_object(marked, jcid::OUTLINE_ELEMENT,
                                         {{prop::CONFLICT_MARK | 0x80000000, {}}}));
    // The same property identity without the high bit says false.
    made.emplace_back(unmarked,
                      new_object(unmarked, jcid::OUTLINE_ELEMENT, {{prop::CONFLICT_MARK, {}}}));
    return create(section, space, manifest, metadata, std::move(made));
}

std::expected<void, Error> link_spaces(section::Section& section, const ExGuid& page,
                                       const std::vector<ExGuid>& spaces) {
    // The view is opened here just to learn which object is the content root; `set_in` opens it
    // again for the change.
    ASSIGN_OR_RETURN(auto live, section.editable(page));
    const auto root = (live)->page.revision.roots.find(CONTENT_ROLE);
    if (root == (live)->page.revision.roots.end()) {
        return std::unexpected(Error{store::FormatKind::NoActiveRevision, 0});
    }
    // `spaces` is the whole new list, not an addition: to keep earlier entries, pass them again,
    // as `list_page` does.
    return set_in(section, page, root->second, prop::CHILD_SPACES, spaces);
}

std::expected<void, Error> list_page(section::Section& section, const ExGuid& space) {
    const ExGuid root = section.root();
    ASSIGN_OR_RETURN(auto live, section.editable(root));
    const document::Revision& view = (live)->page.document;
    const auto content = view.roots.find(CONTENT_ROLE);
    // Only a root space with no roots and no elements counts as new. One that has content but
    // lacks a content root fails below, so existing objects are not built over.
    if (content == view.roots.end() && view.roots.empty() && view.elements.empty()) {
        const ExGuid node{made_guid(0, 1), 1};
        const ExGuid series{made_guid(0, 2), 1};
        Made made;
        made.emplace_back(node,
                          new_object(node, jcid::SECTION_NODE, {}, {{prop::CHILDREN, {series}}}));
        // The series is made with `space` already in its list, so this path needs no second
        // change.
        made.emplace_back(
            series, new_object(series, jcid::PAGE_SERIES, {}, {{prop::CHILD_SPACES, {space}}}));
        RETURN_IF_ERROR(create(section, root, {{CONTENT_ROLE, node}}, std::move(made)));
        return {};
    }
    if (content == view.roots.end()) {
        return std::unexpected(Error{store::ModelKind::SectionRootIsUnavailable, 0});
    }
    const auto node = view.elements.find(content->second);
    // Without a child there is no series to append to, and none is added to an existing section
    // node.
    if (node == view.elements.end() || node->second.children.empty()) {
        return std::unexpected(Error{store::ModelKind::SectionRootIsUnavailable, 0});
    }
    const ExGuid series = node->second.children.back();
    const auto listed = view.elements.find(series);
    if (listed == view.elements.end()) {
        return std::unexpected(Error{store::ModelKind::SectionRootIsUnavailable, 0});
    }
    // The present list is copied and written back whole: a series listing A and B becomes A, B,
    // `space`. Nothing checks for duplicates, so a second call with the same space lists it twice.
    std::vector<ExGuid> spaces = listed->second.spaces.vector();
    spaces.push_back(space);
    return set_in(section, root, series, prop::CHILD_SPACES, spaces);
}

std::expected<std::vector<std::uint8_t>, std::string> commit_to_copy(
    std::span<const std::uint8_t> original, const commit::Transaction& transaction) {
    // The folder has to live until the file is read back at the end.
    const base::testing::ScratchFolder folder;
    const auto path = folder / "section.one";
    {
        // The inner block closes the stream before the commit opens the same path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(original.data()),
                  static_cast<std::streamsize>(original.size()));
        // A failed open or write leaves the stream in a failed state, so this one test covers
        // those as well as the flush.
        if (!out.flush()) return std::unexpected("the scratch copy was not written");
    }
    if (auto committed = commit::commit_file(path, transaction); !committed) {
        return std::unexpected(committed.error().debug());
    }
    return base::testing::read_file(path);
}

std::vector<std::vector<revisions::ExGuid>> series_of(section::Section& section) {
    auto live = section.editable(section.root());
    EXPECT_TRUE(live.has_value()) << live.error();
    // The expectation above records a failure but does not stop the function, so the error case
    // must still leave before `live` is dereferenced.
    if (!live) return {};
    const auto& document = (*live)->page.document;
    const auto root = document.roots.find(revisions::CONTENT_ROLE);
    if (root == document.roots.end()) return {};
    const auto* node = base::testing::found(document.elements, root->second, "section node");
    if (node == nullptr) return {};
    std::vector<std::vector<revisions::ExGuid>> out;
    for (const revisions::ExGuid& series : node->children) {
        const auto* listed = base::testing::found(document.elements, series, "page series");
        // A missing series adds no entry, so the result can be shorter than the node's child list
        // and later series move up.
        if (listed != nullptr) out.emplace_back(listed->spaces.begin(), listed->spaces.end());
    }
    return out;
}

std::string text_in(const document::Revision& revision, const revisions::ExGuid& id) {
    const auto found = revision.elements.find(id);
    if (found == revision.elements.end()) return "<absent>";
    // An element of another kind gives null here, which is reported apart from an absent element.
    const auto* text = found->second.kind.get<document::Kind::RichText>();
    return text == nullptr ? "<no text>" : text->text;
}

}  // namespace onestore::testing
