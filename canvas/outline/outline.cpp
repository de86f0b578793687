/*
 * Stacks an outline's paragraphs, tables and objects from top to bottom and records one block per
 * paragraph. A walk carries the running y, the space still owed after the last block, the list
 * numbers by level and the hidden paragraphs; each paragraph is shaped or measured, placed at y
 * and then moves y on. That state can be taken out and handed to a later walk, so an outline can
 * be laid out in pieces. Tables are laid out from their own origin and then merged in with their
 * offsets. Any content that cannot be measured ends the walk with an error.
 */
#include "canvas/outline/outline.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/layout/fail.hpp"
#include "canvas/outline/files.hpp"
#include "canvas/outline/measure.hpp"
#include "canvas/outline/walk.hpp"

namespace canvas::outline {

namespace {

using Kind = layout::LayoutError::Kind;
using onestore::document::Format;
using onestore::page::PageParagraph;

// The least width of a placeholder box; the inset comes off both sides, which leaves its text 144
// of 160.
constexpr float PLACEHOLDER_WIDTH = 160.0F;
constexpr float PLACEHOLDER_INSET = 8.0F;
constexpr std::array<float, 2> CAPTION_INDENTS = {0, 0};

using layout::fail;

// The shared `x` has no vertical part, so only the single icons move by `dy`.
void move_tags(std::optional<BlockTags>& tags, float dx, float dy) {
    if (!tags) return;
    tags->x += dx;
    for (auto& tag : tags->tags) {
        tag.origin[0] += dx;
        tag.origin[1] += dy;
    }
}

struct Spacing {
    float before = 0;
    float after = 0;
};

// A missing space counts as 0; a negative, NaN or infinite one is refused, as it would spoil the y
// of the blocks below.
[[nodiscard]] std::expected<Spacing, layout::LayoutError> spacing(const Format& format) {
    const float before = format.space_before.has_value() ? *format.space_before : 0.0F;
    const float after = format.space_after.has_value() ? *format.space_after : 0.0F;
    if (!std::isfinite(before) || before < 0 || !std::isfinite(after) || after < 0)
        return fail(Kind::InvalidSpacing);
    return Spacing{before, after};
}

// The tallest last line of the text and its markers.
float paragraph_height(const ParagraphLayout& paragraph) {
    // A marker in a larger font than its text can reach lower than the text, and then it sets the
    // height.
    float height = last_line_bottom(paragraph.text_layout);
    for (const auto& marker : paragraph.markers)
        height = larger(height, last_line_bottom(marker.layout));
    return height;
}

// An object block before it is placed: its box size and what it shows.
struct Sized {
    ObjectContent content;
    ExGuid id;
    float width = 0;
    float height = 0;
};

// Each side takes its stored maximum first and the picture's own size otherwise. No ratio is kept:
// a maximum width of 200 on a 400 by 300 picture gives 200 by 300.
[[nodiscard]] std::expected<Sized, layout::LayoutError> picture(
    const onestore::page::Image& image) {
    const auto& stored = image.layout;
    // Past this test a missing `size` means both maxima are there, which the dereferences below
    // rely on.
    if (!image.size && !(stored.max_width.has_value() && stored.max_height.has_value()))
        return fail(Kind::UnsupportedContent);
    const float width = stored.max_width.has_value() ? *stored.max_width : image.size->width;
    const float height = stored.max_height.has_value() ? *stored.max_height : image.size->height;
    // Written as a negated comparison beside the finite test, so zero is refused along with
    // negative sizes.
    if (!std::isfinite(width) || !(width > 0) || !std::isfinite(height) || !(height > 0))
        return fail(Kind::UnsupportedContent);
    return Sized{PictureBox{}, image.id, width, height};
}

[[nodiscard]] std::expected<Sized, layout::LayoutError> drawing(
    const onestore::page::ink::Ink& ink) {
    const auto bounds = ink.bounds();
    if (!bounds) return fail(Kind::UnsupportedContent);
    // The drawing keeps its own offset inside the block.
    const float width = bounds->left + bounds->width;
    // Bounds starting 10 down and 50 tall give 60. Unlike a picture, a drawing may have a zero
    // side.
    const float height = bounds->top + bounds->height;
    if (!std::isfinite(width) || width < 0 || !std::isfinite(height) || height < 0)
        return fail(Kind::UnsupportedContent);
    return Sized{InkDrawing{ink}, ink.id, width, height};
}

// Shapes the fixed text first, because the height depends on it. The box is at least 160 wide, and
// a NaN maximum is passed over by `larger`.
[[nodiscard]] std::expected<Sized, layout::LayoutError> placeholder(
    const PageParagraph& paragraph, const onestore::page::Unsupported& object, float indent,
    const ShapeParagraph& shape) {
    const auto& stored = object.layout;
    const float width = stored.max_width.has_value() ? larger(PLACEHOLDER_WIDTH, *stored.max_width)
                                                     : PLACEHOLDER_WIDTH;
    // A default format keeps the paragraph's own style out of the caption, and the null number
    // means it follows no list.
    ASSIGN_OR_RETURN(auto shaped,
                     shape(caption(paragraph.id, object.id, "Unsupported content", Format{}),
                           nullptr, width - 2 * PLACEHOLDER_INSET, CAPTION_INDENTS));
    quillmere_invariant(!shaped.text_layout.lines.empty(), "a caption has a line");
    // Only the horizontal place is settled here; `place_object` sets the caption's top.
    shaped.move_by(indent + PLACEHOLDER_INSET - shaped.origin[0], 0);
    // Text ending at 12 needs 28 with its insets; a stored maximum of 100 gives 100.
    const float height = larger(stored.max_height.has_value() ? *stored.max_height : 0.0F,
                                last_line_bottom(shaped.text_layout) + 2 * PLACEHOLDER_INSET);
    return Sized{Placeholder{std::move(shaped)}, object.id, width, height};
}

// Paragraphs under a collapsed one are hidden at any depth; the collapsed one itself shows.
class HiddenSet {
  public:
    // Starts empty, or with the ids an earlier walk had gathered.
    explicit HiddenSet(std::set<ExGuid> ids = {}) : ids_(std::move(ids)) {}

    // Whether `paragraph`, met in document order, is hidden.
    bool hides(const PageParagraph& paragraph) {
        if (paragraph.parent && ids_.contains(*paragraph.parent)) {
            // The hidden paragraph joins the set itself, so its own children find it there; this
            // works only when parents come before their children.
            ids_.insert(paragraph.id);
            return true;
        }
        // Comes after the parent test, so a collapsed paragraph hides what is under it and still
        // shows itself.
        if (paragraph.collapsed) ids_.insert(paragraph.id);
        return false;
    }
    std::set<ExGuid> release() && { return std::move(ids_); }

  private:
    std::set<ExGuid> ids_;
};

// The walk's own state beside the layout it builds.
class Walk {
  public:
    // `indents`, `shape` and `edit` are kept as views, a reference and a pointer, so they must
    // outlive the walk.
    Walk(std::span<const float> indents, float width, std::size_t depth,
         const ShapeParagraph& shape, const document::DocumentEdit* edit)
        : indents_(indents), width_(width), depth_(depth), shape_(shape), edit_(edit) {}

    [[nodiscard]] std::expected<void, layout::LayoutError> paragraph(const PageParagraph& p);
    // Callers move the layout out through this reference; `y()` and `stop()` do not read it and
    // still work afterwards.
    OutlineLayout& result() { return out_; }
    double y() const { return y_; }
    // Goes on from where another walk stopped, and hands back where this one stopped.
    void resume(WalkState&& state);
    WalkState stop() &&;

  private:
    // Grows the running y by the space between the last laid-out block and this one.
    void space(const Spacing& spacing) {
        // The larger of the two spaces counts and not their sum: 6 after and 10 before give 10.
        // Before the first block nothing is pending, so its space before adds nothing.
        if (pending_) y_ += std::max(*pending_, spacing.before);
    }
    [[nodiscard]] std::expected<void, layout::LayoutError> text(const PageParagraph& p,
                                                                const ListNumber* previous,
                                                                Block& block);
    [[nodiscard]] std::expected<void, layout::LayoutError> object(const PageParagraph& p,
                                                                  Block& block);
    [[nodiscard]] std::expected<void, layout::LayoutError> table(const PageParagraph& p,
                                                                 Block& block);
    // Indent and spacing of a table or object block; moves the running y past its space before.
    // A table may stand in as far as the width or beyond: it keeps its place and its widths.
    [[nodiscard]] std::expected<float, layout::LayoutError> open_block(const PageParagraph& p,
                                                                       Block& block,
                                                                       bool past_width = false);
    [[nodiscard]] std::expected<void, layout::LayoutError> advance_by(double by, Block& block);

    // Entry 0 is not used for indentation; see `level_indent`.
    std::span<const float> indents_;
    float width_;
    std::size_t depth_;
    const ShapeParagraph& shape_;
    // Only passed on to table layout; it may be null, as it is from `outline_layout`.
    const document::DocumentEdit* edit_;
    OutlineLayout out_;
    HiddenSet hidden_;
    // A stack with levels rising strictly towards the back, holding the number last left at each
    // open level.
    std::vector<std::pair<std::uint32_t, std::optional<ListNumber>>> numbers_;
    // The bottom of the last laid-out block, without its space after. Kept as a double and
    // narrowed only where a layout stores it.
    double y_ = -0.0;
    // The last block's space after, held back until the next block's space before is known; empty
    // before the first block.
    std::optional<float> pending_;
    // The last laid-out block's spacing and height, which hidden blocks repeat.
    Spacing last_spacing_;
    float last_height_ = 0;
};

// Settles visibility and the number to go on from, lays the content out by its kind, and then
// records the block together with the number left for the next paragraph at this level.
std::expected<void, layout::LayoutError> Walk::paragraph(const PageParagraph& p) {
    // Must run for hidden paragraphs too, since it records their ids for the paragraphs below
    // them.
    const bool hidden = hidden_.hides(p);

    // The number left at this level by the paragraph before.
    while (!numbers_.empty() && numbers_.back().first > p.level) numbers_.pop_back();
    std::optional<ListNumber> previous;
    // After levels 1, 2, 2 a paragraph at level 1 has just dropped the entry for level 2, so the
    // next one at level 2 finds no number to go on from.
    if (!numbers_.empty() && numbers_.back().first == p.level) {
        previous = std::move(numbers_.back().second);
        numbers_.pop_back();
    }

    Block block;
    // Taken before anything is laid out, so these are the indexes where the block's own items will
    // begin.
    block.first_paragraph = out_.paragraphs.size();
    block.first_table = out_.tables.size();
    block.first_object = out_.objects.size();
    // A hidden paragraph still gets a block, which keeps the blocks in step with the paragraphs.
    // It takes no space and repeats the values of the last laid-out block.
    if (hidden) {
        block.visible = false;
        block.space_before = last_spacing_.before;
        block.space_after = last_spacing_.after;
        block.height = last_height_;
        block.bottom = y_;
        block.pending_space = pending_;
        // The number is handed on unchanged, so hidden items are not counted.
        block.number = previous;
        numbers_.emplace_back(p.level, std::move(previous));
        out_.blocks.push_back(std::move(block));
        return {};
    }

    // Points into `previous`, which therefore must not be moved from until the text is laid out.
    const ListNumber* before = previous ? &*previous : nullptr;
    std::optional<ListNumber> produced;
    bool empty_text = false;
    if (const auto* content = p.content.get_if<onestore::page::TextObject>()) {
        if (auto done = text(p, before, block); !done) return done;
        // `text` has just added its paragraph, so the last one is this one.
        produced = out_.paragraphs.back().number;
        // With an empty item after number 2, the 2 is kept and the next item with text can be 3.
        // With no number before it, an empty item's own number stays.
        empty_text = content->text.text.empty();
    } else if (p.content.is_table()) {
        if (auto done = table(p, block); !done) return done;
    } else {
        if (auto done = object(p, block); !done) return done;
    }

    // An empty paragraph, or one in no numbered list, keeps the number it followed.
    if (!produced || (empty_text && previous)) produced = std::move(previous);
    block.number = produced;
    numbers_.emplace_back(p.level, std::move(produced));
    out_.blocks.push_back(std::move(block));
    return {};
}

// Shapes the paragraph at the full width, since shaping takes the indents itself, and then sets it
// below the space owed.
std::expected<void, layout::LayoutError> Walk::text(const PageParagraph& p,
                                                    const ListNumber* previous, Block& block) {
    ASSIGN_OR_RETURN(auto shaped, shape_(p, previous, width_, indents_));
    quillmere_invariant(!shaped.projection.visible.spans.empty(),
                        "a shaped paragraph has a first span");
    // The spacing comes from the first visible span's format, which the invariant above guarantees
    // to exist.
    ASSIGN_OR_RETURN(const auto spaces, spacing(*shaped.projection.visible.spans.front().format));
    // Must come before `y_` is read, because it adds the gap above this block.
    space(spaces);
    shaped.origin[1] = static_cast<float>(y_);
    // Height and right edge are read now, as the next step moves the shaped paragraph away.
    const float height = paragraph_height(shaped);
    const float right = shaped.origin[0] + text_width(shaped.text_layout);
    out_.paragraphs.push_back(std::move(shaped));

    block.space_before = spaces.before;
    block.space_after = spaces.after;
    block.height = height;
    block.right = right;
    // Set for text alone; tables and objects widen the content without moving the text's right
    // edge.
    block.text_right = right;
    return advance_by(height, block);
}

std::expected<float, layout::LayoutError> Walk::open_block(const PageParagraph& p, Block& block,
                                                           bool past_width) {
    // An infinite limit turns off the width test in `level_indent` but still refuses an indent
    // that is not finite.
    const float limit = past_width ? std::numeric_limits<float>::infinity() : width_;
    ASSIGN_OR_RETURN(const auto indent, level_indent(p.level, indents_, limit, false));
    // Tables and objects have no text spans to take a format from, so the paragraph's own format
    // gives the spacing.
    ASSIGN_OR_RETURN(const auto spaces, spacing(*p.format));
    space(spaces);
    block.space_before = spaces.before;
    block.space_after = spaces.after;
    return indent;
}

// Lays the table out at its own origin, finishes what is measured from there, and only then moves
// it to its place.
std::expected<void, layout::LayoutError> Walk::table(const PageParagraph& p, Block& block) {
    ASSIGN_OR_RETURN(const auto indent, open_block(p, block, true));

    const onestore::page::Table& stored = *p.content.table();
    // One level deeper than this walk; `OutlineLayout::walk` refuses a depth above
    // `MAX_TABLE_DEPTH`.
    ASSIGN_OR_RETURN(auto laid, OutlineLayout::lay_table(stored, depth_ + 1, shape_, edit_));
    quillmere_invariant(!laid.tables.empty(), "table layout yields its own table first");
    // Created for indent 0, because `append` moves the tags by the indent together with the table.
    ASSIGN_OR_RETURN(auto tags, BlockTags::create(p, stored.tags, 0, shape_));
    // Centres each icon on the table's height: a 16 point icon beside a 100 point table starts at
    // 42.
    if (tags)
        for (auto& tag : (tags)->tags) tag.origin[1] = (laid.height - tag.size) * 0.5F;
    laid.tables.front().tags = std::move(tags);
    // Taken before the move below, so the values are relative to the table's top and not to the
    // outline's.
    verticals(laid.paragraphs, laid.tables, laid.objects,
              [&block](float& y) { block.relative_verticals.push_back(y); });

    // Read before `laid` is moved into the outline.
    const float height = laid.height;
    const float right = indent + laid.width;
    out_.append(std::move(laid), indent, static_cast<float>(y_));

    block.height = height;
    block.right = right;
    return advance_by(height, block);
}

// Measures the object by its kind, with only its horizontal place set, and then creates the tags,
// places everything at y and advances.
std::expected<void, layout::LayoutError> Walk::object(const PageParagraph& p, Block& block) {
    ASSIGN_OR_RETURN(const auto indent, open_block(p, block));

    std::optional<ObjectLayout> object;
    // A view into the paragraph's content; drawings and unsupported objects leave it empty.
    std::span<const onestore::document::Tag> own_tags;
    float height = 0;
    float right = 0;
    if (const auto* file = p.content.get_if<onestore::page::Attachment>()) {
        ASSIGN_OR_RETURN(auto column, file_column(*file, p.id, *p.format, indent, shape_));
        object = std::move(column.first);
        // For a file this is the icon's height alone; the caption is added by `place_object` and
        // `object_advance`.
        height = column.second;
        right = indent + FILE_COLUMN_WIDTH;
        own_tags = file->tags;
    } else {
        // Starts as an error and is replaced by the branch that matches.
        std::expected<Sized, layout::LayoutError> sized = fail(Kind::UnsupportedContent);
        if (const auto* image = p.content.get_if<onestore::page::Image>()) {
            sized = picture(*image);
            own_tags = image->tags;
        } else if (const auto* ink = p.content.get_if<onestore::page::ink::Ink>()) {
            sized = drawing(*ink);
        } else if (const auto* unsupported = p.content.get_if<onestore::page::Unsupported>()) {
            sized = placeholder(p, *unsupported, indent, shape_);
        } else {
            quillmere_invariant(false, "text and tables are not objects");
        }
        if (!sized) return std::unexpected(sized.error());
        height = sized->height;
        right = indent + sized->width;
        object = ObjectLayout{
            std::move(sized->content), std::nullopt, {indent, 0, right, 0}, sized->id, 0};
    }

    ASSIGN_OR_RETURN(auto tags, BlockTags::create(p, own_tags, indent, shape_));
    // The tags must be attached before the placement, which centres them on the finished block.
    object->tags = std::move(tags);
    place_object(*object, static_cast<float>(y_), height);
    const double advance = object_advance(*object, y_, height);
    out_.objects.push_back(std::move(*object));

    // For a file the block's height stays the icon's, while y advances past the caption as well.
    block.height = height;
    block.right = right;
    return advance_by(advance, block);
}

// The common end of visible blocks: moves y, widens the outline and leaves the values that the
// next block, or a hidden one, starts from.
std::expected<void, layout::LayoutError> Walk::advance_by(double by, Block& block) {
    y_ += by;
    out_.content_width = larger(out_.content_width, block.right);
    out_.text_right = larger(out_.text_right, block.text_right);
    // A y that is finite as a double can still be too large for the floats the layout stores, so
    // the narrowed value is tested.
    if (!std::isfinite(static_cast<float>(y_)) || !std::isfinite(out_.content_width))
        return fail(Kind::InvalidSpacing);
    // The space after is not added to y here; `space` weighs it against the next block's space
    // before.
    pending_ = block.space_after;
    last_spacing_ = {block.space_before, block.space_after};
    last_height_ = block.height;
    block.pending_space = pending_;
    block.bottom = y_;
    return {};
}

// Restores what `stop` saved. The layout itself starts empty, but y goes on, so new blocks lie
// below the earlier ones.
void Walk::resume(WalkState&& state) {
    y_ = state.y;
    pending_ = state.pending_space;
    numbers_ = std::move(state.numbers);
    hidden_ = HiddenSet(std::move(state.hidden));
    last_spacing_ = {state.space_before, state.space_after};
    last_height_ = state.height;
}

// Moves the numbers and the hidden ids out, so the walk must not go on afterwards; the layout is
// not part of the state.
WalkState Walk::stop() && {
    return WalkState{y_,
                     pending_,
                     std::move(numbers_),
                     std::move(hidden_).release(),
                     last_spacing_.before,
                     last_spacing_.after,
                     last_height_};
}

}  // namespace

// For a file, `height` is the icon's: top 100, icon 24 and a last line ending at 12 give 100 + 6 +
// 24 + 10.5 + 12 + 9 = 161.5.
float object_bottom(const ObjectLayout& object, float top, float height) {
    if (const auto* file = std::get_if<FileBox>(&object.content)) {
        quillmere_invariant(!file->caption.text_layout.lines.empty(), "a caption has a line");
        const float caption = top + FILE_ICON_TOP + height + FILE_CAPTION_GAP;
        return caption + last_line_bottom(file->caption.text_layout) + FILE_CAPTION_BELOW;
    }
    return top + height;
}

// Sets the vertical values only; the left and right edges must already be there.
void place_object(ObjectLayout& object, float top, float height) {
    if (auto* file = std::get_if<FileBox>(&object.content)) {
        object.rect[1] = top + FILE_ICON_TOP;
        object.rect[3] = top + FILE_ICON_TOP + height;
        file->caption.origin[1] = object.rect[3] + FILE_CAPTION_GAP;
    } else {
        object.rect[1] = top;
        object.rect[3] = top + height;
        if (auto* shown = std::get_if<Placeholder>(&object.content))
            shown->caption.origin[1] = top + PLACEHOLDER_INSET;
    }
    // Comes before the tags, which are centred between `top` and this bottom.
    object.bottom = object_bottom(object, top, height);
    // Icons centre on the whole block, a file's caption included.
    if (object.tags)
        for (auto& tag : object.tags->tags) tag.origin[1] = (top + object.bottom - tag.size) * 0.5F;
}

double object_advance(const ObjectLayout& object, double y, float height) {
    // A file advances to below its caption; every other box by its height.
    if (std::holds_alternative<FileBox>(object.content))
        return static_cast<double>(object_bottom(object, static_cast<float>(y), height)) - y;
    return height;
}

// Lays out one piece of an outline and leaves in `state` what the next piece needs. It sets no
// overall height or width and places no paragraph tags, unlike `OutlineLayout::walk`.
std::expected<OutlineLayout, layout::LayoutError> walk_on(
    std::span<const PageParagraph* const> paragraphs, std::span<const float> indents, float width,
    const ShapeParagraph& shape, const document::DocumentEdit* edit, WalkState& state) {
    // Tested before `state` is moved from, so a bad width leaves it untouched.
    if (!std::isfinite(width) || !(width > 0)) return fail(Kind::InvalidWidth);
    Walk walk(indents, width, 0, shape, edit);
    walk.resume(std::move(state));
    for (const auto* paragraph : paragraphs) {
        if (auto done = walk.paragraph(*paragraph); !done) {
            // The state was moved into the walk, so it goes back on failure too, with the progress
            // made before the failing paragraph.
            state = std::move(walk).stop();
            return std::unexpected(done.error());
        }
    }
    OutlineLayout out = std::move(walk.result());
    state = std::move(walk).stop();
    return out;
}

// Lays out a whole outline, or one cell when called for a table, from y 0, and then settles its
// total size.
std::expected<OutlineLayout, layout::LayoutError> OutlineLayout::walk(
    std::span<const PageParagraph> paragraphs, std::span<const float> indents, float width,
    std::size_t depth, std::optional<float> fixed_width, const ShapeParagraph& shape,
    const document::DocumentEdit* edit) {
    if (!std::isfinite(width) || !(width > 0)) return fail(Kind::InvalidWidth);
    // Ends the recursion of tables within tables.
    if (depth > MAX_TABLE_DEPTH) return fail(Kind::UnsupportedContent);
    Walk walk(indents, width, depth, shape, edit);
    for (const auto& paragraph : paragraphs)
        RETURN_IF_ERROR(walk.paragraph(paragraph));
    OutlineLayout out = std::move(walk.result());
    out.height = static_cast<float>(walk.y());
    // A fixed width replaces the content's width, but the result is never narrower than its
    // tables.
    out.width = larger(fixed_width ? *fixed_width : out.content_width, table_width(out.tables));
    out.place_tags();
    return out;
}

// Takes over tables, paragraphs and objects moved by the offset. The blocks and overall sizes of
// `other` are dropped, so a caller that needs them reads them first.
void OutlineLayout::append(OutlineLayout other, float dx, float dy) {
    // Read before any paragraph is added: with 5 already here, a cell covering paragraphs 0 to 2
    // comes to cover 5 to 7.
    const std::size_t shift = paragraphs.size();
    for (auto& table : other.tables) {
        for (auto& cell : table.cells) {
            cell.rect[0] += dx;
            cell.rect[1] += dy;
            cell.rect[2] += dx;
            cell.rect[3] += dy;
            cell.first_paragraph += shift;
            cell.end_paragraph += shift;
        }
        move_tags(table.tags, dx, dy);
        tables.push_back(std::move(table));
    }
    for (auto& paragraph : other.paragraphs) {
        paragraph.move_by(dx, dy);
        paragraphs.push_back(std::move(paragraph));
    }
    for (auto& object : other.objects) {
        object.rect[0] += dx;
        object.rect[1] += dy;
        object.rect[2] += dx;
        object.rect[3] += dy;
        // The bottom is stored apart from the rectangle, since a file's caption reaches below its
        // icon.
        object.bottom += dy;
        if (auto* file = std::get_if<FileBox>(&object.content)) file->caption.move_by(dx, dy);
        if (auto* shown = std::get_if<Placeholder>(&object.content)) shown->caption.move_by(dx, dy);
        move_tags(object.tags, dx, dy);
        objects.push_back(std::move(object));
    }
}

std::expected<OutlineLayout, layout::LayoutError> outline_layout(
    const onestore::page::Outline& outline, layout::TextEngine& engine,
    const onestore::page::Definitions& definitions, float width) {
    if (!outline.unsupported.empty()) return fail(Kind::UnsupportedContent);
    Shaper shaper{engine, definitions};
    // The text wraps at `width` either way; a width set by the user also fixes the outline's
    // width, which otherwise follows the content.
    const bool user_width = outline.layout.width_set_by_user.value_or(false);
    return OutlineLayout::walk(outline.paragraphs, outline.indents, width, 0,
                               user_width ? std::optional<float>(width) : std::nullopt,
                               shaper_of(shaper), nullptr);
}

// Takes the first one stored, unchecked; a width that is not finite and positive is refused later
// by the walk.
float stored_width(const onestore::page::Outline& outline) {
    if (outline.layout.reserved_width.has_value()) return *outline.layout.reserved_width;
    if (outline.layout.max_width.has_value()) return *outline.layout.max_width;
    return DEFAULT_OUTLINE_WIDTH;
}

PageParagraph caption(const ExGuid& paragraph, const ExGuid& text_id, std::string text,
                      const Format& format) {
    PageParagraph out;
    out.id = paragraph;
    // `level_indent` refuses level 0, so 1 is the lowest level a caption can have.
    out.level = 1;
    onestore::page::TextObject content;
    content.id = text_id;
    content.text = onestore::page::text::Paragraph::create(std::move(text), format);
    out.content.value = std::move(content);
    return out;
}

// Hides by the same rule as the walk. The pointers refer to the caller's paragraphs and hold only
// while those stay in place; `walk_on` takes such a list.
std::vector<const PageParagraph*> visible_paragraphs(std::span<const PageParagraph> paragraphs) {
    std::vector<const PageParagraph*> out;
    HiddenSet hidden;
    for (const auto& paragraph : paragraphs)
        if (!hidden.hides(paragraph)) out.push_back(&paragraph);
    return out;
}

}  // namespace canvas::outline
