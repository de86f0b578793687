#include "notebook/merge/conflict.hpp"

#include <algorithm>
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

// A conflict page for the page `id`, which the target still lists.
[[nodiscard]] std::expected<std::vector<Op>, Error> as_conflict(const ExGuid& id, const Page& page,
                                                                std::string_view author,
                                                                const std::set<ExGuid>& touched,
                                                                const std::optional<Guid>& space) {
    const Page copy = supported(page);
    const Index index = Index::of(copy);
    // Elements the local page no longer holds are left out.
    std::vector<ExGuid> objects;
    for (const ExGuid& element : touched) {
        if (index.nodes.contains(element)) objects.push_back(element);
    }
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
