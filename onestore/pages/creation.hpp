#pragma once

// The request to create one page in a section: its identities, its place in the page list, its
// title, author and creation time, and optionally the date and time texts under the title, an
// identity and creation time kept from an earlier page, and the title's font and colour.
// Requests are stored inside section operations and applied again later, so everything that
// varies between runs (identities, the creation time) is fixed when the request is built.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::pages {

using revisions::ExGuid;
using revisions::Guid;

// FILETIME of 1980-01-01 00:00:00 UTC, where the store's Time32 counts from.
inline constexpr std::uint64_t TIME32_EPOCH_FILETIME = 0x01A8E79FE1D58000;
// 2^32 seconds in 100-ns ticks: the span of Time32 values.
inline constexpr std::uint64_t TIME32_SPAN_TICKS = 42'949'672'960'000'000;

// XORed with a page's space GUID to give its series identity, so that every device that builds
// a request for the same space agrees on the series too. Fixed for all time.
inline constexpr Guid SERIES_MASK = {0xC3, 0x71, 0x0E, 0x9A, 0x5D, 0xB2, 0x46, 0xE8,
                                     0x1F, 0x84, 0x6B, 0xD0, 0x27, 0x93, 0xAC, 0x58};

struct PageCreation {
    // The page's space GUID: its object space is (guid, 1); never all zero.
    Guid guid{};
    // The new page series' identifier; never all zero, never `guid`.
    Guid series_guid{};
    // The first page space of the series the new one goes before; none: after the last.
    std::optional<ExGuid> before;
    // None: no title block. Otherwise one line, possibly empty.
    std::optional<std::string> title;
    // May be empty; no zero byte.
    std::string author;
    // Seconds since 1980-01-01 00:00:00 UTC.
    std::uint32_t created = 0;
    // The date text and the time text under the title; only a titled page has them.
    std::optional<std::pair<std::string, std::string>> date;
    // An entity GUID and a creation FILETIME kept from an existing page.
    std::optional<std::pair<Guid, std::uint64_t>> kept;
    // None means "Calibri"; never empty, no zero byte.
    std::optional<std::string> title_font;
    // A COLORREF, written unchanged; none writes no colour.
    std::optional<std::uint32_t> title_color;

    // A request with fresh identities, stamped with this thread's current store time.
    [[nodiscard]] static std::expected<PageCreation, store::Error> create(
        std::optional<ExGuid> before, std::optional<std::string> title, std::string author,
        const write::RandomSource& random = write::system_random());

    // The request with the date and time texts shown under its title.
    [[nodiscard]] std::expected<PageCreation, store::Error> dated(std::string date,
                                                                  std::string time) &&;
    // The request keeping an existing page's entity GUID and creation FILETIME.
    [[nodiscard]] std::expected<PageCreation, store::Error> keeping(const Guid& guid,
                                                                    std::uint64_t filetime) &&;
    // The request placed in the page space `space`, its series identity derived from it.
    [[nodiscard]] std::expected<PageCreation, store::Error> in_space(const Guid& space) &&;

    [[nodiscard]] std::expected<void, store::Error> validate() const;

    // The kept FILETIME, else `created` as a FILETIME.
    std::uint64_t creation_filetime() const;
    // The kept GUID, else `guid`.
    const Guid& entity_guid() const;

    std::string debug() const;

    friend bool operator==(const PageCreation&, const PageCreation&) = default;
};

std::ostream& operator<<(std::ostream& out, const PageCreation& creation);

}  // namespace onestore::pages
