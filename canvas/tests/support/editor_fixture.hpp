#pragma once

// Small editors for the editor's own tests: outlines of plain text paragraphs at a position,
// laid out with the test engine, and an editor holding them; the names those tests share.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::testing {

// Outline `n` at (x, y), `width` wide, one paragraph per text (ids n + 1, n + 2, ...).
inline onestore::page::Outline plain_outline(std::uint32_t n, std::vector<std::string> texts,
                                             float x = 0, float y = 0, float width = 300) {
    onestore::page::Outline o;
    o.id = id(n);
    o.layout.max_width = width;
    o.layout.x = x;
    o.layout.y = y;
    for (std::size_t i = 0; i < texts.size(); ++i)
        o.paragraphs.push_back(
            text_paragraph(n + 1 + static_cast<std::uint32_t>(i), std::move(texts[i]), {}));
    return o;
}

inline editor::TextOutline laid(const onestore::page::Outline& o) {
    auto made = editor::TextOutline::from_outline(page_engine(), o, {});
    EXPECT_TRUE(made) << made.error();
    return std::move(*made);
}

inline editor::TextOutline laid(std::uint32_t n, std::vector<std::string> texts, float x = 0,
                                float y = 0, float width = 300) {
    return laid(plain_outline(n, std::move(texts), x, y, width));
}

inline editor::CanvasEditor editor_of(std::vector<editor::TextOutline> outlines) {
    auto made = editor::CanvasEditor::from_text_outlines(std::move(outlines), {}, std::nullopt);
    EXPECT_TRUE(made);
    return std::move(*made);
}

// From `a` to `b`, both downstream.
inline editor::Selection range(document::TextPosition a, document::TextPosition b) {
    return {{a, b}, {layout::TextAffinity::Downstream, layout::TextAffinity::Downstream}};
}

// The engine the editing tests lay out and type with.
inline layout::TextEngine& engine() {
    return page_engine();
}

// The names the editing tests use unqualified, taken in with `using namespace`.
namespace editing {
using canvas::testing::engine;
using canvas::testing::id;
using canvas::testing::text_paragraph;
using document::TextPosition;
using onestore::document::Format;
using onestore::page::PageParagraph;
using onestore::page::text::Paragraph;
using EditKind = onestore::page::text::EditError::Kind;
}  // namespace editing

}  // namespace canvas::testing
