// A handwritten word in a line of text is an object character whose run keeps the word's
// measures in its data and names an ink-data object; the strokes are read as a drawing's are.

#include "onestore/page/inline_ink.hpp"

#include <algorithm>
#include <string_view>

#include "onestore/page/ink/ink.hpp"
#include "onestore/page/own_fields.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::page {

namespace {

namespace property = store::property;

using document::Field;
using document::Kind;

constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";  // U+FFFC
// What the ink-data element reads itself: its strokes and their box.

// Byte values and marks as stored; none when a property holds references.
bool stored_copy(std::span<const Field> fields, std::vector<StoredProperty>& out) {
    for (const Field& field : fields) {
        if (field.id == property::INK_STROKES || field.id == property::INK_BOUNDS) continue;
        if (const auto* bytes = std::get_if<Field::Bytes>(&field.value)) {
            out.push_back({field.id, {bytes->bytes.begin(), bytes->bytes.end()}});
        } else if (std::holds_alternative<Field::Flag>(field.value)) {
            out.push_back({field.id, {}});
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

std::size_t object_marks(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = text.find(OBJECT_MARK); at != std::string_view::npos;
         at = text.find(OBJECT_MARK, at + OBJECT_MARK.size())) {
        ++count;
    }
    return count;
}

std::vector<InlineInk> inline_ink(const document::Revision& revision,
                                  const document::Element& element) {
    const auto* rich = element.kind.get<Kind::RichText>();
    if (rich == nullptr) return {};
    const std::size_t count = object_marks(rich->text);
    if (count == 0) return {};
    const Field* named = first_field(element, RUN_DATA_OBJECTS);
    const auto* objects = named ? std::get_if<Field::Objects>(&named->value) : nullptr;
    if (objects == nullptr || objects->ids.size() != count) return {};

    // The runs of the object characters, in order: each holds exactly its character.
    std::vector<const document::TextRun*> runs;
    std::size_t at = 0;
    for (const auto& run : rich->runs) {
        // Runs partition the text; an object character is one UTF-16 unit and three bytes.
        std::size_t bytes = 0;
        for (std::uint32_t unit = run.start; unit < run.end && at + bytes < rich->text.size();) {
            const auto lead = static_cast<unsigned char>(rich->text[at + bytes]);
            const std::size_t size = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            unit += size == 4 ? 2 : 1;
            bytes += size;
        }
        const std::string_view piece = std::string_view{rich->text}.substr(at, bytes);
        if (piece == OBJECT_MARK) {
            runs.push_back(&run);
        } else if (piece.find(OBJECT_MARK) != std::string_view::npos) {
            return {};
        }
        at += bytes;
    }
    if (runs.size() != count) return {};

    std::vector<InlineInk> out;
    out.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto found = revision.elements.find(objects->ids[k]);
        if (found == revision.elements.end()) return {};
        const auto* data = found->second.kind.get<Kind::InkData>();
        if (data == nullptr) return {};
        InlineInk ink;
        if (runs[k]->extra_set) {
            const auto set = static_cast<std::size_t>(*runs[k]->extra_set);
            if (set >= element.extra.size() || !stored_copy(element.extra[set], ink.data)) {
                return {};
            }
        }
        for (const auto& stroke_id : data->strokes) {
            auto stroke = ink::InkStroke::read(revision, stroke_id, 1.0f, 1.0f);
            if (!stroke) return {};
            stroke->id = {};
            ink.strokes.push_back(std::move(*stroke));
        }
        if (ink.strokes.empty()) return {};
        if (data->bounds) ink.bounds = *data->bounds;
        if (!stored_copy(own_fields(found->second), ink.stored)) return {};
        out.push_back(std::move(ink));
    }
    return out;
}

}  // namespace onestore::page
