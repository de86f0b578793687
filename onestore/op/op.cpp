/*
 * Converts text properties to their names and back through one table, in which a property's
 * numeric value is its index.
 */
#include "onestore/op/op.hpp"

#include <algorithm>

namespace onestore::op {

static_assert(TEXT_PROPERTY_NAMES.size() == static_cast<std::size_t>(TextProperty::Highlight) + 1,
              "every text property has its name");

std::string_view name(TextProperty property) {
    // `at` throws `std::out_of_range` for a value beyond the table.
    return TEXT_PROPERTY_NAMES.at(static_cast<std::size_t>(property));
}

std::optional<TextProperty> text_property_from_name(std::string_view text) {
    const auto found = std::ranges::find(TEXT_PROPERTY_NAMES, text);
    if (found == TEXT_PROPERTY_NAMES.end()) return std::nullopt;
    // The position found is the enum value, so table and enum must share one order.
    return static_cast<TextProperty>(found - TEXT_PROPERTY_NAMES.begin());
}

std::ostream& operator<<(std::ostream& out, TextProperty property) { return out << name(property); }

}  // namespace onestore::op
