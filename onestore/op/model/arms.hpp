#pragma once

// The arms of `interpret`, one per operation kind, each in the file of its family.

#include <expected>

#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op::model::arms {

using Result = std::expected<void, store::Error>;

// Text, formats, links, equations and dates (text.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::Text& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Format& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Link& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Equation& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Date& op);
// Page colour and rule lines (model.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::Color& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::RuleLines& op);
// Structure (structure.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::Insert& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Move& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Delete& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Level& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Outline& op);
// Split and join (split_join.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::Split& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Join& op);
// Paragraph formatting and styles (styles.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::Paragraph& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Style& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Unstyle& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Restyle& op);
// Lists and note tags (tags.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::List& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Tags& op);
// Page objects, media, pictures, files and strokes (objects.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::Media& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Add& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Picture& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Attachment& op);
[[nodiscard]] Result run(page::Page& page, const PageOp::Strokes& op);
// Tables (tables.cpp).
[[nodiscard]] Result run(page::Page& page, const PageOp::Table& op);

// A refusal with `kind`'s sentence, at offset 0.
[[nodiscard]] inline std::unexpected<store::Error> refuse(store::Kind kind) {
    return std::unexpected(store::Error{kind, 0});
}

}  // namespace onestore::op::model::arms
