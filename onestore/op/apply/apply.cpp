/*
 * Turns a batch of page and section operations into changes on an open section, stopping at the
 * first refusal. The entry point rejects a bad author name or a section that needs reopening,
 * decides whether a journal is needed, then hands each operation to a page writer or to the
 * section code. Once the operations are done, a second stage goes over the touched pages, bringing
 * the recording list into line with the attachments and refusing table cells without content. Both
 * stages run inside the same journal, so a refusal in the second also undoes the first. Store
 * errors that leave nothing half-made are finally turned into plain refusals.
 */
#include "onestore/op/apply/apply.hpp"

#include <algorithm>
#include <set>
#include <vector>

#include "onestore/op/apply/section_ops.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;

// The page's recording list kept to the recordings its attachments hold: the listed ones still
// held, in listed order, then the new ones.
[[nodiscard]] Result recording_list(section::Section& section, std::string_view author,
                                    const ExGuid& space, const active::ActivePage& view,
                                    const write::RandomSource& random) {
    // The early returns here report success, not refusal: a view without exactly one readable page
    // has no list to maintain.
    if (view.pages.size() != 1) return {};
    const ExGuid node = view.pages.front();
    const auto element = view.document.elements.find(node);
    if (element == view.document.elements.end()) return {};
    const auto* page = element->second.kind.get<Kind::Page>();
    if (page == nullptr) return {};
    std::vector<revisions::Guid> held;
    for (const auto& [id, content] : view.document.elements) {
        const auto* attachment = content.kind.get<Kind::Attachment>();
        if (attachment != nullptr && attachment->recording_id) {
            held.push_back(*attachment->recording_id);
        }
    }
    // With A, B, C listed and attachments holding C, D and A, the first loop keeps A and C, and
    // the second appends D, giving A, C, D. Both loops skip what is already in the list, so a
    // recording held by two attachments is listed once.
    std::vector<revisions::Guid> list;
    for (const auto& guid : page->recordings) {
        if (std::ranges::find(held, guid) != held.end() &&
            std::ranges::find(list, guid) == list.end()) {
            list.push_back(guid);
        }
    }
    for (const auto& guid : held) {
        if (std::ranges::find(list, guid) == list.end()) list.push_back(guid);
    }
    // An unchanged list ends here, so a batch that touches no recordings adds no extra write or
    // author stamp to the page.
    if (list == page->recordings) return {};

    const auto stored = view.revision.objects.find(node);
    if (stored == view.revision.objects.end()) {
        return store_refusal(store::WriteKind::ObjectLacksEditableProperties);
    }
    auto object = write::PropertyObject::from_object(stored->second);
    if (!object) return store_refusal(object.error());
    // An empty list is stored as no property at all rather than as a property of zero length.
    if (list.empty()) {
        const std::uint32_t ids[] = {property::PAGE_RECORDINGS};
        if (auto removed = object->remove(ids); !removed) return store_refusal(removed.error());
    } else {
        create::ByteVector bytes;
        // The identities are laid back to back with no count or separator, so their order in the
        // bytes is the list order.
        for (const auto& guid : list) bytes.insert(bytes.end(), guid.begin(), guid.end());
        if (auto set = object->set({{property::PAGE_RECORDINGS, std::move(bytes)}}); !set) {
            return store_refusal(set.error());
        }
    }
    Changes changes;
    changes.emplace(node, std::move(*object));
    auto changed = section.apply_changes(space, {}, std::move(changes));
    if (!changed) return store_refusal(changed.error());
    // The author is attributed only when the store reports that something really changed.
    if (*changed) {
        if (auto stamped = section.attribute(space, author, {}, random); !stamped) {
            return store_refusal(stamped.error());
        }
    }
    return {};
}

// Looks at the whole page as it stands after the batch, not just at the cells an operation named.
// A cell emptied by one operation and filled by a later one therefore passes.
[[nodiscard]] Result empty_cells(const active::ActivePage& view) {
    for (const auto& [id, element] : view.document.elements) {
        if (element.kind.is<Kind::Cell>() && element.children.empty()) {
            return std::unexpected(OpError::unsupported(
                "A table cell keeps a paragraph; insert its replacement first"));
        }
    }
    return {};
}

// The passes over every page the batch touched, in identity order, each once.
[[nodiscard]] Result page_passes(section::Section& section, std::string_view author,
                                 const Edit& edit, const write::RandomSource& random) {
    // A set, so that several operations on one page lead to a single pass over it.
    std::set<ExGuid> spaces;
    for (const Op& op : edit.ops) {
        if (const auto* page = std::get_if<Op::Page>(&op.value)) spaces.insert(page->space);
    }
    for (const ExGuid& space : spaces) {
        if (!section.editable(space)) continue;
        auto live = section.editable(space);
        if (auto listed = recording_list(section, author, space, (*live)->page, random); !listed) {
            return listed;
        }
        // Fetched again because the recording list may just have been written, and the cell check
        // has to see the page as it is now.
        live = section.editable(space);
        if (!live) return store_refusal(live.error());
        if (auto cells = empty_cells((*live)->page); !cells) return cells;
    }
    return {};
}

// The page passes come after the last operation, since the states between two operations may break
// rules that the finished batch keeps.
[[nodiscard]] Result run(section::Section& section, std::string_view author, const Edit& edit,
                         const write::RandomSource& random) {
    for (const Op& op : edit.ops) {
        if (const auto* page = std::get_if<Op::Page>(&op.value)) {
            // Each page operation gets its own writer, bound to the page space that this operation
            // names; neighbouring operations may target different pages.
            Writer writer{section, author, page->space, random};
            if (auto done = writer.apply(page->op); !done) return done;
        } else {
            const auto& arm = std::get<Op::Section>(op.value);
            if (auto done = apply_section(section, author, arm.op, random); !done) return done;
        }
    }
    return page_passes(section, author, edit, random);
}

}  // namespace

// More than one operation needs the journal because a later one can be refused after an earlier
// one was written. An empty edit writes nothing and needs none, and a lone section operation is
// journaled whatever it is.
bool journaled(const Edit& edit) {
    if (edit.ops.size() > 1) return true;
    if (edit.ops.empty()) return false;
    const auto* page = std::get_if<Op::Page>(&edit.ops.front().value);
    if (page == nullptr) return true;
    return std::visit(
        [](const auto& arm) {
            using T = std::decay_t<decltype(arm)>;
            // An operation type not named in these branches falls to the last one and yields
            // false. A new type that can be refused after its first write has to be added here, or
            // its partial work stays in the section.
            if constexpr (std::is_same_v<T, PageOp::Table>) {
                return std::holds_alternative<TableEdit::Rows>(arm.edit.value) ||
                       std::holds_alternative<TableEdit::Column>(arm.edit.value);
            } else if constexpr (std::is_same_v<T, PageOp::Date>) {
                // One write per field, then the page date.
                return !arm.fields.empty();
            } else {
                // Styles may clear runs first; a deletion may leave a table cell empty, which the
                // cell pass refuses after the write.
                return std::is_same_v<T, PageOp::Link> || std::is_same_v<T, PageOp::Insert> ||
                       std::is_same_v<T, PageOp::Move> || std::is_same_v<T, PageOp::Add> ||
                       std::is_same_v<T, PageOp::Style> || std::is_same_v<T, PageOp::Unstyle> ||
                       std::is_same_v<T, PageOp::Restyle> || std::is_same_v<T, PageOp::Delete>;
            }
        },
        page->op.value);
}

std::expected<void, OpError> apply(section::Section& section, std::string_view author,
                                   const Edit& edit, const write::RandomSource& random) {
    if (author.find('\0') != std::string_view::npos) {
        return std::unexpected(OpError::unsupported("Choose an author name without NUL"));
    }
    // A section already left half-changed takes no edit, journaled or not: rolling back a new
    // batch must not hide the earlier failure.
    if (section.needs_reopen()) {
        return std::unexpected(
            OpError::failed(store::Error{store::EditKind::FailedEditNeedsReopen, 0}));
    }
    const bool journal = journaled(edit);
    // Lives until the function returns, so it covers every stamp taken in the run; ending it
    // earlier would date the page passes differently.
    const create::EditTime clock(edit.at);
    if (journal) section.begin_batch();
    Result result = run(section, author, edit, random);
    // The success flag decides between keeping and rolling back the batch, so this has to come
    // before the reopen check below, which asks about the state after the rollback.
    if (journal) section.end_batch(result.has_value());
    if (result || result.error().kind != OpError::Kind::Failed) return result;
    // A store-level refusal: the section needs reopening only while a change is left half-made.
    if (section.needs_reopen()) return result;
    // The error keeps the store's message but loses the Failed kind, because callers take Failed
    // to mean that the section must be reopened.
    return std::unexpected(OpError::unsupported(result.error().store.message()));
}

}  // namespace onestore::op::apply
