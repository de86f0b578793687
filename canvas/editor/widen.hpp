#pragma once
// The parts of the editor's selection rules that need only one outline: whether a selection may
// stand in it (every position on a laid-out leaf and a character boundary, never between the
// halves of a surrogate pair), the select-all marker, and the widening ladder of the select-all
// command (paragraph, enclosing items, whole outline, whole page). The editor applies what the
// ladder answers: it selects, changes focus and sets the marker.

#include <cstdint>
#include <expected>
#include <optional>

#include "canvas/document/document.hpp"
#include "canvas/editor/text_outline.hpp"

namespace canvas::editor {

using onestore::page::text::EditError;

enum class WholeKind : std::uint8_t { Outline = 0, Page = 1 };

// What the last widening selected: the outline active then, the selection it set, how far it got.
struct Whole {
    onestore::page::ExGuid outline;
    Selection selection;
    WholeKind kind = WholeKind::Outline;
    friend bool operator==(const Whole&, const Whole&) = default;
};

// Whether both positions name laid-out leaves of `outline` at character boundaries;
// `InvalidRange` otherwise.
[[nodiscard]] std::expected<void, EditError> check_selection(const TextOutline& outline,
                                                             const Selection& selection);

// The marker's kind while it still describes the state: the same active outline, exactly the
// same selection and no composition open.
std::optional<WholeKind> whole_kind(const std::optional<Whole>& marker, const TextOutline& active,
                                    bool composing);

// The end of the last laid-out leaf of [from, to); none when no leaf there is laid out.
std::optional<document::TextPosition> end_of_range(const TextOutline& outline, std::uint64_t from,
                                                   std::uint64_t to);

// One press of the select-all command in the active outline.
struct Widening {
    enum class Kind : std::uint8_t {
        Unchanged,  // the whole page is selected already
        Select,     // select `selection` in the active outline
        Outline,    // select the whole active body outline, marked `WholeKind::Outline`
        Page,       // select the whole last body outline, marked `WholeKind::Page`
    };
    Kind kind = Kind::Unchanged;
    Selection selection;  // `Select` only, both affinities downstream
    friend bool operator==(const Widening&, const Widening&) = default;
};
[[nodiscard]] std::expected<Widening, EditError> widen(const TextOutline& active,
                                                       std::optional<WholeKind> whole);

}  // namespace canvas::editor
