/*
 * Writes a text between quotes for debug output, escaping byte by byte and passing bytes from 0x80
 * up unchanged, so UTF-8 stays readable.
 */
#include "onestore/text/quote.hpp"

#include <cstdio>

namespace onestore::text {

void append_quoted(std::string& out, std::string_view text, char quote) {
    out += quote;
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as a control
        // character below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (c == quote || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u{%x}", static_cast<unsigned>(byte));
            out += escaped;
        } else {
            out += c;
        }
    }
    out += quote;
}

}  // namespace onestore::text
