// The split and join arms: the operation's own checks, then the store-level builders of
// onestore/paragraph in the write frame, so that a refused split or join changes nothing.

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/op/apply/marks.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/paragraph/split_join.hpp"
#include "onestore/tree/tree_edit.hpp"

namespace onestore::op::apply {

Result Writer::split(const PageOp::Split& op) {
    if (auto found = target(op.text); !found) return found;
    // The new objects take these identities; one named twice would overwrite another.
    std::vector<ExGuid> named{op.paragraph, op.right};
    named.insert(named.end(), op.lists.begin(), op.lists.end());
    // A join's undo brings its right paragraph back under the identities the join took away.
    std::map<ExGuid, std::uint32_t> kinds{{op.right, insertion::RICH_TEXT_JCID},
                                          {op.paragraph, PARAGRAPH_JCID}};
    for (const ExGuid& list : op.lists) kinds.emplace(list, LIST_NODE_JCID);
    for (auto id = named.begin(); id != named.end(); ++id) {
        if (auto unused = free(*id, kind_of(kinds, *id)); !unused) return unused;
        if (std::find(named.begin(), id, *id) != id) {
            return std::unexpected(OpError::duplicate_identity(*id));
        }
    }
    auto request = paragraph::ParagraphSplit::create(op.text, op.at, author);
    if (!request) return store_refusal(request.error());
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto changes = request->changes_as(view, op.paragraph, op.right, op.lists);
        if (!changes) return store_refusal(changes.error());
        return std::move(*changes);
    });
}

namespace {

using document::Kind;

// The one object listing `id`, if there is one.
std::optional<ExGuid> lister(const active::ActivePage& view, const ExGuid& id) {
    const auto up = view.parents.find(id);
    if (up == view.parents.end() || up->second.size() != 1) return std::nullopt;
    return up->second.front();
}

const document::Element* element_of(const active::ActivePage& view, const ExGuid& id) {
    const auto found = view.document.elements.find(id);
    return found == view.document.elements.end() ? nullptr : &found->second;
}

// The object listed after `id` by `holder`, if any.
std::optional<ExGuid> next_in(const active::ActivePage& view, const ExGuid& holder,
                              const ExGuid& id) {
    const auto* element = element_of(view, holder);
    if (element == nullptr) return std::nullopt;
    const auto& children = element->children;
    for (std::size_t i = 0; i + 1 < children.size(); ++i) {
        if (children[i] == id) return children[i + 1];
    }
    return std::nullopt;
}

// The paragraph the store's join hangs the right paragraph's children on: the ancestor of `left`
// (itself included) listed just before `right`, `left` being its last descendant. None when the
// store's join refuses the pair as not adjacent.
std::optional<ExGuid> store_neighbour(const active::ActivePage& view, const ExGuid& left,
                                      const ExGuid& right) {
    const auto holder = lister(view, right);
    if (!holder) return std::nullopt;
    ExGuid c = left;
    // Each step climbs one object; the bound stops a damaged cycle.
    for (std::size_t step = 0; step <= view.document.elements.size(); ++step) {
        const auto up = lister(view, c);
        if (!up) return std::nullopt;
        if (*up == *holder) {
            if (next_in(view, *holder, c) == right) return c;
            return std::nullopt;
        }
        const auto* above = element_of(view, *up);
        if (above == nullptr ||
            !(above->kind.is<Kind::Paragraph>() || above->kind.is<Kind::OutlineGroup>()) ||
            above->children.empty() || above->children[above->children.size() - 1] != c) {
            return std::nullopt;
        }
        c = *up;
    }
    return std::nullopt;
}

// The paragraphs under `holder` in document order, outline groups walked through.
void flatten(const active::ActivePage& view, const ExGuid& holder, std::vector<ExGuid>& out) {
    const auto* element = element_of(view, holder);
    if (element == nullptr) return;
    for (const ExGuid& child : element->children) {
        const auto* inner = element_of(view, child);
        if (inner == nullptr) continue;
        if (inner->kind.is<Kind::Paragraph>()) out.push_back(child);
        if (inner->kind.is<Kind::Paragraph>() || inner->kind.is<Kind::OutlineGroup>()) {
            flatten(view, child, out);
        }
    }
}

}  // namespace

std::expected<std::optional<ExGuid>, OpError> Writer::paragraph_parent(const ExGuid& id) {
    ASSIGN_OR_RETURN(auto c, container(id));
    ASSIGN_OR_RETURN(auto view, live());
    const auto* element = element_of(*view, c);
    if (element != nullptr && element->kind.is<Kind::Paragraph>()) return std::optional(c);
    return std::optional<ExGuid>{};
}

std::expected<std::uint32_t, OpError> Writer::shown_level(const ExGuid& paragraph) {
    ASSIGN_OR_RETURN(auto above, level(paragraph));
    ASSIGN_OR_RETURN(auto view, live());
    return above + (view)->document.elements.at(paragraph).level.value_or(0);
}

std::expected<std::optional<Writer::Rehang>, OpError> Writer::rehang_plan(const ExGuid& left,
                                                                          const ExGuid& right) {
    ASSIGN_OR_RETURN(auto view, live());
    const active::ActivePage& v = *view;
    const auto pl = lister(v, left);
    const auto pr = lister(v, right);
    if (!pl || !pr || *pl == *pr) return std::nullopt;
    const auto* l = element_of(v, *pl);
    const auto* r = element_of(v, *pr);
    // Only a join the page model takes is prepared; any other goes to the store's join as it is,
    // which refuses it with its own sentence.
    if (l == nullptr || r == nullptr || !l->kind.is<Kind::Paragraph>() ||
        !r->kind.is<Kind::Paragraph>() || !l->children.empty()) {
        return std::nullopt;
    }
    for (const ExGuid& text : {left, right}) {
        if (!edit::check_editable(v.document.elements, v.parents, v.pages, text)) {
            return std::nullopt;
        }
    }
    // Both in one outline or cell, outside the title, the left one just before the right one.
    ExGuid list = *pr;
    for (std::size_t step = 0; step <= v.document.elements.size(); ++step) {
        const auto* e = element_of(v, list);
        if (e == nullptr || !(e->kind.is<Kind::Paragraph>() || e->kind.is<Kind::OutlineGroup>())) {
            break;
        }
        const auto up = lister(v, list);
        if (!up) return std::nullopt;
        list = *up;
    }
    const auto* holder = element_of(v, list);
    if (holder == nullptr || !(holder->kind.is<Kind::Outline>() || holder->kind.is<Kind::Cell>())) {
        return std::nullopt;
    }
    if (const auto up = lister(v, list); up) {
        const auto* above = element_of(v, *up);
        if (above == nullptr || above->kind.is<Kind::Title>()) return std::nullopt;
    }
    std::vector<ExGuid> flat;
    flatten(v, list, flat);
    const auto li = std::ranges::find(flat, *pl);
    if (li == flat.end() || li + 1 == flat.end() || *(li + 1) != *pr) return std::nullopt;

    Rehang plan;
    plan.right = *pr;
    plan.left = *pl;
    // The anchor: the left paragraph, or its ancestor that is a sibling of the right one.
    ASSIGN_OR_RETURN(auto rp, paragraph_parent(*pr));
    plan.anchor = *pl;
    for (std::size_t step = 0; step <= flat.size(); ++step) {
        ASSIGN_OR_RETURN(auto up, paragraph_parent(plan.anchor));
        if (!up || up == rp) break;
        plan.anchor = *up;
    }
    ASSIGN_OR_RETURN(auto la, shown_level(plan.anchor));
    ASSIGN_OR_RETURN(auto lr, shown_level(*pr));
    // The right paragraph's children, through its groups, with the levels its groups add.
    const std::uint32_t own = r->level.value_or(0);
    for (const auto& [kid, depth] : stored_depths(v, *pr, 0)) {
        plan.children.emplace_back(kid, depth - own);
    }
    const auto neighbour = store_neighbour(v, *pl, *pr);
    // The store's join hangs the children on its neighbour at the right paragraph's indent: the
    // page model's join when that neighbour is the anchor at the right one's level.
    if (plan.children.empty() ? neighbour.has_value() : (neighbour == plan.anchor && la == lr)) {
        return std::nullopt;
    }
    if (!plan.children.empty() && la > lr) {
        // They stay beside the anchor: the right paragraph's indent goes onto theirs.
        for (auto& [kid, extra] : plan.children) extra += own;
        // The anchor and the run of its equally deep siblings before it go to the first child's
        // level; the children stay where they are, beside the anchor.
        ASSIGN_OR_RETURN(auto first, shown_level(plan.children.front().first));
        plan.to = first;
        plan.run.push_back(plan.anchor);
        for (auto at = std::ranges::find(flat, plan.anchor); at != flat.begin();) {
            --at;
            ASSIGN_OR_RETURN(auto up, paragraph_parent(*at));
            if (up != rp) continue;
            ASSIGN_OR_RETURN(auto here, shown_level(*at));
            if (here != la) break;
            plan.run.push_back(*at);
        }
    }
    return plan;
}

Result Writer::join(const PageOp::Join& op) {
    if (auto found = target(op.left); !found) return found;
    if (auto found = target(op.right); !found) return found;
    auto request = paragraph::ParagraphJoin::create(op.left, op.right, author);
    if (!request) return store_refusal(request.error());
    ASSIGN_OR_RETURN(auto plan, rehang_plan(op.left, op.right));
    if (plan) {
        // The right paragraph's children step out of it, just after it, and the right paragraph,
        // left without children, stands just after the left one: the store's join then only
        // merges the texts.
        const Rehang& p = *plan;
        auto view = live();
        if (!view) return std::unexpected(view.error());
        const auto r_list = lister(**view, p.right);
        if (!r_list) return std::unexpected(OpError::structure_changed("Page content must have one parent"));
        const auto after = next_in(**view, *r_list, p.right);
        for (const auto& [child, extra] : p.children) {
            if (auto moved = tree_edit(child, tree::TreeTarget{tree::TreeTarget::Move{*r_list, after}});
                !moved) {
                return moved;
            }
        }
        // Out of their groups, the levels the groups added go onto their own indents.
        Depths extra;
        for (const auto& [child, steps] : p.children) {
            if (steps != 0) extra.emplace_back(child, steps);
        }
        if (!extra.empty()) {
            view = live();
            if (!view) return std::unexpected(view.error());
            ASSIGN_OR_RETURN(auto changes, deepened(**view, extra));
            if (auto done = commit(std::move(changes)); !done) return done;
        }
        // The emptied groups go with the right paragraph.
        view = live();
        if (!view) return std::unexpected(view.error());
        if (!(*view)->document.elements.at(p.right).children.empty()) {
            ASSIGN_OR_RETURN(auto object, editable_copy(**view, p.right));
            const std::uint32_t children[] = {store::property::ELEMENT_CHILD_NODES};
            if (auto removed = object.remove(children); !removed)
                return store_refusal(removed.error());
            Changes changes;
            changes.emplace(p.right, std::move(object));
            if (auto done = commit(std::move(changes)); !done) return done;
        }
        view = live();
        if (!view) return std::unexpected(view.error());
        if (!store_neighbour(**view, p.left, p.right)) {
            const auto l_list = lister(**view, p.left);
            if (!l_list) return std::unexpected(OpError::structure_changed("Page content must have one parent"));
            const auto beside = next_in(**view, *l_list, p.left);
            if (auto moved = tree_edit(p.right, tree::TreeTarget{tree::TreeTarget::Move{*l_list, beside}});
                !moved) {
                return moved;
            }
        }
    }
    auto joined = write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto changes = request->changes(view);
        if (!changes) return store_refusal(changes.error());
        return std::move(*changes);
    });
    if (!joined || !plan || (*plan).children.empty()) return joined;
    const Rehang& p = *plan;
    if (p.run.empty()) {
        // Under the anchor, as deep below it as they lay below the right paragraph.
        for (const auto& [child, steps] : p.children) {
            if (auto moved = tree_edit(child, tree::TreeTarget{tree::TreeTarget::Move{p.anchor, std::nullopt}});
                !moved) {
                return moved;
            }
        }
        return {};
    }
    // Beside the anchor, which goes with its run to the first child's level.
    for (const ExGuid& paragraph : p.run) {
        if (auto done = set_level(PageOp::Level{paragraph, p.to}); !done) return done;
    }
    return {};
}

}  // namespace onestore::op::apply
