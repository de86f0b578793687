#pragma once

// Operation records with content in every field, for the tests of copying, comparing and the JSON
// forms: one value of every variant, lists of two or more elements, every optional present, nested
// records (a table inside a paragraph, nested drawings) filled in too.

#include <cstdint>
#include <string>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/op/op.hpp"
#include "onestore/op/table_edit.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/page/page.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/pages/edit.hpp"

namespace onestore::testing {

// An identity whose GUID bytes spell `n` (a version-4 GUID, never all zero), with number `number`.
revisions::ExGuid sample_id(std::uint32_t n, std::uint32_t number = 1);

// A text paragraph with two spans ("Hello, " bold and `words` italic) and its own identity `n`.
page::PageParagraph sample_text_paragraph(std::uint32_t n, const std::string& words);
// A paragraph holding a two-by-two table whose cells hold text paragraphs.
page::PageParagraph sample_table_paragraph(std::uint32_t n);
page::TableRow sample_row(std::uint32_t n, std::size_t cells);
page::TableCell sample_cell(std::uint32_t n);
page::ink::InkStroke sample_stroke(std::uint32_t n);
page::Definition sample_list_definition();
page::Definition sample_style_definition(const std::string& name);
page::Definition sample_tag_definition();
document::Tag sample_tag(std::uint32_t n);
pages::PageCreation sample_creation(std::uint32_t n);
// A page with a title, an outline holding text and a table, a picture, an attached file and a
// drawing, rule lines and definitions.
page::Page sample_page();

// One of each, in variant order; `name()` of element i is NAMES[i].
std::vector<formatting::TextAttribute> every_text_attribute();
std::vector<outline::OutlineEdit> every_outline_edit();
std::vector<pages::PagePosition> every_page_position();
std::vector<op::TableEdit> every_table_edit();
std::vector<op::PageOp> every_page_op();
std::vector<op::SectionOp> every_section_op();
// Every page operation as an Op::Page, then every section operation as an Op::Section.
std::vector<op::Op> every_op();
// An edit made of `every_op()`.
op::Edit sample_edit();

}  // namespace onestore::testing
