#pragma once

#include <string>
#include <string_view>

namespace onestore::edit {

// The text with every complete hyperlink field code (U+FDDF, "HYPERLINK ", the quoted target)
// removed and the visible text kept. An incomplete field code stays, with everything after it.
std::string without_fields(std::string_view text);

}  // namespace onestore::edit
