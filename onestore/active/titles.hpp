#pragma once

// Page titles from paragraph text: hyperlink field codes taken out, the first line trimmed and cut
// to the length a title may have.

#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "onestore/document/document.hpp"
#include "onestore/document/element.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::edit {

using revisions::ExGuid;

// The name a page shows: its title line, or else the automatic title of its body.
struct PageName {
    ExGuid page;
    bool automatic = false;
    std::string text;

    friend bool operator==(const PageName&, const PageName&) = default;
};

// The text one object will hold once the change in progress is applied, as a page's name reads it
// (`named_text`).
struct Replacement {
    ExGuid id;
    std::string_view text;
};

// An element by id, or null when there is none.
using ElementLookup = std::function<const document::Element*(const ExGuid&)>;

// The page's name as `lookup` shows it: none when the page keeps a title line of its own that
// `replacement` does not touch. `candidates` ascend; the ones under the page that are ordinary
// rich text marked as title text count.
[[nodiscard]] std::expected<std::optional<PageName>, store::Error> title_of(
    const ElementLookup& lookup, std::span<const ExGuid> candidates,
    const document::ParentMap& parents, std::span<const ExGuid> pages,
    const std::optional<Replacement>& replacement);

// Whether the element holds the IsTitleText mark set.
bool is_title(const document::Element& element);

// The characters of `text` that lie outside `skipped`, ranges of UTF-16 offsets in ascending order.
std::string outside(std::string_view text,
                    std::span<const std::pair<std::uint64_t, std::uint64_t>> skipped);

// The text of a rich-text element as a page's name reads it: an equation's characters are its
// stored form, no name a user would read, and are left out. Run styles are found by `lookup`.
std::string named_text(const ElementLookup& lookup, const document::Element& element);

// The text with every complete hyperlink field code (U+FDDF, "HYPERLINK ", the quoted target)
// removed and the visible text kept. An incomplete field code stays, with everything after it.
std::string without_fields(std::string_view text);

// The first line of a text: after leading white space, up to the first carriage return (a line
// feed does not end it).
std::string_view first_line(std::string_view text);

// The title a page takes from the text of its first paragraph: the first line after leading white
// space, without field codes, trimmed, and cut after 255 UTF-16 code units (256 when the last
// character needs two), dropping white space before the cut. Possibly empty.
std::string automatic_title(std::string_view text);

}  // namespace onestore::edit
