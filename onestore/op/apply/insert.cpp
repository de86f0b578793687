// New paragraphs: each one's stored objects made by the store-level insertion and applied, then
// its character and paragraph formatting written over them; a list of them checked whole, written
// one by one under their parents and nested into outline groups by their levels.

#include <algorithm>
#include <map>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/formatting/formatted.hpp"
#include "onestore/op/apply/table.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/lower/attributes.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/page/text_of.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;

constexpr std::string_view ONE_PARENT = "Page content must have one parent";
constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";  // U+FFFC
const std::string_view DEEPER = store::sentence(store::EditKind::ParagraphLiesDeeperThanItsParent);
constexpr std::string_view CONTENT_NOT_WRITTEN =
    "This kind of paragraph content cannot be inserted yet";

[[nodiscard]] std::unexpected<OpError> unsupported(std::string_view sentence) {
    return std::unexpected(OpError::unsupported(sentence));
}

// U+FDD0 marks an equation run.
bool has_math(const page::text::Paragraph& text) {
    return text.text.find("\xEF\xB7\x90") != std::string::npos ||
           std::ranges::any_of(text.spans, [](const auto& s) { return s.format->math == true; });
}

// The new paragraph's text as the page model puts it on the page: the paragraph formatting its
// spans share and the language typed text takes. Operations come from outside, so a text whose
// spans do not run in order over it, on character boundaries, is refused.
[[nodiscard]] std::expected<page::text::Paragraph, OpError> inserted(
    const page::PageParagraph& paragraph) {
    auto prepared = model::insertion(model::Paragraphs{paragraph});
    if (!prepared) return unsupported("A new paragraph's runs must cover its text in order");
    return std::move(prepared->front().content.get<page::TextObject>().text);
}

}  // namespace

std::expected<Changes, OpError> deepened(const active::ActivePage& view, const Depths& extra) {
    constexpr std::uint32_t MAX_OWN_LEVEL = 31;
    Changes changes;
    auto now = create::current_timestamps();
    if (!now) return store_refusal(now.error());
    for (const auto& [paragraph, steps] : extra) {
        const std::uint32_t own = view.document.elements.at(paragraph).level.value_or(0) + steps;
        if (own > MAX_OWN_LEVEL)
            return store_refusal(store::WriteKind::OutlineLevelsLieOneTo31Deeper);
        ASSIGN_OR_RETURN(auto object, editable_copy(view, paragraph));
        if (auto set = object.set(
                {{property::OUTLINE_ELEMENT_CHILD_LEVEL, {static_cast<std::uint8_t>(own)}},
                 {create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}});
            !set) {
            return store_refusal(set.error());
        }
        changes.insert_or_assign(paragraph, std::move(object));
        if (auto touched = formatting::touch_ancestors(view.revision.objects, view.parents,
                                                       paragraph, now->time32, changes);
            !touched) {
            return store_refusal(touched.error());
        }
    }
    return changes;
}

std::map<ExGuid, std::uint32_t> declared_kinds(std::span<const page::PageParagraph> paragraphs) {
    std::map<ExGuid, std::uint32_t> kinds;
    const auto add = [&](auto& self, std::span<const page::PageParagraph> run) -> void {
        for (const auto& p : run) {
            kinds.emplace(p.id, PARAGRAPH_JCID);
            if (const auto* text = p.content.get_if<page::TextObject>()) {
                kinds.emplace(text->id, insertion::RICH_TEXT_JCID);
            } else if (const auto* image = p.content.get_if<page::Image>()) {
                kinds.emplace(image->id, IMAGE_NODE_JCID);
            } else if (const auto* file = p.content.get_if<page::Attachment>()) {
                kinds.emplace(file->id, FILE_NODE_JCID);
            } else if (const page::Table* table = p.content.table()) {
                kinds.emplace(table->id, TABLE_JCID);
                for (const auto& row : table->rows) {
                    kinds.emplace(row.id, TABLE_ROW_JCID);
                    for (const auto& cell : row.cells) {
                        kinds.emplace(cell.id, TABLE_CELL_JCID);
                        self(self, cell.paragraphs);
                    }
                }
            }
        }
    };
    add(add, paragraphs);
    return kinds;
}

std::expected<void, OpError> bare(const page::PageParagraph& paragraph) {
    const auto* text = paragraph.content.get_if<page::TextObject>();
    if (paragraph.style || !paragraph.lists.empty() || !paragraph.tags.empty() ||
        paragraph.collapsed || (text != nullptr && !text->tags.empty())) {
        return unsupported("Set styles, lists, tags and collapse state with their own ops");
    }
    if (!paragraph.media.recordings.empty() || paragraph.media.time_ms) {
        return unsupported("Link a paragraph to a recording with its own op");
    }
    if (text != nullptr && text->date_field) {
        return unsupported("New paragraphs contain plain text without fields");
    }
    if (const page::Table* table = paragraph.content.table()) {
        if (!table->tags.empty()) return unsupported("Set a table's tags with their own op");
        for (const auto& row : table->rows) {
            for (const auto& cell : row.cells) {
                for (const auto& inner : cell.paragraphs) {
                    if (auto accepted = bare(inner); !accepted) return accepted;
                }
            }
        }
    }
    return {};
}

Result Writer::paragraph(const ExGuid& parent, const insertion::InsertionAnchor& place,
                         const page::PageParagraph& wanted,
                         const std::optional<NewOutline>& outline) {
    // Content whose writers are not here yet is refused before anything is written.
    if (wanted.content.holds<page::Unsupported>()) {
        return unsupported("Unsupported content cannot be inserted");
    }
    const auto* content = wanted.content.get_if<page::TextObject>();
    const page::Table* table = wanted.content.table();
    const auto* image = wanted.content.get_if<page::Image>();
    const auto* file = wanted.content.get_if<page::Attachment>();
    const auto* drawing = wanted.content.get_if<page::ink::Ink>();
    if (table == nullptr && image == nullptr && file == nullptr && drawing == nullptr &&
        content == nullptr) {
        return unsupported(CONTENT_NOT_WRITTEN);
    }
    // Refused before the paragraph is written: its picture could never be.
    if (image != nullptr && (image->layout.x || image->layout.y)) {
        return unsupported("A paragraph picture has no position of its own");
    }
    // Another content takes the place of an empty text object of its own.
    page::text::Paragraph text;
    ExGuid text_id;
    if (content != nullptr) {
        ASSIGN_OR_RETURN(auto made_text, inserted(wanted));
        text = std::move(made_text);
        text_id = content->id;
    } else {
        ASSIGN_OR_RETURN(auto drawn, fresh(random));
        text_id = drawn;
    }

    ExGuid holder = parent;
    insertion::InsertionAnchor anchor = place;
    ExGuid placed = wanted.id;
    if (outline) {
        auto live = section.editable(space);
        if (!live) return store_refusal(live.error());
        const auto& pages = (*live)->page.pages;
        holder = pages.empty() ? ExGuid{} : pages.front();
        anchor = insertion::InsertionAnchor{
            insertion::InsertionAnchor::NewOutline{outline->x, outline->y}};
        placed = outline->id;
    }
    // Handwritten words go in with the text written whole below; the insertion takes the rest.
    std::string typed = text.text;
    if (content != nullptr && !content->inline_ink.empty()) {
        for (std::size_t at = typed.find(OBJECT_MARK); at != std::string::npos;
             at = typed.find(OBJECT_MARK, at)) {
            typed.erase(at, OBJECT_MARK.size());
        }
    }
    auto request = insertion::Insertion::create(holder, anchor, typed, author);
    if (!request) return store_refusal(request.error());
    if (auto made = write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
            auto changes = request->changes_as(view, wanted.id, text_id, placed);
            if (!changes) return store_refusal(changes.error());
            return std::move(*changes);
        });
        !made) {
        return made;
    }

    // The paragraph exists from here on; its content follows in frames of its own.
    if (table != nullptr) return new_table(wanted.id, *table);
    if (image != nullptr) return picture(*image, wanted.id);
    if (file != nullptr) return attachment(*file, wanted.id);
    if (drawing != nullptr) return ink(*drawing, wanted.id);
    // An equation's text is written whole with its runs, and so is one with handwritten words.
    if (has_math(content->text) || !content->inline_ink.empty()) {
        return equation(content->id, text, content->inline_ink);
    }
    const auto stored = [&]() -> std::expected<page::text::Paragraph, OpError> {
        auto live = section.editable(space);
        if (!live) return store_refusal(live.error());
        auto read = page::text_of((*live)->page.document, (*live)->page.parents, content->id);
        if (!read) return store_refusal(read.error());
        return std::move(*read);
    };
    auto before = stored();
    if (!before) return std::unexpected(before.error());
    auto fields = lower::paragraph_fields(before->spans, text);
    if (!fields) return store_refusal(fields.error());
    auto values = fields->values();
    if (!values) return store_refusal(values.error());
    if (!values->empty()) {
        if (auto done =
                write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                    auto changes = paragraph_format_changes(view, content->id, *values);
                    if (!changes) return store_refusal(changes.error());
                    return std::move(*changes);
                });
            !done) {
            return done;
        }
        before = stored();
        if (!before) return std::unexpected(before.error());
    }
    auto edits = lower::format_edits(*before, text, true);
    if (!edits) return store_refusal(edits.error());
    for (const auto& edit : *edits) {
        if (auto done =
                write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                    auto changes =
                        formatting::formatted(view, content->id, edit.range.start, edit.range.end,
                                              edit.change.set, edit.change.clear, false);
                    if (!changes) return store_refusal(changes.error());
                    return std::move(*changes);
                });
            !done) {
            return done;
        }
    }
    return {};
}

Result Writer::insert(const ExGuid& container, const std::optional<ExGuid>& before,
                      std::span<const page::PageParagraph> paragraphs) {
    if (paragraphs.empty()) return unsupported("Insert at least one paragraph");
    ExGuid fallback = container;
    if (before) {
        ASSIGN_OR_RETURN(auto up, anchored(container, *before, paragraphs.front().parent));
        // Before a nested paragraph the new ones lie under its parent, as if inserted there.
        if (up.holder != container) return insert(up.holder, before, paragraphs);
        fallback = up.lister;
    }

    // The whole list is checked before anything is written.
    std::vector<ExGuid> named;
    std::map<ExGuid, std::uint32_t> levels;
    const auto kinds = declared_kinds(paragraphs);
    for (const auto& p : paragraphs) {
        if (auto accepted = bare(p); !accepted) return accepted;
        for (const ExGuid& id : model::identities(std::span(&p, 1))) {
            if (std::ranges::find(named, id) != named.end()) {
                return std::unexpected(OpError::duplicate_identity(id));
            }
            // A nil identity is the store's null reference: never one of a new object.
            if (auto unused = free(id, kind_of(kinds, id)); !unused) return unused;
            named.push_back(id);
        }
        if (p.parent && *p.parent != container && !levels.contains(*p.parent)) {
            return std::unexpected(OpError::structure_changed(
                "An inserted paragraph's parent precedes it among them"));
        }
        levels.emplace(p.id, p.level);
    }
    ASSIGN_OR_RETURN(auto base, level(container));
    // Levels are the page model's, which counts a paragraph's own child level as part of its
    // level; a new paragraph's is 1, so right under the container it lies one step less deep.
    std::map<ExGuid, Depths> children;
    for (const auto& p : paragraphs) {
        const bool nested = p.parent && *p.parent != container;
        const std::uint32_t above = nested ? levels.at(*p.parent) : base + 1;
        if (p.level <= above) return unsupported(DEEPER);
        children[nested ? *p.parent : container].emplace_back(p.id, p.level - above);
    }

    for (const auto& p : paragraphs) {
        const bool nested = p.parent && *p.parent != container;
        const insertion::InsertionAnchor place =
            nested || !before
                ? insertion::InsertionAnchor{insertion::InsertionAnchor::End{}}
                : insertion::InsertionAnchor{insertion::InsertionAnchor::Before{*before}};
        if (auto written = paragraph(nested ? *p.parent : fallback, place, p); !written) {
            return written;
        }
    }
    for (const auto& [holder, depths] : children) {
        auto live = section.editable(space);
        if (!live) return store_refusal(live.error());
        const auto element = (*live)->page.document.elements.find(holder);
        if (element == (*live)->page.document.elements.end()) {
            return std::unexpected(OpError::structure_changed(ONE_PARENT));
        }
        if (element->second.kind.is<Kind::Cell>()) continue;
        if (auto grouped = regroup(holder, depths); !grouped) return grouped;
    }
    // A cell holds no outline groups: a paragraph right under it that lies deeper than the cell
    // puts it takes the difference as its own child level. After the groups, since regrouping a
    // paragraph's children sets that level.
    for (const auto& [holder, depths] : children) {
        ASSIGN_OR_RETURN(auto view, live());
        const auto& cell = (view)->document.elements.at(holder);
        if (!cell.kind.is<Kind::Cell>()) continue;
        Depths extra;
        for (const auto& [paragraph, depth] : depths) {
            // Right under a cell the page reads the cell's level plus the paragraph's own.
            const std::uint32_t now =
                cell.level.value_or(0) + (view)->document.elements.at(paragraph).level.value_or(0);
            if (depth + 1 > now) extra.emplace_back(paragraph, depth + 1 - now);
        }
        if (extra.empty()) continue;
        if (auto deeper =
                write([&](const active::ActivePage& page) { return deepened(page, extra); });
            !deeper) {
            return deeper;
        }
    }
    return {};
}

}  // namespace onestore::op::apply
