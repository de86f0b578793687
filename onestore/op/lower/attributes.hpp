#pragma once

// The paragraph formatting that a paragraph operation sets: the fields in which a wanted text is
// uniform and the current one is not yet, and their stored property values.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::lower {

struct ParagraphFields {
    std::optional<std::uint8_t> alignment;
    std::optional<bool> rtl;
    std::optional<float> space_before;
    std::optional<float> space_after;
    std::optional<float> line_spacing;
    std::optional<std::uint32_t> language;

    bool empty() const {
        return !alignment && !rtl && !space_before && !space_after && !line_spacing && !language;
    }

    // One stored property per present field, in the order above: its identifier and its bytes
    // (spacing in units of 36 points). Refuses an alignment other than left, center or right,
    // and spacing outside 0 to 1,000,000 points.
    [[nodiscard]] std::expected<std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>,
                                store::Error>
    values() const;

    friend bool operator==(const ParagraphFields&, const ParagraphFields&) = default;
};

// The fields of `wanted`'s first span in which `wanted` is uniform and `current` is not already at
// that value. Refuses as `format_in` at offset 0 does.
[[nodiscard]] std::expected<ParagraphFields, store::Error> paragraph_fields(
    std::span<const page::text::Span> current, const page::text::Paragraph& wanted);

// What a paragraph operation must set to give `wanted` from `current`: the fields of
// `paragraph_fields`, and each value `wanted` sets throughout where `current` leaves it unset
// somewhere, though it is what an unset one reads as (the page model and the file keep it set).
[[nodiscard]] std::expected<ParagraphFields, store::Error> paragraph_changes(
    std::span<const page::text::Span> current, const page::text::Paragraph& wanted);

}  // namespace onestore::op::lower
