// libFuzzer target: page operations made from the input, applied one after another to a page of
// the real sections. The operations name what is on the page or anything else, carry any range,
// level, index and float (NaN and infinities too), paragraphs whose parents point anywhere and
// tables of any shape; each must apply or refuse without a fault, and what applies must leave
// every rich text of the page whole. A refused page goes on taking operations: the model must
// stay safe on what it left, though callers drop it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "onestore/fuzz/page_ops.hpp"
#include "onestore/fuzz/real_pages.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/restyle.hpp"
#include "onestore/page/page.hpp"

namespace {

namespace page = onestore::page;
namespace op = onestore::op;
using onestore::fuzz::Bytes;
using onestore::fuzz::identities_of;
using onestore::fuzz::Maker;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "op fuzz: %s\n", what);
    std::abort();
}

using onestore::fuzz::real_pages;

// Every rich text of a list keeps its spans over its text.
void check_texts(const std::vector<page::PageParagraph>& list) {
    for (const auto& p : list) {
        if (const auto* t = p.content.get_if<page::TextObject>()) {
            const auto& rich = t->text;
            require(!rich.spans.empty(), "a rich text lost its spans");
            std::uint64_t last = 0;
            for (const auto& span : rich.spans) {
                require(span.end >= last && span.end <= rich.text.size(), "a span runs backwards");
                require(span.end == rich.text.size() ||
                            (static_cast<unsigned char>(rich.text[span.end]) & 0xC0) != 0x80,
                        "a span ends inside a character");
                last = span.end;
            }
            require(last == rich.text.size(), "the spans do not cover the text");
        }
    }
}

void check_page(const page::Page& p) {
    for (const auto& location : op::model::lists(p.objects)) check_texts(*location.list);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    onestore::fuzz::read_sections(QUILLMERE_FIXTURES_DIR, "op fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Bytes in({data, size});
    page::Page p = real_pages()[in.below(real_pages().size())];
    Maker make(in, identities_of(p));
    for (int count = 0; count < 24 && in.more(); ++count) {
        if (in.byte() == 0xFF) {
            op::StyleSheet sheet{{"Normal", make.definition()}, {"Heading 1", make.definition()}};
            const auto ops = op::restyle(p, sheet);
            if (!ops) continue;
            for (const auto& restyling : *ops) {
                if (!op::model::apply(p, restyling)) break;
            }
        } else {
            const auto operation = make.page_op();
            if (op::model::apply(p, operation)) check_page(p);
        }
    }
    check_page(p);
    return 0;
}
