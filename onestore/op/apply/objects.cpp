/*
 * Makes objects for the page and hooks them into it, works out the property edits for a changed
 * picture layout, and tells a picture's file type from its leading bytes. hold and contain follow
 * the same order: take a reference index from the table of the object that will hold it, set it as
 * a property, and only then enter the result in the change set, so a failure on the way adds
 * nothing to that set. layout_values and picture_extension change nothing and only return what to
 * write.
 */
#include "onestore/op/apply/objects.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/result/try.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using store::WriteKind;
using store::EditKind;

// Keeps the low 26 bits of a property ID, its number; the bits above hold the type and a boolean's
// value.
constexpr std::uint32_t NUMBER_MASK = 0x3FFFFFF;
// A boolean property carries its value in this bit of its ID and has no data bytes.
constexpr std::uint32_t TRUE_BIT = 0x80000000;
// Half an inch, at 72 points to the inch.
constexpr float POINTS_PER_HALF_INCH = 36.0F;

[[nodiscard]] std::unexpected<Error> refuse(ErrorKind kind) {
    return std::unexpected(Error{kind, 0});
}

// Copies from the stored revision and does not look at changes waiting in a change set.
[[nodiscard]] std::expected<write::PropertyObject, Error> stored_copy(
    const active::ActivePage& live, const revisions::ExGuid& id) {
    const auto stored = live.revision.objects.find(id);
    if (stored == live.revision.objects.end()) {
        return refuse(WriteKind::ObjectLacksEditableProperties);
    }
    return write::PropertyObject::from_object(stored->second);
}

// Low byte first: 0x00020001 becomes 01 00 02 00.
create::ByteVector le32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// 72 points become 2.0.
create::ByteVector half_inches(float points) {
    return edit::f32_value(points / POINTS_PER_HALF_INCH);
}

// The length is compared first, so a payload shorter than `lead` gives false and is not read past
// its end.
bool starts_with(std::span<const std::uint8_t> bytes, std::initializer_list<std::uint8_t> lead) {
    return bytes.size() >= lead.size() && std::equal(lead.begin(), lead.end(), bytes.begin());
}

// Infinity and NaN fail here along with zero and negative values.
bool positive(float value) {
    return std::isfinite(value) && value > 0.0F;
}

}  // namespace

// With a target, the object becomes its only content child, replacing any reference held there.
// Without one, the object goes to the end of the page's child list. The holder is copied from the
// stored revision, so an earlier entry for it in `changes` is replaced, not extended.
std::expected<void, store::Error> hold(const active::ActivePage& live, edit::ChangeSet& changes,
                                       const revisions::ExGuid& object,
                                       const std::optional<revisions::ExGuid>& target,
                                       std::uint32_t time) {
    if (target) {
        ASSIGN_OR_RETURN(auto holder, stored_copy(live, *target));
        ASSIGN_OR_RETURN(auto reference, holder.reference(object));
        if (auto set = holder.set({{property::CONTENT_CHILD_NODES, le32(reference)},
                                    {edit::LAST_MODIFIED_TIME, le32(time)}});
            !set) {
            return set;
        }
        changes.insert_or_assign(*target, std::move(holder));
        return {};
    }

    // With no target to say where the object belongs, the page must be the only one active.
    if (live.pages.size() != 1) return refuse(ModelKind::ChooseOneActivePage);
    const revisions::ExGuid page = live.pages.front();
    ASSIGN_OR_RETURN(auto node, stored_copy(live, page));
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(node.data));
    create::ByteVector list;
    // Matched by number: the same property under another type is a broken list, not no list.
    const auto& top = sets.sets.front();
    const auto stored = std::ranges::find_if(top, [](const properties::Property& p) {
        return p.number() == (property::ELEMENT_CHILD_NODES & NUMBER_MASK);
    });
    if (stored != top.end()) {
        // A list that cannot be read as object references is refused, because writing a new one
        // over it would lose the page's children. A missing list is fine and leaves `list` empty,
        // so the object becomes the first entry.
        const auto* references = std::get_if<properties::References>(&stored->value);
        if (stored->kind() != properties::type::OBJECT_IDS || references == nullptr ||
            references->stream != properties::ReferenceStream::Objects) {
            return refuse(EditKind::PageHasInvalidChildList);
        }
        list.assign(references->ids.begin(), references->ids.end());
    }
    // The entries already in `list` are indexes into this same node's table, so they are kept as
    // they are and the new one adds four bytes after them.
    ASSIGN_OR_RETURN(auto reference, node.reference(object));
    const create::ByteVector entry = le32(reference);
    list.insert(list.end(), entry.begin(), entry.end());
    if (auto set = node.set({{property::ELEMENT_CHILD_NODES, std::move(list)},
                              {edit::LAST_MODIFIED_TIME, le32(time)}});
        !set) {
        return set;
    }
    changes.insert_or_assign(page, std::move(node));
    return {};
}

// Compares the two layouts and returns only the edits the difference needs; equal layouts give
// nothing to set or remove. Position, size and reserved width are judged separately, but a refusal
// in one refuses the whole change.
std::expected<LayoutValues, store::Error> layout_values(const document::Layout& before,
                                                        const document::Layout& after) {
    LayoutValues out;

    // A position can be added or moved but not taken away.
    if (!after.x && before.x) return refuse(EditKind::PicturePositionNeedsBothCoordinates);
    if (!(after.x == before.x) || !(after.y == before.y)) {
        if (!after.x || !after.y) return refuse(EditKind::PicturePositionNeedsBothCoordinates);
        // NaN is unequal even to itself, so a NaN coordinate enters this branch also when nothing
        // else moved, and it is refused here.
        if (!std::isfinite(*after.x) || !std::isfinite(*after.y)) {
            return refuse(EditKind::PicturePositionMustBeFinite);
        }
        out.set.push_back({property::OFFSET_FROM_PARENT_HORIZ, half_inches(*after.x)});
        out.set.push_back({property::OFFSET_FROM_PARENT_VERT, half_inches(*after.y)});
    }

    // Width, height and the set-by-user flag are written or removed as one, so a single outcome
    // covers all three.
    enum class Size { Kept, Written, Removed };
    Size size = Size::Kept;
    const auto& w = after.max_width;
    const auto& h = after.max_height;
    // A new width rewrites the whole size: going from 100 x 50 to 200 x 50 points writes the
    // height again too.
    if (w && !(w == before.max_width)) {
        if (!h) return refuse(EditKind::PictureSizeNeedsBothDimensions);
        size = Size::Written;
    } else if (!w && before.max_width) {
        if (h) return refuse(EditKind::PictureSizeNeedsBothDimensions);
        // Here the width is the same as before, present or absent. With a size present, a change
        // of the flag alone is enough to write it again.
        size = Size::Removed;
    } else if (!(h == before.max_height) || after.width_set_by_user != before.width_set_by_user) {
        if (w) {
            size = Size::Written;
        } else if (!h) {
            size = Size::Removed;
        } else {
            return refuse(EditKind::PictureSizeNeedsBothDimensions);
        }
    }
    if (size == Size::Written) {
        if (!positive(*w) || !positive(*h)) return refuse(EditKind::PictureSizeMustBePositive);
        // An unset flag counts as false and is written as an explicit false.
        const bool by_user = after.width_set_by_user == true;
        out.set.push_back({property::LAYOUT_MAX_WIDTH, half_inches(*w)});
        out.set.push_back({property::LAYOUT_MAX_HEIGHT, half_inches(*h)});
        out.set.push_back({by_user ? property::IS_LAYOUT_SIZE_SET_BY_USER | TRUE_BIT
                                   : property::IS_LAYOUT_SIZE_SET_BY_USER,
                           {}});
    } else if (size == Size::Removed) {
        out.remove = {property::LAYOUT_MAX_WIDTH, property::LAYOUT_MAX_HEIGHT,
                      property::IS_LAYOUT_SIZE_SET_BY_USER};
    }

    // A reserved width may be present as long as it stays the same; only a change is refused.
    if (!(after.reserved_width == before.reserved_width)) {
        return refuse(EditKind::PictureHasNoReservedWidth);
    }
    return out;
}

// Creates the container object that refers to the payload and points `property` of `node` at it.
// Only the container is entered in `changes`; `node` is edited in place, and the caller has to
// store it.
std::expected<void, store::Error> contain(edit::ChangeSet& changes, write::PropertyObject& node,
                                          std::uint32_t property,
                                          const revisions::ExGuid& container,
                                          const revisions::Guid& payload,
                                          std::string_view extension, std::uint32_t jcid) {
    ASSIGN_OR_RETURN(
        auto file, write::PropertyObject::file(container.guid, content::payload_reference(payload),
                                               extension));
    // file() is not given the JCID, so it is set before the object is stored.
    file.jcid = jcid;
    ASSIGN_OR_RETURN(auto reference, node.reference(container));
    if (auto set = node.set({{property, le32(reference)}}); !set) return set;
    changes.insert_or_assign(container, std::move(file));
    return {};
}

// Checks the first four of the eight signature bytes: 89 and the letters PNG.
bool is_png(std::span<const std::uint8_t> bytes) {
    return starts_with(bytes, {0x89, 0x50, 0x4E, 0x47});
}

// Goes by the content alone; no file name is consulted. The first group is recognized whatever the
// flags say, the second only when `shown` is set, and `printed` matters only together with it. No
// match gives nullopt.
std::optional<std::string_view> picture_extension(std::span<const std::uint8_t> payload, bool shown,
                                                  bool printed) {
    if (is_png(payload)) return ".png";
    if (starts_with(payload, {0xFF, 0xD8, 0xFF})) return ".jpg";
    if (starts_with(payload, {0x42, 0x4D})) return ".bmp";
    if (starts_with(payload, {0x47, 0x49, 0x46, 0x38})) return ".gif";
    // TIFF has two byte orders: "II" marks little-endian and "MM" big-endian, and the number 42
    // that follows is stored accordingly.
    if (starts_with(payload, {0x49, 0x49, 0x2A, 0x00}) ||
        starts_with(payload, {0x4D, 0x4D, 0x00, 0x2A})) {
        return ".tif";
    }
    // The kinds below are not drawn here: the desktop program keeps them only beside the PNG
    // raster it shows in their place.
    if (!shown) return std::nullopt;
    // These bytes open any ZIP archive, so they cannot prove XPS by themselves; `printed` has to
    // vouch for the rest.
    if (printed && starts_with(payload, {0x50, 0x4B, 0x03, 0x04})) return ".xps";
    // An enhanced metafile opens with its header record (type 1) whose signature lies at 40.
    if (starts_with(payload, {0x01, 0x00, 0x00, 0x00}) && payload.size() >= 44 &&
        starts_with(payload.subspan(40), {0x20, 0x45, 0x4D, 0x46})) {
        // The length test comes before subspan(40), which needs at least 40 bytes; 44 is 40 plus
        // the four signature bytes.
        return ".emf";
    }
    // The first pattern is the placeable header; the other two are plain metafile headers of type
    // 1 and 2, each with a header size of 9 words.
    if (starts_with(payload, {0xD7, 0xCD, 0xC6, 0x9A}) ||
        starts_with(payload, {0x01, 0x00, 0x09, 0x00}) ||
        starts_with(payload, {0x02, 0x00, 0x09, 0x00})) {
        return ".wmf";
    }
    return std::nullopt;
}

// The table is built with the object's own GUID at index 0, so its identity is there from the
// start.
std::expected<write::PropertyObject, store::Error> new_object(const revisions::ExGuid& id,
                                                              const create::PropertyList& list,
                                                              std::uint32_t jcid) {
    ASSIGN_OR_RETURN(auto bytes, create::properties(list));
    return write::PropertyObject(
        std::move(bytes),
        std::make_shared<const revisions::GlobalIdTable>(revisions::GlobalIdTable{{0, id.guid}}),
        jcid);
}

}  // namespace onestore::op::apply
