// The paragraph attribute stages: paragraph styles, lists, note tags, links into recordings and
// paragraph formatting, each compared with the working page paragraph by paragraph.

#include "onestore/op/lower/attributes.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <string_view>
#include <variant>

#include "base/result/try.hpp"
#include "onestore/op/lower/common.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/text/identity.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::lower {
namespace {

// The stages refuse with this when a wanted paragraph cannot be found on the working page, so the
// stages that add and remove paragraphs must already have run.
constexpr std::string_view MISSING = "A paragraph is missing after text edits";

// The value of one field in every span equals `want`; floats as numbers, so a NaN never does.
template <class Get, class T>
bool uniform(std::span<const page::text::Span> spans, Get get, const T& want) {
    // No spans at all count as uniform. A current text without spans therefore never looks
    // different in paragraph_fields, and no field is reported for it.
    for (const auto& span : spans) {
        if (!(get(*span.format) == want)) return false;
    }
    return true;
}

// The shifts fix the order as little-endian on any host: 0.5F has the bits 0x3F000000 and goes out
// as 00 00 00 3F.
void put_f32(std::vector<std::uint8_t>& out, float value) {
    const auto bits = std::bit_cast<std::uint32_t>(value);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Tags compare in every field but where their unread properties lie.
bool same_tags(std::span<const document::Tag> a, std::span<const document::Tag> b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Copies, because the field left out of the comparison is zeroed on both sides first. Tags
        // are compared position by position, so the same tags in another order count as a change.
        document::Tag x = a[i];
        document::Tag y = b[i];
        x.extra_set = y.extra_set = 0;
        if (!(x == y)) return false;
    }
    return true;
}

// The identity and note tags of a paragraph's content object, for the kinds that carry them.
struct Tagged {
    ExGuid id;
    // Borrowed from the content object, so it is valid only as long as that object is;
    // Lowering::tags copies the tags before it emits anything.
    std::span<const document::Tag> tags;
};
std::optional<Tagged> content_tags(const page::ParagraphContent& content) {
    if (const auto* text = content.get_if<page::TextObject>()) {
        return Tagged{text->id, text->tags.span()};
    }
    if (const auto* table = content.table()) {
        return Tagged{table->id, std::span<const document::Tag>(table->tags)};
    }
    if (const auto* image = content.get_if<page::Image>()) {
        return Tagged{image->id, image->tags.span()};
    }
    if (const auto* file = content.get_if<page::Attachment>()) {
        return Tagged{file->id, file->tags.span()};
    }
    // Any other content has no tags to compare, and the tags stage then looks at the paragraph's
    // own tags alone.
    return std::nullopt;
}

// A value the wanted text sets throughout where the current text leaves it unset somewhere,
// though it is the value an unset one reads as (left, left to right, no spacing): the paragraph
// operation sets it and the file keeps it set, so the page comes out as wanted only if it is sent.
void restate_explicit(std::span<const page::text::Span> current,
                      std::span<const page::text::Span> wanted, ParagraphFields& fields) {
    // The lambda reads the front span, so there must be one.
    if (wanted.empty()) return;
    // Fills only fields that paragraph_fields left empty. Say the wanted spans all set alignment 0
    // and a current span leaves it unset: both read as 0 through value_or, so nothing was
    // reported, but here the wanted value exists, is uniform and is unset somewhere in the current
    // text, so 0 is sent.
    const auto restate = [&](auto member, auto& field) {
        if (field) return;
        const auto& value = (*wanted.front().format).*member;
        if (!value) return;
        // Compares the optional itself, not its default, so a wanted span that leaves the value
        // unset makes the text not uniform and nothing is restated.
        const auto same = [&](const document::Format& f) { return f.*member == value; };
        const auto unset = [&](const page::text::Span& s) { return !((*s.format).*member); };
        if (uniform(wanted, same, true) && std::ranges::any_of(current, unset)) field = *value;
    };
    restate(&document::Format::alignment, fields.alignment);
    restate(&document::Format::rtl, fields.rtl);
    restate(&document::Format::space_before, fields.space_before);
    restate(&document::Format::space_after, fields.space_after);
    restate(&document::Format::line_spacing, fields.line_spacing);
}

}  // namespace

// Finds the paragraph values that must be sent to bring the current spans to the wanted ones. The
// first wanted span supplies each candidate value, and a value the wanted spans do not share is
// not reported, since a paragraph operation can set only one value for the whole paragraph.
std::expected<ParagraphFields, store::Error> paragraph_fields(
    std::span<const page::text::Span> current, const page::text::Paragraph& wanted) {
    ASSIGN_OR_RETURN(auto first, format_in(wanted, 0));
    const std::span<const page::text::Span> want(wanted.spans.begin(), wanted.spans.end());
    ParagraphFields fields;
    // Reported when `want` is uniform at the first span's value and `current` is not.
    const auto report = [&](auto get, auto value, auto& field) {
        // Wanted alignment 2 throughout against current spans of 0 and 2 reports 2; wanted spans
        // of 1 and 2 report nothing. Because unset reads as the default, dropping an alignment of
        // 1 is reported as 0.
        if (uniform(want, get, value) && !uniform(current, get, value)) field = value;
    };
    report([](const document::Format& f) { return f.alignment.value_or(0); },
           first.alignment.value_or(0), fields.alignment);
    report([](const document::Format& f) { return f.rtl.value_or(false); },
           first.rtl.value_or(false), fields.rtl);
    report([](const document::Format& f) { return f.space_before.value_or(0.0F); },
           first.space_before.value_or(0.0F), fields.space_before);
    report([](const document::Format& f) { return f.space_after.value_or(0.0F); },
           first.space_after.value_or(0.0F), fields.space_after);
    report([](const document::Format& f) { return f.line_spacing.value_or(0.0F); },
           first.line_spacing.value_or(0.0F), fields.line_spacing);
    // Language has no default to fall back on, unlike the fields above: when the first wanted span
    // names none, nothing is reported, even if the current text has one.
    if (first.language) {
        const std::optional<std::uint32_t> language = *first.language;
        const auto get = [](const document::Format& f) -> std::optional<std::uint32_t> {
            return f.language;
        };
        if (uniform(want, get, language) && !uniform(current, get, language)) {
            fields.language = *language;
        }
    }
    return fields;
}

std::expected<ParagraphFields, store::Error> paragraph_changes(
    std::span<const page::text::Span> current, const page::text::Paragraph& wanted) {
    auto fields = paragraph_fields(current, wanted);
    // The restating step comes second because it must see which fields the comparison has already
    // filled. An error from the comparison is passed on untouched.
    if (fields) {
        restate_explicit(current, std::span<const page::text::Span>(wanted.spans.begin(),
                                                                    wanted.spans.end()),
                         *fields);
    }
    return fields;
}

// Converts the set fields into pairs of property identifier and payload bytes, in a fixed order.
// Unset fields add nothing, and the first value out of range refuses the whole list.
std::expected<std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>, store::Error>
ParagraphFields::values() const {
    std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> out;
    if (alignment) {
        if (*alignment > 2) {
            return std::unexpected(
                store::Error{store::EditKind::ParagraphAlignmentIsLeftCenterOrRight, 0});
        }
        out.emplace_back(0x0C003477U, std::vector<std::uint8_t>{*alignment});
    }
    // A Boolean has no payload; its value sits in bit 31 of the identifier, so true gives
    // 0x88003476 and false 0x08003476.
    if (rtl) out.emplace_back(0x08003476U | (*rtl ? 0x80000000U : 0U), std::vector<std::uint8_t>{});
    // 1,000,000 points in units of 36, as a 32-bit float.
    constexpr float LIMIT = 1'000'000.0F / 36.0F;
    const std::pair<std::uint32_t, const std::optional<float>*> spacing[] = {
        {0x1400342EU, &space_before}, {0x1400342FU, &space_after}, {0x14003430U, &line_spacing}};
    for (const auto& [property, value] : spacing) {
        if (!*value) continue;
        // Stored in units of 36 points, so a spacing of 18 points becomes 0.5.
        const float stored = **value / 36.0F;
        // The finiteness test is needed besides the two comparisons, because a NaN is neither
        // below 0 nor above the limit and would pass both. Zero and the limit itself are accepted.
        if (!std::isfinite(stored) || stored < 0.0F || stored > LIMIT) {
            return std::unexpected(
                store::Error{store::EditKind::ParagraphSpacingIsOutsideTheDocumentRange, 0});
        }
        std::vector<std::uint8_t> bytes;
        put_f32(bytes, stored);
        out.emplace_back(property, std::move(bytes));
    }
    if (language) {
        std::vector<std::uint8_t> bytes;
        // Least significant byte first: 0x0409 goes out as 09 04 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<std::uint8_t>(*language >> (8 * i)));
        out.emplace_back(0x14001C3BU, std::move(bytes));
    }
    return out;
}

// Emits one operation that carries the complete wanted tag list, not the difference, together with
// the definitions those tags name. An empty wanted list is sent too when the current one is not
// empty.
std::expected<void, OpError> Lowering::set_tags(const ExGuid& target,
                                                std::span<const document::Tag> wanted,
                                                std::span<const document::Tag> current,
                                                const page::Definitions& definitions) {
    if (same_tags(wanted, current)) return {};
    PageOp::Tags op{target, std::vector<document::Tag>(wanted.begin(), wanted.end()), {}};
    std::set<ExGuid> sent;
    for (const auto& tag : wanted) {
        // Several tags may share one definition; the set lets it into the operation once. Tags
        // without a definition are skipped here but stay in the tag list.
        if (!tag.definition || !sent.insert(*tag.definition).second) continue;
        const auto found = definitions.find(*tag.definition);
        // A definition that is not found is left out without a refusal, unlike in the style and
        // list stages.
        if (found != definitions.end()) op.definitions.emplace_back(found->first, found->second);
    }
    return emit(PageOp{std::move(op)});
}

// Each stage looks every after paragraph up on the working page as it stood when the stage
// began; an operation touches only its own paragraph, so the lookups stay true.
std::expected<void, OpError> Lowering::styles(const page::Definitions& definitions,
                                              const View& after_view) {
    // The operations are gathered in full and emitted only after the block ends, when the pointers
    // into the working view are out of scope. A refusal during the loop thus emits nothing from
    // this stage.
    std::vector<PageOp> found;
    {
        ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
        const View* working = working_result;
        for (const auto& [id, after] : after_view.paragraphs) {
            const auto here = working->paragraphs.find(id);
            if (here == working->paragraphs.end()) return refuse(MISSING);
            const auto& now = *here->second;
            // Only the style's identity is compared, not the definition behind it. A new or
            // different style becomes a Style operation, a style that is gone becomes Unstyle, and
            // equal or doubly absent styles need nothing.
            if (after->style && now.style != after->style) {
                if (!after->content.holds<page::TextObject>()) {
                    return refuse("Only text paragraphs take a paragraph style");
                }
                // The definition travels inside the operation, so it has to be known before the
                // operation can be built.
                const auto definition = definitions.find(*after->style);
                if (definition == definitions.end()) {
                    return refuse("A paragraph references a missing style definition");
                }
                found.push_back(PageOp{PageOp::Style{id, *after->style, definition->second}});
            } else if (!after->style && now.style) {
                found.push_back(PageOp{PageOp::Unstyle{id}});
            }
        }
    }
    return emit_all(std::move(found));
}

std::expected<void, OpError> Lowering::lists(const page::Definitions& definitions,
                                             const View& after_view) {
    std::vector<PageOp> found;
    {
        ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
        const View* working = working_result;
        // List identities already in use on the page: a definition object serves one paragraph.
        std::set<ExGuid> used;
        for (const auto& location : model::lists(working_page.objects)) {
            for (const auto& p : *location.list) used.insert(p.lists.begin(), p.lists.end());
        }
        const auto& held = working_page.definitions;
        for (const auto& [id, after] : after_view.paragraphs) {
            const auto here = working->paragraphs.find(id);
            if (here == working->paragraphs.end()) return refuse(MISSING);
            const auto& now = *here->second;
            // Unchanged means the same identities in the same order, each with equal definitions
            // on both sides or with none on either. A list that keeps its identity but has an
            // edited definition is therefore sent again.
            bool same = now.lists.size() == after->lists.size();
            for (std::size_t i = 0; same && i < after->lists.size(); ++i) {
                const auto& list = after->lists[i];
                const auto a = definitions.find(list);
                const auto w = held.find(list);
                same = now.lists[i] == list &&
                       ((a == definitions.end() && w == held.end()) ||
                        (a != definitions.end() && w != held.end() && a->second == w->second));
            }
            if (same) continue;
            // The operation restates all list entries of the paragraph, including those that did
            // not change.
            PageOp::List op{id, {}};
            for (const auto& list : after->lists) {
                const auto definition = definitions.find(list);
                if (definition == definitions.end()) {
                    return refuse("A paragraph references a missing list definition");
                }
                ExGuid sent = list;
                const bool own = std::ranges::find(now.lists, list) != now.lists.end();
                // An identity this paragraph already holds is kept. One in use elsewhere is
                // replaced by a new identity with the same definition, so that two paragraphs do
                // not end up sharing one definition object.
                if (!own && used.contains(list)) {
                    auto fresh = page::text::new_id();
                    if (!fresh) return refuse("System random source failed");
                    sent = *fresh;
                }
                // Recorded at once so that later paragraphs in this loop see it. If two paragraphs
                // both want a list L that is new to the page, the first one visited sends L and
                // the second gets a fresh identity.
                used.insert(sent);
                op.lists.emplace_back(sent, definition->second);
            }
            found.push_back(PageOp{std::move(op)});
        }
    }
    return emit_all(std::move(found));
}

std::expected<void, OpError> Lowering::tags(const page::Definitions& definitions,
                                            const View& after_view) {
    // Copies of what each paragraph wants and has, so that emitting cannot reach the lookups.
    struct Change {
        ExGuid target;
        std::vector<document::Tag> wanted;
        std::vector<document::Tag> current;
    };
    std::vector<Change> changes;
    {
        ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
        const View* working = working_result;
        for (const auto& [id, after] : after_view.paragraphs) {
            const auto here = working->paragraphs.find(id);
            if (here == working->paragraphs.end()) return refuse(MISSING);
            const auto& now = *here->second;
            // A paragraph and its content object carry separate tags, so one paragraph can yield
            // two changes, the first aimed at the paragraph and the second at the content object.
            if (!same_tags(after->tags.span(), now.tags.span())) {
                changes.push_back({id, after->tags.vector(), now.tags.vector()});
            }
            // Tags are compared only between contents of the same kind; the index tells which
            // alternative the variant holds.
            if (after->content.value.index() != now.content.value.index()) continue;
            const auto wanted = content_tags(after->content);
            const auto current = content_tags(now.content);
            if (!wanted || !current || same_tags(wanted->tags, current->tags)) continue;
            changes.push_back({wanted->id,
                               {wanted->tags.begin(), wanted->tags.end()},
                               {current->tags.begin(), current->tags.end()}});
        }
    }
    for (const auto& change : changes) {
        // Changes go out one at a time, and the first refusal ends the stage without taking back
        // those already emitted.
        if (auto done = set_tags(change.target, change.wanted, change.current, definitions);
            !done) {
            return done;
        }
    }
    return {};
}

std::expected<void, OpError> Lowering::media(const View& after_view) {
    std::vector<PageOp> found;
    {
        ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
        const View* working = working_result;
        for (const auto& [id, after] : after_view.paragraphs) {
            const auto here = working->paragraphs.find(id);
            if (here == working->paragraphs.end()) return refuse(MISSING);
            // The operation carries the whole wanted value rather than the difference from the
            // present one.
            if (!(here->second->media == after->media)) {
                found.push_back(PageOp{PageOp::Media{id, after->media}});
            }
        }
    }
    return emit_all(std::move(found));
}

std::expected<void, OpError> Lowering::paragraph_formatting(const View& after_view) {
    std::vector<PageOp> found;
    {
        ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
        const View* working = working_result;
        for (const auto& [id, after] : after_view.paragraphs) {
            const auto* text = after->content.get_if<page::TextObject>();
            // This test precedes the lookup, so a paragraph with other content is skipped even
            // when the working page does not have it.
            if (text == nullptr) continue;
            const auto here = working->paragraphs.find(id);
            const auto* now = here == working->paragraphs.end()
                                  ? nullptr
                                  : here->second->content.get_if<page::TextObject>();
            // Covers both a paragraph that is absent and one whose content on the working page is
            // not text.
            if (now == nullptr) return refuse(MISSING);
            // Equal spans report no field: the wanted value is already everywhere.
            if (now->text.spans == text->text.spans) continue;
            auto fields = paragraph_changes(
                std::span<const page::text::Span>(now->text.spans.begin(), now->text.spans.end()),
                text->text);
            if (!fields) return refuse(fields.error().message());
            // Spans can differ in ways that touch no paragraph value, such as character
            // formatting, and then there is nothing to send.
            if (fields->empty()) continue;
            // Checked only once a field has to change, so a generated date whose paragraph values
            // already match does not cause a refusal.
            if (text->date_field) {
                return refuse("Generated title fields cannot be formatted as ordinary text");
            }
            // Spacing is still in points here; ParagraphFields::values does the division by 36 and
            // the range checks.
            found.push_back(PageOp{PageOp::Paragraph{id, fields->alignment, fields->rtl,
                                                     fields->space_before, fields->space_after,
                                                     fields->line_spacing, fields->language}});
        }
    }
    return emit_all(std::move(found));
}

}  // namespace onestore::op::lower
