// List membership and note tags. Each operation carries the complete new list, which replaces the
// old one, and the definitions it needs.

#include <algorithm>
#include <span>
#include <variant>

#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/styles.hpp"

namespace onestore::op::model::arms {

using store::Kind;

namespace {

constexpr std::uint16_t TASK_TAG = 4;

// The note tags of whatever on the page has identity `id`, by the lookups in their order.
document::VectorBox<document::Tag>* holder_tags(page::Page& page, const revisions::ExGuid& id) {
    if (const auto found = find(page.objects, id)) {
        return &list_at(page.objects, found->first)[found->second].tags;
    }
    if (const auto found = text_holder(page.objects, id)) {
        auto& p = list_at(page.objects, found->first)[found->second];
        return &p.content.get_if<page::TextObject>()->tags;
    }
    return nullptr;
}

}  // namespace

Result run(page::Page& page, const PageOp::List& op) {
    auto p = paragraph_mut(page.objects, op.paragraph);
    if (!p) return std::unexpected(p.error());
    (*p)->lists.clear();
    for (const auto& [id, definition] : op.lists) (*p)->lists.push_back(id);
    for (const auto& [id, definition] : op.lists) page.definitions.insert_or_assign(id, definition);
    return {};
}

Result run(page::Page& page, const PageOp::Tags& op) {
    std::vector<document::Tag> tags = op.tags;
    for (auto& tag : tags) {
        // A task tag stores its own action type, icon and status and no definition reference:
        // the page keeps what the store keeps.
        if ((tag.status & TASK_TAG) != 0) tag.definition.reset();
        if (!tag.definition) continue;
        const auto pair = std::ranges::find_if(
            op.definitions, [&](const auto& entry) { return entry.first == *tag.definition; });
        if (pair == op.definitions.end()) continue;
        tag.definition = define(page, pair->first, pair->second);
    }

    if (auto* held = holder_tags(page, op.target)) {
        *held = std::move(tags);
        return {};
    }
    if (auto table = table_mut(page.objects, op.target)) {
        (*table)->tags = std::move(tags);
        return {};
    }
    if (auto image = image_mut(page.objects, op.target)) {
        (*image)->tags = std::move(tags);
        return {};
    }
    auto file = attachment_mut(page.objects, op.target);
    if (!file) return std::unexpected(file.error());
    (*file)->tags = std::move(tags);
    return {};
}

}  // namespace onestore::op::model::arms
