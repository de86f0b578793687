/*
 * Builds the phrase that names an offending value in an error message. Booleans and numbers come
 * out as a kind word with the value in grave accents, strings in double quotes, and containers as
 * a bare word. `of` picks the builder from the type a tree node stores, while a caller without a
 * tree can call the builders directly, so both get the same wording.
 */
#include "onestore/json/found.hpp"

#include <nlohmann/json.hpp>

#include "onestore/json/numbers.hpp"

namespace onestore::json::found {

namespace {

constexpr std::size_t STRING_CUT = 256;

std::string in_grave_accents(std::string_view what, std::string_view text) {
    std::string out(what);
    out += " `";
    out += text;
    out += '`';
    return out;
}

}  // namespace

std::string null() {
    return "null";
}

std::string boolean(bool value) {
    return in_grave_accents("boolean", value ? "true" : "false");
}

std::string unsigned_integer(std::uint64_t value) {
    return in_grave_accents("integer", std::to_string(value));
}

std::string signed_integer(std::int64_t value) {
    return in_grave_accents("integer", std::to_string(value));
}

std::string floating(double value) {
    return in_grave_accents("floating point", positional_f64(value));
}

// The cut is made on the raw bytes, before escaping, so the result can be longer than the limit:
// 256 zero bytes give 512 characters between the quotes.
std::string string(std::string_view value) {
    bool cut = false;
    if (value.size() > STRING_CUT) {
        // value[end] is in range because the size exceeds 256. With a three-byte character at
        // bytes 255 to 257, byte 256 is a continuation byte, so end steps back to 255 and the
        // whole character is dropped.
        std::size_t end = STRING_CUT;
        // Never split a character.
        while (end > 0 && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) --end;
        value = value.substr(0, end);
        cut = true;
    }
    std::string out = "string \"";
    for (const char c : value) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                // The cast matters where char is signed: bytes of multi-byte characters would be
                // negative, pass the < 0x20 test and be escaped one by one instead of copied.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
                    static constexpr char HEX[] = "0123456789abcdef";
                    const auto b = static_cast<unsigned char>(c);
                    out += "\\u{";
                    if (b >= 16) out += HEX[b >> 4];
                    out += HEX[b & 15];
                    out += '}';
                } else {
                    out += c;
                }
        }
    }
    if (cut) out += "…";
    out += '"';
    return out;
}

std::string sequence() {
    return "sequence";
}

std::string map() {
    return "map";
}

std::string unit_variant() {
    return "unit variant";
}

std::string of(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null:
            return null();
        case nlohmann::json::value_t::boolean:
            return boolean(value.get_ref<const bool&>());
        case nlohmann::json::value_t::number_unsigned:
            return unsigned_integer(value.get_ref<const std::uint64_t&>());
        case nlohmann::json::value_t::number_integer:
            return signed_integer(value.get_ref<const std::int64_t&>());
        case nlohmann::json::value_t::number_float:
            return floating(value.get_ref<const double&>());
        case nlohmann::json::value_t::string:
            return string(value.get_ref<const std::string&>());
        case nlohmann::json::value_t::array:
            return sequence();
        case nlohmann::json::value_t::object:
            return map();
        case nlohmann::json::value_t::binary:
            return "byte array";
        case nlohmann::json::value_t::discarded:
            return "discarded value";
    }
    return "value";
}

}  // namespace onestore::json::found
