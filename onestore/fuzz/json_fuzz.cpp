// libFuzzer target: the JSON reader. Text and bytes must give the same value or the same error;
// a value read must write (compact, pretty and as a tree) and read back equal; the identity-keyed
// readers and the record reader must not crash on anything.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"

namespace {

namespace json = onestore::json;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "json fuzz: %s\n", what);
    std::abort();
}

constexpr json::Field FIELDS[] = {
    {"a"}, {"b", json::Presence::Optional}, {"c", json::Presence::Defaulted}};
constexpr json::Record RECORD{"Fuzz", FIELDS};

template <class In>
std::expected<int, json::Error> read_record(In& in) {
    auto done = json::read_record(
        in, RECORD, [](std::size_t i, auto& v) -> std::expected<void, json::Error> {
            if (i == 0) {
                auto ids = json::read_identity_numbers(v);
                if (!ids) return std::unexpected(ids.error());
            } else if (i == 1) {
                auto f = json::read_optional(v, [](auto& x) { return json::read_f32(x); });
                if (!f) return std::unexpected(f.error());
            } else {
                auto list = json::read_identity_strings(v);
                if (!list) return std::unexpected(list.error());
            }
            return {};
        });
    if (!done) return std::unexpected(done.error());
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = [](json::Reader& in) { return json::read_value(in); };

    const auto from_bytes = json::read_bytes(bytes, value);
    const auto from_text = json::read_text(text, value);
    require(from_bytes == from_text, "text and bytes disagree");

    const auto record_text =
        json::read_text(text, [](json::Reader& in) { return read_record(in); });
    const auto record_bytes =
        json::read_bytes(bytes, [](json::Reader& in) { return read_record(in); });
    require(record_text == record_bytes, "text and bytes disagree on a record");
    (void)json::read_text(text, [](json::Reader& in) { return json::read_identity_map(in); });

    // The identity reader's quick path agrees with the identity parse on every text.
    const auto id = json::parse_identity(text);
    const auto parsed = onestore::revisions::ExGuid::from_str(text);
    require(id.has_value() == parsed.has_value() && (!id || *id == *parsed),
            "identity readings disagree");

    if (!from_text) return 0;
    const json::Tree& tree = *from_text;
    (void)read_record(tree);
    (void)json::read_identity_map(tree);

    for (const auto style : {json::Style::Compact, json::Style::Pretty}) {
        const auto written =
            json::write_text([&](json::Writer& w) { json::write_value(w, tree); }, style);
        require(written.has_value(), "a value read could not be written");
        const auto again = json::read_bytes(*written, value);
        require(again.has_value() && *again == tree, "a value written did not read back equal");
    }
    const auto copy = json::write_tree([&](json::Writer& w) { json::write_value(w, tree); });
    require(copy.has_value() && *copy == tree, "a value written as a tree differs");
    return 0;
}
