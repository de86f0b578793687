#pragma once

// The shown page as assistive technology reads it: one node for the page, one for its drawn
// content, a multi-line text input per outline, a container per paragraph, text runs with the
// geometry of every character, and labels and buttons for placeholders and date fields. The
// record keeps what it sent last, so that each update sends only the nodes that changed and a
// node keeps its identity while the thing it stands for is unchanged. Identities are never
// handed out twice. The nodes are plain records; the application turns them into its toolkit's.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "canvas/layout/text_layout.hpp"
#include "canvas/outline/paragraph.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::gpu::page {
class PageScene;
}

namespace canvas::interaction {
class PageView;
}

namespace canvas::interaction::accessibility {

using onestore::page::ExGuid;
using onestore::page::text::EditError;
using NodeId = std::uint64_t;

// The page root and the page content node.
inline constexpr NodeId ROOT = 0;
inline constexpr NodeId CONTENT = 1;
// Characters of one text-run node at most, and the cluster length from which a cluster is told
// character by character (so that every length fits one byte).
inline constexpr std::size_t CHUNK = 256;
// The width given to the line break that ends every paragraph but an outline's last.
inline constexpr float BREAK_WIDTH = 4.0F;

enum class Role : std::uint8_t {
    Group,
    GenericContainer,
    MultilineTextInput,
    TextRun,
    Label,
    Button
};
enum class Direction : std::uint8_t { LeftToRight, RightToLeft };

// What a node offers, as bits.
using Actions = std::uint8_t;
inline constexpr Actions FOCUS = 1;
inline constexpr Actions CLICK = 2;
inline constexpr Actions REPLACE_SELECTED_TEXT = 4;
inline constexpr Actions SET_TEXT_SELECTION = 8;
inline constexpr Actions SET_VALUE = 16;

// A character of a text run: the run's node and the index counting its characters from 0; the
// character count is the run's end.
struct RunPosition {
    NodeId node = 0;
    std::size_t character = 0;
    friend bool operator==(const RunPosition&, const RunPosition&) = default;
};

struct TextSelection {
    RunPosition anchor;
    RunPosition focus;
    friend bool operator==(const TextSelection&, const TextSelection&) = default;
};

// Scale, then translation, into the parent's coordinates.
struct Transform {
    double scale = 1;
    double x = 0;
    double y = 0;
    friend bool operator==(const Transform&, const Transform&) = default;
};

struct Node {
    Role role = Role::GenericContainer;
    Actions actions = 0;
    bool read_only = false;
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::string> value;
    std::optional<std::array<double, 4>> bounds;  // x0, y0, x1, y1 in the parent's space
    std::optional<Transform> transform;
    std::vector<NodeId> children;
    // A paragraph's outline level (1 at the top).
    std::optional<std::uint32_t> level;
    // Text runs: per character its UTF-8 length, its x from the run's left and its width; the
    // characters that start words.
    std::optional<Direction> direction;
    std::optional<float> font_size;
    std::vector<std::uint8_t> character_lengths;
    std::vector<float> character_positions;
    std::vector<float> character_widths;
    std::vector<std::uint8_t> word_starts;
    std::optional<NodeId> next_on_line;
    std::optional<NodeId> previous_on_line;
    // An outline holding the editor's selection.
    std::optional<TextSelection> text_selection;

    friend bool operator==(const Node&, const Node&) = default;
};

// The nodes to send, children before the nodes that list them and nodes 0 and 1 last, and the
// node with the focus.
struct TreeUpdate {
    std::vector<std::pair<NodeId, Node>> nodes;
    NodeId focus = ROOT;
};

// The tree a page stands in with when its own cannot be built: a lone "Page" group.
TreeUpdate lone_root();

struct Run {
    Node node;
    // Where each character starts in the paragraph's stored text (UTF-16), then where the run
    // ends; the line break added to a paragraph's last run has none of its own.
    std::vector<std::uint32_t> offsets;
    NodeId id = 0;
};

struct Paragraph {
    std::vector<Run> runs;
    NodeId id = 0;
    std::uint64_t layout_id = 0;
    // Among the outline's text leaves: the paragraph of editor text positions.
    std::uint64_t index = 0;
    std::array<float, 2> origin{};
    // Bytes its runs add to the outline's value.
    std::size_t text_len = 0;
    std::optional<std::uint32_t> level;

    Node node() const;
};

// The record of one outline as last sent.
struct Field {
    Node node;
    std::vector<Paragraph> paragraphs;
    NodeId id = 0;
    ExGuid outline;
};

// Where the page lies in the pane: the pane's size and the page origin in physical pixels, and
// physical pixels per page point.
struct ViewTransform {
    std::array<std::uint32_t, 2> size{};
    double x = 0;
    double y = 0;
    double scale = 1;
};

// An outline being dragged and where the drag shows it.
struct OutlinePreview {
    ExGuid outline;
    std::array<float, 2> position{};
};

// Editor positions of a selection that assistive technology asked for.
struct EditorSelection {
    std::uint64_t anchor_paragraph = 0;
    std::uint32_t anchor_offset = 0;
    std::uint64_t focus_paragraph = 0;
    std::uint32_t focus_offset = 0;
    layout::TextAffinity anchor_affinity = layout::TextAffinity::Downstream;
    layout::TextAffinity focus_affinity = layout::TextAffinity::Downstream;
    friend bool operator==(const EditorSelection&, const EditorSelection&) = default;
};

// A node the identity counter hands out; ends the program once every identity is spent.
NodeId take_id(NodeId& next_id);

// The run nodes of one laid-out paragraph; `last` when it is its outline's last paragraph. Runs
// of `old` (the paragraph it replaces) with equal offsets and value keep their identities.
[[nodiscard]] std::expected<std::vector<Run>, EditError> runs_of(
    const outline::ParagraphLayout& paragraph, bool last, std::span<const Run> old,
    NodeId& next_id);

// An outline's laid-out paragraph and its index among the outline's text leaves.
using LaidParagraph = std::pair<std::uint64_t, const outline::ParagraphLayout*>;

// Where an editor position (stored UTF-16 offset, affinity) of paragraph `paragraph` lies in the
// run nodes. `laid` ascends by index; `records` are the same paragraphs' records.
[[nodiscard]] std::expected<RunPosition, EditError> position(std::span<const LaidParagraph> laid,
                                                             std::span<const Paragraph> records,
                                                             std::uint64_t paragraph,
                                                             std::uint32_t offset,
                                                             layout::TextAffinity affinity);

// The outline that is being dragged in `view`, where the drag shows it.
std::optional<OutlinePreview> outline_preview(const PageView& view);

class Accessibility {
  public:
    std::vector<Field> outlines;
    // Read-only placeholders, in the order made.
    std::vector<std::pair<NodeId, Node>> labels;
    std::vector<std::tuple<onestore::page::DateField, NodeId, Node>> dates;
    NodeId next_id = 2;

    // The page's nodes that changed since the last update, and the focus. `object_focus` is the
    // index of the read-only placeholder that has the view's focus. On failure the record is
    // left part-updated; the caller clears it with `deactivate` and sends `lone_root`.
    [[nodiscard]] std::expected<TreeUpdate, EditError> update_with(
        const PageView& view, const gpu::page::PageScene* scene, const ViewTransform& transform,
        const std::optional<OutlinePreview>& preview, std::optional<std::size_t> object_focus);
    // Forgets what was sent; identities handed out later are still new.
    void deactivate();
    // The editor positions of a selection between run positions of outline `outline`; none when
    // either names no run of it.
    std::optional<EditorSelection> selection(const ExGuid& outline,
                                             const TextSelection& request) const;
};

}  // namespace canvas::interaction::accessibility
