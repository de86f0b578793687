/*
 * Checks how extended GUIDs and collections of them are read from and written to JSON. The helpers
 * take one generic reader or writer and run it over each carrier: text, bytes and a parsed tree
 * for reading, and compact, capped, pretty and tree output for writing. The results must agree, so
 * a test states its expectation once. Fixed cases cover accepted spellings, ordering, repeats and
 * exact error messages with their columns, and the last test sends the identities of real sections
 * through the same functions and back.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::json {
namespace {

// This is the form the writer produces: capital hex digits, braces, and a decimal number without
// leading zeros.
const std::string SAMPLE = "{00112233-4455-6677-8899-AABBCCDDEEFF},7";
// The zero GUID is valid only with the number 0; the same GUID with the number 1 is among the
// refused texts below.
const std::string ZERO = "{00000000-0000-0000-0000-000000000000},0";
// LOW and HIGH are named for their order as text, which is the reverse of identity order. The
// first group is stored with its lowest byte first, so LOW begins with the bytes 01 00 and HIGH
// with 00 01, and HIGH sorts first.
const std::string LOW = "{00000001-0000-0000-0000-000000000000},0";
const std::string HIGH = "{00000100-0000-0000-0000-000000000000},0";
// The byte position in this message is 0x0 for each refused text, wherever the wrong character
// stands. The line and column that follow it come from the JSON reader.
const char* const IDENTITY_ERROR = "Invalid extended GUID at byte 0x0";

// Dereferences the parse result unchecked, so it may be given only valid identity text.
ExGuid id(const std::string& text) {
    return *ExGuid::from_str(text);
}

// Adds quotes without escaping, so the text must not contain a quote, a backslash or a control
// character.
std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// The span only views the string, which therefore has to outlive it.
std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Reads `json` as text, as bytes and as a tree; text and bytes must agree, and the tree must give
// the same value or the same message without a position.
template <class F>
auto read_everywhere(const std::string& json, F read) {
    // Text and bytes are compared as whole results, so on failure their errors must match in
    // position as well as in message.
    auto text = read_text(json, [&](Reader& in) { return read(in); });
    const auto bytes = read_bytes(bytes_of(json), [&](Reader& in) { return read(in); });
    EXPECT_EQ(text, bytes) << json;
    // The false argument turns off exceptions, so malformed JSON gives a discarded tree. The tree
    // comparison is then left out, as there is nothing to read.
    const auto tree = Tree::parse(json, nullptr, false);
    if (!tree.is_discarded()) {
        const auto from_tree = read(tree);
        EXPECT_EQ(from_tree.has_value(), text.has_value()) << json;
        if (from_tree && text) {
            EXPECT_EQ(*from_tree, *text) << json;
        }
        if (!from_tree && !text) {
            EXPECT_EQ(from_tree.error().message, text.error().message) << json;
            // A parsed tree no longer knows where its values stood in the text, so its errors must
            // not claim a position.
            EXPECT_FALSE(from_tree.error().position.has_value());
        }
    }
    // The text result is the one returned because its errors carry the line and column that
    // callers compare.
    return text;
}

template <class T>
[[nodiscard]] std::expected<int, Error> discard(const std::expected<T, Error>& read) {
    // Replaces the value by a plain 0 and keeps the error, so that readers with different result
    // types fit the one function type used in the table of refusals.
    if (!read) return std::unexpected(read.error());
    return 0;
}

// The generic parameter lets one lambda take both a Reader and a constant Tree, which is what
// read_everywhere needs.
const auto READ_IDENTITY = [](auto& in) { return read_identity(in); };

TEST(JsonIdentity, AcceptsExactlyTheIdentityText) {
    struct Accepted {
        std::string text;
        std::string written;
    };
    // Lower-case digits are accepted but come back as capitals, and 4294967295 is the largest
    // number that fits in 32 bits.
    const Accepted accepted[] = {
        {SAMPLE, SAMPLE},
        {"{00112233-4455-6677-8899-aabbccddeeff},7", SAMPLE},
        {ZERO, ZERO},
        {"{00112233-4455-6677-8899-AABBCCDDEEFF},4294967295",
         "{00112233-4455-6677-8899-AABBCCDDEEFF},4294967295"},
    };
    for (const auto& c : accepted) {
        const auto read = read_everywhere(quoted(c.text), READ_IDENTITY);
        ASSERT_TRUE(read.has_value()) << c.text;
        const auto written = write_text([&](Writer& w) { write_identity(w, *read); });
        EXPECT_EQ(std::string(written->begin(), written->end()), quoted(c.written));
    }
    // Each text breaks one rule: a number beyond 32 bits, a leading zero, a sign, a space, a
    // missing number, wrong or missing brackets, missing hyphens, or a digit that is not
    // hexadecimal.
    const std::string refused[] = {
        "{00000000-0000-0000-0000-000000000000},1",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},4294967296",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},07",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},+7",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},-7",
        "{00112233-4455-6677-8899-AABBCCDDEEFF}, 7",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},7 ",
        "{00112233-4455-6677-8899-AABBCCDDEEFF},",
        "00112233-4455-6677-8899-AABBCCDDEEFF,7",
        "(00112233-4455-6677-8899-AABBCCDDEEFF),7",
        "{00112233445566778899AABBCCDDEEFF},7",
        "{00112233-4455-6677-8899-AABBCCDDEEFG},7",
        "",
    };
    for (const auto& text : refused) {
        const auto read = read_everywhere(quoted(text), READ_IDENTITY);
        ASSERT_FALSE(read.has_value()) << text;
        // The column is that of the closing quote: the opening quote takes column 1, so a text of
        // n characters ends at n + 1 and its quote stands at n + 2. For the empty text this gives
        // column 2.
        EXPECT_EQ(read.error().to_string(), std::string(IDENTITY_ERROR) + " at line 1 column " +
                                                std::to_string(text.size() + 2));
    }
    // Another JSON type is the reader's type error, not the identity error.
    struct Mistyped {
        const char* json;
        const char* error;
    };
    // The column shows how far the reader had got. A number or null is consumed before it is
    // refused, giving 1 and 4, while an array is refused ahead of its bracket, giving 0.
    const Mistyped mistyped[] = {
        {"7", "invalid type: integer `7`, expected a string at line 1 column 1"},
        {"null", "invalid type: null, expected a string at line 1 column 4"},
        {"[]", "invalid type: sequence, expected a string at line 1 column 0"},
    };
    for (const auto& c : mistyped) {
        const auto read = read_everywhere(c.json, READ_IDENTITY);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().to_string(), c.error);
    }
    // Reading an identity directly from a tree gives the same message with no position attached.
    EXPECT_EQ(ExGuid::deserialize(Tree(7)).error().message,
              "invalid type: integer `7`, expected a string");
}

// Writes with `write` into every carrier; compact and capped give the same bytes, pretty and the
// tree the same values.
template <class W>
std::string written_everywhere(W write) {
    const auto compact = write_text(write);
    EXPECT_TRUE(compact.has_value());
    // The limit is exactly the size of the compact form, so the write succeeds only if the capped
    // writer needs not one byte more.
    CappedSink sink(compact->size());
    TextWriter capped(sink);
    write(capped);
    EXPECT_TRUE(capped.result().has_value());
    EXPECT_EQ(sink.bytes(), *compact);
    const std::string text(compact->begin(), compact->end());
    // Pretty output differs in its white space, so it is compared by the value it parses to.
    const auto as_value = [](const std::string& json) {
        return read_text(json, [](Reader& in) { return read_value(in); });
    };
    const auto pretty = write_text(write, Style::Pretty);
    EXPECT_EQ(as_value(std::string(pretty->begin(), pretty->end())), as_value(text));
    EXPECT_EQ(write_tree(write), as_value(text));
    return text;
}

TEST(JsonIdentity, CollectionsKeepTheirOrderAndRepeats) {
    const std::string three =
        "[" + quoted(SAMPLE) + "," + quoted(ZERO) + "," + quoted(SAMPLE) + "]";
    const auto list = read_everywhere(three, [](auto& in) { return read_identity_list(in); });
    ASSERT_TRUE(list.has_value());
    // A list keeps its order and its repeats, so SAMPLE appears twice.
    EXPECT_EQ(*list, (IdentityList{id(SAMPLE), id(ZERO), id(SAMPLE)}));
    EXPECT_EQ(written_everywhere([&](Writer& w) { write_identity_list(w, *list); }), three);

    const std::string thrice =
        "[" + quoted(HIGH) + "," + quoted(LOW) + "," + quoted(HIGH) + "," + quoted(HIGH) + "]";
    const auto set = read_everywhere(thrice, [](auto& in) { return read_identity_set(in); });
    ASSERT_TRUE(set.has_value());
    // Four entries shrink to two, since a set holds each identity once.
    EXPECT_EQ(*set, (IdentitySet{id(LOW), id(HIGH)}));
    // Identity order: the first stored byte is the lowest of the first group.
    EXPECT_EQ(written_everywhere([&](Writer& w) { write_identity_set(w, *set); }),
              "[" + quoted(HIGH) + "," + quoted(LOW) + "]");

    const std::string lower = "{00112233-4455-6677-8899-aabbccddeeff},7";
    // The last two keys are one identity in different letter case, so the later value, HIGH,
    // replaces LOW and three entries remain.
    const std::string map_text = "{" + quoted(LOW) + ":" + quoted(ZERO) + "," + quoted(HIGH) + ":" +
                                 quoted(SAMPLE) + "," + quoted(SAMPLE) + ":" + quoted(LOW) + "," +
                                 quoted(lower) + ":" + quoted(HIGH) + "}";
    const auto map = read_everywhere(map_text, [](auto& in) { return read_identity_map(in); });
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(*map,
              (IdentityMap{{id(LOW), id(ZERO)}, {id(HIGH), id(SAMPLE)}, {id(SAMPLE), id(HIGH)}}));
    // Entries are written in identity order, HIGH before LOW, and not in the order in which they
    // were read.
    EXPECT_EQ(written_everywhere([&](Writer& w) { write_identity_map(w, *map); }),
              "{" + quoted(HIGH) + ":" + quoted(SAMPLE) + "," + quoted(LOW) + ":" + quoted(ZERO) +
                  "," + quoted(SAMPLE) + ":" + quoted(HIGH) + "}");

    // The first number is the largest unsigned 64-bit value, which would lose digits if it passed
    // through a double.
    const std::string numbers_text =
        "{" + quoted(SAMPLE) + ":18446744073709551615," + quoted(ZERO) + ":0}";
    const auto numbers =
        read_everywhere(numbers_text, [](auto& in) { return read_identity_numbers(in); });
    ASSERT_TRUE(numbers.has_value());
    EXPECT_EQ(*numbers, (IdentityNumbers{{id(SAMPLE), UINT64_MAX}, {id(ZERO), 0}}));
    EXPECT_EQ(written_everywhere([&](Writer& w) { write_identity_numbers(w, *numbers); }),
              "{" + quoted(ZERO) + ":0," + quoted(SAMPLE) + ":18446744073709551615}");

    // These are written as an array of pairs because an identity may occur more than once, which
    // an object's keys could not keep. The quote inside the first string also checks escaping in
    // both directions.
    const std::string strings_text =
        "[[" + quoted(SAMPLE) + ",\"a\\\"b\"],[" + quoted(SAMPLE) + ",\"\"]]";
    const auto strings =
        read_everywhere(strings_text, [](auto& in) { return read_identity_strings(in); });
    ASSERT_TRUE(strings.has_value());
    EXPECT_EQ(*strings, (IdentityStrings{{id(SAMPLE), "a\"b"}, {id(SAMPLE), ""}}));
    EXPECT_EQ(written_everywhere([&](Writer& w) { write_identity_strings(w, *strings); }),
              strings_text);

    // Counts use the pair form as well, but their numbers are limited to 32 bits.
    const std::string counts_text = "[[" + quoted(ZERO) + ",4294967295]]";
    const auto counts =
        read_everywhere(counts_text, [](auto& in) { return read_identity_counts(in); });
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(*counts, (IdentityCounts{{id(ZERO), 4294967295u}}));
    EXPECT_EQ(written_everywhere([&](Writer& w) { write_identity_counts(w, *counts); }),
              counts_text);

    EXPECT_EQ(written_everywhere([](Writer& w) { write_identity_map(w, {}); }), "{}");
    EXPECT_EQ(written_everywhere([](Writer& w) { write_identity_list(w, {}); }), "[]");
    // A null is a successful read of no identity, so the outer result holds a value and the inner
    // optional is empty.
    const auto none = read_everywhere("null", [](auto& in) { return read_optional_identity(in); });
    ASSERT_TRUE(none.has_value());
    EXPECT_FALSE(none->has_value());
    EXPECT_EQ(written_everywhere([](Writer& w) { write_optional_identity(w, std::nullopt); }),
              "null");
}

TEST(JsonIdentity, CollectionsRefuseOtherForms) {
    struct Refused {
        std::string json;
        const char* error;
    };
    const auto list = [](auto& in) { return read_identity_list(in); };
    const auto map = [](auto& in) { return read_identity_map(in); };
    const auto numbers = [](auto& in) { return read_identity_numbers(in); };
    const auto strings = [](auto& in) { return read_identity_strings(in); };
    const auto counts = [](auto& in) { return read_identity_counts(in); };
    const std::string s = quoted(SAMPLE);
    // Each case gives its reader twice, once for text and once for a tree, since a std::function
    // has a single signature. A null tree reader marks input for which no matching tree result
    // exists: "[]x" does not parse as a tree, and the pair of three gives a different message
    // there.
    const struct {
        std::string json;
        std::function<std::expected<int, Error>(Reader&)> text;
        std::function<std::expected<int, Error>(const Tree&)> tree;
        std::string error;
    } cases[] = {
        {"null", [&](Reader& in) { return discard(list(in)); },
         [&](const Tree& t) { return discard(list(t)); },
         "invalid type: null, expected a sequence at line 1 column 4"},
        {"[" + s + ",null]", [&](Reader& in) { return discard(list(in)); },
         [&](const Tree& t) { return discard(list(t)); },
         "invalid type: null, expected a string at line 1 column " + std::to_string(s.size() + 6)},
        {"[]x", [&](Reader& in) { return discard(list(in)); }, nullptr,
         "trailing characters at line 1 column 3"},
        {"null", [&](Reader& in) { return discard(map(in)); },
         [&](const Tree& t) { return discard(map(t)); },
         "invalid type: null, expected a map at line 1 column 4"},
        {"{\"x\":" + s + "}", [&](Reader& in) { return discard(map(in)); },
         [&](const Tree& t) { return discard(map(t)); },
         std::string(IDENTITY_ERROR) + " at line 1 column 4"},
        {"{" + s + ":null}", [&](Reader& in) { return discard(map(in)); },
         [&](const Tree& t) { return discard(map(t)); },
         "invalid type: null, expected a string at line 1 column " + std::to_string(s.size() + 6)},
        {"{" + s + ":-1}", [&](Reader& in) { return discard(numbers(in)); },
         [&](const Tree& t) { return discard(numbers(t)); },
         "invalid value: integer `-1`, expected u64 at line 1 column " +
             std::to_string(s.size() + 4)},
        {"{" + s + ":1.5}", [&](Reader& in) { return discard(numbers(in)); },
         [&](const Tree& t) { return discard(numbers(t)); },
         "invalid type: floating point `1.5`, expected u64 at line 1 column " +
             std::to_string(s.size() + 5)},
        {"[{}]", [&](Reader& in) { return discard(strings(in)); },
         [&](const Tree& t) { return discard(strings(t)); },
         "invalid type: map, expected a tuple of size 2 at line 1 column 1"},
        {"[[]]", [&](Reader& in) { return discard(strings(in)); },
         [&](const Tree& t) { return discard(strings(t)); },
         "invalid length 0, expected a tuple of size 2 at line 1 column 3"},
        {"[[" + s + "]]", [&](Reader& in) { return discard(strings(in)); },
         [&](const Tree& t) { return discard(strings(t)); },
         "invalid length 1, expected a tuple of size 2 at line 1 column " +
             std::to_string(s.size() + 3)},
        {"[[" + s + ",\"a\",\"b\"]]", [&](Reader& in) { return discard(strings(in)); }, nullptr,
         "trailing characters at line 1 column " + std::to_string(s.size() + 8)},
        {"[[" + s + ",4294967296]]", [&](Reader& in) { return discard(counts(in)); },
         [&](const Tree& t) { return discard(counts(t)); },
         "invalid value: integer `4294967296`, expected u32 at line 1 column " +
             std::to_string(s.size() + 13)},
    };
    for (const auto& c : cases) {
        const auto read = read_text(c.json, c.text);
        ASSERT_FALSE(read.has_value()) << c.json;
        EXPECT_EQ(read.error().to_string(), c.error) << c.json;
        const auto bytes = read_bytes(bytes_of(c.json), c.text);
        EXPECT_EQ(bytes, read);
        // This has to come before the tree is parsed, because Tree::parse with its default
        // arguments throws on malformed text such as "[]x".
        if (!c.tree) continue;
        const auto tree = c.tree(Tree::parse(c.json));
        ASSERT_FALSE(tree.has_value()) << c.json;
        EXPECT_EQ(tree.error().message, read.error().message) << c.json;
    }
    // A pair of three in a tree is too long.
    const auto three = read_identity_strings(Tree::parse("[[" + s + ",\"a\",\"b\"]]"));
    ASSERT_FALSE(three.has_value());
    // The text reader stops at the start of the third item and calls it trailing characters, while
    // a tree already knows the array's length and reports 3.
    EXPECT_EQ(three.error().message, "invalid length 3, expected fewer elements in array");
}

// Every section under the fixtures folder (real files, sections, notebooks) and under
// QUILLMERE_NOTEBOOKS.
std::vector<std::filesystem::path> every_section() {
    return testing::store_files(".one");
}

// Every element's identity and child list of every real section, through every form and back.
TEST(JsonIdentity, RealSectionsRoundTripThroughEveryForm) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t elements = 0;
    std::size_t sections = 0;
    for (const auto& path : every_section()) {
        const auto document = testing::document_of(base::testing::read_file(path));
        ASSERT_TRUE(document.has_value()) << path << ": " << document.error();
        ++sections;
        // These are declared inside the loop so that each section starts empty. An identity can
        // recur in several revisions: the list and the pairs then keep each occurrence, while the
        // maps hold one entry for it.
        IdentityList ids;
        IdentityMap first_child;
        IdentityNumbers child_counts;
        IdentityStrings kinds;
        std::vector<std::uint8_t> lists;
        // The writer appends to lists, which must therefore outlive it. The outer array is opened
        // and closed by hand so that one child list per element can be written straight into it.
        TextWriter lists_out(lists);
        lists_out.begin_array();
        for (const auto& [space_id, space] : document->spaces) {
            for (const auto& [revision_id, revision] : space.revisions) {
                for (const auto& [element_id, element] : revision.elements) {
                    ids.push_back(element_id);
                    child_counts[element_id] = element.children.size();
                    // Elements without children get no entry, because there is no first child to
                    // store.
                    if (!element.children.empty()) first_child[element_id] = element.children[0];
                    kinds.emplace_back(element_id, std::to_string(element.jcid));
                    write_identity_list(lists_out, element.children);
                }
            }
        }
        lists_out.end_array();
        elements += ids.size();
        // The writer's result is checked once after the array is closed, before the bytes are read
        // back.
        ASSERT_TRUE(lists_out.result().has_value());

        const auto text_of = [](const auto& write) {
            const auto bytes = write_text(write);
            return std::string(bytes->begin(), bytes->end());
        };
        const auto list_text = text_of([&](Writer& w) { write_identity_list(w, ids); });
        EXPECT_EQ(read_text(list_text, [](Reader& in) { return read_identity_list(in); }), ids);
        const IdentitySet set(ids.begin(), ids.end());
        const auto set_read = read_text(text_of([&](Writer& w) { write_identity_set(w, set); }),
                                        [](Reader& in) { return read_identity_set(in); });
        EXPECT_EQ(set_read, set) << path;
        const auto map_text = text_of([&](Writer& w) { write_identity_map(w, first_child); });
        EXPECT_EQ(read_bytes(bytes_of(map_text), [](Reader& in) { return read_identity_map(in); }),
                  first_child)
            << path;
        // This map goes through a tree instead of text, so the tree forms of the writer and the
        // reader are checked on real data too.
        const auto counts_tree =
            write_tree([&](Writer& w) { write_identity_numbers(w, child_counts); });
        EXPECT_EQ(read_identity_numbers(*counts_tree), child_counts) << path;
        const auto kinds_text = text_of([&](Writer& w) { write_identity_strings(w, kinds); });
        EXPECT_EQ(read_text(kinds_text, [](Reader& in) { return read_identity_strings(in); }),
                  kinds);

        // The map's keys come in identity order in the text, whatever their text order.
        Reader keys(map_text);
        ASSERT_TRUE(keys.open('{', "a map").has_value());
        std::optional<ExGuid> previous;
        for (;;) {
            // A key read has three outcomes: an error, a key, or an empty optional at the closing
            // brace, which ends the loop.
            auto key = keys.key();
            ASSERT_TRUE(key.has_value());
            if (!*key) break;
            const auto current = id(std::string(**key));
            if (previous) {
                // The comparison is strict, so it also rules out a key that is written twice.
                EXPECT_LT(*previous, current) << path;
            }
            previous = current;
            // The colon and the value have to be consumed before the next key can be read; the
            // value itself does not matter here.
            ASSERT_TRUE(keys.colon().has_value());
            ASSERT_TRUE(keys.skip().has_value());
        }

        // Child lists, one per element, read back in element order.
        const auto children = read_bytes(lists, [](Reader& in) {
            return read_list(in, [](Reader& r) { return read_identity_list(r); });
        });
        ASSERT_TRUE(children.has_value()) << path;
        std::size_t i = 0;
        // The document has not changed since the lists were written, so the same nested walk meets
        // the elements in the same order and one running index is enough to pair them.
        for (const auto& [space_id, space] : document->spaces) {
            for (const auto& [revision_id, revision] : space.revisions) {
                for (const auto& [element_id, element] : revision.elements) {
                    // Stops before an index past the end if fewer lists came back than there are
                    // elements.
                    ASSERT_LT(i, children->size());
                    EXPECT_EQ((*children)[i++], element.children) << path;
                }
            }
        }
        // Catches the opposite case, where more lists came back than were written.
        EXPECT_EQ(i, children->size());
    }
    // Without this, a run that found no sections or no elements would pass without having checked
    // anything.
    EXPECT_GT(elements, 0u);
    std::cout << "identities of " << elements << " elements in " << sections << " sections\n";
}

}  // namespace
}  // namespace onestore::json
