// Laid-out text printed to PDF as a reader takes it back: pdftotext gives the source in logical
// order for right-to-left and mixed lines, and pdffonts lists a face made for each script.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "draw/render/pdf/pdf.hpp"
#include "draw/tests/render/pdf/pdf_support.hpp"

namespace canvas::layout {
namespace {

using namespace canvas::testing;
namespace pdf = draw::render::pdf;

std::string without_trailing_space(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' '))
        text.pop_back();
    return text;
}

// pdftotext marks the direction of what it gives back with the bidirectional embedding controls
// (U+202A to U+202E), and the writer keeps neutrals with their paragraph's direction through the
// marks U+200E and U+200F; none of them is text.
std::string without_direction_marks(const std::string& line) {
    std::string out;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto third = i + 2 < line.size() ? static_cast<unsigned char>(line[i + 2]) : 0;
        if (line.compare(i, 2, "\xE2\x80") == 0 &&
            ((third >= 0xAA && third <= 0xAE) || third == 0x8E || third == 0x8F)) {
            i += 2;
            continue;
        }
        out += line[i];
    }
    return out;
}

// Each page one line per paragraph, each on its own band; the file and every page's text as
// pdftotext extracts it, line by line.
struct Printed {
    std::filesystem::path file;
    std::vector<std::vector<std::string>> pages;
    std::string fonts;  // pdffonts' table
};

Printed print(TextEngine& engine, const std::vector<std::vector<std::string>>& pages,
              const std::string& name, float width = 500,
              std::vector<std::string>* laid_lines = nullptr) {
    std::vector<std::vector<TextLayout>> layouts(pages.size());
    std::vector<pdf::Sheet> sheets;
    for (std::size_t p = 0; p < pages.size(); ++p) {
        for (const auto& text : pages[p]) {
            auto laid = engine.layout_with(plain(text, "Arial", 14), width, {});
            EXPECT_TRUE(laid.has_value()) << text;
            if (!laid) continue;
            // Each line's own text, without the white space it breaks at.
            for (const auto& line : laid->layout->lines()) {
                if (laid_lines == nullptr) break;
                std::string part = laid->text->substr(line.start, line.end - line.start);
                while (!part.empty() && (part.back() == ' ' || part.back() == '\n')) part.pop_back();
                laid_lines->push_back(part);
            }
            layouts[p].push_back(std::move(*laid));
        }
        pdf::SheetLayer layer;
        float y = 20;
        for (const TextLayout& laid : layouts[p]) {
            layer.primitives.push_back(
                draw::render::Primitive::Text{&laid, {20, y}, {0, 0, 0, 1}, std::nullopt});
            const auto& lines = laid.layout->lines();
            y += std::max(30.0f, lines.empty() ? 0.0f : lines.back().bottom + 14);
        }
        sheets.push_back(pdf::Sheet{{layer}, 560, std::max(400.0f, y + 20)});
    }
    const auto bytes = pdf::pdf("Scripts", sheets);
    EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : bytes.error().debug());
    Printed out;
    out.file = pdf::testing::save(bytes.value_or(std::vector<std::uint8_t>{}), name);
    pdf::testing::check(out.file);
    for (std::size_t p = 1; p <= pages.size(); ++p) {
        const auto text =
            pdf::testing::run("pdftotext -enc UTF-8 -f " + std::to_string(p) + " -l " +
                              std::to_string(p) + " '" + out.file.string() + "' -");
        EXPECT_EQ(text.status, 0) << text.output;
        auto& lines = out.pages.emplace_back();
        std::string line;
        for (const char c : without_trailing_space(text.output) + "\n") {
            if (c != '\n') {
                line += c;
                continue;
            }
            line = without_direction_marks(line);
            if (!line.empty()) lines.push_back(line);
            line.clear();
        }
    }
    const auto fonts = pdf::testing::run("pdffonts '" + out.file.string() + "'");
    EXPECT_EQ(fonts.status, 0) << fonts.output;
    out.fonts = fonts.output;
    return out;
}

TEST(PdfText, RightToLeftAndMixedLinesCopyInLogicalOrder) {
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
    const std::string olam = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";    // עולם
    const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";   // سلام, with lam-alef
    const std::string kitab = "\xD8\xA7\xD9\x84\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8";  // الكتاب
    const std::string grin = "\xF0\x9F\x98\x80";
    // A right-to-left page and a left-to-right one: a reader takes a page's direction from the
    // most of its text.
    const std::vector<std::vector<std::string>> pages = {
        {shalom + " " + olam, salam + " " + kitab, salam + " " + grin + " " + kitab,
         kitab + " 2025.", "Hello, world!", shalom + ", " + olam + "!",
         // Mathematical bold letters, which a reader's table leaves out of its directions.
         shalom + " \xF0\x9D\x90\x80\xF0\x9D\x90\x81 " + olam},
        {"Latin " + shalom + " and " + salam + " end", "Emoji " + grin + " with spaces " + grin},
    };
    auto engine = TextEngine::create();
    const Printed printed = print(engine, pages, "scripts.pdf");
    ASSERT_EQ(printed.pages.size(), pages.size());
    EXPECT_EQ(printed.pages[0], pages[0]);
    EXPECT_EQ(printed.pages[1], pages[1]);
    // The Arabic is set in a face made for Arabic, embedded as a subset.
    EXPECT_NE(printed.fonts.find("Arabic"), std::string::npos) << printed.fonts;
}

// A page that reads mostly left to right, with right-to-left paragraphs and words among its
// lines: every line comes back as its source, punctuation, numbers and emoji where they stand in
// it.
TEST(PdfText, MixedDirectionLinesOfALeftToRightPageCopyExactly) {
    const std::vector<std::string> lines = {
        "The quick brown fox jumps over the lazy dog.",
        "Version 2.0, released in 2025.",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D, \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D!",  // שלום, עולם!
        "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7 \xD8\xA8\xD8\xA7\xD9\x84\xD8\xB9\xD8\xA7"
        "\xD9\x84\xD9\x85.",                                                  // مرحبا بالعالم.
        "\xD8\xA7\xD9\x84\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8 2025.",     // الكتاب 2025.
        "Latin \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D and \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 end",
        "The word \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D (peace) ends it.",
        "Paid 42 \xD7\xA9\xD7\xA7\xD7\x9C\xD7\x99\xD7\x9D, twice!",
        "In 2025 the book \xD8\xA7\xD9\x84\xD9\x83\xD8\xAA\xD8\xA7\xD8\xA8 was read.",
        "\xD7\xA1\xD7\xA4\xD7\xA8 7, \xD7\xA2\xD7\x9E\xD7\x95\xD7\x93 12.",  // ספר 7, עמוד 12.
        "\xD9\x82\xD8\xA7\xD9\x84: \xC2\xAB\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7\xC2\xBB "
        "\xD8\xAB\xD9\x85 \xD8\xB0\xD9\x87\xD8\xA8.",                       // قال: «مرحبا» ثم ذهب.
        "Emoji \xF0\x9F\x98\x80 with spaces \xF0\x9F\x98\x80",
        "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80 \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D!",
    };
    auto engine = TextEngine::create();
    const Printed printed = print(engine, {lines}, "mixed-directions.pdf");
    ASSERT_EQ(printed.pages.size(), 1u);
    EXPECT_EQ(printed.pages[0], lines);
    // Lines of one direction keep a box per word.
    const auto boxes =
        pdf::testing::run("pdftotext -bbox '" + printed.file.string() + "' -");
    EXPECT_NE(boxes.output.find(">quick<"), std::string::npos) << boxes.output;
    EXPECT_NE(boxes.output.find(">brown<"), std::string::npos);
}

// A right-to-left paragraph with Latin, numbers and punctuation, and a left-to-right one with
// Hebrew, each broken into several lines: every line comes back as the layout broke it.
TEST(PdfText, LinesOfWrappedMixedParagraphsCopyExactly) {
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";  // שלום
    const std::string olam = "\xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D";    // עולם
    const std::string sefer = "\xD7\xA1\xD7\xA4\xD7\xA8";             // ספר
    const std::vector<std::string> paragraphs = {
        shalom + ", " + olam + "! " + sefer + " 2025. " + shalom + " (Latin) " + olam + " " +
            sefer + ", " + shalom + " " + olam + "!",
        "A long sentence in English with the word " + shalom + ", then " + olam +
            " and 42 more words to break it over lines.",
        "The quick brown fox jumps over the lazy dog again and again to fill the page.",
        // A line of emoji alone in a right-to-left paragraph.
        shalom + " " + [] {
            std::string grins;
            for (int i = 0; i < 16; ++i) grins += "\xF0\x9F\x98\x80 ";
            return grins;
        }() + olam,
    };
    auto engine = TextEngine::create();
    std::vector<std::string> laid;
    const Printed printed = print(engine, {paragraphs}, "wrapped.pdf", 160, &laid);
    ASSERT_EQ(printed.pages.size(), 1u);
    ASSERT_GT(laid.size(), paragraphs.size() + 3) << "the paragraphs were not broken";
    EXPECT_EQ(printed.pages[0], laid);
}

}  // namespace
}  // namespace canvas::layout
