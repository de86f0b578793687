/*
 * Plans a link edit as a list of text and format operations and changes nothing itself. It first
 * looks for a hidden field code that ends where the label starts and plans its deletion, then
 * either clears the link marks from the label or inserts a new code and marks both. Each
 * operation's offsets assume that the ones before it have been applied, so the list must run in
 * order and whole.
 */
#include "onestore/op/model/link.hpp"

#include <limits>
#include <string_view>

#include "base/result/try.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::apply {

namespace {

using formatting::TextAttribute;
using store::Kind;
using store::EditKind;

// U+FDDF in UTF-8: the mark that opens a field code.
constexpr std::string_view FIELD_MARK = "\xEF\xB7\x9F";

constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();

[[nodiscard]] std::unexpected<store::Error> refuse(Kind kind) {
    return std::unexpected(store::Error{kind, 0});
}

// A target that would end the field code early or break the line.
bool breaks_field(std::string_view target) {
    // The length 4 is given because the set begins with a NUL; built from the bare literal, the
    // view would end there and match nothing.
    return target.find_first_of(std::string_view{"\0\n\r\"", 4}) != std::string_view::npos ||
           target.find(FIELD_MARK) != std::string_view::npos;
}

}  // namespace

std::expected<std::vector<PageOp>, store::Error> link_ops(
    const page::text::Paragraph& text, const revisions::ExGuid& id, std::uint32_t start,
    std::uint32_t end, const std::optional<std::string>& target) {
    if (start >= end) return refuse(EditKind::LinkNeedsALabel);
    // Span ends are byte offsets while operation ranges count UTF-16 units, so both forms of the
    // start are needed.
    const auto start_byte = page::text::Paragraph::byte_offset(text.text, start);
    if (!start_byte) return refuse(EditKind::TextRangeIsOutsideTheParagraph);

    std::vector<PageOp> ops;
    std::uint32_t label_start = start;
    std::uint32_t label_end = end;
    // An existing link: the run that ends exactly at the label is its hidden field code.
    std::uint64_t from = 0;
    for (const auto& span : text.spans) {
        const std::uint64_t to = span.end;
        // A span stores only its end, so `from` carries the end of the span before it; `from < to`
        // passes over an empty span.
        if (to == *start_byte && from < to && span.format->hidden == true &&
            span.format->hyperlink == true &&
            std::string_view{text.text}.substr(from, to - from).starts_with(FIELD_MARK)) {
            const std::uint64_t code =
                page::text::utf16_length(std::string_view{text.text}.substr(0, from));
            if (code > MAX_OFFSET) return refuse(EditKind::TextExceedsTheUtf16OffsetRange);
            const auto c = static_cast<std::uint32_t>(code);
            ops.push_back(PageOp{PageOp::Text{id, Range{c, start}, {}}});
            label_start = c;
            // Deleting the code moves the label left by the code's length: a label [20, 25) whose
            // code starts at 5 becomes [5, 10).
            label_end = end - (start - c);
            break;
        }
        from = to;
    }
    if (ops.empty() && !target) return refuse(EditKind::RangeIsNoLink);

    // Read from the text as given, hence at `start`; `label_start` already counts with the old
    // code gone.
    ASSIGN_OR_RETURN(const auto label, lower::format_in(text, start));

    if (!target) {
        ops.push_back(
            PageOp{PageOp::Format{id,
                                  Range{label_start, label_end},
                                  {},
                                  {TextProperty::Hyperlink, TextProperty::HyperlinkLabel}}});
        return ops;
    }
    if (breaks_field(*target)) return refuse(EditKind::ChooseALinkTargetWithoutQuotes);

    std::string code{FIELD_MARK};
    code += "HYPERLINK \"";
    code += *target;
    code += '"';
    // The mark is one UTF-16 unit though three UTF-8 bytes, so a three-letter target gives 1 + 11
    // + 3 + 1 = 16 units.
    const std::uint64_t n = page::text::utf16_length(code);
    // `n` has 64 bits, so the sum can't wrap before it is compared.
    if (n > MAX_OFFSET || label_end + n > MAX_OFFSET) {
        return refuse(EditKind::TextExceedsTheUtf16OffsetRange);
    }
    const auto units = static_cast<std::uint32_t>(n);
    const std::uint32_t s = label_start;
    ops.push_back(PageOp{PageOp::Text{id, Range{s, s}, code}});
    if (label.hidden != true) {
        ops.push_back(PageOp{PageOp::Format{id,
                                            Range{s, s + units},
                                            {TextAttribute{TextAttribute::Hyperlink{true}},
                                             TextAttribute{TextAttribute::HyperlinkLabel{true}},
                                             TextAttribute{TextAttribute::Hidden{true}}},
                                            {}}});
    }
    std::vector<TextAttribute> marks;
    if (label.hyperlink != true) marks.push_back(TextAttribute{TextAttribute::Hyperlink{true}});
    if (label.hyperlink_label != true) {
        marks.push_back(TextAttribute{TextAttribute::HyperlinkLabel{true}});
    }
    if (!marks.empty()) {
        // The inserted code has pushed the label right: with s = 5 and 16 units, the code is [5,
        // 21) and a label [5, 10) is now [21, 26).
        ops.push_back(
            PageOp{PageOp::Format{id, Range{s + units, label_end + units}, std::move(marks), {}}});
    }
    return ops;
}

}  // namespace onestore::op::apply
