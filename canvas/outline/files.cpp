/*
 * Turns an attached file into a box: an icon rectangle and, under it, a caption shaped to the 54
 * point column. The caption text comes from the stored path, is kept from reading as a link, and
 * is shaped again with cut words when a word would break. Both builders share that caption and the
 * icon size. One fills in the horizontal places and hands back the icon height for a later
 * vertical placement, the other stacks icon and caption from its own top at once.
 */
#include "canvas/outline/files.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "canvas/editor/link.hpp"
#include "canvas/outline/measure.hpp"

namespace canvas::outline {

namespace {

constexpr float DEFAULT_ICON = 24.0F;
// Entry 1 is the indent of level 1, the level `caption` gives its paragraph; with fewer than two
// entries `level_indent` would add 27.
constexpr std::array<float, 2> CAPTION_INDENTS = {0, 0};

// A stored icon side, or 24 when it is damaged (not finite, not positive): it reaches the
// rectangles and later a stored height.
float icon_side(float stored) {
    return std::isfinite(stored) && stored > 0 ? stored : DEFAULT_ICON;
}

// Each side is repaired on its own: a stored 32 by NaN becomes 32 by 24.
std::array<float, 2> icon_size(const onestore::page::Attachment& attachment) {
    if (!attachment.size) return {DEFAULT_ICON, DEFAULT_ICON};
    return {icon_side(attachment.size->width), icon_side(attachment.size->height)};
}

// Exactly one ASCII letter and a colon: "C:" passes, "C:a" and "1:" do not.
bool drive_prefix(std::string_view component) {
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') ||
            (component[0] >= 'a' && component[0] <= 'z'));
}

// `at` is a copy, so the decoder's step forward does not reach the caller.
bool letter_or_digit(std::string_view text, std::size_t at) {
    const char32_t c = base::unicode::decode_utf8(text, at);
    return base::unicode::is_alphabetic(c) || base::unicode::is_number(c);
}

// Some line of the caption ends inside a word: letters or digits on both sides of the break.
bool breaks_a_word(const layout::TextLayout& text) {
    const std::string_view all = *text.text;
    // The last line ends with the text and not at a break, so it is left out; adding 1 on the left
    // keeps an empty list from wrapping below zero.
    for (std::size_t l = 0; l + 1 < text.lines.size(); ++l) {
        const std::size_t end = text.lines[l].end;
        if (end == 0 || end >= all.size()) continue;
        // Steps back over UTF-8 continuation bytes, so that decoding starts at the first byte of
        // the character before the break.
        std::size_t before = end - 1;
        while (before > 0 && (static_cast<std::uint8_t>(all[before]) & 0xC0) == 0x80) --before;
        if (letter_or_digit(all, before) && letter_or_digit(all, end)) return true;
    }
    return false;
}

// A file's name is no link, though "www.example.com.txt" reads as one: every address the
// paragraph shaping would show in it is cut after its first character, which takes a label mark
// nothing draws; an address never crosses a run.
void unlinked(onestore::page::PageParagraph& caption, const onestore::document::Format& format) {
    auto& text = caption.content.get_if<onestore::page::TextObject>()->text;
    // A copy, because `text` is replaced below while the name's bytes are still needed.
    const std::string name = text.text;
    // One mark per byte offset; marks add up over the rounds, and offsets hold because the
    // characters never change.
    std::vector<bool> marked(name.size(), false);
    // Cutting one address can leave another to be found, so the search repeats until none shows;
    // the bound ends it even if a mark has no effect.
    for (std::size_t round = 0; round <= name.size(); ++round) {
        const auto urls = editor::link::shown_urls(text);
        if (urls.empty()) return;
        for (const auto& url : urls) marked[url.start] = true;
        std::vector<onestore::page::text::Run> runs;
        std::size_t at = 0;
        while (at < name.size()) {
            const std::size_t start = at;
            // Moves `at` past one whole character, so each run holds a complete UTF-8 sequence.
            base::unicode::decode_utf8(name, at);
            onestore::document::Format piece = format;
            if (marked[start]) piece.hyperlink_label = true;
            runs.push_back({name.substr(start, at - start), std::move(piece)});
        }
        text = onestore::page::text::Paragraph::from_runs(std::move(runs));
    }
}

[[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> shaped_caption(
    const onestore::page::Attachment& attachment, const ExGuid& paragraph,
    onestore::document::Format format, const ShapeParagraph& shape) {
    // `format` is a by-value copy, so centring the caption leaves the paragraph's own alignment
    // alone.
    format.alignment = 1;
    const auto lay = [&](std::string text) {
        auto named = caption(paragraph, attachment.id, std::move(text), format);
        unlinked(named, format);
        return shape(named, nullptr, FILE_COLUMN_WIDTH, CAPTION_INDENTS);
    };
    const std::string name = file_caption(attachment.filename);
    auto laid = lay(name);
    // A name breaks between its words; a word wider than the box ends in an ellipsis instead
    // of going on letter by letter on the lines below.
    if (laid && breaks_a_word(laid->text_layout)) {
        std::string fitted;
        std::size_t start = 0;
        // `<=` lets the last word through: for "report final" (12 bytes) the starts are 0 and 7,
        // and 13 ends the loop.
        while (start <= name.size()) {
            const std::size_t space = std::min(name.find(' ', start), name.size());
            std::string word = name.substr(start, space - start);
            auto alone = lay(word);
            if (!alone) return alone;
            // Stops at the latest when the word is empty, even if the ellipsis alone still wraps.
            while (alone->text_layout.lines.size() > 1 && !word.empty()) {
                do word.pop_back();
                while (!word.empty() && (static_cast<std::uint8_t>(word.back()) & 0xC0) == 0x80);
                // The ellipsis is not stored in `word`, so the next round shortens the name and
                // not the mark.
                alone = lay(word + "\xE2\x80\xA6");
                if (!alone) return alone;
            }
            fitted += std::string(*alone->text_layout.text);
            // A space goes back for each one found, so double spaces survive as an empty word
            // between them.
            if (space < name.size()) fitted += ' ';
            start = space + 1;
        }
        laid = lay(std::move(fitted));
    }
    if (laid) quillmere_invariant(!laid->text_layout.lines.empty(), "a caption has a line");
    return laid;
}

}  // namespace

std::string file_caption(std::string_view filename) {
    // The path's components, as Windows reads them: empty and "." ones do not count.
    std::vector<std::string_view> components;
    std::size_t start = 0;
    // Runs one past the end, so the last component is closed without a separator after it.
    for (std::size_t i = 0; i <= filename.size(); ++i) {
        if (i == filename.size() || filename[i] == '\\' || filename[i] == '/') {
            const std::string_view component = filename.substr(start, i - start);
            if (!component.empty() && component != ".") components.push_back(component);
            start = i + 1;
        }
    }
    // A lone drive such as "C:\" has no file name to show, so the whole text is returned.
    const bool rooted_drive =
        !components.empty() && components.size() == 1 && drive_prefix(components.front());
    if (components.empty() || components.back() == ".." || rooted_drive)
        return std::string(filename);
    std::string_view name = components.back();
    // "C:name" names a file on the drive's current folder.
    if (components.size() == 1 && name.size() > 2 && drive_prefix(name.substr(0, 2)))
        name.remove_prefix(2);
    // Only the last extension goes: "report.tar.gz" gives "report.tar". A name whose only dot
    // comes first, such as ".profile", stays whole.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::string(name);
    return std::string(name.substr(0, dot));
}

std::expected<std::pair<ObjectLayout, float>, layout::LayoutError> file_column(
    const onestore::page::Attachment& attachment, const ExGuid& paragraph,
    const onestore::document::Format& format, float x, const ShapeParagraph& shape) {
    ASSIGN_OR_RETURN(auto laid, shaped_caption(attachment, paragraph, format, shape));
    // Moves by the difference, so the caption's box starts at x wherever shaping had put it.
    laid.move_by(x - laid.origin[0], 0);
    const auto [w, h] = icon_size(attachment);
    // A 24 point icon spans x + 15 to x + 39; one wider than the column sticks out equally on both
    // sides.
    const float left = x + (FILE_COLUMN_WIDTH - w) * 0.5F;
    // The zeros for top, bottom and block bottom stand until `place_object` sets them from the
    // returned icon height.
    ObjectLayout object{
        FileBox{std::move(laid)}, std::nullopt, {left, 0, left + w, 0}, attachment.id, 0};
    return std::pair<ObjectLayout, float>(std::move(object), h);
}

std::expected<ObjectLayout, layout::LayoutError> page_file(
    layout::TextEngine& engine, const onestore::page::Attachment& attachment) {
    const onestore::page::Definitions none;
    const ShapeParagraph shape = [&](const onestore::page::PageParagraph& p, const ListNumber* n,
                                     float width, std::span<const float> indents) {
        return ParagraphLayout::shape(engine, p, n, width, indents, none);
    };
    // There is no outline paragraph here, so the attachment's id serves as the paragraph's id too.
    ASSIGN_OR_RETURN(
        auto laid, shaped_caption(attachment, attachment.id, onestore::document::Format{}, shape));
    const auto [w, h] = icon_size(attachment);
    // The same stack as `object_bottom` with top 0: a 24 point icon ends at 30 and the caption
    // starts at 40.5.
    const float icon_bottom = h + FILE_ICON_TOP;
    laid.move_by(-laid.origin[0], 0);
    laid.origin[1] = icon_bottom + FILE_CAPTION_GAP;
    const float bottom = laid.origin[1] + last_line_bottom(laid.text_layout) + FILE_CAPTION_BELOW;
    const float left = (FILE_COLUMN_WIDTH - w) * 0.5F;
    return ObjectLayout{FileBox{std::move(laid)},
                        std::nullopt,
                        {left, FILE_ICON_TOP, left + w, icon_bottom},
                        attachment.id,
                        bottom};
}

}  // namespace canvas::outline
