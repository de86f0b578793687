#include "onestore/edit/titles.hpp"

namespace onestore::edit {

namespace {

// U+FDDF in UTF-8.
constexpr std::string_view FIELD_MARK = "\xEF\xB7\x9F";
constexpr std::string_view HYPERLINK_FIELD = "\xEF\xB7\x9FHYPERLINK \"";

}  // namespace

std::string without_fields(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string_view rest = text;
    for (;;) {
        const auto mark = rest.find(FIELD_MARK);
        if (mark == std::string_view::npos) break;
        out += rest.substr(0, mark);
        rest.remove_prefix(mark);
        if (!rest.starts_with(HYPERLINK_FIELD)) break;
        const auto quote = rest.find('"', HYPERLINK_FIELD.size());
        if (quote == std::string_view::npos) break;
        rest.remove_prefix(quote + 1);
    }
    out += rest;
    return out;
}

}  // namespace onestore::edit
