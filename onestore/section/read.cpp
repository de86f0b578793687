// Reading an open section: its page series, its page list with titles and levels, and any stored
// page space as the page model. Reading changes nothing of the section.

#include <algorithm>
#include <utility>
#include <variant>

#include "base/result/try.hpp"
#include "onestore/active/active.hpp"
#include "onestore/active/titles.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::section {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using store::Error;
using store::FormatKind;
using store::ModelKind;

using onestore::revisions::CONTENT_ROLE;
using onestore::revisions::METADATA_ROLE;
// NotebookManagementEntityGuid of the page metadata object.

using store::fail;

// The object at `role` of a stored revision, or null.
const objects::Object* root_object(const Stored& stored, std::uint32_t role) {
    // Two lookups, role to id and id to object. Either miss gives null, so a caller cannot tell an
    // absent role from a root whose object is not stored. The pointer borrows from the object map
    // of `stored`.
    const auto root = stored.roots().find(role);
    if (root == stored.roots().end()) return nullptr;
    const auto object = stored.objects().find(root->second);
    return object == stored.objects().end() ? nullptr : &object->second;
}

}  // namespace

// Reads the revision kept in the space's state even when the space has a live view; page() is the
// one that prefers the live view. An unknown space is an error, not an empty revision.
std::expected<document::Revision, store::Error> Section::document_revision(
    const ExGuid& space_id) const {
    owned();
    const auto space = spaces_.find(space_id);
    if (space == spaces_.end()) return fail(FormatKind::NoActiveRevision);
    return read_revision(space->second.state.revision);
}

// Works in two passes: a walk from the roots collects the objects that can be reached, then each
// of them is parsed into an element. Objects that no followed reference leads to are left out of
// the result.
std::expected<document::Revision, store::Error> Section::read_revision(
    std::shared_ptr<const objects::ResolvedRevision> resolved) const {
    owned();
    const Stored stored{0, std::move(resolved)};

    // Depth first from the roots. Encrypted objects (an earlier revision opened without a key)
    // are recorded but their references cannot be followed.
    std::map<ExGuid, const objects::Object*> recorded;
    bool encrypted = false;
    std::vector<ExGuid> stack;
    for (const auto& [role, root] : stored.roots()) stack.push_back(root);
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // Objects may share targets or refer back to each other; skipping an id already recorded
        // is what makes the walk end.
        if (recorded.contains(id)) continue;
        const auto object = stored.objects().find(id);
        // Only a root can fail here, because reference targets are checked against the object map
        // before they are pushed. A missing root is an error, while a missing target is passed
        // over.
        if (object == stored.objects().end())
            return fail(ModelKind::DocumentObjectHasNoDeclaration);
        recorded.emplace(id, &object->second);
        if (std::holds_alternative<objects::Encrypted>(object->second.data)) {
            encrypted = true;
            continue;
        }
        ASSIGN_OR_RETURN(auto references, object->second.references());
        for (const auto& target : references.objects) {
            if (stored.objects().contains(target)) stack.push_back(target);
        }
    }
    // Past an encrypted object the walk is incomplete, so this check of the whole revision is
    // asked for only when every object met could be followed. Only its error matters here.
    if (!encrypted) {
        RETURN_IF_ERROR(stored.revision->reachable());
    }

    document::Revision revision;
    revision.roots = stored.roots();
    // The document shares ownership of the stored revision it was read from, so the backing stays
    // alive after the local `stored` is gone.
    revision.backing = stored.revision;
    const Files payloads = files();
    // `recorded` is ordered by id, so each new element belongs at the end and the hint keeps
    // insertion cheap. Encrypted objects get no element, so a role in `roots` can name an id that
    // `elements` lacks; look the id up before using it.
    for (const auto& [id, object] : recorded) {
        if (std::holds_alternative<objects::Encrypted>(object->data)) continue;
        ASSIGN_OR_RETURN(auto element, Element::parse_with(*object, false, payloads));
        // Uses the same object map that let the walk pass over missing targets, and has to run
        // before check_elements() looks at the finished set.
        document::drop_undeclared(element, stored.objects());
        revision.elements.emplace_hint(revision.elements.end(), id, std::move(element));
    }
    RETURN_IF_ERROR(document::check_elements(revision.elements));
    return revision;
}

// A live view already holds a parsed document and its page list, so it answers directly and shows
// the state being edited. Without one the stored revision is parsed again on each call. Both paths
// want exactly one page: none and two give the same ChooseOneActivePage error.
std::expected<page::Page, store::Error> Section::page(const ExGuid& space) const {
    owned();
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return fail(FormatKind::NoActiveRevision);
    if (found->second.live) {
        const active::ActivePage& view = found->second.live->page;
        if (view.pages.size() != 1) return fail(ModelKind::ChooseOneActivePage);
        return page::Page::from_revision(view.document, view.pages.front());
    }
    return page_at(found->second.state.revision);
}

// The same one-page rule as page(), for a revision the caller supplies; the pages come from the
// parsed manifest instead of a live view.
std::expected<page::Page, store::Error> Section::page_at(
    std::shared_ptr<const objects::ResolvedRevision> resolved) const {
    ASSIGN_OR_RETURN(auto revision, read_revision(std::move(resolved)));
    const auto pages = active::manifest_pages(revision);
    if (pages.size() != 1) return fail(ModelKind::ChooseOneActivePage);
    return page::Page::from_revision(revision, pages.front());
}

// Separates failure from absence: an unknown space or metadata that does not parse is an error,
// while missing metadata, another kind of object or no usable field gives an empty optional. It
// parses just the metadata object, from the stored state and not from the live view.
std::expected<std::optional<Guid>, store::Error> Section::page_identity(const ExGuid& space) const {
    owned();
    const auto found = spaces_.find(space);
    if (found == spaces_.end()) return fail(FormatKind::NoActiveRevision);
    const auto* metadata = root_object(found->second.state, METADATA_ROLE);
    if (metadata == nullptr) return std::nullopt;
    ASSIGN_OR_RETURN(auto element, Element::parse_with(*metadata, false, files()));
    if (!element.kind.is<Kind::Metadata>()) return std::nullopt;
    for (const auto& set : element.extra) {
        for (const auto& field : set) {
            // The mask clears the top bit before comparing, so a stored id of 0x9C001234 would
            // compare as 0x1C001234.
            if ((field.id & 0x7FFFFFFF) != property::NOTEBOOK_MANAGEMENT_ENTITY_GUID) continue;
            const auto* bytes = std::get_if<document::Field::Bytes>(&field.value);
            // The first field with this id decides; if it has the wrong form, later sets are not
            // searched. The size test must stay ahead of the copy, which writes as many bytes as
            // the field holds.
            if (bytes == nullptr || bytes->bytes.size() != 16) return std::nullopt;
            Guid guid{};
            std::ranges::copy(bytes->bytes, guid.begin());
            return guid;
        }
    }
    return std::nullopt;
}

namespace {

// The section node of the section space's editable view, or why there is none.
struct SectionNode {
    const document::Revision* revision = nullptr;
    const Element* node = nullptr;
};

// Takes the result of editable() as it is, so that its error passes straight through. A missing
// content role and a content root without an element are reported alike.
[[nodiscard]] std::expected<SectionNode, Error> section_node(
    std::expected<LiveSpace*, Error> live) {
    if (!live) return std::unexpected(live.error());
    const document::Revision& revision = (*live)->page.document;
    const auto root = revision.roots.find(CONTENT_ROLE);
    if (root == revision.roots.end()) return fail(ModelKind::SectionRootIsUnavailable);
    const auto node = revision.elements.find(root->second);
    if (node == revision.elements.end()) return fail(ModelKind::SectionRootIsUnavailable);
    return SectionNode{&revision, &node->second};
}

}  // namespace

// True only for a known space with no written revision, no sealed revision, no roots and no
// objects; an unknown space gives false. series() and pages() ask this first, because such a
// section has no content root and section_node() would turn that into an error.
bool Section::holds_nothing(const ExGuid& space_id) const {
    const auto space = spaces_.find(space_id);
    return space != spaces_.end() && !space->second.revision && !space->second.sealed_revision &&
           space->second.state.roots().empty() && space->second.state.objects().empty();
}

// Maps each page space to the series that lists it. A child of the section node without an element
// is skipped.
std::expected<std::map<ExGuid, ExGuid>, store::Error> Section::series() {
    owned();
    if (holds_nothing(root_)) return std::map<ExGuid, ExGuid>{};
    ASSIGN_OR_RETURN(auto section, section_node(editable(root_)));
    std::vector<std::pair<ExGuid, ExGuid>> pairs;
    for (const auto& series_id : section.node->children) {
        const auto series = section.revision->elements.find(series_id);
        if (series == section.revision->elements.end()) continue;
        for (const auto& space : series->second.spaces) pairs.emplace_back(space, series_id);
    }
    // The stable sort keeps listing order among equal spaces, and insert_or_assign lets the last
    // one win. If series A and then series B list space P, the pairs (P, A), (P, B) leave P mapped
    // to B.
    std::ranges::stable_sort(pairs, {}, [](const auto& pair) { return pair.first; });
    std::map<ExGuid, ExGuid> out;
    for (const auto& [space, series_id] : pairs) out.insert_or_assign(space, series_id);
    return out;
}

// Entries follow the section node's order of series, then each series' order of spaces. A space
// listed twice appears twice.
std::expected<std::vector<PageEntry>, store::Error> Section::pages() {
    owned();
    if (holds_nothing(root_)) return std::vector<PageEntry>{};
    ASSIGN_OR_RETURN(auto section, section_node(editable(root_)));
    std::vector<ExGuid> listed;
    for (const auto& series_id : section.node->children) {
        const auto series = section.revision->elements.find(series_id);
        if (series == section.revision->elements.end()) continue;
        listed.insert(listed.end(), series->second.spaces.begin(), series->second.spaces.end());
    }

    const Files payloads = files();
    const auto parse = [&payloads](const objects::Object& object) {
        return Element::parse_with(object, false, payloads);
    };
    std::vector<PageEntry> out;
    for (const auto& space_id : listed) {
        const auto space = spaces_.find(space_id);
        // A listed space that is not known fails the whole call, unlike a missing series, which is
        // skipped above.
        if (space == spaces_.end()) return fail(FormatKind::NoActiveRevision);
        // Title and level come from the stored state, and at most three objects are parsed for
        // each space: the metadata, the manifest and its first content object. The full page is
        // not built.
        const Stored& stored = space->second.state;
        // Level 1 stands when there is no metadata root, when it is of another kind, or when it
        // gives no level.
        PageEntry entry{space_id, {}, 1};
        std::optional<std::string> title;
        if (const auto* metadata = root_object(stored, METADATA_ROLE)) {
            ASSIGN_OR_RETURN(auto element, parse(*metadata));
            if (const auto* found = element.kind.get<Kind::Metadata>()) {
                entry.level = found->level.value_or(1);
                title = found->title;
            }
        }
        // Only an absent title leads to the fallback; an empty one that is present is kept. The
        // fallback goes from the content root to its first content object and takes that page's
        // alternate title. A missing link on the way leaves the title absent, but a parse error
        // ends the call.
        if (!title) {
            if (const auto* manifest = root_object(stored, CONTENT_ROLE)) {
                ASSIGN_OR_RETURN(auto element, parse(*manifest));
                if (!element.contents.empty()) {
                    const auto page = stored.objects().find(element.contents.front());
                    if (page != stored.objects().end()) {
                        ASSIGN_OR_RETURN(auto page_element, parse(page->second));
                        if (const auto* found = page_element.kind.get<Kind::Page>()) {
                            title = found->alternate_title;
                        }
                    }
                }
            }
        }
        entry.title = edit::without_fields(title.value_or(std::string{}));
        out.push_back(std::move(entry));
    }
    return out;
}

// Spaces without a written revision are left out, so a missing key means there is none yet.
std::map<ExGuid, ExGuid> Section::revisions() const {
    owned();
    std::map<ExGuid, ExGuid> out;
    for (const auto& [id, space] : spaces_) {
        if (space.revision) out.emplace_hint(out.end(), id, *space.revision);
    }
    return out;
}

// Prefers the sealed revision and falls back to the written one, so for a space that has both the
// answer differs from revisions() whenever the two ids differ. Spaces with neither are left out.
std::map<ExGuid, ExGuid> Section::newest() const {
    owned();
    std::map<ExGuid, ExGuid> out;
    for (const auto& [id, space] : spaces_) {
        if (space.sealed_revision) {
            out.emplace_hint(out.end(), id, *space.sealed_revision);
        } else if (space.revision) {
            out.emplace_hint(out.end(), id, *space.revision);
        }
    }
    return out;
}

}  // namespace onestore::section
