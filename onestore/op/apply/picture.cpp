// Pictures: a new one stored with its payload (and the PNG raster shown in its place) beside the
// section, its node pointed at both and held by its paragraph or the page; a stored one moved,
// resized and given or relieved of its alternative text in place.

#include <algorithm>
#include <array>
#include <cmath>

#include "base/result/try.hpp"
#include "onestore/op/apply/objects.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;
using ErrorKind = store::Kind;
using store::EditKind;

constexpr std::uint32_t XPS_FILE_JCID = store::object_kind::XPS_FILE_DATA;
// A boolean property has no value bytes; its value is this top bit of the property id itself.
constexpr std::uint32_t TRUE_BIT = 0x80000000;
constexpr std::uint32_t ENGLISH = 1033;

// The ids that may accompany a picture's text. The list is closed: append_stored refuses an entry
// whose id is not here instead of dropping it.
constexpr std::array<std::uint32_t, 2> TEXT_STORED = {0x1C001D61, 0x10001CFE};
constexpr std::array<std::uint32_t, 6> PRINTOUT_STORED = {0x1C001DD7, 0x1C001DFB, 0x1C001DFC,
                                                          0x14003480, 0x14003481, 0x1C001D84};

[[nodiscard]] std::unexpected<OpError> unsupported(std::string_view sentence) {
    return std::unexpected(OpError::unsupported(sentence));
}

// The empty second member is the value: with id 0x08000001, true gives 0x88000001 and false leaves
// the id as it is.
create::PropertyEntry flag(std::uint32_t id, bool value) {
    return {value ? id | TRUE_BIT : id, {}};
}

// A value of a fixed-size type must have that size: the encoder takes no other.
bool fits_its_type(const page::StoredProperty& entry) {
    // The type sits in bits 26 to 30 of the id, so the mask also drops the boolean bit above them:
    // 0x14003480 gives 5 and 0x1C001D61 gives 7.
    const std::uint32_t kind = (entry.id >> 26) & 0x1F;
    // Types outside the fixed-size range have no single size to compare with, so they pass.
    if (kind < properties::type::ONE_BYTE || kind > properties::type::EIGHT_BYTES) return true;
    // The size doubles with each type from ONE_BYTE on: 1, 2, 4, then 8 bytes. Two types above
    // ONE_BYTE means 1 << 2, so exactly 4 bytes.
    return entry.value.size() == std::size_t{1} << (kind - properties::type::ONE_BYTE);
}

// The stored properties carried as given, each named among `known` and of its type's size.
[[nodiscard]] std::expected<void, store::Error> append_stored(
    create::PropertyList& list, std::span<const page::StoredProperty> stored,
    std::span<const std::uint32_t> known, ErrorKind unknown) {
    // Entries ahead of a refused one are already in `list` by then, so a caller must give up the
    // list on error, as both callers here do. An empty `stored` adds nothing and succeeds.
    for (const auto& entry : stored) {
        if (std::ranges::find(known, entry.id) == known.end() || !fits_its_type(entry)) {
            return std::unexpected(store::Error{unknown, 0});
        }
        list.push_back({entry.id, entry.value});
    }
    return {};
}

// Copies the payload, since the commit takes over its own bytes while the image is only lent. The
// payload must not be null; both uses check that first.
std::vector<std::uint8_t> bytes_of(const page::Payload& payload) {
    return {payload->begin(), payload->end()};
}

}  // namespace

// Builds the node, its containers and its holder in `changes` and the payloads in `files`, then
// hands everything to one commit at the end. A refusal on the way hands over nothing.
Result Writer::picture(const page::Image& image, const std::optional<ExGuid>& target) {
    if (!image.bytes) return unsupported("A new picture needs its payload");
    if (!image.tags.empty()) return unsupported("Set a picture's tags with their own op");
    // A node written over a stored object would lose that object; one deleted may come back.
    if (auto unused = free(image.id, IMAGE_NODE_JCID); !unused) return unused;

    // `a` identifies the container object and `b` is the name its payload is stored under; `c` and
    // `d` play the same two parts for the shown raster.
    auto a = write::fresh_guid(random);
    if (!a) return store_refusal(a.error());
    auto b = write::fresh_guid(random);
    if (!b) return store_refusal(b.error());
    std::optional<revisions::Guid> c;
    std::optional<revisions::Guid> d;
    // `c` and `d` hold a value exactly when there is a raster, which is what lets the later steps
    // dereference them under the same condition.
    if (image.display) {
        auto drawn = write::fresh_guid(random);
        if (!drawn) return store_refusal(drawn.error());
        c = *drawn;
        drawn = write::fresh_guid(random);
        if (!drawn) return store_refusal(drawn.error());
        d = *drawn;
    }

    ASSIGN_OR_RETURN(auto view, live());

    const auto extension =
        picture_extension(*image.bytes, image.display != nullptr, image.printout.has_value());
    if (!extension) return store_refusal(EditKind::ChooseAPictureKind);
    if (image.display && !is_png(*image.display)) {
        return store_refusal(EditKind::ShownRasterIsAPng);
    }

    // One time serves both the node and its holder, so their modification times agree.
    auto now = create::current_timestamps();
    if (!now) return store_refusal(now.error());

    create::PropertyList list{{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}};
    if (image.size) {
        // The finite test is needed beside the comparison because positive infinity is greater
        // than zero; NaN, zero and negative sizes are refused too.
        if (!(std::isfinite(image.size->width) && image.size->width > 0.0F) ||
            !(std::isfinite(image.size->height) && image.size->height > 0.0F)) {
            return store_refusal(EditKind::PictureSizeMustBePositive);
        }
        // The stored number is one thirty-sixth of the given one: a width of 144 is written as
        // 4.0.
        list.push_back({property::PICTURE_WIDTH, edit::f32_value(image.size->width / 36.0F)});
        list.push_back({property::PICTURE_HEIGHT, edit::f32_value(image.size->height / 36.0F)});
    }
    // Compared with an empty layout, whatever the image sets counts as new and there is nothing to
    // take away, so only `set` is used.
    auto layout = layout_values(document::Layout{}, image.layout);
    if (!layout) return store_refusal(layout.error());
    list.insert(list.end(), layout->set.begin(), layout->set.end());
    if (image.alt) list.push_back({property::IMAGE_ALT_TEXT, create::string(*image.alt)});
    if (image.link) list.push_back({property::WZ_HYPERLINK_URL, create::string(*image.link)});
    if (image.text) {
        list.push_back({property::RICH_EDIT_TEXT_UNICODE, create::string(image.text->text)});
        if (auto kept = append_stored(list, image.text->stored, TEXT_STORED,
                                      EditKind::PictureTextStoresKnownProperties);
            !kept) {
            return store_refusal(kept.error());
        }
    }
    // Written only when true, unlike the printed flag below, which is stored with either value.
    if (image.background) list.push_back(flag(property::IS_BACKGROUND, true));
    list.push_back({property::LANGUAGE_ID, edit::u32_value(ENGLISH)});
    list.push_back(flag(property::IS_PRINTED, image.printout.has_value()));
    if (image.printout) {
        list.push_back({property::PRINTOUT_PAGE, edit::u32_value(image.printout->page)});
        if (auto kept = append_stored(list, image.printout->stored, PRINTOUT_STORED,
                                      EditKind::PrintoutStoresKnownProperties);
            !kept) {
            return store_refusal(kept.error());
        }
    }

    // The property list must be complete here, because the node is built from it; after this only
    // the container references are added.
    auto made = new_object(image.id, list, IMAGE_NODE_JCID);
    if (!made) return store_refusal(made.error());
    write::PropertyObject node = std::move(*made);
    Changes changes;
    // Adds the container to `changes` and its reference to `node`, so it has to run before the
    // node is moved away. An XPS payload gets a container kind of its own.
    if (auto held =
            contain(changes, node, property::PICTURE_CONTAINER, ExGuid{*a, 1}, *b, *extension,
                    *extension == ".xps" ? XPS_FILE_JCID : write::FILE_DATA_JCID);
        !held) {
        return store_refusal(held.error());
    }
    if (image.display) {
        // The extension can be fixed because the raster was already checked to begin as a PNG.
        if (auto shown = contain(changes, node, property::WEB_PICTURE_CONTAINER14, ExGuid{*c, 1},
                                 *d, ".png", write::FILE_DATA_JCID);
            !shown) {
            return store_refusal(shown.error());
        }
    }
    changes.emplace(image.id, std::move(node));
    if (auto holding = hold(*view, changes, image.id, target, now->time32); !holding) {
        return store_refusal(holding.error());
    }

    // Each payload goes under the same GUID its container was given above; with another one the
    // container would name a payload that is not there.
    Files files{{*b, bytes_of(image.bytes)}};
    if (image.display) files.emplace_back(*d, bytes_of(image.display));
    return commit(std::move(changes), std::move(files));
}

// The op states the whole wanted layout and alternative text, not a change to them, so the stored
// picture is read first and only the difference is written.
Result Writer::picture(const PageOp::Picture& op) {
    if (auto found = target(op.picture); !found) return found;
    ASSIGN_OR_RETURN(auto view, live());
    const auto& element = (view)->document.elements.at(op.picture);
    if (!element.kind.is<Kind::Image>()) return unsupported("Select a picture");
    auto stored = page::Image::read((view)->document, op.picture, element);
    if (!stored) return store_refusal(stored.error());

    return write([&](const active::ActivePage& live) -> std::expected<Changes, OpError> {
        auto now = create::current_timestamps();
        if (!now) return store_refusal(now.error());
        // The time is in the list from the start, so it is renewed even when layout and text turn
        // out equal.
        create::PropertyList set{{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}};
        auto layout = layout_values(stored->layout, op.layout);
        if (!layout) return store_refusal(layout.error());
        set.insert(set.end(), layout->set.begin(), layout->set.end());
        std::vector<std::uint32_t> remove = std::move(layout->remove);
        // With "cat" stored, "dog" is set, "cat" again writes nothing, and no text removes the
        // property. An empty text is still a text: it is set, not removed.
        if (op.alt && !(stored->alt && *stored->alt == *op.alt)) {
            set.push_back({property::IMAGE_ALT_TEXT, create::string(*op.alt)});
        } else if (!op.alt && stored->alt) {
            remove.push_back(property::IMAGE_ALT_TEXT);
        }
        // Editing a copy of the live object keeps the properties named in neither list, such as
        // the container references.
        ASSIGN_OR_RETURN(auto object, editable_copy(live, op.picture));
        if (auto removed = object.remove(remove); !removed) return store_refusal(removed.error());
        if (auto written = object.set(set); !written) return store_refusal(written.error());
        Changes changes;
        // The picture keeps its identity, so its holder needs no entry here.
        changes.emplace(op.picture, std::move(object));
        return changes;
    });
}

}  // namespace onestore::op::apply
