// The JSON form of a transaction, as the section cache keeps it. The text is written here by hand
// (it is a few arrays of small integers); reading goes through nlohmann-json, kept behind
// `parse_json` so that the project's own JSON layer can take its place.

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "base/result/try.hpp"
#include "onestore/commit/transaction.hpp"

#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::commit {

namespace {

using nlohmann::json;
using JsonError = onestore::json::Error;

// Each value is the index of its sentence in SHAPE_SENTENCES, so a new value needs its sentence at
// the same place in that table.
enum class Shape : std::uint8_t { Repeated, Missing, Bytes, Length, Patches, Top };

// The reader's own sentences for JSON that is well formed but no transaction.
constexpr std::array SHAPE_SENTENCES = {
    std::string_view{"A transaction repeats a field"},
    std::string_view{"A transaction lacks a field"},
    std::string_view{"A transaction byte string is not an array of bytes"},
    std::string_view{"A transaction length is not an unsigned integer"},
    std::string_view{"A transaction patch is not an offset and a byte string"},
    std::string_view{"A transaction is not an object or an array of five fields"},
};

// The order matters: wire_of reads the fields by their index here, and the array form of a
// transaction must list its values in this order.
constexpr std::array<std::string_view, 5> FIELDS = {"base", "length", "append", "patches",
                                                    "header"};

[[nodiscard]] std::unexpected<JsonError> refuse(Shape shape) {
    return std::unexpected(
        JsonError::check(std::string(SHAPE_SENTENCES.at(static_cast<std::size_t>(shape)))));
}

// The largest 64-bit value has 20 digits, so the buffer always suffices and the error code of
// to_chars needs no test. Nothing terminates the digits; they are appended by range.
void put_number(std::string& out, std::uint64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

// The comma goes before every element but the first: bytes 7 and 255 give [7,255], and an empty
// span gives [].
void put_bytes(std::string& out, std::span<const std::uint8_t> bytes) {
    out += '[';
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ',';
        put_number(out, bytes[i]);
    }
    out += ']';
}

// Line and column of the last byte the reader took, as the project's JSON reader counts them; the
// other reader gives the count of bytes taken.
onestore::json::Position position_of(std::string_view text, std::size_t taken) {
    onestore::json::Position at;
    const std::size_t last = taken == 0 ? 0 : std::min(taken, text.size()) - 1;
    const std::string_view before = text.substr(0, last);
    const std::size_t line_start = before.rfind('\n');
    at.line = 1 + static_cast<std::uint64_t>(std::ranges::count(before, '\n'));
    at.column = line_start == std::string_view::npos ? taken : taken - (line_start + 1);
    return at;
}

// The parsed value, or the JSON reader's error with its position. A key repeated in the top-level
// object is reported through `repeated`: the reader itself keeps only the last.
[[nodiscard]] std::expected<json, JsonError> parse_json(std::string_view text, bool& repeated) {
    std::set<std::string> keys;
    const json::parser_callback_t note_keys = [&](int depth, json::parse_event_t event,
                                                  json& parsed) {
        // Depth 1 means a key of the outermost object. Keys repeated deeper down are not noted,
        // and the callback returns true throughout so that no value is dropped from the result.
        if (event == json::parse_event_t::key && depth == 1) {
            if (!keys.insert(parsed.get<std::string>()).second) repeated = true;
        }
        return true;
    };
    // Both kinds of exception become error values here. parse_error must be caught first, since it
    // derives from std::exception and is the one that carries a byte count for the position.
    try {
        return json::parse(text.begin(), text.end(), note_keys);
    } catch (const json::parse_error& error) {
        return std::unexpected(JsonError{onestore::json::Kind::Check, error.what(),
                                         position_of(text, error.byte)});
    } catch (const std::exception& error) {
        return std::unexpected(JsonError::check(error.what()));
    }
}

// An empty array is a valid, empty byte string; nullopt means a wrong type or an element outside 0
// to 255. A fraction such as 1.0 is refused too.
std::optional<std::vector<std::uint8_t>> bytes_of(const json& value) {
    if (!value.is_array()) return std::nullopt;
    std::vector<std::uint8_t> out;
    out.reserve(value.size());
    for (const auto& element : value) {
        if (!element.is_number_unsigned() && !element.is_number_integer()) return std::nullopt;
        if (element.is_number_integer() && element.get<std::int64_t>() < 0) return std::nullopt;
        const auto number = element.get<std::uint64_t>();
        // 255 passes and 256 is refused, so the narrowing below loses no bits.
        if (number > 255) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(number));
    }
    return out;
}

std::optional<std::uint64_t> unsigned_of(const json& value) {
    // Tested before the signed case, because the library counts unsigned numbers as integers too:
    // a value above the signed maximum would turn negative there and be refused.
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) {
        return value.get<std::uint64_t>();
    }
    return std::nullopt;
}

// Finds the five values by name or by position, then decodes both forms with the same code. Names
// it does not know are ignored. Sizes and offsets are not judged here; from_json does that.
[[nodiscard]] std::expected<Wire, JsonError> wire_of(const json& value, bool repeated) {
    std::array<const json*, FIELDS.size()> fields{};
    if (value.is_object()) {
        if (repeated) return refuse(Shape::Repeated);
        for (std::size_t i = 0; i < FIELDS.size(); ++i) {
            const auto found = value.find(std::string(FIELDS[i]));
            if (found == value.end()) return refuse(Shape::Missing);
            // Points into `value`, which must outlive the decoding below; bytes_of copies the
            // bytes out.
            fields[i] = &*found;
        }
    } else if (value.is_array() && value.size() == FIELDS.size()) {
        for (std::size_t i = 0; i < FIELDS.size(); ++i) fields[i] = &value[i];
    } else {
        return refuse(Shape::Top);
    }
    Wire wire;
    auto base = bytes_of(*fields[0]);
    auto length = unsigned_of(*fields[1]);
    auto append = bytes_of(*fields[2]);
    auto header = bytes_of(*fields[4]);
    // All byte strings are judged before the length and the patches, so with several bad fields
    // the error follows this order, not that of the text.
    if (!base || !append || !header) return refuse(Shape::Bytes);
    if (!length) return refuse(Shape::Length);
    if (!fields[3]->is_array()) return refuse(Shape::Patches);
    for (const auto& patch : *fields[3]) {
        if (!patch.is_array() || patch.size() != 2) return refuse(Shape::Patches);
        auto offset = unsigned_of(patch[0]);
        auto bytes = bytes_of(patch[1]);
        if (!offset || !bytes) return refuse(Shape::Patches);
        wire.patches.emplace_back(*offset, std::move(*bytes));
    }
    wire.base = std::move(*base);
    wire.length = *length;
    wire.append = std::move(*append);
    wire.header = std::move(*header);
    return wire;
}

}  // namespace

// No transaction is written as null, which from_json turns back into an empty optional.
std::string to_json(const std::optional<Transaction>& transaction) {
    if (!transaction) return "null";
    const Transaction& t = *transaction;
    std::string out;
    // The sum only sizes the reservation; patch offsets are not counted, and the string grows if
    // it needs more.
    std::size_t patched = 0;
    for (const auto& patch : t.patches) patched += patch.bytes.size();
    // At most four characters a byte.
    out.reserve(4 * (2 * store::HEADER_SIZE + t.append.size() + patched) + 64);
    out += "{\"base\":";
    put_bytes(out, t.base.header);
    out += ",\"length\":";
    put_number(out, t.base.length);
    out += ",\"append\":";
    put_bytes(out, t.append);
    out += ",\"patches\":[";
    for (std::size_t i = 0; i < t.patches.size(); ++i) {
        if (i != 0) out += ',';
        out += '[';
        put_number(out, t.patches[i].offset);
        out += ',';
        put_bytes(out, t.patches[i].bytes);
        out += ']';
    }
    out += "],\"header\":";
    put_bytes(out, t.header);
    out += '}';
    return out;
}

std::expected<std::optional<Transaction>, JsonError> from_json(std::string_view text) {
    bool repeated = false;
    ASSIGN_OR_RETURN(auto value, parse_json(text, repeated));
    // Null must be taken out before wire_of, which would refuse it as neither object nor array.
    if (value.is_null()) return std::optional<Transaction>{};
    ASSIGN_OR_RETURN(auto wire, wire_of(value, repeated));
    // The copies below go into arrays of exactly HEADER_SIZE bytes, so a longer field would write
    // past their end and a shorter one would leave the rest zero.
    if (wire.base.size() != store::HEADER_SIZE || wire.header.size() != store::HEADER_SIZE) {
        return std::unexpected(JsonError::check(
            std::string(store::sentence(store::WriteKind::TransactionHeaderSize))));
    }
    Transaction transaction;
    std::copy(wire.base.begin(), wire.base.end(), transaction.base.header.begin());
    transaction.base.length = wire.length;
    std::copy(wire.header.begin(), wire.header.end(), transaction.header.begin());
    transaction.append = std::move(wire.append);
    for (auto& [offset, bytes] : wire.patches) {
        transaction.patches.push_back(Patch{offset, std::move(bytes)});
    }
    // The cache is ours, but a damaged one must not reach `apply` or a commit.
    if (auto ok = transaction.check(); !ok) {
        return std::unexpected(JsonError::check(std::string(ok.error().message())));
    }
    return std::optional<Transaction>(std::move(transaction));
}

}  // namespace onestore::commit
