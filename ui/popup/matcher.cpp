/*
 * Ranks items against a typed query by fuzzy matching and lays out the result as display rows.
 * Matcher::rows() splits the query into atoms, scores each searchable label against them and
 * returns item indices, best first. matches() turns these into positions and rule counts, and
 * first_highlight() picks the starting item. Labels and atoms go through the same normalisation
 * and share one cache. The scoring buffers and the last result are also kept in the Matcher, so
 * calls on one object share state and must not overlap.
 */
#include "ui/popup/matcher.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>

namespace ui::popup {

namespace {

// Character classes, word characters last.
enum : std::uint8_t { WHITE, NON_WORD, DELIMITER, LOWER, UPPER, LETTER, NUMBER };

// The weights are tied together: a gap costs 3 for its first skipped character and 1 for each
// further one, so three skipped cost 5. CAMEL comes to 7, and CONSECUTIVE to 4, the price of a gap
// of two.
constexpr std::int32_t MATCH = 16;
constexpr std::int32_t GAP_START = -3;
constexpr std::int32_t GAP_EXTENSION = -1;
constexpr std::int32_t BOUNDARY = MATCH / 2;
constexpr std::int32_t NON_WORD_BONUS = MATCH / 2;
constexpr std::int32_t CAMEL = BOUNDARY + GAP_EXTENSION;
constexpr std::int32_t CONSECUTIVE = -(GAP_START + GAP_EXTENSION);
constexpr std::int32_t FIRST_CHARACTER = 2;
constexpr std::int32_t AFTER_WHITE = 10;
constexpr std::int32_t AFTER_DELIMITER = 9;
// Marks an alignment that does not exist. At a quarter of the lowest value, it leaves room for
// penalties without wrapping around.
constexpr std::int32_t NONE = std::numeric_limits<std::int32_t>::min() / 4;

// The case tests come before u_isalpha(), which holds for cased letters too; LETTER is left for
// those that are neither lower nor upper.
std::uint8_t character_class(UChar32 c) {
    if (u_isUWhiteSpace(c)) return WHITE;
    switch (c) {
        case '/': case ',': case ':': case ';': case '|': return DELIMITER;
        default: break;
    }
    if (u_islower(c)) return LOWER;
    if (u_isupper(c)) return UPPER;
    if (u_isalpha(c)) return LETTER;
    if (u_isdigit(c)) return NUMBER;
    return NON_WORD;
}

// Rates a character by what stands before it. `current > DELIMITER` relies on the enum's order to
// mean a word character. In "a/b" the b gets 9 and the slash itself 8; in "fooBar" the B gets 7,
// as does the 2 in "v2".
std::int32_t bonus(std::uint8_t previous, std::uint8_t current) {
    if (current > DELIMITER) {
        if (previous == WHITE) return AFTER_WHITE;
        if (previous == DELIMITER) return AFTER_DELIMITER;
        if (previous == NON_WORD) return BOUNDARY;
    }
    if ((previous == LOWER && current == UPPER) || (previous != NUMBER && current == NUMBER))
        return CAMEL;
    if (current == NON_WORD || current == DELIMITER) return NON_WORD_BONUS;
    if (current == WHITE) return AFTER_WHITE;
    return 0;
}

const icu::Normalizer2* nfd() {
    // Looked up once. It is null on failure, and normalise() then keeps accented characters whole.
    static const icu::Normalizer2* instance = [] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Normalizer2* found = icu::Normalizer2::getNFDInstance(status);
        return U_SUCCESS(status) ? found : nullptr;
    }();
    return instance;
}

// The code point before `end`, and where it starts.
UChar32 last_code_point(std::string_view text, std::size_t& end) {
    std::int32_t i = static_cast<std::int32_t>(end);
    UChar32 c = 0;
    U8_PREV_OR_FFFD(reinterpret_cast<const std::uint8_t*>(text.data()), 0, i, c);
    end = static_cast<std::size_t>(i);
    return c;
}

std::string_view trimmed(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::int32_t i = static_cast<std::int32_t>(start);
        UChar32 c = 0;
        // Ill-formed bytes read as U+FFFD, which is not white space, so trimming stops at them.
        U8_NEXT_OR_FFFD(reinterpret_cast<const std::uint8_t*>(text.data()), i,
                        static_cast<std::int32_t>(text.size()), c);
        if (!u_isUWhiteSpace(c)) break;
        start = static_cast<std::size_t>(i);
    }
    std::size_t end = text.size();
    while (end > start) {
        // last_code_point() moves its argument, so it gets a copy, and `end` follows only once the
        // character proves to be white space.
        std::size_t before = end;
        if (!u_isUWhiteSpace(last_code_point(text, before))) break;
        end = before;
    }
    return text.substr(start, end - start);
}

// Each step builds on the hash so far, so the order of the values counts as well as the values.
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
    return hash;
}

}  // namespace

std::vector<std::string> atoms(std::string_view query) {
    std::vector<std::string> found;
    std::string atom;
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (c == '\\' && i + 1 < query.size()) {
            // The whole next character, whatever its length in bytes.
            std::size_t next = i + 1;
            do atom.push_back(query[next++]);
            while (next < query.size() && (static_cast<unsigned char>(query[next]) & 0xC0) == 0x80);
            i = next - 1;
        } else if (c == ' ') {
            if (!atom.empty()) found.push_back(std::move(atom));
            // A moved-from string has an unspecified value, so it is emptied before the next atom.
            atom.clear();
        } else {
            atom.push_back(c);
        }
    }
    if (!atom.empty()) found.push_back(std::move(atom));
    return found;
}

// Ignores white space at the ends and the case of ASCII letters; everything else must agree byte
// for byte.
bool same_text(std::string_view label, std::string_view query) {
    const std::string_view a = trimmed(label);
    const std::string_view b = trimmed(query);
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Gives one folded character and one class per kept code point, so the two vectors run in step.
// The class is taken before folding: "É" becomes an e of class UPPER, which lets bonus() still see
// the capital.
Matcher::Normalised Matcher::normalise(std::string_view text) {
    Normalised out;
    out.chars.reserve(text.size());
    out.classes.reserve(text.size());
    const icu::Normalizer2* decompose = nfd();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    icu::UnicodeString decomposition;
    for (std::int32_t i = 0; i < length;) {
        // ASCII needs no tables: fold to lower case, class by hand.
        if (const auto b = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); b < 0x80) {
            ++i;
            std::uint8_t kind = NON_WORD;
            if (b >= 'a' && b <= 'z') kind = LOWER;
            else if (b >= 'A' && b <= 'Z') kind = UPPER;
            else if (b >= '0' && b <= '9') kind = NUMBER;
            else if (b == ' ' || (b >= 0x09 && b <= 0x0D)) kind = WHITE;
            else if (b == '/' || b == ',' || b == ':' || b == ';' || b == '|') kind = DELIMITER;
            out.chars.push_back(kind == UPPER ? char32_t(b - 'A' + 'a') : char32_t(b));
            out.classes.push_back(kind);
            continue;
        }
        UChar32 c = 0;
        U8_NEXT_OR_FFFD(bytes, i, length, c);
        // Combining marks are dropped, so a letter written as base plus accent matches like its
        // composed form.
        if (u_charType(c) == U_NON_SPACING_MARK) continue;
        UChar32 base = c;
        if (decompose && decompose->getDecomposition(c, decomposition) && decomposition.length())
            base = decomposition.char32At(0);
        out.chars.push_back(static_cast<char32_t>(u_foldCase(base, U_FOLD_CASE_DEFAULT)));
        out.classes.push_back(character_class(base));
    }
    return out;
}

const Matcher::Normalised& Matcher::label(std::string_view text) {
    // Labels come back every frame; a menu of new labels each time must not grow this forever.
    if (labels_.size() > 100000) labels_.clear();
    auto found = labels_.find(text);
    if (found == labels_.end()) found = labels_.emplace(std::string(text), normalise(text)).first;
    return found->second;
}

// Finds the best in-order alignment of the atom by dynamic programming, with one pass over the
// columns per atom character. For "ab" in "ab" the a gives 16 + 2 * 10 = 36, and the b adds 16 +
// 10, taking over the bonus of the run's start: 62. None means that the characters do not occur in
// order; an empty atom scores 0.
std::optional<std::uint32_t> Matcher::score(const Normalised& text, const Normalised& atom) {
    const std::size_t m = atom.chars.size();
    const std::size_t n = text.chars.size();
    if (m == 0) return 0;
    if (m > n) return std::nullopt;

    // In-order scan: the first place the atom can start, and the last place it can end.
    std::size_t first = n;
    for (std::size_t i = 0, j = 0; i < n; ++i) {
        if (text.chars[i] != atom.chars[j]) continue;
        if (j == 0) first = i;
        if (++j == m) break;
        if (i + 1 == n) return std::nullopt;
    }
    if (first == n) return std::nullopt;
    {
        std::size_t j = 0;
        // Confirms that the whole atom occurs from `first` on, as the scan above can also run out
        // partway through it.
        for (std::size_t i = first; i < n && j < m; ++i) j += text.chars[i] == atom.chars[j];
        if (j < m) return std::nullopt;
    }
    // The last occurrence bounds the columns, not the earliest possible end, since a later
    // alignment may score higher. The search ends because the character is known to occur.
    std::size_t last = n - 1;
    while (text.chars[last] != atom.chars[m - 1]) --last;

    const std::size_t width = last - first + 1;
    bonus_.resize(width);
    for (std::size_t k = 0; k < width; ++k) {
        const std::size_t i = first + k;
        // The start of the text counts as following white space, so a match there earns the full
        // bonus.
        const std::uint8_t previous = i == 0 ? std::uint8_t{WHITE} : text.classes[i - 1];
        bonus_[k] = static_cast<std::int16_t>(bonus(previous, text.classes[i]));
    }

    // match[k]: best score with atom[0..j] aligned and atom[j] at column k; gap[k]: with the
    // last match before column k and the columns up to k unused.
    h_.assign(width, NONE);
    previous_h_.assign(width, NONE);
    run_.assign(width, 0);
    previous_run_.assign(width, 0);
    std::vector<std::int32_t>& match = h_;
    std::vector<std::int32_t>& previous = previous_h_;
    gap_.assign(width, NONE);
    previous_gap_.assign(width, NONE);
    std::vector<std::int32_t>& gap = gap_;
    std::vector<std::int32_t>& previous_gap = previous_gap_;

    for (std::size_t j = 0; j < m; ++j) {
        // The rows of the last atom character become the previous ones. The inner loop writes
        // every column of the others, so they need no clearing.
        std::swap(match, previous);
        std::swap(run_, previous_run_);
        std::swap(gap, previous_gap);
        for (std::size_t k = 0; k < width; ++k) {
            match[k] = NONE;
            run_[k] = 0;
            if (text.chars[first + k] == atom.chars[j]) {
                const std::int32_t b = bonus_[k];
                if (j == 0) {
                    // The first character's bonus counts double, and text skipped before it costs
                    // nothing.
                    match[k] = MATCH + b * FIRST_CHARACTER;
                    run_[k] = 1;
                } else if (k > 0) {
                    std::int32_t consecutive = NONE;
                    std::uint16_t run = 1;
                    if (previous[k - 1] > NONE) {
                        run = static_cast<std::uint16_t>(previous_run_[k - 1] + 1);
                        // The bonus at the run's first column: with run = 3 at k = 5 this is
                        // bonus_[3].
                        const std::int32_t chunk = bonus_[k + 1 - run];
                        std::int32_t with = b;
                        if (b >= BOUNDARY && b > chunk)
                            run = 1;  // a new word starts inside the run
                        else
                            with = std::max({b, CONSECUTIVE, chunk});
                        consecutive = previous[k - 1] + MATCH + with;
                    }
                    // A gapped match skips at least one column. For "fb" in "foo bar" the f scores
                    // 36, three skipped columns bring that to 31, and the b after the space makes
                    // it 31 + 16 + 10 = 57.
                    const std::int32_t gapped =
                        previous_gap[k - 1] > NONE ? previous_gap[k - 1] + MATCH + b : NONE;
                    // A tie goes to the consecutive match, which keeps the run going for the next
                    // character.
                    if (consecutive >= gapped && consecutive > NONE) {
                        match[k] = consecutive;
                        run_[k] = run;
                    } else if (gapped > NONE) {
                        match[k] = gapped;
                        run_[k] = 1;
                    }
                }
            }
            // Reads match[k - 1] and gap[k - 1] from this same pass, so the columns must go from
            // left to right.
            const std::int32_t opened = k > 0 && match[k - 1] > NONE ? match[k - 1] + GAP_START : NONE;
            const std::int32_t extended = k > 0 && gap[k - 1] > NONE ? gap[k - 1] + GAP_EXTENSION : NONE;
            gap[k] = std::max(opened, extended);
        }
    }
    std::int32_t best = NONE;
    // The atom may end in any column; text after it costs nothing.
    for (std::size_t k = 0; k < width; ++k) best = std::max(best, match[k]);
    if (best == NONE) return std::nullopt;
    // Long gaps can push a real match below zero. It then scores 0, which still differs from none.
    return static_cast<std::uint32_t>(std::max(best, 0));
}

// Each atom must match, but each is scored alone against the whole label, so their order does not
// matter and they may overlap. The sum is capped to 32 bits at the end.
std::optional<std::uint32_t> Matcher::score(std::string_view text,
                                            const std::vector<std::string>& all) {
    const Normalised& normalised = label(text);
    std::uint64_t total = 0;
    for (const std::string& atom : all) {
        const std::optional<std::uint32_t> one = score(normalised, label(atom));
        if (!one) return std::nullopt;
        total += *one;
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(total, UINT32_MAX));
}

// The reference is to last_rows_, which a later call may overwrite; choose() takes a copy.
const std::vector<std::size_t>& Matcher::rows(const std::vector<Item>& items,
                                              std::string_view query) {
    // Covers what the rows depend on besides the query: the count, the labels and three flags.
    // Fields such as `disabled` or `current` do not change which rows are listed, but a new one
    // that does must be mixed in here.
    std::uint64_t fingerprint = mix(0, items.size());
    for (const Item& item : items) {
        fingerprint = mix(fingerprint, std::hash<std::string_view>{}(item.label));
        fingerprint = mix(fingerprint, (item.heading ? 1u : 0u) | (item.unsearchable ? 2u : 0u) |
                                           (item.fallback ? 4u : 0u));
    }
    if (has_last_ && fingerprint == last_fingerprint_ && query == last_query_) {
        ++cache_hits_;
        return last_rows_;
    }
    has_last_ = true;
    last_fingerprint_ = fingerprint;
    last_query_ = query;
    last_rows_.clear();

    const std::vector<std::string> all = atoms(query);
    // An empty query, or one of spaces only, has no atoms: the items keep their order and the
    // headings stay in.
    if (all.empty()) {
        for (std::size_t i = 0; i < items.size(); ++i)
            if (!items[i].fallback) last_rows_.push_back(i);
        return last_rows_;
    }
    struct Scored {
        std::size_t item;
        bool differs;
        std::uint32_t score;
    };
    std::vector<Scored> scored;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.heading || item.unsearchable || item.fallback) continue;
        if (const std::optional<std::uint32_t> s = score(item.label, all))
            scored.push_back({i, !same_text(item.label, query), *s});
    }
    // A label equal to the query comes first whatever its score, then higher scores. The sort is
    // stable, so ties stay in item order.
    std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
        if (a.differs != b.differs) return !a.differs;
        return a.score > b.score;
    });
    for (const Scored& s : scored) last_rows_.push_back(s.item);
    if (last_rows_.empty())
        for (std::size_t i = 0; i < items.size(); ++i)
            if (items[i].fallback) last_rows_.push_back(i);
    return last_rows_;
}

Matches matches(const std::vector<Item>& items, std::vector<std::size_t> rows, bool unfiltered,
                float rule_height) {
    Matches out;
    // Only a pointer is kept, so the items must outlive the result.
    out.items = &items;
    out.rule_height = rule_height;
    out.unfiltered = unfiltered;
    out.positions.assign(items.size(), {});
    // Items the filter left out keep listed = false, which row_of() reports as none.
    for (std::size_t r = 0; r < rows.size(); ++r) out.positions[rows[r]] = {true, r};
    out.rules.assign(rows.size() + 1, 0);
    // A running count that starts at the second row, so the first never has a rule above it. With
    // rule_before on the third of four rows, `rules` is 0, 0, 1, 1, 1; at 24 a row and 9 a rule,
    // that row's top is 57.
    for (std::size_t r = 1; r < rows.size(); ++r)
        out.rules[r] = out.rules[r - 1] + (unfiltered && items[rows[r]].rule_before ? 1 : 0);
    if (!rows.empty()) out.rules[rows.size()] = out.rules[rows.size() - 1];
    // Every item counts, listed or not, so the icon column does not come and go while the user
    // types.
    for (const Item& item : items)
        out.icon_column |= item.icon.has_value() || item.checked == Checked::Checked;
    out.rows = std::move(rows);
    return out;
}

// The result is an item index, not a display row; choose() converts it with row_of().
std::optional<std::size_t> first_highlight(const Matches& matches) {
    if (matches.unfiltered) {
        for (std::size_t row : matches.rows)
            if ((*matches.items)[row].current) return row;
        return std::nullopt;
    }
    if (matches.rows.empty() || !matches.item_of_row(0).selectable()) return std::nullopt;
    return matches.rows[0];
}

}  // namespace ui::popup
