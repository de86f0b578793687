// The change set of one layout edit: the target's properties set, the edit time stamped on it and
// its ancestors, and, after a move, the page's cached titles, which follow reading order.

#include <algorithm>
#include <bit>
#include <cmath>
#include <set>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::outline {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using revisions::ExGuid;
using store::Error;
using ErrorKind = store::Kind;
using store::EditKind;
using create::ByteVector;

// Set beside a position the first time an object is moved.
// Marks, with their value bits set, of content the title and the layout keep fixed.
constexpr float MINIMUM_WIDTH = 36.0f;

using store::fail;

bool protected_mark(const Element& element) {
    return edit::holds_mark(element,
                            {property::CANNOT_BE_SELECTED_TRUE, property::IS_TITLE_TEXT_TRUE,
                             property::DESCENDANTS_CANNOT_BE_MOVED_TRUE});
}

// The properties to store, together with the error to report when the target is the wrong kind of
// object for them, so that the choice by variant is made once.
struct Properties {
    create::PropertyList list;
    ErrorKind misplaced = EditKind::SelectAnObjectOnThePage;
};

// Checks the values before any page data is looked at. Lengths are stored in units of 36 points:
// an x of 72 becomes 2.0, and the minimum width of 36 becomes 1.0.
[[nodiscard]] std::expected<Properties, Error> properties_of(const OutlineEdit::Value& value) {
    if (const auto* position = std::get_if<OutlineEdit::Position>(&value)) {
        if (!std::isfinite(position->x) || !std::isfinite(position->y)) {
            return fail(EditKind::OutlineCoordinatesMustBeFinite);
        }
        return Properties{
            {{property::OFFSET_FROM_PARENT_HORIZ, edit::f32_value(position->x / 36.0f)},
             {property::OFFSET_FROM_PARENT_VERT, edit::f32_value(position->y / 36.0f)}},
            EditKind::SelectAnObjectOnThePage};
    }
    if (const auto* width = std::get_if<OutlineEdit::Width>(&value)) {
        // The finite test is needed beside the comparison, since NaN < 36 is false and would
        // otherwise pass, as would positive infinity.
        if (!std::isfinite(width->points) || width->points < MINIMUM_WIDTH) {
            return fail(EditKind::OutlineWidthOutOfRange);
        }
        // A boolean property keeps its value in the top bit of its id, which is why the entry
        // below has no bytes.
        const std::uint32_t flag = width->user_set
                                       ? property::IS_LAYOUT_SIZE_SET_BY_USER | 0x80000000u
                                       : property::IS_LAYOUT_SIZE_SET_BY_USER;
        return Properties{
            {{property::LAYOUT_MAX_WIDTH, edit::f32_value(width->points / 36.0f)}, {flag, {}}},
            EditKind::SelectAnOutlineOnThePage};
    }
    // `Collapsed` is the one alternative left; a further one added to the variant would make this
    // `std::get` throw until it gets a branch of its own.
    const auto& collapsed = std::get<OutlineEdit::Collapsed>(value);
    return Properties{
        {{property::IS_COLLAPSED, {static_cast<std::uint8_t>(collapsed.value ? 1 : 0)}}},
        EditKind::SelectAParagraphToCollapse};
}

}  // namespace

// Works in two halves: the checks first, each returning its own error, then copies of the stored
// objects with the new properties and stamps. The view is only read, so a failure at any step
// leaves nothing half changed.
std::expected<edit::ChangeSet, Error> OutlineEdit::changes(const active::ActivePage& view,
                                                           const ExGuid& target) const {
    // 1 to 4: the properties, the page, the gate, the kind of target.
    ASSIGN_OR_RETURN(auto props, properties_of(value));
    if (view.pages.size() != 1) return fail(EditKind::OutlineEditNeedsOneActivePage);
    const ExGuid& page = view.pages.front();
    RETURN_IF_ERROR(edit::check_editable(view.document.elements, view.parents, view.pages, target));
    const Element& element = view.document.elements.at(target);
    const bool position = std::holds_alternative<Position>(value);
    // A paragraph may sit at any depth, so collapsing does not ask for the page as direct parent;
    // the ancestry walk below still applies.
    if (std::holds_alternative<Collapsed>(value)) {
        if (!element.kind.is<Kind::Paragraph>()) return fail(props.misplaced);
    } else {
        // Outlines take both a position and a width; ink and attachments can only be moved.
        const bool kind =
            element.kind.is<Kind::Outline>() ||
            (position && (element.kind.is<Kind::Ink>() || element.kind.is<Kind::Attachment>()));
        const auto up = view.parents.find(target);
        const auto& page_children = view.document.elements.at(page).children;
        // The link must hold in both directions: the page is the sole recorded parent of the
        // target, and the page lists the target among its children.
        const bool on_page = up != view.parents.end() && up->second.size() == 1 &&
                             up->second.front() == page &&
                             std::ranges::find(page_children, target) != page_children.end();
        if (!kind || !on_page) return fail(props.misplaced);
    }

    // 5: one parent all the way up, nothing of the title or fixed in place.
    std::set<ExGuid> visited;
    // Walks upward from the target. `visited` serves twice: it detects cycles here and later names
    // the objects to stamp, the target included.
    std::vector<ExGuid> stack{target};
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // With A under B and B under A, the walk takes A, B, then A again and stops here; without
        // this test it would not end.
        if (!visited.insert(id).second) return fail(EditKind::OutlineAncestryHasACycle);
        const auto up = view.parents.find(id);
        // The page is exempt and may have no recorded parent, which ends the walk. Any other
        // object on the path needs exactly one, so orphaned or shared content is refused.
        if (id != page && (up == view.parents.end() || up->second.size() != 1)) {
            return fail(EditKind::OutlineContentNeedsOneParent);
        }
        // The target itself goes through this test too, as it is the first id on the stack.
        const Element& ancestor = view.document.elements.at(id);
        if (ancestor.kind.is<Kind::Title>() || protected_mark(ancestor)) {
            return fail(EditKind::TitleOrProtectedOutline);
        }
        if (up != view.parents.end())
            stack.insert(stack.end(), up->second.begin(), up->second.end());
    }

    // 6 to 10: the target's copy, unchanged or stamped, and every ancestor stamped.
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    // The time is read once, so the target and its ancestors carry the same stamp.
    const ByteVector stamp = edit::u32_value(now.time32);
    const objects::Object& stored = view.revision.objects.at(target);
    ASSIGN_OR_RETURN(auto copy, write::PropertyObject::from_object(stored));
    RETURN_IF_ERROR(copy.set(props.list));
    // A new width replaces the reserved one. Removing it before the comparison below means that
    // its removal alone already counts as a change.
    if (std::holds_alternative<Width>(value)) {
        const std::uint32_t removed[] = {property::LAYOUT_OUTLINE_RESERVED_WIDTH};
        RETURN_IF_ERROR(copy.remove(removed));
    }
    const auto* bytes = std::get_if<objects::Properties>(&stored.data);
    quillmere_invariant(bytes != nullptr, "an editable copy comes from a property set");
    // Must come before the stamp, which could make the copy differ by itself. Setting a value the
    // object already has returns an empty set, and no ancestor is stamped.
    if (std::ranges::equal(copy.data, bytes->bytes)) return edit::ChangeSet{};
    RETURN_IF_ERROR(copy.set({{create::stamp::LAST_MODIFIED_TIME, stamp}}));
    if (position) {
        ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(copy.data));
        // An origin already stored is kept. Since this follows the comparison, a missing origin
        // alone does not turn an unchanged position into an edit.
        if (edit::own_property(sets, property::PAGE_MARGIN_ORIGIN_X) == nullptr) {
            RETURN_IF_ERROR(copy.set({{property::PAGE_MARGIN_ORIGIN_X, edit::f32_value(1.0f)},
                                      {property::PAGE_MARGIN_ORIGIN_Y, edit::f32_value(0.4f)}}));
        }
    }
    edit::ChangeSet changes;
    changes.emplace(target, std::move(copy));
    for (const ExGuid& id : visited) {
        // The target's copy is already in the set with its new properties; only the others need a
        // copy with just the stamp.
        if (id == target) continue;
        ASSIGN_OR_RETURN(auto ancestor,
                         write::PropertyObject::from_object(view.revision.objects.at(id)));
        RETURN_IF_ERROR(ancestor.set({{create::stamp::LAST_MODIFIED_TIME, stamp}}));
        changes.emplace(id, std::move(ancestor));
    }

    // 11: a move changes reading order, and so perhaps the automatic title.
    if (position) {
        // Runs last, when `changes` already holds the moved target with its new offsets. Width and
        // collapse edits skip it.
        RETURN_IF_ERROR(edit::update_title(view, view.document.clone(), changes));
    }
    return changes;
}

}  // namespace onestore::outline
