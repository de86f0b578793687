// Attached files: the caption a stored path shows, the file block of an outline, and the file
// standing on the page.

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "canvas/outline/files.hpp"
#include "canvas/outline/measure.hpp"
#include "canvas/tests/support/outline.hpp"

namespace canvas::outline {
namespace {

using namespace canvas::testing;
using onestore::page::Attachment;
using onestore::page::Size;

// Both slash kinds part the path and the last component counts. Only its final extension goes, so
// "x.tar.gz" becomes "x.tar", while a dot at the very start is part of the name and ".profile"
// stays whole. A trailing separator is skipped ("folder\" gives "folder") and a drive prefix is
// dropped from "C:name.txt". Where no real name is left, as in "C:\" or "docs\..", the stored path
// comes back unchanged.
TEST(FileCaption, LastComponentWithoutItsExtension) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\docs\\Report.final.pdf", "Report.final"},
        {"/home/me/notes.txt", "notes"},
        {"a\\b/c.d", "c"},
        {".profile", ".profile"},
        {"notes", "notes"},
        {"archive.", "archive"},
        {"x.tar.gz", "x.tar"},
        {"", ""},
        {"C:\\", "C:\\"},
        {"C:", "C:"},
        {"docs\\..", "docs\\.."},
        {"..", ".."},
        {"\\\\server\\share\\f.txt", "f"},
        {"folder\\", "folder"},
        {"C:name.txt", "name"},
    };
    for (const auto& [path, caption] : cases) EXPECT_EQ(file_caption(path), caption) << path;
}

// Each test here runs once per face of outline_faces(). Checks that depend on glyph widths or line
// heights therefore measure the laid-out caption, while the icon and column numbers are fixed and
// must hold in every face.
class Files : public ::testing::TestWithParam<Face> {
  protected:
    void SetUp() override { QUILLMERE_REQUIRE_TEST_FONTS(); }
    layout::TextEngine engine = outline_engine();
    // Empty unless a test fills it before laying out. Googletest builds a new fixture for each
    // test, so an entry added in one does not reach another.
    onestore::page::Definitions definitions;

    // The fixed id lets a test check that the box carries the attachment's own id. Without a size
    // the icon takes the default side of 24.
    static Attachment file(std::string name, std::optional<Size> size = std::nullopt) {
        Attachment out;
        out.id = id(300);
        out.filename = std::move(name);
        out.size = size;
        return out;
    }
    // A 100-high picture, then the file paragraph.
    [[nodiscard]] std::expected<OutlineLayout, layout::LayoutError> below_picture(
        Attachment attachment, std::vector<float> indents = {}) {
        // The picture's height puts the file block's top at y = 100, so every vertical number in
        // the outline tests is 100 plus an offset within the block. It also makes the file the
        // second entry, hence objects[1] and blocks[1].
        onestore::page::Image image;
        image.size = Size{10, 100};
        auto holder = object_paragraph(2, std::move(attachment));
        holder.format = face(GetParam());
        onestore::page::Outline outline;
        outline.paragraphs = {object_paragraph(1, image), holder};
        outline.indents = indents;
        return outline_layout(outline, engine, definitions, 468);
    }
};

// With no stored indents the column starts at 27 and is 54 wide. The 24 icon is centred in it, 27
// + (54 - 24) / 2 = 42, and starts 6 below the block's top, at 106. The caption begins 10.5 under
// the icon's bottom, 130 + 10.5 = 140.5.
TEST_P(Files, FileBlockOfAnOutline) {
    const auto laid = below_picture(file("C:\\docs\\Report.final.pdf"));
    ASSERT_TRUE(laid.has_value()) << laid.error();
    const auto& box = laid->objects[1];
    const auto& caption = std::get<FileBox>(box.content).caption;
    EXPECT_EQ(box.rect, (std::array<float, 4>{42, 106, 66, 130}));
    EXPECT_EQ(caption.origin, (std::array<float, 2>{27, 140.5F}));
    // The name whole, or in a face where it is wider than the column, shortened.
    const std::string& name = *caption.text_layout.text;
    EXPECT_TRUE(name == "Report.final" ||
                (name.starts_with("Report") && name.ends_with("\xE2\x80\xA6")))
        << name;
    EXPECT_EQ(box.id, id(300));
    const float caption_height = last_line_bottom(caption.text_layout);
    EXPECT_FLOAT_EQ(box.bottom, 140.5F + caption_height + 9);
    EXPECT_DOUBLE_EQ(laid->blocks[1].bottom, box.bottom);
    // The block's height is the icon's 24, not the distance from its top to its bottom; the
    // caption and the space around it show only in `bottom`. The right edge is the column's, 27 +
    // 54 = 81, not the icon's 66.
    EXPECT_EQ(laid->blocks[1].height, 24.0F);
    EXPECT_EQ(laid->blocks[1].right, 81.0F);
    // From the top: the picture, 6 above the icon, the icon, 10.5 down to the caption, the
    // caption's lines and 9 below them.
    EXPECT_FLOAT_EQ(laid->height, 100 + 6 + 24 + 10.5F + caption_height + 9);
    // The caption is centred in the column and keeps the paragraph's face.
    EXPECT_EQ(caption.text_layout.layout->width(), 54.0F);
}

TEST_P(Files, IconSizes) {
    struct Case {
        std::optional<Size> size;
        std::vector<float> indents;
        std::array<float, 4> rect;  // relative to the block's top
        float right;
    };
    constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
    // The icon is centred whatever its width: 80 in a 54 column at indent 0 starts at (54 - 80) /
    // 2 = -13. Width and height are judged apart, so a NaN width becomes 24 while the height of 10
    // beside it is kept. Zero, negative and infinite sides count as damaged too.
    const std::vector<Case> cases = {
        {Size{54, 10}, {}, {27, 6, 81, 16}, 81},
        // Overhangs the column on both sides; the block's right edge stays.
        {Size{80, 24}, {0, 0}, {-13, 6, 67, 30}, 54},
        // A damaged size is taken as the default side.
        {Size{NaN, 10}, {}, {42, 6, 66, 16}, 81},
        {Size{-5, 0}, {}, {42, 6, 66, 30}, 81},
        {Size{std::numeric_limits<float>::infinity(), 10}, {}, {42, 6, 66, 16}, 81},
    };
    for (const auto& c : cases) {
        const auto laid = below_picture(file("f.txt", c.size), c.indents);
        ASSERT_TRUE(laid.has_value()) << laid.error();
        auto rect = laid->objects[1].rect;
        // Takes off the picture's 100 so that the rect compares with the block-relative numbers of
        // the case.
        rect[1] -= 100;
        rect[3] -= 100;
        EXPECT_EQ(rect, c.rect);
        EXPECT_EQ(laid->blocks[1].right, c.right);
        const auto& caption = std::get<FileBox>(laid->objects[1].content).caption;
        EXPECT_EQ(caption.origin[1], laid->objects[1].rect[3] + 10.5F);
    }
}

TEST_P(Files, TagsBesideAFile) {
    // The definition has to be in place before the layout runs, since the tag refers to it only by
    // id.
    definitions.emplace(id(50), tag_definition(3, "To Do"));
    onestore::document::Tag tag;
    tag.definition = id(50);
    auto attachment = file("f.txt");
    attachment.tags = {tag};
    const auto laid = below_picture(attachment);
    ASSERT_TRUE(laid.has_value()) << laid.error();
    const auto& box = laid->objects[1];
    ASSERT_TRUE(box.tags.has_value());
    ASSERT_EQ(box.tags->tags.size(), 1u);
    // Centres a 12-high mark between the block's top at 100 and its bottom, caption included: (100
    // + bottom) / 2 - 6. Sideways the mark is placed from the column's left edge at 27, not from
    // the icon's at 42.
    EXPECT_FLOAT_EQ(box.tags->tags[0].origin[1], (100 + box.bottom - 12) * 0.5F);
    EXPECT_FLOAT_EQ(box.tags->tags[0].origin[0], 27 - 8.25F - 12);
}

// On the page there is no indent and nothing above, so the outline's numbers lose 27 and 100: the
// icon starts at (54 - 24) / 2 = 15 and 6 down, and the caption at 6 + 24 + 10.5 = 40.5.
TEST_P(Files, FileOnThePage) {
    const auto plain = page_file(engine, file("C:\\a\\notes.txt"));
    ASSERT_TRUE(plain.has_value()) << plain.error();
    const auto& caption = std::get<FileBox>(plain->content).caption;
    EXPECT_EQ(plain->rect, (std::array<float, 4>{15, 6, 39, 30}));
    EXPECT_EQ(caption.origin, (std::array<float, 2>{0, 40.5F}));
    EXPECT_FLOAT_EQ(plain->bottom, 40.5F + last_line_bottom(caption.text_layout) + 9);
    EXPECT_FALSE(plain->tags.has_value());

    // An empty name still gets one line, and the box keeps that line's height, so the file does
    // not shrink to its icon.
    const auto empty = page_file(engine, file(""));
    ASSERT_TRUE(empty.has_value());
    const auto& empty_caption = std::get<FileBox>(empty->content).caption;
    ASSERT_EQ(empty_caption.text_layout.lines.size(), 1u);
    EXPECT_FLOAT_EQ(empty->bottom, 40.5F + empty_caption.text_layout.lines[0].height + 9);

    // A stored size moves both: (54 - 30) / 2 = 12 on the left, and the caption at 6 + 40 + 10.5 =
    // 56.5.
    const auto sized = page_file(engine, file("x", Size{30, 40}));
    ASSERT_TRUE(sized.has_value());
    EXPECT_EQ(sized->rect, (std::array<float, 4>{12, 6, 42, 46}));
    EXPECT_EQ(std::get<FileBox>(sized->content).caption.origin[1], 56.5F);

    // A name breaks between its words; a word wider than the column ends in an ellipsis
    // instead of going on letter by letter.
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        const char* name;
        std::vector<std::string> words;  // the caption's words; "..." marks a shortened one
    };
    const std::vector<Case> cases = {
        {"averyveryverylongfilenamewithoutspaces.docx", {"..."}},
        {"Trip plan to go.txt", {"Trip", "plan", "to", "go"}},
        {"Budget averyveryverylongword v2.xlsx", {"Budget", "...", "v2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto laid = page_file(engine, file(c.name));
        ASSERT_TRUE(laid.has_value());
        const auto& text = std::get<FileBox>(laid->content).caption.text_layout;
        const std::string& shown = *text.text;
        std::vector<std::string> words;
        // Splits at single spaces. When no space is left, find gives npos, which min turns into
        // the text's size; the last word is pushed and start becomes size + 1, which ends the
        // loop.
        for (std::size_t start = 0; start <= shown.size();) {
            const std::size_t end = std::min(shown.find(' ', start), shown.size());
            words.push_back(shown.substr(start, end - start));
            start = end + 1;
        }
        // Must stop the test on a mismatch, because the loop below indexes both lists with the
        // same w.
        ASSERT_EQ(words.size(), c.words.size()) << shown;
        for (std::size_t w = 0; w < words.size(); ++w) {
            if (c.words[w] != "...") {
                EXPECT_EQ(words[w], c.words[w]);
                continue;
            }
            // At least one byte of the name has to stand before the ellipsis. Asserting it first
            // also keeps the unsigned subtraction below from wrapping.
            ASSERT_GE(words[w].size(), ellipsis.size() + 1) << words[w];
            EXPECT_EQ(words[w].substr(words[w].size() - ellipsis.size()), ellipsis);
        }
        // Every line ends at a space or at the end: no word is split.
        for (const auto& line : text.lines) {
            // `end` is one past the line's last byte, so the byte before it must be the space the
            // line broke at. The last line ends with the text and has no such space.
            if (line.end < shown.size()) {
                EXPECT_EQ(shown[line.end - 1], ' ') << line.end;
            }
        }
        // Each line fits the column.
        for (const auto& line : text.layout->lines())
            EXPECT_LE(line.advance - line.trailing_whitespace, FILE_COLUMN_WIDTH + 1e-3);
    }
}

// A file's name reads as an address at times; it still shows as a name, whole, and undecorated.
TEST_P(Files, ACaptionShowsNoLink) {
    for (const std::string name :
         {"www.example.com.txt", "http://a.b/c.pdf", "see www.a.com now.txt", "\\\\\\b.txt"}) {
        SCOPED_TRACE(name);
        const auto on_page = page_file(engine, file(name));
        ASSERT_TRUE(on_page.has_value()) << on_page.error();
        const auto in_outline = below_picture(file(name));
        ASSERT_TRUE(in_outline.has_value()) << in_outline.error();
        for (const auto* box : {&*on_page, &in_outline->objects[1]}) {
            const auto& text = std::get<FileBox>(box->content).caption.text_layout;
            // Gathers the text of the runs visited; without it a caption with no runs would pass
            // the decoration check unnoticed.
            std::string shown;
            text.runs([&](const draw::render::text::GlyphRun& run) {
                EXPECT_TRUE(run.decorations.empty()) << run.text;
                shown += run.text;
            });
            EXPECT_FALSE(shown.empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Faces, Files, ::testing::ValuesIn(outline_faces()),
                         [](const ::testing::TestParamInfo<Face>& face_info) {
                             // The face's name becomes the suffix of the test's name, so it must
                             // be unique and hold only characters googletest accepts there.
                             return face_info.param.name;
                         });

}  // namespace
}  // namespace canvas::outline
