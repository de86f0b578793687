/*
 * Applies, removes and redefines paragraph styles on a page, and sets paragraph-level fields
 * directly. A style change works from two formats, the old style's and the new one's: each span
 * field is compared with the old format to tell what came from the style from what the text set
 * itself. The old format is therefore looked up by the paragraph's former style identity before
 * the spans are rewritten. The style operations bring a new definition into stored form first and
 * then register it, and they go on with the identity that comes back, which need not be the
 * proposed one.
 */
#include "onestore/op/model/styles.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model {

using revisions::ExGuid;
using store::EditKind;

namespace {

// The new value of one field under a style change.
template <class Field>
void follow(Field& own, const Field& from, const Field& to) {
    // With an old style of bold and a new one that leaves bold unset, a bold span becomes unset,
    // while a span set to not bold keeps its value. When the old style gives nothing for the
    // field, a set value counts as the span's own and stays.
    if (!own.has_value() || (from.has_value() && own == from)) own = to;
}

// Works on a copy field by field, so a format field missing from this list would keep the old
// style's value after a style change.
document::Format moved(const document::Format& span, const document::Format& from,
                       const document::Format& to) {
    document::Format f = span;
    follow(f.bold, from.bold, to.bold);
    follow(f.italic, from.italic, to.italic);
    follow(f.underline, from.underline, to.underline);
    follow(f.strike, from.strike, to.strike);
    follow(f.superscript, from.superscript, to.superscript);
    follow(f.subscript, from.subscript, to.subscript);
    follow(f.hidden, from.hidden, to.hidden);
    follow(f.hyperlink, from.hyperlink, to.hyperlink);
    follow(f.hyperlink_label, from.hyperlink_label, to.hyperlink_label);
    follow(f.math, from.math, to.math);
    follow(f.embedded_object, from.embedded_object, to.embedded_object);
    follow(f.font, from.font, to.font);
    follow(f.font_size, from.font_size, to.font_size);
    follow(f.color, from.color, to.color);
    follow(f.highlight, from.highlight, to.highlight);
    follow(f.language, from.language, to.language);
    follow(f.alignment, from.alignment, to.alignment);
    follow(f.rtl, from.rtl, to.rtl);
    follow(f.space_before, from.space_before, to.space_before);
    follow(f.space_after, from.space_after, to.space_after);
    follow(f.line_spacing, from.line_spacing, to.line_spacing);
    follow(f.list_spacing, from.list_spacing, to.list_spacing);
    follow(f.math_object, from.math_object, to.math_object);
    return f;
}

// The format of the definition `id` on the page; none when the page has none there.
std::optional<document::Format> definition_format(const page::Page& page, const ExGuid& id) {
    const auto found = page.definitions.find(id);
    // A missing definition is told apart from an empty format, so that a caller can refuse the one
    // and accept the other.
    if (found == page.definitions.end()) return std::nullopt;
    return *found->second.format;
}

void restyle_text(page::PageParagraph& paragraph, const document::Format& from,
                  const document::Format& to) {
    // Paragraphs holding something other than text have no spans to rewrite and pass through
    // unchanged.
    if (auto* text = paragraph.content.get_if<page::TextObject>()) {
        text->text = restyled(text->text, from, to);
    }
}

}  // namespace

float stored_size(float points) {
    // Counts in half points: 11.3 gives 22.6, rounds to 23 and comes back as 11.5. Negative sizes
    // end at 0 and very large ones at 32767.5.
    const double half = std::round(static_cast<double>(points) * 2.0);
    // Tested before the clamp, whose comparisons are all false for a NaN and would let it through.
    if (std::isnan(half)) return 0.0F;
    return static_cast<float>(std::clamp(half, 0.0, 65535.0) / 2.0);
}

page::Definition as_stored(const page::Definition& definition) {
    page::Definition out = definition;
    auto& format = out.format.edit();
    // Sizes and spacings are converted by different rules, half points here and half inches below;
    // unset fields stay unset.
    if (format.font_size) format.font_size = stored_size(*format.font_size);
    if (format.space_before) format.space_before = half_inch(*format.space_before);
    if (format.space_after) format.space_after = half_inch(*format.space_after);
    if (format.line_spacing) format.line_spacing = half_inch(*format.line_spacing);
    return out;
}

ExGuid define(page::Page& page, const ExGuid& proposed, const page::Definition& definition) {
    // An identity the page already holds wins even if its definition differs from the one passed
    // in, so a caller that needs the effective format has to read it back from the page.
    if (page.definitions.contains(proposed)) return proposed;
    for (const auto& [id, held] : page.definitions) {
        // Compares whole definitions, so the argument should already be in stored form: sizes 11.3
        // and 11.5 are both stored as 11.5 and match only after that conversion.
        if (held == definition) return id;
    }
    page.definitions.emplace(proposed, definition);
    return proposed;
}

page::text::Paragraph restyled(const page::text::Paragraph& text, const document::Format& from,
                               const document::Format& to) {
    std::vector<page::text::Run> runs;
    runs.reserve(text.spans.size());
    // Spans record only where they end, in bytes, so each one starts where the one before it
    // ended. With ends 4 and 9 the second run is the 5 bytes from 4.
    std::uint64_t begin = 0;
    for (const auto& span : text.spans) {
        runs.push_back(page::text::Run{text.text.substr(begin, span.end - begin),
                                       moved(*span.format, from, to)});
        begin = span.end;
    }
    return page::text::Paragraph::from_runs(std::move(runs));
}

namespace arms {

Result run(page::Page& page, const PageOp::Paragraph& op) {
    ASSIGN_OR_RETURN(auto p, paragraph_mut(page.objects, op.paragraph));
    auto* text = (p)->content.get_if<page::TextObject>();
    if (text == nullptr) return refuse(EditKind::SelectAParagraphHoldingText);
    std::vector<page::text::Run> runs;
    runs.reserve(text->text.spans.size());
    std::uint64_t begin = 0;
    for (const auto& span : text->text.spans) {
        document::Format f = *span.format;
        // Only the fields the operation gives are written, and they go to every span, since
        // paragraph-level fields are held by the spans.
        if (op.alignment) f.alignment = op.alignment;
        if (op.rtl) f.rtl = op.rtl;
        if (op.space_before) f.space_before = half_inch(*op.space_before);
        if (op.space_after) f.space_after = half_inch(*op.space_after);
        if (op.line_spacing) f.line_spacing = half_inch(*op.line_spacing);
        // Unlike the fields above, the language only fills spans that have none; text already
        // marked with a language keeps it.
        if (op.language && !f.language) f.language = *op.language;
        runs.push_back(
            page::text::Run{text->text.text.substr(begin, span.end - begin), std::move(f)});
        begin = span.end;
    }
    text->text = page::text::Paragraph::from_runs(std::move(runs));
    return {};
}

Result run(page::Page& page, const PageOp::Style& op) {
    const auto found = find(page.objects, op.paragraph);
    if (!found) return refuse(EditKind::ParagraphIsNotOnThePage);
    const auto& held = (*found->first.list)[found->second];
    if (!held.content.holds<page::TextObject>())
        return refuse(EditKind::SelectAParagraphHoldingText);
    // Copied before anything changes. A paragraph without a style, or whose style has no
    // definition here, gets an empty old format, so only the fields its spans leave unset take the
    // new style's values.
    const document::Format old =
        held.style ? definition_format(page, *held.style).value_or(document::Format{})
                   : document::Format{};
    // Kept as the store keeps it, which a re-read of the page gives back.
    const ExGuid style = define(page, op.style, as_stored(op.definition));
    // Read back from the page instead of from the operation, because the identity may belong to a
    // definition that was there before and differs from the given one.
    const document::Format now = *page.definitions.at(style).format;
    auto& p = list_at(page.objects, found->first)[found->second];
    p.style = style;
    restyle_text(p, old, now);
    return {};
}

Result run(page::Page& page, const PageOp::Unstyle& op) {
    ASSIGN_OR_RETURN(auto p, paragraph_mut(page.objects, op.paragraph));
    if (!(p)->content.holds<page::TextObject>())
        return refuse(EditKind::SelectAParagraphHoldingText);
    const auto style = std::exchange((p)->style, std::nullopt);
    // Having no style to remove is a success, not a refusal.
    if (!style) return {};
    const auto from = definition_format(page, *style);
    if (!from) return refuse(EditKind::NoSuchParagraphStyle);
    // Moving to an empty format unsets each field that equals the old style's value. Only values
    // are compared, so a span that set the same value itself loses it too.
    restyle_text(*p, *from, document::Format{});
    return {};
}

Result run(page::Page& page, const PageOp::Restyle& op) {
    const auto from = definition_format(page, op.style);
    if (!from) return refuse(EditKind::NoSuchParagraphStyle);
    // The name says which style it is; another name is another style, not this one changed.
    const auto* had = page.definitions.at(op.style).kind.get<document::Kind::Style>();
    const auto* wanted = op.definition.kind.get<document::Kind::Style>();
    // The names are compared only when both definitions are of the style kind; a style without a
    // name on either side then counts as a mismatch.
    if (had != nullptr && wanted != nullptr &&
        (!had->name || !wanted->name || *had->name != *wanted->name)) {
        return refuse(EditKind::RestyledStyleKeepsItsName);
    }
    const page::Definition definition = as_stored(op.definition);
    // A definition equal to one the page holds is stored as that one.
    const ExGuid into = define(page, op.into, definition);
    // An `into` the page holds already stays as it is; the paragraphs take the new format.
    const document::Format& to = *definition.format;
    for (const auto& location : lists(page.objects)) {
        Paragraphs& list = list_at(page.objects, location);
        for (auto& p : list) {
            // Paragraphs without a style never match. Those that match take the new identity
            // whatever they hold, though only text has spans to rewrite.
            if (p.style != op.style) continue;
            p.style = into;
            restyle_text(p, *from, to);
        }
    }
    return {};
}

}  // namespace arms

}  // namespace onestore::op::model
