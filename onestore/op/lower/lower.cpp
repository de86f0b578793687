#include "onestore/op/lower/lower.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "base/result/try.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/lower/common.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/op/table/validate.hpp"
#include "onestore/page/model_fields.hpp"

namespace onestore::op::lower {
namespace {

using page::Page;
using page::PageParagraph;

// Every comparison below is floating-point equality: a NaN equals nothing, itself included, as
// the page model's own equality has it.

// One comparison key per title object and unsupported page object, in printed form: floats
// print exactly, a NaN as NaN and −0 apart from 0, which is what this comparison wants.
std::vector<std::string> fixed_objects(const Page& page) {
    std::vector<std::string> keys;
    for (const auto& object : page.objects) {
        if (const auto* title = std::get_if<page::Title>(&object.value)) {
            // Appended piece by piece: GCC 12 warns of an overlap in `" " + text` at -O2.
            std::string key = "Title ";
            key.append(title->id.debug()).append(" date ");
            key.append(title->date ? title->date->debug() : std::string{"none"});
            key.append(" ").append(title->layout.debug());
            for (const auto& o : title->outlines) key.append(" ").append(o.id.debug());
            keys.push_back(std::move(key));
        } else if (const auto* other = std::get_if<page::Unsupported>(&object.value)) {
            keys.push_back(other->debug());
        }
    }
    std::ranges::sort(keys);
    return keys;
}

bool is_list_or_tag(const page::Definition& definition) {
    return std::holds_alternative<document::Kind::List>(definition.kind.value) ||
           std::holds_alternative<document::Kind::TagDefinition>(definition.kind.value);
}

[[nodiscard]] std::expected<void, OpError> same_outline(const page::Outline& before,
                                                        const page::Outline& after, bool title) {
    const bool kept = before.title == after.title && before.min_width == after.min_width &&
                      before.indents == after.indents && before.unsupported == after.unsupported &&
                      (!title || before.layout == after.layout);
    if (kept) return {};
    return refuse("Outline roles, indentation tables and title geometry cannot be edited");
}

[[nodiscard]] std::expected<void, OpError> same_table(const page::Table& before,
                                                      const page::Table& after) {
    if (before.id != after.id || !(before.layout == after.layout)) {
        return refuse("Table identity and layout cannot be edited");
    }
    std::map<ExGuid, const page::TableCell*> cells;
    for (const auto& row : before.rows) {
        for (const auto& cell : row.cells) cells.emplace(cell.id, &cell);
    }
    for (const auto& row : after.rows) {
        for (const auto& cell : row.cells) {
            const auto found = cells.find(cell.id);
            if (found == cells.end()) continue;
            if (!(found->second->layout == cell.layout) ||
                !(found->second->unsupported == cell.unsupported)) {
                return refuse("Cell layout cannot be edited");
            }
        }
    }
    return {};
}

[[nodiscard]] std::expected<void, OpError> same_paragraph(const PageParagraph& before,
                                                          const PageParagraph& after) {
    const bool text = after.content.holds<page::TextObject>();
    if ((!text && before.style != after.style) || !(before.format == after.format)) {
        return refuse("Paragraph styles and paragraph formatting cannot be edited");
    }
    if (before.content.value.index() != after.content.value.index()) {
        return refuse("Paragraph content type cannot change");
    }
    if (const auto* text_after = after.content.get_if<page::TextObject>()) {
        if (before.content.get<page::TextObject>().date_field != text_after->date_field) {
            return refuse("Text fields cannot be edited");
        }
    } else if (const auto* table_after = after.content.table()) {
        return same_table(*before.content.table(), *table_after);
    } else if (const auto* image_after = after.content.get_if<page::Image>()) {
        const auto& image_before = before.content.get<page::Image>();
        if (auto fixed = as_op(content::picture_fixed_fields(image_before, *image_after)); !fixed) {
            return fixed;
        }
        if (!(image_before.layout.x == image_after->layout.x) ||
            !(image_before.layout.y == image_after->layout.y)) {
            return refuse("A paragraph picture has no position of its own");
        }
    } else if (const auto* file_after = after.content.get_if<page::Attachment>()) {
        if (before.content.get<page::Attachment>().id != file_after->id) {
            return refuse("Attachment identity cannot change");
        }
    } else if (const auto* ink_after = after.content.get_if<page::ink::Ink>()) {
        if (before.content.get<page::ink::Ink>().id != ink_after->id) {
            return refuse("Ink identity cannot change");
        }
    } else if (const auto* other_after = after.content.get_if<page::Unsupported>()) {
        if (before.content.get<page::Unsupported>() != *other_after) {
            return refuse("Paragraph content type cannot change");
        }
    }
    return {};
}

// An outline page holding only `paragraphs`, as the editor's one-outline lowering compares.
Page outline_page(const ExGuid& outline, const page::Definitions& definitions,
                  std::span<const PageParagraph> paragraphs) {
    Page page;
    page.margin_origin = page::Point{0, 0};
    page.definitions = definitions;
    page::Outline o;
    o.id = outline;
    o.paragraphs.assign(paragraphs.begin(), paragraphs.end());
    page.objects.push_back(page::PageObject{std::move(o)});
    // The title a page without a title object takes, which text operations renew.
    model::retitle(page, std::nullopt);
    // The page's definitions that only other outlines name would go with the first operation
    // and the result would differ from the after page in them alone.
    model::prune(page);
    return page;
}

// The paragraphs both lists hold alike at their start and end, which `lower` leaves out when
// doing so cannot change the result: the rest keeps its identities, parents, levels and list
// entries in order, so no operation reaches past it, and the lists form trees the views accept.
struct Trim {
    std::size_t prefix = 0;
    std::size_t suffix = 0;
};

// The identities of `list` (its paragraphs', cells' and nested paragraphs' at any depth) appended
// to `all`: a top-level paragraph with its position, counted from `base`, others as `NESTED`.
// Fails when a paragraph in a cell names a parent.
constexpr std::size_t NESTED = std::numeric_limits<std::size_t>::max();
using Held = std::pair<ExGuid, std::size_t>;

bool collect_ids(std::span<const PageParagraph> list, std::size_t base, std::vector<Held>& all) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        const PageParagraph& p = list[i];
        all.emplace_back(p.id, base + i);
        if (!p.content.is_table()) continue;
        for (const auto* nested : View::documents(std::span{&p, 1})) {
            if (nested == &p) continue;
            if (nested->parent) return false;
            all.emplace_back(nested->id, NESTED);
        }
        std::vector<const page::Table*> tables{p.content.table()};
        while (!tables.empty()) {
            const page::Table* table = tables.back();
            tables.pop_back();
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) {
                    all.emplace_back(cell.id, NESTED);
                    for (const auto& q : cell.paragraphs) {
                        if (const auto* t = q.content.table()) tables.push_back(t);
                    }
                }
            }
        }
    }
    return true;
}

// Sorts `all`; false when an identity repeats.
bool sorted_unique(std::vector<Held>& all) {
    std::ranges::sort(all, {}, &Held::first);
    return std::ranges::adjacent_find(all, {}, &Held::first) == all.end();
}

// Whether `list` holds each identity once (the outline's, paragraphs' and cells' at any depth)
// and names only parents that precede, or that it does not hold; paragraphs in cells name none.
bool plain_tree(const ExGuid& outline, std::span<const PageParagraph> list) {
    // Sorted vectors rather than sets: this runs on every keystroke and allocates twice.
    std::vector<Held> all{{outline, NESTED}};
    all.reserve(list.size() * 2);
    if (!collect_ids(list, 0, all) || !sorted_unique(all)) return false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (!list[i].parent) continue;
        const auto found = std::ranges::lower_bound(all, *list[i].parent, {}, &Held::first);
        // A parent outside the list is one the partial view records; one inside must precede.
        if (found != all.end() && found->first == *list[i].parent && found->second >= i) {
            return false;
        }
    }
    return true;
}

// Whether `page` holds each identity once (its objects', outlines', paragraphs' and cells') and
// every named parent precedes its paragraph in the same list: then the full view of the page
// accepts it, whatever part of its outlines a trimmed copy leaves out.
bool page_tree(const Page& page) {
    std::vector<Held> all;
    std::vector<std::pair<std::span<const PageParagraph>, std::size_t>> lists;
    std::size_t position = 0;
    bool plain = true;
    const auto add = [&](const page::Outline& o) {
        lists.emplace_back(o.paragraphs, position);
        plain = plain && collect_ids(o.paragraphs, position, all);
        position += o.paragraphs.size();
    };
    for (const auto& object : page.objects) {
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                all.emplace_back(value.id, NESTED);
                if constexpr (std::is_same_v<T, page::Title>) {
                    for (const auto& o : value.outlines) {
                        all.emplace_back(o.id, NESTED);
                        add(o);
                    }
                } else if constexpr (std::is_same_v<T, page::Outline>) {
                    add(value);
                }
            },
            object.value);
    }
    if (!plain || !sorted_unique(all)) return false;
    for (const auto& [list, start] : lists) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!list[i].parent) continue;
            const auto found = std::ranges::lower_bound(all, *list[i].parent, {}, &Held::first);
            if (found == all.end() || found->first != *list[i].parent || found->second < start ||
                found->second >= start + i) {
                return false;
            }
        }
    }
    return true;
}

// `trees_checked`: the caller has found both lists plain trees already.
std::optional<Trim> trim(const ExGuid& outline, std::span<const PageParagraph> before,
                         std::span<const PageParagraph> after, bool trees_checked = false) {
    const std::size_t shorter = std::min(before.size(), after.size());
    Trim t;
    while (t.prefix < shorter && before[t.prefix] == after[t.prefix]) ++t.prefix;
    while (t.suffix < shorter - t.prefix &&
           before[before.size() - 1 - t.suffix] == after[after.size() - 1 - t.suffix]) {
        ++t.suffix;
    }
    if (before.size() != after.size()) return std::nullopt;
    for (std::size_t i = t.prefix; i + t.suffix < before.size(); ++i) {
        const auto& b = before[i];
        const auto& a = after[i];
        if (b.id != a.id || b.parent != a.parent || b.level != a.level ||
            !std::ranges::equal(b.lists, a.lists)) {
            return std::nullopt;
        }
    }
    // Tables left out must pass the table checks of the validation, which sees only the rest;
    // the ends are alike in both lists.
    const auto bad_table = [](const PageParagraph& p) {
        const auto* table = p.content.table();
        return table != nullptr && !table::validate_table(*table);
    };
    if (std::ranges::any_of(after.first(t.prefix), bad_table) ||
        std::ranges::any_of(after.last(t.suffix), bad_table)) {
        return std::nullopt;
    }
    if (!trees_checked && (!plain_tree(outline, before) || !plain_tree(outline, after))) {
        return std::nullopt;
    }
    return t;
}

// The two pages with every outline cut to the paragraphs between those both hold alike at its
// start and end, where `trim` allows it; an outline alike throughout keeps its first paragraph,
// since an outline needs one. None when the pages do not pair object for object.
struct Narrowed {
    Page before;
    Page after;
};

const ExGuid& id_of(const page::PageObject& object) {
    return std::visit([](const auto& value) -> const ExGuid& { return value.id; }, object.value);
}

// `outline` holding only its first `lead` paragraphs and the `count` from `start`.
page::Outline window_of(const page::Outline& outline, std::size_t lead, std::size_t start,
                        std::size_t count) {
    page::Outline out = page::fields::without_children(outline);
    const auto at = [&](std::size_t i) {
        return outline.paragraphs.begin() + static_cast<std::ptrdiff_t>(i);
    };
    if (lead >= start) {
        out.paragraphs.assign(at(0), at(std::max(lead, start + count)));
    } else {
        out.paragraphs.reserve(lead + count);
        out.paragraphs.assign(at(0), at(lead));
        out.paragraphs.insert(out.paragraphs.end(), at(start), at(start + count));
    }
    return out;
}

// How many paragraphs of `list` lead up to the first that gives the page its automatic title:
// a narrowed page keeps them, so that its automatic title stays the whole page's.
std::size_t title_lead(std::span<const PageParagraph> list, bool rtl) {
    std::size_t i = 0;
    while (i < list.size() && !model::automatic::first(list[i], rtl)) ++i;
    return std::min(i + 1, list.size());
}

std::optional<Narrowed> narrow(const Page& before, const Page& after) {
    if (before.objects.size() != after.objects.size()) return std::nullopt;
    if (!page_tree(before) || !page_tree(after)) return std::nullopt;
    Narrowed out{page::fields::without_children(before), page::fields::without_children(after)};
    bool cut = false;
    for (std::size_t i = 0; i < before.objects.size(); ++i) {
        const auto& b = before.objects[i];
        const auto& a = after.objects[i];
        if (b.value.index() != a.value.index() || id_of(b) != id_of(a)) return std::nullopt;
        const auto* ob = std::get_if<page::Outline>(&b.value);
        const auto* oa = std::get_if<page::Outline>(&a.value);
        // Group levels name paragraphs a window may leave out.
        if (ob == nullptr || !ob->grouped.empty() || !oa->grouped.empty()) {
            out.before.objects.push_back(b);
            out.after.objects.push_back(a);
            continue;
        }
        // The page trees hold each outline's plain tree.
        const auto t = trim(ob->id, ob->paragraphs, oa->paragraphs, true);
        if (!t) return std::nullopt;
        std::size_t start = t->prefix;
        std::size_t count = ob->paragraphs.size() - t->prefix - t->suffix;
        if (count == 0 && !ob->paragraphs.empty()) {
            start = 0;
            count = 1;
        }
        const std::size_t lead = title_lead(ob->paragraphs, before.rtl);
        auto kept = window_of(*ob, lead, start, count);
        cut = cut || kept.paragraphs.size() < ob->paragraphs.size();
        out.before.objects.push_back(page::PageObject{std::move(kept)});
        out.after.objects.push_back(page::PageObject{window_of(*oa, lead, start, count)});
    }
    if (!cut) return std::nullopt;
    // The definitions only left-out paragraphs name would go with the first operation.
    model::prune(out.before);
    model::prune(out.after);
    return out;
}

// The operations of `lower_page` found on the narrowed pages, when applied to `before` they
// give `after` exactly; none otherwise, and the whole pages decide.
std::optional<std::vector<PageOp>> lower_narrowed(const Page& before, const Page& after) {
    const auto narrowed = narrow(before, after);
    if (!narrowed) return std::nullopt;
    // Parents may lie in the paragraphs left out, which the partial views accept.
    auto before_view = View::make(narrowed->before, true);
    if (!before_view) return std::nullopt;
    auto after_view = View::make(narrowed->after, true);
    if (!after_view) return std::nullopt;
    auto ops = Lowering::run(narrowed->before, narrowed->after, *before_view, *after_view);
    if (!ops) return std::nullopt;
    Page check = before;
    for (const auto& op : *ops) {
        if (!model::apply(check, op)) return std::nullopt;
    }
    if (!(check == after)) return std::nullopt;
    return std::move(*ops);
}

}  // namespace

std::expected<void, OpError> validate(const Page& before, const Page& after,
                                      const View& before_view, const View& after_view) {
    if (!(before.margin_origin == after.margin_origin)) {
        return refuse("Page margins cannot be edited");
    }
    for (const auto& [id, definition] : after.definitions) {
        const auto found = before.definitions.find(id);
        if (found == before.definitions.end() || found->second == definition) continue;
        if (!is_list_or_tag(definition)) return refuse("Style definitions cannot be edited");
    }
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        if (const auto* table = paragraph->content.table()) {
            if (auto shape = as_op(table::validate_table(*table)); !shape) return shape;
        }
    }
    if (fixed_objects(before) != fixed_objects(after)) {
        return refuse("Titles and unsupported objects cannot be edited through the page model");
    }
    for (const auto& [id, outline] : after_view.outlines) {
        if (outline->paragraphs.empty()) {
            return refuse("An outline needs a paragraph; remove the outline instead");
        }
        const auto found = before_view.outlines.find(id);
        if (found == before_view.outlines.end()) continue;
        if (auto same = same_outline(*found->second, *outline, after_view.titles.contains(id));
            !same) {
            return same;
        }
    }
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const auto found = before_view.paragraphs.find(id);
        if (found == before_view.paragraphs.end()) continue;
        if (auto same = same_paragraph(*found->second, *paragraph); !same) return same;
    }
    return {};
}

std::expected<const View*, OpError> Lowering::working_view(bool partial) {
    if (ops.empty() && before_index != nullptr && before_index->partial == partial) {
        return before_index;
    }
    if (!cached_view || cached_view->partial != partial) {
        ASSIGN_OR_RETURN(auto made, View::make(working_page, partial));
        cached_view = std::move(made);
    }
    return &*cached_view;
}

std::expected<void, OpError> Lowering::emit(PageOp op) {
    cached_view.reset();
    if (auto applied = model::apply(working_page, op); !applied) {
        return refuse(applied.error().message());
    }
    ops.push_back(std::move(op));
    return {};
}

std::expected<void, OpError> Lowering::emit_all(std::vector<PageOp> batch) {
    for (auto& op : batch) {
        if (auto emitted = emit(std::move(op)); !emitted) return emitted;
    }
    return {};
}

namespace {

[[nodiscard]] std::expected<std::vector<PageOp>, OpError> run_stages(
    Lowering& lowering, const Page& before, const Page& after, const View& before_view,
    const View& after_view) {
    lowering.before_index = &before_view;
    ASSIGN_OR_RETURN(auto split, lowering.split_and_join(before_view, after_view));
    std::expected<void, OpError> done = lowering.place_page(before_view, after_view);
    if (done) done = lowering.place(before_view, after_view, split.working_children);
    if (done) {
        split.joined.insert(lowering.joined_later.begin(), lowering.joined_later.end());
        done = lowering.deletion(before_view, after_view, split.joined);
    }
    if (done) done = lowering.levels(after_view);
    if (done) done = lowering.equations(after_view);
    if (done) done = lowering.date(before, after);
    if (done) done = lowering.text(after_view);
    if (done) done = lowering.styles(after.definitions, after_view);
    if (done) done = lowering.lists(after.definitions, after_view);
    if (done) done = lowering.tags(after.definitions, after_view);
    if (done) done = lowering.media(after_view);
    if (done) done = lowering.paragraph_formatting(after_view);
    if (done) done = lowering.formatting(before_view, after_view);
    if (done) done = lowering.layout(before_view, after_view);
    if (!done) return std::unexpected(done.error());
    // Whatever the stages leave unexpressed must not pass for success: the operations have to
    // give the after page.
    if (!(lowering.working_page == after)) {
        return refuse("The page changed in a way page operations cannot express");
    }
    return std::move(lowering.ops);
}

}  // namespace

std::expected<std::vector<PageOp>, OpError> Lowering::run(const Page& before, const Page& after,
                                                          const View& before_view,
                                                          const View& after_view) {
    RETURN_IF_ERROR(validate(before, after, before_view, after_view));
    Lowering lowering{before, {}, {}};
    auto first = run_stages(lowering, before, after, before_view, after_view);
    if (first || !lowering.typed_after_join_seen) return first;
    Lowering again{before, {}, {}};
    again.typed_after_joins = true;
    auto second = run_stages(again, before, after, before_view, after_view);
    if (!second) return first;
    return second;
}

std::expected<std::vector<PageOp>, OpError> lower_page(const Page& before, const Page& after) {
    // A keystroke changes one paragraph of many: the paragraphs every outline shares at its ends
    // are left out of the indexes and stages when that cannot change the result.
    if (auto ops = lower_narrowed(before, after)) return std::move(*ops);
    return lower_whole_page(before, after);
}

std::expected<std::vector<PageOp>, OpError> lower_whole_page(const Page& before,
                                                             const Page& after) {
    ASSIGN_OR_RETURN(auto before_view, View::make(before, false));
    ASSIGN_OR_RETURN(auto after_view, View::make(after, false));
    return Lowering::run(before, after, before_view, after_view);
}

std::expected<std::vector<PageOp>, OpError> lower(const ExGuid& outline,
                                                  const page::Definitions& definitions,
                                                  std::span<const PageParagraph> before,
                                                  std::span<const PageParagraph> after) {
    // A keystroke changes one paragraph of many: only what lies between the paragraphs both
    // lists share at their ends is indexed and compared.
    if (const auto t = trim(outline, before, after)) {
        const std::size_t window = before.size() - t->prefix - t->suffix;
        if (window == 0 && !before.empty()) return std::vector<PageOp>{};
        if (window != 0) {
            before = before.subspan(t->prefix, window);
            after = after.subspan(t->prefix, window);
        }
    }
    const Page before_page = outline_page(outline, definitions, before);
    const Page after_page = outline_page(outline, definitions, after);
    ASSIGN_OR_RETURN(auto before_view, View::make(before_page, true));
    ASSIGN_OR_RETURN(auto after_view, View::make(after_page, true));
    return Lowering::run(before_page, after_page, before_view, after_view);
}

}  // namespace onestore::op::lower
