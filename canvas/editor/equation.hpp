#pragma once
// Equations inside rich text: a stretch of math runs is one equation, its objects written with
// three marker characters (U+FDD0 start, U+FDEE argument separator, U+FDEF end). What editing
// needs of them: the equation around an offset, the objects enclosing it, a selection widened
// so that it never cuts an object in half, and the format of text typed after one.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "canvas/document/document.hpp"
#include "canvas/editor/text_outline.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::editor::equation {

inline constexpr char32_t OBJECT_START = 0xFDD0;
inline constexpr char32_t SEPARATOR = 0xFDEE;
inline constexpr char32_t OBJECT_END = 0xFDEF;

// UTF-16 offsets; both ends count as inside.
struct Zone {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    friend bool operator==(const Zone&, const Zone&) = default;
};

// An object around an offset: its start marker, the offset after its end marker (the start
// while it has none), the separators met before the offset, and whether it is an empty slot.
struct Holder {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    std::uint32_t argument = 0;
    bool placeholder = false;
    friend bool operator==(const Holder&, const Holder&) = default;
};

// The equation holding `offset`; none outside math text.
std::optional<Zone> zone(const onestore::page::text::Paragraph& text, std::uint32_t offset);
// The objects enclosing `offset`, outermost first; one starting exactly there does not.
std::vector<Holder> holders(const onestore::page::text::Paragraph& text, std::uint32_t offset);
// `selection` widened so that each end takes the outermost object the other end is not in (a
// placeholder whole); none when it needs no change.
[[nodiscard]] std::expected<std::optional<Selection>, onestore::page::text::EditError> widen(
    const document::TextDocument& document, const Selection& selection);
// The format of text typed after an equation: the last plain span's, without math.
onestore::document::Format text_after(std::span<const onestore::page::text::Span> spans);

}  // namespace canvas::editor::equation
