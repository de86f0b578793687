// The element queries of one page's diff. None fails: an element missing on one side, or not a
// text object where one is needed, answers false or `Unmergeable`, which the rebase turns into a
// conflict for the operation that asked.

#include "notebook/merge/diff.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace notebook::merge {

namespace page = onestore::page;

namespace {

// An unset value stays apart from a stored 0, so the two never compare equal.
std::optional<float> number(const onestore::document::Compact<float>& value) {
    if (!value.has_value()) return std::nullopt;
    return *value;
}

const Node* find(const Nodes& nodes, const ExGuid& id) {
    const auto at = nodes.find(id);
    return at == nodes.end() ? nullptr : &at->second;
}

}  // namespace

// Both pages are indexed once here; the region lists start empty and are worked out by `region`
// for the texts it is asked about.
Diff Diff::of(const page::Page& old, const page::Page& new_) {
    return Diff{Index::of(old), Index::of(new_), {}};
}

// Only a text that differs gets an entry in `changes`; the other outcomes are worked out again on
// each call. The pointer in a Changed outcome leads into that entry, so it must not be used after
// the entry is gone.
Diff::Outcome Diff::region(const ExGuid& id) {
    if (auto stored = changes.find(id); stored != changes.end()) {
        return Outcome{Outcome::Kind::Changed, &stored->second};
    }
    const Node* before = find(old.nodes, id);
    // An element the old page lacks has no old text to compare, so no range of it can have been
    // replaced.
    if (before == nullptr) return Outcome{Outcome::Kind::Unchanged, nullptr};
    const Node* after = find(new_.nodes, id);
    const auto* old_text = before->own.get_if<Own::Text>();
    const auto* new_text = after == nullptr ? nullptr : after->own.get_if<Own::Text>();
    // A null `new_text` covers both an element gone from the new page and one that is no longer a
    // text.
    if (old_text == nullptr || new_text == nullptr) {
        return Outcome{Outcome::Kind::Unmergeable, nullptr};
    }
    // The same string and the same spans (ends and formats): nothing to respect.
    if (old_text->value.text == new_text->value.text) {
        return Outcome{Outcome::Kind::Unchanged, nullptr};
    }
    auto [stored, _] = changes.emplace(id, Changes::between(old_text->value, new_text->value));
    return Outcome{Outcome::Kind::Changed, &stored->second};
}

// Walks the old subtree under `id` and stops at the first difference. An added child shows in its
// parent's child list. The parent of `id` itself is compared too, but its place among its siblings
// is not: moved from first to last under the same parent, it still counts as untouched.
bool Diff::untouched(const ExGuid& id) const {
    // Depth first over children and paragraph contents; an identity met again (a page whose
    // parents loop) has been or is being looked at, and is not looked at twice.
    std::vector<ExGuid> pending{id};
    std::set<ExGuid> seen;
    while (!pending.empty()) {
        const ExGuid next = pending.back();
        pending.pop_back();
        if (!seen.insert(next).second) continue;
        const Node* before = find(old.nodes, next);
        if (before == nullptr) continue;
        const Node* after = find(new_.nodes, next);
        if (after == nullptr) return false;
        // Child lists compare in order, so [a, b] against [b, a] is a change even though both
        // children remain.
        if (!(before->own == after->own) || before->parent != after->parent ||
            before->children != after->children) {
            return false;
        }
        // Pushed in reverse so that they are looked at in order.
        for (auto child = before->children.rbegin(); child != before->children.rend(); ++child) {
            pending.push_back(*child);
        }
        if (const auto* paragraph = before->own.get_if<Own::Paragraph>()) {
            // The content hangs on the paragraph's own value, so it is pushed separately; pushed
            // last, it is looked at before the children.
            pending.push_back(paragraph->content);
        }
    }
    return true;
}

// Looks at the element's own value alone. A new parent or other children do not matter here,
// unlike in `untouched`.
bool Diff::kept(const ExGuid& id) const {
    const Node* before = find(old.nodes, id);
    if (before == nullptr) return true;
    const Node* after = find(new_.nodes, id);
    return after != nullptr && before->own == after->own;
}

// False only for an element the old page had and the new one lost; one that neither page holds
// answers true.
bool Diff::new_has(const ExGuid& id) const {
    return !old.nodes.contains(id) || new_.nodes.contains(id);
}

// With siblings [a, b, c], b before c holds, c with no `next` holds, and b with no `next` does
// not. A missing or zero parent means the top level of the page.
bool Diff::placed_at(const ExGuid& id, const std::optional<ExGuid>& parent,
                     const std::optional<ExGuid>& next) const {
    const Node* node = find(new_.nodes, id);
    if (node == nullptr) return false;
    const ExGuid holder = parent.value_or(ExGuid{});
    // Stands in when the parent is not on the new page, so `siblings` is never null and the empty
    // check answers false.
    static const std::vector<ExGuid> NONE;
    const std::vector<ExGuid>* siblings = &NONE;
    if (holder.is_zero()) {
        siblings = &new_.order;
    } else if (const Node* above = find(new_.nodes, holder)) {
        siblings = &above->children;
    }
    if (node->parent != holder || siblings->empty()) return false;
    const auto at = std::find(siblings->begin(), siblings->end(), id);
    if (at == siblings->end()) return false;
    const auto after = std::next(at);
    if (after == siblings->end()) return !next.has_value();
    return next.has_value() && *next == *after;
}

// Compares parent, style, format and children only: a change to the paragraph's level, collapsed
// state or content identity still answers true, as do two elements that are both no paragraphs.
bool Diff::splits_alike(const ExGuid& id) const {
    const Node* before = find(old.nodes, id);
    if (before == nullptr) return true;
    const Node* after = find(new_.nodes, id);
    if (after == nullptr) return false;
    const auto* a = before->own.get_if<Own::Paragraph>();
    const auto* b = after->own.get_if<Own::Paragraph>();
    if (a == nullptr && b == nullptr) return true;
    if (a == nullptr || b == nullptr) return false;
    return before->parent == after->parent && a->style == b->style && a->format == b->format &&
           before->children == after->children;
}

// Gives the identity of the paragraph's content without checking that it is a text.
std::optional<ExGuid> Diff::holder_text(const Nodes& nodes, const ExGuid& id) {
    const Node* node = find(nodes, id);
    if (node == nullptr) return std::nullopt;
    const auto* paragraph = node->own.get_if<Own::Paragraph>();
    if (paragraph == nullptr) return std::nullopt;
    return paragraph->content;
}

bool Diff::unmapped(const ChangeMap& changes, const ExGuid& id) {
    return !changes.contains(id);
}

// Anything but a paragraph reports level 0; none is kept for an element that is not there.
std::optional<std::pair<ExGuid, std::uint32_t>> Diff::placement(const Nodes& nodes,
                                                                const ExGuid& id) {
    const Node* node = find(nodes, id);
    if (node == nullptr) return std::nullopt;
    const auto* paragraph = node->own.get_if<Own::Paragraph>();
    return std::pair{node->parent, paragraph == nullptr ? 0U : paragraph->level};
}

// Fills only the values that belong to the kind of edit and leaves the rest at their defaults. An
// element without such a value gives those defaults, while a missing element gives none.
std::optional<OutlineValues> Diff::outline_values(const Nodes& nodes, const ExGuid& id,
                                                  const onestore::outline::OutlineEdit& kind) {
    using onestore::outline::OutlineEdit;
    const Node* node = find(nodes, id);
    if (node == nullptr) return std::nullopt;
    OutlineValues values;
    const Own& own = node->own;
    const onestore::document::Layout* layout = nullptr;
    if (const auto* outline = own.get_if<Own::Outline>()) {
        layout = &outline->value.layout;
    } else if (const auto* attachment = own.get_if<Own::Attachment>()) {
        layout = &attachment->value.layout;
    } else if (const auto* ink = own.get_if<Own::Ink>()) {
        layout = &ink->value.layout;
    }
    if (std::holds_alternative<OutlineEdit::Position>(kind.value)) {
        if (layout != nullptr) {
            values.numbers = {number(layout->x), number(layout->y)};
        }
    } else if (std::holds_alternative<OutlineEdit::Width>(kind.value)) {
        // Attachments and ink have a layout too, but their widths are not read.
        if (const auto* outline = own.get_if<Own::Outline>()) {
            const auto& width = outline->value.layout;
            values.numbers = {number(width.max_width), number(width.reserved_width)};
            values.flags[0] = width.width_set_by_user;
        }
    } else if (const auto* paragraph = own.get_if<Own::Paragraph>()) {
        // Every kind of edit other than position and width ends here; the second flag keeps this
        // apart from the width's flag in the first.
        values.flags[1] = paragraph->collapsed;
    }
    return values;
}

}  // namespace notebook::merge
