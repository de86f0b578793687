#pragma once

// A laid-out text as the editing functions see it (`draw::edit::LaidOutText`): caret gaps
// between the graphemes of each line in screen order (a ligature's letters each get their own,
// sharing its advance evenly), the clusters beside a cursor, the cluster
// at a point and the logical words. Vertical spans come from the caller's line boxes, which may
// be taller than the shaper's own lines.

#include <memory>
#include <vector>

#include "draw/edit/layout.hpp"
#include "draw/text/layout.hpp"

namespace draw::text {

class EditableText final : public edit::LaidOutText {
  public:
    // `lines` gives each line's top and bottom; empty means the layout's own.
    EditableText(std::shared_ptr<const Layout> layout, std::vector<edit::Line> lines = {});

    edit::Cursor previous_visual(edit::Cursor cursor) const override;
    edit::Cursor next_visual(edit::Cursor cursor) const override;
    edit::Cursor cursor_at(std::size_t index, edit::Affinity affinity) const override;
    render::Bounds caret(edit::Cursor cursor) const override;
    edit::Sides sides(edit::Cursor cursor) const override;
    std::optional<edit::ClusterInfo> cluster_at(float x, float y) const override;
    std::optional<edit::ClusterInfo> next_logical_word(
        const edit::ClusterInfo& cluster) const override;
    std::optional<edit::ClusterInfo> previous_logical_word(
        const edit::ClusterInfo& cluster) const override;
    std::span<const edit::Line> lines() const override { return lines_; }

  private:
    static constexpr std::uint32_t NONE = UINT32_MAX;

    // A grapheme of a cluster; what the editing functions call a cluster.
    struct Piece {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        float x = 0;
        float advance = 0;
        bool right_to_left = false;
        bool hard_break = false;
    };

    struct Gap {
        edit::Cursor cursor;
        std::uint32_t line = 0;
        float x = 0;
        std::uint32_t left = NONE;  // pieces beside it on screen
        std::uint32_t right = NONE;
    };

    edit::ClusterInfo info(std::uint32_t piece) const;
    std::optional<edit::ClusterInfo> info_or_none(std::uint32_t piece) const;
    std::size_t gap(edit::Cursor cursor) const;

    std::shared_ptr<const Layout> layout_;
    std::vector<edit::Line> lines_;
    std::vector<Piece> pieces_;  // logical order
    std::vector<Gap> gaps_;
    std::vector<std::uint8_t> word_start_;  // per piece
};

}  // namespace draw::text
