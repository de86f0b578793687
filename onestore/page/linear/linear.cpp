/*
 * Reads equations in linear text form into math trees and writes such trees back as text. Input
 * first has its backslash words turned into characters; the parser then walks those characters
 * with a single position, its sequence, factor and operand methods calling one another
 * recursively. Marks such as / and ^ act on the list built so far, taking their base or numerator
 * off its end. A nesting level and a step count bound the work, and past either bound characters
 * become plain elements. The writer mirrors the reader's handling of spaces, brackets and bases,
 * so a change to one side needs the matching change in the other.
 */
#include "onestore/page/linear/linear.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "base/unicode/unicode.hpp"

namespace onestore::page::linear {
namespace {

using math::Number;
using math::Object;
using math::Symbol;
using math::Text;
using math::Variable;
namespace kind = math::kind;

// Written between an accent's base and its combining mark, and skipped by the reader when such a
// mark follows.
constexpr char32_t NO_BREAK_SPACE = 0x00A0;
constexpr char32_t OVERBAR = 0x00AF;
constexpr char32_t SQUARE_ROOT = 0x221A;
constexpr char32_t CUBE_ROOT = 0x221B;
constexpr char32_t FOURTH_ROOT = 0x221C;
constexpr char32_t LOWER_LIMIT = 0x252C;
constexpr char32_t UPPER_LIMIT = 0x2534;
constexpr char32_t EQUATION_ARRAY = 0x2588;
constexpr char32_t NARY_BODY = 0x2592;
constexpr char32_t MATRIX = 0x25A0;
constexpr char32_t BOX = 0x25A1;
constexpr char32_t BOXED_FORMULA = 0x25AD;
// Grouping brackets that leave no element of their own where a sequence or an operand is read. In
// a denominator they become a bracket object instead, which is why the writer tracks where it used
// them.
constexpr char32_t GROUP_OPEN = 0x3016;
constexpr char32_t GROUP_CLOSE = 0x3017;

// A backslash word, without its backslash, and the single character that replaces it.
struct Word {
    std::string_view word;
    char32_t character;
};

// Matched whole and with case, so gamma and Gamma differ. Entries can hold ASCII letters only,
// since `expand` collects nothing else into a word. Two words may share a character, as to and
// rightarrow do.
constexpr Word WORDS[] = {
    {"alpha", 0x03B1},   {"beta", 0x03B2},       {"gamma", 0x03B3},      {"delta", 0x03B4},
    {"epsilon", 0x03F5}, {"varepsilon", 0x03B5}, {"zeta", 0x03B6},       {"eta", 0x03B7},
    {"theta", 0x03B8},   {"vartheta", 0x03D1},   {"iota", 0x03B9},       {"kappa", 0x03BA},
    {"lambda", 0x03BB},  {"mu", 0x03BC},         {"nu", 0x03BD},         {"xi", 0x03BE},
    {"pi", 0x03C0},      {"rho", 0x03C1},        {"sigma", 0x03C3},      {"tau", 0x03C4},
    {"upsilon", 0x03C5}, {"phi", 0x03D5},        {"varphi", 0x03C6},     {"chi", 0x03C7},
    {"psi", 0x03C8},     {"omega", 0x03C9},      {"Gamma", 0x0393},      {"Delta", 0x0394},
    {"Theta", 0x0398},   {"Lambda", 0x039B},     {"Xi", 0x039E},         {"Pi", 0x03A0},
    {"Sigma", 0x03A3},   {"Upsilon", 0x03A5},    {"Phi", 0x03A6},        {"Psi", 0x03A8},
    {"Omega", 0x03A9},   {"to", 0x2192},         {"rightarrow", 0x2192}, {"leftarrow", 0x2190},
    {"times", 0x00D7},   {"div", 0x00F7},        {"pm", 0x00B1},         {"mp", 0x2213},
    {"infty", 0x221E},   {"le", 0x2264},         {"ge", 0x2265},         {"ne", 0x2260},
    {"approx", 0x2248},  {"equiv", 0x2261},      {"sim", 0x223C},        {"propto", 0x221D},
    {"cdot", 0x22C5},    {"partial", 0x2202},    {"nabla", 0x2207},      {"in", 0x2208},
    {"notin", 0x2209},   {"subset", 0x2282},     {"supset", 0x2283},     {"cup", 0x222A},
    {"cap", 0x2229},     {"forall", 0x2200},     {"exists", 0x2203},     {"ll", 0x226A},
    {"gg", 0x226B},      {"ldots", 0x2026},      {"cdots", 0x22EF},      {"sum", 0x2211},
    {"prod", 0x220F},    {"coprod", 0x2210},     {"int", 0x222B},        {"iint", 0x222C},
    {"iiint", 0x222D},   {"oint", 0x222E},       {"bigcap", 0x22C2},     {"bigcup", 0x22C3},
    {"sqrt", 0x221A},    {"cbrt", 0x221B},       {"qdrt", 0x221C},       {"matrix", 0x25A0},
    {"eqarray", 0x2588}, {"box", 0x25A1},        {"rect", 0x25AD},       {"overline", 0x00AF},
    {"above", 0x2534},   {"below", 0x252C},      {"naryand", 0x2592},    {"hat", 0x0302},
    {"tilde", 0x0303},   {"bar", 0x0305},        {"dot", 0x0307},        {"ddot", 0x0308},
    {"check", 0x030C},   {"vec", 0x20D7},
};
// Makes a change in the number of entries a deliberate one: adding or dropping a word fails to
// build until the count is changed too.
static_assert(std::size(WORDS) == 94);

// `plain_factor` looks at no more than five letters and relies on no name here being longer than
// four. A longer name needs that bound raised.
constexpr std::string_view FUNCTION_NAMES[] = {
    "ln",  "lim", "max", "min", "sup", "inf", "det", "gcd",  "sin",  "cos",
    "tan", "sec", "csc", "cot", "log", "exp", "arg", "sinh", "cosh", "tanh",
};
// Functions whose subscript is read as a limit underneath. An entry has effect only if it is also
// in FUNCTION_NAMES, because the parser makes a Text from those names alone.
constexpr std::string_view LIMIT_NAMES[] = {"lim", "max", "min", "sup", "inf", "det", "gcd"};

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool is_ascii_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

// Being in this set is not enough to start an n-ary object: the sequence also wants ^, _ or the
// body mark right after the character, and otherwise keeps it as a symbol.
bool is_nary(char32_t c) {
    return c == 0x220F || c == 0x2210 || c == 0x2211 || (c >= 0x222B && c <= 0x2230) ||
           (c >= 0x22C0 && c <= 0x22C3) || c == 0x2A00 || c == 0x2A01 || c == 0x2A02 ||
           c == 0x2A04 || c == 0x2A05 || c == 0x2A06;
}

bool is_combining(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x20D0 && c <= 0x20FF);
}

// The closing bracket of an opening one, or 0.
char32_t closer_of(char32_t c) {
    switch (c) {
        case U'(':
            return U')';
        case U'[':
            return U']';
        case U'{':
            return U'}';
        case 0x27E8:
            return 0x27E9;
        case GROUP_OPEN:
            return GROUP_CLOSE;
        default:
            return 0;
    }
}

// Whether a character can start a further factor of a denominator. Operators, spaces and closing
// brackets cannot, so a/bc+d has the denominator bc. The writer asks the same question about the
// symbol that follows a fraction.
bool is_denominator(char32_t c) {
    if (is_digit(c) || is_ascii_letter(c) || base::unicode::is_alphabetic(c) ||
        base::unicode::is_number(c)) {
        return true;
    }
    switch (c) {
        case U'(':
        case U'[':
        case U'{':
        case OVERBAR:
        case SQUARE_ROOT:
        case CUBE_ROOT:
        case FOURTH_ROOT:
        case EQUATION_ARRAY:
        case MATRIX:
        case BOX:
        case BOXED_FORMULA:
        case 0x27E8:
        case GROUP_OPEN:
            return true;
        default:
            return false;
    }
}

template <std::size_t N>
bool is_one_of(std::string_view word, const std::string_view (&names)[N]) {
    return std::find(std::begin(names), std::end(names), word) != std::end(names);
}

bool is_space_symbol(const Math& math) {
    const auto* symbol = math.get<Symbol>();
    return symbol != nullptr && (symbol->character == U' ' || symbol->character == NO_BREAK_SPACE);
}

// Leaves count 0 and an object counts one more than its deepest argument, so an object with empty
// arguments has depth 1.
std::size_t depth_of(const Math& math) {
    const auto* object = math.get<Object>();
    if (object == nullptr) return 0;
    std::size_t inner = 0;
    for (const Sequence& argument : object->arguments)
        inner = std::max(inner, math::depth(argument));
    return inner + 1;
}

Math object(std::vector<char32_t> symbols, std::vector<Sequence> arguments, std::uint32_t kind,
            std::optional<std::uint8_t> columns = std::nullopt) {
    return Math{Object{std::move(symbols), std::move(arguments), kind, columns}};
}

// Moves the arguments in; a braced list would copy every tree.
template <typename... Arguments>
std::vector<Sequence> moved(Arguments&&... arguments) {
    std::vector<Sequence> out;
    out.reserve(sizeof...(arguments));
    (out.push_back(std::move(arguments)), ...);
    return out;
}

Sequence one(Math element) {
    Sequence out;
    out.push_back(std::move(element));
    return out;
}

}  // namespace

// Replaces each known backslash word by its character and leaves all other text alone. The whole
// run of letters is the word: \alpha is found, while \alphab is not and keeps its backslash and
// letters.
std::vector<char32_t> expand(std::string_view text) {
    const std::vector<char32_t> chars = base::unicode::characters(text);
    std::vector<char32_t> out;
    out.reserve(chars.size());
    std::size_t i = 0;
    while (i < chars.size()) {
        if (chars[i] != U'\\') {
            out.push_back(chars[i++]);
            continue;
        }
        std::size_t end = i + 1;
        std::string word;
        while (end < chars.size() && is_ascii_letter(chars[end])) {
            word += static_cast<char>(chars[end++]);
        }
        const auto* found = std::find_if(std::begin(WORDS), std::end(WORDS),
                                         [&](const Word& w) { return w.word == word; });
        // Only the backslash is copied here; the letters after it are then copied by the following
        // rounds as ordinary characters.
        if (word.empty() || found == std::end(WORDS)) {
            out.push_back(chars[i++]);
            continue;
        }
        out.push_back(found->character);
        i = end;
        // One space ends the word and belongs to it, so "\alpha b" gives the two characters of
        // alpha and b. A second space would stay in the text.
        if (i < chars.size() && chars[i] == U' ') ++i;
    }
    return out;
}

// Characters beyond the capacity of the array are dropped without notice, so a longer stop list
// needs a larger array.
Stops::Stops(std::initializer_list<char32_t> stops) {
    for (const char32_t c : stops) {
        if (count_ < stops_.size()) stops_[count_++] = c;
    }
}

// Searches only the first count_ entries; the unused tail of the array must not match.
bool Stops::contains(char32_t c) const {
    return std::find(stops_.begin(), stops_.begin() + count_, c) != stops_.begin() + count_;
}

// The step limit and the unclosed_ flags are sized from chars, so chars has to be declared before
// them in the class. The limit grows linearly with the input: 100 characters allow 64 * 116 = 7424
// steps.
Parser::Parser(std::vector<char32_t> input, bool typing_input)
    : chars(std::move(input)),
      typing(typing_input),
      step_limit_(64 * (static_cast<std::uint64_t>(chars.size()) + 16)),
      unclosed_(chars.size(), false) {
    for (const char32_t closer : {U')', U']', U'}', char32_t{0x27E9}, GROUP_CLOSE}) {
        // Zero doubles as "not found". That is sound because a closer at index 0 cannot come after
        // an opening bracket, and `closes_later` asks for a strictly greater index.
        std::size_t last = 0;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            if (chars[i] == closer) last = i;
        }
        last_closers_.emplace_back(closer, last);
    }
}

// Once true because of the steps it stays true, since steps_ is not lowered here. Callers then
// read character by character without building objects, so long or deeply nested input still comes
// to an end.
bool Parser::flat() const {
    return level_ >= math::MAX_DEPTH || steps_ > step_limit_;
}

// How deep an object placed at this level may be. With a room of 2, a base of depth 1 can still be
// wrapped, giving depth 2, while a base of depth 2 is refused. The level alone does not catch
// this, because postfix marks deepen elements that have already been read.
std::size_t Parser::room() const {
    return level_ >= math::MAX_DEPTH ? 0 : math::MAX_DEPTH - level_;
}

// The level goes up before the read and down after it, so `flat` and `room` see the nesting of the
// content. Both changes must stay paired.
Sequence Parser::inner_sequence(Stops stops) {
    ++level_;
    Sequence inner = sequence(stops);
    --level_;
    return inner;
}

Sequence Parser::inner_operand() {
    ++level_;
    Sequence inner = operand();
    --level_;
    return inner;
}

// Takes at most one space, the one that marks the end of an object. Further spaces remain as
// symbols.
void Parser::skip_space() {
    if (next_is(U' ')) ++position;
}

// A cheap test that saves reading ahead: false means no such closer follows. True does not promise
// a match, since the last closer may belong to an inner bracket. A closer that is not tracked also
// gives true.
bool Parser::closes_later(std::size_t opening, char32_t closer) const {
    for (const auto& [c, last] : last_closers_) {
        if (c == closer) return last > opening;
    }
    return true;
}

// Reads the content of a bracket whose opening character has already been passed. On failure the
// position may be far ahead and `inner` may be filled, so the caller has to reset the position and
// drop the content.
bool Parser::bracketed(std::size_t opening, char32_t closer, Sequence& inner) {
    // Known to run to the end: the caller falls back without reading it all again.
    if (unclosed_[opening] || !closes_later(opening, closer)) {
        unclosed_[opening] = true;
        return false;
    }
    inner = inner_sequence({closer});
    if (next_is(closer)) {
        ++position;
        return true;
    }
    // Remembered per opening, because the caller rereads the same text after a failure. Without
    // it, a row of unclosed brackets would have its tail read again at each nesting, doubling the
    // work every time.
    unclosed_[opening] = true;
    return false;
}

// Reads one leaf and builds no object. It consumes at least one character, which is what lets the
// loops end when nesting is no longer allowed. It needs a current character, so callers check
// `at_end` first.
Math Parser::plain_factor() {
    ++steps_;
    const char32_t c = current();
    ++position;
    if (is_digit(c)) {
        std::string digits(1, static_cast<char>(c));
        while (!at_end() && is_digit(current())) digits += static_cast<char>(chars[position++]);
        return Math{Number{std::move(digits)}};
    }
    if (is_ascii_letter(c)) {
        // No function name is longer than four letters, so a longer run need not be read whole.
        std::string word(1, static_cast<char>(c));
        for (std::size_t at = position;
             at < chars.size() && is_ascii_letter(chars[at]) && word.size() <= 4; ++at) {
            word += static_cast<char>(chars[at]);
        }
        // The run of letters has to be a name as a whole from this position on. "xsin" gives the
        // variable x and then the name sin, while "sinx" gives four variables.
        if (is_one_of(word, FUNCTION_NAMES)) {
            position += word.size() - 1;
            return Math{Text{std::move(word)}};
        }
        return Math{Variable{c}};
    }
    // Letters are stored upright, and the writer puts them through `math::italic` again on the way
    // out.
    if (c >= 0xAA && base::unicode::is_alphabetic(c)) return Math{Variable{math::upright(c)}};
    return Math{Symbol{c}};
}

// Reads elements until a stop character or the end. The stop is left unread, so a caller has to
// check for it with `next_is` and step over it; that is also how callers learn whether a bracket
// was closed.
Sequence Parser::sequence(Stops stops) {
    Sequence list;
    while (!at_end()) {
        ++steps_;
        const char32_t c = current();
        // Tested before `flat`, so closing characters still end their brackets after nesting has
        // been cut off.
        if (stops.contains(c)) return list;
        if (flat()) {
            list.push_back(plain_factor());
            continue;
        }
        // The slash, scripts, accents and limit marks come before the general factor because they
        // rework elements already in the list, which `factor` cannot see.
        if (c == U'/') {
            fraction(list, stops);
            continue;
        }
        if (c == U'^' || c == U'_') {
            script(list);
            continue;
        }
        if (c == NO_BREAK_SPACE && position + 1 < chars.size() &&
            is_combining(chars[position + 1])) {
            ++position;
            continue;
        }
        if (is_combining(c)) {
            // One space between the base and the mark is looked past when finding the base. The
            // depth is checked before anything is removed, so a refusal leaves the list as it was
            // and adds the mark as a symbol.
            std::size_t base_at = list.size();
            if (base_at > 0 && is_space_symbol(list.back())) --base_at;
            if (base_at > 0 && depth_of(list[base_at - 1]) >= room()) {
                list.push_back(Math{Symbol{c}});
                ++position;
                continue;
            }
            ++position;
            // Drops that one space, then takes the element before it. With nothing left the accent
            // gets an empty base.
            if (!list.empty() && is_space_symbol(list.back())) list.pop_back();
            Sequence base;
            if (!list.empty()) {
                base.push_back(std::move(list.back()));
                list.pop_back();
            }
            list.push_back(object({c}, moved(std::move(base)), kind::ACCENT));
            skip_space();
            continue;
        }
        // Without one of these three followers the character falls through to `factor` and becomes
        // a symbol, so a lone sum sign does not swallow the rest of the line.
        if (is_nary(c) && position + 1 < chars.size() &&
            (chars[position + 1] == U'^' || chars[position + 1] == U'_' ||
             chars[position + 1] == NARY_BODY)) {
            nary(list, stops);
            continue;
        }
        if (c == GROUP_OPEN) {
            ++position;
            // One level down although the brackets leave nothing: they recurse like the rest.
            Sequence inner = inner_sequence({GROUP_CLOSE});
            if (next_is(GROUP_CLOSE)) ++position;
            // The elements join the surrounding list as if the brackets were not there, so a mark
            // that follows takes only the last of them as its base. A group that is never closed
            // runs to the end of the input.
            for (Math& element : inner) list.push_back(std::move(element));
            continue;
        }
        if (c == LOWER_LIMIT || c == UPPER_LIMIT) {
            if (!list.empty() && depth_of(list.back()) >= room()) {
                list.push_back(Math{Symbol{c}});
                ++position;
                continue;
            }
            ++position;
            // The limit is read before the base leaves the list. If there is no limit yet while
            // typing, the base is still in place and only the mark has to be added.
            Sequence limit = inner_operand();
            if (typing && limit.empty()) {
                list.push_back(Math{Symbol{c}});
                continue;
            }
            Sequence base;
            if (!list.empty()) {
                base.push_back(std::move(list.back()));
                list.pop_back();
            }
            list.push_back(object({c}, moved(std::move(base), std::move(limit)),
                                  c == LOWER_LIMIT ? kind::LOWER_LIMIT : kind::UPPER_LIMIT));
            skip_space();
            continue;
        }
        Math element = factor();
        const bool structured = element.get<Object>() != nullptr;
        list.push_back(std::move(element));
        // One space after an object is its terminator and is not kept: in "√x y" the y follows the
        // root directly. After a plain letter or number a space stays as a symbol.
        if (structured) skip_space();
    }
    return list;
}

// Builds a fraction from the end of the list and the factors after the slash. In a+bc/d the walk
// back stops at the plus, so the numerator is bc and a+ stays in the list.
void Parser::fraction(Sequence& list, Stops stops) {
    // The numerator reaches back to the nearest symbol.
    std::size_t first = list.size();
    while (first > 0 && list[first - 1].get<Symbol>() == nullptr) --first;
    std::size_t numerator_depth = 0;
    for (std::size_t i = first; i < list.size(); ++i) {
        numerator_depth = std::max(numerator_depth, depth_of(list[i]));
    }
    // Wrapping the numerator would exceed the depth limit, so the slash becomes a symbol and both
    // sides stay in the line.
    if (numerator_depth >= room()) {
        list.push_back(Math{Symbol{U'/'}});
        ++position;
        return;
    }
    ++position;
    Sequence denominator;
    // The denominator is read one level down by hand, because it is a run of factors and not a
    // sequence with its own stops.
    ++level_;
    while (!at_end()) {
        ++steps_;
        const char32_t x = current();
        if (stops.contains(x)) break;
        // A script needs something before it to be its base; with an empty denominator the mark
        // ends the loop instead.
        if ((x == U'^' || x == U'_') && !denominator.empty()) {
            script(denominator);
        } else if (is_denominator(x)) {
            denominator.push_back(factor());
        } else {
            break;
        }
    }
    --level_;
    // Parentheses that only delimit a side are taken off: (a+b)/c has the numerator a+b. Other
    // brackets stay part of the side.
    denominator = stripped(std::move(denominator));
    if (typing && denominator.empty()) {
        list.push_back(Math{Symbol{U'/'}});
        return;
    }
    // The elements are moved out first and their emptied places erased after, so the list holds
    // only what stands before the numerator when the fraction is added.
    Sequence numerator(std::make_move_iterator(list.begin() + static_cast<std::ptrdiff_t>(first)),
                       std::make_move_iterator(list.end()));
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(first), list.end());
    numerator = stripped(std::move(numerator));
    list.push_back(
        object({U'/'}, moved(std::move(numerator), std::move(denominator)), kind::FRACTION));
    skip_space();
}

// Takes the last element of the list as the base, or an empty base when there is none. Either
// order of the two marks gives the same tree: x_1^2 and x^2_1 both store the base, then the
// subscript, then the superscript.
void Parser::script(Sequence& list) {
    const char32_t s = current();
    if (flat() || (!list.empty() && depth_of(list.back()) >= room())) {
        list.push_back(Math{Symbol{s}});
        ++position;
        return;
    }
    ++position;
    // Read before the base is taken, so that while typing an unfinished x^ keeps x and adds the
    // mark as a symbol.
    Sequence first = inner_operand();
    if (typing && first.empty()) {
        list.push_back(Math{Symbol{s}});
        return;
    }
    Sequence base;
    if (!list.empty()) {
        base.push_back(std::move(list.back()));
        list.pop_back();
    }
    const char32_t other = s == U'^' ? U'_' : U'^';
    if (next_is(other)) {
        ++position;
        Sequence second = inner_operand();
        Sequence subscript = s == U'_' ? std::move(first) : std::move(second);
        Sequence superscript = s == U'_' ? std::move(second) : std::move(first);
        list.push_back(object({U'_'},
                              moved(std::move(base), std::move(subscript), std::move(superscript)),
                              kind::SUBSCRIPT_SUPERSCRIPT));
    } else {
        std::uint32_t k = s == U'^' ? kind::SUPERSCRIPT : kind::SUBSCRIPT;
        if (s == U'_' && base.size() == 1) {
            const auto* text = base.front().get<Text>();
            // lim_x becomes a lower limit whose stored symbol is still the underscore, which tells
            // the writer to use that mark again. log_2 stays a subscript, because log is not among
            // the limit names.
            if (text != nullptr && is_one_of(text->text, LIMIT_NAMES)) k = kind::LOWER_LIMIT;
        }
        list.push_back(object({s}, moved(std::move(base), std::move(first)), k));
    }
    skip_space();
}

// Reads limits in either order, each at most once, and then the body. The arguments are stored as
// lower, upper, body, with an empty sequence for a limit that is not given.
void Parser::nary(Sequence& list, Stops stops) {
    const char32_t c = current();
    ++position;
    const std::uint64_t after = position;
    // Covers both limits and the body, as `operand` and `sequence` do not raise the level
    // themselves. The early return below has to lower it too.
    ++level_;
    std::optional<Sequence> upper;
    std::optional<Sequence> lower;
    while (!at_end()) {
        if (current() == U'^' && !upper) {
            ++position;
            upper = operand();
        } else if (current() == U'_' && !lower) {
            ++position;
            lower = operand();
        } else {
            break;
        }
    }
    // While typing, a limit that is still empty undoes the object: the operator becomes a symbol
    // and reading resumes right after it, so the limit marks are read again as ordinary text.
    if (typing && ((upper && upper->empty()) || (lower && lower->empty()))) {
        --level_;
        list.push_back(Math{Symbol{c}});
        position = after;
        return;
    }
    Sequence body;
    if (next_is(U' ')) {
        ++position;
        // Without the body mark the body is the rest of the surrounding sequence, which is why the
        // outer stops are passed in. In ∑_i x+y the body is x+y; in ∑_i▒x+y it is x alone, and +y
        // follows the object.
        body = sequence(stops);
    } else if (next_is(NARY_BODY)) {
        ++position;
        body = operand();
    } else {
        body = sequence(stops);
    }
    --level_;
    list.push_back(object({c},
                          moved(lower ? std::move(*lower) : Sequence{},
                                upper ? std::move(*upper) : Sequence{}, std::move(body)),
                          kind::NARY));
}

// Reads one element from its first character, without regard to what stands before it. Characters
// that start no structure, and those whose structure cannot be completed, come back as symbols, so
// it yields an element for whatever it reads.
Math Parser::factor() {
    ++steps_;
    if (flat()) return plain_factor();
    const char32_t c = current();
    if (is_digit(c) || is_ascii_letter(c) || (c >= 0xAA && base::unicode::is_alphabetic(c))) {
        return plain_factor();
    }
    const std::size_t opening = position;
    ++position;
    if (const char32_t closer = closer_of(c); closer != 0) {
        Sequence inner;
        if (bracketed(opening, closer, inner)) {
            return object({c, closer}, moved(std::move(inner)), kind::DELIMITERS);
        }
        // Falls back to just after the bracket, which becomes a symbol, and its content is read
        // again in place. In "(()" the first bracket ends up a symbol and the second an empty
        // pair.
        position = opening + 1;
        return Math{Symbol{c}};
    }
    if (c == OVERBAR || c == BOX || c == BOXED_FORMULA) {
        Sequence content = inner_operand();
        if (typing && content.empty()) return Math{Symbol{c}};
        const std::uint32_t k = c == OVERBAR ? kind::OVERBAR
                                : c == BOX   ? kind::BOX
                                             : kind::BOXED_FORMULA;
        return object({c}, moved(std::move(content)), k);
    }
    if (c == SQUARE_ROOT || c == CUBE_ROOT || c == FOURTH_ROOT) {
        Sequence degree;
        Sequence radicand;
        // Only the square root reads its parentheses here, since they may hold a degree: √(n&x)
        // has degree n, and √(x) has none. The ampersand is a stop only for the first part.
        if (c == SQUARE_ROOT && next_is(U'(')) {
            ++position;
            ++level_;
            Sequence first = sequence({U')', U'&'});
            if (next_is(U'&')) {
                ++position;
                degree = std::move(first);
                radicand = sequence({U')'});
            } else {
                radicand = std::move(first);
            }
            --level_;
            if (next_is(U')')) ++position;
        } else {
            // A cube root or fourth root is stored as a radical with the degree 3 or 4, so ∛x and
            // √(3&x) give the same tree.
            if (c != SQUARE_ROOT) degree.push_back(Math{Number{c == CUBE_ROOT ? "3" : "4"}});
            radicand = inner_operand();
        }
        if (typing && radicand.empty()) return Math{Symbol{c}};
        return object({SQUARE_ROOT}, moved(std::move(degree), std::move(radicand)), kind::RADICAL);
    }
    if ((c == EQUATION_ARRAY || c == MATRIX) && next_is(U'(')) {
        ++position;
        std::vector<std::vector<Sequence>> rows(1);
        ++level_;
        while (true) {
            // In an equation array the ampersand is no stop, so it stays in the equation as a
            // symbol. Each pass adds one cell, even an empty one, so that a&&b keeps its middle
            // cell.
            rows.back().push_back(c == MATRIX ? sequence({U')', U'&', U'@'})
                                              : sequence({U')', U'@'}));
            if (at_end()) break;
            const char32_t x = chars[position++];
            if (x == U'&') continue;
            if (x == U'@') {
                rows.emplace_back();
                continue;
            }
            break;
        }
        --level_;
        std::vector<Sequence> cells;
        if (c == EQUATION_ARRAY) {
            for (auto& row : rows) {
                for (Sequence& cell : row) cells.push_back(std::move(cell));
            }
            return object({EQUATION_ARRAY}, std::move(cells), kind::EQUATION_ARRAY, 1);
        }
        std::size_t columns = 0;
        for (const auto& row : rows) columns = std::max(columns, row.size());
        for (auto& row : rows) {
            // Short rows are filled with empty cells, because the cells are stored in one flat
            // list and found by the column count. ■(a&b@c) becomes four cells in two columns, the
            // last one empty.
            row.resize(columns);
            for (Sequence& cell : row) cells.push_back(std::move(cell));
        }
        std::optional<std::uint8_t> stored;
        // The count is stored in one byte. A wider matrix keeps its cells but has no count, and
        // the writer refuses it.
        if (columns < 256) stored = static_cast<std::uint8_t>(columns);
        return object({MATRIX}, std::move(cells), kind::MATRIX, stored);
    }
    return Math{Symbol{c}};
}

// Reads what a mark applies to: one factor, or the content of a bracket pair without the pair.
// x^23 has the exponent 23, x^ab only a, and x^(ab) both letters. The caller has to raise the
// level first. An empty result means that nothing usable follows.
Sequence Parser::operand() {
    if (at_end() || current() == U' ') return {};
    if (flat()) return one(plain_factor());
    const char32_t c = current();
    if (c != U'(' && c != GROUP_OPEN) return one(factor());
    const std::size_t opening = position;
    const char32_t closer = c == U'(' ? U')' : GROUP_CLOSE;
    ++position;
    // While typing, an open bracket is not yet an operand. The position stays on it, so the caller
    // can keep its mark as a symbol and the bracket is read afterwards as ordinary text.
    if (typing && (unclosed_[opening] || !closes_later(opening, closer))) {
        position = opening;
        return {};
    }
    Sequence inner = sequence({closer});
    if (next_is(closer)) {
        ++position;
        return inner;
    }
    unclosed_[opening] = true;
    if (typing) {
        position = opening;
        return {};
    }
    // Outside typing, a bracket that is never closed takes everything to the end of the input as
    // the operand.
    return inner;
}

Sequence read(std::string_view text, bool typing) {
    Parser parser(expand(text), typing);
    return parser.sequence();
}

// Takes off one pair of parentheses if it is the only element, so ((a)) becomes (a). Two pairs
// side by side, or brackets of another shape, are left alone.
Sequence stripped(Sequence sequence) {
    if (sequence.size() != 1) return sequence;
    auto* object = std::get_if<Object>(&sequence.front().value);
    if (object == nullptr || object->kind != kind::DELIMITERS || object->arguments.size() != 1 ||
        object->symbols != std::vector<char32_t>{U'(', U')'}) {
        return sequence;
    }
    Sequence inner = std::move(object->arguments.front());
    return inner;
}

namespace {

bool is_parenthesis(const Math& math) {
    const auto* o = math.get<Object>();
    return o != nullptr && o->kind == kind::DELIMITERS && o->arguments.size() == 1 &&
           o->symbols == std::vector<char32_t>{U'(', U')'};
}

// Kinds whose first argument is the element before the marker, taken from the sequence.
bool has_base(std::uint32_t k) {
    return k == kind::ACCENT || k == kind::LOWER_LIMIT || k == kind::SUBSCRIPT ||
           k == kind::SUBSCRIPT_SUPERSCRIPT || k == kind::SUPERSCRIPT || k == kind::UPPER_LIMIT;
}

// Kinds that read back as exactly themselves when written bare where one factor is read.
bool is_closed(std::uint32_t k) {
    return k == kind::BOX || k == kind::BOXED_FORMULA || k == kind::EQUATION_ARRAY ||
           k == kind::MATRIX || k == kind::OVERBAR || k == kind::RADICAL;
}

// The byte goes through unsigned char so that bytes of longer UTF-8 characters stay at 0x80 or
// above and match neither a digit nor a letter.
bool is_ascii_alnum_byte(char byte, bool digits) {
    const auto c = static_cast<char32_t>(static_cast<unsigned char>(byte));
    return digits ? is_digit(c) : is_ascii_letter(c);
}

void append(std::string& out, char32_t c) {
    base::unicode::append_utf8(out, c);
}

// Writes what the reader reads back as the same tree. Where the plain form would read back as
// another equation, an element is wrapped in the invisible grouping brackets, which read back
// as nothing: a fraction next to anything but a symbol (its numerator reaches back and its
// denominator runs on), an object with an empty base (the base is the element before it),
// digits or letters that would run into those before them, and a base that is a fraction, a
// script or a symbol.
class Writer {
  public:
    explicit Writer(std::string& out) : out_(out) {}

    // `grouped` is set when grouping brackets were written at this level, where a denominator
    // would read them as a bracket object.
    bool sequence(const Sequence& list, bool& grouped) {
        bool previous_eats_space = false;
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Math& element = list[i];
            if (const auto* symbol = element.get<Symbol>()) {
                // The reader takes one space after most objects as their end.
                if (symbol->character == U' ' && previous_eats_space) out_ += ' ';
                append(out_, symbol->character);
                previous_eats_space = false;
                continue;
            }
            std::string text;
            Writer inner(text);
            bool eats_space = false;
            bool inner_grouped = false;
            // Written to a separate string first, because whether it needs grouping depends on its
            // own first byte and on the last byte already in the output.
            if (!inner.element(element, eats_space, inner_grouped)) return false;
            if (needs_group(list, i, text)) {
                append(out_, GROUP_OPEN);
                out_ += text;
                append(out_, GROUP_CLOSE);
                // The reader takes no space after a closing group bracket, so a space that follows
                // must not be doubled.
                eats_space = false;
                grouped = true;
            } else {
                out_ += text;
                grouped = grouped || inner_grouped;
            }
            previous_eats_space = eats_space;
        }
        return true;
    }

    // Writes the operand of a mark so that `operand` reads it back whole. Several elements, a
    // symbol or nothing at all need parentheses, which the reader takes off. A lone parenthesized
    // element gets a second pair, or its own would be the pair removed.
    bool argument(const Sequence& list) {
        bool bare = false;
        if (list.size() == 1) {
            const Math& only = list.front();
            const auto* o = only.get<Object>();
            bare = only.get<Variable>() != nullptr || only.get<Text>() != nullptr ||
                   only.get<Number>() != nullptr ||
                   (o != nullptr &&
                    (is_closed(o->kind) || (o->kind == kind::DELIMITERS && !is_parenthesis(only))));
        }
        return bare ? write_plain(list) : write_bracketed(list);
    }

    // Writes one side of a fraction. A symbol would cut the numerator or denominator short, and
    // marks for accents, limits and further fractions would end the denominator or regroup the
    // slash. A lone pair of parentheses is doubled, because the reader strips one from each side.
    bool part(const Sequence& list) {
        bool bracket = list.empty() || (list.size() == 1 && is_parenthesis(list.front()));
        for (const Math& element : list) {
            const auto* o = element.get<Object>();
            if (element.get<Symbol>() != nullptr ||
                (o != nullptr && (o->kind == kind::ACCENT || o->kind == kind::FRACTION ||
                                  o->kind == kind::LOWER_LIMIT || o->kind == kind::NARY ||
                                  o->kind == kind::UPPER_LIMIT))) {
                bracket = true;
            }
        }
        if (bracket) return write_bracketed(list);
        std::string text;
        Writer inner(text);
        bool grouped = false;
        if (!inner.sequence(list, grouped)) return false;
        // A denominator reads grouping brackets as a bracket object; inside parentheses they
        // group again.
        if (grouped) return write_bracketed(list);
        out_ += text;
        return true;
    }

  private:
    bool write_plain(const Sequence& list) {
        bool grouped = false;
        return sequence(list, grouped);
    }

    bool write_bracketed(const Sequence& list) {
        out_ += '(';
        if (!write_plain(list)) return false;
        out_ += ')';
        return true;
    }

    // Decides from the neighbours whether bare text would read differently. The numbers 1 and 2
    // side by side would read as 12, so the second is grouped; the names sin and cos would run
    // together in the same way.
    bool needs_group(const Sequence& list, std::size_t i, const std::string& text) const {
        if (const auto* o = list[i].get<Object>()) {
            // The mark would otherwise take the preceding element as its base.
            if (has_base(o->kind) && !o->arguments.empty() && o->arguments.front().empty()) {
                return true;
            }
            if (o->kind == kind::FRACTION) {
                // For the element a followed by the fraction b/c, bare text would be ab/c with the
                // numerator ab; grouping keeps a outside.
                if (i > 0 && list[i - 1].get<Symbol>() == nullptr) return true;
                if (i + 1 < list.size()) {
                    const auto* next = list[i + 1].get<Symbol>();
                    if (next == nullptr || is_denominator(next->character)) return true;
                }
            }
        }
        if (i == 0 || text.empty() || out_.empty()) return false;
        const char last = out_.back();
        const char first = text.front();
        return (is_ascii_alnum_byte(last, true) && is_ascii_alnum_byte(first, true)) ||
               (is_ascii_alnum_byte(last, false) && is_ascii_alnum_byte(first, false));
    }

    bool element(const Math& math, bool& eats_space, bool& grouped) {
        if (const auto* v = math.get<Variable>()) {
            append(out_, math::italic(v->character));
        } else if (const auto* t = math.get<Text>()) {
            out_ += t->text;
        } else if (const auto* n = math.get<Number>()) {
            out_ += n->digits;
        } else if (const auto* s = math.get<Symbol>()) {
            append(out_, s->character);
        } else if (const auto* o = math.get<Object>()) {
            // Matches the reader, which takes a space after its other objects but not after an
            // n-ary one.
            eats_space = o->kind != kind::NARY;
            return object(*o, grouped);
        }
        return true;
    }

    // Where the reader takes the last element read as the base.
    bool base(const Sequence& list, bool& grouped) {
        // Writes nothing; the enclosing `sequence` sees the empty base and groups the whole
        // object.
        if (list.empty()) return true;
        if (list.size() > 1) return write_bracketed(list);
        const Math& only = list.front();
        const auto* o = only.get<Object>();
        // An accent takes the element before it, so one without a base must stay grouped.
        const bool based_accent = o != nullptr && o->kind == kind::ACCENT &&
                                  !o->arguments.empty() && !o->arguments.front().empty();
        // A symbol is not written bare: a sum sign followed directly by an underscore would be
        // read as an n-ary object instead of a subscripted symbol.
        if (only.get<Symbol>() == nullptr &&
            (o == nullptr || is_closed(o->kind) || based_accent || o->kind == kind::DELIMITERS)) {
            bool eats_space = false;
            return element(only, eats_space, grouped);
        }
        // Fractions, scripts and similar objects go in a group, so that the mark applies to the
        // whole object: the square of a/b is written 〖a/b〗^2, while a/b^2 would square only b.
        append(out_, GROUP_OPEN);
        if (!write_plain(list)) return false;
        append(out_, GROUP_CLOSE);
        grouped = true;
        return true;
    }

    // Writes an object by its kind and returns false for a shape it cannot express, such as a
    // wrong number of arguments or an unknown kind. Text written before the failure stays in the
    // output.
    bool object(const Object& o, bool& grouped) {
        const std::size_t n = o.arguments.size();
        const auto& a = o.arguments;
        const auto only = [&](char32_t c) { return o.symbols == std::vector<char32_t>{c}; };
        switch (o.kind) {
            case kind::ACCENT:
                if (n != 1 || o.symbols.empty()) return false;
                if (!base(a[0], grouped)) return false;
                append(out_, NO_BREAK_SPACE);
                append(out_, o.symbols.front());
                return true;
            case kind::BOX:
            case kind::BOXED_FORMULA:
            case kind::OVERBAR: {
                const char32_t mark = o.kind == kind::BOX             ? BOX
                                      : o.kind == kind::BOXED_FORMULA ? BOXED_FORMULA
                                                                      : OVERBAR;
                if (!only(mark) || n != 1) return false;
                append(out_, mark);
                return argument(a[0]);
            }
            case kind::DELIMITERS:
                if (n != 1) return false;
                // Missing bracket symbols default to parentheses, each side on its own.
                append(out_, o.symbols.empty() ? U'(' : o.symbols[0]);
                if (!write_plain(a[0])) return false;
                append(out_, o.symbols.size() < 2 ? U')' : o.symbols[1]);
                return true;
            case kind::EQUATION_ARRAY:
                append(out_, EQUATION_ARRAY);
                out_ += '(';
                for (std::size_t j = 0; j < n; ++j) {
                    if (j > 0) out_ += '@';
                    if (!write_plain(a[j])) return false;
                }
                out_ += ')';
                return true;
            case kind::FRACTION:
                if (n != 2) return false;
                if (!part(a[0])) return false;
                out_ += '/';
                return part(a[1]);
            case kind::LOWER_LIMIT:
                if (n != 2 || !base(a[0], grouped)) return false;
                // Repeats the mark the limit was read from, so lim_x does not turn into the form
                // with the explicit lower-limit mark.
                if (only(U'_')) {
                    out_ += '_';
                } else {
                    append(out_, LOWER_LIMIT);
                }
                return argument(a[1]);
            case kind::MATRIX: {
                if (!o.columns) return false;
                // At least one column, as the remainder below would otherwise divide by zero.
                const std::size_t columns = std::max<std::size_t>(*o.columns, 1);
                append(out_, MATRIX);
                out_ += '(';
                for (std::size_t j = 0; j < n; ++j) {
                    // With two columns, cells 1 and 3 follow an ampersand and cell 2 starts a row
                    // after an at sign.
                    if (j > 0) out_ += j % columns == 0 ? '@' : '&';
                    if (!write_plain(a[j])) return false;
                }
                out_ += ')';
                return true;
            }
            case kind::NARY: {
                if (n != 3) return false;
                append(out_, o.symbols.empty() ? char32_t{0x2211} : o.symbols[0]);
                if (!a[0].empty()) {
                    out_ += '_';
                    if (!argument(a[0])) return false;
                }
                if (!a[1].empty()) {
                    out_ += '^';
                    if (!argument(a[1])) return false;
                }
                // Written even when there are no limits. It makes the reader see an n-ary object
                // and confines the body to one operand, so that what follows the object stays
                // outside it.
                append(out_, NARY_BODY);
                const Sequence& body = a[2];
                if (body.size() == 1 && (body.front().get<Variable>() != nullptr ||
                                         body.front().get<Number>() != nullptr)) {
                    return write_plain(body);
                }
                // Grouping brackets keep a longer body together and vanish on reading. They need
                // no report through `grouped`, because a fraction side with an n-ary object
                // directly in it is put in parentheses anyway.
                append(out_, GROUP_OPEN);
                if (!write_plain(body)) return false;
                append(out_, GROUP_CLOSE);
                return true;
            }
            case kind::RADICAL: {
                if (n != 2) return false;
                const Sequence& degree = a[0];
                const auto* number = degree.size() == 1 ? degree.front().get<Number>() : nullptr;
                // These two degrees have their own characters, which the reader turns back into
                // the same degree. Other degrees are written inside the parentheses, before the
                // ampersand.
                if (number != nullptr && (number->digits == "3" || number->digits == "4")) {
                    append(out_, number->digits == "3" ? CUBE_ROOT : FOURTH_ROOT);
                    return argument(a[1]);
                }
                append(out_, SQUARE_ROOT);
                if (degree.empty()) return argument(a[1]);
                out_ += '(';
                if (!write_plain(degree)) return false;
                out_ += '&';
                if (!write_plain(a[1])) return false;
                out_ += ')';
                return true;
            }
            case kind::SUBSCRIPT:
            case kind::SUPERSCRIPT:
                if (n != 2 || !base(a[0], grouped)) return false;
                out_ += o.kind == kind::SUBSCRIPT ? '_' : '^';
                return argument(a[1]);
            case kind::SUBSCRIPT_SUPERSCRIPT:
                if (n != 3 || !base(a[0], grouped)) return false;
                out_ += '_';
                if (!argument(a[1])) return false;
                out_ += '^';
                return argument(a[2]);
            case kind::UPPER_LIMIT:
                if (n != 2 || !base(a[0], grouped)) return false;
                append(out_, UPPER_LIMIT);
                return argument(a[1]);
            default:
                return false;
        }
    }

    std::string& out_;
};

}  // namespace

// Appends to `text`. When it returns false, part of the equation may already have been added, so
// the caller has to discard or cut back the string.
bool write(const Sequence& sequence, std::string& text) {
    bool grouped = false;
    return Writer(text).sequence(sequence, grouped);
}

// For a sequence that follows a mark such as ^ or a root sign; it adds parentheses where the
// operand would otherwise end too early.
bool argument(const Sequence& sequence, std::string& text) {
    return Writer(text).argument(sequence);
}

// For the numerator or denominator of a fraction, whose extent the reader finds by other rules
// than an operand's: ab can stay bare here but needs parentheses as an exponent.
bool part(const Sequence& sequence, std::string& text) {
    return Writer(text).part(sequence);
}

}  // namespace onestore::page::linear
