/*
 * Finds where a page can be typed into, builds the edits and paragraphs a test sends, and looks up
 * what a page holds afterwards. `typed_pages` opens a section image and asks `typed` about each
 * page it can read; a `Typed` found there supplies the text identity for `typing` and the space
 * for `page_edit`, which wraps the operations into one edit. The lookups share one walk over the
 * paragraphs of a page's outlines, so objects outside an outline are not seen.
 */
#include "notebook/tests/support/typing.hpp"

#include <gtest/gtest.h>

#include "notebook/now.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/section/section.hpp"

namespace notebook::testing {

using onestore::op::Op;
using onestore::op::PageOp;
namespace page = onestore::page;

// Only the first paragraph of each outline is looked at: an outline that opens with a picture or a
// date field is passed over even when a later paragraph holds text. Title outlines and empty ones
// are skipped before `front()` is called.
std::optional<Typed> typed(const ExGuid& space, const page::Page& page) {
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline == nullptr || outline->title || outline->paragraphs.empty()) continue;
        const auto& first = outline->paragraphs.front();
        const auto* text = first.content.get_if<page::TextObject>();
        if (text == nullptr || text->date_field) continue;
        return Typed{space,
                     outline->id,
                     first.id,
                     first.parent,
                     first.level,
                     text->id,
                     static_cast<std::uint32_t>(page::text::utf16_length(text->text.text))};
    }
    return std::nullopt;
}

std::vector<Typed> typed_pages(const std::vector<std::uint8_t>& image) {
    std::vector<Typed> out;
    // The section is opened over this arena, so the arena is declared first and destroyed last.
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    EXPECT_TRUE(section.has_value());
    if (!section) return out;
    auto pages = section->pages();
    EXPECT_TRUE(pages.has_value());
    if (!pages) return out;
    for (const auto& entry : *pages) {
        auto read = section->page(entry.space);
        // A page that cannot be read is left out without failing the test, so the result can be
        // shorter than the page list.
        if (!read) continue;
        if (auto found = typed(entry.space, *read)) out.push_back(*found);
    }
    return out;
}

onestore::op::Edit page_edit(const ExGuid& space, std::vector<PageOp> ops, std::uint64_t at) {
    onestore::op::Edit edit;
    // Zero stands for the present time, so an edit cannot be stamped with 0 itself.
    edit.at = at != 0 ? at : notebook::now();
    for (auto& op : ops) edit.ops.push_back(Op{Op::Page{space, std::move(op)}});
    return edit;
}

PageOp typing(const Typed& at, std::uint32_t from, std::uint32_t to, std::string with) {
    return PageOp{PageOp::Text{at.text, {from, to}, std::move(with)}};
}

page::PageParagraph text_paragraph(const ExGuid& id, const ExGuid& text, std::string content) {
    page::PageParagraph made;
    made.id = id;
    made.content.value = page::TextObject{
        text, std::nullopt, page::text::Paragraph::create(std::move(content), {}), {}};
    return made;
}

page::PageParagraph picture_paragraph(const ExGuid& id, const ExGuid& image, std::uint32_t mark,
                                      std::string alt) {
    std::vector<std::uint8_t> png = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // Appends `mark` lowest byte first, so 0x01020304 adds 04 03 02 01. Pictures with different
    // marks therefore have different payloads of the same length.
    for (int shift = 0; shift < 32; shift += 8)
        png.push_back(static_cast<std::uint8_t>(mark >> shift));
    page::Image picture;
    picture.id = image;
    picture.bytes = page::own_payload(std::move(png));
    picture.alt = std::move(alt);
    page::PageParagraph made;
    made.id = id;
    made.content.value = onestore::document::Box<page::Image>(std::move(picture));
    return made;
}

namespace {

// The walk has no early exit and takes in title outlines, unlike `typed`.
template <class Visit>
void each_paragraph(const page::Page& page, const Visit& visit) {
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) {
            for (const auto& paragraph : outline->paragraphs) visit(paragraph);
        }
    }
}

}  // namespace

std::optional<std::string> text_on(const page::Page& page, const ExGuid& text) {
    std::optional<std::string> found;
    each_paragraph(page, [&](const page::PageParagraph& paragraph) {
        const auto* held = paragraph.content.get_if<page::TextObject>();
        // The walk goes on after a match, so if two paragraphs held the same text identity the
        // later one would be returned.
        if (held != nullptr && held->id == text) found = held->text.text;
    });
    return found;
}

bool holds_paragraph(const page::Page& page, const ExGuid& id) {
    bool found = false;
    each_paragraph(page, [&](const page::PageParagraph& paragraph) {
        if (paragraph.id == id) found = true;
    });
    return found;
}

page::Page ungrouped(page::Page page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) outline->grouped = {};
    }
    return page;
}

}  // namespace notebook::testing
