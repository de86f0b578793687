#pragma once

// What the section-operation tests share: copies of the real sections, section edits at one edit
// time, page requests, the seal-commit-check-reopen round and stored properties read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/apply/section_ops.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/op/apply/tag_sets.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::op::apply::section_ops_support {

// 2024-01-01 00:00:00 UTC.
inline constexpr std::uint64_t AT = 133'485'408'000'000'000;
inline constexpr std::uint32_t CREATED = 0x5F00AB12;

inline std::vector<std::uint8_t> section_file(const std::string& name) {
    return base::testing::read_file(base::testing::real_fixtures().parent_path() / "sections" /
                                    name);
}

// An open copy of a section image.
struct Copy {
    std::vector<std::uint8_t> bytes;
    section::Arena arena;
    std::optional<section::Section> section;

    explicit Copy(std::vector<std::uint8_t> image) : bytes(std::move(image)) {
        auto opened = section::Section::open(arena, bytes);
        EXPECT_TRUE(opened.has_value()) << opened.error();
        if (opened) section.emplace(std::move(*opened));
    }
};

inline Edit section_edit(SectionOp::Value value, std::uint64_t at = AT) {
    Edit edit;
    edit.at = at;
    edit.ops.push_back(Op{Op::Section{SectionOp{std::move(value)}}});
    return edit;
}

inline Guid guid_of(std::uint8_t first, std::uint8_t second) {
    Guid out{};
    out[0] = first;
    out[1] = second;
    out[7] = 0x40;
    out[8] = 0x80;
    return out;
}

inline pages::PageCreation creation(std::uint8_t n, std::optional<std::string> title) {
    pages::PageCreation out;
    out.guid = guid_of(0xA7, n);
    out.series_guid = guid_of(0xB7, n);
    out.title = std::move(title);
    out.author = "Ann Lee";
    out.created = CREATED;
    return out;
}

// The section sealed, committed to a copy of `original` and checked; the committed bytes.
inline std::vector<std::uint8_t> committed(
    section::Section& section, const std::vector<std::uint8_t>& original,
    const write::RandomSource& random = write::system_random()) {
    auto transaction = section.seal_as({}, random);
    EXPECT_TRUE(transaction.has_value()) << transaction.error();
    if (!transaction || !transaction->has_value()) return {};
    auto on_disk = testing::commit_to_copy(original, **transaction);
    EXPECT_TRUE(on_disk.has_value()) << on_disk.error();
    if (!on_disk) return {};
    auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    return std::move(*on_disk);
}

// A source of identities that gives every run the same ones.
inline write::RandomSource counted(std::uint8_t& next) {
    return [&next](std::span<std::uint8_t, 16> out) {
        std::ranges::fill(out, ++next);
        return true;
    };
}

// The page as the tests compare it: outline groups and tag-set places are the reader's record of
// how the store holds them, which no page model knows.
inline std::string comparable(page::Page page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) outline->grouped = {};
    }
    return testing::op_apply::json_of(without_tag_sets(std::move(page)));
}

// The own property `id` of an object of the live revision of `space` (value bit ignored): its
// stored id and bytes; none when absent.
inline std::optional<std::pair<std::uint32_t, std::vector<std::uint8_t>>> property_of(
    section::Section& section, const ExGuid& space, const ExGuid& object, std::uint32_t id) {
    auto live = section.editable(space);
    EXPECT_TRUE(live.has_value());
    if (!live) return std::nullopt;
    return testing::op_apply::stored_property((*live)->page.revision.objects, object, id);
}

// The root object of `role` in the live revision of `space`.
inline ExGuid root_of(section::Section& section, const ExGuid& space, std::uint32_t role) {
    auto live = section.editable(space);
    EXPECT_TRUE(live.has_value());
    if (!live) return {};
    return (*live)->page.revision.roots.at(role);
}

// Whether the page's metadata, in its own space, carries the Boolean `id` set.
inline bool flagged(section::Section& section, const ExGuid& space, std::uint32_t id) {
    const auto found =
        property_of(section, space, root_of(section, space, revisions::METADATA_ROLE), id);
    return found.has_value() && found->first == id;
}

}  // namespace onestore::op::apply::section_ops_support
