#pragma once

// The one error of the JSON layer: every way a read of JSON text, bytes or a value tree fails, and
// the few ways a write is refused. Fixed sentences live in error.cpp, in one table; the shape
// errors build their message from what was found and what was expected.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace onestore::json {

enum class Kind : std::uint8_t {
    // syntax (fixed sentences)
    EofWhileParsingValue,
    EofWhileParsingList,
    EofWhileParsingObject,
    EofWhileParsingString,
    ExpectedColon,
    ExpectedListCommaOrEnd,
    ExpectedObjectCommaOrEnd,
    ExpectedIdent,
    ExpectedValue,
    InvalidEscape,
    InvalidNumber,
    NumberOutOfRange,
    InvalidUnicodeCodePoint,
    ControlCharacterInString,
    KeyMustBeAString,
    LoneLeadingSurrogate,
    UnexpectedEndOfHexEscape,
    TrailingComma,
    TrailingCharacters,
    RecursionLimitExceeded,
    // shape (built messages)
    MissingField,
    DuplicateField,
    UnknownField,
    UnknownVariant,
    InvalidType,
    InvalidValue,
    InvalidLength,
    // a record's own check, such as the identity text; the message is the check's
    Check,
    // writing (fixed sentences)
    FileTooLarge,
    NonFiniteFloat,
    NestedTooDeeply,
};

// The fixed sentence of a kind; empty for the kinds whose message is built.
std::string_view sentence(Kind kind);

// Lines count from 1; the column is the 1-based byte offset within the line of the last byte the
// reader had taken (0 when it had taken none on that line).
struct Position {
    std::uint64_t line = 1;
    std::uint64_t column = 0;
    friend bool operator==(const Position&, const Position&) = default;
};

struct Error {
    Kind kind;
    std::string message;
    // Only reads of text and bytes carry one.
    std::optional<Position> position;

    [[nodiscard]] static Error of(Kind kind) {
        return Error{kind, std::string(sentence(kind)), std::nullopt};
    }
    [[nodiscard]] static Error missing_field(std::string_view key);
    [[nodiscard]] static Error duplicate_field(std::string_view key);
    [[nodiscard]] static Error unknown_field(std::string_view key, std::string_view expected_names);
    [[nodiscard]] static Error unknown_variant(std::string_view name,
                                               std::string_view expected_names);
    [[nodiscard]] static Error invalid_type(std::string_view found, std::string_view expected);
    [[nodiscard]] static Error invalid_value(std::string_view found, std::string_view expected);
    [[nodiscard]] static Error invalid_length(std::uint64_t length, std::string_view expected);
    [[nodiscard]] static Error check(std::string message) {
        return Error{Kind::Check, std::move(message), {}};
    }

    // "missing field `title` at line 1 column 57"; the message alone without a position.
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;
};

std::ostream& operator<<(std::ostream& out, const Error& error);

// A list of names as the shape errors give it: `a`; `a` or `b`; one of `a`, `b`, `c`.
template <class Names>
std::string name_list(const Names& names) {
    std::string text;
    const std::size_t count = std::size(names);
    if (count == 0) return "no names";
    if (count >= 3) text = "one of ";
    std::size_t i = 0;
    for (const auto& name : names) {
        if (i != 0) text += count == 2 ? " or " : ", ";
        text += '`';
        text += std::string_view(name);
        text += '`';
        ++i;
    }
    return text;
}

}  // namespace onestore::json
