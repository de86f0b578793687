/*
 * Turns a render error into text in steps: `name` looks the kind up, `debug` adds the decoder's
 * text for a failed decode, and `message` puts the fixed prefix before that.
 */
#include "draw/render/error.hpp"

#include <array>

#include "base/invariant/invariant.hpp"

namespace draw::render {

namespace {

// Indexed by the kind's number, so the order must match the enumerators; the assertion below
// compares only the count.
constexpr std::array NAMES = {
    std::string_view{"AtlasFull"},      std::string_view{"FrameTooLarge"},
    std::string_view{"UnreadableFont"}, std::string_view{"UnsupportedGlyph"},
    std::string_view{"InvalidLayer"},   std::string_view{"InvalidPrimitive"},
    std::string_view{"InvalidImage"},   std::string_view{"ImageBudget"},
    std::string_view{"ImageTooLarge"},  std::string_view{"ImageDecode"},
};
static_assert(NAMES.size() == static_cast<std::size_t>(RenderError::LAST_KIND) + 1,
              "one name per render error kind");

}  // namespace

std::string_view name(RenderError::Kind kind) {
    const auto index = static_cast<std::size_t>(kind);
    // A number cast to a kind past the last enumerator would otherwise read beyond the table.
    quillmere_invariant(index < NAMES.size(), "a render error kind has a name");
    return NAMES[index];
}

std::string RenderError::debug() const {
    std::string out{name(kind)};
    if (kind == Kind::ImageDecode) {
        out += '(';
        out += decoder;
        out += ')';
    }
    return out;
}

std::string RenderError::message() const {
    std::string out{FRAME_FAILED};
    out += debug();
    return out;
}

std::ostream& operator<<(std::ostream& out, const RenderError& error) {
    return out << error.debug();
}

}  // namespace draw::render
