// List membership and note tags. Each operation carries the complete new list, which replaces the
// old one, and the definitions it needs.

#include <algorithm>
#include <span>
#include <variant>

#include "base/result/try.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/styles.hpp"

namespace onestore::op::model::arms {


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

// A list definition as the store keeps it: of the format only the font, its size in half points,
// colour, language, bold and italic.
page::Definition stored_list(const page::Definition& definition) {
    const document::Format& given = *definition.format;
    document::Format kept;
    kept.font = given.font;
    if (given.font_size) kept.font_size = stored_size(*given.font_size);
    kept.color = given.color;
    kept.language = given.language;
    kept.bold = given.bold;
    kept.italic = given.italic;
    return page::Definition{definition.kind, page::SharedFormat{kept}};
}

// A tag definition as the store keeps it: an absent action type or icon is written as 0.
page::Definition stored_tag_definition(const page::Definition& definition) {
    page::Definition out = definition;
    if (auto* tag = out.kind.get<document::Kind::TagDefinition>()) {
        tag->action_type = tag->action_type.value_or(std::uint16_t{0});
        tag->shape = tag->shape.value_or(std::uint16_t{0});
    }
    return out;
}

}  // namespace

Result run(page::Page& page, const PageOp::List& op) {
    ASSIGN_OR_RETURN(auto p, paragraph_mut(page.objects, op.paragraph));
    (p)->lists.clear();
    for (const auto& [id, definition] : op.lists) (p)->lists.push_back(id);
    for (const auto& [id, definition] : op.lists) {
        page.definitions.insert_or_assign(id, stored_list(definition));
    }
    return {};
}

Result run(page::Page& page, const PageOp::Tags& op) {
    std::vector<document::Tag> tags = op.tags;
    for (auto& tag : tags) {
        // A task tag stores its own action type, icon and status and no definition reference:
        // the page keeps what the store keeps.
        // Any other tag takes its icon and property status from its definition and stores
        // neither of its own.
        if ((tag.status & TASK_TAG) != 0) {
            tag.definition.reset();
        } else {
            tag.shape.reset();
            tag.property_status.reset();
        }
        if (!tag.definition) continue;
        const auto pair = std::ranges::find_if(
            op.definitions, [&](const auto& entry) { return entry.first == *tag.definition; });
        if (pair == op.definitions.end()) continue;
        tag.definition = define(page, pair->first, stored_tag_definition(pair->second));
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
    ASSIGN_OR_RETURN(auto file, attachment_mut(page.objects, op.target));
    (file)->tags = std::move(tags);
    return {};
}

}  // namespace onestore::op::model::arms
