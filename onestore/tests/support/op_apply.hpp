#pragma once

// Edits of the small page of edit_page.hpp written through the operation writer: edits at a fixed
// time, the stored form of single properties, and the two outcomes every writer test checks (the
// section left as it was, or the page read back as the page model says).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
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

// Equation text: the format of a run of it, and a rich text made span by span.
inline document::Format math(std::optional<document::MathObject> object = std::nullopt) {
    document::Format format;
    format.math = true;
    format.math_object = std::move(object);
    return format;
}
inline page::text::Paragraph spans(std::vector<std::pair<std::string, document::Format>> pieces) {
    page::text::Paragraph paragraph;
    for (auto& [piece, format] : pieces) {
        paragraph.text += piece;
        paragraph.spans.push_back(page::text::Span{paragraph.text.size(), std::move(format)});
    }
    return paragraph;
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

// The own property `id` of the object among `objects`: its stored identifier (Boolean bit
// included) and its bytes; none when the object does not hold it.
inline std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> stored_property(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& object, std::uint32_t id) {
    const auto found = objects.find(object);
    if (found == objects.end()) return std::nullopt;
    const auto* plain = std::get_if<objects::Properties>(&found->second.data);
    if (plain == nullptr) return std::nullopt;
    auto sets = properties::PropertySets::parse(plain->bytes);
    if (!sets || sets->sets.empty()) return std::nullopt;
    for (const auto& property : sets->sets.front()) {
        if ((property.id & 0x7FFFFFFF) != (id & 0x7FFFFFFF)) continue;
        std::vector<std::uint8_t> bytes;
        if (const auto* value = std::get_if<properties::ByteValue>(&property.value)) {
            bytes.assign(value->bytes.begin(), value->bytes.end());
        }
        return std::pair{property.id, bytes};
    }
    return std::nullopt;
}

// The same of the live object of the page of edit_page.hpp.
inline std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> stored_property(
    section::Section& section, const ExGuid& object, std::uint32_t id) {
    return stored_property(view_of(section).revision.objects, object, id);
}

// The run data sets of a text's runs and its run objects, as the store holds them: each set's
// properties by id and bytes. A text the page does not hold is a failure, not a throw.
struct RunData {
    using Set = std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>;
    std::vector<Set> sets;
    std::vector<ExGuid> objects;

    // The sets that hold anything, in order: a split copies only empty ones.
    std::vector<Set> held() const {
        std::vector<Set> out;
        for (const auto& set : sets)
            if (!set.empty()) out.push_back(set);
        return out;
    }
    friend bool operator==(const RunData&, const RunData&) = default;
};
inline RunData run_data(const document::Revision& document, const ExGuid& text) {
    RunData out;
    const auto found = document.elements.find(text);
    if (found == document.elements.end()) {
        ADD_FAILURE() << "the page holds no text " << text;
        return out;
    }
    const auto& element = found->second;
    const auto* rich = element.kind.get<document::Kind::RichText>();
    if (rich == nullptr) return out;
    for (const auto& run : rich->runs) {
        auto& set = out.sets.emplace_back();
        if (!run.extra_set) continue;
        const auto at = static_cast<std::size_t>(*run.extra_set);
        if (at >= element.extra.size()) {
            ADD_FAILURE() << "a run of " << text << " names data set " << at << " of "
                          << element.extra.size();
            continue;
        }
        for (const auto& field : element.extra[at]) {
            std::vector<std::uint8_t> bytes;
            if (const auto* value = std::get_if<document::Field::Bytes>(&field.value)) {
                bytes.assign(value->bytes.begin(), value->bytes.end());
            }
            set.emplace_back(field.id, std::move(bytes));
        }
    }
    if (element.extra.empty()) return out;
    for (const auto& field : element.extra.front()) {
        if (const auto* ids = std::get_if<document::Field::Objects>(&field.value);
            ids != nullptr && field.id == RUN_DATA_OBJECT) {
            out.objects.assign(ids->ids.begin(), ids->ids.end());
        }
    }
    return out;
}
inline RunData run_data(section::Section& section, const ExGuid& text,
                        const ExGuid& space = SPACE) {
    auto live = section.editable(space);
    EXPECT_TRUE(live.has_value()) << live.error();
    if (!live) return {};
    return run_data((*live)->page.document, text);
}

// The page as JSON, so that a difference shows where it lies.
inline std::string json_of(const page::Page& page) {
    const auto bytes =
        json::write_text([&](json::Writer& out) { page.serialize(out); }, json::Style::Pretty);
    if (!bytes) return "refused: " + bytes.error().to_string();
    return std::string(bytes->begin(), bytes->end());
}

// Where two texts differ: the lines between their common first and last lines.
inline std::string difference(const std::string& a, const std::string& b) {
    const auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::size_t from = 0;
        while (from <= text.size()) {
            const auto to = std::min(text.find('\n', from), text.size());
            out.push_back(text.substr(from, to - from));
            from = to + 1;
        }
        return out;
    };
    const auto x = lines(a);
    const auto y = lines(b);
    std::size_t p = 0;
    while (p < x.size() && p < y.size() && x[p] == y[p]) ++p;
    std::size_t s = 0;
    while (s < x.size() - p && s < y.size() - p && x[x.size() - 1 - s] == y[y.size() - 1 - s]) ++s;
    std::string out = "at line " + std::to_string(p) + "\n";
    for (std::size_t i = p; i < x.size() - s && i < p + 20; ++i) out += "- " + x[i] + "\n";
    for (std::size_t i = p; i < y.size() - s && i < p + 20; ++i) out += "+ " + y[i] + "\n";
    return out;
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
    // The store holds deeper paragraphs in outline groups, in outlines and table cells, which the
    // reader records; the page model's operations leave that record as it was.
    const auto ungrouped = [](const auto& self, std::vector<page::PageParagraph>& list) -> void {
        for (auto& p : list) {
            if (page::Table* table = p.content.table()) {
                for (auto& row : table->rows) {
                    for (auto& cell : row.cells) {
                        cell.grouped = {};
                        self(self, cell.paragraphs);
                    }
                }
            }
        }
    };
    for (auto* page : {&*before, &*after}) {
        for (auto& object : page->objects) {
            if (auto* outline = std::get_if<page::Outline>(&object.value)) {
                outline->grouped = {};
                ungrouped(ungrouped, outline->paragraphs);
            }
        }
    }
    const auto got = json_of(*after);
    const auto wanted = json_of(*before);
    EXPECT_TRUE(got == wanted) << difference(wanted, got);
    EXPECT_TRUE(*after == *before);
}

// The writer and the page model refuse the last of `ops` in one sentence, after both took the
// ones before it; the section is left as it was. The writer names a missing target by identity,
// the model by its kind.
inline void expect_both_refuse(const std::vector<std::uint8_t>& image,
                               const std::vector<PageOp::Value>& ops, const OpError& refusal) {
    ASSERT_FALSE(ops.empty());
    expect_as_modelled(image, ops, refusal);
    Opened o(image);
    auto page = o.section->page(SPACE);
    ASSERT_TRUE(page.has_value()) << page.error();
    for (std::size_t i = 0; i + 1 < ops.size(); ++i) {
        const auto taken = op::model::apply(*page, PageOp{ops[i]});
        ASSERT_TRUE(taken.has_value()) << "operation " << i << ": " << taken.error();
    }
    const auto refused = op::model::apply(*page, PageOp{ops.back()});
    ASSERT_FALSE(refused.has_value()) << "the page model takes what the writer refuses: "
                                      << refusal.to_string();
    const std::string said{refused.error().message()};
    if (refusal.kind == OpError::Kind::TargetUnavailable) {
        EXPECT_TRUE(said.ends_with(" is not on the page")) << said;
    } else {
        EXPECT_EQ(said, refusal.to_string());
    }
}

}  // namespace onestore::testing::op_apply
