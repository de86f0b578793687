#pragma once

// The chooser's fuzzy matcher. An atom matches a label when its characters occur in the label in
// order, with case ignored and accents dropped (case folded, NFD, non-spacing marks removed).
// The score rewards matches at word starts (after white space 10, after "/,:;|" 9, the label's
// start counting as white space), camel-case humps and digits, and runs of consecutive
// characters, and charges gaps; it prefers no prefix beyond that. A cheap in-order scan turns
// most labels away before the scoring table is filled.
//
// One matcher per thread (`MATCHER`): its working memory, its normalised labels and its last
// filter result are reused from frame to frame.

#include <cstdint>
#include <optional>
#include <string>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ui/popup/item.hpp"

namespace ui::popup {

// The atoms of a query: split at spaces; a backslash makes the next character literal; empty
// atoms dropped.
std::vector<std::string> atoms(std::string_view query);

// ASCII letters compared without case, surrounding Unicode white space removed from both.
bool same_text(std::string_view label, std::string_view query);

class Matcher {
  public:
    // A text as the matcher compares it: one normalised character per kept character, with the
    // class of the character it came from.
    struct Normalised {
        std::u32string chars;
        std::vector<std::uint8_t> classes;
    };

    static Normalised normalise(std::string_view text);

    // The score of one normalised atom in a normalised text; none when it does not occur.
    std::optional<std::uint32_t> score(const Normalised& text, const Normalised& atom);

    // The score of a label against every atom (sum, saturating); none unless all match.
    std::optional<std::uint32_t> score(std::string_view label,
                                       const std::vector<std::string>& atoms);

    // The rows of a mode's items for a query (the text after the mode's prefix): all but the
    // fallback rows for a query without atoms; otherwise the matching searchable items, a label
    // equal to the trimmed query first, then by score, ties in item order; the fallback rows
    // when nothing matches. The result is kept until the query or the items change.
    const std::vector<std::size_t>& rows(const std::vector<Item>& items, std::string_view query);

    // How many times `rows` found its answer in the cache (for tests of the cache itself).
    std::uint64_t cache_hits() const { return cache_hits_; }

  private:
    const Normalised& label(std::string_view text);

    std::vector<std::int32_t> h_, previous_h_, gap_, previous_gap_;
    std::vector<std::uint16_t> run_, previous_run_;
    std::vector<std::int16_t> bonus_;
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };
    std::unordered_map<std::string, Normalised, TextHash, std::equal_to<>> labels_;

    std::string last_query_;
    std::uint64_t last_fingerprint_ = 0;
    bool has_last_ = false;
    std::vector<std::size_t> last_rows_;
    std::uint64_t cache_hits_ = 0;
};

inline thread_local Matcher MATCHER;

}  // namespace ui::popup
