// Section operations: pages created, imported and made conflict pages, the page list changed,
// the section coloured, page versions restored and deleted.

#include "onestore/op/apply/section_ops.hpp"

#include <algorithm>
#include <map>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/ink.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/pages/changes/section_changes.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/first_revision.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"

namespace onestore::op::apply {

namespace {


constexpr std::uint32_t ENGLISH_US = 0x409;

// The ink writer takes a position and no size limits: sizes come from the strokes.
void without_size_limits(document::Layout& layout) {
    layout.max_width.reset();
    layout.width_set_by_user.reset();
    layout.max_height.reset();
    layout.reserved_width.reset();
    // Half a position places nothing; the drawing goes where a new one would.
    if (!layout.x.has_value() || !layout.y.has_value()) {
        layout.x.reset();
        layout.y.reset();
    }
}

// Paragraphs as inserting them writes: new text carries a language (1033 where the wanted runs
// name none), a drawing its strokes and a picture or file its box as the file keeps them.
void inserted_form(std::vector<page::PageParagraph>& paragraphs) {
    for (auto& paragraph : paragraphs) {
        if (page::Table* table = paragraph.content.table()) {
            for (auto& row : table->rows) {
                for (auto& cell : row.cells) inserted_form(cell.paragraphs);
            }
            continue;
        }
        if (auto* drawing = paragraph.content.get_if<page::ink::Ink>()) {
            *drawing = model::inked(*drawing);
            continue;
        }
        if (auto* image = paragraph.content.get_if<page::Image>()) {
            model::stored_box(image->layout, image->size);
            continue;
        }
        if (auto* file = paragraph.content.get_if<page::Attachment>()) {
            model::stored_box(file->layout, file->size);
            continue;
        }
        auto* text = paragraph.content.get_if<page::TextObject>();
        if (text == nullptr || std::ranges::all_of(text->text.spans, [](const auto& span) {
                return span.format->language.has_value();
            })) {
            continue;
        }
        std::vector<page::text::Run> runs;
        std::uint64_t from = 0;
        for (const auto& span : text->text.spans) {
            document::Format format = *span.format;
            if (!format.language) format.language = ENGLISH_US;
            runs.push_back({text->text.text.substr(from, span.end - from), std::move(format)});
            from = span.end;
        }
        text->text = page::text::Paragraph::from_runs(std::move(runs));
    }
}

[[nodiscard]] Result create(section::Section& section, const pages::PageCreation& creation) {
    auto made = creation.changes(section);
    if (!made) return store_refusal(made.error());
    auto listed = section.apply_changes(section.root(), {}, std::move(made->section));
    if (!listed) return store_refusal(listed.error());
    auto space = section.create_space(ExGuid{creation.guid, 1}, std::move(made->roots),
                                      std::move(made->objects));
    if (!space) return store_refusal(space.error());
    return {};
}

[[nodiscard]] Result conflict(section::Section& section, std::string_view author,
                              const SectionOp::Conflict& op, const write::RandomSource& random) {
    auto listed = section.pages();
    if (!listed) return store_refusal(listed.error());
    const auto of = std::ranges::find(*listed, op.of, &section::PageEntry::space);
    if (of == listed->end()) return std::unexpected(OpError::target_unavailable(op.of));
    auto made = op.creation.conflict(section, op.page.title, of->level);
    if (!made) return store_refusal(made.error());
    const ExGuid space{op.creation.guid, 1};
    if (auto created =
            section.create_space(space, std::move(made->roots), std::move(made->objects));
        !created) {
        return store_refusal(created.error());
    }
    if (auto filled = fill(section, author, space, op.page, random); !filled) return filled;
    if (auto marked = mark_conflict(section, space, op, op.page.objects, op.objects); !marked) {
        return marked;
    }
    return link_conflict(section, op.of, space, std::move(made->metadata));
}

// Each space's changes applied in order; a changed page space is stamped when `author` is given.
[[nodiscard]] Result apply_all(section::Section& section,
                               std::vector<std::pair<ExGuid, pages::SpaceObjects>> changes,
                               const std::optional<std::string_view>& author,
                               const write::RandomSource& random) {
    for (auto& [space, objects] : changes) {
        auto changed = section.apply_changes(space, {}, std::move(objects));
        if (!changed) return store_refusal(changed.error());
        if (*changed && author && space != section.root()) {
            if (auto stamped = section.attribute(space, *author, {}, random); !stamped) {
                return store_refusal(stamped.error());
            }
        }
    }
    return {};
}

// Unlinks the conflict page `conflict` from its page `page`, keeping the page's other ones.
[[nodiscard]] Result unlink(section::Section& section, const ExGuid& page, const ExGuid& conflict) {
    ASSIGN_OR_RETURN(auto root, live_root(section, page, revisions::CONTENT_ROLE));
    std::vector<ExGuid> remaining;
    for (const ExGuid& space : root.element->spaces) {
        if (space != conflict) remaining.push_back(space);
    }
    auto object = write::PropertyObject::from_object(*root.object);
    if (!object) return store_refusal(object.error());
    if (remaining.empty()) {
        const std::uint32_t ids[] = {CHILD_SPACES};
        if (auto removed = object->remove(ids); !removed) return store_refusal(removed.error());
    } else if (auto set = pages::set_references(*object, CHILD_SPACES, remaining); !set) {
        return store_refusal(set.error());
    }
    Changes changes;
    changes.emplace(root.id, std::move(*object));
    auto applied = section.apply_changes(page, {}, std::move(changes));
    if (!applied) return store_refusal(applied.error());
    if (remaining.empty()) return flag_metadata(section, page, HAS_CONFLICT_PAGES, false);
    return {};
}

[[nodiscard]] Result remove(section::Section& section, const std::vector<ExGuid>& identities,
                            const write::RandomSource& random) {
    auto groups = section.conflicts();
    if (!groups) return store_refusal(groups.error());
    std::vector<ExGuid> removals;
    for (const ExGuid& id : identities) {
        const auto group = std::ranges::find_if(*groups, [&](const auto& entry) {
            return std::ranges::any_of(entry.second, [&](const pages::ConflictPage& conflict) {
                return conflict.space == id;
            });
        });
        if (group == groups->end()) {
            removals.push_back(id);
            continue;
        }
        if (auto unlinked = unlink(section, group->first, id); !unlinked) return unlinked;
    }
    if (removals.empty()) return {};
    auto changes = pages::section_changes(section, {}, removals);
    if (!changes) return store_refusal(changes.error());
    return apply_all(section, std::move(*changes), std::nullopt, random);
}

[[nodiscard]] Result color(section::Section& section, const std::optional<std::uint32_t>& value) {
    auto live = section.editable(section.root());
    if (!live) return store_refusal(live.error());
    const write::LiveRevision& revision = (*live)->page.revision;
    const auto root = revision.roots.find(revisions::METADATA_ROLE);
    const auto object =
        root == revision.roots.end() ? revision.objects.end() : revision.objects.find(root->second);
    if (object == revision.objects.end()) {
        return std::unexpected(OpError::unsupported("The section has no metadata to color"));
    }
    auto copy = write::PropertyObject::from_object(object->second);
    if (!copy) return store_refusal(copy.error());
    const std::uint32_t stored = value.value_or(0xFFFFFFFF);
    create::ByteVector bytes(4);
    for (std::size_t i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(stored >> (8 * i));
    if (auto set = copy->set({{SECTION_COLOR, std::move(bytes)}}); !set) {
        return store_refusal(set.error());
    }
    Changes changes;
    changes.emplace(object->first, std::move(*copy));
    auto applied = section.apply_changes(section.root(), {}, std::move(changes));
    if (!applied) return store_refusal(applied.error());
    return {};
}

// A paragraph style that equals one already held is given the held one's identity by page
// operations, as the store keeps one object for equal styles: a page joined from several (each
// with its own copy of the same style) is filled with one style per value. The new page's own
// styles come first, then the lowest identity.
void merge_equal_styles(page::Page& page, const page::Definitions& own) {
    std::map<ExGuid, ExGuid> renamed;
    std::vector<ExGuid> kept;
    const auto merge = [&](const ExGuid& id, const page::Definition& definition) {
        if (!std::holds_alternative<document::Kind::Style>(definition.kind.value)) return;
        for (const ExGuid& held : kept) {
            if (page.definitions.at(held) == definition) {
                if (held != id) renamed.emplace(id, held);
                return;
            }
        }
        kept.push_back(id);
    };
    for (const auto& [id, definition] : own) merge(id, definition);
    for (const auto& [id, definition] : page.definitions) {
        if (!own.contains(id)) merge(id, definition);
    }
    if (renamed.empty()) return;
    for (const auto& location : model::lists(page.objects)) {
        for (auto& p : model::list_at(page.objects, location)) {
            if (!p.style) continue;
            if (const auto to = renamed.find(*p.style); to != renamed.end()) p.style = to->second;
        }
    }
}

}  // namespace

page::Page fill_target(const page::Page& current, const page::Page& wanted) {
    page::Page target = wanted;
    std::erase_if(target.objects, [](const page::PageObject& object) {
        return std::holds_alternative<page::Title>(object.value);
    });
    for (auto& object : target.objects) {
        // A drawing comes as a new one too: its strokes and shape in the form adding it writes.
        if (auto* drawing = std::get_if<page::ink::Ink>(&object.value)) {
            without_size_limits(drawing->layout);
            *drawing = model::inked(*drawing);
        }
        // A file comes as adding it writes it: its box in the stored form, with "size set by
        // user" wherever it has a width. A file's form cannot be refused.
        if (std::holds_alternative<page::Attachment>(object.value)) {
            const auto added = model::added_form(object);
            quillmere_invariant(added.has_value(), "an attached file's added form is always made");
        }
        // Every outline comes as a new one, placed as adding it writes it: its height is laid
        // out anew. Its paragraphs keep their formats, which the differencing writes.
        if (auto* outline = std::get_if<page::Outline>(&object.value)) {
            page::Outline shape;
            shape.layout = outline->layout;
            shape.indents = outline->indents;
            page::PageObject added{std::move(shape)};
            if (model::added_form(added)) {
                const auto& laid = std::get<page::Outline>(added.value);
                outline->layout = laid.layout;
                outline->indents = laid.indents;
            }
            inserted_form(outline->paragraphs);
        }
    }
    // The new page's title names its own style.
    for (const auto& [id, definition] : current.definitions)
        target.definitions.emplace(id, definition);
    merge_equal_styles(target, current.definitions);
    // The store keeps the title after every other object of the page, and page operations add
    // objects before it: the new page's titles stay last.
    for (const auto& object : current.objects) {
        if (std::holds_alternative<page::Title>(object.value)) target.objects.push_back(object);
    }
    target.created = current.created;
    target.title = current.title;
    // A new page without title text has no name until it has content: once the wanted outlines
    // are in it is named as the operations name it, by the automatic title.
    if (target.title.empty()) model::retitle(target, std::nullopt);
    target.margin_origin = current.margin_origin;
    target.identity = current.identity;
    // The wanted title's style goes with it.
    model::prune(target);
    return target;
}

Result fill(section::Section& section, std::string_view author, const ExGuid& space,
            const page::Page& wanted, const write::RandomSource& random) {
    auto current = section.page(space);
    if (!current) return store_refusal(current.error());
    ASSIGN_OR_RETURN(auto ops, lower::lower_page(*current, fill_target(*current, wanted)));
    Writer writer{section, author, space, random};
    for (const PageOp& op : ops) {
        if (auto written = writer.apply(op); !written) return written;
    }
    return {};
}

Result apply_section(section::Section& section, std::string_view author, const SectionOp& op,
                     const write::RandomSource& random) {
    // A section created but never given a revision has no section node or metadata yet.
    if (auto first = pages::first_revision(section, random); !first) {
        return store_refusal(first.error());
    }
    return std::visit(
        [&](const auto& arm) -> Result {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, SectionOp::Create>) {
                return create(section, arm.creation);
            } else if constexpr (std::is_same_v<T, SectionOp::Import>) {
                if (auto created = create(section, arm.creation); !created) return created;
                return fill(section, author, ExGuid{arm.creation.guid, 1}, arm.page, random);
            } else if constexpr (std::is_same_v<T, SectionOp::Conflict>) {
                return conflict(section, author, arm, random);
            } else if constexpr (std::is_same_v<T, SectionOp::Pages>) {
                auto changes = pages::section_changes(section, arm.edits, {});
                if (!changes) return store_refusal(changes.error());
                return apply_all(section, std::move(*changes), author, random);
            } else if constexpr (std::is_same_v<T, SectionOp::Delete>) {
                return remove(section, arm.pages, random);
            } else if constexpr (std::is_same_v<T, SectionOp::Color>) {
                return color(section, arm.value);
            } else if constexpr (std::is_same_v<T, SectionOp::RestoreVersion>) {
                if (auto restored = section.restore(author, arm.page, arm.version, arm.guid);
                    !restored) {
                    return restored;
                }
                return flag_metadata(section, arm.page, HAS_VERSION_PAGES, true);
            } else {
                static_assert(std::is_same_v<T, SectionOp::DeleteVersions>);
                ASSIGN_OR_RETURN(auto emptied, section.delete_versions(arm.page, arm.versions));
                if (emptied) return flag_metadata(section, arm.page, HAS_VERSION_PAGES, false);
                return {};
            }
        },
        op.value);
}

}  // namespace onestore::op::apply
