/*
 * Renders layout edits as readable text: `operator<<` calls `debug`, which visits the variant with
 * one overload per alternative.
 */
#include "onestore/outline/outline_edit.hpp"

#include <cstdio>

namespace onestore::outline {

namespace {

// `%g` keeps six significant digits, so 300 prints as "300" but 1234567 as "1.23457e+06"; the text
// need not read back as the same float.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

struct Debug {
    std::string operator()(const OutlineEdit::Position& edit) const {
        return "Position { x: " + number(edit.x) + ", y: " + number(edit.y) + " }";
    }
    std::string operator()(const OutlineEdit::Width& edit) const {
        return "Width { points: " + number(edit.points) +
               ", user_set: " + (edit.user_set ? "true" : "false") + " }";
    }
    std::string operator()(const OutlineEdit::Collapsed& edit) const {
        return std::string("Collapsed(") + (edit.value ? "true" : "false") + ")";
    }
};

}  // namespace

std::string OutlineEdit::debug() const { return std::visit(Debug{}, value); }

std::ostream& operator<<(std::ostream& out, const OutlineEdit& edit) { return out << edit.debug(); }

}  // namespace onestore::outline
