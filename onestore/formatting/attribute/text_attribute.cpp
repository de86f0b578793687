/*
 * Renders a text attribute as readable text, in the form of its variant name followed by the value
 * in parentheses. The stream operator goes through `debug`, so both give the same text.
 */
#include "onestore/formatting/attribute/text_attribute.hpp"

#include <type_traits>

#include "onestore/text/quote.hpp"

namespace onestore::formatting {

namespace {

// Channels are printed in array order, the low byte first.
void append_channels(std::string& out, const std::optional<Channels>& channels) {
    if (!channels) {
        out += "None";
        return;
    }
    out += "Some([" + std::to_string((*channels)[0]) + ", " + std::to_string((*channels)[1]) +
           ", " + std::to_string((*channels)[2]) + "])";
}

}  // namespace

std::string TextAttribute::debug() const {
    std::string out{name()};
    out += '(';
    std::visit(
        [&out](const auto& attribute) {
            using T = std::decay_t<decltype(attribute)>;
            if constexpr (std::is_same_v<T, Font>) {
                text::append_quoted(out, attribute.value);
            } else if constexpr (std::is_same_v<T, FontSize>) {
                char number[32];
                // `%g` drops trailing zeros, so 11.0 prints as 11 and 10.5 as 10.5; its six
                // significant digits fit the buffer easily.
                std::snprintf(number, sizeof number, "%g", static_cast<double>(attribute.value));
                out += number;
            } else if constexpr (std::is_same_v<T, Color> || std::is_same_v<T, Highlight>) {
                append_channels(out, attribute.value);
            } else if constexpr (std::is_same_v<T, Language>) {
                out += std::to_string(attribute.value);
            } else {
                // All alternatives not named above hold a bool. A new alternative of another type
                // needs its own branch before this one.
                out += attribute.value ? "true" : "false";
            }
        },
        value);
    out += ')';
    return out;
}

std::ostream& operator<<(std::ostream& out, const TextAttribute& attribute) {
    return out << attribute.debug();
}

}  // namespace onestore::formatting
