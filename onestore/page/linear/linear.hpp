#pragma once

// The typed one-line form of equations: "/" makes a fraction, "^" and "_" scripts, brackets group,
// and a few reserved characters make radicals, matrices, arrays, boxes, n-ary operators and limits.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "onestore/page/math/math.hpp"

namespace onestore::page::linear {

using math::Math;
using math::Sequence;

// Backslash words replaced by their characters ("\alpha" by U+03B1).
std::vector<char32_t> expand(std::string_view text);

// The characters at which a sequence stops reading, at most three.
class Stops {
  public:
    Stops() = default;
    Stops(std::initializer_list<char32_t> stops);

    bool contains(char32_t c) const;

  private:
    std::array<char32_t, 3> stops_{};
    std::size_t count_ = 0;
};

// Reads the expanded text from `position`. With `typing`, a construct whose operand is still
// missing stays plain characters.
//
// Typed text drives the recursion, so objects nest at most math::MAX_DEPTH deep: past that depth
// every character reads as a plain element. A step budget proportional to the input does the
// same for inputs whose constructs keep falling back and being read again.
struct Parser {
    std::vector<char32_t> chars;
    std::uint64_t position = 0;
    bool typing = false;

    Parser(std::vector<char32_t> chars, bool typing);

    // Reads up to the first stop character met at this level, which stays unread.
    Sequence sequence(Stops stops = {});
    // At "^" or "_": scripts the last element of `sequence`.
    void script(Sequence& sequence);
    // One element; consumes at least one character.
    Math factor();
    // What a construct takes as its argument: nothing at a space or the end, the inside of a
    // bracket pair, or one factor.
    Sequence operand();

  private:
    bool at_end() const { return position >= chars.size(); }
    char32_t current() const { return chars[position]; }
    bool next_is(char32_t c) const { return !at_end() && current() == c; }
    bool flat() const;
    // How many more levels of objects may nest below the sequence being read.
    std::size_t room() const;
    Sequence inner_sequence(Stops stops);
    Sequence inner_operand();
    Math plain_factor();
    void fraction(Sequence& sequence, Stops stops);
    void nary(Sequence& sequence, Stops stops);
    // Reads a sequence up to `closer` one level down. False when the input ended first; such a
    // bracket is remembered, so that reading it again is immediate and unclosed brackets cost
    // linear time, not time exponential in their number.
    bool bracketed(std::size_t opening, char32_t closer, Sequence& inner);
    void skip_space();
    // Whether `closer` occurs anywhere after `opening`; a bracket without one cannot close.
    bool closes_later(std::size_t opening, char32_t closer) const;

    std::size_t level_ = 0;
    std::uint64_t steps_ = 0;
    std::uint64_t step_limit_ = 0;
    std::vector<bool> unclosed_;
    // Each closing bracket with the last position where it occurs (0 when nowhere).
    std::vector<std::pair<char32_t, std::size_t>> last_closers_;
};

// The whole text, read from the start with no stop characters.
Sequence read(std::string_view text, bool typing);

// The sequence without one pair of enclosing parentheses.
Sequence stripped(Sequence sequence);

// Appends the linear form; false when some object has no linear form (the text then holds a
// partial result for the caller to discard).
bool write(const Sequence& sequence, std::string& text);
// As `write`, bracketing the sequence where an operand needs it.
bool argument(const Sequence& sequence, std::string& text);
// As `write`, bracketing a fraction's numerator or denominator where it needs it.
bool part(const Sequence& sequence, std::string& text);

}  // namespace onestore::page::linear
