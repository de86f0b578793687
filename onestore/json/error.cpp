/*
 * Supplies the wording of JSON errors. Kinds with a fixed wording find it in a table indexed by
 * the kind, while kinds that name a key, value or length get a message put together by their own
 * factory function. The factories leave the position empty, and the printed form adds line and
 * column only once a position has been set.
 */
#include "onestore/json/error.hpp"

#include <array>

namespace onestore::json {

namespace {

// The index is the numeric value of the kind, so the order here must follow the enum. The empty
// entries hold the places of kinds whose message is built when the error arises; without them the
// later sentences would shift to the wrong kinds.
constexpr std::array SENTENCES = {
    std::string_view{"EOF while parsing a value"},
    std::string_view{"EOF while parsing a list"},
    std::string_view{"EOF while parsing an object"},
    std::string_view{"EOF while parsing a string"},
    std::string_view{"expected `:`"},
    std::string_view{"expected `,` or `]`"},
    std::string_view{"expected `,` or `}`"},
    std::string_view{"expected ident"},
    std::string_view{"expected value"},
    std::string_view{"invalid escape"},
    std::string_view{"invalid number"},
    std::string_view{"number out of range"},
    std::string_view{"invalid unicode code point"},
    std::string_view{"control character (\\u0000-\\u001F) found while parsing a string"},
    std::string_view{"key must be a string"},
    std::string_view{"lone leading surrogate in hex escape"},
    std::string_view{"unexpected end of hex escape"},
    std::string_view{"trailing comma"},
    std::string_view{"trailing characters"},
    std::string_view{"recursion limit exceeded"},
    std::string_view{},  // missing field
    std::string_view{},  // duplicate field
    std::string_view{},  // unknown field
    std::string_view{},  // unknown variant
    std::string_view{},  // invalid type
    std::string_view{},  // invalid value
    std::string_view{},  // invalid length
    std::string_view{},  // a record's own check
    std::string_view{"file too large"},
    std::string_view{
        "A float that is not finite would be written as null, which cannot be read back"},
    std::string_view{"JSON nested deeper than 127 levels cannot be read back"},
};
// Compares the count with the last kind, so a kind added before it without an entry here stops the
// build. The order is not checked: two swapped sentences would still compile.
static_assert(SENTENCES.size() == static_cast<std::size_t>(Kind::NestedTooDeeply) + 1,
              "every error kind has its sentence");

std::string quoted(std::string_view name) {
    std::string text = "`";
    text += name;
    text += '`';
    return text;
}

}  // namespace

// The view points to string literals and stays valid for the whole run. It is empty for kinds with
// a built message, and a value past the table makes at() throw.
std::string_view sentence(Kind kind) {
    return SENTENCES.at(static_cast<std::size_t>(kind));
}

Error Error::missing_field(std::string_view key) {
    return Error{Kind::MissingField, "missing field " + quoted(key), {}};
}

Error Error::duplicate_field(std::string_view key) {
    return Error{Kind::DuplicateField, "duplicate field " + quoted(key), {}};
}

// Only the key is put in backticks here. The expected names are added as they come, so the caller
// supplies any quoting and separators.
Error Error::unknown_field(std::string_view key, std::string_view expected_names) {
    return Error{Kind::UnknownField,
                 "unknown field " + quoted(key) + ", expected " + std::string(expected_names),
                 {}};
}

Error Error::unknown_variant(std::string_view name, std::string_view expected_names) {
    return Error{Kind::UnknownVariant,
                 "unknown variant " + quoted(name) + ", expected " + std::string(expected_names),
                 {}};
}

// Both parts are taken word for word, without backticks.
Error Error::invalid_type(std::string_view found, std::string_view expected) {
    return Error{Kind::InvalidType,
                 "invalid type: " + std::string(found) + ", expected " + std::string(expected),
                 {}};
}

Error Error::invalid_value(std::string_view found, std::string_view expected) {
    return Error{Kind::InvalidValue,
                 "invalid value: " + std::string(found) + ", expected " + std::string(expected),
                 {}};
}

Error Error::invalid_length(std::uint64_t length, std::string_view expected) {
    return Error{Kind::InvalidLength,
                 "invalid length " + std::to_string(length) + ", expected " + std::string(expected),
                 {}};
}

std::string Error::to_string() const {
    if (!position) return message;
    return message + " at line " + std::to_string(position->line) + " column " +
           std::to_string(position->column);
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace onestore::json
