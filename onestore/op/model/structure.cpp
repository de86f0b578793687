/*
 * Applies structural edits to a page: inserting, moving and deleting paragraphs or page objects,
 * changing a paragraph's level, and setting an outline's position, width or collapsed state.
 * Paragraphs lie in flat lists in tree order, each naming its parent and followed directly by its
 * descendants, so a subtree is one contiguous range and the edits cut, shift or splice such
 * ranges. An edit first resolves an identity to a list location and an index, reads through that
 * view, and then takes the mutable list for the same location. New paragraphs are checked and
 * normalised on a copy before they enter a list. Edits that move content finish by calling
 * retitle; a paragraph move or a deletion first drops outlines left empty.
 */
#include "onestore/op/model/structure.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/ink.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model {

using revisions::ExGuid;
using store::EditKind;

namespace {

using arms::refuse;

// The paragraphs of the list at `location` that an outline group holds.
std::span<const ExGuid> grouped_in(const Objects& objects, const ListLocation& location) {
    const auto& value = objects[location.object].value;
    if (location.in_cell()) return {};
    if (const auto* outline = std::get_if<page::Outline>(&value)) return outline->grouped.span();
    if (const auto* title = std::get_if<page::Title>(&value)) {
        return title->outlines[location.title_outline].grouped.span();
    }
    return {};
}

// Whether the paragraph or container `id` lies in the title, which holds one title paragraph and
// its fields: nothing is put in, moved or deleted there.
bool in_title(const Objects& objects, const ExGuid& id) {
    // The identity may name a paragraph or the list's container, since container() matches both.
    // An identity found in no list gives false, so callers still have to refuse unknown identities
    // themselves.
    const auto found = container(objects, id);
    return found && found->location.owner == ListLocation::Owner::TitleOutline;
}

// Compiles only while each alternative of the object variant has an `id` member. The reference
// points into the object, so it must not be kept across a change to the object list.
const ExGuid& id_of(const page::PageObject& object) {
    return std::visit([](const auto& held) -> const ExGuid& { return held.id; }, object.value);
}

// The first page object with identity `id`, or the object count.
std::size_t object_index(const Objects& objects, const ExGuid& id) {
    // Looks at top-level objects only, not at the paragraphs inside them. Callers compare the
    // result with the object count to tell "not found".
    const auto found = std::ranges::find_if(objects, [&](const auto& o) { return id_of(o) == id; });
    return static_cast<std::size_t>(found - objects.begin());
}

// The five paragraph-level values every span of an inserted text shares, where they agree.
document::Format common_paragraph_format(const page::text::Paragraph& text) {
    // Needs at least one span, because the first span supplies the values the others are compared
    // with. A value that differs between spans stays unset in the result.
    document::Format common;
    const auto& first = *text.spans.front().format;
    const auto all = [&](auto field) {
        return std::ranges::all_of(text.spans,
                                   [&](const auto& span) { return field(*span.format); });
    };
    // Unset counts as 0, and 0 is never written out: spans with alignment unset and 0 agree but
    // leave the common value unset, while 2 and 2 give 2.
    const auto alignment = first.alignment.value_or(0);
    if (alignment != 0 &&
        all([&](const auto& f) { return f.alignment.value_or(0) == alignment; })) {
        common.alignment = alignment;
    }
    if (all([](const auto& f) { return f.rtl.value_or(false); })) common.rtl = true;
    // Compares the raw floats exactly and converts only the agreed value. Spans with 12 and 12
    // share 12; 12 and unset share nothing, because unset counts as 0.
    const auto spacing = [&](auto member) -> document::Compact<float> {
        const float v = (first.*member).value_or(0.0F);
        if (v == 0.0F) return std::nullopt;
        if (!all([&](const auto& f) { return (f.*member).value_or(0.0F) == v; })) {
            return std::nullopt;
        }
        return half_inch(v);
    };
    common.space_before = spacing(&document::Format::space_before);
    common.space_after = spacing(&document::Format::space_after);
    common.line_spacing = spacing(&document::Format::line_spacing);
    return common;
}

}  // namespace

// Brings a new paragraph's runs to the form kept on the page: one set of paragraph-level values
// across all runs, and a language on each. The spans must follow one another and cover the text,
// because the text is cut at their ends; insertion() checks this before it gets here.
page::text::Paragraph inserted_text(const page::text::Paragraph& text) {
    quillmere_invariant(!text.spans.empty(), "a paragraph has at least one span");
    // U+FDD0 marks an equation run.
    const bool math =
        text.text.find("\xEF\xB7\x90") != std::string::npos ||
        std::ranges::any_of(text.spans, [](const auto& s) { return s.format->math == true; });
    // Every stored run has a language: an equation's runs that name none take the typed one, as
    // an equation written over a text does.
    if (math) return with_inserted_language(paragraph_formatted(text, document::Format{}));
    // Taken from the untouched spans before the loop, so that each run is given the same values.
    const document::Format common = common_paragraph_format(text);
    std::vector<page::text::Run> runs;
    runs.reserve(text.spans.size());
    std::uint64_t from = 0;
    for (const auto& span : text.spans) {
        document::Format f = *span.format;
        // These five assignments also clear: if one span has alignment 1 and the next has 2, the
        // common value is unset and both runs lose theirs. Character-level values such as bold
        // stay as each span had them.
        f.alignment = common.alignment;
        f.rtl = common.rtl;
        f.space_before = common.space_before;
        f.space_after = common.space_after;
        f.line_spacing = common.line_spacing;
        if (!f.language) f.language = DEFAULT_LANGUAGE;
        // A span stores only its end, so its start is the previous span's end. For "abcdef" with
        // ends 3 and 6 the cuts are substr(0, 3) and substr(3, 3).
        runs.push_back(page::text::Run{text.text.substr(from, span.end - from), std::move(f)});
        from = span.end;
    }
    return page::text::Paragraph::from_runs(std::move(runs));
}

// Fills in the default language only where a run names none. The text is returned as it came when
// there is nothing to fill in, which includes a text without spans; otherwise it is rebuilt run by
// run, as in inserted_text.
page::text::Paragraph with_inserted_language(const page::text::Paragraph& text) {
    if (std::all_of(text.spans.begin(), text.spans.end(),
                    [](const auto& span) { return span.format->language.has_value(); })) {
        return text;
    }
    std::vector<page::text::Run> runs;
    runs.reserve(text.spans.size());
    std::uint64_t from = 0;
    for (const auto& span : text.spans) {
        document::Format f = *span.format;
        if (!f.language) f.language = DEFAULT_LANGUAGE;
        runs.push_back(page::text::Run{text.text.substr(from, span.end - from), std::move(f)});
        from = span.end;
    }
    return page::text::Paragraph::from_runs(std::move(runs));
}

// Passes the measurements that are present through half_inch and leaves absent ones absent.
void stored_box(document::Layout& layout, std::optional<page::Size>& size) {
    if (size) size = page::Size{half_inch(size->width), half_inch(size->height)};
    if (layout.max_width) layout.max_width = half_inch(*layout.max_width);
    if (layout.max_height) layout.max_height = half_inch(*layout.max_height);
    // The flag exists exactly when a maximum width does: with a width, an unset flag becomes
    // false; without one, even a flag that was true is cleared.
    if (layout.max_width) {
        layout.width_set_by_user = layout.width_set_by_user.value_or(false);
    } else {
        layout.width_set_by_user.reset();
    }
}

namespace {

// Normalises one paragraph's content in place according to its kind; a kind without a branch here
// stays as it is. A table descends into its cells, so texts, images and nested tables at any depth
// get the same treatment.
void prepare(page::PageParagraph& paragraph) {
    if (auto* text = paragraph.content.get_if<page::TextObject>()) {
        text->text = inserted_text(text->text);
    } else if (page::Table* table = paragraph.content.table()) {
        // A table that never said is stored showing its borders.
        if (!table->borders) table->borders = true;
        for (auto& row : table->rows) {
            for (auto& cell : row.cells) {
                // Only a cell without indents gets the defaults; a cell that brings its own keeps
                // them all.
                if (cell.indents.empty()) {
                    cell.indents.assign(std::begin(DEFAULT_CELL_INDENTS),
                                        std::end(DEFAULT_CELL_INDENTS));
                }
                for (auto& p : cell.paragraphs) prepare(p);
            }
        }
    } else if (auto* ink = paragraph.content.get_if<page::ink::Ink>()) {
        *ink = inked(*ink);
    } else if (auto* image = paragraph.content.get_if<page::Image>()) {
        stored_box(image->layout, image->size);
    } else if (auto* file = paragraph.content.get_if<page::Attachment>()) {
        stored_box(file->layout, file->size);
    }
}

}  // namespace

// Takes a length in points to half inches and back, 36 points each. It does not snap to a multiple
// of 36: 50 becomes about 1.3889 units and then 50 again, give or take the last bit. That float
// error is the whole effect, so simplifying the two steps away would change the stored values.
float half_inch(float value) {
    const float units = value / 36.0F;
    return units * 36.0F;
}

// Returns the half-open range of the paragraph at `index` and its descendants. The scan stops at
// the first paragraph that has no parent or whose parent is not yet in the run, so it relies on
// descendants following their ancestor directly. For A, B under A, C under B, D under A, then E at
// the top, A gives 0 to 4 and B gives 1 to 3.
std::pair<std::size_t, std::size_t> subtree(const Paragraphs& list, std::size_t index) {
    quillmere_invariant(index < list.size(), "a subtree starts at a paragraph of its list");
    // The members so far; a run rarely holds more than a few, so a scan beats a set.
    std::vector<const ExGuid*> members{&list[index].id};
    std::size_t end = index + 1;
    for (; end < list.size(); ++end) {
        const auto& parent = list[end].parent;
        if (!parent) break;
        const bool inside =
            std::ranges::any_of(members, [&](const ExGuid* m) { return *m == *parent; });
        if (!inside) break;
        members.push_back(&list[end].id);
    }
    return {index, end};
}

// Sets the paragraph to `level` and shifts its descendants by the same amount, keeping their
// relative depth.
void relevel(Paragraphs& list, std::size_t index, std::uint32_t level) {
    const auto [begin, end] = subtree(list, index);
    // Unsigned wrap-around makes upward shifts work: from level 5 to 3 the shift is 2^32 - 2, and
    // adding it takes a child at 7 to 5. The shift has to be computed before the loop, which
    // overwrites the level it is derived from.
    const std::uint32_t shift = level - list[begin].level;
    for (std::size_t i = begin; i < end; ++i) list[i].level += shift;
}

// Resolves an identity that names either a whole list or one paragraph in it. The paragraph index
// is left empty when the identity is the list's container, and insert() uses that difference to
// choose where new paragraphs go.
std::optional<Container> container(const Objects& objects, const ExGuid& id) {
    for (auto& location : lists(objects)) {
        if (location.container == id) return Container{std::move(location), std::nullopt};
        const Paragraphs& list = *location.list;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Moving the location out from under the loop is fine only because the function
            // returns at once.
            if (list[i].id == id) return Container{std::move(location), i};
        }
    }
    return std::nullopt;
}

// Places the paragraphs before the anchor if one is given, otherwise after the last descendant of
// the named paragraph, or at the end of the list when `id` is its container. Parents and levels
// are taken as they come, so the caller must have set them. Both refusals come before the list is
// touched.
std::expected<void, store::Error> insert(Objects& objects, const ExGuid& id,
                                         const std::optional<ExGuid>& before,
                                         Paragraphs paragraphs) {
    const auto found = container(objects, id);
    if (!found) return refuse(EditKind::ContainerIsNotOnThePage);
    const Paragraphs& view = *found->location.list;
    std::size_t at = view.size();
    if (before) {
        // The anchor is looked up only in the list that `id` resolved to; one lying in another
        // list is refused.
        const auto anchor =
            std::ranges::find_if(view, [&](const auto& p) { return p.id == *before; });
        if (anchor == view.end()) return refuse(EditKind::AnchorIsNotOnThePage);
        at = static_cast<std::size_t>(anchor - view.begin());
    } else if (found->paragraph) {
        // The end of the subtree, not the next index: new children then follow the existing ones,
        // and no descendant is cut off from its ancestor's contiguous range.
        at = subtree(view, *found->paragraph).second;
    }
    Paragraphs& list = list_at(objects, found->location);
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at),
                std::make_move_iterator(paragraphs.begin()),
                std::make_move_iterator(paragraphs.end()));
    return {};
}

// Whether the spans of each text cover it properly, including texts in table cells at any depth.
// Content that is neither text nor table passes, as does an empty list.
bool partitioned(std::span<const page::PageParagraph> paragraphs) {
    return std::ranges::all_of(paragraphs, [](const page::PageParagraph& p) {
        if (const auto* text = p.content.get_if<page::TextObject>()) {
            return page::spans_partition(text->text);
        }
        const page::Table* table = p.content.table();
        if (table == nullptr) return true;
        return std::ranges::all_of(table->rows, [](const page::TableRow& row) {
            return std::ranges::all_of(row.cells, [](const page::TableCell& cell) {
                return partitioned(cell.paragraphs);
            });
        });
    });
}

// The check has to come first, because prepare() cuts texts at their span ends. The work is done
// on a copy, so the operation's own paragraphs stay unchanged.
std::expected<Paragraphs, store::Error> insertion(const Paragraphs& paragraphs) {
    if (!partitioned(paragraphs)) return refuse(EditKind::NewTextFormattingDoesNotCoverIt);
    Paragraphs out = paragraphs;
    for (auto& p : out) prepare(p);
    return out;
}

// Refuses an incoming identity that has the default guid, appears twice among the incoming ones,
// or is already used by an object, outline, paragraph content or ink stroke on the page.
std::expected<void, store::Error> unused_identities(const page::Page& page,
                                                    std::span<const ExGuid> incoming) {
    std::set<ExGuid> wanted;
    for (const auto& id : incoming) {
        if (id.guid == revisions::Guid{} || !wanted.insert(id).second) {
            return refuse(EditKind::IdentityAlreadyExists);
        }
    }
    if (wanted.empty()) return {};
    // One walk of the page against the few identities an operation brings.
    bool taken = false;
    // Once set, `taken` stays set, so later identities that do not match cannot undo a hit.
    const auto check = [&](const ExGuid& id) { taken = taken || wanted.contains(id); };
    const auto check_all = [&](std::span<const page::PageParagraph> paragraphs) {
        for (const auto& id : identities(paragraphs)) check(id);
    };
    for (const auto& [key, definition] : page.definitions) check(key);
    for (const auto& object : page.objects) {
        std::visit(
            [&](const auto& held) {
                using T = std::decay_t<decltype(held)>;
                check(held.id);
                if constexpr (std::is_same_v<T, page::Outline>) {
                    check_all(held.paragraphs);
                } else if constexpr (std::is_same_v<T, page::Title>) {
                    for (const auto& outline : held.outlines) {
                        check(outline.id);
                        check_all(outline.paragraphs);
                    }
                } else if constexpr (std::is_same_v<T, page::ink::Ink>) {
                    for (const auto& stroke : held.strokes) check(stroke.id);
                }
            },
            object.value);
        // Tested after each object, so the walk ends at the first one that holds a clash.
        if (taken) return refuse(EditKind::IdentityAlreadyExists);
    }
    return {};
}

std::set<ExGuid> table_cells(const Objects& objects) {
    std::set<ExGuid> out;
    for (const auto& location : lists(objects)) {
        if (location.in_cell()) out.insert(location.container);
    }
    return out;
}

// Removes outlines only; a title, a table cell or any other object without paragraphs stays.
void drop_emptied(page::Page& page) {
    std::erase_if(page.objects, [](const page::PageObject& object) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        return outline != nullptr && outline->paragraphs.empty();
    });
}

// Gives the index at which an object is to be inserted. Without an anchor that is directly before
// the title, or the end if the page has none: for outline, ink, title it is 2. The index holds
// only until the object list next changes.
std::expected<std::size_t, store::Error> page_position(const Objects& objects,
                                                       const std::optional<ExGuid>& before) {
    if (before) {
        const std::size_t at = object_index(objects, *before);
        if (at == objects.size()) return refuse(EditKind::AnchorIsNotOnThePage);
        return at;
    }
    const auto title = std::ranges::find_if(
        objects, [](const auto& o) { return std::holds_alternative<page::Title>(o.value); });
    return static_cast<std::size_t>(title - objects.begin());
}

namespace arms {

// All refusals, including those inside insert(), happen before the page is changed, so a refused
// insertion leaves it as it was.
Result run(page::Page& page, const PageOp::Insert& op) {
    if (in_title(page.objects, op.container)) return refuse(EditKind::TitleRefusesParagraphs);
    if (auto unused = unused_identities(page, identities(op.paragraphs)); !unused) return unused;
    ASSIGN_OR_RETURN(auto prepared, insertion(op.paragraphs));
    auto placed = insert(page.objects, op.container, op.before, std::move(prepared));
    if (!placed) return placed;
    retitle(page, std::nullopt);
    return {};
}

namespace {

[[nodiscard]] Result move_object(page::Page& page, const PageOp::Move& op) {
    const std::size_t from = object_index(page.objects, op.object);
    if (from == page.objects.size()) return refuse(EditKind::ObjectIsNotOnThePage);
    page::PageObject moved = std::move(page.objects[from]);
    page.objects.erase(page.objects.begin() + static_cast<std::ptrdiff_t>(from));
    // Looked up after the object has been taken out, so the index needs no correction: moving A
    // before C in A, B, C finds C at 1 in B, C and gives B, A, C.
    ASSIGN_OR_RETURN(const auto to, page_position(page.objects, op.before));
    page.objects.insert(page.objects.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
    retitle(page, std::nullopt);
    return {};
}

[[nodiscard]] Result move_paragraph(page::Page& page, const PageOp::Move& op,
                                    const ExGuid& parent) {
    const auto found = find(page.objects, op.object);
    if (!found) return refuse(EditKind::TheParagraphIsNotOnThePage);
    Paragraphs& list = list_at(page.objects, found->first);
    // The paragraph travels with all its descendants, which stay behind it in order and keep their
    // parent links.
    const auto [begin, end] = subtree(list, found->second);
    Paragraphs run(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(begin)),
                   std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(end)));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(begin),
               list.begin() + static_cast<std::ptrdiff_t>(end));
    // The anchor is a child of the destination: a paragraph nested under another one lies in
    // that paragraph, so a moved paragraph cannot land before it at the top of the outline.
    if (op.before) {
        if (const auto anchor = find(page.objects, *op.before)) {
            const auto& held = (*anchor->first.list)[anchor->second];
            // A paragraph at the top of a list has no parent link, so the list's container stands
            // in for it. This lets one comparison serve for outlines, cells and parent paragraphs.
            if (held.parent.value_or(anchor->first.container) != parent) {
                return refuse(EditKind::AnchorIsNoChildOfTheContainer);
            }
        }
    }

    // The level for a destination cell that holds no paragraph at the top.
    std::uint32_t level = 1;
    const auto locations = lists(page.objects);
    const auto cell = std::ranges::find_if(
        locations, [&](const auto& l) { return l.in_cell() && l.container == parent; });
    if (cell != locations.end()) {
        const auto& paragraphs = *cell->list;
        // In a cell the moved paragraph takes the level of the first top paragraph, whatever its
        // own level was.
        const auto root = std::ranges::find_if(paragraphs, [](const auto& p) { return !p.parent; });
        if (root != paragraphs.end()) level = root->level;
    } else {
        // The lookup gives null when the destination is an outline, which then counts as level 0.
        const auto* named = paragraph(page.objects, parent);
        const std::uint32_t p = named != nullptr ? named->level : 0;
        // A level already deeper than the parent is kept, otherwise it becomes one deeper: under a
        // parent at 3, a paragraph at 5 stays at 5 and one at 2 goes to 4.
        level = run.front().level > p ? run.front().level : p + 1;
    }
    // Only a paragraph is recorded as a parent. Directly in an outline or cell the link must be
    // empty, as the list itself shows where the paragraph belongs.
    if (paragraph(page.objects, parent) != nullptr) {
        run.front().parent = parent;
    } else {
        run.front().parent.reset();
    }
    // The cut-out run is a list of its own with the moved paragraph first, so its whole length is
    // shifted.
    relevel(run, 0, level);
    auto placed = insert(page.objects, parent, op.before, std::move(run));
    if (!placed) return placed;
    // Must follow the insertion: when an outline's only paragraph is moved within that same
    // outline, the outline is empty in between and would be dropped as the destination.
    drop_emptied(page);
    retitle(page, std::nullopt);
    return {};
}

}  // namespace

Result run(page::Page& page, const PageOp::Move& op) {
    if (in_title(page.objects, op.object)) return refuse(EditKind::TitleOrProtectedContent);
    if (op.parent && in_title(page.objects, *op.parent))
        return refuse(EditKind::TitleRefusesParagraphs);
    // The presence of a parent decides what is moved: without one the identity names a page
    // object, with one it names a paragraph.
    if (!op.parent) return move_object(page, op);
    return move_paragraph(page, op, *op.parent);
}

// Tries the identity as a page object first and then as a paragraph, which is deleted together
// with its descendants. Deleting an outline's last paragraph removes the outline too.
Result run(page::Page& page, const PageOp::Delete& op) {
    if (in_title(page.objects, op.object)) return refuse(EditKind::TitleOrProtectedContent);
    const std::size_t at = object_index(page.objects, op.object);
    if (at < page.objects.size()) {
        page.objects.erase(page.objects.begin() + static_cast<std::ptrdiff_t>(at));
    } else {
        const auto found = find(page.objects, op.object);
        if (!found) return refuse(EditKind::ObjectIsNotOnThePage);
        Paragraphs& list = list_at(page.objects, found->first);
        const auto [begin, end] = subtree(list, found->second);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(begin),
                   list.begin() + static_cast<std::ptrdiff_t>(end));
    }
    drop_emptied(page);
    retitle(page, std::nullopt);
    return {};
}

Result run(page::Page& page, const PageOp::Level& op) {
    const auto found = find(page.objects, op.paragraph);
    if (!found) return refuse(EditKind::TheParagraphIsNotOnThePage);
    const auto& list = *found->first.list;
    const auto& p = list[found->second];
    // A child lies deeper than its parent; a paragraph at the top of its outline or cell goes
    // no shallower than the top paragraphs outside the outline's groups (a group adds its own
    // level to those it holds).
    std::uint32_t above = 0;
    // `above` is the deepest level that is still refused. Under a parent at level 2, the paragraph
    // may go to 3 or deeper.
    if (p.parent) {
        const auto* parent = paragraph(page.objects, *p.parent);
        above = parent != nullptr ? parent->level : 0;
    } else {
        const auto grouped = grouped_in(page.objects, found->first);
        for (const auto& other : list) {
            if (other.parent || std::ranges::find(grouped, other.id) != grouped.end()) continue;
            // 0 stands for "none seen yet". The paragraph itself counts too unless it is grouped,
            // so with ungrouped top paragraphs at 2 and 3 the minimum is 2, `above` becomes 1, and
            // level 2 is the shallowest allowed.
            above = above == 0 ? other.level : std::min(above, other.level);
        }
        above = above > 0 ? above - 1 : 0;
    }
    // Since `above` is at least 0, level 0 is refused in every case.
    if (op.level <= above) return refuse(EditKind::ParagraphLiesDeeperThanItsParent);
    relevel(list_at(page.objects, found->first), found->second, op.level);
    return {};
}

// Collapsing acts on a paragraph, while the other edits act on a layout. Only a position edit can
// reach an attachment or ink placed directly on the page; a width edit goes to outlines alone.
Result run(page::Page& page, const PageOp::Outline& op) {
    return std::visit(
        [&](const auto& edit) -> Result {
            using E = std::decay_t<decltype(edit)>;
            if constexpr (std::is_same_v<E, outline::OutlineEdit::Collapsed>) {
                if (in_title(page.objects, op.object))
                    return refuse(EditKind::TitleOrProtectedOutline);
                ASSIGN_OR_RETURN(auto p, paragraph_mut(page.objects, op.object));
                (p)->collapsed = edit.value;
                return {};
            } else {
                document::Layout* layout = nullptr;
                if constexpr (std::is_same_v<E, outline::OutlineEdit::Position>) {
                    const std::size_t at = object_index(page.objects, op.object);
                    if (at < page.objects.size()) {
                        auto& value = page.objects[at].value;
                        if (auto* file = std::get_if<page::Attachment>(&value)) {
                            layout = &file->layout;
                        } else if (auto* ink = std::get_if<page::ink::Ink>(&value)) {
                            layout = &ink->layout;
                        }
                    }
                }
                // Searches the page's own outline objects only, so an edit that names an outline
                // inside the title ends in the refusal below.
                if (layout == nullptr) {
                    for (auto& object : page.objects) {
                        auto* outline = std::get_if<page::Outline>(&object.value);
                        if (outline != nullptr && outline->id == op.object) {
                            layout = &outline->layout;
                            break;
                        }
                    }
                }
                if (layout == nullptr) return refuse(EditKind::OutlineIsNotOnThePage);
                if constexpr (std::is_same_v<E, outline::OutlineEdit::Position>) {
                    layout->x = half_inch(edit.x);
                    layout->y = half_inch(edit.y);
                    retitle(page, std::nullopt);
                } else {
                    // Setting a width replaces the user flag along with it and discards any
                    // reserved width.
                    layout->max_width = half_inch(edit.points);
                    layout->width_set_by_user = edit.user_set;
                    layout->reserved_width.reset();
                }
                return {};
            }
        },
        op.edit.value);
}

}  // namespace arms

}  // namespace onestore::op::model
