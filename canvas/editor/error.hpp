#pragma once

// The page editor's error: a page-text edit that failed, a layout that failed, or objects whose
// sizes or positions cannot be drawn.

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>

#include "canvas/layout/error.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::editor {

struct EditorError {
    enum class Kind : std::uint8_t { Edit, Layout, InvalidGeometry };

    Kind kind = Kind::InvalidGeometry;
    onestore::page::text::EditError edit{};  // `Edit` only
    layout::LayoutError layout{};            // `Layout` only

    [[nodiscard]] static EditorError of(layout::LayoutError error) {
        return {Kind::Layout, {}, error};
    }
    [[nodiscard]] static EditorError of(onestore::page::text::EditError error) {
        return {Kind::Edit, error, {}};
    }
    [[nodiscard]] static EditorError invalid_geometry() { return {}; }

    // The edit error's sentence, the layout error's, or the geometry sentence.
    std::string message() const;

    friend bool operator==(const EditorError&, const EditorError&) = default;
};

inline constexpr const char* INVALID_GEOMETRY =
    "The page contains invalid object dimensions or positions.";

std::ostream& operator<<(std::ostream& out, const EditorError& error);

[[nodiscard]] inline std::unexpected<EditorError> edit_failure(
    onestore::page::text::EditError::Kind kind) {
    return std::unexpected(EditorError::of(onestore::page::text::EditError{kind}));
}

}  // namespace canvas::editor
