#pragma once

// Edits of the small page of edit_page.hpp written through the operation writer: edits at a fixed
// time, the stored form of single properties, and the two outcomes every writer test checks (the
// section left as it was, or the page read back as the page model says).

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "onestore/json/writer.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/support/edit_page.hpp"

namespace onestore::testing::op_apply {

using namespace testing::edit_page;
using op::Edit;
using op::Op;
using op::OpError;
using op::PageOp;

// 2024-01-01 00:00:00 UTC.
inline constexpr std::uint64_t AT = 133'485'408'000'000'000;
inline constexpr std::uint32_t AT_TIME32 = 1'704'067'200 - 315'532'800;

inline Op page_op(PageOp::Value value) {
    return Op{Op::Page{SPACE, PageOp{std::move(value)}}};
}
inline Edit edit_of(std::vector<PageOp::Value> ops, std::uint64_t at = AT) {
    Edit edit;
    edit.at = at;
    for (auto& op : ops) edit.ops.push_back(page_op(std::move(op)));
    return edit;
}

// A new paragraph of plain or formatted text, as an insertion brings it.
inline page::PageParagraph text_paragraph(
    const ExGuid& id, const ExGuid& text, std::uint32_t level, std::optional<ExGuid> parent = {},
    page::text::Paragraph content = page::text::Paragraph::create("new", {})) {
    page::PageParagraph p;
    p.id = id;
    p.parent = parent;
    p.level = level;
    p.content.value = page::TextObject{text, std::nullopt, std::move(content), {}};
    return p;
}

inline const active::ActivePage& view_of(section::Section& section) {
    auto live = section.editable(SPACE);
    EXPECT_TRUE(live.has_value());
    return (*live)->page;
}

// The own property `id` of the live object, as a u32 when it holds four bytes.
inline std::optional<std::uint32_t> stored_u32(section::Section& section, const ExGuid& object,
                                               std::uint32_t id) {
    const auto& stored = view_of(section).revision.objects.at(object);
    const auto* plain = std::get_if<objects::Properties>(&stored.data);
    if (plain == nullptr) return std::nullopt;
    auto sets = properties::PropertySets::parse(plain->bytes);
    if (!sets) return std::nullopt;
    const auto* property = edit::own_property(*sets, id);
    if (property == nullptr) return std::nullopt;
    const auto* bytes = std::get_if<properties::ByteValue>(&property->value);
    if (bytes == nullptr || bytes->bytes.size() != 4) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes->bytes.data(), 4);
    return value;
}

// The page as JSON, so that a difference shows where it lies.
inline std::string json_of(const page::Page& page) {
    const auto bytes =
        json::write_text([&](json::Writer& out) { page.serialize(out); }, json::Style::Pretty);
    if (!bytes) return "refused: " + bytes.error().to_string();
    return std::string(bytes->begin(), bytes->end());
}

// The section has nothing to seal: it is as it was opened.
inline void expect_untouched(section::Section& section, const std::vector<std::uint8_t>& image) {
    auto sealed = section.seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_FALSE(sealed->has_value());
    EXPECT_EQ(section.image(), image);
    EXPECT_FALSE(section.needs_reopen());
}

// The operations applied to the section read back as the page model applies them to the page
// read before; a refusal leaves the section as it was.
inline void expect_as_modelled(const std::vector<std::uint8_t>& image,
                               const std::vector<PageOp::Value>& ops,
                               const std::optional<OpError>& refusal) {
    Opened o(image);
    auto before = o.section->page(SPACE);
    ASSERT_TRUE(before.has_value()) << before.error();
    const Edit edit = edit_of(ops);
    const auto applied = op::apply::apply(*o.section, "Ann", edit);
    if (refusal) {
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), *refusal) << applied.error();
        expect_untouched(*o.section, image);
        return;
    }
    ASSERT_TRUE(applied.has_value()) << applied.error();
    for (const auto& op : edit.ops) {
        const auto modelled = op::model::apply(*before, std::get<Op::Page>(op.value).op);
        ASSERT_TRUE(modelled.has_value()) << modelled.error();
    }
    auto after = o.section->page(SPACE);
    ASSERT_TRUE(after.has_value()) << after.error();
    // The store holds deeper paragraphs in outline groups, which the reader records; the page
    // model's operations leave that record as it was.
    for (auto* page : {&*before, &*after}) {
        for (auto& object : page->objects) {
            if (auto* outline = std::get_if<page::Outline>(&object.value)) outline->grouped = {};
        }
    }
    EXPECT_EQ(json_of(*after), json_of(*before));
    EXPECT_EQ(*after, *before);
}

}  // namespace onestore::testing::op_apply
