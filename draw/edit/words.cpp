/*
 * Finds where words start by running ICU's word break iterator over UTF-8 text, and tells white
 * space from other characters by a fixed list of code points.
 */
#include "draw/edit/words.hpp"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <memory>

namespace draw::edit {
namespace {

// A unique_ptr skips its deleter when it holds null, so an open that failed closes nothing.
struct CloseBreaks {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
struct CloseText {
    void operator()(UText* text) const { utext_close(text); }
};

}  // namespace

std::vector<std::size_t> word_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    if (text.empty()) return starts;
    UErrorCode status = U_ZERO_ERROR;
    // UTF-8 text keeps byte offsets as ICU's native indices.
    std::unique_ptr<UText, CloseText> utext{
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status)};
    // Declared after the text it will read, so it is closed first.
    std::unique_ptr<UBreakIterator, CloseBreaks> words{
        ubrk_open(UBRK_WORD, "", nullptr, 0, &status)};
    // One status runs through all three ICU calls, so the single failure check below covers both
    // opens and this one.
    if (U_SUCCESS(status)) ubrk_setUText(words.get(), utext.get(), &status);
    if (U_FAILURE(status)) {
        // Without ICU's rules the text is one segment; editing still works by clusters.
        starts.push_back(0);
        return starts;
    }
    for (std::int32_t at = ubrk_first(words.get()); at != UBRK_DONE; at = ubrk_next(words.get())) {
        // ICU also reports the end of the text as a boundary, but no segment starts there: "ab cd"
        // has boundaries 0, 2, 3 and 5 and yields 0, 2 and 3.
        if (static_cast<std::size_t>(at) < text.size()) starts.push_back(std::size_t(at));
    }
    return starts;
}

bool is_word_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

}  // namespace draw::edit
