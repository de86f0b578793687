/*
 * Finds the title paragraph among the page's objects and returns one text operation over its full
 * length, changing nothing itself.
 */
#include "quillmere/rename/retitled.hpp"

#include <string>

#include "onestore/op/model/titles.hpp"
#include "onestore/page/text/text.hpp"

namespace quillmere::rename {

std::expected<onestore::op::Op, Error> retitled(
    const std::vector<onestore::page::PageObject>& objects, const onestore::revisions::ExGuid& page,
    std::string_view title) {
    const auto* paragraph = onestore::op::model::title_paragraph(objects);
    if (paragraph == nullptr) return std::unexpected(Error::plain(std::string(NO_TITLE)));
    // The range counts the old title in UTF-16 units, so an `a` followed by one character beyond
    // U+FFFF gives Range{0, 3}.
    const auto length =
        static_cast<std::uint32_t>(onestore::page::text::utf16_length(paragraph->text.text));
    using onestore::op::PageOp;
    return onestore::op::Op{onestore::op::Op::Page{
        page,
        PageOp{PageOp::Text{paragraph->id, onestore::op::Range{0, length}, std::string(title)}}}};
}

}  // namespace quillmere::rename
