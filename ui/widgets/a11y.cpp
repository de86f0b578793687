#include "ui/widgets/a11y.hpp"

namespace ui::widgets::a11y {

// Nodes arrive with the accessibility tree; until then the facts have nowhere to go.
void toggled(Ui&, Id, bool) {}
void disable(Ui&, Id) {}
void label(Ui&, Id, std::string_view) {}
void group(Ui&, Id, std::string_view) {}
void selected(Ui&, Id, bool) {}

}  // namespace ui::widgets::a11y
