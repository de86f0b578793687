#pragma once

// What the other side did to one text: the ranges of the old text it replaced, each with its
// change in length, in UTF-16 code units as the text operations count. A queued text edit whose
// range touches none of them is carried over to the new text; one that touches them conflicts.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "onestore/document/format.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"

namespace notebook::merge {

// One character of a rich text with its whole format.
struct Unit {
    char32_t character = 0;
    onestore::document::Format format;

    // 2 for a character outside the Basic Multilingual Plane, else 1.
    std::uint32_t width() const { return character >= 0x10000 ? 2 : 1; }

    friend bool operator==(const Unit&, const Unit&) = default;
};

// The characters of `text`, each with the format of the span it lies in; the characters past
// the last span take the default format.
std::vector<Unit> units(const onestore::page::text::Paragraph& text);

// The old range [start, end) (start = end for an insertion) was replaced by text `delta` units
// longer.
struct Region {
    std::int64_t delta = 0;
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    friend bool operator==(const Region&, const Region&) = default;
};

// Regions in increasing order of `start`, none overlapping another.
struct Changes {
    std::vector<Region> regions;

    // The replaced ranges that turn `old` into `new_`. The common prefix and suffix are trimmed;
    // the middles are matched character by character when their product is at most 4,000,000
    // cells (a 16 MB table), else, or when the table cannot be had, they are one region.
    static Changes between(const onestore::page::TextObject& old,
                           const onestore::page::TextObject& new_);
    // The same over two rich texts.
    static Changes between(const onestore::page::text::Paragraph& old,
                           const onestore::page::text::Paragraph& new_);

    // The old range [start, end) carried into the new text; nothing when it touches a replaced
    // range (a caret also at either edge of one; a range only where they overlap) or would leave
    // the 32-bit offsets.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> map(std::uint32_t start,
                                                               std::uint32_t end) const;

    // Cuts the list at `at`: keeps the regions that end at or before it and returns the rest,
    // their offsets counted from `at`.
    Changes split(std::uint32_t at);

    friend bool operator==(const Changes&, const Changes&) = default;
};

}  // namespace notebook::merge
