/*
 * Fixes the JSON form of the discovery cache in both directions. Writing must give one exact text
 * for a given cache, while reading accepts several spellings of the same record and refuses the
 * whole text when a record is malformed. The tests compare written text with literal strings, read
 * it back, and then run tables of accepted and refused texts through one helper. File contents
 * held in the cache are not part of the text and are gone after a round trip.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "notebook/discover/listing.hpp"

namespace notebook::discover {
namespace {

// The span views the string's own bytes, so text has to stay alive during the call. The size is
// passed explicitly, which lets an empty string through as an empty input.
[[nodiscard]] std::expected<Cache, onestore::json::Error> read_text(const std::string& text) {
    return read_cache(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Gives consecutive numbers, so seeded(1) is 1 to 16. Unlike a fill with one value, this would
// show bytes written or read in the wrong order.
Identity seeded(std::uint8_t seed) {
    Identity identity{};
    for (std::size_t i = 0; i < identity.size(); ++i) {
        identity[i] = static_cast<std::uint8_t>(seed + i);
    }
    return identity;
}

// Holds one record of each kind, Section, Locked and Toc, so a round trip covers all three. The
// bytes under contents are there to prove that they are not written.
Cache sample() {
    Cache cache;
    cache.reads["Notes/A.one"] =
        Read{Listed{10, 20}, "ab01", 30, Held{Held::Section{"Alpha", 0x00FF00, seeded(1)}}};
    cache.reads["B.one"] = Read{Listed{1, 2}, "", 3, Held{Held::Locked{}}};
    cache.reads["Open Notebook.onetoc2"] =
        Read{Listed{4, 5}, "ff", 6,
             Held{Held::Toc{
                 {TocReference{"A.one", seeded(2), 7}, TocReference{std::nullopt, seeded(3), 8}},
                 std::nullopt}}};
    cache.contents["B.one"] = {1, 2, 3};
    return cache;
}

// The JSON spelling of seeded(1); the two must change together.
constexpr const char* IDENTITY_1 = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]";

TEST(DiscoverListing, WritesEveryRecordInOneFixedFormAndReadsItBack) {
    const auto cache = sample();
    const auto text = text_of(write_cache(cache));
    // Paths in byte order, members in their one order, no white space.
    const std::string a = std::string(
                              "\"Notes/A.one\":{\"listed\":{\"size\":10,\"modified\":20},"
                              "\"header\":\"ab01\",\"length\":30,\"held\":{\"Section\":"
                              "{\"name\":\"Alpha\",\"color\":65280,\"document\":") +
                          IDENTITY_1 + "}}}";
    // A Locked value is written as a bare string, although the reader also takes an object for it.
    const std::string b =
        "\"B.one\":{\"listed\":{\"size\":1,\"modified\":2},\"header\":\"\",\"length\":3,"
        "\"held\":\"Locked\"}";
    // Position 1 is directly after the opening brace: "B.one" comes first although sample() adds
    // it second, because B sorts before N and O.
    EXPECT_EQ(text.find(b), 1u) << text;
    EXPECT_NE(text.find(a), std::string::npos) << text;
    EXPECT_LT(text.find("\"Notes/A.one\""), text.find("\"Open Notebook.onetoc2\""));
    // A missing filename is written as null and not left out, so the written form keeps the same
    // members for each reference.
    EXPECT_NE(text.find("{\"filename\":null,\"file\":"), std::string::npos);
    // The first space in the whole text must be the one inside "Open Notebook", four characters
    // into that path. Any white space the writer put between earlier tokens would be found sooner.
    EXPECT_EQ(text.find(' '), text.find("Open Notebook") + 4);

    const auto back = read_cache(write_cache(cache));
    ASSERT_TRUE(back.has_value()) << back.error();
    // The records survive unchanged, but contents comes back empty, so a cache loaded from text
    // offers no file bytes.
    EXPECT_EQ(back->reads, cache.reads);
    EXPECT_TRUE(back->contents.empty());

    EXPECT_EQ(text_of(write_cache(Cache{})), "{}");
}

// Each text below is a different spelling of a value that the writer would give in one form only,
// so the reader is deliberately wider than the writer.
TEST(DiscoverListing, ReadsEachAcceptedForm) {
    const std::string listed = R"("listed":{"size":1,"modified":2},"header":"00","length":3)";
    // Puts the given JSON in as the held member of a complete record, so that only this part
    // differs between cases.
    const auto one = [&](const std::string& held) {
        return "{\"x.one\":{" + listed + ",\"held\":" + held + "}}";
    };
    // The expected value for four of the cases: a missing name or colour and a null one both read
    // as none.
    const Held section{Held::Section{std::nullopt, std::nullopt, seeded(1)}};
    struct Case {
        const char* what;
        std::string text;
        Held held;
    };
    // In the array forms position replaces the member name: a section is name, colour, document,
    // and a reference is filename, identity, order. An array therefore cannot leave out an
    // optional field and has to write null for it.
    const std::vector<Case> cases = {
        {"the string Locked", one("\"Locked\""), Held{Held::Locked{}}},
        {"Locked as a null variant", one("{\"Locked\":null}"), Held{Held::Locked{}}},
        {"a section without name or colour",
         one(std::string("{\"Section\":{\"document\":") + IDENTITY_1 + "}}"), section},
        {"null name and colour",
         one(std::string("{\"Section\":{\"name\":null,\"color\":null,\"document\":") + IDENTITY_1 +
             "}}"),
         section},
        {"a section as an array", one(std::string("{\"Section\":[null,null,") + IDENTITY_1 + "]}"),
         section},
        {"an unknown member skipped",
         one(std::string("{\"Section\":{\"later\":[1,{}],\"document\":") + IDENTITY_1 + "}}"),
         section},
        {"an empty table", one("{\"Toc\":{\"unresolved\":[]}}"), Held{Held::Toc{}}},
        {"a table reference as an array",
         one(std::string("{\"Toc\":{\"unresolved\":[[\"A\",") + IDENTITY_1 + ",4]],\"color\":9}}"),
         Held{Held::Toc{{TocReference{"A", seeded(1), 4}}, 9}}},
    };
    for (const auto& c : cases) {
        const auto read = read_text(c.text);
        ASSERT_TRUE(read.has_value()) << c.what << ": " << read.error();
        EXPECT_EQ(read->reads.at("x.one").held, c.held) << c.what;
    }

    // The record itself as an array of its four fields reads as the object form.
    const auto object = read_text(one("\"Locked\""));
    // Here listed is an array too, [1,2] standing for size 1 and modified 2, so both levels may
    // use the short form.
    const auto array = read_text(R"({"x.one":[[1,2],"00",3,"Locked"]})");
    ASSERT_TRUE(array.has_value()) << array.error();
    EXPECT_EQ(array->reads, object->reads);

    // A path given twice keeps its later record.
    const auto twice =
        read_text(R"({"x.one":[[1,2],"00",3,"Locked"],"x.one":[[7,8],"00",3,"Locked"]})");
    ASSERT_TRUE(twice.has_value()) << twice.error();
    // Repeating a path is accepted and the second record, 7 and 8, wins. Repeating a member inside
    // a record is refused, as the next test shows.
    EXPECT_EQ(twice->reads.at("x.one").listed, (Listed{7, 8}));

    // White space before and after the one value is allowed; a second value there is not.
    const auto empty = read_text(" {} \n");
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->reads.empty());
}

// A refusal gives no cache at all, so a caller never receives the good records of a bad text.
TEST(DiscoverListing, RefusesTheWholeFileOnAnyDeviation) {
    const std::string listed = R"("listed":{"size":1,"modified":2},"header":"00","length":3)";
    // Takes the whole body of the record, unlike the helper of the same name in the test above, so
    // that cases can also damage the listed, header and length members.
    const auto one = [&](const std::string& record) { return "{\"x.one\":{" + record + "}}"; };
    // The number cases sit just past their limits: 256 for a byte, and 4294967296, which is 2 to
    // the power of 32, for a colour. The repeated length works because the shared prefix already
    // contains one. An extra array element is an error, while an unknown object member is skipped.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"an array at the top", "[]"},
        {"a second value", "{} {}"},
        {"not JSON", "{"},
        {"an empty file", ""},
        {"the record array short of a field", R"({"x.one":[[1,2],"00",3]})"},
        {"the record array with a field more", R"({"x.one":[[1,2],"00",3,"Locked",1]})"},
        {"no length", one(R"("listed":{"size":1,"modified":2},"header":"00","held":"Locked")")},
        {"no modified", one(R"("listed":{"size":1},"header":"00","length":3,"held":"Locked")")},
        {"a member given twice", one(listed + R"(,"length":3,"held":"Locked")")},
        {"a listed member given twice",
         one(R"("listed":{"size":1,"size":1,"modified":2},"header":"00","length":3,"held":"Locked")")},
        {"the string Section alone", one(listed + R"(,"held":"Section")")},
        {"the string Toc alone", one(listed + R"(,"held":"Toc")")},
        {"an unknown variant", one(listed + R"(,"held":"Open")")},
        {"a section without document", one(listed + R"(,"held":{"Section":{"name":"A"}})")},
        {"an identity of 15 numbers",
         one(listed + R"(,"held":{"Section":{"document":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15]}})")},
        {"an identity number over 255",
         one(listed +
             R"(,"held":{"Section":{"document":[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,256]}})")},
        {"a table without its references", one(listed + R"(,"held":{"Toc":{"color":1}})")},
        {"a negative size",
         one(R"("listed":{"size":-1,"modified":2},"header":"00","length":3,"held":"Locked")")},
        {"a colour over 32 bits",
         one(listed + R"(,"held":{"Toc":{"unresolved":[],"color":4294967296}})")},
        {"a header that is no string",
         one(R"("listed":{"size":1,"modified":2},"header":0,"length":3,"held":"Locked")")},
        {"a variant with two members",
         one(listed + R"(,"held":{"Locked":null,"Toc":{"unresolved":[]}})")},
    };
    for (const auto& [what, text] : cases) {
        // Only the refusal is checked, not which error is given.
        EXPECT_FALSE(read_text(text).has_value()) << what;
    }
}

}  // namespace
}  // namespace notebook::discover
