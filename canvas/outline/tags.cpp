/*
 * Shapes, places and measures rows of note-tag icons. BlockTags::create borrows the paragraph
 * shaper to make a block's icons, and OutlineLayout::place_tags later sets their x, along with
 * that of the text paragraphs' icons, keeping siblings clear of their group's leftmost marker.
 * Placement has to follow lay_table's adopt, which replaces absent parents with the cell's id and
 * so changes the sibling group. object_tags stands apart: it resolves definitions itself and
 * returns icons with final positions.
 */
#include "canvas/outline/tags.hpp"

#include <cmath>
#include <map>
#include <utility>

#include "base/result/try.hpp"
#include "canvas/outline/measure.hpp"
#include "canvas/outline/outline.hpp"

namespace canvas::outline {

namespace {

// Carriers are shaped at this width with level 1 at indent 0.
constexpr float CARRIER_WIDTH = 54.0F;
constexpr std::array<float, 2> CARRIER_INDENTS = {0, 0};
constexpr float OBJECT_TAG_SIZE = 12.0F;

// A row's icons end this far left of its base.
float row_end(float base) {
    return (base - 20.25F) + 12.0F;
}

// The smaller of two values; a NaN candidate leaves the running value, a NaN running value
// gives way.
float smaller(float running, float candidate) {
    if (std::isnan(candidate)) return running;
    if (std::isnan(running)) return candidate;
    return candidate < running ? candidate : running;
}

}  // namespace

void place_row(std::span<ParagraphTag> tags, float right) {
    // With `right` 10 and two icons of size 12 the origins are -2 and 10, so later icons run on
    // past `right`. Only x is written; y stays as it was.
    for (std::size_t k = 0; k < tags.size(); ++k)
        tags[k].origin[0] = (right - tags[k].size) + static_cast<float>(k) * tags[k].size;
}

std::expected<std::optional<BlockTags>, layout::LayoutError> BlockTags::create(
    const onestore::page::PageParagraph& paragraph,
    std::span<const onestore::document::Tag> content_tags, float x, const ShapeParagraph& shape) {
    if (paragraph.tags.empty() && content_tags.empty()) return std::optional<BlockTags>{};
    // The carrier has the block's id and tags but an empty text, so the block's own content is not
    // shaped here. `format` is dereferenced below and must be set whenever a tag is present.
    onestore::page::PageParagraph carrier;
    carrier.id = paragraph.id;
    carrier.level = 1;
    carrier.tags = paragraph.tags;
    onestore::page::TextObject text;
    text.id = paragraph.id;
    text.text = onestore::page::text::Paragraph::create({}, *paragraph.format);
    text.tags = content_tags;
    carrier.content.value = std::move(text);
    ASSIGN_OR_RETURN(auto shaped, shape(carrier, nullptr, CARRIER_WIDTH, CARRIER_INDENTS));
    return std::optional<BlockTags>(
        BlockTags{std::move(shaped.tags), paragraph.parent, paragraph.id, x});
}

std::vector<ParagraphTag> object_tags(std::span<const onestore::document::Tag> tags,
                                      const onestore::page::Definitions& definitions,
                                      const std::array<float, 4>& rect) {
    std::vector<ParagraphTag> out;
    const float y = (rect[1] + rect[3] - OBJECT_TAG_SIZE) * 0.5F;
    for (auto tag = tags.rbegin(); tag != tags.rend(); ++tag) {
        auto resolved = resolve_tag(*tag, definitions);
        // A definition without a shape, or of shape 0, shows nothing.
        if (!resolved || !resolved->icon) continue;
        out.push_back({std::move(resolved->label),
                       {0, y},
                       *resolved->icon,
                       OBJECT_TAG_SIZE,
                       (tag->status & 2) != 0,
                       (tag->status & 1) != 0});
    }
    // Skipped tags leave no gap, since n counts the icons kept. With the rectangle's left at 100
    // and two icons, the row ends at 87.25 and the origins are 63.25 and 75.25.
    const float end = rect[0] - 24.75F + 12.0F;
    const auto n = static_cast<float>(out.size());
    for (std::size_t j = 0; j < out.size(); ++j)
        out[j].origin[0] = end - (n - static_cast<float>(j)) * OBJECT_TAG_SIZE;
    return out;
}

void OutlineLayout::place_tags() {
    // The leftmost marker of each sibling group; the absent parent orders first.
    std::map<std::optional<ExGuid>, float> groups;
    for (const auto& paragraph : paragraphs) {
        if (paragraph.markers.empty()) continue;
        float m = paragraph.markers.front().position[0];
        for (const auto& marker : paragraph.markers) m = smaller(m, marker.position[0]);
        const auto [at, added] = groups.try_emplace(paragraph.parent, m);
        if (!added) at->second = smaller(at->second, m);
    }
    const auto place = [&](std::span<ParagraphTag> row, float base,
                           const std::optional<ExGuid>& parent) {
        if (row.empty()) return;
        float right = row_end(base);
        if (const auto group = groups.find(parent); group != groups.end()) {
            // For base 0 the row ends at -8.25. A leftmost marker at -18 pulls that to -18.9,
            // while one at -5 gives -5.9 and changes nothing. The negated test also lets a usable
            // marker replace a NaN `right`.
            const float e = group->second - 0.9F;
            if (!std::isnan(e) && !(e > right)) right = e;
        }
        place_row(row, right);
    };
    for (auto& paragraph : paragraphs) place(paragraph.tags, paragraph.origin[0], paragraph.parent);
    for (auto& table : tables)
        if (table.tags) place(table.tags->tags, table.tags->x, table.tags->parent);
    for (auto& object : objects)
        if (object.tags) place(object.tags->tags, object.tags->x, object.tags->parent);
}

// Sums each row's icons after the first, which place_row sets to the right of the row's end, and
// negates the widest sum: three icons of size 12 give -24.
float OutlineLayout::tag_column_offset() const {
    float reach = 0;
    const auto row = [&reach](std::span<const ParagraphTag> tags) {
        if (tags.size() < 2) return;
        float s = 0;
        for (std::size_t k = 1; k < tags.size(); ++k) s += tags[k].size;
        reach = larger(reach, s);
    };
    for (const auto& paragraph : paragraphs) row(paragraph.tags);
    for (const auto& table : tables)
        if (table.tags) row(table.tags->tags);
    for (const auto& object : objects)
        if (object.tags) row(object.tags->tags);
    return -reach;
}

}  // namespace canvas::outline
