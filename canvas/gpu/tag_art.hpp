#pragma once

// Note-tag icons: the built-in 16 × 16 art of every tag shape, open and done, as layers of SVG
// drawn one over the other, and the user's own pictures mapped to a tag name and shape. Layer
// texts live for the whole process, so layer lists are handed out by reference, never copied.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/outline/paragraph.hpp"

namespace canvas::gpu {

// Layers painted in list order.
using TagLayers = std::span<const std::string_view>;

// The number of built-in tag shapes, 0 to 143.
inline constexpr std::size_t TAG_SHAPES = 144;

// Layers shared by several rows: the check box in the lower right, the small check mark inside
// it, the large check mark across the frame, and the plain label of untyped tags.
extern const std::string_view TAG_BOX;
extern const std::string_view TAG_BOX_CHECK;
extern const std::string_view TAG_CHECK;
extern const std::string_view DEFAULT_TAG_ICON;

// One shape's layers: open at index 0, done at index 1.
using TagRow = std::array<std::vector<std::string_view>, 2>;

// The built-in table, one row per shape; made once, on first use, by whichever thread asks first.
const std::array<TagRow, TAG_SHAPES>& tag_sources();

namespace tag_art {

// A user's picture for one tag name and shape.
struct Mapped {
    std::string name;  // compared byte for byte
    std::string art;   // the art file's name
    TagRow sources;    // layers that live as long as the process
    std::uint16_t shape = 0;
};

class TagArt {
  public:
    // Replaces any mapping of (name, shape) with this one, placed last.
    void map(std::string_view name, std::uint16_t shape, std::string_view art, TagRow sources);
    // The art file mapped to (name, shape), if any.
    std::optional<std::string_view> art(std::string_view name, std::uint16_t shape) const;
    // What to draw for a tag on a page: the user's art for its label and shape, else the
    // built-in row; task icons always take the built-in open layers.
    TagLayers sources(const outline::ParagraphTag& tag) const;

    const std::vector<Mapped>& entries() const { return entries_; }

  private:
    std::vector<Mapped> entries_;
};

}  // namespace tag_art
}  // namespace canvas::gpu
