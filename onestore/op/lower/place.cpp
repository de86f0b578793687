// Placement: the objects on the page and the paragraphs in their containers put in the after
// page's order, with what is new arriving as bare copies whose attributes later stages send.

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/lower/common.hpp"
#include "onestore/op/lower/kept.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/text/identity.hpp"

namespace onestore::op::lower {
namespace {

using page::PageParagraph;

template <typename T>
std::optional<T> optional_of(const document::OptionalBox<T>& box) {
    if (!box.has_value()) return std::nullopt;
    return *box;
}

// Keys the objects of one kind by identity, so a page's two states can be matched by lookup
// whatever their order. The map holds pointers into `page.objects`, so the page must outlive it
// and that vector must not change meanwhile. When an identity occurs twice, `emplace` keeps the
// first.
template <typename T>
std::map<ExGuid, const T*> objects_of(const page::Page& page) {
    std::map<ExGuid, const T*> out;
    for (const auto& object : page.objects) {
        if (const auto* held = std::get_if<T>(&object.value)) out.emplace(held->id, held);
    }
    return out;
}

// `picture_op` sends the layout whole, so a difference in a single field here is enough to send
// it.
bool same_layout(const document::Layout& a, const document::Layout& b) {
    return same(a.x, b.x) && same(a.y, b.y) && same(a.max_width, b.max_width) &&
           same(a.max_height, b.max_height) && same(a.reserved_width, b.reserved_width) &&
           a.width_set_by_user == b.width_set_by_user;
}

bool same_size(const std::optional<page::Size>& a, const std::optional<page::Size>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Presence already agrees at this point, so `!a` means both are absent, which counts as the
    // same size.
    return !a || (a->width == b->width && a->height == b->height);
}

// Lists of different length are unequal. The comparison is exact: 0 equals -0, while a NaN differs
// even from itself, so a list holding one reads as changed each time.
bool same_floats(std::span<const float> a, std::span<const float> b) {
    return std::ranges::equal(a, b, [](float x, float y) { return x == y; });
}

// The lambda spells out its reference return type because a deduced one would yield a copy, and
// the function would then return a reference to a dead temporary. The result lives as long as
// `object`.
const ExGuid& id_of(const page::PageObject& object) {
    return std::visit([](const auto& held) -> const ExGuid& { return held.id; }, object.value);
}

// Used to fill `created`, which `insert` and `place` consult to tell what this run has already
// brought onto the page, so that nothing is inserted twice.
void add_identities(std::set<ExGuid>& to, std::span<const PageParagraph> paragraphs) {
    for (const auto& id : model::identities(paragraphs)) to.insert(id);
}

// Serves both pictures that stand on the page and pictures inside paragraphs. It carries layout
// and alt text only; tags go separately through `set_tags`.
PageOp picture_op(const page::Image& after) {
    return PageOp{PageOp::Picture{after.id, after.layout, optional_of(after.alt)}};
}

PageOp attachment_op(const page::Attachment& after) {
    return PageOp{
        PageOp::Attachment{after.id, after.filename, optional_of(after.source_path), after.size}};
}

// One paragraph's own attributes that later operations send, its table's cells left alone.
void strip(PageParagraph& p) {
    p.lists.clear();
    p.tags.clear();
    p.media.recordings.clear();
    p.media.time_ms.reset();
    p.style.reset();
    p.collapsed = false;
    std::visit(
        [](auto& content) {
            using T = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<T, page::TextObject> || std::is_same_v<T, page::Image> ||
                          std::is_same_v<T, page::Attachment>) {
                content.tags.clear();
            }
        },
        p.content.value);
    // The visit above clears tags of texts, pictures and files; a table is reached through its own
    // accessor. Its rows stay untouched, as `bare` walks them itself.
    if (page::Table* table = p.content.table()) table->tags.clear();
}

}  // namespace

// Copies a paragraph and strips the copy together with every paragraph nested in its tables,
// however deep. Identities, text and table structure survive, so later operations can address the
// pieces by the same identities.
PageParagraph bare(const PageParagraph& paragraph) {
    PageParagraph out = paragraph;
    strip(out);
    // Tables nest in cells without bound on guests' pages: a stack of copied tables to strip.
    std::vector<page::Table*> stack;
    if (page::Table* table = out.content.table()) stack.push_back(table);
    while (!stack.empty()) {
        page::Table* table = stack.back();
        stack.pop_back();
        for (auto& row : table->rows) {
            for (auto& cell : row.cells) {
                for (auto& p : cell.paragraphs) {
                    strip(p);
                    if (page::Table* nested = p.content.table()) stack.push_back(nested);
                }
            }
        }
    }
    return out;
}

// Only the paragraphs are stripped. Shading and indents stay on the copied cells, which is why
// `tables` skips cells that are new when it compares those two.
std::vector<page::TableCell> bare_cells(std::span<const page::TableCell> cells) {
    std::vector<page::TableCell> out(cells.begin(), cells.end());
    for (auto& cell : out) {
        for (auto& p : cell.paragraphs) p = bare(p);
    }
    return out;
}

// Lists paragraphs and table cells in reading order, each container ahead of what it holds. For a
// list P1, P2 where P1 is a table with cells A (holding a1) and B (holding b1), the output is P1,
// A, a1, B, b1, P2. An empty cell still yields its identity.
void collect_containers(std::span<const PageParagraph> list, std::vector<ExGuid>& out) {
    // Lists still being walked, innermost last; a cell's identity goes out when its list starts.
    struct Frame {
        std::span<const PageParagraph> list;
        std::size_t next = 0;
    };
    std::vector<Frame> stack{{list, 0}};
    // Runs parallel to `stack`: both are pushed, popped and reversed together. The outermost list
    // has no entry here, since the caller has already written that container's identity.
    std::vector<std::optional<ExGuid>> cell_of{std::nullopt};
    while (!stack.empty()) {
        auto& top = stack.back();
        if (top.next == 0 && cell_of.back()) {
            out.push_back(*cell_of.back());
            cell_of.back().reset();
        }
        if (top.next == top.list.size()) {
            stack.pop_back();
            cell_of.pop_back();
            continue;
        }
        // The index moves on before the table's cells are pushed, so the walk resumes after this
        // paragraph once they are done. `top` must not be used past this line, because pushing may
        // reallocate the stack; `p` refers to the page itself and stays valid.
        const PageParagraph& p = top.list[top.next++];
        out.push_back(p.id);
        const page::Table* table = p.content.table();
        if (table == nullptr) continue;
        const std::size_t base = stack.size();
        for (const auto& row : table->rows) {
            for (const auto& cell : row.cells) {
                stack.push_back({cell.paragraphs, 0});
                cell_of.emplace_back(cell.id);
            }
        }
        // The cells were pushed first to last, which would leave the last one on top. Reversing
        // only the part above `base` makes the first cell come off first and leaves the enclosing
        // lists where they were.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(base), stack.end());
        std::reverse(cell_of.begin() + static_cast<std::ptrdiff_t>(base), cell_of.end());
    }
}

// Works in two steps. Objects present on both pages first get their changed attributes sent, kind
// by kind. Then the after page is walked from its end to its start, moving stored objects and
// adding new ones in front of what already stands. It also fills `created` and `filled_later`,
// which `place` reads, so it has to run before `place`.
std::expected<void, OpError> Lowering::place_page(const View& before_view, const View& after_view) {
    const page::Page& before = *before_view.page_model;
    const page::Page& after = *after_view.page_model;
    const auto& definitions = after.definitions;

    const auto stored_pictures = objects_of<page::Image>(before);
    for (const auto& [id, picture] : objects_of<page::Image>(after)) {
        const auto found = stored_pictures.find(id);
        if (found == stored_pictures.end()) continue;
        const page::Image& stored = *found->second;
        // Checked before anything is sent for this picture, so a change to a field that must stay
        // fixed ends the run without a partial edit of it.
        if (auto fixed = as_op(content::picture_fixed_fields(stored, *picture)); !fixed) {
            return fixed;
        }
        if (!same_layout(stored.layout, picture->layout) || stored.alt != picture->alt) {
            if (auto done = emit(picture_op(*picture)); !done) return done;
        }
        // Sent even when layout and alt text agree, since tags are compared on their own, after
        // against stored.
        if (auto done = set_tags(id, picture->tags.span(), stored.tags.span(), definitions);
            !done) {
            return done;
        }
    }

    const auto stored_files = objects_of<page::Attachment>(before);
    for (const auto& [id, file] : objects_of<page::Attachment>(after)) {
        const auto found = stored_files.find(id);
        if (found == stored_files.end()) continue;
        const page::Attachment& stored = *found->second;
        const auto& was = stored.layout;
        const auto& now = file->layout;
        if (!same(was.max_width, now.max_width) || !same(was.max_height, now.max_height) ||
            was.width_set_by_user != now.width_set_by_user ||
            !same(was.reserved_width, now.reserved_width)) {
            return refuse("A file on the page keeps its extent");
        }
        // A position goes out as an outline edit, separate from the attachment operation below,
        // which has no layout. Both coordinates travel together, so clearing one that was stored
        // is refused rather than sent as half a position.
        if (!same(was.x, now.x) || !same(was.y, now.y)) {
            if (!now.x || !now.y) return refuse("A file position needs both coordinates");
            const outline::OutlineEdit edit{outline::OutlineEdit::Position{*now.x, *now.y}};
            if (auto done = emit(PageOp{PageOp::Outline{id, edit}}); !done) return done;
        }
        if (stored.filename != file->filename || stored.source_path != file->source_path ||
            !same_size(stored.size, file->size)) {
            if (auto done = emit(attachment_op(*file)); !done) return done;
        }
        if (auto done = set_tags(id, file->tags.span(), stored.tags.span(), definitions); !done) {
            return done;
        }
    }

    const auto stored_ink = objects_of<page::ink::Ink>(before);
    for (const auto& [id, ink] : objects_of<page::ink::Ink>(after)) {
        const auto found = stored_ink.find(id);
        // Drawings that are new are handled by the order walk below; equal ones need nothing. Only
        // a stored drawing whose content differs reaches `strokes`.
        if (found == stored_ink.end() || *found->second == *ink) continue;
        if (auto done = strokes(*found->second, *ink); !done) return done;
    }

    // The page order. Outlines, pictures, files and drawings move; the title object and objects
    // the page model does not read keep their places.
    std::set<ExGuid> before_titles;
    for (const auto& object : before.objects) {
        if (std::holds_alternative<page::Title>(object.value)) before_titles.insert(id_of(object));
    }
    std::vector<const page::PageObject*> after_list;
    // Index of each object that is not a title in `after_list`. Titles take no index, so the
    // positions run without gaps.
    std::map<ExGuid, std::size_t> position;
    // The stored title an object stands right in front of, with objects after it: the object goes
    // before the title itself, as anchoring on the next object would put it past the title. (A
    // title the page lists apart reads last, where the end of the page already lies in front of
    // it.)
    std::map<ExGuid, ExGuid> title_next;
    // With an after page A, T, B, where T is the stored title, `after_list` becomes A, B and
    // `title_next` maps A to T. The walk below would otherwise anchor A on B and produce T, A, B.
    for (std::size_t i = 0; i < after.objects.size(); ++i) {
        const auto& object = after.objects[i];
        if (std::holds_alternative<page::Title>(object.value)) continue;
        if (i + 1 < after.objects.size() &&
            std::holds_alternative<page::Title>(after.objects[i + 1].value) &&
            before_titles.contains(id_of(after.objects[i + 1]))) {
            title_next.emplace(id_of(object), id_of(after.objects[i + 1]));
        }
        position.emplace(id_of(object), after_list.size());
        after_list.push_back(&object);
    }
    // Stored objects in their before order, each with its after index. Objects gone from the after
    // page have no position and drop out, so a deletion does not look like a reordering.
    std::vector<Placed> pairs;
    for (const auto& id : before_view.object_ids) {
        if (before_titles.contains(id)) continue;
        if (const auto at = position.find(id); at != position.end()) {
            pairs.emplace_back(id, at->second);
        }
    }
    // The result holds the stored objects that stay where they are; the others are moved one by
    // one. The predicate marks those that may not move. Its lookup in `position` cannot fail,
    // because the identities come from `pairs`, which was built from that map.
    const auto kept = kept_set(
        pairs,
        [&](const ExGuid& id) {
            const auto& value = after_list[position.at(id)]->value;
            return std::holds_alternative<page::Unsupported>(value) ||
                   after_view.titles.contains(id);
        },
        "Titles and unsupported objects cannot be reordered");
    if (!kept) return std::unexpected(kept.error());
    if (after_list.empty()) return {};

    const std::set<ExGuid> stored_objects(before_view.object_ids.begin(),
                                          before_view.object_ids.end());
    std::optional<ExGuid> anchor;
    // Going from last to first means that the anchor has already reached its place when something
    // is put in front of it. With stored A, B, C, a wanted order C, A, B and A and B kept, B and A
    // only become anchors and a single move puts C in front of A.
    for (auto object = after_list.rbegin(); object != after_list.rend(); ++object) {
        const ExGuid& d = id_of(**object);
        const auto title = title_next.find(d);
        // The title replaces the anchor only when an anchor exists. Without one the object goes to
        // the end of the page, also when a title follows it.
        const std::optional<ExGuid> in_front =
            anchor && title != title_next.end() ? std::optional{title->second} : anchor;
        if (stored_objects.contains(d)) {
            if (!kept->contains(d)) {
                if (auto done = emit(PageOp{PageOp::Move{d, std::nullopt, in_front}}); !done) {
                    return done;
                }
            }
            anchor = d;
            continue;
        }
        if (after_view.titles.contains(d)) return refuse("Title outlines cannot be added");
        std::vector<document::Tag> wanted;
        std::optional<page::PageObject> added;
        // Starts out as success. A `return` inside the visitor leaves only the lambda, so a
        // refusal is carried out through this value, and it must be tested before `added` is
        // dereferenced.
        std::expected<void, OpError> made;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if constexpr (std::is_same_v<T, page::Outline>) {
                    // Stored paragraphs moved into the new outline, and what hangs below them,
                    // come in through the paragraph stage: the outline is added with the rest.
                    std::vector<PageParagraph> fresh;
                    // Collects stored paragraphs and whatever hangs below them. One pass is enough
                    // only if a parent is listed ahead of its children. For N1, S, N2, N3 with S
                    // stored and N2 its child, `later` is S and N2, while N1 and N3 arrive with
                    // the outline.
                    std::set<ExGuid> later;
                    for (const auto& p : value.paragraphs) {
                        if (before_view.paragraphs.contains(p.id) ||
                            (p.parent && later.contains(*p.parent))) {
                            later.insert(p.id);
                            continue;
                        }
                        fresh.push_back(p);
                    }
                    // Refused when nothing new is left to add the outline with, or when paragraphs
                    // are held back from an outline that has grouped entries.
                    if (fresh.empty() || (!later.empty() && !value.grouped.empty())) {
                        made = refuse("A new outline holds new paragraphs; move stored ones after");
                        return;
                    }
                    // Tells `place` that this outline is incomplete. Any other new outline is
                    // taken as finished and skipped there.
                    if (!later.empty()) filled_later.insert(value.id);
                    add_identities(created, fresh);
                    page::Outline copy = value;
                    copy.paragraphs.clear();
                    for (const auto& p : fresh) copy.paragraphs.push_back(bare(p));
                    added = page::PageObject{std::move(copy)};
                } else if constexpr (std::is_same_v<T, page::Image> ||
                                     std::is_same_v<T, page::Attachment>) {
                    // The tags are set aside before the copy is cleared and then sent by
                    // `set_tags` against an empty stored list. For the other kinds `wanted` stays
                    // empty.
                    wanted = value.tags.vector();
                    T copy = value;
                    copy.tags.clear();
                    added = page::PageObject{std::move(copy)};
                } else if constexpr (std::is_same_v<T, page::ink::Ink>) {
                    added = page::PageObject{value};
                } else {
                    made = refuse(
                        "Titles and unsupported objects cannot be edited through the page model");
                }
            },
            (*object)->value);
        if (!made) return made;
        if (auto done = emit(PageOp{PageOp::Add{std::move(*added), in_front}}); !done) return done;
        if (auto done = set_tags(d, wanted, {}, definitions); !done) return done;
        anchor = d;
    }
    return {};
}

// Inserts the pending paragraphs and their new descendants as one batch in front of `anchor`, or
// at the end without one. The batch is in reading order: if X and Y are pending and X has children
// x1 and x2, it becomes X, x1, x2, Y. `pending` is left empty, so the caller can go on filling it.
std::expected<void, OpError> Lowering::insert(const ExGuid& container,
                                              const std::optional<ExGuid>& anchor,
                                              std::vector<ExGuid>& pending, const View& before_view,
                                              const View& after_view, std::set<ExGuid>& inserted) {
    if (pending.empty()) return {};
    // Pending was filled last first, so its back is the first to insert: a stack already.
    std::vector<ExGuid> stack = std::exchange(pending, {});
    std::vector<PageParagraph> batch;
    std::vector<Rejoin> rejoins;
    while (!stack.empty()) {
        const ExGuid y = stack.back();
        stack.pop_back();
        const auto found = after_view.paragraphs.find(y);
        quillmere_invariant(found != after_view.paragraphs.end(),
                            "a pending paragraph is a paragraph of the after page");
        const PageParagraph& paragraph = *found->second;
        batch.push_back(bare(paragraph));
        // May change the copy just added to the batch, giving it another text. `paragraph` itself
        // still refers to the after page, so the text identity recorded below is the after page's
        // own.
        ASSIGN_OR_RETURN(auto rejoin, emptied_for_join(batch.back(), before_view, after_view));
        if (rejoin) rejoins.push_back(*rejoin);
        inserted.insert(y);
        created.insert(y);
        if (const auto* text = paragraph.content.get_if<page::TextObject>()) {
            created.insert(text->id);
        } else if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) add_identities(created, cell.paragraphs);
            }
        }
        const auto children = after_view.children.find(y);
        quillmere_invariant(children != after_view.children.end(),
                            "every paragraph has a children entry");
        // Pushed last to first, so the first child comes off the stack next. A child that is
        // already on the page is left out; `place` moves it in when it reaches this paragraph as a
        // container.
        for (auto child = children->second.rbegin(); child != children->second.rend(); ++child) {
            // The working page holds a paragraph of the after page exactly when it is stored
            // (deletions come later and joins remove none of them) or this run created it.
            const bool held = before_view.paragraphs.contains(*child) || created.contains(*child);
            if (!held && !inserted.contains(*child)) stack.push_back(*child);
        }
    }
    if (rejoins.empty()) return emit(PageOp{PageOp::Insert{container, anchor, std::move(batch)}});
    // A new paragraph that took a stored text object by a join onto its empty text: inserted
    // with a text of its own, which the join then gives the stored one, as the writer names no
    // identity twice. Tried on a copy first; one the page model refuses goes in as it is.
    std::vector<PageOp> sent{PageOp{PageOp::Insert{container, anchor, batch}}};
    // Everything is tried here and nothing is emitted until the whole sequence has succeeded.
    // `created` and `joined_later` are also left alone until then, so giving up costs nothing but
    // the trial.
    page::Page trial = working_page;
    bool fits = model::apply(trial, sent.front()).has_value();
    for (const auto& r : rejoins) {
        if (!fits) break;
        PageOp join{PageOp::Join{r.text, r.right_text}};
        // Applied to a further copy, so that a refused join leaves `trial` as it was for the move
        // and second attempt below.
        if (page::Page direct = trial; model::apply(direct, join)) {
            trial = std::move(direct);
            sent.push_back(std::move(join));
            continue;
        }
        // The stored paragraph is brought to stand right after the new one first.
        const auto at = model::find(trial.objects, r.paragraph);
        if (!at) {
            fits = false;
            break;
        }
        const auto& list = *at->first.list;
        const auto& made = list[at->second];
        // The next list entry serves as anchor only if it has the same parent as the new
        // paragraph. Otherwise there is no anchor, and the move names just the parent, or the
        // outer container when the paragraph has none.
        std::optional<ExGuid> next;
        if (at->second + 1 < list.size() && list[at->second + 1].parent == made.parent) {
            next = list[at->second + 1].id;
        }
        PageOp move{PageOp::Move{r.right, made.parent.value_or(at->first.container), next}};
        // The join runs only if the move was accepted. Both are appended either way, which does no
        // harm: `sent` is dropped when `fits` is false.
        fits = model::apply(trial, move) && model::apply(trial, join);
        sent.push_back(std::move(move));
        sent.push_back(std::move(join));
    }
    if (fits) {
        for (const auto& r : rejoins) {
            created.insert(r.text);
            joined_later.insert(r.right);
        }
        return emit_all(std::move(sent));
    }
    // Takes back what `emptied_for_join` did: each affected paragraph gets its wanted text
    // identity and text again, and the batch goes in as a plain insert without joins.
    for (std::size_t i = 0; i < batch.size(); ++i) {
        for (const auto& r : rejoins) {
            if (batch[i].id != r.paragraph) continue;
            auto& text = batch[i].content.get<page::TextObject>();
            text.id = r.right_text;
            text.text = r.stored;
        }
    }
    return emit(PageOp{PageOp::Insert{container, anchor, std::move(batch)}});
}

// Detects a new paragraph whose text object belongs to a stored paragraph that the after page no
// longer has. It gives the copy a freshly drawn text identity and returns what is needed to join
// the stored text in. Returns nothing, leaving the copy unchanged, for other content, for date
// fields, and when the stored paragraph is still there.
std::expected<std::optional<Lowering::Rejoin>, OpError> Lowering::emptied_for_join(
    PageParagraph& paragraph, const View& before_view, const View& after_view) {
    auto* text = paragraph.content.get_if<page::TextObject>();
    if (text == nullptr || text->date_field) return std::nullopt;
    for (const auto& [id, stored] : before_view.paragraphs) {
        const auto* held = stored->content.get_if<page::TextObject>();
        if (held == nullptr || held->id != text->id) continue;
        // The stored paragraph stands right after the new one, as the join took it.
        if (after_view.paragraphs.contains(id)) return std::nullopt;
        auto drawn = page::text::new_id();
        if (!drawn) return refuse("System random source failed");
        // Has to be built before the two assignments below, as it saves the identity and text they
        // overwrite; `insert` needs both if the join is refused.
        Rejoin r{paragraph.id, *drawn, id, text->id, text->text};
        text->id = *drawn;
        // The replacement text takes the format of the stored text's first span.
        text->text = page::text::Paragraph::create("", *held->text.spans.front().format);
        return r;
    }
    return std::nullopt;
}

// Compares the children each container should have with those it has, and sends the moves and
// inserts between them. Table structure follows, then changed pictures, files and drawings inside
// paragraphs. `working_children` is the state on entry and is not refreshed, so what this run
// added is tracked through `inserted` and `created`.
std::expected<void, OpError> Lowering::place(
    const View& before_view, const View& after_view,
    const std::map<ExGuid, std::vector<ExGuid>>& working_children) {
    // True for a container that only the after page has and that is neither a paragraph nor an
    // outside parent. Such a container receives its contents together with its own addition.
    const auto is_new_container = [&](const ExGuid& id) {
        return after_view.children.contains(id) && !before_view.children.contains(id) &&
               !after_view.paragraphs.contains(id) &&
               std::ranges::find(after_view.outside_parents, id) ==
                   after_view.outside_parents.end();
    };

    std::vector<ExGuid> containers;
    // The outline comes first, then the outside parents, then everything nested in it, so a
    // container is handled before the containers it holds.
    const auto take = [&](const page::Outline& outline) {
        containers.push_back(outline.id);
        containers.insert(containers.end(), after_view.outside_parents.begin(),
                          after_view.outside_parents.end());
        collect_containers(outline.paragraphs, containers);
    };
    for (const auto& object : after_view.page_model->objects) {
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            if (!filled_later.contains(outline->id)) take(*outline);
        } else if (const auto* title = std::get_if<page::Title>(&object.value)) {
            for (const auto& held : title->outlines) take(held);
        }
    }
    // Last, so that a stored outline these moves empty has taken its new paragraphs first: the
    // page model drops an outline left with none.
    for (const auto& object : after_view.page_model->objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline != nullptr && filled_later.contains(outline->id)) take(*outline);
    }

    std::set<ExGuid> inserted;
    const std::vector<ExGuid> none;
    for (const auto& c : containers) {
        const auto desired_entry = after_view.children.find(c);
        if (desired_entry == after_view.children.end()) continue;
        const std::vector<ExGuid>& desired = desired_entry->second;
        const auto stored_entry = working_children.find(c);
        const std::vector<ExGuid>& stored =
            stored_entry == working_children.end() ? none : stored_entry->second;
        // Nearly every container keeps its children as they are: nothing to move or insert.
        if (stored == desired) continue;

        // Climbs to the outermost container, since being new or filled later is a property of that
        // one and applies to everything below it.
        ExGuid top = c;
        for (auto up = after_view.parents.find(top); up != after_view.parents.end();
             up = after_view.parents.find(top)) {
            top = up->second;
        }
        const bool filled = filled_later.contains(top);
        if (is_new_container(top) && !filled) continue;
        // A new outline holds, so far, what its addition brought.
        std::vector<ExGuid> added_children;
        // The children passed in do not show this outline as it is now, so they are read from the
        // working page, after whatever earlier containers sent.
        if (filled) {
            ASSIGN_OR_RETURN(const auto working, working_view(after_view.partial));
            const auto found = (working)->children.find(c);
            if (found != (working)->children.end()) added_children = found->second;
        }
        const std::vector<ExGuid>& held = filled ? added_children : stored;

        // For held children A, B, C and wanted children B, C, D, the pairs are B at 0 and C at 1.
        // A is skipped because it leaves this container, and D because it is not in it yet.
        std::map<ExGuid, std::size_t> index;
        for (std::size_t i = 0; i < desired.size(); ++i) index.emplace(desired[i], i);
        std::vector<Placed> pairs;
        for (const auto& id : held) {
            if (!after_view.paragraphs.contains(id)) continue;
            if (const auto at = index.find(id); at != index.end())
                pairs.emplace_back(id, at->second);
        }
        // No paragraph is pinned, so the predicate is always false and the refusal text can stay
        // empty.
        ASSIGN_OR_RETURN(const auto kept, kept_set(pairs, [](const ExGuid&) { return false; }, {}));

        std::optional<ExGuid> anchor;
        // Gathers a run of new paragraphs until one that exists is met, or the start is reached.
        // With N1, N2 new and A kept in the order N1, N2, A, the walk makes A the anchor, collects
        // N2 and N1, and the call after the loop inserts both in front of A.
        std::vector<ExGuid> pending;
        for (auto x = desired.rbegin(); x != desired.rend(); ++x) {
            const bool exists = before_view.paragraphs.contains(*x) || created.contains(*x) ||
                                inserted.contains(*x);
            if (!exists) {
                pending.push_back(*x);
                continue;
            }
            if (auto done = insert(c, anchor, pending, before_view, after_view, inserted); !done) {
                return done;
            }
            // Paragraphs from `insert` already stand in order below their parent and serve only as
            // anchors. If a new P has children n1, s, n2 with s stored, the insert brought P, n1
            // and n2; when P's turn comes as a container, s is moved in front of n2, giving n1, s,
            // n2.
            if (!kept.contains(*x) && !inserted.contains(*x)) {
                if (auto done = emit(PageOp{PageOp::Move{*x, c, anchor}}); !done) return done;
            }
            anchor = *x;
        }
        if (auto done = insert(c, anchor, pending, before_view, after_view, inserted); !done) {
            return done;
        }
    }

    if (auto done = tables(before_view, after_view); !done) return done;

    // Only paragraphs on both pages are compared, as inserted ones arrived with their content.
    // Where the stored content is of another kind, the pointer is null and nothing is sent here.
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const auto found = before_view.paragraphs.find(id);
        if (found == before_view.paragraphs.end()) continue;
        const auto& was = found->second->content;
        const auto& now = paragraph->content;
        std::expected<void, OpError> done;
        if (const auto* picture = now.get_if<page::Image>()) {
            const auto* stored = was.get_if<page::Image>();
            if (stored != nullptr && !(*stored == *picture)) done = emit(picture_op(*picture));
        } else if (const auto* file = now.get_if<page::Attachment>()) {
            const auto* stored = was.get_if<page::Attachment>();
            if (stored != nullptr && !(*stored == *file)) done = emit(attachment_op(*file));
        } else if (const auto* ink = now.get_if<page::ink::Ink>()) {
            const auto* stored = was.get_if<page::ink::Ink>();
            if (stored != nullptr && !(*stored == *ink)) done = strokes(*stored, *ink);
        }
        if (!done) return done;
    }
    return {};
}

// Sends a run of new rows in front of the row `anchor`, or at the end without one. The caller
// collects from the bottom up, hence the reversal. The batch is emptied for the next run, and the
// paragraphs in the cells are recorded as created.
std::expected<void, OpError> Lowering::rows(const ExGuid& table,
                                            const std::optional<ExGuid>& anchor,
                                            std::vector<page::TableRow>& batch) {
    if (batch.empty()) return {};
    std::vector<page::TableRow> rows = std::exchange(batch, {});
    std::ranges::reverse(rows);
    for (auto& row : rows) {
        row.cells = bare_cells(row.cells);
        for (const auto& cell : row.cells) add_identities(created, cell.paragraphs);
    }
    return emit(PageOp{PageOp::Table{table, TableEdit{TableEdit::Rows{anchor, std::move(rows)}}}});
}

namespace {

constexpr std::string_view TABLE_ORDER =
    "Table rows and cells keep their order; add or remove them";

std::vector<ExGuid> row_ids(const page::Table& table) {
    std::vector<ExGuid> out;
    out.reserve(table.rows.size());
    for (const auto& row : table.rows) out.push_back(row.id);
    return out;
}

bool among(std::span<const ExGuid> ids, const ExGuid& id) {
    return std::ranges::find(ids, id) != ids.end();
}

// The cells of one stored row both tables hold: which indices it loses and which it gains.
struct RowChange {
    std::vector<std::size_t> removed;
    std::vector<std::size_t> added;
};

// `removed` indexes the before row and `added` the after row. For cells a, b, c turning into a, x,
// c both hold index 1. Returns nothing when the cells common to both change their relative order,
// which column edits cannot express.
std::optional<RowChange> row_change(const page::TableRow& was, const page::TableRow& now) {
    std::vector<ExGuid> before;
    std::vector<ExGuid> after;
    for (const auto& cell : was.cells) before.push_back(cell.id);
    for (const auto& cell : now.cells) after.push_back(cell.id);
    RowChange change;
    std::vector<ExGuid> kept_before;
    std::vector<ExGuid> kept_after;
    for (std::size_t i = 0; i < before.size(); ++i) {
        if (among(after, before[i])) {
            kept_before.push_back(before[i]);
        } else {
            change.removed.push_back(i);
        }
    }
    for (std::size_t i = 0; i < after.size(); ++i) {
        if (among(before, after[i])) {
            kept_after.push_back(after[i]);
        } else {
            change.added.push_back(i);
        }
    }
    if (kept_before != kept_after) return std::nullopt;
    return change;
}

// Searches the whole table by cell identity, without regard to the row. Null means the cell is
// new.
const page::TableCell* cell_in(const page::Table& table, const ExGuid& id) {
    for (const auto& row : table.rows) {
        for (const auto& cell : row.cells) {
            if (cell.id == id) return &cell;
        }
    }
    return nullptr;
}

}  // namespace

// Brings each table found on both pages to its after shape. The order of edits matters: dropped
// rows go first, then columns change on the rows that remain, then new rows arrive at full width.
// Columns, borders and cell formats are compared last.
std::expected<void, OpError> Lowering::tables(const View& before_view, const View& after_view) {
    // Keyed by the table's own identity rather than that of the paragraph holding it, so a table
    // is matched even if it sits in another paragraph.
    std::map<ExGuid, const page::Table*> stored;
    for (const auto& [id, paragraph] : before_view.paragraphs) {
        if (const auto* table = paragraph->content.table()) stored.emplace(table->id, table);
    }
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const page::Table* a = paragraph->content.table();
        if (a == nullptr) continue;
        const auto found = stored.find(a->id);
        if (found == stored.end()) continue;
        const page::Table& b = *found->second;
        const ExGuid& t = a->id;

        const auto before_rows = row_ids(b);
        const auto after_rows = row_ids(*a);
        std::vector<ExGuid> common;
        for (const auto& r : before_rows) {
            if (among(after_rows, r)) common.push_back(r);
        }
        // Walks the after rows and expects the common ones in before order. From r1, r2 to r2, n,
        // r1, the first common row met is r2 where r1 is due, so the change is refused. A row
        // identity repeated in the after table fails as well.
        std::size_t met = 0;
        for (const auto& r : after_rows) {
            if (!among(before_rows, r)) continue;
            if (met == common.size() || common[met] != r) return refuse(TABLE_ORDER);
            ++met;
        }
        if (met != common.size()) return refuse(TABLE_ORDER);

        const auto row_of = [](const page::Table& table,
                               const ExGuid& row_id) -> const page::TableRow& {
            const auto at =
                std::ranges::find_if(table.rows, [&](const auto& row) { return row.id == row_id; });
            quillmere_invariant(at != table.rows.end(), "a common row is in both tables");
            return *at;
        };
        // A column edit affects all rows at once, so each common row has to lose and gain cells at
        // the same indices; the first row sets the pattern. Stays empty when no row is common.
        std::optional<RowChange> shape;
        for (const auto& r : common) {
            auto change = row_change(row_of(b, r), row_of(*a, r));
            if (!change) return refuse(TABLE_ORDER);
            if (shape && (shape->removed != change->removed || shape->added != change->added)) {
                return refuse(TABLE_ORDER);
            }
            shape = std::move(change);
        }
        // Without a common row there are no cells to derive column changes from, so the column
        // count has to stay the same.
        if (common.empty() && b.columns.size() != a->columns.size()) return refuse(TABLE_ORDER);

        const auto table_edit = [&](TableEdit::Value edit) {
            return emit(PageOp{PageOp::Table{t, TableEdit{std::move(edit)}}});
        };
        // With no common row, this would leave the table without rows for a while, so the deletion
        // then waits until the new rows are in.
        if (!common.empty()) {
            for (const auto& r : before_rows) {
                if (among(after_rows, r)) continue;
                if (auto done = table_edit(TableEdit::DeleteRow{r}); !done) return done;
            }
        }
        if (shape) {
            // Highest index first, so the remaining indices stay right. For removed columns 1 and
            // 3, deleting 1 first would turn 3 into 2.
            for (auto k = shape->removed.rbegin(); k != shape->removed.rend(); ++k) {
                if (auto done = table_edit(TableEdit::DeleteColumn{static_cast<std::uint32_t>(*k)});
                    !done) {
                    return done;
                }
            }
            // These indices belong to the after table and rise, so each is right once the smaller
            // ones are in. From a to x, a, y: x goes in at 0, then y at 2.
            for (const std::size_t k : shape->added) {
                // The validation holds every row to the column count.
                if (k >= a->columns.size()) return refuse(TABLE_ORDER);
                std::vector<page::TableCell> cells;
                // One cell per common row, in the order the rows have in the table now: dropped
                // rows are gone and new ones are not in yet.
                for (const auto& r : common) cells.push_back(row_of(*a, r).cells[k]);
                cells = bare_cells(cells);
                for (const auto& cell : cells) add_identities(created, cell.paragraphs);
                if (auto done = table_edit(TableEdit::Column{
                        static_cast<std::uint32_t>(k), a->columns[k].width, std::move(cells)});
                    !done) {
                    return done;
                }
            }
        }

        // For n1, n2, r1, n3 with only r1 stored, n3 is sent without an anchor, r1 becomes the
        // anchor, and n1, n2 go in front of it in one operation.
        std::optional<ExGuid> anchor;
        std::vector<page::TableRow> batch;
        for (auto row = a->rows.rbegin(); row != a->rows.rend(); ++row) {
            if (!among(before_rows, row->id)) {
                batch.push_back(*row);
                continue;
            }
            if (auto done = rows(t, anchor, batch); !done) return done;
            anchor = row->id;
        }
        if (auto done = rows(t, anchor, batch); !done) return done;

        if (common.empty()) {
            for (const auto& r : before_rows) {
                if (auto done = table_edit(TableEdit::DeleteRow{r}); !done) return done;
            }
        }

        // Compared with the working table rather than the stored one, because the edits above have
        // already changed it. Column edits bring a width but no lock, so a difference can remain
        // even for a column just added.
        const page::Table* working = model::table(working_page.objects, t);
        if (working == nullptr) return refuse("A table is missing after row edits");
        const bool same_columns =
            std::ranges::equal(working->columns, a->columns,
                               [](const page::TableColumn& x, const page::TableColumn& y) {
                                   return x.width == y.width && x.locked == y.locked;
                               });
        // Read before the edits below change the page under `working`.
        const bool borders_differ = a->borders && working->borders != a->borders;
        if (!same_columns) {
            if (auto done = table_edit(TableEdit::Columns{a->columns}); !done) return done;
        }
        if (borders_differ) {
            if (auto done = table_edit(TableEdit::Borders{*a->borders}); !done) return done;
        }
        for (const auto& row : a->rows) {
            for (const auto& cell : row.cells) {
                const page::TableCell* was = cell_in(b, cell.id);
                if (was == nullptr) continue;
                if (was->shading == cell.shading &&
                    same_floats(was->indents.span(), cell.indents.span())) {
                    continue;
                }
                // Shading and indents travel in one edit, so both after values are sent even when
                // only one of them differs.
                if (auto done =
                        table_edit(TableEdit::Cell{cell.id, cell.shading, cell.indents.vector()});
                    !done) {
                    return done;
                }
            }
        }
    }
    return {};
}

}  // namespace onestore::op::lower
