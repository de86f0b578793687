/*
 * Words a print failure as one sentence chosen by its kind, for callers and streams alike.
 */
#include "canvas/print/error.hpp"

namespace canvas::print {

std::string PrintError::message() const {
    switch (kind) {
        case Kind::Scene:
            return "The page could not be laid out: " + scene.message();
        case Kind::Layout:
            return "The footer could not be laid out: " + std::string(layout.debug());
        case Kind::Render:
            // Leaving the switch here lets the final return cover every path.
            break;
    }
    return "The PDF could not be written: " + render.debug();
}

std::ostream& operator<<(std::ostream& out, const PrintError& error) {
    return out << error.message();
}

}  // namespace canvas::print
