/*
 * Turns an editor error into one sentence, the nested edit or layout error's own or else the fixed
 * geometry one, and streams that text.
 */
#include "canvas/editor/error.hpp"

namespace canvas::editor {

std::string EditorError::message() const {
    switch (kind) {
        case Kind::Edit:
            return std::string(edit.message());
        case Kind::Layout:
            return layout.message();
        case Kind::InvalidGeometry:
            break;
    }
    return INVALID_GEOMETRY;
}

std::ostream& operator<<(std::ostream& out, const EditorError& error) {
    return out << error.message();
}

}  // namespace canvas::editor
