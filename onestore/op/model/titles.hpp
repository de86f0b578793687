#pragma once

// The page's `title` kept in step with its title paragraph, and the automatic title taken from the
// page's outlines in reading order when the title paragraph gives none. Reading order is the
// order of the section's cached title: top to bottom, then left to right, or right to left on a
// right-to-left page, whose table rows are also read from their last cell.

#include <optional>
#include <string>
#include <string_view>

#include "onestore/exguid/exguid.hpp"
#include "onestore/page/page.hpp"

namespace onestore::op::model {

// After an operation that can change the title text or the page's structure: `title` follows
// the title paragraph when `changed` names its text object, becomes the automatic title when
// there is no title paragraph or its line is empty, and stays otherwise.
void retitle(page::Page& page, const std::optional<revisions::ExGuid>& changed);

// The text object of the title paragraph: the first text without a date role, searched from the
// last title object; none when the page has no title paragraph.
const page::TextObject* title_paragraph(const std::vector<page::PageObject>& objects);

// Sets `title` to the automatic title (the function); `automatic::first` is the title one
// paragraph yields, none when it gives no text, its table cells read from the last on a
// right-to-left page. The struct carries the step's name only, as `lists` does.
struct automatic {
    static std::optional<std::string> first(const page::PageParagraph& paragraph, bool rtl = false);
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
void automatic(page::Page& page);
#pragma GCC diagnostic pop

// A text as a page's name reads it: an equation's characters are its stored form, no name a user
// would read, and are left out.
std::string named_text(const page::text::Paragraph& text);

// The first line of a text as a title: leading white space removed, cut before the first carriage
// return, hyperlink field codes removed; trailing white space stays.
std::string title_line(std::string_view text);

}  // namespace onestore::op::model
