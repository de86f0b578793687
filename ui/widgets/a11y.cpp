/*
 * Records single accessibility facts on a box's node, each setter looking the node up by Id and
 * doing nothing when the lookup returns null.
 */
#include "ui/widgets/a11y.hpp"

namespace ui::widgets::a11y {

access::Node* node(Ui& ui, Id id) {
    return Ui::access(ui.boxes, id);
}

void toggled(Ui& ui, Id id, bool on) {
    if (access::Node* n = node(ui, id)) n->toggled = on;
}

void disable(Ui& ui, Id id) {
    // Only ever sets the flag; an enabled widget simply doesn't call this.
    if (access::Node* n = node(ui, id)) n->disabled = true;
}

void label(Ui& ui, Id id, std::string_view text) {
    if (access::Node* n = node(ui, id)) n->label = std::string(text);
}

void group(Ui& ui, Id id, std::string_view text) {
    if (access::Node* n = node(ui, id)) {
        n->label = std::string(text);
        n->orientation = access::Orientation::Horizontal;
    }
}

void selected(Ui& ui, Id id, bool on) {
    if (access::Node* n = node(ui, id)) n->selected = on;
}

}  // namespace ui::widgets::a11y
