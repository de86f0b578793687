// The text stage: the characters typed, deleted or replaced in every text paragraph kept on the
// page, one `Text` operation per changed paragraph.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/op/lower/lower.hpp"
#include "onestore/page/text/text.hpp"

namespace onestore::op::lower {
namespace {

bool continuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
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
    const auto working = View::make(working_page, after_view.partial);
    if (!working) return std::unexpected(working.error());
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
    for (auto& op : found) {
        if (auto emitted = emit(std::move(op)); !emitted) return emitted;
    }
    return {};
}

}  // namespace onestore::op::lower
