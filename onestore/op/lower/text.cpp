// The text stages: whole equations, then the characters typed, deleted or replaced in every text
// paragraph kept on the page (one `Text` operation per changed paragraph), then character
// formatting by range.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/op/lower/common.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/page/text/text.hpp"

namespace onestore::op::lower {
namespace {

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The text object of paragraph `id` on the indexed page, if it is there and holds text.
const page::TextObject* text_of(const View& view, const ExGuid& id) {
    const auto here = view.paragraphs.find(id);
    if (here == view.paragraphs.end()) return nullptr;
    return here->second->content.get_if<page::TextObject>();
}

// The equation run marker U+FDD0, or a span of equation text.
bool holds_math(const page::text::Paragraph& text) {
    if (text.text.find("\xEF\xB7\x90") != std::string::npos) return true;
    return std::ranges::any_of(
        text.spans, [](const page::text::Span& span) { return span.format->math.value_or(false); });
}

// Whether a character of `range` lies in an equation span of `text`.
bool touches_math(const page::text::Paragraph& text, Range range) {
    if (range.start >= range.end) return false;
    const auto from = page::text::Paragraph::byte_offset(text.text, range.start);
    const auto to = page::text::Paragraph::byte_offset(text.text, range.end);
    if (!from || !to) return false;
    std::uint64_t start = 0;
    for (const auto& span : text.spans) {
        if (span.end > *from && start < *to && span.end > start &&
            span.format->math.value_or(false)) {
            return true;
        }
        start = span.end;
        if (start >= *to) break;
    }
    return false;
}

}  // namespace

std::optional<TextChange> text_change(std::string_view before, std::string_view after) {
    if (before == after) return std::nullopt;
    // The common prefix in whole characters: equal bytes, cut back to a character boundary.
    std::size_t prefix = 0;
    const std::size_t shorter = std::min(before.size(), after.size());
    while (prefix < shorter && before[prefix] == after[prefix]) ++prefix;
    while (prefix > 0 && prefix < before.size() && continuation(before[prefix])) --prefix;
    // The common suffix of what the prefix leaves in both, never reaching into the prefix.
    std::size_t suffix = 0;
    const std::size_t room = std::min(before.size(), after.size()) - prefix;
    while (suffix < room &&
           before[before.size() - 1 - suffix] == after[after.size() - 1 - suffix]) {
        ++suffix;
    }
    // A suffix starting on a continuation byte would split a character: give that part back.
    while (suffix > 0 && continuation(before[before.size() - suffix])) --suffix;
    return TextChange{
        page::text::utf16_length(before.substr(0, prefix)),
        page::text::utf16_length(before.substr(prefix, before.size() - prefix - suffix)),
        std::string{after.substr(prefix, after.size() - prefix - suffix)}};
}

std::expected<void, OpError> Lowering::text(const View& after_view) {
    // The working page is indexed once; the operations are computed first and emitted after, as
    // each touches only its own paragraph's text.
    ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
    const View* working = working_result;
    std::vector<PageOp> found;
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const auto* after = paragraph->content.get_if<page::TextObject>();
        if (after == nullptr) continue;
        const auto here = working->paragraphs.find(id);
        const page::TextObject* now = here == working->paragraphs.end()
                                          ? nullptr
                                          : here->second->content.get_if<page::TextObject>();
        if (now == nullptr) {
            return std::unexpected(
                OpError::unsupported("A paragraph is missing after structural edits"));
        }
        if (now->id != after->id) {
            return std::unexpected(OpError::unsupported("Text object identities cannot change"));
        }
        auto change = text_change(now->text.text, after->text.text);
        if (!change) continue;
        constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
        if (change->start > LIMIT || change->removed > LIMIT - change->start) {
            return std::unexpected(OpError::unsupported("Text exceeds UTF-16 offset range"));
        }
        const auto start = static_cast<std::uint32_t>(change->start);
        const auto end = static_cast<std::uint32_t>(change->start + change->removed);
        found.push_back(PageOp{PageOp::Text{now->id, Range{start, end}, std::move(change->with)}});
    }
    return emit_all(std::move(found));
}

}  // namespace onestore::op::lower

namespace onestore::op::lower {

std::expected<void, OpError> Lowering::equations(const View& after_view) {
    ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
    const View* working = working_result;
    std::vector<PageOp> found;
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const auto* after = paragraph->content.get_if<page::TextObject>();
        if (after == nullptr) continue;
        const page::TextObject* now = text_of(*working, id);
        if (!holds_math(after->text) && (now == nullptr || !holds_math(now->text))) continue;
        if (now == nullptr) return refuse("An equation paragraph is missing after placement");
        if (now->text == after->text) continue;
        found.push_back(PageOp{PageOp::Equation{now->id, after->text}});
    }
    return emit_all(std::move(found));
}

std::expected<void, OpError> Lowering::formatting(const View& before_view, const View& after_view) {
    std::set<ExGuid> stored;
    for (const auto& [id, paragraph] : before_view.paragraphs) {
        if (const auto* text = paragraph->content.get_if<page::TextObject>()) {
            stored.insert(text->id);
        }
    }
    ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
    const View* working = working_result;
    std::vector<PageOp> found;
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const auto* after = paragraph->content.get_if<page::TextObject>();
        if (after == nullptr) continue;
        const page::TextObject* now = text_of(*working, id);
        if (now == nullptr) return refuse("A paragraph is missing after text edits");
        if (now->text.text != after->text.text) {
            return refuse("Text edits did not converge on the model");
        }
        // Equal spans need no edit; most paragraphs of a page are unchanged.
        if (now->text.spans == after->text.spans) continue;
        auto edits = format_edits(now->text, after->text, !stored.contains(after->id));
        if (!edits) return refuse(edits.error().message());
        if (edits->empty()) continue;
        // Inside an equation only the whole equation can be written again.
        if (std::ranges::any_of(*edits, [&](const FormatEdit& edit) {
                return touches_math(now->text, edit.range);
            })) {
            found.push_back(PageOp{PageOp::Equation{now->id, after->text}});
            continue;
        }
        for (auto& edit : *edits) {
            found.push_back(PageOp{PageOp::Format{now->id, edit.range, std::move(edit.change.set),
                                                  std::move(edit.change.clear)}});
        }
    }
    return emit_all(std::move(found));
}

}  // namespace onestore::op::lower
