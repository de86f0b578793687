#pragma once

// Equations inside rich text. U+FDD0 opens an object, U+FDEE separates its arguments, U+FDEF
// closes it; the run that holds an object's U+FDD0 carries the object's data.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "onestore/document/format.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::page::math {

inline constexpr char32_t OBJECT_START = 0xFDD0;
inline constexpr char32_t ARGUMENT_SEPARATOR = 0xFDEE;
inline constexpr char32_t OBJECT_END = 0xFDEF;

// The run kind of equation content outside every object.
inline constexpr std::uint32_t OUTSIDE_KIND = 0x90000000;

// Objects nest at most this deep, in stored equations and in what the typed form builds, so that
// every walk over a tree stays within a small stack. Real equations nest a handful of levels.
inline constexpr std::size_t MAX_DEPTH = 128;

// Stored object kinds of the structures the typed form builds.
namespace kind {
inline constexpr std::uint32_t ACCENT = 10;
inline constexpr std::uint32_t BOX = 11;
inline constexpr std::uint32_t BOXED_FORMULA = 12;
inline constexpr std::uint32_t DELIMITERS = 13;
inline constexpr std::uint32_t EQUATION_ARRAY = 15;
inline constexpr std::uint32_t FRACTION = 16;
inline constexpr std::uint32_t LOWER_LIMIT = 19;
inline constexpr std::uint32_t MATRIX = 20;
inline constexpr std::uint32_t NARY = 21;
inline constexpr std::uint32_t OVERBAR = 23;
inline constexpr std::uint32_t RADICAL = 25;
inline constexpr std::uint32_t SUBSCRIPT = 29;
inline constexpr std::uint32_t SUBSCRIPT_SUPERSCRIPT = 30;
inline constexpr std::uint32_t SUPERSCRIPT = 31;
inline constexpr std::uint32_t UPPER_LIMIT = 33;
}  // namespace kind

struct Math;
// An equation, or one argument of an object, in reading order.
using Sequence = std::vector<Math>;

// A letter shown in mathematical italic, held as its plain letter where it has an italic form.
struct Variable {
    char32_t character = 0;
    friend bool operator==(const Variable&, const Variable&) = default;
};
// ASCII letters shown upright, such as a function name.
struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
};
// ASCII digits.
struct Number {
    std::string digits;
    friend bool operator==(const Number&, const Number&) = default;
};
// Operators, punctuation, brackets and spaces.
struct Symbol {
    char32_t character = 0;
    friend bool operator==(const Symbol&, const Symbol&) = default;
};
// A structure: its kind decides what its arguments mean.
struct Object {
    std::vector<char32_t> symbols;
    std::vector<Sequence> arguments;
    std::uint32_t kind = 0;
    std::optional<std::uint8_t> columns;
    friend bool operator==(const Object&, const Object&);
};

// One piece of equation text as `write_sequence` makes it: its run data, whether it is shown
// upright, and whether more content may still join it.
struct Run {
    std::string text;
    document::MathObject data;
    bool upright = false;
    bool open = false;
    friend bool operator==(const Run&, const Run&) = default;
};

struct Math {
    std::variant<Variable, Text, Number, Symbol, Object> value;

    // The equation of the whole text; an object start must carry its run data, and markers must
    // balance.
    [[nodiscard]] static std::expected<Sequence, store::Error> parse(
        const text::Paragraph& paragraph);
    // The equation's runs in the equation format derived from `base`.
    static text::Paragraph paragraph(const Sequence& sequence, const document::Format& base);

    Math clone() const;

    template <typename T>
    const T* get() const {
        return std::get_if<T>(&value);
    }

    // Object { kind: 16, symbols: ['/'], columns: None, arguments: [[Number("1")], ...] }
    std::string debug() const;

    friend bool operator==(const Math&, const Math&) = default;
};

inline bool operator==(const Object& a, const Object& b) {
    return a.symbols == b.symbols && a.arguments == b.arguments && a.kind == b.kind &&
           a.columns == b.columns;
}

// The equation format over `base`.
document::Format style(const document::Format& base);

// Appends the runs of `sequence`; inside an object its content takes that object's kind.
void write_sequence(const Sequence& sequence, bool inside, std::uint32_t kind,
                    std::vector<Run>& runs);

// The mathematical italic form of a letter, or the character itself.
char32_t italic(char32_t c);
// The plain Latin letter of a mathematical italic one, or the character itself.
char32_t upright(char32_t c);

// How many objects nest in the deepest branch of `sequence`.
std::size_t depth(const Sequence& sequence);

std::string debug(const Sequence& sequence);
std::ostream& operator<<(std::ostream& out, const Math& math);

}  // namespace onestore::page::math
