// The page's accessibility tree, updated in place: outlines keep their nodes by identity,
// paragraphs whose text layout is unchanged keep their records, runs and share of the outline's
// value, and every other node is compared with what was sent before it is sent again.

#include "canvas/interaction/accessibility.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

#include "base/result/try.hpp"
#include "canvas/document/document.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "canvas/interaction/page_view.hpp"

namespace canvas::interaction::accessibility {

namespace {

using Kind = EditError::Kind;

// Every outline offers the same set, the title included. It is part of the node, so a change here
// makes outline nodes differ from what was sent.
constexpr Actions OUTLINE_ACTIONS = FOCUS | REPLACE_SELECTED_TEXT | SET_TEXT_SELECTION | SET_VALUE;

// A change in either coordinate; not-a-number always counts as one.
bool moved(const std::array<float, 2>& a, const std::array<float, 2>& b) {
    return !(a[0] == b[0] && a[1] == b[1]);
}

std::array<double, 4> bounds_of(const std::array<float, 4>& rect) {
    return {rect[0], rect[1], rect[2], rect[3]};
}

// Sends `node` under `id` when it differs from what was sent (`before`).
void send_if_changed(TreeUpdate& update, NodeId id, const Node& node, const Node* before) {
    // The comparison covers the whole node, children and text selection included. A null `before`
    // means nothing was sent under this identity, so the node always goes out.
    if (before == nullptr || !(*before == node)) update.nodes.emplace_back(id, node);
}

// The outline's shown text paragraphs with their leaf indexes and levels, ascending.
struct Shown {
    // Both lists run in parallel: `levels[i]` belongs to `laid[i]`. The layout pointers point into
    // the outline's own layout and hold only while that stays unaltered.
    std::vector<LaidParagraph> laid;
    std::vector<std::uint32_t> levels;
};

// Walks the leaves in ascending order, which gives `position` the ascending indexes it requires.
// Leaves that are not visible, or whose visible index lies beyond the laid-out paragraphs, are
// left out.
Shown shown_paragraphs(const editor::TextOutline& outline) {
    Shown out;
    const std::uint64_t count = outline.document.leaf_count();
    out.laid.reserve(count);
    for (std::uint64_t leaf = 0; leaf < count; ++leaf) {
        const auto index = outline.visible_index(leaf);
        if (!index || *index >= outline.layout.paragraphs.size()) continue;
        out.laid.emplace_back(leaf, &outline.layout.paragraphs[*index]);
        const auto entry = outline.document.leaf(leaf);
        // A level is pushed even when the leaf yields no entry, as 0, so that the two lists stay
        // the same length.
        out.levels.push_back(entry ? entry->paragraph->level : 0);
    }
    return out;
}

}  // namespace

// Gives a position only for an outline move that is no longer pending. The grab offset is taken
// off the pointer's page point: a pointer at (120, 80) with a grab of (20, 5) puts the outline at
// (100, 75).
std::optional<OutlinePreview> outline_preview(const PageView& view) {
    if (!view.drag) return std::nullopt;
    const auto* move = std::get_if<Drag::OutlineMove>(&view.drag->value);
    if (move == nullptr || move->pending) return std::nullopt;
    const Vec2 at = view.page_point(view.pointer);
    return OutlinePreview{move->outline, {at[0] - move->grab[0], at[1] - move->grab[1]}};
}

void Accessibility::deactivate() {
    outlines.clear();
    labels.clear();
    dates.clear();
}

std::expected<TreeUpdate, EditError> Accessibility::update_with(
    const PageView& view, const gpu::page::PageScene* scene, const ViewTransform& transform,
    const std::optional<OutlinePreview>& preview, std::optional<std::size_t> object_focus) {
    TreeUpdate update;
    // The last records move into a map by outline. Each shown outline takes its own back out;
    // whatever remains belongs to outlines no longer shown and is dropped on return.
    std::map<ExGuid, Field> old;
    for (Field& field : outlines) {
        const ExGuid key = field.outline;
        old.emplace(key, std::move(field));
    }
    outlines.clear();
    std::vector<NodeId> top;
    std::optional<NodeId> focus;

    if (view.editor) {
        const editor::CanvasEditor& ed = *view.editor;
        const auto shown = ed.shown();
        const editor::TextOutline* active = ed.active();
        const bool detached = std::holds_alternative<editor::Focus::Detached>(ed.focus.value);
        std::size_t n = 0;
        for (const editor::TextOutline* o : shown) {
            ++n;
            std::optional<Field> before;
            if (auto found = old.find(o->id); found != old.end()) {
                before = std::move(found->second);
                old.erase(found);
            }
            Field field;
            field.outline = o->id;
            field.id = before ? before->id : take_id(next_id);

            auto [left, top_y, width, height] = editor::outline_frame(*o);
            // Only the translation changes during a drag. Paragraph origins are relative to the
            // outline, so its paragraphs and runs need not be sent again.
            if (preview && preview->outline == o->id) {
                left = preview->position[0];
                top_y = preview->position[1];
            }

            const Shown now = shown_paragraphs(*o);
            const std::size_t count = now.laid.size();
            std::vector<Paragraph> none;
            std::vector<Paragraph>& was = before ? before->paragraphs : none;
            const std::size_t had = was.size();
            // Equal layout identities stand for unchanged text; the text itself is not compared.
            const auto same = [&](std::size_t old_at, std::size_t new_at) {
                return was[old_at].layout_id == now.laid[new_at].second->text_layout.identity;
            };
            // Counts leading paragraphs that can be kept. The one that ends the outline has no
            // line break in its runs, so it must be last in both lists or in neither. When A, B
            // becomes A, B, C, the prefix stops at 1 and B is rebuilt to gain its break.
            std::size_t prefix = 0;
            while (prefix < std::min(had, count) && same(prefix, prefix) &&
                   (prefix + 1 == had) == (prefix + 1 == count))
                ++prefix;
            // Counts kept paragraphs from the end, where last always meets last. Leaving out the
            // prefix stops a record from being claimed twice: A, B, C becoming A, X, B, C gives
            // prefix 1 and suffix 2, so only X is built.
            std::size_t suffix = 0;
            while (suffix < std::min(had, count) - prefix &&
                   same(had - 1 - suffix, count - 1 - suffix))
                ++suffix;

            const std::string_view old_value =
                before && before->node.value ? std::string_view(*before->node.value) : "";
            // Bytes of the old value that the kept paragraphs cover. With lengths 6, 4 and 5,
            // prefix 1 and suffix 1, the first 6 and last 5 bytes are reused. The clamps keep both
            // slices inside the old value and apart from each other.
            std::size_t head = 0, tail = 0;
            for (std::size_t i = 0; i < prefix; ++i) head += was[i].text_len;
            for (std::size_t i = had - suffix; i < had; ++i) tail += was[i].text_len;
            head = std::min(head, old_value.size());
            tail = std::min(tail, old_value.size() - head);
            std::string value(old_value.substr(0, head));

            std::vector<Paragraph> records;
            records.reserve(count);
            for (std::size_t i = 0; i < prefix; ++i) records.push_back(std::move(was[i]));
            // Replaced paragraphs pair up by place. With two old and three new in the middle, the
            // first two new ones inherit identities and the third gets a fresh one; surplus old
            // records are dropped.
            const std::size_t old_middle = had - suffix - prefix;
            for (std::size_t i = prefix; i < count - suffix; ++i) {
                const std::size_t k = i - prefix;
                const Paragraph* partner = k < old_middle ? &was[prefix + k] : nullptr;
                const outline::ParagraphLayout& laid = *now.laid[i].second;
                ASSIGN_OR_RETURN(auto runs, runs_of(laid, i + 1 == count,
                                                    partner ? std::span<const Run>(partner->runs)
                                                            : std::span<const Run>(),
                                                    next_id));
                Paragraph record;
                record.id = partner ? partner->id : take_id(next_id);
                record.layout_id = laid.text_layout.identity;
                record.index = now.laid[i].first;
                record.origin = laid.origin;
                record.level = now.levels[i];
                record.runs = std::move(runs);
                for (std::size_t r = 0; r < record.runs.size(); ++r) {
                    const Run& run = record.runs[r];
                    // A run is compared only with the run at the same place. One that kept its
                    // identity but changed place is sent again in full.
                    const Run* stood =
                        partner && r < partner->runs.size() ? &partner->runs[r] : nullptr;
                    send_if_changed(update, run.id, run.node,
                                    stood && stood->id == run.id ? &stood->node : nullptr);
                    // The length must count exactly the bytes appended to `value`, because the
                    // next update cuts the value apart by these lengths.
                    record.text_len += run.node.value ? run.node.value->size() : 0;
                    if (run.node.value) value += *run.node.value;
                }
                update.nodes.emplace_back(record.id, record.node());
                records.push_back(std::move(record));
            }
            for (std::size_t i = had - suffix; i < had; ++i) records.push_back(std::move(was[i]));
            value += old_value.substr(old_value.size() - tail);

            // Inserting or removing a paragraph shifts the leaf indexes of kept ones, so every
            // index is refreshed. A kept paragraph that moved or changed level sends its own node
            // again, but not its runs.
            for (std::size_t i = 0; i < count; ++i) {
                Paragraph& record = records[i];
                record.index = now.laid[i].first;
                const bool kept = i < prefix || i >= count - suffix;
                if (kept && (moved(record.origin, now.laid[i].second->origin) ||
                             record.level != now.levels[i])) {
                    record.origin = now.laid[i].second->origin;
                    record.level = now.levels[i];
                    update.nodes.emplace_back(record.id, record.node());
                }
            }

            Node node;
            node.role = Role::MultilineTextInput;
            node.actions = OUTLINE_ACTIONS;
            // `n` counts every shown outline from 1, so an outline that follows a title in first
            // place is "Text outline 2".
            if (o->title)
                node.label = "Page title";
            else if (detached && n == shown.size())
                node.label = "Text input";
            else
                node.label = "Text outline " + std::to_string(n);
            node.value = std::move(value);
            for (const Paragraph& record : records) node.children.push_back(record.id);
            node.transform = Transform{1, left, top_y};
            node.bounds = std::array<double, 4>{0, 0, width, height};
            // Positions are looked up only now because `position` needs `records` complete and
            // matching `now.laid` entry for entry.
            if (o == active) {
                const auto& selection = o->selection;
                ASSIGN_OR_RETURN(auto anchor,
                                 position(now.laid, records, selection.positions[0].paragraph,
                                          selection.positions[0].offset, selection.affinities[0]));
                ASSIGN_OR_RETURN(auto moving,
                                 position(now.laid, records, selection.positions[1].paragraph,
                                          selection.positions[1].offset, selection.affinities[1]));
                node.text_selection = TextSelection{anchor, moving};
                focus = field.id;
            }
            // This must come before `node` is moved into the field, and `before` still holds the
            // node as last sent.
            send_if_changed(update, field.id, node, before ? &before->node : nullptr);
            field.node = std::move(node);
            field.paragraphs = std::move(records);
            top.push_back(field.id);
            outlines.push_back(std::move(field));
        }
    }

    // Read-only placeholders, identities by place.
    std::vector<std::pair<NodeId, Node>> made;
    std::optional<NodeId> object;
    // Counts only read-only entries that have an object, the same count that `object_focus` uses.
    std::size_t placeholder = 0;
    for (const auto& entry : view.content()) {
        const auto* r = std::get_if<gpu::page::Content::ReadOnly>(&entry.value);
        if (r == nullptr || !r->object) continue;
        Node node;
        node.role = Role::Label;
        node.actions = FOCUS;
        node.read_only = true;
        node.value = std::string(r->object->message);
        node.bounds = bounds_of(r->object->rect());
        const std::size_t j = made.size();
        // If the first of the placeholders 10, 11, 12 goes away, the other two become 10 and 11
        // and are sent where their content differs; 12 is no longer listed.
        const NodeId id = j < labels.size() ? labels[j].first : take_id(next_id);
        send_if_changed(update, id, node, j < labels.size() ? &labels[j].second : nullptr);
        if (object_focus == placeholder) object = id;
        top.push_back(id);
        made.emplace_back(id, std::move(node));
        ++placeholder;
    }
    labels = std::move(made);

    // The title's date and time fields.
    std::vector<std::tuple<onestore::page::DateField, NodeId, Node>> fields;
    // Without a scene or an editor the list stays empty and replaces `dates`, so buttons that
    // appear later get new identities.
    if (scene != nullptr && view.editor) {
        const gpu::page::EditorOf of(*view.editor);
        const auto found = scene->date_fields(&of);
        std::size_t k = 0;
        for (const auto& [kind, rect] : found) {
            const auto& date = view.editor->date;
            // The k-th rectangle takes its text from the k-th paragraph of the date layout; a
            // missing date or too few paragraphs fails the whole update.
            if (!date || k >= date->layout.paragraphs.size()) return std::unexpected(EditError{});
            Node node;
            node.role = Role::Button;
            node.actions = CLICK;
            node.label = kind == onestore::page::DateField::Time ? "Page time" : "Page date";
            node.value = date->layout.paragraphs[k].projection.visible.text;
            node.bounds = bounds_of(rect);
            const std::size_t j = fields.size();
            const NodeId id = j < dates.size() ? std::get<1>(dates[j]) : take_id(next_id);
            send_if_changed(update, id, node, j < dates.size() ? &std::get<2>(dates[j]) : nullptr);
            top.push_back(id);
            fields.emplace_back(kind, id, std::move(node));
            ++k;
        }
    }
    dates = std::move(fields);

    // Carries the page's scale and origin, so pan and zoom change this node alone and everything
    // below stays in page points.
    Node content;
    content.role = Role::GenericContainer;
    content.transform = Transform{transform.scale, transform.x, transform.y};
    content.children = std::move(top);
    Node root;
    root.role = Role::Group;
    root.label = "Page";
    root.children = {CONTENT};
    root.bounds = std::array<double, 4>{0, 0, double(transform.size[0]), double(transform.size[1])};
    // The root and content nodes go out on every update without comparison.
    update.nodes.emplace_back(ROOT, std::move(root));
    update.nodes.emplace_back(CONTENT, std::move(content));
    // A focused placeholder wins over the active outline; with neither, focus rests on the page
    // root.
    update.focus = object ? *object : focus ? *focus : ROOT;
    return update;
}

}  // namespace canvas::interaction::accessibility
