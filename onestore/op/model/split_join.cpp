// Split cuts one text paragraph in two; Join merges a paragraph's text onto an earlier one and
// removes it, re-hanging its children so that the list's tree stays consistent.

#include <algorithm>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model::arms {

using revisions::ExGuid;
using store::EditKind;

namespace {

constexpr std::uint64_t MAX_OFFSET = std::numeric_limits<std::uint32_t>::max();
// The most list levels a split paragraph carries over.
constexpr std::size_t MAX_LISTS = 251;
// U+FFFC, the character an in-line object stands on.
constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";

// An equation or in-line object cannot go with both halves, nor can one half take another
// paragraph's.
bool holds_object(const page::text::Paragraph& text) {
    return text.text.find(OBJECT_MARK) != std::string::npos ||
           std::ranges::any_of(text.spans, [](const auto& span) {
               return span.format->math.value_or(false) ||
                      span.format->embedded_object.value_or(false);
           });
}

// Whether the paragraph at `index` of `list` has children of its own.
bool has_children(const Paragraphs& list, std::size_t index) {
    return index + 1 < list.size() && list[index + 1].parent == list[index].id;
}

page::TextObject& text_of(page::PageParagraph& paragraph) {
    auto* text = paragraph.content.get_if<page::TextObject>();
    quillmere_invariant(text != nullptr, "a text holder holds text");
    return *text;
}

bool same_list(const ListLocation& a, const ListLocation& b) {
    return a.object == b.object && a.owner == b.owner && a.title_outline == b.title_outline &&
           a.cells == b.cells;
}

// R's text as it joins a paragraph of another style: what the left style sets and R's spans leave
// unset is set off, so that the left style does not show through.
page::text::Paragraph neutralised(const page::text::Paragraph& text,
                                  const document::Format& style) {
    std::vector<page::text::Run> runs;
    runs.reserve(text.spans.size());
    std::uint64_t from = 0;
    for (const auto& span : text.spans) {
        document::Format f = *span.format;
        for (auto field :
             {&document::Format::bold, &document::Format::italic, &document::Format::underline,
              &document::Format::strike, &document::Format::superscript,
              &document::Format::subscript, &document::Format::hidden, &document::Format::hyperlink,
              &document::Format::hyperlink_label, &document::Format::math}) {
            if (!(f.*field) && (style.*field)) f.*field = false;
        }
        if (!f.color && style.color) f.color = 0xFF000000U;
        if (!f.highlight && style.highlight) f.highlight = 0xFF000000U;
        runs.push_back(page::text::Run{text.text.substr(from, span.end - from), std::move(f)});
        from = span.end;
    }
    return page::text::Paragraph::from_runs(std::move(runs));
}

// The index of the paragraph `id` names in `list`, which must come before `before`: a parent
// precedes its children, and a walk up the parents then always ends.
std::optional<std::size_t> earlier(const Paragraphs& list, const ExGuid& id, std::size_t before) {
    const auto found = std::ranges::find_if(list, [&](const auto& p) { return p.id == id; });
    const auto at = static_cast<std::size_t>(found - list.begin());
    if (at >= before) return std::nullopt;
    return at;
}

}  // namespace

Result run(page::Page& page, const PageOp::Split& op) {
    const auto holder = text_holder(page.objects, op.text);
    if (!holder) return refuse(EditKind::TextIsNotOnThePage);
    {
        std::vector<ExGuid> incoming{op.paragraph, op.right};
        incoming.insert(incoming.end(), op.lists.begin(), op.lists.end());
        if (auto unused = unused_identities(page, incoming); !unused) return unused;
    }
    {
        const auto& p = (*holder->first.list)[holder->second];
        const auto& held = p.content.get_if<page::TextObject>()->text;
        if (holder->first.owner == ListLocation::Owner::TitleOutline) {
            return refuse(EditKind::TitleCannotBeSplit);
        }
        if (holds_object(held)) return refuse(EditKind::TextHoldsEquationOrEmbeddedObject);
        if (op.at <= page::text::utf16_length(held.text)) {
            const auto link = lower::divides_link(held, op.at);
            if (!link) return refuse(EditKind::ChoosePositionBetweenScalars);
            if (*link) return refuse(EditKind::SplitDividesHyperlink);
        }
        if (op.at > page::text::utf16_length(held.text) || p.lists.size() > MAX_LISTS ||
            op.lists.size() < p.lists.size()) {
            return refuse(EditKind::SplitPositionOrListLevels);
        }
        const std::size_t pairs = std::min<std::size_t>(p.lists.size(), op.lists.size());
        for (std::size_t k = 0; k < pairs; ++k) {
            const auto old = page.definitions.find(p.lists[k]);
            if (old == page.definitions.end()) continue;
            page::Definition copy = old->second;
            // The new half goes on numbering after the left one: its copy restarts nothing.
            if (auto* numbered = copy.kind.get<document::Kind::List>()) numbered->restart = {};
            page.definitions.insert_or_assign(op.lists[k], std::move(copy));
        }
    }
    Paragraphs& list = list_at(page.objects, holder->first);
    const std::size_t i = holder->second;
    auto& rich = text_of(list[i]).text;
    const std::uint64_t n = page::text::utf16_length(rich.text);
    if (n > MAX_OFFSET) return refuse(EditKind::TextExceedsTheUtf16OffsetRange);
    auto left = rich.slice(0, op.at);
    auto right = rich.slice(op.at, static_cast<std::uint32_t>(n));
    if (!left || !right) return refuse(EditKind::TextRangeIsOutsideTheParagraph);

    page::PageParagraph added = list[i];
    added.id = op.paragraph;
    added.lists = op.lists;
    added.media = page::MediaIndex{};
    added.content.value = page::TextObject{op.right, std::nullopt, std::move(*right), {}};
    rich = std::move(*left);

    const ExGuid old_id = list[i].id;
    for (std::size_t k = i + 1; k < list.size(); ++k) {
        if (list[k].parent == old_id) list[k].parent = op.paragraph;
    }
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(added));
    retitle(page, std::nullopt);
    return {};
}

Result run(page::Page& page, const PageOp::Join& op) {
    const auto r_found = text_holder(page.objects, op.right);
    if (!r_found) return refuse(EditKind::TextIsNotOnThePage);
    const auto l_found = text_holder(page.objects, op.left);
    if (!l_found) return refuse(EditKind::TextIsNotOnThePage);
    // Only a paragraph earlier in the same list, hence outside R's subtree, can take R's text.
    if (l_found->first.owner == ListLocation::Owner::TitleOutline ||
        r_found->first.owner == ListLocation::Owner::TitleOutline) {
        return refuse(EditKind::TitleCannotBeJoined);
    }
    if (!same_list(l_found->first, r_found->first) || l_found->second >= r_found->second) {
        return refuse(EditKind::JoinOntoAnEarlierParagraph);
    }
    if (has_children(*l_found->first.list, l_found->second)) {
        return refuse(EditKind::JoinNeedsLastDescendant);
    }
    Paragraphs& list = list_at(page.objects, r_found->first);
    if (holds_object(text_of(list[l_found->second]).text) ||
        holds_object(text_of(list[r_found->second]).text)) {
        return refuse(EditKind::TextHoldsEquationOrEmbeddedObject);
    }
    const std::size_t s = r_found->second;
    const std::size_t l = l_found->second;
    // The joined text must stay within 32-bit offsets, or the append below could not take it.
    const std::uint64_t joined = page::text::utf16_length(text_of(list[l]).text.text) +
                                 page::text::utf16_length(text_of(list[s]).text.text);
    if (joined > MAX_OFFSET) return refuse(EditKind::TextExceedsTheUtf16OffsetRange);

    // The anchor: L, or the ancestor of L that is a sibling of R, or L's root.
    const auto r_parent = list[s].parent;
    std::size_t a = l;
    while (list[a].parent && list[a].parent != r_parent) {
        const auto up = earlier(list, *list[a].parent, a);
        if (!up) return refuse(EditKind::BrokenParagraphLinks);
        a = *up;
    }

    // Nothing is refused from here on.
    page::PageParagraph& left = list[l];
    page::PageParagraph& right = list[s];
    auto& left_object = text_of(left);
    auto& right_object = text_of(right);
    if (left_object.text.text.empty()) {
        left.style = right.style;
        left.media = right.media;
        left_object.id = right_object.id;
        left_object.text = std::move(right_object.text);
    } else {
        page::text::Paragraph moved = std::move(right_object.text);
        if (left.style && right.style != left.style) {
            document::Format style;
            if (const auto found = page.definitions.find(*left.style);
                found != page.definitions.end()) {
                style = *found->second.format;
            }
            moved = neutralised(moved, style);
        }
        const document::Format first = *left_object.text.spans.front().format;
        left_object.text = paragraph_formatted(left_object.text, first);
        // R keeps its reading order, which the store keeps with the characters.
        auto appended = left_object.text.append(paragraph_formatted(moved, first, true));
        quillmere_invariant(appended.has_value(), "a left text within 32 bits takes any append");
    }

    const auto [begin, end] = subtree(list, s);
    const ExGuid r_id = list[s].id;
    const std::uint32_t r_level = list[s].level;
    const std::uint32_t a_level = list[a].level;
    if (end == begin + 1 || a_level <= r_level) {
        for (std::size_t k = begin + 1; k < end; ++k) list[k].level += a_level - r_level;
        const ExGuid a_id = list[a].id;
        for (auto& p : list) {
            if (p.parent == r_id) p.parent = a_id;
        }
    } else {
        const std::uint32_t c = list[begin + 1].level;
        std::size_t current = a;
        for (;;) {
            relevel(list, current, c);
            std::optional<std::size_t> sibling;
            for (std::size_t k = current; k-- > 0;) {
                if (list[k].parent == r_parent) {
                    sibling = k;
                    break;
                }
            }
            if (!sibling || list[*sibling].level != a_level) break;
            current = *sibling;
        }
        for (auto& p : list) {
            if (p.parent == r_id) p.parent = r_parent;
        }
    }
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(s));
    retitle(page, std::nullopt);
    return {};
}

}  // namespace onestore::op::model::arms
