// The stages that finish the paragraph structure: deletions of what the after page no longer
// holds, then the indentation level of every paragraph.

#include <map>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/lower/common.hpp"
#include "onestore/op/lower/lower.hpp"

namespace onestore::op::lower {
namespace {

// Whether removing `removed` needs a deletion of its own: none when a removed ancestor, its
// removed outline or its removed table cell takes it along.
bool needs_delete(const ExGuid& removed, const View& before_view, const View& after_view,
                  const std::set<ExGuid>& joined, const std::set<ExGuid>& outside) {
    const auto first = before_view.parents.find(removed);
    quillmere_invariant(first != before_view.parents.end(), "every indexed paragraph has a parent");
    ExGuid at = first->second;
    while (true) {
        if (after_view.paragraphs.contains(at)) return true;
        if (before_view.outlines.contains(at)) return after_view.outlines.contains(at);
        if (before_view.paragraphs.contains(at)) {
            if (!joined.contains(at)) return false;
        } else if (before_view.children.contains(at) && !after_view.children.contains(at) &&
                   !outside.contains(at)) {
            return false;
        }
        const auto up = before_view.parents.find(at);
        if (up == before_view.parents.end()) return true;
        at = up->second;
    }
}

}  // namespace

std::expected<void, OpError> Lowering::deletion(const View& before_view, const View& after_view,
                                                const std::set<ExGuid>& joined) {
    const std::set<ExGuid> outside(before_view.outside_parents.begin(),
                                   before_view.outside_parents.end());
    std::vector<ExGuid> removed;
    for (const auto& [id, paragraph] : before_view.paragraphs) {
        if (after_view.paragraphs.contains(id) || joined.contains(id)) continue;
        if (needs_delete(id, before_view, after_view, joined, outside)) removed.push_back(id);
    }
    const std::set<ExGuid> kept(after_view.object_ids.begin(), after_view.object_ids.end());
    for (const auto& object : before_view.page_model->objects) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, page::Image> ||
                              std::is_same_v<T, page::Attachment> ||
                              std::is_same_v<T, page::ink::Ink>) {
                    if (!kept.contains(value.id)) removed.push_back(value.id);
                }
            },
            object.value);
    }
    for (const auto& [id, outline] : before_view.outlines) {
        if (after_view.outlines.contains(id)) continue;
        if (before_view.titles.contains(id)) return refuse("Title outlines cannot be removed");
        removed.push_back(id);
    }
    for (const auto& id : removed) {
        // An outline a move or an earlier deletion emptied has left the page with its last
        // paragraph.
        if (before_view.outlines.contains(id) && !holds(working_page.objects, id)) continue;
        if (auto done = emit(PageOp{PageOp::Delete{id}}); !done) return done;
    }
    return {};
}

std::expected<void, OpError> Lowering::levels(const View& after_view) {
    // Levels are computed on the working page as it stands, then emitted in document order: a
    // new level moves the paragraph's indented ones along, which the shifts below follow.
    std::vector<PageOp> found;
    {
        ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
        const View* working = working_result;
        std::map<ExGuid, std::uint32_t> shift;
        for (const auto& [id, outline] : after_view.outlines) {
            for (const auto* paragraph : View::documents(outline->paragraphs)) {
                const auto here = working->paragraphs.find(paragraph->id);
                if (here == working->paragraphs.end()) {
                    return refuse("A paragraph is missing after structural edits");
                }
                std::uint32_t moved = 0;
                if (const auto parent = working->parents.find(paragraph->id);
                    parent != working->parents.end()) {
                    if (const auto s = shift.find(parent->second); s != shift.end()) {
                        moved = s->second;
                    }
                }
                // Unsigned, as the page model shifts a subtree.
                const std::uint32_t now = here->second->level + moved;
                if (now != paragraph->level) {
                    found.push_back(PageOp{PageOp::Level{paragraph->id, paragraph->level}});
                    moved = paragraph->level - here->second->level;
                }
                if (moved != 0) shift[paragraph->id] = moved;
            }
        }
    }
    return emit_all(std::move(found));
}

}  // namespace onestore::op::lower
