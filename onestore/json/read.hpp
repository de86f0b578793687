/*
 * Reads typed values by composing callables: a caller passes a function for the parts, and the
 * templates here walk the structure around them. `read_text` and `read_bytes` make a `Reader` and
 * hand it to `read_document`, which runs the caller's function; that one calls `read_record`,
 * `read_enum` or `read_list`, which call back for each field, variant or element. Each step
 * returns a `std::expected`, and the first error ends the whole read. The `Reader` overloads
 * consume input as they go, so their calls must follow the order of the text and each callback
 * must consume exactly one value. The `Tree` overloads look into a finished value, and their
 * errors are returned without going through a reader's `at_last` or `at_next`.
 */
#pragma once

// Reading values and records from JSON text and bytes (through a `Reader`) and from value trees,
// by one set of rules: a record is described by its keys and read from an object (any order,
// unknown keys skipped or refused, a repeated key refused) or from an array of its values in
// declared order; enumerations are externally tagged. Every reader exists for both inputs, so a
// record's reader is written once as a generic lambda over `auto& in`.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/json/error.hpp"
#include "onestore/json/found.hpp"
#include "onestore/json/reader.hpp"

namespace onestore::json {

// A JSON value tree: objects keep each key once, in ascending byte order.
using Tree = nlohmann::json;

// Whether a field may be missing: an optional value takes none, a defaulted one its default (both
// only from the object form, and a defaulted one also from the end of the array form).
enum class Presence : std::uint8_t { Required, Optional, Defaulted };

// A field's place in `Record::fields` is its identity: it is the index given to the caller's
// `field` callback and the element's position in the array form.
struct Field {
    std::string_view key;
    Presence presence = Presence::Required;
};

struct Record {
    // "Page"; for a variant with named fields "VerticalRule::Grid"
    std::string_view name;
    // A view, as is `name`: the descriptions must outlive the record. `read_record` accepts at
    // most 64 fields, since it tracks them in one 64-bit mask.
    std::span<const Field> fields;
    // Refuse keys that are not the record's, instead of skipping them.
    bool refuse_unknown = false;
    // The data of an enumeration's variant: named "struct variant", and only an object in a tree.
    bool variant = false;

    // "struct Page", "struct variant VerticalRule::Grid"
    std::string expectation() const;
    // "struct Page with 9 elements"
    std::string element_count() const;
    // The keys in declared order, for the error about an unknown key.
    std::string key_names() const;
    // The field of a key, or -1.
    int find(std::string_view key) const;
};

// What a variant carries besides its name. `read_enum` treats `Newtype` and `Struct` alike,
// calling the caller's `data` for both; they differ only in the wording of the error when the data
// is absent.
enum class Data : std::uint8_t { Unit, Newtype, Struct };

struct Variant {
    std::string_view name;
    Data data = Data::Unit;
};

// The order of `variants` fixes the indices that `read_enum` returns and passes to `data`.
struct Enumeration {
    std::span<const Variant> variants;

    std::string variant_names() const;
    int find(std::string_view name) const;
};

// --- numbers, booleans, strings -------------------------------------------------------------

template <class T>
constexpr std::string_view integer_name() {
    // A type that matches none of the tests is named "i64", so support for a further integer type
    // needs a branch of its own.
    if constexpr (std::is_same_v<T, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<T, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return "u32";
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return "u64";
    else if constexpr (std::is_same_v<T, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<T, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<T, std::int32_t>)
        return "i32";
    else
        return "i64";
}

// The value when it fits T, else none.
template <class T>
std::optional<T> integer_in_range(const Number& n) {
    using Limits = std::numeric_limits<T>;
    // Compared in 64 bits before narrowing, so nothing wraps: 300 is above 255 and gives none for
    // a u8, where a cast first would give 44.
    if (n.type == Number::Type::Unsigned) {
        if (n.u > static_cast<std::uint64_t>(Limits::max())) return std::nullopt;
        return static_cast<T>(n.u);
    }
    if (n.type == Number::Type::Signed) {
        // Refusing the whole `Signed` kind for unsigned types relies on non-negative numbers
        // arriving as `Unsigned`, which `number_of` sees to for trees.
        if constexpr (std::is_unsigned_v<T>) {
            return std::nullopt;
        } else {
            // Both ends are checked: for an i8, -129 is refused and -128 passes.
            if (n.i < static_cast<std::int64_t>(Limits::min()) ||
                n.i > static_cast<std::int64_t>(Limits::max())) {
                return std::nullopt;
            }
            return static_cast<T>(n.i);
        }
    }
    // A float is no integer, even when it is whole. `read_integer` sorts floats out beforehand to
    // report them as a wrong type rather than a wrong value.
    return std::nullopt;
}

// Two kinds of refusal are kept apart: for a u8, 1.5 is an invalid type and 300 an invalid value.
// Both are built from the number already read, and `at_last` is applied to them for that reason.
template <std::integral T>
[[nodiscard]] std::expected<T, Error> read_integer(Reader& in) {
    constexpr auto name = integer_name<T>();
    ASSIGN_OR_RETURN(auto n, in.number(name));
    if (n.type == Number::Type::Float) {
        return std::unexpected(in.at_last(Error::invalid_type(n.found(), name)));
    }
    const auto value = integer_in_range<T>(n);
    if (!value) return std::unexpected(in.at_last(Error::invalid_value(n.found(), name)));
    return *value;
}

// A tree's number as read from text would give it.
std::optional<Number> number_of(const Tree& value);

// Makes the same distinction as the text overload, with `number_of` in place of the reader's
// `number`. The test of `n` must come first, since `n->type` may only be looked at when there is a
// number.
template <std::integral T>
[[nodiscard]] std::expected<T, Error> read_integer(const Tree& value) {
    constexpr auto name = integer_name<T>();
    const auto n = number_of(value);
    if (!n || n->type == Number::Type::Float) {
        return std::unexpected(Error::invalid_type(found::of(value), name));
    }
    const auto in_range = integer_in_range<T>(*n);
    if (!in_range) return std::unexpected(Error::invalid_value(found::of(value), name));
    return *in_range;
}

// The nearest float; beyond the float range an infinity of the same sign.
float narrow_to_f32(double value);

[[nodiscard]] std::expected<float, Error> read_f32(Reader& in);
// Integers are accepted as well as floats, and a value beyond the float range becomes an infinity
// instead of an error.
[[nodiscard]] std::expected<float, Error> read_f32(const Tree& value);
[[nodiscard]] std::expected<bool, Error> read_bool(Reader& in);
[[nodiscard]] std::expected<bool, Error> read_bool(const Tree& value);
[[nodiscard]] std::expected<std::string, Error> read_string(Reader& in);
[[nodiscard]] std::expected<std::string, Error> read_string(const Tree& value);

// --- optional values, lists, fixed arrays -----------------------------------------------------

template <class F>
using ReadResult = std::remove_cvref_t<std::invoke_result_t<F, Reader&>>;
// The `T` of the `std::expected<T, Error>` that a callable returns for a `Reader`. A callable that
// returns a bare value does not compile here.
template <class F>
using ReadValue = typename ReadResult<F>::value_type;

// null gives none; anything else is read by `read`.
template <class F>
[[nodiscard]] auto read_optional(Reader& in, F&& read)
    -> std::expected<std::optional<ReadValue<F>>, Error> {
    // The null has to be tried first: when there is none, `read` starts on the same value, and
    // when there is one, `read` is not called at all.
    ASSIGN_OR_RETURN(auto null, in.null_or_value());
    if (null) return std::optional<ReadValue<F>>{};
    ASSIGN_OR_RETURN(auto value, read(in));
    return std::optional<ReadValue<F>>{std::move(value)};
}

// The result type is worked out from a call with a `const Tree&`, so a generic lambda over `auto&
// in` serves this overload and the one for text.
template <class F>
[[nodiscard]] auto read_optional(const Tree& value, F&& read)
    -> std::expected<std::optional<typename std::invoke_result_t<F, const Tree&>::value_type>,
                     Error> {
    using T = typename std::invoke_result_t<F, const Tree&>::value_type;
    if (value.is_null()) return std::optional<T>{};
    // Inside this body the local `read_value` hides the function of the same name.
    ASSIGN_OR_RETURN(auto read_value, read(value));
    return std::optional<T>{std::move(read_value)};
}

// Calls `each(in)` for every element of an array; `expected` names the array when it is not one.
template <class F>
[[nodiscard]] std::expected<void, Error> read_elements(Reader& in, std::string_view expected,
                                                       F&& each) {
    if (auto open = in.open('[', expected); !open) return open;
    // `element` must be asked before each value, and it also tells when the array has ended. An
    // empty array ends on the first question, without a call to `each`.
    for (;;) {
        ASSIGN_OR_RETURN(auto more, in.element());
        if (!more) return {};
        RETURN_IF_ERROR(each(in));
    }
}

// The elements are passed as `const Tree&` in array order, and the first failing one stops the
// loop.
template <class F>
[[nodiscard]] std::expected<void, Error> read_elements(const Tree& value, std::string_view expected,
                                                       F&& each) {
    if (!value.is_array()) return std::unexpected(Error::invalid_type(found::of(value), expected));
    for (const auto& element : value) {
        RETURN_IF_ERROR(each(element));
    }
    return {};
}

// One body serves both inputs: `In` is deduced, and the type of `in` picks the `read_elements`
// overload. An empty array gives an empty list; an error in any element drops what was gathered.
template <class In, class F>
auto read_list(In& in, F&& read) {
    using T = typename std::invoke_result_t<F&, In&>::value_type;
    std::vector<T> list;
    // `read` is called once per element, so it is used as an lvalue and not forwarded, which could
    // let the first call move from it.
    auto done = read_elements(in, "a sequence", [&](auto& element) -> std::expected<void, Error> {
        ASSIGN_OR_RETURN(auto value, read(element));
        list.push_back(std::move(value));
        return {};
    });
    // With a deduced return type, all the returns must have the same type, so both spell out the
    // full `std::expected`.
    if (!done) return std::expected<std::vector<T>, Error>(std::unexpect, done.error());
    return std::expected<std::vector<T>, Error>(std::move(list));
}

std::string array_of_length(std::size_t count);

// An array of exactly N elements.
template <std::size_t N, class F>
[[nodiscard]] auto read_fixed(Reader& in, F&& read)
    -> std::expected<std::array<ReadValue<F>, N>, Error> {
    const auto expected = array_of_length(N);
    // The array is filled in place, so the element type must be default-constructible and movable
    // by assignment.
    std::array<ReadValue<F>, N> values{};
    RETURN_IF_ERROR(in.open('[', expected));
    for (std::size_t i = 0; i < N; ++i) {
        ASSIGN_OR_RETURN(auto more, in.element());
        // The length reported is the number of elements found: [1,2] read with N = 3 stops at i =
        // 2 and reports 2.
        if (!more) return std::unexpected(in.at_last(Error::invalid_length(i, expected)));
        ASSIGN_OR_RETURN(auto value, read(in));
        values[i] = std::move(value);
    }
    // The end of the array still has to be asked for after the last element; otherwise the reader
    // would be left inside it. With N = 3, [1,2,3,4] gets its three values and fails here.
    ASSIGN_OR_RETURN(auto more, in.element());
    if (more) return std::unexpected(in.at_next(Error::of(Kind::TrailingCharacters)));
    return values;
}

template <std::size_t N, class F>
[[nodiscard]] auto read_fixed(const Tree& value, F&& read)
    -> std::expected<std::array<typename std::invoke_result_t<F, const Tree&>::value_type, N>,
                     Error> {
    const auto expected = array_of_length(N);
    std::array<typename std::invoke_result_t<F, const Tree&>::value_type, N> values{};
    if (!value.is_array()) return std::unexpected(Error::invalid_type(found::of(value), expected));
    // Elements are read before the length is judged, as they are from text. With N = 3, an array
    // of a good element and a bad one reports the bad element, not the length 2.
    for (std::size_t i = 0; i < N && i < value.size(); ++i) {
        ASSIGN_OR_RETURN(auto element, read(value[i]));
        values[i] = std::move(element);
    }
    if (value.size() < N) return std::unexpected(Error::invalid_length(value.size(), expected));
    // An array that is too long is a length error here, while the text overload reports trailing
    // characters.
    if (value.size() > N) {
        return std::unexpected(Error::invalid_length(value.size(), "fewer elements in array"));
    }
    return values;
}

// A two-element array ("a tuple of size 2"): a value read by `first`, then one read by `second`.
inline constexpr std::string_view PAIR = "a tuple of size 2";

// The two callables may give different types, and each is called at most once, the second only
// after the first has succeeded.
template <class In, class F, class G>
[[nodiscard]] auto read_pair(In& in, F&& first, G&& second)
    -> std::expected<std::pair<typename std::invoke_result_t<F&, In&>::value_type,
                               typename std::invoke_result_t<G&, In&>::value_type>,
                     Error> {
    using A = typename std::invoke_result_t<F&, In&>::value_type;
    using B = typename std::invoke_result_t<G&, In&>::value_type;
    // Held as optionals so that neither type needs a default constructor.
    std::optional<A> a;
    std::optional<B> b;
    // Shared by both branches below; `value` is the reader itself or one element of the tree.
    const auto element = [&](std::size_t index, auto& value) -> std::expected<void, Error> {
        if (index == 0) {
            ASSIGN_OR_RETURN(auto read, first(value));
            a = std::move(read);
        } else {
            ASSIGN_OR_RETURN(auto read, second(value));
            b = std::move(read);
        }
        return {};
    };
    // The branch not taken is discarded when the template is instantiated, so each needs to
    // compile only for its own input. The test wants exactly `Reader`; any other type is treated
    // as a tree.
    if constexpr (std::is_same_v<In, Reader>) {
        RETURN_IF_ERROR(in.open('[', PAIR));
        for (std::size_t i = 0; i < 2; ++i) {
            ASSIGN_OR_RETURN(auto more, in.element());
            if (!more) return std::unexpected(in.at_last(Error::invalid_length(i, PAIR)));
            RETURN_IF_ERROR(element(i, in));
        }
        ASSIGN_OR_RETURN(auto more, in.element());
        if (more) return std::unexpected(in.at_next(Error::of(Kind::TrailingCharacters)));
    } else {
        if (!in.is_array()) return std::unexpected(Error::invalid_type(found::of(in), PAIR));
        // As in `read_fixed`, the elements present are read first, so a bad element is reported
        // ahead of a wrong length.
        for (std::size_t i = 0; i < 2 && i < in.size(); ++i) {
            RETURN_IF_ERROR(element(i, in[i]));
        }
        if (in.size() < 2) return std::unexpected(Error::invalid_length(in.size(), PAIR));
        if (in.size() > 2) {
            return std::unexpected(Error::invalid_length(in.size(), "fewer elements in array"));
        }
    }
    // Both optionals are set by now: a shorter array has returned an error above, and so has a
    // failing element.
    return std::pair<A, B>{std::move(*a), std::move(*b)};
}

// --- records ----------------------------------------------------------------------------------

// Reads a record; `field(index, in)` reads the value of field `index` into the record, which the
// caller has set to its defaults. Missing optional and defaulted fields are left as they are.
template <class F>
[[nodiscard]] std::expected<void, Error> read_record(Reader& in, const Record& record, F&& field) {
    // Field i is bit i of `seen`, and shifting a 64-bit value by 64 or more is undefined.
    quillmere_invariant(record.fields.size() <= 64, "a record has at most 64 fields");
    const int c = in.peek();
    if (c == '{') {
        if (auto open = in.open('{', ""); !open) return open;
        std::uint64_t seen = 0;
        for (;;) {
            ASSIGN_OR_RETURN(auto key, in.key());
            if (!key) break;
            // Looked up, and any unknown-key error built, before the reader goes on to the colon
            // and the value.
            const int index = record.find(*key);
            if (index < 0) {
                if (record.refuse_unknown) {
                    return std::unexpected(
                        in.at_last(Error::unknown_field(*key, record.key_names())));
                }
                // The colon and the value of an unknown key must be consumed too, or the next call
                // to `key` would start in the middle of this member.
                if (auto done = in.colon(); !done) return done;
                if (auto done = in.skip(); !done) return done;
                continue;
            }
            const std::uint64_t bit = std::uint64_t{1} << index;
            // A repeat is refused before its value is read, so `field` runs at most once per
            // field. With three fields, the key of the third has index 2 and bit 4; meeting it
            // again finds that bit set.
            if (seen & bit) {
                const auto name = record.fields[static_cast<std::size_t>(index)].key;
                in.peek();
                return std::unexpected(in.at_last(Error::duplicate_field(name)));
            }
            seen |= bit;
            if (auto done = in.colon(); !done) return done;
            RETURN_IF_ERROR(field(static_cast<std::size_t>(index), in));
        }
        // Runs only once the object has ended, since the keys come in any order. If several
        // required fields are absent, the first in declared order is named.
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (!(seen & (std::uint64_t{1} << i)) &&
                record.fields[i].presence == Presence::Required) {
                return std::unexpected(in.at_last(Error::missing_field(record.fields[i].key)));
            }
        }
        return {};
    }
    // The array form ties values to fields by position alone. It is accepted here for a variant's
    // data as well.
    if (c == '[') {
        if (auto open = in.open('[', ""); !open) return open;
        bool closed = false;
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            // Once the array has ended, `element` must not be asked again, as the reader is
            // already past it. The remaining fields then pass only if they are defaulted: with
            // three fields of which the last is defaulted, [1,2] is complete.
            if (!closed) {
                ASSIGN_OR_RETURN(auto more, in.element());
                closed = !more;
            }
            if (closed) {
                if (record.fields[i].presence == Presence::Defaulted) continue;
                // An optional field ends up here too: in an array it needs its place filled, for
                // instance by a null that `read_optional` takes.
                return std::unexpected(
                    in.at_last(Error::invalid_length(i, record.element_count())));
            }
            RETURN_IF_ERROR(field(i, in));
        }
        // If the loop has met the end, nothing is left to consume. Otherwise every field had a
        // value, and one more question must find the end of the array.
        if (closed) return {};
        ASSIGN_OR_RETURN(auto more, in.element());
        if (more) return std::unexpected(in.at_next(Error::of(Kind::TrailingCharacters)));
        return {};
    }
    return std::unexpected(in.invalid_type(record.expectation()));
}

template <class F>
[[nodiscard]] std::expected<void, Error> read_record(const Tree& value, const Record& record,
                                                     F&& field) {
    quillmere_invariant(record.fields.size() <= 64, "a record has at most 64 fields");
    if (value.is_object()) {
        std::uint64_t seen = 0;
        // Members come in the tree's key order, neither as declared nor as written, so `field`
        // must not count on an earlier field having been read. Of several bad members, the first
        // in key order is reported.
        for (const auto& [key, member] : value.items()) {
            const int index = record.find(key);
            if (index < 0) {
                if (record.refuse_unknown) {
                    return std::unexpected(Error::unknown_field(key, record.key_names()));
                }
                continue;
            }
            // No test for a repeat is needed, because a tree object holds each key once; the mask
            // only serves the search for missing fields.
            seen |= std::uint64_t{1} << index;
            RETURN_IF_ERROR(field(static_cast<std::size_t>(index), member));
        }
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            if (!(seen & (std::uint64_t{1} << i)) &&
                record.fields[i].presence == Presence::Required) {
                return std::unexpected(Error::missing_field(record.fields[i].key));
            }
        }
        return {};
    }
    if (value.is_array() && !record.variant) {
        for (std::size_t i = 0; i < record.fields.size(); ++i) {
            // The loop goes on past the end of the array instead of stopping, so that each field
            // without a value is checked for being defaulted.
            if (i >= value.size()) {
                if (record.fields[i].presence == Presence::Defaulted) continue;
                return std::unexpected(Error::invalid_length(i, record.element_count()));
            }
            RETURN_IF_ERROR(field(i, value[i]));
        }
        // Judged after the fields are read, so an error inside one of them takes precedence over
        // surplus elements.
        if (value.size() > record.fields.size()) {
            return std::unexpected(Error::invalid_length(value.size(), "fewer elements in array"));
        }
        return {};
    }
    // For a variant the message says just "struct variant", without the name that `expectation`
    // would add.
    return std::unexpected(Error::invalid_type(
        found::of(value), record.variant ? std::string("struct variant") : record.expectation()));
}

// --- enumerations -----------------------------------------------------------------------------

std::string_view data_expectation(Data data);

// Reads an externally tagged enumeration and returns the variant's index; `data(index, in)` reads
// the data of a variant that has some.
template <class F>
[[nodiscard]] std::expected<std::size_t, Error> read_enum(Reader& in, const Enumeration& e,
                                                          F&& data) {
    // A bare string can only stand for a variant without data; an object with the variant's name
    // as its key can stand for either sort.
    const int c = in.peek();
    if (c == '"') {
        ASSIGN_OR_RETURN(auto name, in.string());
        const int index = e.find(name);
        if (index < 0) {
            return std::unexpected(in.at_last(Error::unknown_variant(name, e.variant_names())));
        }
        const auto kind = e.variants[static_cast<std::size_t>(index)].data;
        // The name is known but its data is absent, so the error names the kind of data expected
        // instead of calling the variant unknown.
        if (kind != Data::Unit) {
            return std::unexpected(
                in.at_last(Error::invalid_type(found::unit_variant(), data_expectation(kind))));
        }
        return static_cast<std::size_t>(index);
    }
    if (c == '{') {
        RETURN_IF_ERROR(in.open('{', ""));
        const int next = in.peek();
        // Checked by hand because the key is read with `string` and not with `key`. An empty
        // object {} gives `ExpectedValue`, {1:2} gives `KeyMustBeAString`, and input that stops
        // after the brace gives `EofWhileParsingValue`.
        if (next != '"') {
            return std::unexpected(in.at_next(Error::of(next == '}'  ? Kind::ExpectedValue
                                                        : next == -1 ? Kind::EofWhileParsingValue
                                                                     : Kind::KeyMustBeAString)));
        }
        ASSIGN_OR_RETURN(auto name, in.string());
        const int index = e.find(name);
        if (index < 0) {
            return std::unexpected(in.at_last(Error::unknown_variant(name, e.variant_names())));
        }
        RETURN_IF_ERROR(in.colon());
        const auto i = static_cast<std::size_t>(index);
        // A variant without data may also be written as an object, but only with null: for a unit
        // variant A, both "A" and {"A":null} are accepted, and {"A":1} is refused.
        if (e.variants[i].data == Data::Unit) {
            ASSIGN_OR_RETURN(auto null, in.null_or_value());
            if (!null) return std::unexpected(in.invalid_type("unit"));
        } else RETURN_IF_ERROR(data(i, in));
        // `data` consumes only the value, so the object opened above is still to be closed before
        // the caller reads on.
        RETURN_IF_ERROR(in.close_variant());
        return i;
    }
    return std::unexpected(
        in.at_next(Error::of(c == -1 ? Kind::EofWhileParsingValue : Kind::ExpectedValue)));
}

template <class F>
[[nodiscard]] std::expected<std::size_t, Error> read_enum(const Tree& value, const Enumeration& e,
                                                          F&& data) {
    // The same two forms as from text, checked in the same order.
    if (value.is_string()) {
        const auto& name = value.get_ref<const std::string&>();
        const int index = e.find(name);
        if (index < 0) return std::unexpected(Error::unknown_variant(name, e.variant_names()));
        const auto kind = e.variants[static_cast<std::size_t>(index)].data;
        if (kind != Data::Unit) {
            return std::unexpected(
                Error::invalid_type(found::unit_variant(), data_expectation(kind)));
        }
        return static_cast<std::size_t>(index);
    }
    if (value.is_object()) {
        // Must come before `begin` is used: an empty object has no first member to look at, and
        // with several it would be unclear which one names the variant.
        if (value.size() != 1) {
            return std::unexpected(Error::invalid_value(found::map(), "map with a single key"));
        }
        const auto member = value.items().begin();
        const int index = e.find(member.key());
        if (index < 0)
            return std::unexpected(Error::unknown_variant(member.key(), e.variant_names()));
        const auto i = static_cast<std::size_t>(index);
        // `data` is not called for a unit variant, so callers need to handle only the indices of
        // variants that carry something.
        if (e.variants[i].data == Data::Unit) {
            if (!member.value().is_null()) {
                return std::unexpected(Error::invalid_type(found::of(member.value()), "unit"));
            }
        } else RETURN_IF_ERROR(data(i, member.value()));
        return i;
    }
    return std::unexpected(Error::invalid_type(found::of(value), "string or map"));
}

// --- any value ------------------------------------------------------------------------------

// Any JSON value as a tree (counting its levels against the limit); a repeated key keeps the later
// value. From a tree: a copy.
[[nodiscard]] std::expected<Tree, Error> read_value(Reader& in);

// --- whole documents --------------------------------------------------------------------------

// Reads one value with `read` and then allows only whitespace.
template <class F>
auto read_document(Reader& in, F&& read) -> ReadResult<F> {
    auto value = read(in);
    if (!value) return value;
    // Asked only after a successful read, so an error inside the value is the one reported. For
    // the text "1 2", a number reader succeeds and the leftover 2 makes the whole read fail,
    // dropping the value.
    if (auto done = in.finish(); !done) return ReadResult<F>(std::unexpect, done.error());
    return value;
}

// The reader lives only for this call, so what `read` returns must not refer to it. `read_string`
// returns a string of its own for such use.
template <class F>
auto read_text(std::string_view text, F&& read) {
    Reader in(text);
    return read_document(in, read);
}

// Differs from `read_text` only in the constructor it picks; the bytes take the same path from
// there.
template <class F>
auto read_bytes(std::span<const std::uint8_t> bytes, F&& read) {
    Reader in(bytes);
    return read_document(in, read);
}

}  // namespace onestore::json
