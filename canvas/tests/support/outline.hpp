/*
 * Builds small page-model values by hand, from the inside out: a Format from a Face, paragraphs
 * from text or objects, cells from paragraphs, tables from cells, and with holding a paragraph
 * around a finished table. The caller numbers the pieces and id turns each number into an ExGuid,
 * so numbers have to differ wherever a test tells pieces apart by id. List and tag definitions are
 * returned on their own, for the caller to attach.
 */
#pragma once

// Paragraphs, definitions and engines for the outline layout's tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "canvas/layout/engine.hpp"
#include "canvas/tests/support/fonts.hpp"
#include "onestore/page/page.hpp"

namespace canvas::testing {

using onestore::document::Format;
using onestore::page::ExGuid;
using onestore::page::PageParagraph;

// A face the tests lay out with: the family name a format asks for.
struct Face {
    std::string name;
    std::string family;
};

// GoogleTest finds this by argument-dependent lookup and prints the short name where it would
// otherwise dump the struct.
inline void PrintTo(const Face& face, std::ostream* out) {
    *out << face.name;
}

// Carlito stands in for Calibri, OneNote's default; DejaVu Sans is the engines' own family.
inline std::vector<Face> outline_faces() {
    return {{"Carlito", "Calibri"}, {"DejaVu", "DejaVu Sans"}};
}

// EXPECT_TRUE records a font that could not be added and carries on, so the engine is returned
// even then, without the substitute.
inline layout::TextEngine outline_engine() {
    auto engine = test_engine();
    const auto added = engine.add_substitute(CROSEXTRA / "Carlito-Regular.ttf");
    EXPECT_TRUE(added.has_value());
    return engine;
}

// The guid part is fixed and n alone tells ids apart: a cell and a paragraph both made with 3 get
// equal ids.
inline ExGuid id(std::uint32_t n) {
    ExGuid out;
    out.guid[0] = 0x51;
    out.n = n;
    return out;
}

// Without a size, font_size is left as a new Format has it.
inline Format face(const Face& f, std::optional<float> size = std::nullopt) {
    Format format;
    format.font = f.family;
    if (size) format.font_size = *size;
    return format;
}

// The text object inside gets n + 1000: paragraph 5 holds content 1005. Numbers 1000 apart in one
// outline would therefore share an id.
inline PageParagraph text_paragraph(std::uint32_t n, std::string text, Format format,
                                    std::uint32_t level = 1) {
    PageParagraph out;
    out.id = id(n);
    out.level = level;
    onestore::page::TextObject content;
    content.id = id(n + 1000);
    content.text = onestore::page::text::Paragraph::create(std::move(text), std::move(format));
    out.content.value = std::move(content);
    return out;
}

// Unsupported goes into the content variant as it is, the other kinds inside a Box, so the choice
// has to be made at compile time. The object's own id is not touched; n names the paragraph.
template <class Content>
PageParagraph object_paragraph(std::uint32_t n, Content content, std::uint32_t level = 1) {
    PageParagraph out;
    out.id = id(n);
    out.level = level;
    if constexpr (std::is_same_v<Content, onestore::page::Unsupported>) {
        out.content.value = std::move(content);
    } else {
        out.content.value = onestore::document::Box<Content>(std::move(content));
    }
    return out;
}

inline onestore::page::Definition list_definition(std::optional<std::string> format,
                                                  std::optional<std::uint32_t> restart = {},
                                                  Format own = {}) {
    onestore::document::Kind::List list;
    list.format = std::move(format);
    list.restart = restart;
    return {onestore::document::Kind(list), own};
}

// An empty label leaves the tag's label unset instead of setting an empty string.
inline onestore::page::Definition tag_definition(std::optional<std::uint16_t> shape,
                                                 std::string label = {},
                                                 std::optional<std::uint32_t> color = {}) {
    onestore::document::Kind::TagDefinition tag;
    tag.shape = shape;
    if (!label.empty()) tag.label = label;
    tag.color = color;
    return {onestore::document::Kind(tag), Format{}};
}

// Table cells, tables and what they hold.
inline onestore::page::TableCell cell(std::uint32_t n, std::vector<PageParagraph> paragraphs,
                                      std::vector<float> indents = {}) {
    onestore::page::TableCell out;
    out.id = id(n);
    out.paragraphs = std::move(paragraphs);
    out.indents = indents;
    return out;
}

// Rows take no id here; the cells bring theirs. Nothing checks that a row has as many cells as
// there are widths.
inline onestore::page::Table table(std::uint32_t n, std::vector<float> widths,
                                   std::vector<std::vector<onestore::page::TableCell>> rows) {
    onestore::page::Table out;
    out.id = id(n);
    for (const float w : widths) out.columns.push_back({w, false});
    for (auto& cells : rows) {
        onestore::page::TableRow row;
        row.cells = std::move(cells);
        out.rows.push_back(std::move(row));
    }
    return out;
}

inline PageParagraph picture(std::uint32_t n, float width, float height) {
    onestore::page::Image image;
    image.size = onestore::page::Size{width, height};
    return object_paragraph(n, image);
}

inline PageParagraph holding(std::uint32_t n, onestore::page::Table inner) {
    PageParagraph out;
    out.id = id(n);
    out.level = 1;
    out.content.value = onestore::page::ParagraphContent::TableBox(std::move(inner));
    return out;
}

// Every outline of a page, the title's included.
inline std::vector<const onestore::page::Outline*> outlines_of(const onestore::page::Page& page) {
    // The result points into the page, which has to outlive it unchanged; a temporary page would
    // leave the pointers dangling.
    std::vector<const onestore::page::Outline*> all;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value))
            all.push_back(outline);
        if (const auto* title = std::get_if<onestore::page::Title>(&object.value))
            for (const auto& inner : title->outlines) all.push_back(&inner);
    }
    return all;
}

// U+FFFD U+0000 followed by a full stop: 1., 2., 3.
inline std::string decimal_format() {
    // The NUL is appended as a character because a C string literal would end at it. The result is
    // five bytes: three for U+FFFD, the NUL and the full stop.
    return std::string("\xEF\xBF\xBD") + '\0' + ".";
}

}  // namespace canvas::testing
