#pragma once
// One text paragraph shaped for an outline: its visible text broken into lines at the outline's
// width less the paragraph's indent, its list markers in the hanging space left of the text, its
// note-tag icons, and its inline equations laid out, each in the room kept for it in its line.
// Every place that shows paragraph text (outlines, cells, captions, tags) shapes it here.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/layout/error.hpp"
#include "canvas/layout/text_layout.hpp"
#include "canvas/math/math_layout.hpp"
#include "canvas/outline/numbers.hpp"
#include "onestore/page/page.hpp"

namespace canvas::outline {

using onestore::page::ExGuid;

// Which note-tag icon to draw.
struct TagIcon {
    enum class Type : std::uint8_t { Shape, Task };
    Type type = Type::Shape;
    // A completed tag of a check-box shape.
    bool checked = false;
    std::uint16_t shape = 0;

    // No icon for shape 0; else the shape, checked when completed and a check box.
    static std::optional<TagIcon> of(std::uint16_t shape, bool completed);
    static TagIcon task(std::uint16_t shape) { return {Type::Task, false, shape}; }
    friend bool operator==(const TagIcon&, const TagIcon&) = default;
};

// A note tag read against the page's definitions.
struct ResolvedTag {
    std::string label;
    std::optional<std::uint32_t> color;      // of tagged text
    std::optional<std::uint32_t> highlight;  // of tagged text
    std::optional<TagIcon> icon;             // none for a definition without a shape
    std::uint16_t status = 0;
};

// A task tag stands alone, with its own shape and no label; any other tag needs a note-tag
// definition among `definitions`, else it is none.
std::optional<ResolvedTag> resolve_tag(const onestore::document::Tag& tag,
                                       const onestore::page::Definitions& definitions);

// One note-tag icon beside a paragraph.
struct ParagraphTag {
    std::string label;              // empty for task tags
    std::array<float, 2> origin{};  // top-left corner of the icon square
    TagIcon icon;
    float size = 12;  // 9, 12, 18 or 24
    bool disabled = false;
    bool completed = false;
};

// A list marker: one line of text and its top-left corner.
struct Marker {
    layout::TextLayout layout;
    std::array<float, 2> position{};
};

struct ParagraphLayout {
    // Every byte offset of this layout indexes the projection's visible text.
    onestore::page::text::TextProjection projection;
    // Laid out at the width less the indent: its x = 0 is the text's left edge.
    layout::TextLayout text_layout;
    // Nearest the text first.
    std::vector<Marker> markers;
    std::vector<ParagraphTag> tags;
    std::vector<math::MathLayout> equations;  // in text order
    std::optional<ExGuid> parent;
    std::optional<std::uint32_t> highlight;  // the paragraph format's own
    std::optional<std::uint32_t> tag_color;
    std::optional<std::uint32_t> tag_highlight;
    std::optional<ListNumber> number;
    // The text's top-left corner in the outline; x of markers and tags is in the outline too,
    // their y from the paragraph's top.
    std::array<float, 2> origin{};
    ExGuid id;

    // Moves the origin by (dx, dy), the markers and tags sideways with it (their y counts from
    // the paragraph's top).
    void move_by(float dx, float dy);
    // Moves the layout to horizontal origin `x` and vertical origin 0, markers and tags with it.
    void reset_origin(float x);
    // A copy that shares the shaped text with this one.
    ParagraphLayout clone() const { return *this; }

    // `previous` is the number of the paragraph before it in its list, `width` the room from the
    // outline's left edge, `indents` the container's stored indents.
    [[nodiscard]] static std::expected<ParagraphLayout, layout::LayoutError> shape(
        layout::TextEngine& engine, const onestore::page::PageParagraph& paragraph,
        const ListNumber* previous, float width, std::span<const float> indents,
        const onestore::page::Definitions& definitions);
};

}  // namespace canvas::outline
