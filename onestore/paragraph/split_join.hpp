#pragma once

// How text is divided into paragraphs, changed in the store: a split cuts one paragraph's text in
// two, the second half a new paragraph right after the first with a copy of its properties and
// lists; a join appends a paragraph's text to the one before it in document order, keeping the
// look of the appended text, and drops the second paragraph.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::paragraph {

using revisions::ExGuid;
using revisions::Guid;

// A text that may be split or joined: its text and its runs.
struct OrdinaryText {
    std::string text;
    std::vector<document::TextRun> runs;
};

// Character properties by id without the Boolean value bit: the stored id and its value bytes.
using CharacterProperties = std::map<std::uint32_t, std::pair<std::uint32_t, create::ByteVector>>;

// Whether `id` (value bit ignored) is one of the properties that format characters.
bool is_character_property(std::uint32_t id);

// The text `text` when it is plain rich text: no generated text, equation, embedded object or
// run metadata.
[[nodiscard]] std::expected<OrdinaryText, store::Error> ordinary_text(
    const document::Revision& document, const std::map<ExGuid, objects::Object>& objects,
    const ExGuid& text);

// The character properties of `text`: its paragraph style's, overridden by its own.
[[nodiscard]] std::expected<CharacterProperties, store::Error> character_properties(
    const document::Revision& document, const std::map<ExGuid, objects::Object>& objects,
    const ExGuid& text);

// An editable copy of the text object `stored` holding only [start, end) of its text; runs that
// name no style take `fallback`.
[[nodiscard]] std::expected<write::PropertyObject, store::Error> fragment(
    const objects::Object& stored, const document::Element& element, std::uint32_t start,
    std::uint32_t end, const ExGuid& fallback);

struct ParagraphSplit {
    // The rich-text object to cut, and where, in UTF-16 code units.
    ExGuid text;
    std::uint32_t position = 0;
    std::string author;
    // The author object is (guid, 3), the fallback style object (guid, 4).
    Guid guid{};
    // Time32 of the request: the new paragraph's creation time.
    std::uint32_t created = 0;

    // A checked request with a fresh identity base, stamped with this thread's store time.
    [[nodiscard]] static std::expected<ParagraphSplit, store::Error> create(
        const ExGuid& text, std::uint32_t position, std::string_view author,
        const write::RandomSource& random = write::system_random());

    // The split, the new paragraph made as `paragraph` with its text `content` and copies of the
    // paragraph's lists as `lists` (one per list, in order).
    [[nodiscard]] std::expected<edit::ChangeSet, store::Error> changes_as(
        const active::ActivePage& view, const ExGuid& paragraph, const ExGuid& content,
        std::span<const ExGuid> lists) const;

    friend bool operator==(const ParagraphSplit&, const ParagraphSplit&) = default;
};

struct ParagraphJoin {
    // The preceding paragraph's text, and the text appended to it whose paragraph goes.
    ExGuid left;
    ExGuid right;
    std::string author;

    [[nodiscard]] static std::expected<ParagraphJoin, store::Error> create(const ExGuid& left,
                                                                           const ExGuid& right,
                                                                           std::string_view author);

    // The join; the objects it makes take fresh GUIDs from `random` each time.
    [[nodiscard]] std::expected<edit::ChangeSet, store::Error> changes(
        const active::ActivePage& view,
        const write::RandomSource& random = write::system_random()) const;

    friend bool operator==(const ParagraphJoin&, const ParagraphJoin&) = default;
};

}  // namespace onestore::paragraph
