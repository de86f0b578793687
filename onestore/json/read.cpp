/*
 * Turns scalars and whole values into results for both inputs, and builds the texts that name what
 * was expected when a read fails. Numbers from text and from trees meet in `Number`: the `Reader`
 * hands one over directly, `number_of` makes one from a tree, and `f32_of` then narrows either by
 * the same rules. `read_value` goes the other way and builds a tree from text, calling itself for
 * nested arrays and objects. Lookups give an index into the declared list, or -1, which callers
 * must test before converting it to an unsigned index.
 */
#include "onestore/json/read.hpp"

#include "base/result/try.hpp"

#include <cmath>

namespace onestore::json {

std::string Record::expectation() const {
    return std::string(variant ? "struct variant " : "struct ") + std::string(name);
}

// Only a count of exactly one takes the singular, so a record without fields reads "with 0
// elements".
std::string Record::element_count() const {
    return expectation() + " with " + std::to_string(fields.size()) +
           (fields.size() == 1 ? " element" : " elements");
}

std::string Record::key_names() const {
    std::vector<std::string_view> names;
    for (const auto& field : fields) names.push_back(field.key);
    return name_list(names);
}

// The first match wins, and its index is both what the caller's `field` receives and the bit
// `read_record` sets. Two fields with one key would leave the second unreachable, and reported as
// missing if it is required.
int Record::find(std::string_view key) const {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].key.size() == key.size() && fields[i].key == key) return static_cast<int>(i);
    }
    return -1;
}

std::string Enumeration::variant_names() const {
    std::vector<std::string_view> names;
    for (const auto& variant : variants) names.push_back(variant.name);
    return name_list(names);
}

// The index is what `read_enum` returns, so reordering `variants` changes the meaning of its
// results for callers.
int Enumeration::find(std::string_view name) const {
    for (std::size_t i = 0; i < variants.size(); ++i) {
        if (variants[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

// Names the data that a variant given as a bare string lacks: for `Data::Newtype` the error says
// that a "newtype variant" was expected.
std::string_view data_expectation(Data data) {
    switch (data) {
        case Data::Unit:
            return "unit";
        case Data::Newtype:
            return "newtype variant";
        case Data::Struct:
            return "struct variant";
    }
    return {};
}

std::string array_of_length(std::size_t count) {
    return "an array of length " + std::to_string(count);
}

// Gives none for anything that is not a number, null included, and leaves the choice of error to
// the caller.
std::optional<Number> number_of(const Tree& value) {
    Number n;
    switch (value.type()) {
        case Tree::value_t::number_unsigned:
            n.type = Number::Type::Unsigned;
            n.u = value.get_ref<const std::uint64_t&>();
            return n;
        case Tree::value_t::number_integer: {
            const auto i = value.get_ref<const std::int64_t&>();
            // A tree built from a signed 5 holds it as `number_integer`, while `integer_in_range`
            // refuses any `Signed` number for an unsigned type. Passing non-negative values on as
            // `Unsigned` lets that 5 be read as a u8.
            if (i >= 0) {
                n.type = Number::Type::Unsigned;
                n.u = static_cast<std::uint64_t>(i);
            } else {
                n.type = Number::Type::Signed;
                n.i = i;
            }
            return n;
        }
        case Tree::value_t::number_float:
            n.type = Number::Type::Float;
            n.f = value.get_ref<const double&>();
            return n;
        default:
            return std::nullopt;
    }
}

float narrow_to_f32(double value) {
    // Halfway between the largest float and 2^128 rounds away (to even), so from there on the
    // nearest float is an infinity; converting such a double directly is undefined.
    constexpr double OVERFLOW_FROM = 0x1.ffffffp127;
    if (std::isnan(value)) return std::numeric_limits<float>::quiet_NaN();
    // Infinities take this branch too and keep their sign; 1e39 becomes infinity and -1e39 minus
    // infinity.
    if (std::fabs(value) >= OVERFLOW_FROM) {
        return std::copysign(std::numeric_limits<float>::infinity(),
                             static_cast<float>(value > 0 ? 1 : -1));
    }
    return static_cast<float>(value);
}

namespace {

// Integers go straight to float so that they round once. By way of a double, 2^60 + 2^36 + 1 would
// first lose its 1, then tie and fall to 2^60 instead of rounding up to 2^60 + 2^37. No 64-bit
// integer is beyond the float range, so only the `Float` case needs the overflow check.
float f32_of(const Number& n) {
    switch (n.type) {
        case Number::Type::Unsigned:
            return static_cast<float>(n.u);
        case Number::Type::Signed:
            return static_cast<float>(n.i);
        case Number::Type::Float:
            return narrow_to_f32(n.f);
    }
    return 0.0f;
}

}  // namespace

std::expected<float, Error> read_f32(Reader& in) {
    ASSIGN_OR_RETURN(auto n, in.number("f32"));
    return f32_of(n);
}

std::expected<float, Error> read_f32(const Tree& value) {
    const auto n = number_of(value);
    if (!n) return std::unexpected(Error::invalid_type(found::of(value), "f32"));
    return f32_of(*n);
}

std::expected<bool, Error> read_bool(Reader& in) {
    return in.boolean();
}

std::expected<bool, Error> read_bool(const Tree& value) {
    if (!value.is_boolean())
        return std::unexpected(Error::invalid_type(found::of(value), "a boolean"));
    return value.get_ref<const bool&>();
}

std::expected<std::string, Error> read_string(Reader& in) {
    ASSIGN_OR_RETURN(auto text, in.string());
    return std::string(text);
}

std::expected<std::string, Error> read_string(const Tree& value) {
    if (!value.is_string())
        return std::unexpected(Error::invalid_type(found::of(value), "a string"));
    return value.get_ref<const std::string&>();
}

// The next character alone picks the branch, and the branch's own reader then checks the full
// text.
std::expected<Tree, Error> read_value(Reader& in) {
    const int c = in.peek();
    switch (c) {
        case '[': {
            Tree array = Tree::array();
            // `element` is the same reader as `in`, so the nested call continues right where the
            // array stands.
            auto done = read_elements(in, "", [&](Reader& element) -> std::expected<void, Error> {
                ASSIGN_OR_RETURN(auto value, read_value(element));
                array.push_back(std::move(value));
                return {};
            });
            if (!done) return std::unexpected(done.error());
            return array;
        }
        case '{': {
            Tree object = Tree::object();
            RETURN_IF_ERROR(in.open('{', ""));
            // The loop ends when `key` reports no further key, or at the first error, which drops
            // the object built so far.
            for (;;) {
                ASSIGN_OR_RETURN(auto key, in.key());
                if (!key) return object;
                // Copied before the reader moves on, so the name does not depend on the key's
                // storage while the nested value is read.
                std::string name(*key);
                RETURN_IF_ERROR(in.colon());
                ASSIGN_OR_RETURN(auto value, read_value(in));
                // Assigning through `operator[]` lets a later value replace an earlier one:
                // {"a":1,"a":2} gives {"a":2}. `emplace` would keep the 1.
                object[name] = std::move(value);
            }
        }
        case '"': {
            ASSIGN_OR_RETURN(auto text, in.string());
            return Tree(std::string(text));
        }
        case 't':
        case 'f': {
            ASSIGN_OR_RETURN(auto value, in.boolean());
            return Tree(value);
        }
        case 'n': {
            // The flag it returns is not needed here; only a failure is passed on.
            RETURN_IF_ERROR(in.null_or_value());
            return Tree();
        }
        // Anything else lands here, the end of the input and stray characters included, and
        // `number` has to report what is not a number.
        default: {
            ASSIGN_OR_RETURN(auto n, in.number(""));
            // Each kind is stored as its own tree type, so `number_of` later gives back the kind
            // that the text had.
            switch (n.type) {
                case Number::Type::Unsigned:
                    return Tree(n.u);
                case Number::Type::Signed:
                    return Tree(n.i);
                case Number::Type::Float:
                    return Tree(n.f);
            }
            return Tree();
        }
    }
}

}  // namespace onestore::json
