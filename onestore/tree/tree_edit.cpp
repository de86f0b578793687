/*
 * Turns one move or delete of page content into the stored objects that must be rewritten.
 * TreeEdit::create checks the request and draws its identity; changes then works on a copy of the
 * page's elements, so a refusal leaves the view as it was. The content is unlisted from its old
 * parent and, for a move, listed at the destination; tidy then removes or dissolves containers
 * upwards from the old parent. Only after the affected subtrees pass their checks are the objects
 * built, from the set of changed containers that both steps fill. checked_path guards these steps
 * by refusing protected content and unclear ancestry.
 */
#include "onestore/tree/tree_edit.hpp"

#include <algorithm>
#include <memory>
#include <set>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::tree {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using store::Error;
using store::EditKind;

// Written to every changed container, its ancestors and a moved paragraph, while AUTHOR_RECENT
// goes to the moved paragraph alone.
constexpr std::uint32_t LAST_MODIFIED = create::stamp::LAST_MODIFIED_TIME;
constexpr std::uint32_t AUTHOR_RECENT = create::stamp::AUTHOR;
// IsDeletable stored false: its value bit clear.
// Marks, stored with their value bits set, of content a tree edit leaves where it is.
constexpr std::uint32_t AUTHOR_NUMBER = 3;
// Highest level a container may reach when groups dissolve into it; also the starting value when
// tidy looks for the smallest group level.
constexpr unsigned MAX_LEVEL = 31;

using store::fail;

bool all_zero(const Guid& guid) {
    return guid == Guid{};
}

// An element without the mark counts as deletable; only a stored refusal keeps it in place.
bool deletable(const Element& element) {
    return !edit::holds_mark(element, {property::IS_DELETABLE});
}

// checked_path applies this to every step, so a protected ancestor blocks an edit as much as
// protected content does.
bool is_protected(const Element& element) {
    return element.kind.is<Kind::Title>() ||
           edit::holds_mark(element,
                            {property::CANNOT_BE_SELECTED_TRUE, property::IS_TITLE_TEXT_TRUE,
                             edit::READ_ONLY, property::DESCENDANTS_CANNOT_BE_MOVED_TRUE});
}

// An element that stores no level counts as level 1.
unsigned level_of(const Element& element) {
    return element.level.value_or(1);
}

// Page objects sit directly on a page, paragraphs in the four text containers. Any other kind is
// accepted nowhere, so an outline group or a cell can be neither moved nor deleted as the content
// of an edit.
bool accepts(const Element& container, const Element& content) {
    const Kind& kind = content.kind;
    if (kind.is<Kind::Outline>() || kind.is<Kind::Ink>() || kind.is<Kind::Image>() ||
        kind.is<Kind::Attachment>()) {
        return container.kind.is<Kind::Page>();
    }
    if (kind.is<Kind::Paragraph>()) {
        return container.kind.is<Kind::Outline>() || container.kind.is<Kind::Paragraph>() ||
               container.kind.is<Kind::OutlineGroup>() || container.kind.is<Kind::Cell>();
    }
    return false;
}

// Returns a copy, so a caller can walk or compare the old list while the element receives a new
// one.
std::vector<ExGuid> children_of(const Element& element) {
    return {element.children.begin(), element.children.end()};
}

void set_children(Element& element, const std::vector<ExGuid>& children) {
    element.children = document::VectorBox<ExGuid>(children);
}

bool lists(const Element& element, const ExGuid& id) {
    return std::ranges::find(element.children, id) != element.children.end();
}

// Drops every occurrence of the id. The element itself stays in the map, where later checks still
// look it up.
void unlist(Element& element, const ExGuid& id) {
    std::vector<ExGuid> children = children_of(element);
    std::erase(children, id);
    set_children(element, children);
}

// Tidies upwards from `start`: emptied outlines and groups go, groups that are an outline's or a
// group's only children dissolve into it.
[[nodiscard]] std::expected<void, Error> tidy(document::ElementMap& working,
                                              const document::ParentMap& parents,
                                              const ExGuid& page, ExGuid c,
                                              std::set<ExGuid>& changed, std::set<ExGuid>& roots) {
    // Each pass either settles the container, moves up to the parent of a removed one, or looks at
    // the same container again after dissolving groups, since the children taken over may
    // themselves all be groups.
    while (true) {
        const Element& container = working.at(c);
        if (container.children.empty()) {
            // These kinds may stand empty, so the tidying ends here.
            if (container.kind.is<Kind::Page>() || container.kind.is<Kind::Paragraph>() ||
                container.kind.is<Kind::Cell>()) {
                return {};
            }
            if (!container.kind.is<Kind::Outline>() && !container.kind.is<Kind::OutlineGroup>()) {
                return fail(EditKind::ContainerCannotBeEmptied);
            }
            if (!deletable(container)) return fail(EditKind::EmptiedContainerCannotBeDeleted);
            ASSIGN_OR_RETURN(auto path, checked_path(working, parents, page, c));
            quillmere_invariant(path.size() >= 2, "an emptied container lies under the page");
            const ExGuid parent = (path)[1];
            unlist(working.at(parent), c);
            // The removed container must not be written as a changed object; its parent, whose
            // list just lost it, is written instead.
            changed.erase(c);
            changed.insert(parent);
            c = parent;
            continue;
        }
        // A child missing from the map counts as no group, which keeps the container as it is.
        const bool groups_only = std::ranges::all_of(container.children, [&](const ExGuid& child) {
            const auto found = working.find(child);
            return found != working.end() && found->second.kind.is<Kind::OutlineGroup>();
        });
        // A paragraph's own level is part of its place as the page reads it, not only its
        // children's: groups dissolved into it would move the paragraph itself, so they stay.
        if (!(container.kind.is<Kind::Outline>() || container.kind.is<Kind::OutlineGroup>()) ||
            !groups_only) {
            return {};
        }
        // Levels add up along the nesting, so dissolving keeps each sum. With a container at level
        // 1 and groups at 2 and 3, the smallest is 2: the container rises to 3, the first group
        // gives way to its children, and the second stays at level 1, as 3 + 1 equals the former 1
        // + 3.
        const unsigned level = level_of(container);
        unsigned smallest = MAX_LEVEL;
        for (const ExGuid& child : container.children) {
            smallest = std::min(smallest, level_of(working.at(child)));
        }
        if (level + smallest > MAX_LEVEL) return fail(EditKind::GroupRemovalExceedsLevels);
        std::vector<ExGuid> listed;
        for (const ExGuid& group : children_of(container)) {
            // Dissolved and kept groups alike join the roots, so that their whole subtrees are
            // checked before anything is written.
            roots.insert(group);
            Element& held = working.at(group);
            if (level_of(held) > smallest) {
                held.level = static_cast<std::uint8_t>(level_of(held) - smallest);
                listed.push_back(group);
                changed.insert(group);
                continue;
            }
            // Only a group that disappears needs to be deletable; one that merely gets a lower
            // level does not.
            if (!deletable(held)) return fail(EditKind::RedundantGroupCannotBeDeleted);
            // The children take the group's place in the list, which keeps the reading order.
            listed.insert(listed.end(), held.children.begin(), held.children.end());
            changed.erase(group);
        }
        Element& edited = working.at(c);
        set_children(edited, listed);
        edited.level = static_cast<std::uint8_t>(level + smallest);
        changed.insert(c);
    }
}

// Starts from the stored object, so that the caller replaces only the properties it sets.
[[nodiscard]] std::expected<write::PropertyObject, Error> editable_copy(
    const active::ActivePage& view, const ExGuid& id) {
    const auto stored = view.revision.objects.find(id);
    quillmere_invariant(stored != view.revision.objects.end(), "a page element has its object");
    return write::PropertyObject::from_object(stored->second);
}

}  // namespace

// Checks only what can be known without a page: identities that are not zero and an author without
// NUL, though an empty author passes. Whether the content and destination lie on the page is left
// to changes.
std::expected<TreeEdit, Error> TreeEdit::create(const ExGuid& content, const TreeTarget& target,
                                                std::string_view author,
                                                const write::RandomSource& random) {
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
    if (all_zero(guid) || all_zero(content.guid) || author.find('\0') != std::string_view::npos) {
        return fail(EditKind::TreeEditNeedsContentAndAuthor);
    }
    if (const auto* move = std::get_if<TreeTarget::Move>(&target.value)) {
        if (all_zero(move->parent.guid) || (move->before && all_zero(move->before->guid))) {
            return fail(EditKind::TreeEditNeedsDestinationOnPage);
        }
    }
    return TreeEdit{content, target, std::string(author), guid};
}

// Climbs until it reaches the page, which is checked like any other step and ends the path. A
// start equal to the page gives a path of one, so callers that need a parent ask for at least two.
// No parent or several is refused, as the way up would be unclear.
std::expected<std::vector<ExGuid>, Error> checked_path(const document::ElementMap& elements,
                                                       const document::ParentMap& parents,
                                                       const ExGuid& page, const ExGuid& start) {
    std::set<ExGuid> visited;
    std::vector<ExGuid> path;
    ExGuid x = start;
    while (true) {
        // Without this check a loop in the parent map would never end.
        if (!visited.insert(x).second) return fail(EditKind::TreeAncestryHasACycle);
        const auto element = elements.find(x);
        if (element == elements.end()) return fail(EditKind::SelectedContentUnavailable);
        if (is_protected(element->second)) return fail(EditKind::TitleOrProtectedContent);
        path.push_back(x);
        if (x == page) return path;
        const auto up = parents.find(x);
        if (up == parents.end() || up->second.size() != 1) {
            return fail(EditKind::TreeContentNeedsOneParent);
        }
        x = up->second.front();
    }
}

std::expected<std::map<ExGuid, write::PropertyObject>, Error> TreeEdit::changes(
    const active::ActivePage& view) const {
    if (view.pages.size() != 1) return fail(EditKind::TreeEditNeedsOneActivePage);
    const ExGuid page = view.pages.front();
    document::ElementMap working = view.document.elements;
    RETURN_IF_ERROR(edit::check_editable(working, view.parents, view.pages, content));
    ASSIGN_OR_RETURN(auto path, checked_path(working, view.parents, page, content));
    if (path.size() < 2) return fail(EditKind::SelectAParagraphOrPageOutline);
    const ExGuid old_parent = (path)[1];
    const Element& moved = working.at(content);
    const bool paragraph = moved.kind.is<Kind::Paragraph>();
    // The recorded parent must hold the content in its child list, since that is the only list the
    // edit changes.
    if (!accepts(working.at(old_parent), moved) || !lists(working.at(old_parent), content)) {
        return fail(EditKind::SelectAParagraphOrPageOutline);
    }
    std::set<ExGuid> changed{old_parent};
    std::set<ExGuid> roots{content};
    const auto* move = std::get_if<TreeTarget::Move>(&target.value);
    if (move != nullptr) {
        ASSIGN_OR_RETURN(auto destination_path,
                         checked_path(working, view.parents, page, move->parent));
        // Finding the content above the destination means the move would hang the subtree below
        // itself and cut it off from the page.
        if (std::ranges::find(destination_path, content) != destination_path.end()) {
            return fail(EditKind::SubtreeCannotMoveInsideItself);
        }
        const Element& destination = working.at(move->parent);
        if (!accepts(destination, working.at(content)) ||
            (move->before && !lists(destination, *move->before))) {
            return fail(EditKind::ChooseCompatibleDestination);
        }
        const std::vector<ExGuid> kept = children_of(destination);
        // This must come before the unlisting, after which the content could no longer be found as
        // its own insertion point.
        if (move->parent == old_parent && move->before == content) return {};
        unlist(working.at(old_parent), content);
        // Read after the unlisting, so a move within one parent does not list the content twice.
        std::vector<ExGuid> listed = children_of(working.at(move->parent));
        auto at = move->before ? std::ranges::find(listed, *move->before) : listed.end();
        listed.insert(at, content);
        set_children(working.at(move->parent), listed);
        // Moving B before C in A, B, C gives A, C and then A, B, C again; nothing changed, so
        // nothing is stamped.
        if (move->parent == old_parent && listed == kept) return {};
        changed.insert(move->parent);
    } else {
        unlist(working.at(old_parent), content);
    }

    RETURN_IF_ERROR(tidy(working, view.parents, page, old_parent, changed, roots));

    // Every element of the moved or deleted subtrees is still on the page and, for a deletion,
    // may go.
    std::vector<ExGuid> stack(roots.begin(), roots.end());
    // Keeps an element reached twice from being walked again, and ends the walk on a cycle.
    std::set<ExGuid> visited;
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        if (!visited.insert(id).second) continue;
        RETURN_IF_ERROR(checked_path(working, view.parents, page, id));
        const Element& element = working.at(id);
        if (move == nullptr && !deletable(element)) {
            return fail(EditKind::SubtreeHoldsUndeletableContent);
        }
        // Content and structure lists are followed as well as children, so an undeletable element
        // nested in them also stops a deletion.
        for (const auto* list : {&element.children, &element.contents, &element.structure}) {
            stack.insert(stack.end(), list->begin(), list->end());
        }
    }

    // view.parents still describes the page before the edit; the stamping below needs the ancestry
    // of the edited elements.
    ASSIGN_OR_RETURN(auto parents, edit::editable_parents(working, page, page));
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const create::ByteVector stamp = edit::u32_value(now.time32);

    std::map<ExGuid, write::PropertyObject> out;
    const ExGuid author_id{guid, AUTHOR_NUMBER};
    if (move != nullptr && paragraph) {
        ASSIGN_OR_RETURN(auto data, create::properties(create::author_properties(author)));
        const auto stored = view.revision.objects.find(author_id);
        if (stored == view.revision.objects.end()) {
            out.insert_or_assign(
                author_id, write::PropertyObject(std::move(data),
                                                 std::make_shared<const revisions::GlobalIdTable>(
                                                     revisions::GlobalIdTable{{0, guid}}),
                                                 create::AUTHOR_JCID));
        } else {
            // The same edit applied again finds its own author object.
            const auto* held = std::get_if<objects::Properties>(&stored->second.data);
            // An object already under this identity is accepted only if its type and bytes match,
            // and is then not written again.
            if (stored->second.jcid != create::AUTHOR_JCID || held == nullptr ||
                !std::ranges::equal(held->bytes, data)) {
                return fail(EditKind::TreeEditIdentityExists);
            }
        }
    }

    // Ancestors shared by several changed containers are collected once. Moving from outline X to
    // outline Y stamps X, Y and the page.
    std::set<ExGuid> stamped;
    for (const ExGuid& id : changed) {
        ASSIGN_OR_RETURN(auto up, checked_path(working, parents, page, id));
        stamped.insert(up.begin(), up.end());
    }
    for (const ExGuid& id : stamped) {
        ASSIGN_OR_RETURN(auto copy, editable_copy(view, id));
        create::PropertyList list;
        // Mere ancestors get the new time only; their child lists and levels are untouched.
        if (changed.contains(id)) {
            const Element& element = working.at(id);
            create::ByteVector references;
            for (const ExGuid& child : element.children) {
                // References are made through the same copy that will store them, in child order.
                ASSIGN_OR_RETURN(auto compact, copy.reference(child));
                const create::ByteVector bytes = edit::u32_value(compact);
                references.insert(references.end(), bytes.begin(), bytes.end());
            }
            list.push_back({property::ELEMENT_CHILD_NODES, std::move(references)});
            if (element.level)
                list.push_back({property::OUTLINE_ELEMENT_CHILD_LEVEL, {*element.level}});
        }
        list.push_back({LAST_MODIFIED, stamp});
        RETURN_IF_ERROR(copy.set(list));
        out.insert_or_assign(id, std::move(copy));
    }

    // The moved paragraph is never among the stamped elements, because neither parent lies below
    // it, so it gets its own copy here.
    if (move != nullptr && paragraph) {
        ASSIGN_OR_RETURN(auto copy, editable_copy(view, content));
        ASSIGN_OR_RETURN(auto compact, copy.reference(author_id));
        RETURN_IF_ERROR(
            copy.set({{AUTHOR_RECENT, edit::u32_value(compact)}, {LAST_MODIFIED, stamp}}));
        out.insert_or_assign(content, std::move(copy));
    }

    // Comes last, because it needs the edited elements, which are moved away here, and the objects
    // gathered so far.
    document::Revision document = view.document.clone();
    document.elements = std::move(working);
    RETURN_IF_ERROR(edit::update_title(view, std::move(document), out));
    return out;
}

}  // namespace onestore::tree
