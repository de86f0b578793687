#pragma once

// A move of one page in a section's page list, or a change of its indentation level. A plain
// value that travels inside section operations and may be applied again later, so its own
// identity is drawn once, when it is built.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::pages {

using revisions::ExGuid;
using revisions::Guid;

// Where a page edit puts its page.
struct PagePosition {
    // The page stays where it is.
    struct Keep {
        friend bool operator==(const Keep&, const Keep&) = default;
    };
    // Directly before the page space `anchor`; with none, at the end of the section.
    struct Before {
        std::optional<ExGuid> anchor;
        friend bool operator==(const Before&, const Before&) = default;
    };

    using Value = std::variant<Keep, Before>;
    Value value;

    static constexpr std::array<std::string_view, 2> NAMES{"Keep", "Before"};
    std::string_view name() const { return NAMES[value.index()]; }
    // Keep, Before(None), Before(Some({...},1))
    std::string debug() const;

    friend bool operator==(const PagePosition&, const PagePosition&) = default;
};

struct PageEdit {
    // The edit's own identity; a page series this edit starts takes it.
    Guid guid{};
    // The page, named by its object space.
    ExGuid space;
    // 1 to 3, after the edit.
    std::uint32_t level = 1;
    PagePosition position;

    // A move of the page `space` to `position` at `level`, with a fresh edit identity.
    [[nodiscard]] static std::expected<PageEdit, store::Error> move_to(
        const ExGuid& space, const PagePosition& position, std::uint32_t level,
        const write::RandomSource& random = write::system_random());
    // A level change that leaves the page where it is.
    [[nodiscard]] static std::expected<PageEdit, store::Error> set_level(
        const ExGuid& space, std::uint32_t level,
        const write::RandomSource& random = write::system_random());

    // PageEdit { guid: {...}, space: {...},1, level: 2, position: Keep }
    std::string debug() const;

    friend bool operator==(const PageEdit&, const PageEdit&) = default;
};

std::ostream& operator<<(std::ostream& out, const PagePosition& position);
std::ostream& operator<<(std::ostream& out, const PageEdit& edit);

}  // namespace onestore::pages
