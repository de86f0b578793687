// libFuzzer target: an outline of a real page, changed at random as anyone may change a page
// model, becomes a document; edits built from the input (typing, Enter, ranges across cells,
// joins, indenting, raw paragraph runs and column widths) are validated, and every one that
// passes must splice into a document that meets every rule, whose inverse gives the document
// back and returns the first edit.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "canvas/document/document.hpp"
#include "onestore/fuzz/page_mutation.hpp"
#include "onestore/fuzz/real_pages.hpp"

namespace {

namespace page = onestore::page;
using canvas::document::DocumentEdit;
using canvas::document::TextDocument;
using canvas::document::TextPosition;
using onestore::fuzz::real_pages;

// The abort is what makes libFuzzer report the input as a failure; returning normally would count
// as a pass.
void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "document fuzz: %s\n", what);
    std::abort();
}

// The pointers lead into `p`, so they hold only while its object list stays unchanged. Outlines
// held by a title are listed beside those standing directly on the page.
std::vector<const page::Outline*> outlines_of(const page::Page& p) {
    std::vector<const page::Outline*> out;
    for (const auto& object : p.objects) {
        if (const auto* outline = std::get_if<page::Outline>(&object.value)) out.push_back(outline);
        if (const auto* title = std::get_if<page::Title>(&object.value))
            for (const auto& held : title->outlines) out.push_back(&held);
    }
    return out;
}

// One piece is empty, so a text made of several picks can still come out empty.
const char* const PIECES[] = {"x", "", "\xF0\x9F\x98\x80", "e\xCC\x81", " ", "\xEF\xBF\xBC",
                              "\xEF\xB7\x9F", "\xEF\xB7\x90", "\xEF\xB7\xAF", "\v"};

// Applies the edit, undoes it and leaves `doc` as it was found; the caller splices once more if it
// wants to keep the change. The copies are taken first because `splice` changes the document in
// place and consumes the edit.
void check_splice(TextDocument& doc, DocumentEdit edit) {
    const TextDocument before = doc;
    const DocumentEdit first = edit;
    DocumentEdit inverse = doc.splice(std::move(edit));
    // A document built afresh from the same nodes is the yardstick: the leaf starts and table
    // entries that `splice` maintained must equal the ones computed from nothing.
    auto rebuilt = TextDocument::from_nodes(doc.nodes());
    require(rebuilt.has_value(), "a validated edit broke a rule of the document");
    require(rebuilt->starts() == doc.starts(), "the leaf starts drifted");
    require(rebuilt->tables() == doc.tables(), "the table entries drifted");
    // This has to come before the inverse is moved into the next splice.
    require(doc.validate_edit(inverse).has_value(), "an inverse does not validate");
    const DocumentEdit again = doc.splice(std::move(inverse));
    require(doc == before, "the inverse did not give the document back");
    require(again.container == first.container && again.start == first.start &&
                again.end == first.end && again.paragraphs == first.paragraphs &&
                again.column_swaps == first.column_swaps,
            "the inverse of the inverse is not the first edit");
}

}  // namespace

// libFuzzer calls this once before the first input, so the fixtures are loaded when the target
// picks a page.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    onestore::fuzz::read_sections(QUILLMERE_FIXTURES_DIR, "document fuzz");
    return 0;
}

// The bytes serve as a stream of choices: a page, up to three mutations, an outline, then up to
// six edits. The same input makes the same choices, so a failure can be replayed.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    std::size_t at = 0;
    // Past the end of the input every byte reads as 0, so a short input still completes the step
    // it has begun.
    const auto byte = [&]() -> std::uint32_t { return at < in.size() ? in[at++] : 0U; };
    // Two bytes reach 65535 at most, and `n` must not be 0. Callers often pass a count plus one,
    // which avoids that and also lets the index one past the last be picked.
    const auto below = [&](std::size_t n) { return (byte() << 8 | byte()) % n; };
    const auto any = [&] { return byte() << 24 | byte() << 16 | byte() << 8 | byte(); };
    page::Page changed = real_pages()[below(real_pages().size())];
    for (std::uint32_t count = byte() % 4; count > 0; --count)
        onestore::fuzz::mutate(changed, below, any);
    // Gathered after the mutations, since those may move or remove the objects the pointers lead
    // to.
    const auto outlines = outlines_of(changed);
    if (outlines.empty()) return 0;
    const page::Outline& outline = *outlines[below(outlines.size())];
    auto made = TextDocument::from_nodes(outline.paragraphs);
    // A mutated outline may break the document's rules; being refused is a proper outcome here,
    // not a failure.
    if (!made) return 0;
    TextDocument doc = std::move(*made);
    const auto text = [&] {
        std::string out;
        for (std::uint32_t n = byte() % 4; n > 0; --n) out += PIECES[below(std::size(PIECES))];
        return page::text::Paragraph::create(std::move(out), {});
    };
    // Stops early when the input is used up, as further steps would only repeat the choices that
    // zeros make.
    for (int step = 0; step < 6 && at < in.size(); ++step) {
        const std::uint64_t leaves = doc.leaf_count();
        const auto position = [&] {
            // The leaf may be one past the last and the offset, 0 to 39, may lie beyond the text
            // or inside a character, so the checks on positions are exercised too.
            return TextPosition{below(leaves + 1), static_cast<std::uint32_t>(below(40))};
        };
        std::optional<DocumentEdit> edit;
        switch (below(5)) {
            // Two of the five choices lead here, so replacing text is tried twice as often as each
            // other kind of edit.
            case 0:
            case 1: {
                auto a = position();
                // Half of the edits happen at a caret. Otherwise `b` is drawn on its own and may
                // lie before `a`.
                auto b = byte() % 2 == 0 ? a : position();
                std::vector<page::text::Paragraph> texts;
                for (std::uint32_t n = byte() % 4; n > 0; --n) texts.push_back(text());
                if (auto built = doc.replace(a, b, std::move(texts))) edit = std::move(*built);
                break;
            }
            case 2: {
                const std::uint64_t first = below(leaves + 1);
                // The answer has two layers: the call may be refused, or succeed without an edit.
                // Either way `edit` stays empty and the step is skipped.
                if (auto built = doc.join(first, first + 1 + byte() % 2, {}); built && *built)
                    edit = std::move(**built);
                break;
            }
            case 3: {
                const auto entry = doc.leaf(below(leaves + 1));
                if (!entry) break;
                const auto container = doc.nested_container(entry->container);
                if (!container) break;
                const std::size_t n = container->paragraphs.size();
                const std::size_t start = below(n + 1);
                // Keeps start <= end <= n: with 5 paragraphs and a start of 3 the end is 3, 4 or
                // 5.
                const std::size_t end = start + below(n - start + 1);
                edit = canvas::document::indent(container->paragraphs, entry->container, start,
                                                end, byte() % 2 == 0);
                break;
            }
            default: {
                // A raw run: copies of the document's own paragraphs, some renewed, and widths.
                DocumentEdit raw;
                const auto& nodes = doc.nodes();
                raw.start = below(nodes.size() + 1);
                raw.end = raw.start + below(nodes.size() - raw.start + 1);
                for (std::uint32_t n = byte() % 3; n > 0; --n) {
                    auto copy = nodes[below(nodes.size())];
                    if (byte() % 2 == 0) onestore::fuzz::mutation::renew(copy, any);
                    // A quarter of the copies get an arbitrary level from 0 to 3, which need not
                    // suit their neighbours; validation has to decide.
                    if (byte() % 4 == 0) copy.level = byte() % 4;
                    raw.paragraphs.push_back(std::move(copy));
                }
                for (const auto t : doc.tables()) {
                    if (byte() % 2 != 0) continue;
                    const auto* table = nodes[t].content.table();
                    std::vector<float> widths;
                    // One width for each column the table has, from 30 to 285, so the count fits
                    // the table as it stands before the edit.
                    for (std::size_t c = 0; c < table->columns.size(); ++c)
                        widths.push_back(static_cast<float>(30 + byte()));
                    raw.column_swaps[table->id] = std::move(widths);
                }
                edit = std::move(raw);
                break;
            }
        }
        // A refused edit uses up its step but leaves the document untouched for the next one.
        if (!edit || !doc.validate_edit(*edit)) continue;
        // Passes a copy, because the edit is needed again for the splice that stays.
        check_splice(doc, *edit);
        // Keep the change, so that later steps edit an edited document.
        (void)doc.splice(std::move(*edit));
    }
    return 0;
}
