#pragma once

// The JSON form of the page record, its rule lines and its vertical rule. `Page::serialize` and
// the readers are members; these are the pieces that page operations carry on their own.

#include <expected>
#include <optional>

#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/page.hpp"

namespace onestore::page {

// null when none.
void write_rule_lines(json::Writer& out, const std::optional<RuleLines>& rule_lines);

// {"Margin":n} or {"Grid":{"spacing":x,"color":n}}; never a bare name.
void write_vertical_rule(json::Writer& out, const VerticalRule& rule);
[[nodiscard]] std::expected<VerticalRule, json::Error> read_vertical_rule(json::Reader& in);
[[nodiscard]] std::expected<VerticalRule, json::Error> read_vertical_rule(const json::Tree& value);

}  // namespace onestore::page
