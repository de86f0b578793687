#include "onestore/op/lower/view.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>

namespace onestore::op::lower {
namespace {

constexpr std::string_view REPEATED_OUTLINE = "The page model repeats an outline identity";
constexpr std::string_view LATE_PARENT = "A paragraph's parent must precede it in its container";
constexpr std::string_view REPEATED_PARAGRAPH = "The page model repeats a paragraph identity";
constexpr std::string_view REPEATED_CELL = "The page model repeats a cell identity";

// One paragraph list being indexed. A table's cells are indexed where the table stands, before
// the rest of its list; the walk keeps its own stack since pages from guests may nest tables
// deeply.
struct ListFrame {
    ExGuid container;
    std::span<const page::PageParagraph> list;
    std::size_t next = 0;
    // A table cell whose identity is yet to be checked and entered.
    bool cell_pending = false;
    // Partial views: the identities of the list, to tell a later sibling from an outside parent.
    std::set<ExGuid> siblings;
};

ListFrame frame_of(const ExGuid& container, std::span<const page::PageParagraph> list, bool cell) {
    return ListFrame{container, list, 0, cell, {}};
}

}  // namespace

std::expected<View, OpError> View::make(const page::Page& page, bool partial) {
    View view;
    view.page_model = &page;
    view.partial = partial;
    for (const auto& object : page.objects) {
        std::expected<void, OpError> indexed;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                view.object_ids.push_back(value.id);
                if constexpr (std::is_same_v<T, page::Title>) {
                    for (const auto& o : value.outlines) {
                        view.titles.insert(o.id);
                        indexed = view.outline(o);
                        if (!indexed) return;
                    }
                } else if constexpr (std::is_same_v<T, page::Outline>) {
                    indexed = view.outline(value);
                }
            },
            object.value);
        if (!indexed) return std::unexpected(indexed.error());
    }
    return view;
}

std::expected<void, OpError> View::outline(const page::Outline& outline) {
    if (!outlines.emplace(outline.id, &outline).second) {
        return std::unexpected(OpError::unsupported(REPEATED_OUTLINE));
    }
    children.try_emplace(outline.id);
    return paragraphs_of(outline.id, outline.paragraphs);
}

std::expected<void, OpError> View::paragraphs_of(const ExGuid& container,
                                                 std::span<const page::PageParagraph> list) {
    std::vector<ListFrame> stack;
    stack.push_back(frame_of(container, list, false));
    while (!stack.empty()) {
        ListFrame& top = stack.back();
        if (top.next == 0 && partial && top.siblings.empty()) {
            for (const auto& p : top.list) top.siblings.insert(p.id);
        }
        if (top.cell_pending) {
            if (!children.try_emplace(top.container).second) {
                return std::unexpected(OpError::unsupported(REPEATED_CELL));
            }
            top.cell_pending = false;
        }
        if (top.next == top.list.size()) {
            stack.pop_back();
            continue;
        }
        const page::PageParagraph& p = top.list[top.next++];
        ExGuid parent = top.container;
        if (p.parent) {
            parent = *p.parent;
            if (!paragraphs.contains(parent)) {
                if (!partial || top.siblings.contains(parent)) {
                    return std::unexpected(OpError::unsupported(LATE_PARENT));
                }
                if (std::ranges::find(outside_parents, parent) == outside_parents.end()) {
                    outside_parents.push_back(parent);
                }
            }
        }
        if (!paragraphs.emplace(p.id, &p).second) {
            return std::unexpected(OpError::unsupported(REPEATED_PARAGRAPH));
        }
        children[parent].push_back(p.id);
        children.try_emplace(p.id);
        parents.emplace(p.id, parent);

        const page::Table* table = p.content.table();
        if (table == nullptr) continue;
        // The cells go on the stack last first, so that the first is indexed first; each cell's
        // identity is checked when its turn comes, after the cells before it.
        const std::size_t base = stack.size();
        for (const auto& row : table->rows) {
            for (const auto& cell : row.cells) {
                stack.push_back(frame_of(cell.id, cell.paragraphs, true));
            }
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    }
    return {};
}

std::vector<const page::PageParagraph*> View::documents(std::span<const page::PageParagraph> list) {
    std::vector<const page::PageParagraph*> out;
    // A stack of lists still being walked, innermost last.
    std::vector<std::pair<std::span<const page::PageParagraph>, std::size_t>> stack{{list, 0}};
    while (!stack.empty()) {
        auto& [paragraphs, next] = stack.back();
        if (next == paragraphs.size()) {
            stack.pop_back();
            continue;
        }
        const page::PageParagraph& p = paragraphs[next++];
        out.push_back(&p);
        const page::Table* table = p.content.table();
        if (table == nullptr) continue;
        const std::size_t base = stack.size();
        for (const auto& row : table->rows) {
            for (const auto& cell : row.cells) stack.emplace_back(cell.paragraphs, 0);
        }
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
    }
    return out;
}

}  // namespace onestore::op::lower
