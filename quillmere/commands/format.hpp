#pragma once

// The formatting vocabulary the commands name and their status reads: the character toggles, the
// paragraph alignments and the format state of a selection. Declared here until the editor's
// formatting module holds them; with no page editor, every selection has the empty state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace canvas::editor::format {

enum class Toggle : std::uint8_t { Bold, Italic, Underline, Strikethrough, Subscript, Superscript };
enum class Alignment : std::uint8_t { Left, Center, Right };

// What a selection's text carries, as status reads it.
struct FormatState {
    std::optional<std::string> font;
    std::optional<float> size;
    std::vector<Toggle> toggles;
    // Indices into the user's tag list.
    std::vector<std::uint32_t> tags;
    // The paragraph style's key ("h1", "p").
    std::optional<std::string> style;
    bool bullets = false;
    bool numbering = false;
    bool in_list = false;
    std::optional<Alignment> alignment;
};

}  // namespace canvas::editor::format
