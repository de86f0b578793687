// Note-tag art: which layers a tag on a page draws (built-in rows, the user's mappings, task
// icons, shapes outside the table), and that every built-in row draws something in both states.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/gpu/tag_art.hpp"
#include "draw/render/icon/icon.hpp"

namespace canvas::gpu {
namespace {

using outline::ParagraphTag;
using outline::TagIcon;
using tag_art::TagArt;

// Only the label and icon are set. Every other field keeps its default, so the cases below differ
// in these two alone.
ParagraphTag tag(std::string label, TagIcon icon) {
    ParagraphTag t;
    t.label = std::move(label);
    t.icon = icon;
    return t;
}

TagIcon shape(std::uint16_t number, bool checked = false) {
    return {TagIcon::Type::Shape, checked, number};
}

// Copies the layer views into a vector, so that EXPECT_EQ compares the layers' text and order, not
// where they are stored.
std::vector<std::string_view> list(TagLayers layers) {
    return {layers.begin(), layers.end()};
}

// Counts the pixels that the layers touch at all when drawn in black at size 32; a faint
// anti-aliased edge counts like a solid pixel.
std::size_t opaque_pixels(TagLayers layers) {
    const auto bitmap = draw::render::icon::rasterize(layers, 32, {0, 0, 0});
    std::size_t count = 0;
    // Pixels are four bytes with alpha last, so the walk starts at byte 3 and steps by 4.
    for (std::size_t i = 3; i < bitmap.pixels.size(); i += 4) count += bitmap.pixels[i] > 0;
    return count;
}

TEST(TagArt, BuiltInRowsHaveTheirLayerForms) {
    const auto& rows = tag_sources();
    const TagArt none;
    // The symbol is the last layer of a row's open form, with or without a box before it: row 94
    // is box then symbol, row 1 the symbol alone.
    const auto symbol = [&](std::uint16_t n) { return rows[n][0].back(); };
    struct Case {
        const char* name;
        TagIcon icon;
        std::vector<std::string_view> want;
    };
    const Case cases[] = {
        {"shape 0", shape(0), {DEFAULT_TAG_ICON}},
        {"shape 144", shape(144), {DEFAULT_TAG_ICON}},
        {"shape 65535 done", shape(65535, true), {DEFAULT_TAG_ICON}},
        {"open check box", shape(1), {symbol(1)}},
        {"done check box", shape(1, true), {symbol(1), TAG_CHECK}},
        {"open boxed symbol", shape(94), {TAG_BOX, symbol(94)}},
        {"done boxed symbol, symbol last", shape(94, true), {TAG_BOX, TAG_BOX_CHECK, symbol(94)}},
        {"red flag done", shape(91, true), {symbol(91)}},
        {"star", shape(13), {symbol(13)}},
        {"task icon is never done", TagIcon{TagIcon::Type::Task, true, 1}, {symbol(1)}},
        {"task icon outside the table", TagIcon::task(300), {DEFAULT_TAG_ICON}},
    };
    for (const auto& c : cases) {
        // Names the failing case, as the loop would otherwise report the same line for each.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list(none.sources(tag("Label", c.icon))), c.want);
    }
    // The red flags are one symbol in five shades, not one layer shared.
    for (std::uint16_t n = 89; n < 93; ++n) EXPECT_NE(symbol(n), symbol(n + 1));
    EXPECT_NE(symbol(1), symbol(2));
}

TEST(TagArt, EveryRowDrawsInBothStates) {
    const auto& rows = tag_sources();
    for (std::size_t n = 0; n < TAG_SHAPES; ++n) {
        SCOPED_TRACE(n);
        // Index 0 of a row is its open form and index 1 its done form.
        for (const auto& layers : rows[n]) {
            ASSERT_FALSE(layers.empty());
            EXPECT_GT(opaque_pixels(layers), 20U);
        }
        // A done check box looks different from its open form.
        if (rows[n][1].size() > rows[n][0].size()) {
            // Rows with equally long forms are left out because they may draw the same in both
            // states, as red flag 91 does.
            EXPECT_NE(draw::render::icon::rasterize(rows[n][1], 32, {0, 0, 0}).pixels,
                      draw::render::icon::rasterize(rows[n][0], 32, {0, 0, 0}).pixels);
        }
    }
    // The check is drawn alone here, since within a row the box and symbol could pass the pixel
    // count without it.
    EXPECT_GT(opaque_pixels(std::span(&TAG_BOX_CHECK, 1)), 10U);
}

TEST(TagArt, MappingsMatchTheExactLabelAndShape) {
    static const std::string_view open_art[] = {"<svg open/>"};
    static const std::string_view done_art[] = {"<svg done/>"};
    TagArt art;
    art.map("Important", 13, "a.png", {{{open_art[0]}, {done_art[0]}}});
    // Shares shape 13 but has other open art, so a lookup that ignored the label could not pass
    // unnoticed.
    art.map("Other", 13, "b.png", {{{done_art[0]}, {done_art[0]}}});
    const auto& rows = tag_sources();
    struct Case {
        const char* name;
        ParagraphTag tag;
        std::vector<std::string_view> want;
    };
    const Case cases[] = {
        {"mapped open", tag("Important", shape(13)), {open_art[0]}},
        {"mapped done", tag("Important", shape(13, true)), {done_art[0]}},
        {"another shape", tag("Important", shape(14)), rows[14][0]},
        {"case differs", tag("important", shape(13)), rows[13][0]},
        {"task icon ignores mappings", tag("Important", TagIcon::task(13)), rows[13][0]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(list(art.sources(c.tag)), c.want);
    }

    EXPECT_EQ(art.art("Important", 13), std::optional<std::string_view>("a.png"));
    EXPECT_EQ(art.art("Important", 14), std::nullopt);
    // Mapping a pair again leaves one entry, the new one, last.
    art.map("Important", 13, "c.png", {{{done_art[0]}, {open_art[0]}}});
    // Three map calls leave two entries. This must be an ASSERT, because front() and back() need a
    // non-empty list.
    ASSERT_EQ(art.entries().size(), 2U);
    EXPECT_EQ(art.entries().back().art, "c.png");
    EXPECT_EQ(art.entries().front().name, "Other");
    EXPECT_EQ(art.art("Important", 13), std::optional<std::string_view>("c.png"));
    // The second mapping swapped the two forms, so the open star now draws what was the done art:
    // the layers are replaced along with the file name.
    EXPECT_EQ(list(art.sources(tag("Important", shape(13)))), std::vector{done_art[0]});
}

}  // namespace
}  // namespace canvas::gpu
