/*
 * Collects the page operations of an editing session and works them out for each kind of change.
 * The functions that return a `Result` compare an earlier state with what the editor holds now, so
 * they have to run after the change is made in the editor. `record` queues their results or keeps
 * a failure in place of the queue, and `take_ops` hands over what has gathered and starts a new
 * queue. Paragraphs in `editor.provisional` stay out of the queue until an operation refers to
 * them; then their insertion goes in just ahead of it.
 */
#include "canvas/editor/ops/pending.hpp"

#include <algorithm>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/op/model/styles.hpp"
#include "onestore/op/model/titles.hpp"

namespace canvas::editor::ops {
namespace {

using onestore::document::Layout;
using onestore::outline::OutlineEdit;
using onestore::page::TextObject;
using page::Content;

[[nodiscard]] std::unexpected<OpError> refused(std::string_view sentence) {
    return std::unexpected(OpError::structure_changed(sentence));
}

// The identities an operation names that a provisional paragraph could be.
std::vector<ExGuid> named_ids(const PageOp& op) {
    using Op = PageOp;
    std::vector<ExGuid> out;
    const auto optional = [&](const std::optional<ExGuid>& id) {
        if (id) out.push_back(*id);
    };
    // Operation kinds without a branch add nothing. Of an Insert only the anchor is taken here;
    // its container is compared separately in `refers`.
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, Op::Text> || std::is_same_v<T, Op::Format> ||
                          std::is_same_v<T, Op::Link> || std::is_same_v<T, Op::Equation> ||
                          std::is_same_v<T, Op::Split>)
                out.push_back(o.text);
            else if constexpr (std::is_same_v<T, Op::Delete> || std::is_same_v<T, Op::Outline>)
                out.push_back(o.object);
            else if constexpr (std::is_same_v<T, Op::Level> || std::is_same_v<T, Op::Paragraph> ||
                               std::is_same_v<T, Op::Style> || std::is_same_v<T, Op::Unstyle> ||
                               std::is_same_v<T, Op::Media> || std::is_same_v<T, Op::List>)
                out.push_back(o.paragraph);
            else if constexpr (std::is_same_v<T, Op::Tags>)
                out.push_back(o.target);
            else if constexpr (std::is_same_v<T, Op::Insert>)
                optional(o.before);
            else if constexpr (std::is_same_v<T, Op::Join>)
                out.insert(out.end(), {o.left, o.right});
            else if constexpr (std::is_same_v<T, Op::Move>) {
                out.push_back(o.object);
                optional(o.parent);
                optional(o.before);
            }
        },
        op.value);
    return out;
}

// True as well for any insertion into the provisional paragraph's own outline, whatever its
// anchor. Some operations name the text object and others the paragraph, so both identities are
// compared.
bool refers(const PageOp& op, const ExGuid& outline, const onestore::page::PageParagraph& p) {
    if (const auto* insert = std::get_if<PageOp::Insert>(&op.value);
        insert != nullptr && insert->container == outline)
        return true;
    const auto* text = p.content.get_if<TextObject>();
    return std::ranges::any_of(named_ids(op), [&](const ExGuid& id) {
        return id == p.id || (text != nullptr && id == text->id);
    });
}

// Two absent values are equal and an absent one differs from any present one, zero included.
bool same(const onestore::document::Compact<float>& a,
          const onestore::document::Compact<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || *a == *b;
}

// Leaves width and all other layout fields unset, so a comparison in `layout_ops` of two such
// layouts can yield a position change only.
Layout position_of(std::optional<float> x, std::optional<float> y) {
    Layout out;
    if (x) out.x = *x;
    if (y) out.y = *y;
    return out;
}

// A content item's own identity and stored layout.
const onestore::page::PageObject* read_only_object(const Content& item) {
    const auto* r = std::get_if<Content::ReadOnly>(&item.value);
    return r != nullptr ? &r->object->object : nullptr;
}

}  // namespace

// The date, outline and text items are matched by outline identity against the positions of each
// title area, while a stored title object answers with its own identity. Anything else, or a date
// item when the editor has no date, gives none.
std::optional<ExGuid> title_of(const CanvasEditor& editor, const Content& item) {
    std::optional<ExGuid> outline;
    if (std::holds_alternative<Content::Date>(item.value)) {
        if (editor.date) outline = editor.date->id();
    } else if (const auto* o = std::get_if<Content::Outline>(&item.value)) {
        outline = o->outline.id;
    } else if (const auto* t = std::get_if<Content::Text>(&item.value)) {
        outline = t->id;
    } else if (const auto* object = read_only_object(item)) {
        if (const auto* title = std::get_if<onestore::page::Title>(&object->value))
            return title->id;
    }
    if (!outline) return std::nullopt;
    for (const auto& area : editor.title_areas)
        if (area.positions.contains(*outline)) return area.id;
    return std::nullopt;
}

void record(CanvasEditor& editor, Result result) {
    auto* queue = std::get_if<std::vector<PageOp>>(&editor.ops);
    // `editor.ops` holds either the queue or an error. After a failure, later results are dropped
    // until `take_ops` resets it, since they would build on a change the store never received.
    if (queue == nullptr) return;
    if (!result) {
        // The error replaces the whole queue, so operations recorded earlier but not yet taken are
        // lost with it.
        editor.ops = result.error();
        return;
    }
    for (auto& op : *result) {
        for (auto& [outline, entry] : editor.provisional) {
            // `entry.second` tells that the insertion is already queued, so a provisional
            // paragraph is inserted once however many operations refer to it.
            if (entry.second || !refers(op, outline, entry.first)) continue;
            entry.second = true;
            // Queued before the operation itself, which may name the paragraph or its text and
            // needs it to exist in the store.
            queue->push_back({PageOp::Insert{outline, std::nullopt, {entry.first}}});
        }
        queue->push_back(std::move(op));
    }
}

Result take_ops(CanvasEditor& editor) {
    // The exchange leaves an empty queue in either case, so taking a failure also ends the failed
    // state and recording can start again.
    auto taken = std::exchange(editor.ops, std::vector<PageOp>{});
    if (auto* failure = std::get_if<OpError>(&taken)) {
        // The operations that failed were never handed over, so the base no longer matches what
        // the editor shows.
        editor.base.reset();
        return std::unexpected(*failure);
    }
    auto ops = std::get<std::vector<PageOp>>(std::move(taken));
    if (editor.base) {
        auto& handed = editor.base->ops;
        // The base keeps its own copy, as the caller gets `ops` itself. The base page with
        // `handed` applied in order is the state after all the operations taken so far.
        handed.insert(handed.end(), ops.begin(), ops.end());
        // A long session would keep every operation for the editor's life: past the limit they
        // move into the base page. One that does not apply leaves no base to refresh against.
        if (handed.size() > BASE_OPS_LIMIT) {
            if (onestore::op::model::apply_all(editor.base->page, handed)) {
                handed.clear();
            } else {
                editor.base.reset();
            }
        }
    }
    return ops;
}

// Runs after the edit: `edit.start` and `edit.end` index the container as it is now, and
// `edit.paragraphs` is what stood there before. The paragraph operations come first, then swapped
// columns, then placements.
Result change_ops(const CanvasEditor& editor, const TextOutline& outline,
                  const TextChange& change) {
    const auto& edit = change.edit;
    const auto found = outline.document.nested_container(edit.container);
    if (!found) return refused(LOST_TRACK);
    // Without a container the edit is in the outline itself, so the operations name the outline's
    // identity.
    const ExGuid container = edit.container.value_or(outline.id);
    auto ops = lower(container, found->paragraphs, edit.start, edit.end, edit.paragraphs,
                     editor.definitions);
    if (!ops) return ops;
    // The columns are sent for the whole table as they now stand, one operation per swapped table,
    // after the paragraph operations have settled its cells. The walk covers tables nested in
    // cells as well.
    if (!edit.column_swaps.empty()) {
        auto walk = document::descendants(outline.document.nodes());
        while (auto entry = walk.next()) {
            const auto* table = entry->paragraph->content.table();
            if (table != nullptr && edit.column_swaps.contains(table->id))
                ops->push_back(
                    {PageOp::Table{table->id, {onestore::op::TableEdit::Columns{table->columns}}}});
        }
    }
    for (const auto& placement : change.placements) {
        auto moved = placement_ops(editor, placement);
        if (!moved) return moved;
        ops->insert(ops->end(), moved->begin(), moved->end());
    }
    return ops;
}

// `previous` is the outline before the change, or none if it did not exist. None before and
// present now means an addition, none on both sides means nothing to do, and present before but
// gone now means a deletion.
Result outline_ops(const CanvasEditor& editor, const ExGuid& id,
                   const std::optional<TextOutline>& previous) {
    const auto found = std::ranges::find(editor.outlines, id, &TextOutline::id);
    const bool exists = found != editor.outlines.end();
    if (!previous) {
        if (exists) return added(editor, found->snapshot());
        return std::vector<PageOp>{};
    }
    if (!exists) return std::vector<PageOp>{{PageOp::Delete{id}}};
    const auto& was = previous->document.nodes();
    const auto& now = found->document.nodes();
    const std::size_t shorter = std::min(was.size(), now.size());
    // Narrows the change by the nodes both sides share at the front and the back. From A, B, C to
    // A, X, C the prefix is 1 and the suffix 1, so `lower` gets the stretch [1, 2) with B as the
    // old side.
    std::size_t i = 0;
    while (i < shorter && was[i] == now[i]) ++i;
    // The suffix stops at `shorter - i`, so it cannot overlap the prefix. From A, A to A the
    // prefix takes the one node left, the suffix stays 0, and the second A is the old side of an
    // empty stretch.
    std::size_t n = 0;
    while (n < shorter - i && was[was.size() - 1 - n] == now[now.size() - 1 - n]) ++n;
    auto ops = lower(id, now, i, now.size() - n, std::span(was).subspan(i, was.size() - n - i),
                     editor.definitions);
    if (!ops) return ops;
    auto placed = layout_ops(id, previous->limits, found->limits);
    if (!placed) return placed;
    ops->insert(ops->end(), placed->begin(), placed->end());
    return ops;
}

// Changes the paragraph in place and descends into table cells at any depth. Text is left alone
// when its paragraph has no style, or when the identity is unknown or belongs to a definition of
// another kind.
void styled(onestore::page::PageParagraph& paragraph,
            const onestore::page::Definitions& definitions) {
    if (auto* text = paragraph.content.get_if<TextObject>(); text != nullptr && paragraph.style) {
        const auto found = definitions.find(*paragraph.style);
        if (found != definitions.end() &&
            found->second.kind.get<onestore::document::Kind::Style>() != nullptr) {
            const auto stored = onestore::op::model::as_stored(found->second);
            text->text = onestore::op::model::restyled(text->text, {}, *stored.format);
        }
    }
    if (auto* table = paragraph.content.table())
        for (auto& row : table->rows)
            for (auto& cell : row.cells)
                for (auto& p : cell.paragraphs) styled(p, definitions);
}

std::expected<void, OpError> stored_form(onestore::page::Outline& outline,
                                         const onestore::page::Definitions& definitions) {
    onestore::page::PageObject object{std::move(outline)};
    auto formed = onestore::op::model::added_form(object);
    // Moved back before the result is looked at, so the caller's outline has its content again
    // even when forming it failed.
    outline = std::get<onestore::page::Outline>(std::move(object.value));
    if (!formed) return std::unexpected(OpError::failed(formed.error()));
    for (auto& p : outline.paragraphs) styled(p, definitions);
    return {};
}

Result added(const CanvasEditor& editor, onestore::page::Outline outline) {
    // Copied now because the outline is moved away below and `successor` needs the identity
    // afterwards.
    const ExGuid id = outline.id;
    // Compared in the form the page stores it: what adding and styling fill in (a text's default
    // language, its style's values, an added outline's height) is no change of ours, and no
    // operation could take it away again.
    RETURN_IF_ERROR(stored_form(outline, editor.definitions));
    auto defs = named(editor.definitions, {outline.paragraphs});
    // An otherwise empty page with the same definitions, so the definitions themselves show no
    // difference and the differencing reports the new outline and the title that comes with it.
    onestore::page::Page before;
    before.definitions = defs;
    onestore::page::Page after;
    after.definitions = std::move(defs);
    after.objects.push_back({std::move(outline)});
    // Adding an outline to a page without a title names the page after it, as the page model
    // does; the differencing compares whole pages.
    onestore::op::model::retitle(after, std::nullopt);
    auto ops = onestore::op::lower::lower_page(before, after);
    if (!ops) return ops;
    // The scratch page holds this outline alone, so the differencing cannot know its neighbours.
    // The anchor comes from the editor's own order and is written into each Add.
    const auto next = successor(editor, id);
    for (auto& op : *ops)
        if (auto* add = std::get_if<PageOp::Add>(&op.value)) add->before = next;
    return ops;
}

// `placement` carries the position before the move, and the new one is read from the editor. The
// editor's outlines are searched first, then the content items. An identity found nowhere means
// that the editor lost track, while a stored object of a kind that cannot be moved gets a refusal
// of its own.
Result placement_ops(const CanvasEditor& editor, const Placement& placement) {
    const Layout previous = position_of(placement.x, placement.y);
    // Strips the current layout down to its position. `previous` has no width, so comparing it
    // with a full layout would produce a width operation for a mere move.
    const auto at = [](const Layout& l) {
        return position_of(l.x.has_value() ? std::optional(*l.x) : std::nullopt,
                           l.y.has_value() ? std::optional(*l.y) : std::nullopt);
    };
    const auto found = std::ranges::find(editor.outlines, placement.id, &TextOutline::id);
    if (found != editor.outlines.end())
        return layout_ops(placement.id, previous, at(found->limits));
    // Pictures have an operation of their own that carries the whole layout, so they bypass
    // `layout_ops`. An unchanged position gives no operation.
    const auto picture_moved = [&](const onestore::page::Image& image) -> Result {
        if (same(previous.x, image.layout.x) && same(previous.y, image.layout.y))
            return std::vector<PageOp>{};
        return std::vector<PageOp>{picture_layout(image)};
    };
    for (const auto& item : editor.content) {
        if (const auto* p = std::get_if<Content::Picture>(&item.value)) {
            if (p->image.id == placement.id) return picture_moved(p->image);
        } else if (const auto* o = std::get_if<Content::Outline>(&item.value)) {
            if (o->outline.id == placement.id)
                return layout_ops(placement.id, previous, at(o->outline.layout));
        } else if (const auto* f = std::get_if<Content::File>(&item.value)) {
            if (f->attachment.id == placement.id)
                return layout_ops(placement.id, previous, at(f->attachment.layout));
        } else if (const auto* k = std::get_if<Content::Ink>(&item.value)) {
            if (k->ink.id == placement.id)
                return layout_ops(placement.id, previous, at(k->ink.layout));
        } else if (const auto* object = read_only_object(item)) {
            // Every kind of stored object has an identity, so the match is made first and the kind
            // looked at only for the object that moved.
            const auto id = std::visit([](const auto& v) { return v.id; }, object->value);
            if (id != placement.id) continue;
            if (const auto* image = std::get_if<onestore::page::Image>(&object->value))
                return picture_moved(*image);
            if (const auto* stored = std::get_if<onestore::page::Outline>(&object->value))
                return layout_ops(placement.id, previous, at(stored->layout));
            return refused(UNSUPPORTED_MOVE);
        }
    }
    return refused(LOST_TRACK);
}

// Gives at most one position and one width operation, in that order. A refusal at any point
// discards what was gathered, so a layout change is never passed on in part.
Result layout_ops(const ExGuid& id, const Layout& previous, const Layout& current) {
    std::vector<PageOp> out;
    if (previous.x.has_value() && !current.x.has_value()) return refused(POSITION_NEEDS_BOTH);
    // An x that is absent now does not count as a change: if it was set before, the line above has
    // already refused, and otherwise nothing changed.
    const bool x_changed = current.x.has_value() && !same(previous.x, current.x);
    const bool y_changed = !same(previous.y, current.y);
    if (x_changed || y_changed) {
        // Position takes both coordinates even if one changed: from (10, 20) to (10, 30) it sends
        // 10 and 30. A y that was taken away counts as changed and is refused here.
        if (!current.x.has_value() || !current.y.has_value()) return refused(POSITION_NEEDS_BOTH);
        out.push_back({PageOp::Outline{id, {OutlineEdit::Position{*current.x, *current.y}}}});
    }
    const bool user = current.width_set_by_user.value_or(false);
    // Reads `max_width` without a check, so it may be called only where a width is known to be
    // present, as in both places below.
    const auto width = [&]() -> PageOp {
        return {PageOp::Outline{id, {OutlineEdit::Width{*current.max_width, user}}}};
    };
    if (current.max_width.has_value() && !same(previous.max_width, current.max_width)) {
        out.push_back(width());
    } else if (!current.max_width.has_value() && previous.max_width.has_value()) {
        return refused(WIDTH_CANNOT_GO);
    } else if (previous.width_set_by_user != current.width_set_by_user) {
        // Only the flag differs here. It travels with a width, so the unchanged width is sent
        // again with the new flag, and without a width there is nothing to attach it to.
        if (!current.max_width.has_value()) return refused(WIDTH_CANNOT_GO);
        out.push_back(width());
    }
    return out;
}

PageOp picture_layout(const onestore::page::Image& picture) {
    return {PageOp::Picture{picture.id, picture.layout,
                            picture.alt ? std::optional(*picture.alt) : std::nullopt}};
}

// Sends the full text of each date paragraph, keyed by its text object, without comparing it to an
// earlier state. An editor without a date gives no operations.
std::vector<PageOp> date_ops(const CanvasEditor& editor) {
    if (!editor.date) return {};
    PageOp::Date op;
    op.created = editor.date->owner;
    for (const auto& p : editor.date->paragraphs()) {
        const auto* text = p.content.get_if<TextObject>();
        quillmere_invariant(text != nullptr, "every paragraph of a page date is text");
        op.fields.emplace_back(text->id, text->text.text);
    }
    return {{std::move(op)}};
}

// Rebuilds the page's object order from the editor's content and returns the identity after `id`,
// to serve as the anchor of an addition. With the order A, T, B the answer for A is T, and for B
// there is none; an identity not in the order gives none too.
std::optional<ExGuid> successor(const CanvasEditor& editor, const ExGuid& id) {
    const auto in_title = [&](const ExGuid& object) {
        return std::ranges::any_of(editor.title_areas, [&](const page::TitleArea& area) {
            return area.positions.contains(object);
        });
    };
    const auto listed = [&](const ExGuid& outline) {
        return std::ranges::find(editor.outlines, outline, &TextOutline::id) !=
               editor.outlines.end();
    };
    std::vector<ExGuid> order;
    // Outlines that a text item stands for, whether or not they enter `order`. The loop at the end
    // uses this to append only the outlines that no text item mentioned.
    std::set<ExGuid> named_outlines;
    const auto add = [&](const ExGuid& object) {
        // Objects inside a title area are left out, because the title's identity stands for them
        // in the order.
        if (!in_title(object)) order.push_back(object);
    };
    for (const auto& item : editor.content) {
        // A title is one page object, named by its area; an object placed before it must name
        // it, as the page model and the file put an object without an anchor before the title.
        if (const auto title = title_of(editor, item)) {
            if (const auto* t = std::get_if<Content::Text>(&item.value))
                named_outlines.insert(t->id);
            // Neighbouring items of one title add it once: a date and a text in area T followed by
            // outline O give T, O.
            if (order.empty() || order.back() != *title) order.push_back(*title);
            continue;
        }
        if (const auto* o = std::get_if<Content::Outline>(&item.value)) {
            add(o->outline.id);
        } else if (const auto* p = std::get_if<Content::Picture>(&item.value)) {
            add(p->image.id);
        } else if (const auto* f = std::get_if<Content::File>(&item.value)) {
            add(f->attachment.id);
        } else if (const auto* k = std::get_if<Content::Ink>(&item.value)) {
            add(k->ink.id);
        } else if (const auto* t = std::get_if<Content::Text>(&item.value)) {
            named_outlines.insert(t->id);
            // A text item whose outline is no longer in the editor gives no anchor, since an
            // addition cannot be placed before something that is gone.
            if (listed(t->id)) add(t->id);
        } else if (const auto* object = read_only_object(item)) {
            if (!std::holds_alternative<onestore::page::Title>(object->value))
                add(std::visit([](const auto& v) { return v.id; }, object->value));
        }
    }
    // Outlines without a text item, such as one the content does not list yet, come last in the
    // editor's own order.
    for (const auto& o : editor.outlines)
        if (!named_outlines.contains(o.id)) add(o.id);
    const auto at = std::ranges::find(order, id);
    if (at == order.end() || std::next(at) == order.end()) return std::nullopt;
    return *std::next(at);
}

}  // namespace canvas::editor::ops
