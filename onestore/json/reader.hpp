#pragma once

// The pull reader of JSON text and bytes: one forward pass, no tree. Strings without escapes are
// handed out in place, strings with escapes through one scratch buffer; a skipped value is checked
// and passed over without building anything. Text and bytes are read alike: every string must be
// UTF-8 (a C++ string may hold any bytes). Every error carries the line and column of the last
// byte taken, or of the byte that could not be taken.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "onestore/json/error.hpp"

namespace onestore::json {

// A number as JSON gives it: integers that fit 64 bits stay integers; the rest are doubles.
struct Number {
    enum class Type : std::uint8_t { Unsigned, Signed, Float } type = Type::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0.0;

    std::string found() const;
};

class Reader {
  public:
    // Levels of arrays and objects a document may open; the 128th fails.
    static constexpr int DEPTH = 128;

    explicit Reader(std::string_view text);
    explicit Reader(std::span<const std::uint8_t> bytes);

    // After whitespace, the next byte (not taken), or -1 at the end of the input.
    int peek();

    // The error positioned at the last byte taken.
    [[nodiscard]] Error at_last(Error error) const;
    // The error positioned at the next byte, as if it were taken (the end at the end).
    [[nodiscard]] Error at_next(Error error) const;
    [[nodiscard]] Error here(Kind kind) const { return at_last(Error::of(kind)); }

    // Single values; each skips the whitespace before it. A view returned by `string` holds until
    // the next read.
    [[nodiscard]] std::expected<bool, Error>
    null_or_value();  // true: null, taken; false: something else
    [[nodiscard]] std::expected<bool, Error> boolean();
    [[nodiscard]] std::expected<Number, Error> number(std::string_view expected);
    [[nodiscard]] std::expected<std::string_view, Error> string(
        std::string_view expected = "a string");

    // Arrays and objects. `open` takes "[" or "{" (else the invalid-type error expecting
    // `expected`) and enters one level. `element` says whether an element follows; at the end it
    // takes "]" and leaves the level. `key` reads the next key and its ":" or, at the end, takes
    // "}", leaves the level and gives none; `colon` then takes the ":" before the key's value.
    [[nodiscard]] std::expected<void, Error> open(char bracket, std::string_view expected);
    [[nodiscard]] std::expected<bool, Error> element();
    [[nodiscard]] std::expected<std::optional<std::string_view>, Error> key();
    [[nodiscard]] std::expected<void, Error> colon();
    // After a variant's name and value inside "{": only "}" may follow.
    [[nodiscard]] std::expected<void, Error> close_variant();

    // Passes over one well-formed value of any depth; the nesting limit does not count inside it.
    [[nodiscard]] std::expected<void, Error> skip();
    // After the document's one value: only whitespace may follow.
    [[nodiscard]] std::expected<void, Error> finish();

    // The invalid-type error for the value that begins here, naming what it is; the value is read
    // through first, so a syntax error inside it wins.
    [[nodiscard]] Error invalid_type(std::string_view expected);

    std::size_t offset() const { return static_cast<std::size_t>(p_ - begin_); }
    // Levels that may still be opened.
    int depth() const { return depth_; }
    // Whether a view (a string just read) lies in the input rather than in the scratch buffer.
    bool in_input(std::string_view view) const {
        const auto* p = reinterpret_cast<const unsigned char*>(view.data());
        return p >= begin_ && p + view.size() <= end_;
    }
    // A reader of the bytes [begin, end) of the same input, held back earlier and read again
    // now, with `depth` levels left as there were where they stood.
    Reader held(std::size_t begin, std::size_t end, int depth) const;

  private:
    [[nodiscard]] std::expected<void, Error> literal(const char* rest);
    [[nodiscard]] std::expected<Number, Error> scan_number();
    // After the opening quote: the string's content, checked; `keep` false only checks it.
    [[nodiscard]] std::expected<std::string_view, Error> scan_string(bool keep);
    [[nodiscard]] std::expected<std::uint32_t, Error> hex_escape();
    [[nodiscard]] std::expected<bool, Error> next_element(bool& first);
    [[nodiscard]] std::expected<bool, Error> next_key(bool& first);
    [[nodiscard]] std::expected<void, Error> enter();
    void leave() { ++depth_; }
    Position position_of(std::size_t index) const;

    const unsigned char* begin_;
    const unsigned char* end_;
    const unsigned char* p_;
    int depth_ = DEPTH;
    // Whether the open array or object at each level has yet to see its first element.
    bool first_[DEPTH] = {};
    std::string scratch_;
};

// True when the bytes are well-formed UTF-8.
bool valid_utf8(const unsigned char* begin, const unsigned char* end);

}  // namespace onestore::json
