#pragma once

// The request to create one page in a section: its identities, its place in the page list, its
// title, author and creation time, and optionally the date and time texts under the title, an
// identity and creation time kept from an earlier page, and the title's font and colour.
// Requests are stored inside section operations and applied again later, so everything that
// varies between runs (identities, the creation time) is fixed when the request is built.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::section {
class Section;
}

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

// XORed with a page's space GUID to give its metadata copy's identity (that GUID, 1) in the
// section's root space. Page creation and the page-list changes derive the copy alike, and other
// devices derive it too, so it is fixed for all time.
inline constexpr Guid METADATA_COPY_MASK = {0x6E, 0x2B, 0xD4, 0x17, 0x90, 0x5F, 0xA3, 0x3C,
                                            0xE8, 0x0D, 0x71, 0xB6, 0x4A, 0xC5, 0x92, 0x2F};

// The identity GUID of the metadata copy of the page whose space GUID is `space`.
Guid metadata_copy_guid(const Guid& space);

// What creating a page writes: the changes of the section's root space (its section node, the new
// page series, the metadata copy) and the new page space's roots and objects.
struct CreatedPage {
    std::map<ExGuid, write::PropertyObject> section;
    std::map<std::uint32_t, ExGuid> roots;
    std::map<ExGuid, write::PropertyObject> objects;
};

// A conflict page's space and its metadata object, which links it to its original page.
struct CreatedConflict {
    std::map<std::uint32_t, ExGuid> roots;
    std::map<ExGuid, write::PropertyObject> objects;
    write::PropertyObject metadata;
};

// One new object of a page space: its number under the page's GUID, its JCID and properties.
struct PageObject {
    std::uint32_t n = 0;
    std::uint32_t jcid = 0;
    create::PropertyList properties;

    friend bool operator==(const PageObject&, const PageObject&) = default;
};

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

    // The objects that put this page into `section`, checked against its live root space. Builds
    // the same bytes every time for the same request and section state.
    [[nodiscard]] std::expected<CreatedPage, store::Error> changes(section::Section& section) const;
    // The page as a conflict page titled `conflict_title` at `level`: its own space, no place in
    // the page list.
    [[nodiscard]] std::expected<CreatedConflict, store::Error> conflict(
        section::Section& section, std::string_view conflict_title, std::uint32_t level) const;
    // The body of `changes` over the root space's parsed document and stored objects.
    [[nodiscard]] std::expected<CreatedPage, store::Error> creation(
        const document::Revision& document, const std::map<ExGuid, objects::Object>& stored) const;
    // The date-time outline (20), its two paragraphs (21, 24), their texts (22, 25) and their
    // style (23), in the order 20 to 25.
    std::vector<PageObject> date_fields(std::string_view date_text,
                                        std::string_view time_text) const;

    std::string debug() const;

    friend bool operator==(const PageCreation&, const PageCreation&) = default;
};

std::ostream& operator<<(std::ostream& out, const PageCreation& creation);

}  // namespace onestore::pages
