/*
 * Decides whether an outline has the shape of a page date and, if so, pairs it with its layout.
 * `create` runs the checks and the layout in turn and stops at the first failure. The free `roles`
 * settles which paragraph is the date and which the time, and the member `roles` works this out
 * again from the stored outline.
 */
#include "canvas/date/page_date.hpp"

#include <utility>

#include "canvas/document/document.hpp"

namespace canvas::date {
namespace {

using onestore::page::PageParagraph;
using onestore::page::TextObject;
using EditKind = onestore::page::text::EditError::Kind;

[[nodiscard]] std::unexpected<editor::EditorError> not_a_date() {
    return std::unexpected(
        editor::EditorError::of(onestore::page::text::EditError{EditKind::UnsupportedContent}));
}

std::optional<DateField> mark(const PageParagraph& paragraph) {
    const auto* text = paragraph.content.get_if<TextObject>();
    return text != nullptr ? text->date_field : std::nullopt;
}

// A top-level paragraph of one-format text, without lists, tags, media or collapse.
bool plain(const PageParagraph& p) {
    const auto* text = p.content.get_if<TextObject>();
    return !p.parent && p.lists.empty() && p.tags.empty() && p.media.recordings.empty() &&
           !p.media.time_ms.has_value() && !p.collapsed && text != nullptr &&
           text->text.spans.size() == 1 && text->tags.empty();
}

}  // namespace

std::optional<std::vector<DateField>> roles(std::span<const PageParagraph> paragraphs) {
    bool reversed = false;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        const auto m = mark(paragraphs[i]);
        // A time mark in first place or a date mark in second place shows the reverse order.
        if ((i == 0 && m == DateField::Time) || (i == 1 && m == DateField::Date)) reversed = true;
    }
    std::vector<DateField> out;
    for (std::size_t i = 0; i < paragraphs.size(); ++i) {
        // With marks {Time, none}, `reversed` is true, so the second paragraph counts as the first
        // role and the result is {Time, Date}.
        const bool first_role = (i == 0) != reversed;
        out.push_back(mark(paragraphs[i]).value_or(first_role ? DateField::Date : DateField::Time));
    }
    // Marks {Date, Date} end here with no roles. Comparing neighbours is enough for the one or two
    // paragraphs `create` lets through.
    for (std::size_t i = 1; i < out.size(); ++i)
        if (out[i] == out[i - 1]) return std::nullopt;
    return out;
}

std::expected<PageDate, editor::EditorError> PageDate::create(
    std::uint64_t owner, onestore::page::Outline outline, layout::TextEngine& engine,
    const onestore::page::Definitions& definitions) {
    if (outline.title || outline.paragraphs.empty() || outline.paragraphs.size() > 2)
        return not_a_date();
    // The document is built for its checks alone; just its error is used.
    auto document = document::TextDocument::from_nodes(outline.paragraphs);
    if (!document) return std::unexpected(editor::EditorError::of(document.error()));
    for (const auto& p : outline.paragraphs)
        if (!plain(p)) return not_a_date();
    auto laid = outline::outline_layout(outline, engine, definitions, WIDTH);
    if (!laid) return std::unexpected(editor::EditorError::of(laid.error()));
    // This reads the outline, so it must come before the outline is moved into the result.
    if (!date::roles(outline.paragraphs)) return not_a_date();
    return PageDate{std::move(outline), std::move(*laid), owner};
}

std::vector<DateField> PageDate::roles() const {
    // A made date always has its roles.
    return date::roles(outline.paragraphs).value_or(std::vector<DateField>{});
}

}  // namespace canvas::date
