// libFuzzer target: the readers of outside text. The first byte chooses the reader: internal
// links, the typed linear form of equations (with and without typing), hyperlink field codes,
// equation runs of rich text, and a series of splices on rich text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/unicode/unicode.hpp"
#include "onestore/active/titles.hpp"
#include "onestore/document/format.hpp"
#include "onestore/page/linear/linear.hpp"
#include "onestore/page/link/link.hpp"
#include "onestore/page/math/math.hpp"
#include "onestore/page/text/text.hpp"

namespace {

namespace text = onestore::page::text;
using onestore::document::Format;
using onestore::document::MathObject;

// Paragraph text must be UTF-8.
std::string well_formed(std::string_view bytes) {
    std::string out;
    for (const char32_t c : base::unicode::characters(bytes)) base::unicode::append_utf8(out, c);
    return out;
}

void linear(std::string_view input, bool typing) {
    const auto tree = onestore::page::linear::read(input, typing);
    std::string written;
    // Outcomes are dropped throughout: a fuzz target looks for crashes, not for answers.
    if (onestore::page::linear::write(tree, written))
        (void)onestore::page::linear::read(written, false);
}

// Runs of [length][kind][flags] headers, each followed by its text; flag 1 makes an equation
// run with that object kind, whose symbols are the run's first characters.
void equation(std::string_view input) {
    std::vector<text::Run> runs;
    while (input.size() >= 3) {
        const std::size_t length = static_cast<unsigned char>(input[0]) % 16;
        const auto kind = static_cast<unsigned char>(input[1]);
        const auto flags = static_cast<unsigned char>(input[2]);
        input.remove_prefix(3);
        const std::string_view piece = input.substr(0, length);
        input.remove_prefix(piece.size());
        text::Run run{well_formed(piece), {}};
        if (flags & 1) {
            run.format.math = true;
            MathObject object;
            object.kind = kind;
            if (flags & 2) object.arguments = flags >> 4;
            if (flags & 4) object.columns = static_cast<std::uint8_t>(flags >> 3);
            for (const char32_t c : base::unicode::characters(run.text)) {
                if (object.symbols.size() == 3) break;
                if (c < 0xD800 || (c > 0xDFFF && c < 0x10000)) object.symbols.push_back(c);
            }
            run.format.math_object = object;
        }
        runs.push_back(std::move(run));
    }
    const auto paragraph = text::Paragraph::from_runs(runs);
    const auto tree = onestore::page::math::Math::parse(paragraph);
    if (!tree) return;
    (void)onestore::page::math::Math::parse(onestore::page::math::Math::paragraph(*tree, Format{}));
}

// Splices of [start][end][length] headers and replacement texts, each undone once in a while.
void splices(std::string_view input) {
    auto paragraph = text::Paragraph::create("", Format{});
    while (input.size() >= 3) {
        const std::uint32_t start = static_cast<unsigned char>(input[0]);
        const std::uint32_t end = static_cast<unsigned char>(input[1]);
        const std::size_t length = static_cast<unsigned char>(input[2]) % 32;
        input.remove_prefix(3);
        const std::string_view piece = input.substr(0, length);
        input.remove_prefix(piece.size());
        Format format;
        format.bold = (length & 1) != 0;
        format.hidden = (length & 2) != 0;
        auto undo = paragraph.apply({text::Paragraph::create(well_formed(piece), format), start, end});
        if (undo && (start & 1)) (void)paragraph.apply(std::move(*undo));
        if (const auto projection = paragraph.project()) {
            (void)projection->source_offset(end, (start & 2) != 0);
            (void)projection->visible_offset(start);
        }
        (void)paragraph.slice(end, start);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: (void)onestore::page::link::parse_internal_link(input); break;
        case 1: linear(input, false); break;
        case 2: linear(input, true); break;
        case 3: (void)onestore::edit::without_fields(input); break;
        case 4: equation(input); break;
        default: splices(input); break;
    }
    return 0;
}
