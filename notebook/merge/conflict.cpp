#include "notebook/merge/conflict.hpp"

#include <algorithm>
#include <concepts>
#include <type_traits>
#include <iterator>
#include <utility>
#include <variant>
#include <vector>

#include "notebook/merge/index.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/pages/edit.hpp"

namespace notebook::merge {

namespace {

using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::page::Page;
using onestore::pages::PageCreation;

// A page copy's failure, in the terms the section's own page copies report it:
// the random source's, or a page the copy cannot carry. The store's errors have
// no sentences for copies.
[[nodiscard]] Error copy_failed(const onestore::page::CopyError& error) {
    if (error.kind == onestore::page::CopyError::Kind::Random) {
        return Error::io(Sentence::RandomFailed);
    }
    return Error::io(IoKind::InvalidData, std::string(error.message()));
}

// Drops the outline groups of a paragraph list and of the table cells under it.
void ungroup(std::vector<onestore::page::PageParagraph>& paragraphs) {
    for (auto& paragraph : paragraphs) {
        auto* table = paragraph.content.table();
        if (table == nullptr) continue;
        for (auto& row : table->rows) {
            for (auto& cell : row.cells) {
                cell.grouped = {};
                ungroup(cell.paragraphs);
            }
        }
    }
}

// The page as a copy can carry it: without its unsupported page objects, and with its outline
// groups dropped. A paragraph's level already counts the groups it stood in, so the text keeps its
// indentation; a kept page that lost its groups beats a page lost whole.
Page supported(const Page& page) {
    Page copy = page;
    std::erase_if(copy.objects, [](const onestore::page::PageObject& object) {
        return std::holds_alternative<onestore::page::Unsupported>(object.value);
    });
    const auto flatten = [](onestore::page::Outline& outline) {
        outline.grouped = {};
        ungroup(outline.paragraphs);
    };
    for (auto& object : copy.objects) {
        if (auto* outline = std::get_if<onestore::page::Outline>(&object.value)) flatten(*outline);
        if (auto* title = std::get_if<onestore::page::Title>(&object.value)) {
            for (auto& outline : title->outlines) flatten(outline);
        }
    }
    return copy;
}

[[nodiscard]] std::expected<PageCreation, Error> creation_for(const Page& page,
                                                              std::optional<ExGuid> before,
                                                              std::string_view author,
                                                              const std::optional<Guid>& space) {
    auto creation = PageCreation::create(before, title_of(page), std::string(author));
    if (!creation) return std::unexpected(Error::document(creation.error()));
    if (!space) return std::move(*creation);
    auto placed = std::move(*creation).in_space(*space);
    if (!placed) return std::unexpected(Error::document(placed.error()));
    if (auto valid = placed->validate(); !valid) {
        return std::unexpected(Error::document(valid.error()));
    }
    return std::move(*placed);
}

bool listed(const Order& order, const ExGuid& page) {
    return std::ranges::any_of(order, [&](const OrderEntry& entry) { return entry.page == page; });
}

// The touched elements `copy` still holds, in set order: those a conflict page marks.
std::vector<ExGuid> on_page(const Page& copy, const std::set<ExGuid>& touched) {
    const Index index = Index::of(copy);
    std::vector<ExGuid> objects;
    for (const ExGuid& element : touched) {
        if (index.nodes.contains(element)) objects.push_back(element);
    }
    return objects;
}

// A paragraph list of a page and a place in it.
struct Place {
    std::vector<onestore::page::PageParagraph>* list = nullptr;
    std::size_t at = 0;
};

bool holds(const onestore::page::PageParagraph& paragraph, const ExGuid& element) {
    if (paragraph.id == element) return true;
    const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
    return text != nullptr && text->id == element;
}

// Calls `visit` with every paragraph list of the page's outlines and of the table cells in
// them, in page order, until it answers true. Titles are left out: a title takes no paragraph.
template <class List, class Visit>
bool each_list(List& list, const Visit& visit) {
    if (visit(list)) return true;
    for (auto& paragraph : list) {
        auto* table = paragraph.content.table();
        if (table == nullptr) continue;
        for (auto& row : table->rows) {
            for (auto& cell : row.cells) {
                if (each_list(cell.paragraphs, visit)) return true;
            }
        }
    }
    return false;
}
template <class P, class Visit>
    requires std::same_as<std::remove_const_t<P>, Page>
bool each_outline_list(P& page, const Visit& visit) {
    for (auto& object : page.objects) {
        auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline != nullptr && each_list(outline->paragraphs, visit)) return true;
    }
    return false;
}

// The text paragraph of an outline that holds `element`; none when there is no such.
std::optional<Place> text_paragraph(Page& page, const ExGuid& element) {
    std::optional<Place> found;
    each_outline_list(page, [&](std::vector<onestore::page::PageParagraph>& list) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (!holds(list[i], element)) continue;
            if (list[i].content.holds<onestore::page::TextObject>()) found = Place{&list, i};
            return true;
        }
        return false;
    });
    return found;
}

const std::string* text_of(const onestore::page::PageParagraph& paragraph) {
    const auto* object = paragraph.content.get_if<onestore::page::TextObject>();
    return object == nullptr ? nullptr : &object->text.text;
}

// Whether some text paragraph of the page, its title's included, holds `text`.
bool says(const Page& page, std::string_view text) {
    const auto in = [&](const std::vector<onestore::page::PageParagraph>& list) {
        return std::ranges::any_of(list, [&](const onestore::page::PageParagraph& paragraph) {
            const std::string* held = text_of(paragraph);
            return held != nullptr && held->find(text) != std::string::npos;
        });
    };
    if (each_outline_list(page, in)) return true;
    for (const auto& object : page.objects) {
        const auto* title = std::get_if<onestore::page::Title>(&object.value);
        if (title == nullptr) continue;
        if (std::ranges::any_of(title->outlines, [&](const auto& o) { return in(o.paragraphs); })) {
            return true;
        }
    }
    return false;
}

// A conflict page for the page `id`, which the target still lists.
[[nodiscard]] std::expected<std::vector<Op>, Error> as_conflict(const ExGuid& id, const Page& page,
                                                                std::string_view author,
                                                                const std::set<ExGuid>& touched,
                                                                const std::optional<Guid>& space) {
    const Page copy = supported(page);
    std::vector<ExGuid> objects = on_page(copy, touched);
    auto fresh = copy.copy_with(objects);
    if (!fresh) return std::unexpected(copy_failed(fresh.error()));
    auto creation = creation_for(page, std::nullopt, author, space);
    if (!creation) return std::unexpected(std::move(creation.error()));
    std::vector<Op> ops;
    ops.push_back(Op{Op::Section{SectionOp{
        SectionOp::Conflict{id, std::move(*creation), std::move(*fresh), std::move(objects)}}}});
    return ops;
}

// The page `id` made again as an ordinary page where the source's page list had
// it: before the first later page that the target lists and `skip` does not
// hold, moved on to a series start.
[[nodiscard]] std::expected<std::vector<Op>, Error> recreated(
    onestore::section::Section& target, onestore::section::Section& source,
    const Order& target_order, const std::set<ExGuid>* skip, const ExGuid& id, const Page& page,
    std::string_view author, const std::optional<Guid>& space) {
    auto source_order = order(source);
    if (!source_order) return std::unexpected(std::move(source_order.error()));
    const auto at = std::ranges::find_if(*source_order,
                                         [&](const OrderEntry& entry) { return entry.page == id; });
    std::optional<ExGuid> anchor;
    std::uint32_t level = 1;
    if (at != source_order->end()) {
        level = at->level;
        for (auto later = std::next(at); later != source_order->end(); ++later) {
            if (skip != nullptr && skip->contains(later->page)) continue;
            if (!listed(target_order, later->page)) continue;
            anchor = later->page;
            break;
        }
    }
    auto series = target.series();
    if (!series) return std::unexpected(Error::document(series.error()));
    auto creation = creation_for(page, starting(target_order, &*series, anchor), author, space);
    if (!creation) return std::unexpected(std::move(creation.error()));
    const ExGuid made{creation->guid, 1};
    auto imported = merge::import(page, *creation);
    if (!imported) return std::unexpected(std::move(imported.error()));
    std::vector<Op> ops;
    ops.push_back(Op{Op::Section{std::move(*imported)}});
    if (level >= 2) {
        auto leveled = onestore::pages::PageEdit::set_level(made, level);
        if (!leveled) return std::unexpected(Error::document(leveled.error()));
        ops.push_back(Op{Op::Section{SectionOp{SectionOp::Pages{{std::move(*leveled)}}}}});
    }
    return ops;
}

// Applies `ops` to the target as one edit: a refusal is Rejected, a store failure Document.
[[nodiscard]] std::expected<onestore::op::Edit, Error> applied(onestore::section::Section& target,
                                                               std::string_view author,
                                                               std::uint64_t at,
                                                               std::vector<Op> ops) {
    onestore::op::Edit edit{at, std::move(ops)};
    if (auto done = onestore::op::apply::apply(target, author, edit); !done) {
        if (done.error().is_refusal()) return std::unexpected(Error::rejected(done.error()));
        return std::unexpected(Error::document(done.error().store));
    }
    return edit;
}

}  // namespace

std::expected<onestore::op::Edit, Error> conflict_page(
    onestore::section::Section& target, onestore::section::Section& source,
    const std::set<ExGuid>* skip, const ExGuid& id, const Page& page, std::string_view author,
    const std::set<ExGuid>& touched, std::uint64_t at, const std::optional<Guid>& space) {
    // Nothing changes the target before the apply, so its page list read once serves both the
    // choice of form and the placement.
    auto target_order = order(target);
    if (!target_order) return std::unexpected(std::move(target_order.error()));
    auto ops = listed(*target_order, id)
                   ? as_conflict(id, page, author, touched, space)
                   : recreated(target, source, *target_order, skip, id, page, author, space);
    if (!ops) return std::unexpected(std::move(ops.error()));
    return applied(target, author, at, std::move(*ops));
}

std::map<ExGuid, ExGuid> origins(const Page& page, const std::set<ExGuid>& touched,
                                 const SectionOp::Conflict& made) {
    const std::vector<ExGuid> copied = on_page(supported(page), touched);
    std::map<ExGuid, ExGuid> out;
    for (std::size_t i = 0; i < copied.size() && i < made.objects.size(); ++i) {
        out.emplace(made.objects[i], copied[i]);
    }
    return out;
}

std::expected<std::optional<Folded>, Error> fold(onestore::section::Section& target,
                                                 const ExGuid& id, const Page& page,
                                                 std::string_view author,
                                                 const std::set<ExGuid>& touched, std::uint64_t at,
                                                 const Earlier& earlier) {
    Page copy = supported(page);
    std::vector<ExGuid> objects = on_page(copy, touched);
    const std::size_t newest = objects.size();
    // The earlier page's marked paragraphs in page order, so that those put back keep theirs.
    std::vector<std::pair<const onestore::page::PageParagraph*, ExGuid>> marked;
    each_outline_list(earlier.page, [&](const std::vector<onestore::page::PageParagraph>& list) {
        for (const auto& paragraph : list) {
            for (const auto& [element, origin] : earlier.origins) {
                if (holds(paragraph, element)) marked.emplace_back(&paragraph, element);
            }
        }
        return false;
    });
    if (marked.size() != earlier.origins.size()) return std::nullopt;
    std::vector<ExGuid> put_back;
    for (const auto& [paragraph, element] : marked) {
        const std::string* text = text_of(*paragraph);
        if (text == nullptr) return std::nullopt;
        if (says(copy, *text)) continue;
        const ExGuid& origin = earlier.origins.at(element);
        auto anchor = text_paragraph(copy, origin);
        if (!anchor) return std::nullopt;
        // The paragraph it copied as it stands now, with the earlier text: its style, lists and
        // tags are this page's definitions, which the earlier page holds under other identities.
        onestore::page::PageParagraph kept = (*anchor->list)[anchor->at];
        kept.id = paragraph->id;
        auto& text_object = kept.content.get<onestore::page::TextObject>();
        const auto& earlier_text = paragraph->content.get<onestore::page::TextObject>();
        text_object.id = earlier_text.id;
        text_object.text = earlier_text.text;
        anchor->list->insert(anchor->list->begin() + static_cast<std::ptrdiff_t>(anchor->at),
                             std::move(kept));
        objects.push_back(element);
        put_back.push_back(origin);
    }
    const std::vector<ExGuid> copied(objects.begin(), objects.begin() + newest);
    auto fresh = copy.copy_with(objects);
    if (!fresh) return std::unexpected(copy_failed(fresh.error()));
    auto creation = creation_for(page, std::nullopt, author, std::nullopt);
    if (!creation) return std::unexpected(std::move(creation.error()));
    Folded folded;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        folded.origins.emplace(objects[i], i < newest ? copied[i] : put_back[i - newest]);
    }
    std::vector<Op> ops;
    ops.push_back(Op{Op::Section{SectionOp{SectionOp::Delete{{earlier.space}}}}});
    ops.push_back(Op{Op::Section{SectionOp{
        SectionOp::Conflict{id, std::move(*creation), std::move(*fresh), std::move(objects)}}}});
    auto edit = applied(target, author, at, std::move(ops));
    if (!edit) return std::unexpected(std::move(edit.error()));
    folded.edit = std::move(*edit);
    return folded;
}

std::expected<onestore::op::Edit, Error> appended(onestore::section::Section& target,
                                                  const Page& page, std::string_view author,
                                                  std::uint64_t at) {
    auto creation = creation_for(page, std::nullopt, author, std::nullopt);
    if (!creation) return std::unexpected(std::move(creation.error()));
    auto imported = merge::import(page, *creation);
    if (!imported) return std::unexpected(std::move(imported.error()));
    std::vector<Op> ops;
    ops.push_back(Op{Op::Section{std::move(*imported)}});
    return applied(target, author, at, std::move(ops));
}

std::optional<std::string> title_of(const Page& page) {
    const bool titled = std::ranges::any_of(page.objects, [](const auto& object) {
        return std::holds_alternative<onestore::page::Title>(object.value);
    });
    if (!titled) return std::nullopt;
    return page.title;
}

std::optional<ExGuid> starting(const Order& order, const SeriesMap* series,
                               const std::optional<ExGuid>& anchor) {
    if (!anchor || order.empty()) return std::nullopt;
    const auto found =
        std::ranges::find_if(order, [&](const OrderEntry& entry) { return entry.page == *anchor; });
    if (found == order.end()) return std::nullopt;
    const auto series_of = [&](const ExGuid& page) -> std::optional<ExGuid> {
        if (series == nullptr) return std::nullopt;
        const auto entry = series->find(page);
        if (entry == series->end()) return std::nullopt;
        return entry->second;
    };
    for (auto i = static_cast<std::size_t>(found - order.begin()); i < order.size(); ++i) {
        if (i == 0) return order.front().page;
        if (series_of(order[i].page) != series_of(order[i - 1].page)) return order[i].page;
    }
    return std::nullopt;
}

std::expected<SectionOp, Error> import(const Page& page, const PageCreation& creation) {
    std::vector<ExGuid> none;
    auto fresh = supported(page).copy_with(none);
    if (!fresh) return std::unexpected(copy_failed(fresh.error()));
    return SectionOp{SectionOp::Import{creation, std::move(*fresh)}};
}

}  // namespace notebook::merge
