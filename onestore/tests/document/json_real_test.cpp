/*
 * Takes the elements of real section files, writes their kind, format, tags and layout as one JSON
 * record, and requires the same values back from each way of carrying that JSON. The record is
 * written to a byte vector, a capped sink and a tree; the two byte outputs must agree, and the
 * text, the bytes and the tree must read back equal. One writer and one generic reader serve all
 * carriers, so they share a single field table. Totals at the end make sure that enough varied
 * data was seen.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/tests/support/json_cases.hpp"
#include "onestore/tests/support/sections.hpp"

namespace onestore::document {
namespace {

// The JSON-carried parts of one element.
struct Carried {
    Kind kind;
    Format format;
    std::vector<Tag> tags;
    Layout layout;
    friend bool operator==(const Carried&, const Carried&) = default;
};

// The position in this table is the index that read_record hands to the callback in READ_CARRIED.
// Reordering the entries means reordering the cases there.
constexpr json::Field CARRIED_FIELDS[] = {{"kind"}, {"format"}, {"tags"}, {"layout"}};
constexpr json::Record CARRIED{"Carried", CARRIED_FIELDS};

void write_carried(json::Writer& out, const Carried& c) {
    out.begin_object();
    out.key("kind");
    c.kind.serialize(out);
    out.key("format");
    write_format(out, c.format);
    out.key("tags");
    write_tags(out, c.tags);
    out.key("layout");
    write_layout(out, c.layout);
    out.end_object();
}

// Generic over its source, so the same code reads from text, bytes and trees. The first failure
// ends the reading and is returned in place of a value.
const auto READ_CARRIED = [](auto& in) -> std::expected<Carried, json::Error> {
    using json_values::into;
    Carried c;
    auto done = json::read_record(in, CARRIED, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(c.kind, Kind::deserialize(v));
            case 1:
                return into(c.format, read_format(v));
            case 2:
                return into(c.tags, read_tags(v));
            // Index 3, the layout, is the last entry of CARRIED_FIELDS.
            default:
                return into(c.layout, read_layout(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return c;
};

// Kind, format, tags and layout of every element of every real section, through the vector, the
// capped sink and the tree, read back from text, bytes and trees. Ciphertexts and payloads have no
// JSON form.
TEST(JsonRealElements, EveryElementRoundTripsThroughEveryCarrier) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t elements = 0;
    std::size_t kinds_seen = 0;
    std::size_t distinct = 0;
    std::vector<bool> seen(std::variant_size_v<Kind::Value>);
    for (const auto& section : testing::section_documents()) {
        SCOPED_TRACE(section.path.string());
        // A section without a document contributes nothing to the counts.
        if (!section.document) continue;
        // Starts afresh for each section, so an element found in two sections is checked, and
        // counted as distinct, in both.
        std::set<std::string> checked;
        for (const auto& [space_id, space] : section.document->spaces) {
            for (const auto& [revision_id, revision] : space.revisions) {
                for (const auto& [element_id, element] : revision.elements) {
                    // These are copies, so removing the payload and the ciphertext below leaves
                    // the document as it was.
                    Carried c{element.kind, *element.format, element.tags.vector(), *element.layout};
                    // Without these two resets the comparison would fail after reading, as neither
                    // value comes back from JSON.
                    if (auto* file = c.kind.get<Kind::File>()) file->payload.reset();
                    if (auto* encrypted = c.kind.get<Kind::Encrypted>()) encrypted->ciphertext = {};
                    if (!seen[c.kind.index()]) ++kinds_seen;
                    seen[c.kind.index()] = true;
                    ++elements;
                    std::vector<std::uint8_t> vector;
                    json::TextWriter into_vector(vector);
                    write_carried(into_vector, c);
                    ASSERT_TRUE(into_vector.result().has_value()) << into_vector.result().error();
                    // An element that many revisions share is checked once.
                    if (!checked.emplace(vector.begin(), vector.end()).second) continue;
                    ++distinct;
                    json::CappedSink sink;
                    json::TextWriter into_sink(sink);
                    write_carried(into_sink, c);
                    ASSERT_TRUE(into_sink.result().has_value());
                    ASSERT_EQ(sink.bytes(), vector);
                    const std::string text(vector.begin(), vector.end());
                    const auto r = testing::read_everywhere(text, READ_CARRIED);
                    ASSERT_TRUE(r.text.has_value()) << r.text.error() << " in " << text;
                    ASSERT_EQ(*r.text, c) << text;
                    ASSERT_TRUE(r.bytes.has_value()) << r.bytes.error();
                    ASSERT_EQ(*r.bytes, c);
                    json::TreeWriter into_tree;
                    write_carried(into_tree, c);
                    ASSERT_TRUE(into_tree.result().has_value());
                    // The reader takes its source by lvalue reference, which a temporary cannot
                    // bind to without this cast. The tree lives until the end of the statement,
                    // and the result holds its own values.
                    const auto from_tree = READ_CARRIED(static_cast<const json::Tree&>(into_tree.take()));
                    ASSERT_TRUE(from_tree.has_value()) << from_tree.error();
                    ASSERT_EQ(*from_tree, c);
                }
            }
        }
    }
    // With no elements the loops above would pass without checking anything, so these floors guard
    // against fixtures that yield too little.
    EXPECT_GT(elements, 10000u);
    EXPECT_GT(distinct, 1000u);
    EXPECT_GT(kinds_seen, 20u);
}

}  // namespace
}  // namespace onestore::document
