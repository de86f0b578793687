#pragma once

// Editors of one outline of given paragraphs for the editing tests, and the built-in note tags
// by label.

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/tests/support/outline.hpp"
#include "canvas/tests/support/page_engine.hpp"

namespace canvas::testing {

// One outline of `paragraphs` at the page's corner, 300 wide, over `definitions`, its caret at
// `selection`.
inline editor::CanvasEditor one_outline(std::vector<onestore::page::PageParagraph> paragraphs,
                                        onestore::page::Definitions definitions = {},
                                        editor::Selection selection = {}) {
    onestore::page::Outline o;
    o.id = id(1);
    o.layout.max_width = 300.0F;
    o.layout.x = 0.0F;
    o.layout.y = 0.0F;
    o.paragraphs = std::move(paragraphs);
    auto laid = editor::TextOutline::from_outline(page_engine(), o, definitions);
    EXPECT_TRUE(laid) << laid.error();
    auto made = editor::CanvasEditor::from_text_outlines({std::move(*laid)}, std::move(definitions),
                                                         std::nullopt);
    EXPECT_TRUE(made);
    EXPECT_TRUE(made->select(selection));
    return std::move(*made);
}

inline editor::format::NoteTag builtin_tag(std::string_view label) {
    for (auto& tag : editor::format::NoteTag::defaults())
        if (tag.label == label) return tag;
    ADD_FAILURE() << "no built-in tag " << label;
    return {};
}

// A reference to the tag defined at `definition`, ticked when `status` has bit 0.
inline onestore::document::Tag tag_ref(std::uint32_t definition, std::uint16_t status,
                                       std::optional<std::uint32_t> completed) {
    onestore::document::Tag t;
    t.definition = id(definition);
    t.status = status;
    t.completed = completed;
    return t;
}

}  // namespace canvas::testing
