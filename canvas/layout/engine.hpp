#pragma once

// The text engine: the font collection (installed fonts plus faces registered from substitute
// files), the fallback families, the metric-compatible substitutes of five Office families, the
// fonts whose line extents come from 'hhea', and the shaping layer's working state. A plain
// value with no locking: each thread lays out with its own copy (`clone`), which shares every
// loaded font file and starts with fresh working state.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "canvas/layout/error.hpp"
#include "canvas/layout/text_layout.hpp"
#include "draw/text/fonts.hpp"
#include "draw/text/layout.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::layout {

struct SubstituteFace {
    draw::render::text::FontBlob font;  // shared bytes and their identity
    std::uint32_t index = 0;
    draw::text::sfnt::Description description;
};

// The faces registered for one Office family, in registration order.
struct Substitute {
    std::vector<SubstituteFace> faces;
};

struct FontExtents {
    float ascent = 0;
    float descent = 0;
    friend bool operator==(const FontExtents&, const FontExtents&) = default;
};

class TextEngine {
  public:
    // Over the installed fonts.
    static TextEngine create();
    // Over the fonts of `system` (a fixed list of files in tests).
    static TextEngine create(std::shared_ptr<const draw::text::FontSystem> system);

    TextEngine(TextEngine&&) noexcept;
    TextEngine& operator=(TextEngine&&) noexcept;
    ~TextEngine();

    // Same fonts, substitutes and hhea set; fresh working state.
    TextEngine clone() const;

    // Registers an Arimo, Tinos, Carlito, Caladea or Cousine file as "Arial", "Times New Roman",
    // "Calibri", "Cambria" or "Courier New"; returns that name. A file replaces the faces of an
    // earlier one of the same family and style.
    [[nodiscard]] std::expected<std::string_view, SubstituteError> add_substitute(
        const std::filesystem::path& path);

    [[nodiscard]] std::expected<FontExtents, LayoutError> font_extents(
        const draw::text::Layout& layout, const draw::text::GlyphRun& run) const;

    [[nodiscard]] std::expected<std::shared_ptr<const draw::text::Layout>, LayoutError> shape(
        const onestore::page::text::Paragraph& paragraph, float width,
        std::span<const InlineSpace> spaces);
    [[nodiscard]] std::expected<TextLayout, LayoutError> layout_with(
        const onestore::page::text::Paragraph& paragraph, float width,
        std::span<const InlineSpace> spaces);

    const std::set<std::uint64_t>& hhea_fonts() const { return hhea_fonts_; }
    const std::map<std::string_view, Substitute>& substitutes() const { return substitutes_; }

  private:
    explicit TextEngine(draw::text::FontCollection fonts);

    [[nodiscard]] std::expected<FontExtents, LayoutError> run_extents(
        const onestore::page::text::Paragraph& paragraph, const draw::text::Layout& layout,
        const draw::text::GlyphRun& run, std::map<std::uint32_t, FontExtents>& samples);

    std::unique_ptr<draw::text::Shaper> layout_context_;
    draw::text::FontCollection font_context_;
    std::set<std::uint64_t> hhea_fonts_;
    std::map<std::string_view, Substitute> substitutes_;
};

}  // namespace canvas::layout
