#pragma once

// The two sides of a merge as the rebase, replay and merge tests set them up: a section as both
// sides had it, the other side's version (the same section with another writer's edits, sealed),
// and the pages whose texts the tests type into.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "notebook/merge/rebase.hpp"
#include "notebook/now.hpp"
#include "notebook/tests/support/page_texts.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/op.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace notebook::testing {

using Bytes = std::vector<std::uint8_t>;

inline onestore::op::Op typing(const onestore::revisions::ExGuid& page,
                               const onestore::revisions::ExGuid& text, std::uint32_t start,
                               std::uint32_t end, std::string with) {
    using onestore::op::Op;
    using onestore::op::PageOp;
    return Op{Op::Page{page, PageOp{PageOp::Text{text, {start, end}, std::move(with)}}}};
}

inline onestore::op::Op section_op(onestore::op::SectionOp op) {
    return onestore::op::Op{onestore::op::Op::Section{std::move(op)}};
}

// `bytes` with `ops` applied by another writer as one edit under `author` and sealed with the
// revision names `names`: the new image.
inline Bytes after(
    const Bytes& bytes, const std::vector<onestore::op::Op>& ops,
    const std::map<onestore::revisions::ExGuid, onestore::revisions::ExGuid>& names = {},
    const std::string& author = "Bob") {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, bytes);
    EXPECT_TRUE(section.has_value()) << section.error();
    if (!section) return {};
    auto applied = onestore::op::apply::apply(*section, author, {notebook::now(), ops});
    EXPECT_TRUE(applied.has_value()) << applied.error();
    auto sealed = section->seal_as(names);
    EXPECT_TRUE(sealed.has_value()) << sealed.error();
    return section->image();
}

inline bool ascii_head(const std::string& text, std::size_t length) {
    return text.size() >= length &&
           std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A page with two texts that start with eight ASCII characters, so that a test can type over
// their first characters without cutting a character in two.
struct Chosen {
    onestore::revisions::ExGuid page;
    onestore::revisions::ExGuid a;
    std::string a_text;
    onestore::revisions::ExGuid b;
    std::string b_text;
};

// Every such page of the section, in page-list order.
inline std::vector<Chosen> choose(onestore::section::Section& section) {
    std::vector<Chosen> out;
    auto listing = section.pages();
    EXPECT_TRUE(listing.has_value()) << listing.error();
    if (!listing) return out;
    for (const auto& entry : *listing) {
        auto page = section.page(entry.space);
        if (!page) continue;
        std::vector<std::pair<onestore::revisions::ExGuid, std::string>> fit;
        for (auto& [id, text] : texts(*page)) {
            if (ascii_head(text, 8)) fit.emplace_back(id, text);
        }
        if (fit.size() < 2) continue;
        out.push_back({entry.space, fit[0].first, fit[0].second, fit[1].first, fit[1].second});
    }
    return out;
}

// The section both sides started from (`old_base`), and the other side's version of it opened
// twice: as the snapshot the rebase reads the other side's changes in, and as the target it
// writes the local edits into.
struct TwoSides {
    onestore::section::Arena arena;
    Bytes bytes;
    std::optional<onestore::section::Section> old_base;
    std::optional<onestore::section::Section> snapshot;
    std::optional<onestore::section::Section> new_base;

    // A real section of the fixtures, by its path there.
    explicit TwoSides(const std::string& fixture) : TwoSides(onestore::testing::fixture(fixture)) {}
    explicit TwoSides(Bytes image) : bytes(std::move(image)) {
        auto opened = onestore::section::Section::open(arena, bytes);
        EXPECT_TRUE(opened.has_value()) << opened.error();
        if (opened) old_base.emplace(std::move(*opened));
    }

    // The other side's version: the old one with `ops` applied by another writer, sealed and
    // opened anew, twice. No operations: the other side changed nothing.
    onestore::section::Section& other_side(const std::vector<onestore::op::Op>& ops) {
        const Bytes image = ops.empty() ? bytes : after(bytes, ops);
        snapshot.emplace(onestore::section::Section::open(arena, image).value());
        new_base.emplace(onestore::section::Section::open(arena, image).value());
        return *new_base;
    }

    [[nodiscard]] std::expected<merge::Merged, Error> rebase(
        const std::vector<merge::Queued>& queue,
        const std::set<onestore::revisions::ExGuid>& skipped = {}) {
        return merge::rebase(*old_base, *snapshot, *new_base, queue, skipped);
    }

    // The old version with the queue applied, as the local side has it.
    onestore::section::Section local(const std::vector<merge::Queued>& queue) {
        auto section = onestore::section::Section::open(arena, bytes).value();
        for (const auto& edit : queue) {
            auto applied = onestore::op::apply::apply(section, edit.author, edit.edit);
            EXPECT_TRUE(applied.has_value()) << applied.error();
        }
        return section;
    }
};

}  // namespace notebook::testing
