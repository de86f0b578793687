#pragma once

// The one error of the renderer: every way a frame (or an image decode) fails. A failed frame
// draws nothing; the caller shows "Canvas drawing failed: " and the error's debug form.

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>

namespace draw::render {

struct RenderError {
    // In this order; the debug names live in error.cpp, in one table.
    enum class Kind : std::uint8_t {
        AtlasFull,
        FrameTooLarge,
        UnreadableFont,
        UnsupportedGlyph,
        InvalidLayer,
        InvalidPrimitive,
        InvalidImage,
        ImageBudget,
        ImageTooLarge,
        ImageDecode,
    };
    static constexpr Kind LAST_KIND = Kind::ImageDecode;

    Kind kind;
    // `ImageDecode` only: the image decoder's own error, in its debug form.
    std::string decoder{};

    [[nodiscard]] static RenderError image_decode(std::string decoder_debug) {
        return RenderError{Kind::ImageDecode, std::move(decoder_debug)};
    }

    // "AtlasFull"; "ImageDecode(<decoder's debug form>)".
    std::string debug() const;
    // "Canvas drawing failed: AtlasFull"
    std::string message() const;

    friend bool operator==(const RenderError&, const RenderError&) = default;
};

// The variant name of a kind ("AtlasFull").
std::string_view name(RenderError::Kind kind);

// What the frame loop prefixes to a failed frame's debug form.
inline constexpr std::string_view FRAME_FAILED = "Canvas drawing failed: ";

std::ostream& operator<<(std::ostream& out, const RenderError& error);

// A failed result of the given kind.
[[nodiscard]] inline std::unexpected<RenderError> fail(RenderError::Kind kind) {
    return std::unexpected(RenderError{kind});
}

}  // namespace draw::render
