#pragma once

// Page titles from paragraph text: hyperlink field codes taken out, the first line trimmed and cut
// to the length a title may have.

#include <string>
#include <string_view>

namespace onestore::edit {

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
