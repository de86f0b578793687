// Web addresses in words and in the plain runs of a paragraph.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "canvas/editor/link.hpp"

namespace canvas::editor::link {
namespace {

using onestore::document::Format;
using onestore::page::text::Paragraph;
using onestore::page::text::Run;

TEST(TypedUrl, FindsTheAddressOfAWord) {
    struct Case {
        std::string word;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {"HTTPS://Example.com/A", "HTTPS://Example.com/A"},
        {"see:www.example.com", std::nullopt},
        {"(www.example.com).", "www.example.com"},
        {"\"http://a.b/c\"", "http://a.b/c"},
        {"http://a.b/wiki/X_(y)", "http://a.b/wiki/X_(y)"},
        {"http://a.b/x)", "http://a.b/x"},
        {"[http://a.b/x]", "http://a.b/x"},
        {"{http://a.b/x}}", "http://a.b/x"},
        {"http://a.b/x?!", "http://a.b/x"},
        {"www.", std::nullopt},
        {"mailto:", std::nullopt},
        {"http://...", std::nullopt},
        {"ftp://a.b/http://c.d", "ftp://a.b/http://c.d"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"file://c/x;", "file://c/x"},
        {"éwww.example.com", std::nullopt},
        {"1http://a.b", std::nullopt},
        {"plain", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = typed_url(c.word);
        std::optional<std::string> text;
        if (found) text = c.word.substr(found->start, found->end - found->start);
        EXPECT_EQ(text, c.url) << c.word;
    }
}

Paragraph runs(std::vector<Run> pieces) {
    return Paragraph::from_runs(std::move(pieces));
}

Format with(std::optional<bool> Format::*field) {
    Format format;
    format.*field = true;
    return format;
}

std::vector<std::string> shown(const Paragraph& paragraph) {
    std::vector<std::string> out;
    for (const auto& range : shown_urls(paragraph))
        out.push_back(paragraph.text.substr(range.start, range.end - range.start));
    return out;
}

TEST(ShownUrls, MarksAddressesOfPlainRunsOnly) {
    Format bold;
    bold.bold = true;
    const Paragraph plain = runs({{"go to www.example.com or https://a.b/c\tnow", Format{}}});
    EXPECT_EQ(shown(plain), (std::vector<std::string>{"www.example.com", "https://a.b/c"}));

    // Words never cross runs: the bold half is a word of its own.
    const Paragraph split = runs({{"x www.exa", Format{}}, {"mple.com y", bold}});
    EXPECT_EQ(shown(split), std::vector<std::string>{"www.exa"});

    for (auto field : {&Format::hyperlink, &Format::hidden, &Format::math}) {
        const Paragraph covered = runs(
            {{"a ", Format{}}, {"www.example.com https://a.b/c", with(field)}, {" b", Format{}}});
        EXPECT_TRUE(shown(covered).empty()) << covered;
    }

    // Byte ranges count from the paragraph's start, past characters of several bytes.
    const Paragraph wide = runs({{"é ", Format{}}, {"WWW.Example.com", bold}});
    const auto ranges = shown_urls(wide);
    ASSERT_EQ(ranges.size(), 1u);
    EXPECT_EQ(ranges[0], (ByteRange{3, 18}));
    // Short words need a colon or a backslash.
    EXPECT_TRUE(shown(runs({{"www", Format{}}})).empty());
}

}  // namespace
}  // namespace canvas::editor::link
