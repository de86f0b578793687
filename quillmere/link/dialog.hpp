#pragma once

// The link dialog: a display text and an address typed, or a page of the open section picked
// from the titles that match a search, which fills in a link to that page. OK gives the range
// of the focused page the link (the state's `link_dialog`, in dialog.cpp).

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/section/section.hpp"

namespace quillmere::link {

// The rows the page list has room for.
inline constexpr std::size_t MATCHES = 8;
inline constexpr std::string_view UNTITLED = "Untitled page";

struct Dialog {
    std::string text;
    std::string address;
    std::string search;
};

struct Match {
    std::string title;
    onestore::revisions::ExGuid page;

    friend bool operator==(const Match&, const Match&) = default;
};

// The first pages, in list order, whose title holds `search` whatever the case (all of them for
// an empty search), at most `MATCHES`.
std::vector<Match> matches(std::span<const onestore::section::PageEntry> pages,
                           std::string_view search);
// A row's text: the title, or "Untitled page".
std::string_view row_text(const Match& match);
// Whether `address` holds anything a link can carry: what is left once trimmed and its field
// marks and control characters dropped.
bool blank(std::string_view address);
// The label a link shows: the display text, else the trimmed address; control characters become
// spaces.
std::string label(std::string_view text, std::string_view address);

}  // namespace quillmere::link
