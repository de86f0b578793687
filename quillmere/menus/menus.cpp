/*
 * Compares menu actions by kind, then by the one payload field that kind uses.
 */
#include "quillmere/menus/menus.hpp"

namespace quillmere::menus {

bool operator==(const Action& a, const Action& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Action::Kind::MoveTo:
        case Action::Kind::CopyTo:
            return a.path == b.path;
        case Action::Kind::PageVersions:
        case Action::Kind::MoveNotebook:
            return a.flag == b.flag;
        case Action::Kind::SetSectionColor:
            return a.color == b.color;
        // A new kind with a payload needs its own case, or differing payloads compare equal.
        default:
            return true;
    }
}

}  // namespace quillmere::menus
