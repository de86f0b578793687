// New page objects: an outline written paragraph by paragraph around the first one, which makes
// the outline, then regrouped to the levels asked for and given its width and indents; a
// picture, attached file or ink drawing written by its own writer; each then moved to its place
// among the page's objects.

#include <algorithm>
#include <map>
#include <ranges>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

// What a new outline is made with: 468 points wide, indents of 18, 0, 27 and 27 points.
constexpr float MADE_WIDTH = 468.0F;
constexpr float MADE_INDENTS[] = {18.0F, 0.0F, 27.0F, 27.0F};

[[nodiscard]] std::unexpected<OpError> unsupported(std::string_view sentence) {
    return std::unexpected(OpError::unsupported(sentence));
}

}  // namespace

Result Writer::add(const PageOp::Add& op) {
    const ExGuid id = std::visit([](const auto& held) { return held.id; }, op.object.value);
    // An outline or a drawing that was taken off the page may come back under its identity (an
    // undo).
    std::optional<std::uint32_t> kind;
    if (std::holds_alternative<page::Outline>(op.object.value)) kind = insertion::OUTLINE_JCID;
    if (std::holds_alternative<page::ink::Ink>(op.object.value)) kind = store::object_kind::INK;
    if (auto unused = free(id, kind); !unused) return unused;

    if (const auto* outline = std::get_if<page::Outline>(&op.object.value)) {
        if (auto written = add_outline(*outline); !written) return written;
    } else if (const auto* image = std::get_if<page::Image>(&op.object.value)) {
        if (!image->layout.x || !image->layout.y) {
            return unsupported(store::sentence(store::EditKind::NewPictureNeedsAPosition));
        }
        if (auto written = picture(*image, std::nullopt); !written) return written;
    } else if (const auto* file = std::get_if<page::Attachment>(&op.object.value)) {
        if (auto written = attachment(*file, std::nullopt); !written) return written;
    } else if (const auto* drawing = std::get_if<page::ink::Ink>(&op.object.value)) {
        if (auto written = ink(*drawing, std::nullopt); !written) return written;
    } else {
        return unsupported("Titles and unsupported objects cannot be added");
    }
    ASSIGN_OR_RETURN(auto view, live());
    // A title listed apart from the page's objects reads after all of them: the new object, last
    // among them, already stands in front of it. One listed among them is put behind it.
    if (!op.before) {
        if (!Writer::listed_title(*view)) return {};
        return move_to(id, std::nullopt, std::nullopt);
    }
    const auto& elements = (view)->document.elements;
    const auto anchor = elements.find(*op.before);
    const auto page =
        (view)->pages.size() == 1 ? elements.find((view)->pages.front()) : elements.end();
    if (anchor != elements.end() && anchor->second.kind.is<document::Kind::Title>() &&
        page != elements.end() &&
        std::ranges::find(page->second.structure, *op.before) != page->second.structure.end() &&
        std::ranges::find(page->second.children, *op.before) == page->second.children.end()) {
        return {};
    }
    return move_to(id, std::nullopt, op.before);
}

Result Writer::add_outline(const page::Outline& outline) {
    if (!outline.layout.x || !outline.layout.y) {
        return unsupported(store::sentence(store::EditKind::NewOutlineNeedsAPosition));
    }
    if (outline.paragraphs.empty()) return unsupported("A new outline needs a paragraph");
    // Everything the outline brings is checked before the first write. An identity named twice
    // would make one object of two.
    std::vector<ExGuid> named{outline.id};
    const auto kinds = declared_kinds(outline.paragraphs);
    for (const auto& p : outline.paragraphs) {
        if (auto accepted = bare(p); !accepted) return accepted;
        for (const ExGuid& each : model::identities(std::span(&p, 1))) {
            if (std::ranges::find(named, each) != named.end()) {
                return std::unexpected(OpError::duplicate_identity(each));
            }
            if (auto unused = free(each, kind_of(kinds, each)); !unused) return unused;
            named.push_back(each);
        }
    }
    const page::PageParagraph& first = outline.paragraphs.front();
    if (first.parent && *first.parent != outline.id) {
        return unsupported("An outline's first paragraph has no parent");
    }
    // Levels are the page model's, which count a paragraph's own child level: one directly in
    // the outline lies at level 2, one step below the outline's own level of 0 plus its own 1.
    if (first.level <= 1)
        return unsupported(store::sentence(store::EditKind::ParagraphLiesDeeperThanItsParent));

    if (auto written = paragraph(ExGuid{}, insertion::InsertionAnchor{}, first,
                                 NewOutline{outline.id, *outline.layout.x, *outline.layout.y});
        !written) {
        return written;
    }
    std::map<ExGuid, std::uint32_t> levels{{first.id, first.level}};
    const auto held_by_group = [&](const ExGuid& paragraph) {
        return std::ranges::find(outline.grouped, paragraph) != outline.grouped.end();
    };
    // A paragraph under another that lies deeper than its parent's children without an outline
    // group keeps that depth as its own child level, as the page stores it.
    Depths extra;
    Depths in_outline;
    in_outline.emplace_back(first.id, first.level - 1);
    for (const auto& p : outline.paragraphs | std::views::drop(1)) {
        const bool nested = p.parent && *p.parent != outline.id;
        if (nested && !levels.contains(*p.parent)) {
            return std::unexpected(OpError::structure_changed(
                "An inserted paragraph's parent precedes it among them"));
        }
        const std::uint32_t above = nested ? levels.at(*p.parent) : 1;
        if (p.level <= above)
            return unsupported(store::sentence(store::EditKind::ParagraphLiesDeeperThanItsParent));
        const ExGuid holder = nested ? *p.parent : outline.id;
        if (auto written =
                paragraph(holder, insertion::InsertionAnchor{insertion::InsertionAnchor::End{}}, p);
            !written) {
            return written;
        }
        levels.emplace(p.id, p.level);
        const std::pair<ExGuid, std::uint32_t> entry{p.id, p.level - above};
        if (nested && entry.second > 1 && !held_by_group(p.id)) {
            // Written at its parent's child depth of one.
            extra.emplace_back(p.id, entry.second - 1);
        } else if (nested) {
            if (auto grouped = regroup(holder, std::span(&entry, 1)); !grouped) return grouped;
        } else {
            in_outline.push_back(entry);
        }
    }
    // So does a paragraph right in the outline that lies deeper without an outline group (the
    // outline lists those groups held).
    const auto least = std::ranges::min(in_outline | std::views::values);
    for (auto& [paragraph, depth] : in_outline) {
        if (depth == least || held_by_group(paragraph)) continue;
        extra.emplace_back(paragraph, depth - least);
        depth = least;
    }
    if (in_outline.size() > 1 || first.level != 2) {
        if (auto grouped = regroup(outline.id, in_outline); !grouped) return grouped;
    }
    if (!extra.empty()) {
        if (auto deeper =
                write([&](const active::ActivePage& view) { return deepened(view, extra); });
            !deeper) {
            return deeper;
        }
    }

    const auto& layout = outline.layout;
    if (layout.max_width && !(*layout.max_width == MADE_WIDTH && !layout.width_set_by_user)) {
        const outline::OutlineEdit width{outline::OutlineEdit::Width{
            *layout.max_width, layout.width_set_by_user.value_or(false)}};
        if (auto written =
                write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                    auto changes = width.changes(view, outline.id);
                    if (!changes) return store_refusal(changes.error());
                    return std::move(*changes);
                });
            !written) {
            return written;
        }
    }
    if (!outline.indents.empty() && !std::ranges::equal(outline.indents, MADE_INDENTS)) {
        auto bytes = content::measurement_bytes(outline.indents.vector(), 4);
        if (!bytes) return store_refusal(bytes.error());
        return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
            ASSIGN_OR_RETURN(auto object, editable_copy(view, outline.id));
            if (auto set = object.set({{property::RG_OUTLINE_INDENT_DISTANCE, *bytes}}); !set)
                return store_refusal(set.error());
            Changes changes;
            changes.emplace(outline.id, std::move(object));
            return changes;
        });
    }
    return {};
}

}  // namespace onestore::op::apply
