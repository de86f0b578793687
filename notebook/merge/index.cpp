// The paragraph index. Nodes go in bottom-up (a paragraph's content before the paragraph, cells
// before their row, a list before its holder), each element copied once without its nesting.

#include "notebook/merge/index.hpp"

#include <tuple>
#include <utility>

#include "onestore/page/model_fields.hpp"

namespace notebook::merge {

namespace page = onestore::page;

namespace {

// A paragraph's content as its own node; a table brings its rows and cells along.
ExGuid content(Index& index, const page::PageParagraph& paragraph) {
    // One generic body serves each content type; what it returns is the identity that `paragraphs`
    // stores as the paragraph's `content`.
    return paragraph.content.visit([&](const auto& held) -> ExGuid {
        using T = std::remove_cvref_t<decltype(held)>;
        if constexpr (std::is_same_v<T, page::TextObject>) {
            Index::add(index, held.id, paragraph.id, Own{Own::Text{held}}, {});
        } else if constexpr (std::is_same_v<T, page::ParagraphContent::TableBox>) {
            const page::Table& table = *held.table;
            std::vector<ExGuid> rows;
            rows.reserve(table.rows.size());
            for (const auto& row : table.rows) {
                std::vector<ExGuid> cells;
                cells.reserve(row.cells.size());
                for (const auto& cell : row.cells) {
                    // A cell is a holder like an outline, so its paragraphs go back through
                    // `Index::paragraphs`, and a table nested in a cell is indexed by recursion
                    // before the cell itself.
                    auto top = Index::paragraphs(index, cell.paragraphs, cell.id);
                    Index::add(index, cell.id, row.id,
                               Own{Own::Cell{page::fields::without_children(cell)}},
                               std::move(top));
                    cells.push_back(cell.id);
                }
                // A row has no properties, so a change to it shows only in its node's parent or
                // cell list.
                Index::add(index, row.id, table.id, Own{Own::Row{}}, std::move(cells));
                rows.push_back(row.id);
            }
            Index::add(index, table.id, paragraph.id,
                       Own{Own::Table{page::fields::without_children(table)}}, std::move(rows));
        } else if constexpr (std::is_same_v<T, page::Image>) {
            Index::add(index, held.id, paragraph.id, Own{Own::Image{held}}, {});
        } else if constexpr (std::is_same_v<T, page::Attachment>) {
            Index::add(index, held.id, paragraph.id, Own{Own::Attachment{held}}, {});
        } else if constexpr (std::is_same_v<T, page::ink::Ink>) {
            Index::add(index, held.id, paragraph.id, Own{Own::Ink{held}}, {});
        } else {
            // A content type added to the visit without a branch of its own stops the build here
            // instead of being indexed as the wrong kind.
            static_assert(std::is_same_v<T, page::Unsupported>);
            Index::add(index, held.id, paragraph.id, Own{Own::Unsupported{held}}, {});
        }
        if constexpr (std::is_same_v<T, page::ParagraphContent::TableBox>) {
            return held.table->id;
        } else {
            return held.id;
        }
    });
}

}  // namespace

Index Index::of(const page::Page& page) {
    Index index;
    for (const auto& [id, definition] : page.definitions) {
        if (definition.kind.is<onestore::document::Kind::Style>()) index.styles.insert(id);
    }
    index.order.reserve(page.objects.size());
    // Default-constructed, this is the parent given to nodes that sit directly on the page;
    // `siblings` in the rebase reads `order` for it.
    const ExGuid nil;
    for (const auto& object : page.objects) {
        std::visit(
            [&](const auto& held) {
                using T = std::remove_cvref_t<decltype(held)>;
                // `order` takes the identity before the kind is looked at, so it lists unsupported
                // objects too.
                index.order.push_back(held.id);
                if constexpr (std::is_same_v<T, page::Outline>) {
                    outline(index, held, nil);
                } else if constexpr (std::is_same_v<T, page::Title>) {
                    // A title's children are collected first and its outlines indexed after the
                    // title's node. Nodes refer to each other by identity only, so nothing here
                    // depends on an outline being stored already.
                    std::vector<ExGuid> outlines;
                    outlines.reserve(held.outlines.size());
                    for (const auto& each : held.outlines) outlines.push_back(each.id);
                    add(index, held.id, nil, Own{Own::Title{page::fields::without_children(held)}},
                        std::move(outlines));
                    for (const auto& each : held.outlines) outline(index, each, held.id);
                } else if constexpr (std::is_same_v<T, page::Image>) {
                    add(index, held.id, nil, Own{Own::Image{held}}, {});
                } else if constexpr (std::is_same_v<T, page::Attachment>) {
                    add(index, held.id, nil, Own{Own::Attachment{held}}, {});
                } else if constexpr (std::is_same_v<T, page::ink::Ink>) {
                    add(index, held.id, nil, Own{Own::Ink{held}}, {});
                } else {
                    static_assert(std::is_same_v<T, page::Unsupported>);
                    add(index, held.id, nil, Own{Own::Unsupported{held}}, {});
                }
            },
            object.value);
    }
    return index;
}

void Index::outline(Index& index, const page::Outline& outline, const ExGuid& parent) {
    // The outline itself is the holder, so a paragraph without a parent counts as its direct
    // child.
    auto top = paragraphs(index, outline.paragraphs, outline.id);
    add(index, outline.id, parent, Own{Own::Outline{page::fields::without_children(outline)}},
        std::move(top));
}

std::vector<ExGuid> Index::paragraphs(Index& index, const std::vector<page::PageParagraph>& list,
                                      const ExGuid& holder) {
    // Children by parent, for this list only.
    std::map<ExGuid, std::vector<ExGuid>> groups;
    // The whole list is grouped before a node is added, because a child's parent is known only by
    // identity. With holder O and the list A, B under A, C under A, D, the groups are O: A, D and
    // A: B, C.
    for (const auto& paragraph : list) {
        groups[paragraph.parent.value_or(holder)].push_back(paragraph.id);
    }
    for (const auto& paragraph : list) {
        const ExGuid held = content(index, paragraph);
        std::vector<ExGuid> children;
        if (auto group = groups.find(paragraph.id); group != groups.end()) {
            // Taking the group out of the map leaves only the holder's own group and those of
            // parents outside the list for the code after the loop.
            children = std::move(group->second);
            groups.erase(group);
        }
        // Its identity and parent are the node's; the content is a node of its own.
        Own::Paragraph own = std::apply(
            [&](const auto&... field) {
                // The fields are passed by position, so the order `fields::own` yields must match
                // the members of `Own::Paragraph`, with the content's identity last.
                return Own::Paragraph{field..., held};
            },
            page::fields::own(paragraph));
        // The same fallback as in the grouping: a node's `parent` and the group it was listed in
        // must agree.
        add(index, paragraph.id, paragraph.parent.value_or(holder), Own{std::move(own)},
            std::move(children));
    }
    // What is left names parents outside this list: those paragraphs hang under nobody.
    if (auto top = groups.find(holder); top != groups.end()) return std::move(top->second);
    // An empty list, or one in which each paragraph names some other parent, gives the holder no
    // children.
    return {};
}

void Index::add(Index& index, const ExGuid& id, const ExGuid& parent, Own own,
                std::vector<ExGuid> children) {
    index.nodes.insert_or_assign(id, Node{std::move(children), std::move(own), parent});
}

}  // namespace notebook::merge
