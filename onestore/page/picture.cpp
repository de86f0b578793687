/*
 * Builds the page model's images and attachments from stored elements. Both read functions take
 * typed values from the element's kind and follow its references to the file elements that hold
 * the bytes. Image reading also scans the element's own fields for the display picture, the
 * printout details and the recognized text. References are resolved before the result is filled,
 * so a broken one ends the read with an error rather than a partial object.
 */
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/page/own_fields.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {

namespace {

namespace property = store::property;

using document::Element;
using document::Field;
using document::Kind;
using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;

namespace kept {
// What describes a printout, carried so that writing the picture back keeps it.
inline constexpr std::uint32_t PRINTOUT[] = {0x1C001DD7, 0x1C001DFB, 0x1C001DFC,
                                             0x14003480, 0x14003481, 0x1C001D84};
// Only entries stored as bytes are copied by stored_among; one of these identifiers with another
// value type is left out.
inline constexpr std::uint32_t RECOGNIZED[] = {0x1C001D61, 0x10001CFE};
}  // namespace kept

// Recording kinds. A recording that says nothing and whose name does not tell counts as audio.
inline constexpr std::uint32_t AUDIO = 1;
inline constexpr std::uint32_t VIDEO = 2;

// The sentences of one reader's payload lookup.
struct Lookup {
    // Reported when the reference names an element that the revision does not hold.
    ErrorKind missing;
    // Reported when the element exists but is not a file.
    ErrorKind wrong_type;
};
inline constexpr Lookup PICTURE_DATA{ModelKind::MissingCanvasImageData,
                                     ModelKind::CanvasImageDataHasTheWrongType};
inline constexpr Lookup ATTACHMENT_DATA{ModelKind::MissingCanvasAttachmentData,
                                        ModelKind::CanvasAttachmentDataHasTheWrongType};

// Returns null for a field of another value type. The pointer leads into the field, so it is valid
// only while the element is.
const std::span<const std::uint8_t>* bytes_of(const Field& field) {
    const auto* bytes = std::get_if<Field::Bytes>(&field.value);
    return bytes == nullptr ? nullptr : &bytes->bytes;
}

// The first byte value of `id`, of exactly `size` bytes when a size is given.
std::optional<std::span<const std::uint8_t>> first_bytes(
    const Element& element, std::uint32_t id, std::optional<std::size_t> size = std::nullopt) {
    for (const auto& field : own_fields(element)) {
        // A match of the wrong type or length does not end the search. With a size of 4, a first
        // field of 2 bytes is passed over and a later one of 4 bytes is returned.
        if (field.id != id) continue;
        const auto* bytes = bytes_of(field);
        if (bytes != nullptr && (!size || bytes->size() == *size)) {
            return *bytes;
        }
    }
    return std::nullopt;
}

// Copies of every byte-valued property among `ids`, in stored order.
std::vector<StoredProperty> stored_among(const Element& element,
                                         std::span<const std::uint32_t> ids) {
    std::vector<StoredProperty> out;
    for (const auto& field : own_fields(element)) {
        // The element's fields drive the loop, not the list of identifiers, so stored order is
        // kept and repeated properties are all copied.
        if (std::find(ids.begin(), ids.end(), field.id) == ids.end()) continue;
        if (const auto* bytes = bytes_of(field)) {
            out.push_back(StoredProperty{field.id, {bytes->begin(), bytes->end()}});
        }
    }
    return out;
}

// The bytes of the file element `id` names, viewed where the revision keeps them. No reference
// and a file kept outside the store both give no bytes.
[[nodiscard]] std::expected<Payload, Error> payload(const document::Revision& revision,
                                                    const std::optional<ExGuid>& id,
                                                    const Lookup& lookup) {
    // An absent reference is a normal state and gives an empty payload, whereas a reference that
    // leads nowhere is an error.
    if (!id) return Payload{};
    const auto found = revision.elements.find(*id);
    if (found == revision.elements.end()) return std::unexpected(Error{lookup.missing, 0});
    const auto* file = found->second.kind.get<Kind::File>();
    if (file == nullptr) return std::unexpected(Error{lookup.wrong_type, 0});
    if (!file->payload) return Payload{};
    // The revision's backing goes along with the view, because the bytes belong to the revision
    // and are not copied here.
    return share_payload(revision.backing, *file->payload);
}

// Takes the first identifier of the first matching property that lists any. An empty list is
// skipped, and further identifiers are ignored.
std::optional<ExGuid> display_reference(const Element& element) {
    for (const auto& field : own_fields(element)) {
        if (field.id != property::WEB_PICTURE_CONTAINER14) continue;
        const auto* objects = std::get_if<Field::Objects>(&field.value);
        if (objects != nullptr && !objects->ids.empty()) return objects->ids.front();
    }
    return std::nullopt;
}

// Half a size counts as none: a width of 120 without a height gives no size at all.
std::optional<Size> both(const std::optional<float>& width, const std::optional<float>& height) {
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

Printout read_printout(const Element& element, const Kind::Image& image) {
    Printout out;
    // The length of exactly 4 is required because load_u32 gets only a pointer and reads four
    // bytes. Without such a value the page keeps its default.
    if (const auto page = first_bytes(element, property::PRINTOUT_PAGE, 4)) {
        out.page = bytes::load_u32(page->data());
    }
    // Only the picture kind reads the file name, so it is carried from there, terminated.
    if (image.filename) {
        StoredProperty name{property::IMAGE_FILENAME, {}};
        base::unicode::append_utf16le(name.value, *image.filename);
        // These two zero bytes form the UTF-16 terminator: the name "ab" is kept as 61 00 62 00 00
        // 00.
        name.value.push_back(0);
        name.value.push_back(0);
        out.stored.push_back(std::move(name));
    }
    auto rest = stored_among(element, kept::PRINTOUT);
    // The file name stays in front, followed by the other properties in the element's order.
    out.stored.insert(out.stored.end(), std::make_move_iterator(rest.begin()),
                      std::make_move_iterator(rest.end()));
    return out;
}

std::optional<Recognized> read_recognized(const Element& element) {
    const auto stored = first_bytes(element, property::RICH_EDIT_TEXT_UNICODE);
    if (!stored) return std::nullopt;
    // Without the odd last byte and the trailing U+0000 characters.
    std::span<const std::uint8_t> units = stored->first(stored->size() & ~std::size_t{1});
    // The bytes 41 00 00 00 00 are first cut to four, then lose one zero pair, leaving 41 00. The
    // size test also keeps the index from wrapping below zero once everything has been removed.
    while (units.size() >= 2 && units[units.size() - 2] == 0 && units.back() == 0) {
        units = units.first(units.size() - 2);
    }
    Recognized out;
    out.text = base::unicode::utf16le_lossy_utf8(units);
    bool blank = true;
    // The loop has no step of its own: decode_utf8 moves `at` past the character it reads. It ends
    // at the first character that is not white space, and empty text leaves `blank` true.
    for (std::size_t at = 0; blank && at < out.text.size();) {
        blank = base::unicode::is_white_space(base::unicode::decode_utf8(out.text, at));
    }
    if (blank) return std::nullopt;
    // These copies are taken from the element, so they keep the odd byte and trailing zeros that
    // were cut from the text.
    out.stored = stored_among(element, kept::RECOGNIZED);
    return out;
}

}  // namespace

// The caller must pass an image element that has a layout, since the layout is dereferenced
// without a test.
std::expected<Image, Error> Image::read(const document::Revision& revision, const ExGuid& id,
                                        const Element& element) {
    const auto* image = element.kind.get<Kind::Image>();
    quillmere_invariant(image != nullptr, "the page reader reads only pictures as pictures");

    ASSIGN_OR_RETURN(auto bytes, payload(revision, image->container, PICTURE_DATA));
    // The display picture uses the same lookup as the main one, so a broken reference in either
    // gives the same kind of error.
    ASSIGN_OR_RETURN(auto display, payload(revision, display_reference(element), PICTURE_DATA));

    Image out;
    out.id = id;
    out.layout = *element.layout;
    out.size = both(image->picture_width, image->picture_height);
    out.bytes = std::move(bytes);
    out.display = std::move(display);
    out.alt = image->alt;
    out.background = image->background.value_or(false);
    // An absent flag counts as false, and then no printout is built even if the element holds
    // printout properties.
    if (image->printout.value_or(false)) out.printout = read_printout(element, *image);
    out.tags = element.tags;
    out.link = image->link;
    out.text = read_recognized(element);
    return out;
}

// The caller must pass an attachment element with a layout. The file and its preview are looked up
// alike and share their error kinds.
std::expected<Attachment, Error> Attachment::read(const document::Revision& revision,
                                                  const ExGuid& id, const Element& element) {
    const auto* attachment = element.kind.get<Kind::Attachment>();
    quillmere_invariant(attachment != nullptr,
                        "the page reader reads only attached files as attached files");

    ASSIGN_OR_RETURN(auto bytes, payload(revision, attachment->container, ATTACHMENT_DATA));
    ASSIGN_OR_RETURN(auto preview, payload(revision, attachment->preview, ATTACHMENT_DATA));

    Attachment out;
    out.id = id;
    out.filename = attachment->filename.value_or(std::string{});
    out.source_path = attachment->source_path;
    out.size = both(attachment->icon_width, attachment->icon_height);
    out.layout = *element.layout;
    out.bytes = std::move(bytes);
    out.preview = std::move(preview);
    // The identifier decides whether there is a recording at all; a stored type or duration
    // without it is dropped.
    if (attachment->recording_id) {
        Recording recording;
        recording.id = *attachment->recording_id;
        // A stored type wins, then the file name, then audio. Without a stored type, "talk.wmv"
        // gives VIDEO, while "talk.ogg" is not listed and falls back to AUDIO.
        recording.kind = attachment->recording_type
                             ? *attachment->recording_type
                             : Recording::kind_of(out.filename).value_or(AUDIO);
        recording.duration_ms = attachment->recording_duration;
        out.recording = recording;
    }
    out.tags = element.tags;
    return out;
}

// Judges by what follows the last point: "a.b.MP3" is lowered to "mp3" and gives AUDIO. A name
// without a point gives no kind.
std::optional<std::uint32_t> Recording::kind_of(std::string_view file_name) {
    const auto point = file_name.rfind('.');
    if (point == std::string_view::npos) return std::nullopt;
    const std::string_view extension = file_name.substr(point + 1);
    // The listed extensions all have three letters, so any other length is settled before the copy
    // is made.
    if (extension.size() != 3) return std::nullopt;
    std::string lowered(extension);
    for (char& c : lowered) {
        // Only the letters A to Z are lowered, so the result does not depend on the locale.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const std::string_view audio : {"wma", "mp3", "wav"}) {
        if (lowered == audio) return AUDIO;
    }
    for (const std::string_view video : {"wmv", "avi", "mpg"}) {
        if (lowered == video) return VIDEO;
    }
    return std::nullopt;
}

}  // namespace onestore::page
