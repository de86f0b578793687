#pragma once

// Reading one JSON document from text, from bytes and from its parsed tree, for tables of cases
// that must give the same value or the same message everywhere (a tree's message has no
// position).

#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"

namespace onestore::testing {

template <class T>
struct ReadEverywhere {
    std::expected<T, json::Error> text;
    std::expected<T, json::Error> bytes;
    // None when the text does not parse into a tree.
    std::optional<std::expected<T, json::Error>> tree;
};

template <class F>
auto read_everywhere(std::string_view text, F read) {
    using T = typename json::ReadResult<F>::value_type;
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ReadEverywhere<T> result{json::read_text(text, read), json::read_bytes(bytes, read), {}};
    const auto tree = json::Tree::parse(text, nullptr, false);
    if (!tree.is_discarded()) result.tree = read(tree);
    return result;
}

inline std::string without_position(const std::string& message) {
    const auto at = message.rfind(" at line ");
    return at == std::string::npos ? message : message.substr(0, at);
}

// What a case must give: a value, or a message from text and bytes and (with no position, or as
// `tree_error` where a tree tells it otherwise) from the tree.
struct Refusal {
    std::string json;
    std::string error;
    // Empty: the text's message without its position. "-": the tree is not asked (text that
    // holds a repeated key, or no tree at all).
    std::string tree_error = {};
};

template <class F>
void expect_refusals(const std::vector<Refusal>& cases, F read) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto r = read_everywhere(c.json, read);
        ASSERT_FALSE(r.text.has_value());
        EXPECT_EQ(r.text.error().to_string(), c.error);
        ASSERT_FALSE(r.bytes.has_value());
        EXPECT_EQ(r.bytes.error(), r.text.error());
        if (c.tree_error == "-") continue;
        ASSERT_TRUE(r.tree.has_value()) << "not a tree";
        ASSERT_FALSE(r.tree->has_value());
        EXPECT_EQ(r.tree->error().to_string(),
                  c.tree_error.empty() ? without_position(c.error) : c.tree_error);
        EXPECT_FALSE(r.tree->error().position.has_value());
    }
}

// `json` reads as `expected` from text, bytes and (when it parses into one) its tree.
template <class T, class F>
void expect_reads(std::string_view json, const T& expected, F read) {
    SCOPED_TRACE(std::string(json));
    const auto r = read_everywhere(json, read);
    ASSERT_TRUE(r.text.has_value()) << r.text.error();
    EXPECT_EQ(*r.text, expected);
    ASSERT_TRUE(r.bytes.has_value()) << r.bytes.error();
    EXPECT_EQ(*r.bytes, expected);
    if (r.tree) {
        ASSERT_TRUE(r.tree->has_value()) << r.tree->error();
        EXPECT_EQ(**r.tree, expected);
    }
}

// The compact text `write` gives.
template <class F>
std::string compact(F write) {
    const auto bytes = json::write_text(write);
    if (!bytes) return "refused: " + bytes.error().to_string();
    return std::string(bytes->begin(), bytes->end());
}

// `value` written by `write` into the vector, the capped sink (the same bytes) and a tree reads
// back equal from text, bytes and the tree.
template <class T, class W, class R>
void expect_round_trip(const T& value, W write, R read) {
    const std::string text = compact([&](json::Writer& out) { write(out, value); });
    ASSERT_FALSE(text.starts_with("refused")) << text;
    expect_reads(text, value, read);
    json::CappedSink sink;
    json::TextWriter capped(sink);
    write(capped, value);
    ASSERT_TRUE(capped.result().has_value());
    EXPECT_EQ(std::string(sink.bytes().begin(), sink.bytes().end()), text);
    const auto tree = json::write_tree([&](json::Writer& out) { write(out, value); });
    ASSERT_TRUE(tree.has_value());
    const auto back = read(*tree);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, value);
}

}  // namespace onestore::testing
