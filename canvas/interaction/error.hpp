#pragma once

// The page view's input error: the editor's (an edit, a layout or a geometry that failed), an
// input-method cursor inside a character, or a count past 32 bits.

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>

#include "canvas/editor/error.hpp"

namespace canvas::interaction {

struct ViewError {
    enum class Kind : std::uint8_t { Editor, ImeRange, Conversion };

    Kind kind = Kind::Editor;
    editor::EditorError editor{};  // `Editor` only

    [[nodiscard]] static ViewError of(editor::EditorError error) { return {Kind::Editor, error}; }
    [[nodiscard]] static ViewError of(onestore::page::text::EditError error) {
        return of(editor::EditorError::of(error));
    }
    [[nodiscard]] static ViewError of(Kind kind) { return {kind, {}}; }

    std::string message() const;

    friend bool operator==(const ViewError&, const ViewError&) = default;
};

inline constexpr const char* IME_RANGE = "IME range splits UTF-8";
inline constexpr const char* CONVERSION = "out of range integral type conversion attempted";

std::ostream& operator<<(std::ostream& out, const ViewError& error);

[[nodiscard]] inline std::unexpected<ViewError> view_failure(
    onestore::page::text::EditError::Kind kind) {
    return std::unexpected(ViewError::of(onestore::page::text::EditError{kind}));
}

}  // namespace canvas::interaction
