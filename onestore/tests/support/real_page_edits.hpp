/*
 * Derives editing operations from whatever a real page happens to hold. Each entry of the table
 * looks through a constant page for something its edit can act on and returns the operations in
 * the order they are to be applied, or none when nothing suits. Nothing here changes the page:
 * every operation is worked out from its state before the edit, so a later operation of the same
 * list has to allow for what the earlier ones do. New objects take fixed sample identities, which
 * makes the operations the same on every run.
 */
#pragma once

// Real pages changed as the editor changes them, each edit through the page model's own meaning
// of its operations: the lowering tests and the writer's road over real files share this table.

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "onestore/op/apply/objects.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/tests/support/op_samples.hpp"

namespace onestore::testing::real_edits {

using formatting::TextAttribute;
using op::PageOp;
using op::TableEdit;
using op::TextProperty;
using op::lower::divides_link;
using outline::OutlineEdit;
using page::Page;
using revisions::ExGuid;
namespace model = op::model;

// The text objects of the page's outline and cell paragraphs, date fields left out.
inline std::vector<const page::TextObject*> texts(const Page& page) {
    // The pointers lead into the page's own lists, so the page must outlive the result and stay
    // unchanged while it is used.
    std::vector<const page::TextObject*> out;
    for (const auto& location : model::lists(page.objects)) {
        for (const auto& p : *location.list) {
            const auto* t = p.content.get_if<page::TextObject>();
            if (t != nullptr && !t->date_field) out.push_back(t);
        }
    }
    return out;
}

// The whole of the text, as a format range.
inline std::optional<PageOp> over_text(const page::TextObject* text, TextAttribute attribute) {
    // Ranges count UTF-16 units, not the bytes of the stored string: a text of one "é" has length
    // 1 although it takes two bytes. An empty text has nothing to format and gives no operation.
    const auto length = page::text::utf16_length(text->text.text);
    if (length == 0) return std::nullopt;
    return PageOp{
        PageOp::Format{text->id, {0, static_cast<std::uint32_t>(length)}, {attribute}, {}}};
}

// The outline found may be one marked as a title, which callers that must not touch it check for
// themselves. Null when the page has no outline.
inline const page::Outline* first_outline(const Page& page) {
    for (const auto& object : page.objects) {
        if (const auto* o = std::get_if<page::Outline>(&object.value)) return o;
    }
    return nullptr;
}

// Pictures and attached files: `visit` called on each object of kind T of the page, those on the
// page first, then those of paragraphs in list order.
template <class T, class F>
void each(const Page& page, F&& visit) {
    for (const auto& object : page.objects) {
        if (const auto* held = std::get_if<T>(&object.value)) visit(*held);
    }
    for (const auto& location : model::lists(page.objects)) {
        for (const auto& p : *location.list) {
            if (const auto* held = p.content.get_if<T>()) visit(*held);
        }
    }
}

// Every picture of the page moved, resized (with the user's flag
// flipped) and given alternative text or relieved of it.
inline std::vector<PageOp> picture_changes(const Page& page) {
    std::vector<PageOp> ops;
    std::size_t n = 0;
    const auto change = [&](const page::Image& image) {
        // Starts from the picture's present layout, because the operation carries a whole layout:
        // what is not changed below goes back as it was.
        document::Layout layout = image.layout;
        // A position is shifted only when both coordinates are present, so a picture that flows
        // within a paragraph is not given a place of its own.
        if (layout.x && layout.y) {
            layout.x = *layout.x + 9.0F;
            layout.y = *layout.y + 4.5F;
        }
        // Halving both limits keeps the proportions: 200 by 100 becomes 100 by 50. With only one
        // of them present the size is left alone.
        if (layout.max_width && layout.max_height) {
            layout.max_width = *layout.max_width / 2.0F;
            layout.max_height = *layout.max_height / 2.0F;
            // A missing flag counts as false and so becomes true, which makes the flag change in
            // every case.
            layout.width_set_by_user = !layout.width_set_by_user.value_or(false);
        }
        std::optional<std::string> alt;
        // A picture that has alternative text gets none, which takes the text away. Only pictures
        // without one advance the counter, so the numbers in the new texts have no gaps.
        if (!image.alt) alt = "Quillmere picture " + std::to_string(++n);
        ops.push_back(PageOp{PageOp::Picture{image.id, layout, std::move(alt)}});
    };
    each<page::Image>(page, change);
    return ops;
}

// Every attached file of the page renamed (keeping what its name says of a recording), given
// another source path and a larger icon.
inline std::vector<PageOp> file_changes(const Page& page) {
    std::vector<PageOp> ops;
    const auto change = [&](const page::Attachment& file) {
        std::string name = "Quillmere " + file.filename;
        // The words put in front could change whether the name is taken for a recording's. When
        // that no longer agrees with the file, the old name is kept, and only the source path and
        // the icon change.
        if (page::Recording::kind_of(name).has_value() != file.recording.has_value()) {
            name = file.filename;
        }
        // The icon doubles from its stored size, so 32 by 32 becomes 64 by 64; a file without a
        // stored size starts at 32 by 32.
        const page::Size icon = file.size
                                    ? page::Size{file.size->width * 2.0F, file.size->height * 2.0F}
                                    : page::Size{32.0F, 32.0F};
        ops.push_back(PageOp{PageOp::Attachment{file.id, name, "C:\\Quillmere\\" + name, icon}});
    };
    each<page::Attachment>(page, change);
    return ops;
}

// A new paragraph at `level` holding a copy of a picture or file (identities sample_id(n) for the
// copy, n + 1 for the paragraph), without what a paragraph's object may not have: a place of its
// own, a reserved width and tags.
template <class T>
page::PageParagraph copied_into_paragraph(const T& object, std::uint32_t n, std::uint32_t level) {
    T copy = object;
    // The copy needs its own identity, since the original stays on the page beside it.
    copy.id = onestore::testing::sample_id(n);
    copy.layout.x.reset();
    copy.layout.y.reset();
    copy.layout.reserved_width.reset();
    copy.tags.clear();
    page::PageParagraph p;
    p.id = onestore::testing::sample_id(n + 1);
    p.level = level;
    p.content.value = document::Box<T>(std::move(copy));
    return p;
}

// Copies of the page's first picture of a storable kind and first attached file, wherever they
// stand, each in a new paragraph at the end of the page's first outline; their payloads are
// written again.
inline std::vector<PageOp> object_paragraphs(const Page& page, std::uint32_t first_id = 4900) {
    const page::Outline* outline = first_outline(page);
    // The first paragraph supplies the level for the new ones, so an outline without paragraphs
    // cannot take part.
    if (outline == nullptr || outline->paragraphs.empty()) return {};
    const page::Image* image = nullptr;
    const page::Attachment* file = nullptr;
    // The walk has no early end: it goes on over the remaining pictures, and the null check keeps
    // the first that fits. The payload is tested for presence before it is looked into.
    each<page::Image>(page, [&](const page::Image& held) {
        // A new picture is stored only as one of the kinds a picture may be written as.
        const bool storable =
            held.bytes && op::apply::picture_extension(*held.bytes, held.display != nullptr,
                                                       held.printout.has_value());
        if (image == nullptr && storable) image = &held;
    });
    each<page::Attachment>(page, [&](const page::Attachment& held) {
        if (file == nullptr) file = &held;
    });
    std::vector<page::PageParagraph> made;
    const std::uint32_t level = outline->paragraphs.front().level;
    // The picture and its paragraph take 4900 and 4901 by default, the file and its paragraph 4902
    // and 4903. The file's numbers stay the same when there is no picture.
    if (image != nullptr) made.push_back(copied_into_paragraph(*image, first_id, level));
    if (file != nullptr) made.push_back(copied_into_paragraph(*file, first_id + 2, level));
    if (made.empty()) return {};
    // Without an anchor paragraph the new ones go to the end of the outline. Both travel in one
    // operation, the picture before the file.
    return {PageOp{PageOp::Insert{outline->id, std::nullopt, std::move(made)}}};
}

// A childless top-level text paragraph of a body outline moved to the end of another outline or
// into the first table cell of the page whose paragraphs lie at its level, as dragging it there
// does.
inline std::vector<PageOp> moved_across(const Page& page, bool into_cell) {
    const auto locations = model::lists(page.objects);
    for (const auto& from : locations) {
        // Only paragraphs standing directly in an outline may leave; those inside table cells are
        // no source, though a cell may be the destination.
        if (from.owner != model::ListLocation::Owner::Outline || from.in_cell()) continue;
        for (const auto& p : *from.list) {
            if (p.parent || !p.content.holds<page::TextObject>()) continue;
            // A paragraph that another one names as its parent is passed over, so the move never
            // has to decide what becomes of children.
            if (std::ranges::any_of(*from.list, [&](const auto& q) { return q.parent == p.id; })) {
                continue;
            }
            for (const auto& to : locations) {
                // The destination must be of the kind asked for, a cell or a plain outline, and
                // must not be the container the paragraph already lies in.
                if (to.owner != model::ListLocation::Owner::Outline || to.in_cell() != into_cell ||
                    to.container == from.container) {
                    continue;
                }
                // Into a cell at the level its own paragraphs lie at, where the editor puts it.
                if (into_cell && (to.list->empty() || to.list->front().level != p.level)) continue;
                return {PageOp{PageOp::Move{p.id, to.container, std::nullopt}}};
            }
            // Only the first suitable paragraph is tried. When no destination takes it, the edit
            // does not fit the page, and later paragraphs are not looked at.
            return {};
        }
    }
    return {};
}

// The first two neighbouring text paragraphs of a list: the left one's text removed, then the
// right one joined onto it, as deleting a line and then the line break does.
inline std::vector<PageOp> joined_onto_emptied(const Page& page) {
    for (const auto& location : model::lists(page.objects)) {
        if (location.owner != model::ListLocation::Owner::Outline) continue;
        const auto& list = *location.list;
        // Written as i + 1 < size rather than i < size - 1, because the size is unsigned and an
        // empty list would wrap round to a huge bound.
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            const auto* left = list[i].content.get_if<page::TextObject>();
            const auto* right = list[i + 1].content.get_if<page::TextObject>();
            if (left == nullptr || right == nullptr || left->date_field || right->date_field ||
                left->text.text.empty() || list[i].parent != list[i + 1].parent) {
                continue;
            }
            // The removed range must cover the whole text in UTF-16 units, or the line would not
            // be empty when the join comes.
            const auto length = static_cast<std::uint32_t>(page::text::utf16_length(left->text.text));
            // The order is the point of the edit: the text goes first, so that the join meets a
            // left paragraph that is already empty. The right one need not hold any text.
            return {PageOp{PageOp::Text{left->id, {0, length}, ""}},
                    PageOp{PageOp::Join{left->id, right->id}}};
        }
    }
    return {};
}

// Every picture and attached file standing on the page given the first tag the page defines and
// put first in the page order, as dragging it behind the rest does.
inline std::vector<PageOp> page_objects_tagged_and_moved(const Page& page) {
    // The first object that is not the title marks the front of the page order; nothing is moved
    // ahead of the title.
    std::optional<ExGuid> first;
    for (const auto& object : page.objects) {
        if (!std::holds_alternative<page::Title>(object.value)) {
            first = std::visit([](const auto& held) { return held.id; }, object.value);
            break;
        }
    }
    std::vector<PageOp> tags;
    for (const auto& [key, definition] : page.definitions) {
        // The first tag definition serves all the objects, and the loop ends after it, so no
        // object is given two Tags operations. A page that defines no tag skips this part and
        // still gets the moves.
        if (!std::holds_alternative<document::Kind::TagDefinition>(definition.kind.value)) continue;
        document::Tag tag;
        tag.definition = key;
        for (const auto& object : page.objects) {
            const auto id = std::visit([](const auto& held) { return held.id; }, object.value);
            if (std::holds_alternative<page::Image>(object.value) ||
                std::holds_alternative<page::Attachment>(object.value)) {
                tags.push_back(PageOp{PageOp::Tags{id, {tag}, {{key, definition}}}});
            }
        }
        break;
    }
    std::vector<PageOp> ops = tags;
    for (const auto& object : page.objects) {
        const auto id = std::visit([](const auto& held) { return held.id; }, object.value);
        // Each object goes in front of the one moved before it, so they end in reverse order: an
        // outline A, a picture P and a file F become P, A, F and then F, P, A. An object already
        // at the front is not moved before itself, but still counts as the front for the next.
        if ((std::holds_alternative<page::Image>(object.value) ||
             std::holds_alternative<page::Attachment>(object.value)) &&
            first && id != *first) {
            ops.push_back(PageOp{PageOp::Move{id, std::nullopt, first}});
            first = id;
        }
    }
    return ops;
}

// One edit: the operations making it on `page`, none when it does not fit the page.
struct Edit {
    // Says which edit of the table is at work when a check over many pages fails, so each entry
    // has a name of its own.
    const char* name;
    std::function<std::vector<PageOp>(const Page&)> ops;
};

// Every edit of the table, in order.
inline std::span<const Edit> edits() {
    // Built on the first call and kept for the rest of the program, so the span stays valid.
    // Functions that take only a page stand in the table directly; object_paragraphs and
    // moved_across go through lambdas, since a function pointer knows no default argument and a
    // second one must be filled in.
    static const Edit EDITS[] = {
        {"bold over the first text",
         [](const Page& p) {
             const auto all = texts(p);
             std::vector<PageOp> ops;
             for (const auto* t : all) {
                 // Empty texts give no operation and are passed over, so the bold falls on the
                 // first text that has characters.
                 if (auto op = over_text(t, TextAttribute{TextAttribute::Bold{true}})) {
                     ops.push_back(*op);
                     break;
                 }
             }
             return ops;
         }},
        {"font and size over two ranges",
         [](const Page& p) {
             std::vector<PageOp> ops;
             for (const auto* t : texts(p)) {
                 const auto length = page::text::utf16_length(t->text.text);
                 // Plain characters only, so that the ranges split no pair.
                 if (length < 4 || length != t->text.text.size()) continue;
                 // The second range starts one character into the first, so that the two overlap:
                 // some characters get both the font and the size, others only one of them. A text
                 // of 9 has half 4 and gives {0, 4} and {1, 5}; the shortest allowed, of 4, gives
                 // {0, 2} and {1, 3}, which still lies within the text.
                 const auto half = static_cast<std::uint32_t>(length / 2);
                 ops.push_back(PageOp{PageOp::Format{
                     t->id, {0, half}, {TextAttribute{TextAttribute::Font{"Cambria"}}}, {}}});
                 ops.push_back(PageOp{PageOp::Format{
                     t->id, {1, half + 1}, {TextAttribute{TextAttribute::FontSize{17.5F}}}, {}}});
                 break;
             }
             return ops;
         }},
        {"colours and underline off",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto all = texts(p);
             if (all.empty()) return ops;
             // The last text rather than the first, so that this edit and the bold one reach
             // different paragraphs on a page with several. If it is empty, the edit does not fit,
             // and no earlier text is tried.
             const auto* t = all.back();
             if (auto op = over_text(t, TextAttribute{TextAttribute::Color{
                                            formatting::Channels{0x10, 0x20, 0x30}}})) {
                 ops.push_back(*op);
                 // Takes the text and the range from the operation just made, so that the
                 // underline is cleared over exactly the characters that were coloured. The set
                 // list is empty here and the cleared list is filled.
                 ops.push_back(PageOp{PageOp::Format{std::get<PageOp::Format>(op->value).text,
                                                     std::get<PageOp::Format>(op->value).range,
                                                     {},
                                                     {TextProperty::Underline}}});
             }
             return ops;
         }},
        {"page colour and rule lines",
         [](const Page& p) {
             page::RuleLines lines;
             lines.spacing = 0.25F;
             lines.color = 0x00ABCDEFU;
             // Both settings are toggled: a page that has a colour or rule lines loses them, and
             // one without gets the values given here. Each page therefore meets a real change,
             // and the edit fits them all.
             return std::vector<PageOp>{
                 PageOp{PageOp::Color{p.color ? std::nullopt : std::optional{0x00F0E0D0U}}},
                 PageOp{PageOp::RuleLines{p.rule_lines ? std::nullopt : std::optional{lines}}}};
         }},
        {"date text",
         [](const Page& p) {
             std::vector<PageOp> ops;
             std::vector<std::pair<ExGuid, std::string>> fields;
             for (const auto* field : model::date_fields(p.objects)) {
                 // Every date field gets a new text made from its old one, named by its identity,
                 // so the one operation below carries the date and all the texts that show it.
                 fields.emplace_back(field->id, field->text.text + " (moved)");
             }
             if (fields.empty() || !p.created) return ops;
             ops.push_back(PageOp{PageOp::Date{*p.created + 10'000'000, std::move(fields)}});
             return ops;
         }},
        // The fields keep their texts, and the formats of their characters.
        {"the page date alone",
         [](const Page& p) {
             std::vector<PageOp> ops;
             if (!p.created || model::date_fields(p.objects).empty()) return ops;
             // The field list is left empty on purpose: only the stored date changes, in contrast
             // to the edit before.
             ops.push_back(PageOp{PageOp::Date{*p.created + 864'000'000'000, {}}});
             return ops;
         }},
        {"outline moved and widened",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             // A title outline is not to be moved or resized, and no other outline is looked for
             // when it comes first.
             if (o == nullptr || o->title) return ops;
             // A coordinate that is not stored is taken as 36 or 72, so an outline without a place
             // goes to (51, 102).
             const float x = o->layout.x.value_or(36.0F);
             const float y = o->layout.y.value_or(72.0F);
             ops.push_back(PageOp{
                 PageOp::Outline{o->id, OutlineEdit{OutlineEdit::Position{x + 15, y + 30}}}});
             const float width = o->layout.max_width.value_or(300.0F);
             // A separate operation from the move. The width grows by 40 from the stored one, or
             // from 300 when there is none, which gives 340.
             ops.push_back(
                 PageOp{PageOp::Outline{o->id, OutlineEdit{OutlineEdit::Width{width + 40, true}}}});
             return ops;
         }},
        {"paragraph collapsed",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             if (o == nullptr || o->paragraphs.empty()) return ops;
             const auto& first = o->paragraphs.front();
             // The operation is given the paragraph's identity here, not the outline's. It flips
             // the present state, so a paragraph already collapsed is opened again.
             ops.push_back(PageOp{
                 PageOp::Outline{first.id, OutlineEdit{OutlineEdit::Collapsed{!first.collapsed}}}});
             return ops;
         }},
        {"last paragraph deleted",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             // An outline keeps at least one paragraph; removing the last is the outline's removal.
             if (o == nullptr || o->paragraphs.size() < 2) return ops;
             // The last in list order, at whatever level it lies.
             ops.push_back(PageOp{PageOp::Delete{o->paragraphs.back().id}});
             return ops;
         }},
        {"outlines and page-level pictures deleted",
         [](const Page& p) {
             std::vector<PageOp> ops;
             for (const auto& object : p.objects) {
                 if (const auto* o = std::get_if<page::Outline>(&object.value)) {
                     // Title outlines stay, and so do attached files and drawings. Pictures inside
                     // paragraphs are not listed here, but go with the outline that holds them.
                     if (!o->title) ops.push_back(PageOp{PageOp::Delete{o->id}});
                 } else if (const auto* image = std::get_if<page::Image>(&object.value)) {
                     ops.push_back(PageOp{PageOp::Delete{image->id}});
                 }
             }
             return ops;
         }},
        {"paragraph indented under its predecessor",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             if (o == nullptr) return ops;
             // Starts at the second paragraph, as the first has no predecessor to be indented
             // under.
             for (std::size_t i = 1; i < o->paragraphs.size(); ++i) {
                 const auto& here = o->paragraphs[i];
                 // The two must lie at the same level, so that one step down puts the paragraph
                 // directly under its predecessor. Only the first such pair is used, since
                 // indenting it changes the levels that later pairs would be judged by.
                 if (here.level == o->paragraphs[i - 1].level && !here.parent) {
                     ops.push_back(PageOp{PageOp::Level{here.id, here.level + 1}});
                     break;
                 }
             }
             return ops;
         }},
        {"a paragraph split in the middle",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             if (o == nullptr) return ops;
             for (const auto& paragraph : o->paragraphs) {
                 const auto* t = paragraph.content.get_if<page::TextObject>();
                 // Plain characters only, and no list: a cut anywhere is a cut between characters.
                 if (t == nullptr || t->text.text.size() < 2 || !paragraph.lists.empty() ||
                     page::text::utf16_length(t->text.text) != t->text.text.size()) {
                     continue;
                 }
                 // At least two characters are required, so both halves hold text: 2 are cut at 1,
                 // and 7 at 3.
                 const auto half = static_cast<std::uint32_t>(t->text.text.size() / 2);
                 // A cut inside a link is no split but a new paragraph, which placement inserts.
                 if (divides_link(t->text, half).value_or(true)) continue;
                 // The split makes a second paragraph with a text of its own, so two new
                 // identities go with it.
                 ops.push_back(PageOp{PageOp::Split{t->id,
                                                    half,
                                                    onestore::testing::sample_id(4545),
                                                    onestore::testing::sample_id(4546),
                                                    {}}});
                 break;
             }
             return ops;
         }},
        {"two neighbours joined",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             if (o == nullptr) return ops;
             // The check below looks at the paragraph after the pair, so the bound leaves room for
             // a third: three paragraphs offer only the first pair, and two offer none.
             for (std::size_t i = 0; i + 2 < o->paragraphs.size(); ++i) {
                 const auto& left = o->paragraphs[i];
                 const auto& right = o->paragraphs[i + 1];
                 const auto* l = left.content.get_if<page::TextObject>();
                 const auto* r = right.content.get_if<page::TextObject>();
                 // Neighbours at one level, neither with indented paragraphs below it.
                 if (l == nullptr || r == nullptr || left.level != right.level ||
                     o->paragraphs[i + 2].level > right.level || r->text.text.empty()) {
                     continue;
                 }
                 ops.push_back(PageOp{PageOp::Join{l->id, r->id}});
                 break;
             }
             return ops;
         }},
        {"first stroke erased, one drawn",
         [](const Page& p) {
             std::vector<PageOp> ops;
             // Drawings on the page go before those in paragraphs. Both loops run to their end,
             // but a drawing once found is never replaced.
             const page::ink::Ink* ink = nullptr;
             for (const auto& object : p.objects) {
                 if (const auto* i = std::get_if<page::ink::Ink>(&object.value))
                     ink = ink ? ink : i;
             }
             for (const auto& location : model::lists(p.objects)) {
                 for (const auto& paragraph : *location.list) {
                     if (const auto* i = paragraph.content.get_if<page::ink::Ink>()) {
                         ink = ink ? ink : i;
                     }
                 }
             }
             if (ink == nullptr || ink->strokes.empty()) return ops;
             // The stroke drawn is a copy of the last one, so it has a shape the drawing is known
             // to hold, under a new identity. It is copied rather than moved, as the page is
             // constant.
             auto drawn = ink->strokes.back();
             drawn.id = onestore::testing::sample_id(4444);
             // Adding and erasing go in one operation. With a single stroke the copy replaces its
             // own original, so the drawing does not end up empty.
             ops.push_back(PageOp{PageOp::Strokes{ink->id, {drawn}, {ink->strokes.front().id}}});
             return ops;
         }},
        {"style, list, tag and centring on the first text paragraph",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             if (o == nullptr) return ops;
             // The pointer stays valid because the page's paragraphs are not changed while the
             // operations are gathered.
             const page::PageParagraph* target = nullptr;
             for (const auto& paragraph : o->paragraphs) {
                 if (paragraph.content.holds<page::TextObject>()) {
                     target = &paragraph;
                     break;
                 }
             }
             if (target == nullptr) return ops;
             // The first style and the first tag the page defines.
             bool styled = false;
             bool tagged = false;
             for (const auto& [key, definition] : p.definitions) {
                 const auto& kind = definition.kind.value;
                 // The order of the tests matters: exchange marks the style as given and must run
                 // only for a definition that is really used. A style the paragraph already has is
                 // therefore skipped without using up the one chance. For a later style exchange
                 // returns true, and the test fails.
                 if (std::holds_alternative<document::Kind::Style>(kind) && target->style != key &&
                     !std::exchange(styled, true)) {
                     ops.push_back(PageOp{PageOp::Style{target->id, key, definition}});
                 } else if (std::holds_alternative<document::Kind::TagDefinition>(kind) &&
                            !std::exchange(tagged, true)) {
                     document::Tag tag;
                     tag.definition = key;
                     ops.push_back(PageOp{PageOp::Tags{target->id, {tag}, {{key, definition}}}});
                 }
             }
             // The list brings its own sample definition and the centring needs none, so both are
             // made even when the page defines no style and no tag.
             ops.push_back(PageOp{PageOp::List{target->id,
                                               {{onestore::testing::sample_id(4343),
                                                 onestore::testing::sample_list_definition()}}}});
             ops.push_back(
                 PageOp{PageOp::Paragraph{target->id, std::uint8_t{1}, {}, 12.0F, {}, {}, {}}});
             return ops;
         }},
        {"last paragraph moved to the top",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             if (o == nullptr) return ops;
             std::vector<ExGuid> top;
             // Only paragraphs without a parent count, so the one moved and the one it goes before
             // are both at the top of the outline. With two of them, the move swaps their order.
             for (const auto& paragraph : o->paragraphs) {
                 if (!paragraph.parent) top.push_back(paragraph.id);
             }
             if (top.size() < 2) return ops;
             // The identity in the last place is the paragraph to stand before, the same use as in
             // the moves of page objects above; without one, a move goes to the end.
             ops.push_back(PageOp{PageOp::Move{top.back(), o->id, top.front()}});
             return ops;
         }},
        {"new paragraphs with style, list and tag",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const auto* o = first_outline(p);
             if (o == nullptr || o->paragraphs.empty()) return ops;
             // The new paragraph copies the parent and level of the first one and so becomes its
             // sibling, wherever in the outline that lies.
             const auto& anchor = o->paragraphs.front();
             page::PageParagraph made;
             made.id = onestore::testing::sample_id(4600);
             made.parent = anchor.parent;
             made.level = anchor.level;
             made.content.value = page::TextObject{onestore::testing::sample_id(4601),
                                                   std::nullopt,
                                                   page::text::Paragraph::create("New one", {}),
                                                   {}};
             // A copy of the finished paragraph, so everything that must differ is replaced below:
             // its identity, its parent, its level, and the identity of the text inside. Two
             // objects would otherwise share one identity.
             page::PageParagraph child = made;
             child.id = onestore::testing::sample_id(4602);
             child.parent = made.id;
             child.level = made.level + 1;
             child.content.get<page::TextObject>().id = onestore::testing::sample_id(4603);
             // Comes first, because the operations after it name paragraphs that do not exist
             // until this one is applied. The parent stands before its child in the list.
             ops.push_back(PageOp{PageOp::Insert{o->id, anchor.id, {made, child}}});
             // Style, list and tag are spread over the two new paragraphs and bring sample
             // definitions, so the edit does not depend on what the page defines.
             ops.push_back(PageOp{PageOp::Style{child.id, onestore::testing::sample_id(4604),
                                                onestore::testing::sample_style_definition("h2")}});
             ops.push_back(PageOp{PageOp::List{made.id,
                                               {{onestore::testing::sample_id(4605),
                                                 onestore::testing::sample_list_definition()}}}});
             ops.push_back(PageOp{PageOp::Tags{made.id,
                                               {onestore::testing::sample_tag(7)},
                                               {{onestore::testing::sample_id(903),
                                                 onestore::testing::sample_tag_definition()}}}});
             return ops;
         }},
        {"a new outline",
         [](const Page& p) {
             page::Outline o;
             o.id = onestore::testing::sample_id(4700);
             o.layout.x = 72.0F;
             o.layout.y = 360.0F;
             for (std::uint32_t i = 0; i < 2; ++i) {
                 page::PageParagraph made;
                 // Two numbers for each round, one for the paragraph and one for its text: 4701
                 // and 4702, then 4703 and 4704.
                 made.id = onestore::testing::sample_id(4701 + 2 * i);
                 // Directly in the outline: its child level and the paragraph's own.
                 made.level = 2;
                 made.content.value = page::TextObject{onestore::testing::sample_id(4702 + 2 * i),
                                                       std::nullopt,
                                                       page::text::Paragraph::create("Added", {}),
                                                       {}};
                 o.paragraphs.push_back(std::move(made));
             }
             (void)p;
             // Nothing is taken from the page, so this edit fits every page, even one without an
             // outline.
             return std::vector<PageOp>{PageOp{PageOp::Add{page::PageObject{std::move(o)}, {}}}};
         }},
        {"a new picture, attached file and drawing",
         [](const Page& p) {
             const auto payload = [](std::vector<std::uint8_t> bytes) {
                 // The bytes move into a shared owner, which is handed over together with them, so
                 // the payload does not depend on the argument of this lambda, which ends with the
                 // call.
                 auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
                 return page::share_payload(owner, *owner);
             };
             page::Image image;
             image.id = onestore::testing::sample_id(4750);
             image.bytes = payload({0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 4, 5, 6});
             image.layout.x = 300.0F;
             image.layout.y = 200.0F;
             page::Attachment file;
             file.id = onestore::testing::sample_id(4751);
             file.filename = std::string("road.txt");
             file.bytes = payload({'r', 'o', 'a', 'd'});
             // The three objects share one horizontal position and differ in height: the picture
             // at 200, the file at 400 and the drawing at 500.
             file.layout.x = 300.0F;
             file.layout.y = 400.0F;
             page::ink::InkStroke pen;
             pen.id = onestore::testing::sample_id(4752);
             pen.points = {{10, 10}, {40, 25}, {72, 36}};
             pen.width = 2.0F;
             pen.height = 2.0F;
             page::ink::Ink drawing;
             drawing.id = onestore::testing::sample_id(4753);
             drawing.strokes = {pen};
             drawing.layout.x = 300.0F;
             drawing.layout.y = 500.0F;
             (void)p;
             // One operation for each object, as Add takes a single one; the order here is the
             // order in which they join the page.
             return std::vector<PageOp>{
                 PageOp{PageOp::Add{page::PageObject{std::move(image)}, {}}},
                 PageOp{PageOp::Add{page::PageObject{std::move(file)}, {}}},
                 PageOp{PageOp::Add{page::PageObject{std::move(drawing)}, {}}}};
         }},
        {"table row, column and cell",
         [](const Page& p) {
             std::vector<PageOp> ops;
             const page::Table* table = nullptr;
             for (const auto& location : model::lists(p.objects)) {
                 for (const auto& paragraph : *location.list) {
                     // Keeps the first table in list order; the check for null stops later ones
                     // from replacing it.
                     if (table == nullptr) table = paragraph.content.table();
                 }
             }
             if (table == nullptr || table->rows.empty()) return ops;
             // One counter runs through the row and all the cells, so no identity is given twice.
             // The row takes 4800, and each cell takes three: its own, its paragraph's and its
             // text's. The first cell has 4801 to 4803 and the second 4804 to 4806.
             std::uint32_t n = 4800;
             const auto new_cell = [&n] {
                 page::TableCell cell;
                 cell.id = onestore::testing::sample_id(n++);
                 page::PageParagraph made;
                 made.id = onestore::testing::sample_id(n++);
                 // A new cell and its new paragraph each hold their children one level down.
                 made.level = 2;
                 made.content.value = page::TextObject{onestore::testing::sample_id(n++),
                                                       std::nullopt,
                                                       page::text::Paragraph::create("cell", {}),
                                                       {}};
                 cell.paragraphs.push_back(std::move(made));
                 return cell;
             };
             page::TableRow added{onestore::testing::sample_id(n++), {}};
             // A row must bring one cell for each column the table has at this moment; the new
             // column comes only afterwards.
             for (std::size_t i = 0; i < table->columns.size(); ++i) {
                 added.cells.push_back(new_cell());
             }
             ops.push_back(PageOp{PageOp::Table{
                 table->id, TableEdit{TableEdit::Rows{table->rows.front().id, {added}}}}});
             std::vector<page::TableCell> column;
             // One cell more than the page's table has rows, because the row added by the
             // operation before is already there when the column arrives: 3 rows need 4 cells.
             // This is why the row must come before the column.
             for (std::size_t i = 0; i <= table->rows.size(); ++i) column.push_back(new_cell());
             ops.push_back(PageOp{PageOp::Table{
                 table->id, TableEdit{TableEdit::Column{1, 90.0F, std::move(column)}}}});
             // The cell is named by its identity and not by its place, so the row and the column
             // put in before do not shift the change onto another cell. It is the last cell of the
             // last row the page had.
             ops.push_back(PageOp{PageOp::Table{
                 table->id, TableEdit{TableEdit::Cell{
                                table->rows.back().cells.back().id, 0x00C0FFEEU, {4.5F, 4.5F}}}}});
             return ops;
         }},
        // Pictures and attached files.
        {"pictures moved, resized and retexted", picture_changes},
        {"files renamed, from elsewhere, with larger icons", file_changes},
        {"a picture and a file in new paragraphs",
         [](const Page& p) { return object_paragraphs(p); }},
        // Paragraphs leaving their outline, and a join onto an emptied line.
        {"a paragraph moved into another outline",
         [](const Page& p) { return moved_across(p, false); }},
        {"a paragraph moved into a table cell", [](const Page& p) { return moved_across(p, true); }},
        {"a paragraph joined onto an emptied one", joined_onto_emptied},
        {"pictures and files on the page tagged and put first", page_objects_tagged_and_moved},
    };
    return EDITS;
}

}  // namespace onestore::testing::real_edits
