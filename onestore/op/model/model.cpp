/*
 * Finds things on a page by identity and carries out operations on it. A lookup lists the address
 * of each paragraph list, tests the paragraphs in that order and gives back indices, which
 * `list_at` turns into a changeable list when an operation is ready to write. `apply` picks the
 * `arms::run` overload for the operation's type and, once that succeeds, drops the definitions
 * nothing names any more. Addresses and pointers handed out here describe the page as it stood, so
 * a change to its structure calls for a new lookup.
 */
#include "onestore/op/model/model.hpp"

#include <algorithm>
#include <variant>

#include "base/invariant/invariant.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model {

using revisions::ExGuid;
using store::Kind;
using store::EditKind;

namespace {

// The paragraphs of the object at `location.object` that the location starts from.
const Paragraphs& owner_list(const Objects& objects, const ListLocation& location) {
    // The checks here and in `step_into` treat an address that doesn't fit as a programming error
    // and not as a refusal, so a location must be used on the page it was made from, before
    // objects, rows or cells move.
    quillmere_invariant(location.object < objects.size(), "a list location names a page object");
    const auto& value = objects[location.object].value;
    if (location.owner == ListLocation::Owner::Outline) {
        const auto* outline = std::get_if<page::Outline>(&value);
        quillmere_invariant(outline != nullptr, "an outline location names an outline object");
        return outline->paragraphs;
    }
    const auto* title = std::get_if<page::Title>(&value);
    quillmere_invariant(title != nullptr, "a title location names a title object");
    quillmere_invariant(location.title_outline < title->outlines.size(),
                        "a title location names one of its outlines");
    return title->outlines[location.title_outline].paragraphs;
}

// The cell one step down from `list`.
const page::TableCell& step_into(const Paragraphs& list, const CellStep& step) {
    quillmere_invariant(step.paragraph < list.size(), "a cell path names a paragraph of its list");
    const page::Table* table = list[step.paragraph].content.table();
    quillmere_invariant(table != nullptr, "a cell path steps through a table");
    quillmere_invariant(step.row < table->rows.size(), "a cell path names a row of its table");
    const auto& row = table->rows[step.row];
    quillmere_invariant(step.cell < row.cells.size(), "a cell path names a cell of its row");
    return row.cells[step.cell];
}

// Appends the locations of the list `location` and of the cells below it.
void add_list(ListLocation location, const Paragraphs& paragraphs, std::vector<ListLocation>& out) {
    // Only here is `list` set, so callers fill in the owner, indices and container and leave the
    // pointer alone.
    location.list = &paragraphs;
    out.push_back(location);
    // Not out.back(): the cells' locations grow `out` under it.
    lists::cells(location, paragraphs, out);
}

// Visits every paragraph of every list in document order until `visit` returns true; gives the
// location and index of that paragraph.
template <class Visit>
std::optional<Found> first_paragraph(const Objects& objects, Visit&& visit) {
    // The addresses of the whole page are gathered before the first test, so even an early match
    // costs a full walk. Code that needs several paragraphs does better to walk `lists` once.
    for (auto& location : lists(objects)) {
        const Paragraphs& list = *location.list;
        for (std::size_t i = 0; i < list.size(); ++i) {
            // Moving the location out is fine because the vector is a temporary of this call, and
            // `list` refers to the page's own paragraphs, not to the location.
            if (visit(list[i])) return Found{std::move(location), i};
        }
    }
    return std::nullopt;
}

// The tags of a page object or paragraph content that carries them.
template <class Value>
std::span<const document::Tag> tags_of(const Value& value) {
    // The span points into `value`, so it lasts only as long as the content stays unchanged.
    // Content of another kind, such as ink, gives an empty span.
    if (const auto* text = value.template get_if<page::TextObject>()) return text->tags.span();
    if (const auto* table = value.table()) return table->tags;
    if (const auto* image = value.template get_if<page::Image>()) return image->tags.span();
    if (const auto* file = value.template get_if<page::Attachment>()) return file->tags.span();
    return {};
}

// A picture or attached file, by the two phases of `image_mut`.
template <class T>
[[nodiscard]] std::expected<T*, store::Error> object_mut(Objects& objects, const ExGuid& id,
                                                         Kind other, Kind missing) {
    // First phase: the page's own objects. An identity that matches an object of another kind
    // refuses with `other` at once, and the paragraphs are not searched.
    for (auto& object : objects) {
        const ExGuid own = std::visit([](const auto& held) { return held.id; }, object.value);
        if (own != id) continue;
        if (auto* found = std::get_if<T>(&object.value)) return found;
        return arms::refuse(other);
    }
    // Second phase: paragraph content. Kind and identity are tested together here, so content of
    // another kind with this identity is passed over and the search ends in `missing`.
    const auto found = first_paragraph(objects, [&](const page::PageParagraph& p) {
        const T* held = p.content.get_if<T>();
        return held != nullptr && held->id == id;
    });
    if (!found) return arms::refuse(missing);
    return list_at(objects, found->first)[found->second].content.template get_if<T>();
}

}  // namespace

// Recurses by way of `add_list`, which calls back here for each cell. For a table in paragraph 2
// with one row of two cells, it appends {2, 0, 0}, then everything nested in that cell, then {2,
// 0, 1}. `parent` must not be an element of `out`, since growing the vector would leave the
// reference dangling.
void lists::cells(const ListLocation& parent, const Paragraphs& paragraphs,
                  std::vector<ListLocation>& out) {
    for (std::size_t p = 0; p < paragraphs.size(); ++p) {
        const page::Table* table = paragraphs[p].content.table();
        if (table == nullptr) continue;
        for (std::size_t r = 0; r < table->rows.size(); ++r) {
            const auto& cells = table->rows[r].cells;
            for (std::size_t c = 0; c < cells.size(); ++c) {
                ListLocation location;
                location.owner = parent.owner;
                location.title_outline = parent.title_outline;
                location.object = parent.object;
                location.cells = parent.cells;
                // A cell's path is its parent's path plus one step, so the length of `cells` is
                // the nesting depth.
                location.cells.push_back(CellStep{p, r, c});
                location.container = cells[c].id;
                add_list(std::move(location), cells[c].paragraphs, out);
            }
        }
    }
}

// Outlines give one list each and titles one for each of their outlines, every one followed by its
// cells' lists. Page objects of other kinds add nothing, so code that needs page-level pictures or
// files has to visit `objects` as well.
std::vector<ListLocation> lists(const Objects& objects) {
    std::vector<ListLocation> out;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const auto& value = objects[i].value;
        if (const auto* outline = std::get_if<page::Outline>(&value)) {
            ListLocation location;
            location.object = i;
            location.container = outline->id;
            add_list(std::move(location), outline->paragraphs, out);
        } else if (const auto* title = std::get_if<page::Title>(&value)) {
            for (std::size_t k = 0; k < title->outlines.size(); ++k) {
                ListLocation location;
                location.owner = ListLocation::Owner::TitleOutline;
                location.title_outline = k;
                location.object = i;
                location.container = title->outlines[k].id;
                add_list(std::move(location), title->outlines[k].paragraphs, out);
            }
        }
    }
    return out;
}

Paragraphs& list_at(Objects& objects, const ListLocation& location) {
    // Resolved from the indices alone; `location.list` is not read, so a stale pointer there does
    // no harm as long as the indices still fit.
    const Paragraphs* list = &owner_list(objects, location);
    // A path {2, 0, 1} goes to the third paragraph's table, its first row and second cell, and
    // ends at that cell's paragraphs. An empty path leaves the owner's own list.
    for (const auto& step : location.cells) list = &step_into(*list, step).paragraphs;
    // Every step above went through the page's own objects, which the caller may change.
    return const_cast<Paragraphs&>(*list);
}

std::optional<Found> find(const Objects& objects, const ExGuid& id) {
    return first_paragraph(objects, [&](const page::PageParagraph& p) { return p.id == id; });
}

const page::PageParagraph* paragraph(const Objects& objects, const ExGuid& id) {
    const auto found = find(objects, id);
    if (!found) return nullptr;
    // The stored pointer can be used directly because nothing has changed since `find` filled it
    // in. The result points into the page and ends with the next change to that list.
    return &(*found->first.list)[found->second];
}

std::expected<page::PageParagraph*, store::Error> paragraph_mut(Objects& objects,
                                                                const ExGuid& id) {
    // The search runs on the const page; only the address it finds is then resolved to a
    // changeable paragraph.
    const auto found = find(objects, id);
    if (!found) return arms::refuse(EditKind::ParagraphIsNotOnThePage);
    return &list_at(objects, found->first)[found->second];
}

std::optional<Found> text_holder(const Objects& objects, const ExGuid& id) {
    return first_paragraph(objects, [&](const page::PageParagraph& p) {
        const auto* text = p.content.get_if<page::TextObject>();
        return text != nullptr && text->id == id;
    });
}

std::expected<page::text::Paragraph*, store::Error> text_mut(Objects& objects, const ExGuid& id) {
    const auto found = text_holder(objects, id);
    if (!found) return arms::refuse(EditKind::TextIsNotOnThePage);
    auto* text = list_at(objects, found->first)[found->second].content.get_if<page::TextObject>();
    // The same content was tested by `text_holder` just before, so a null here would mean that the
    // address led to a different paragraph.
    quillmere_invariant(text != nullptr, "a text holder holds text");
    return &text->text;
}

std::expected<page::Image*, store::Error> image_mut(Objects& objects, const ExGuid& id) {
    return object_mut<page::Image>(objects, id, EditKind::SelectAPicture,
                                   EditKind::PictureIsNotOnThePage);
}

std::expected<page::Attachment*, store::Error> attachment_mut(Objects& objects, const ExGuid& id) {
    return object_mut<page::Attachment>(objects, id, EditKind::SelectAnAttachment,
                                        EditKind::AttachmentIsNotOnThePage);
}

// Tables are looked for in paragraphs only, so there is no wrong-kind refusal as there is for
// pictures and files.
std::expected<page::Table*, store::Error> table_mut(Objects& objects, const ExGuid& id) {
    const auto found = first_paragraph(objects, [&](const page::PageParagraph& p) {
        const page::Table* held = p.content.table();
        return held != nullptr && held->id == id;
    });
    if (!found) return arms::refuse(EditKind::TableIsNotOnThePage);
    return list_at(objects, found->first)[found->second].content.table();
}

const page::Table* table(const Objects& objects, const ExGuid& id) {
    const auto found = first_paragraph(objects, [&](const page::PageParagraph& p) {
        const page::Table* held = p.content.table();
        return held != nullptr && held->id == id;
    });
    if (!found) return nullptr;
    return (*found->first.list)[found->second].content.table();
}

std::vector<ExGuid> identities(std::span<const page::PageParagraph> paragraphs) {
    std::vector<ExGuid> out;
    // A lambda can't name itself, so it is passed to itself as `self` to descend into the cells.
    const auto add = [&](auto& self, std::span<const page::PageParagraph> run) -> void {
        for (const auto& p : run) {
            out.push_back(p.id);
            // A table is followed by each row, and each row by its cells with their paragraphs,
            // before the list entries of the paragraph that holds it. A one-cell table thus gives
            // paragraph, table, row, cell, the cell's contents, then the outer list entries.
            if (const page::Table* table = p.content.table()) {
                out.push_back(table->id);
                for (const auto& row : table->rows) {
                    out.push_back(row.id);
                    for (const auto& cell : row.cells) {
                        out.push_back(cell.id);
                        self(self, cell.paragraphs);
                    }
                }
            } else if (const auto* ink = p.content.get_if<page::ink::Ink>()) {
                out.push_back(ink->id);
                for (const auto& stroke : ink->strokes) out.push_back(stroke.id);
            } else {
                // The visitor is compiled for each kind of content, so the table box has to be
                // excluded at compile time; its identities were taken in the first branch.
                p.content.visit([&](const auto& held) {
                    if constexpr (!std::is_same_v<std::decay_t<decltype(held)>,
                                                  page::ParagraphContent::TableBox>) {
                        out.push_back(held.id);
                    }
                });
            }
            out.insert(out.end(), p.lists.begin(), p.lists.end());
        }
    };
    add(add, paragraphs);
    return out;
}

// Marks and sweeps: `named` has one flag for each definition, at the same index, and whatever
// stays false is dropped. A new place on the page that can name a definition must be visited here
// too, or its definitions vanish after the next operation.
void prune(page::Page& page) {
    if (page.definitions.empty()) return;
    std::vector<bool> named(page.definitions.size(), false);
    const auto begin = page.definitions.begin();
    const auto name = [&](const ExGuid& id) {
        const auto at = page.definitions.find(id);
        // An identity with no definition on the page is passed over, so a dangling name does not
        // fail the operation.
        if (at != page.definitions.end()) named[static_cast<std::size_t>(at - begin)] = true;
    };
    const auto name_tags = [&](std::span<const document::Tag> tags) {
        for (const auto& tag : tags) {
            if (tag.definition) name(*tag.definition);
        }
    };
    for (const auto& location : lists(page.objects)) {
        for (const auto& p : *location.list) {
            for (const auto& list : p.lists) name(list);
            if (p.style) name(*p.style);
            name_tags(p.tags.span());
            name_tags(tags_of(p.content));
        }
    }
    // `lists` reaches only paragraphs, so tags on pictures and files that stand directly on the
    // page are gathered separately.
    for (const auto& object : page.objects) {
        if (const auto* image = std::get_if<page::Image>(&object.value)) {
            name_tags(image->tags.span());
        } else if (const auto* file = std::get_if<page::Attachment>(&object.value)) {
            name_tags(file->tags.span());
        }
    }
    // When everything is still named, the definitions are left alone and not rebuilt.
    if (std::ranges::all_of(named, [](bool n) { return n; })) return;
    std::vector<page::Definitions::value_type> kept;
    kept.reserve(page.definitions.size());
    for (std::size_t i = 0; i < named.size(); ++i) {
        // Walking in index order keeps the entries sorted, which `from_sorted` relies on. The
        // moved-from entries left behind are replaced as a whole right after the loop.
        if (named[i]) kept.push_back(std::move(page.definitions.begin()[static_cast<long>(i)]));
    }
    page.definitions = page::Definitions::from_sorted(std::move(kept));
}

std::expected<void, store::Error> interpret(page::Page& page, const PageOp& op) {
    // Overload resolution on the held type picks the arm, so a new kind of operation without a
    // matching `run` fails to compile here.
    return std::visit([&](const auto& held) { return arms::run(page, held); }, op.value);
}

std::expected<void, store::Error> apply(page::Page& page, const PageOp& op) {
    auto done = interpret(page, op);
    if (!done) return done;
    prune(page);
    return {};
}

namespace arms {

Result run(page::Page& page, const PageOp::Color& op) {
    page.color = op.value;
    return {};
}

// Zero, negative and NaN spacing all fail the comparison; the page then ends up without rule lines
// and the operation still succeeds.
Result run(page::Page& page, const PageOp::RuleLines& op) {
    // Lines without a positive spacing between them are none, as the file reads them.
    page.rule_lines = op.value && op.value->spacing > 0.0F ? op.value : std::nullopt;
    return {};
}

}  // namespace arms

}  // namespace onestore::op::model
