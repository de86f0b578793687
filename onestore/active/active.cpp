// The editable view of an object space: opened once over a live revision, then refreshed after
// each applied batch by re-reading only the touched ids and moving only the parent links of the
// differing middles of their child lists.

#include "onestore/active/active.hpp"

#include <algorithm>
#include <variant>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::active {

namespace {

using document::Element;
using document::Kind;
using store::Error;
using store::ModelKind;

using onestore::revisions::CONTENT_ROLE;

using store::fail;

// The three child lists of an element, as one sequence.
std::vector<ExGuid> children_of(const Element& element) {
    std::vector<ExGuid> out;
    out.reserve(element.children.size() + element.contents.size() + element.structure.size());
    out.insert(out.end(), element.children.begin(), element.children.end());
    out.insert(out.end(), element.contents.begin(), element.contents.end());
    out.insert(out.end(), element.structure.begin(), element.structure.end());
    return out;
}

}  // namespace

// Follows the content root to its manifest and keeps those of its contents that are parsed pages,
// in manifest order. A missing root or manifest, or a root of another kind, gives an empty list
// rather than an error.
std::vector<ExGuid> manifest_pages(const document::Revision& revision) {
    std::vector<ExGuid> pages;
    const auto root = revision.roots.find(CONTENT_ROLE);
    if (root == revision.roots.end()) return pages;
    const auto manifest = revision.elements.find(root->second);
    if (manifest == revision.elements.end() || !manifest->second.kind.is<Kind::Manifest>()) {
        return pages;
    }
    for (const auto& id : manifest->second.contents) {
        const auto found = revision.elements.find(id);
        if (found != revision.elements.end() && found->second.kind.is<Kind::Page>()) {
            pages.push_back(id);
        }
    }
    return pages;
}

// Payloads held by the view win over the resolver, which is asked only when no guid matches. The
// returned function captures `this`, so it must not be used after the view is moved or destroyed.
document::PayloadAccess ActivePage::lookup() const {
    return [this](const Guid& guid) -> document::PayloadResult {
        for (const auto& [held, bytes] : payloads) {
            if (held == guid) return bytes;
        }
        return resolver(guid);
    };
}

// Parses one object from the current revision. The id must be declared there, or the invariant
// fails. Both open() and refresh() read through here, so references to undeclared objects are
// dropped in the same way in each.
std::expected<Element, Error> ActivePage::element(const ExGuid& id) const {
    const auto object = revision.objects.find(id);
    quillmere_invariant(object != revision.objects.end(),
                        "a reachable object of an active page is declared");
    auto parsed = Element::parse_with(object->second, false, lookup());
    if (!parsed) return std::unexpected(parsed.error());
    document::drop_undeclared(*parsed, revision.objects);
    return parsed;
}

// Computes the title as it would read with `overlay` laid over the document: an element in the
// overlay hides the parsed one with the same id, and the view itself stays unchanged.
std::expected<std::optional<edit::PageName>, Error> ActivePage::title(
    const std::map<ExGuid, Element>& overlay,
    const std::optional<edit::Replacement>& replacement) const {
    const auto lookup = [&](const ExGuid& id) -> const Element* {
        if (const auto found = overlay.find(id); found != overlay.end()) return &found->second;
        const auto found = document.elements.find(id);
        return found == document.elements.end() ? nullptr : &found->second;
    };
    const std::vector<ExGuid> candidates(titles.begin(), titles.end());
    return edit::title_of(lookup, candidates, parents, pages, replacement);
}

std::expected<ActivePage, Error> ActivePage::open(write::LiveRevision revision,
                                                  document::PayloadAccess resolver) {
    ActivePage view;
    // element() reads the revision and the resolver from the view, so both must be in place before
    // the parsing below.
    view.revision = std::move(revision);
    view.resolver = std::move(resolver);
    const auto& objects = view.revision.objects;

    // 1. Reachable objects, depth first from the roots. A root must be declared; references to
    // undeclared objects are what OneNote writes and are dropped from the elements instead.
    // Enciphered objects are kept but not followed.
    std::set<ExGuid> reached;
    std::vector<ExGuid> stack;
    for (const auto& [role, root] : view.revision.roots) stack.push_back(root);
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // An object can be referenced more than once or take part in a cycle; skipping ids already
        // reached visits each object once and ends the walk.
        if (!reached.insert(id).second) continue;
        const auto object = objects.find(id);
        // Only a root can fail here, since targets are pushed only when they are declared.
        if (object == objects.end()) return fail(ModelKind::DocumentObjectHasNoDeclaration);
        if (std::holds_alternative<objects::Encrypted>(object->second.data)) continue;
        ASSIGN_OR_RETURN(auto references, object->second.references());
        for (const auto& target : references.objects) {
            if (objects.contains(target)) stack.push_back(target);
        }
    }

    // 2 and 3. Every reachable object parsed, then checked.
    for (const auto& id : reached) {
        ASSIGN_OR_RETURN(auto parsed, view.element(id));
        // `reached` is sorted, so each id belongs at the end of the map and the hint spares a
        // search.
        view.document.elements.emplace_hint(view.document.elements.end(), id, std::move(parsed));
    }
    // A separate pass, because checking an element consults the others and so needs the whole map
    // filled.
    for (const auto& [id, element] : view.document.elements) {
        RETURN_IF_ERROR(document::check_element(element, view.document.elements));
    }

    view.document.roots = view.revision.roots;
    // The pages come from the roots and elements set above, and the parent links are in turn
    // computed from the pages, so this order matters.
    view.pages = manifest_pages(view.document);
    ASSIGN_OR_RETURN(auto parents, view.document.parents(view.pages));
    view.parents = std::move(parents);
    for (const auto& [id, element] : view.document.elements) {
        if (is_title(element)) view.titles.insert(view.titles.end(), id);
    }
    return view;
}

// Expects `revision` to hold the new state already, while `document`, `titles` and `parents` still
// describe the old one. The first loop reparses elements and records changed links; the two walks
// after it then apply them to `parents`.
std::expected<void, Error> ActivePage::refresh(const std::set<ExGuid>& edited,
                                               std::set<ExGuid> touched) {
    document.roots = revision.roots;
    using Link = std::pair<ExGuid, ExGuid>;
    std::vector<Link> attach;
    std::vector<Link> detach;
    std::map<ExGuid, Element> departed;
    const auto is_page = [this](const ExGuid& id) {
        return std::ranges::find(pages, id) != pages.end();
    };

    for (const ExGuid& id : touched) {
        const bool present = revision.is_reachable(id);
        const auto old = document.elements.find(id);
        const bool parsed = old != document.elements.end();
        // A touched id that is still reachable, already parsed and not edited has nothing to
        // update, and neither has one that is unreachable and was never parsed. What remains is
        // newly reachable, edited or gone.
        if (present && parsed && !edited.contains(id)) continue;
        if (!present && !parsed) continue;

        std::optional<Element> fresh;
        if (present) {
            ASSIGN_OR_RETURN(auto read, element(id));
            fresh = std::move(read);
        }
        std::optional<Element> previous;
        if (parsed) {
            previous = std::move(old->second);
            document.elements.erase(old);
        }
        // Removed unconditionally and added again below only if the fresh element is still a
        // title.
        titles.erase(id);
        if (!fresh) {
            // Kept aside because the detach walk still needs the child list of an element that has
            // left the document.
            if (previous) departed.insert_or_assign(id, std::move(*previous));
            continue;
        }
        // `parents` does not change during this loop, so this asks whether the element was linked
        // before the refresh. A newly linked one is skipped: the attach walk adds its children
        // when it reaches it, and recording them here too would count them twice.
        if (parents.contains(id) || is_page(id)) {
            const std::vector<ExGuid> before =
                previous ? children_of(*previous) : std::vector<ExGuid>{};
            const std::vector<ExGuid> after = children_of(*fresh);
            // Only the differing part of the lists is recorded. With a, b, c before and a, x, c
            // after, b is detached and x attached, while a and c keep their links.
            const auto [gone, come] = write::differing<ExGuid>(before, after);
            for (const auto& child : gone) detach.emplace_back(id, child);
            for (const auto& child : come) attach.emplace_back(id, child);
        }
        if (is_title(*fresh)) titles.insert(id);
        document.elements.insert_or_assign(id, std::move(*fresh));
    }

    const auto children = [&](const ExGuid& id) -> std::expected<std::vector<ExGuid>, Error> {
        if (const auto found = document.elements.find(id); found != document.elements.end()) {
            return children_of(found->second);
        }
        if (const auto found = departed.find(id); found != departed.end()) {
            return children_of(found->second);
        }
        return fail(ModelKind::PageContentIsUnavailable);
    };

    // Attaching comes first so that a moved child never runs out of parents. When c moves from A
    // to B, its parents go from [A] to [A, B] to [B], and its subtree stays linked. Detaching
    // first would drop c and walk down its new child list, which may hold children not attached
    // yet.
    while (!attach.empty()) {
        const auto [parent, child] = attach.back();
        attach.pop_back();
        auto [entry, created] = parents.try_emplace(child);
        entry->second.push_back(parent);
        // Descends only into a child that had no parents until now; otherwise its own links are
        // already present or queued. Pages are not entered, since their links are kept whether or
        // not they have a parent.
        if (!created || is_page(child)) continue;
        ASSIGN_OR_RETURN(auto grandchildren, children(child));
        for (const auto& grandchild : grandchildren) attach.emplace_back(child, grandchild);
    }
    while (!detach.empty()) {
        const auto [parent, child] = detach.back();
        detach.pop_back();
        const auto entry = parents.find(child);
        quillmere_invariant(entry != parents.end(), "a detached child has parents");
        const auto at = std::ranges::find(entry->second, parent);
        quillmere_invariant(at != entry->second.end(), "a detached child lists its parent");
        // Removes a single occurrence, so a child listed twice by one parent loses one link for
        // each recorded detachment.
        entry->second.erase(at);
        // Another parent still holds the child, so its subtree stays linked. Only when the last
        // link goes is the entry erased and the walk continued to its children, except below a
        // page.
        if (!entry->second.empty()) continue;
        parents.erase(entry);
        if (is_page(child)) continue;
        ASSIGN_OR_RETURN(auto grandchildren, children(child));
        for (const auto& grandchild : grandchildren) detach.emplace_back(child, grandchild);
    }
    return {};
}

}  // namespace onestore::active
