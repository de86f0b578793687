/*
 * Checks the linear text form of equations in both directions: backslash words are expanded to
 * characters, the text is parsed into a tree of math elements, and a tree is written back to text.
 * One table of read cases feeds both the reading test and the first round-trip test, so a new
 * entry there has to survive writing as well. Further tables pin the exact written text, the
 * refusals and the bracketing of operands. A seeded generator looks for trees that do not come
 * back the same, and the last tests hold time and nesting depth within limits.
 */
#include "onestore/page/linear/linear.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "onestore/tests/support/math_builder.hpp"

namespace onestore::page::linear {
namespace {

using math::Number;
using math::Object;
using math::Symbol;
using math::Text;
using math::Variable;
namespace kind = math::kind;

using testing::math::num;
using testing::math::obj;
using testing::math::sym;
using testing::math::txt;
using testing::math::var;
// The operator character is part of the tree and has to be the one the reader stores, here a
// slash. Arguments are in stored order, numerator before denominator.
Math frac(Sequence numerator, Sequence denominator) {
    return obj(kind::FRACTION, {U'/'}, {std::move(numerator), std::move(denominator)});
}
// The base comes first and the script second; either may be empty, as in the tree of "^2".
Math sup(Sequence base, Sequence script) {
    return obj(kind::SUPERSCRIPT, {U'^'}, {std::move(base), std::move(script)});
}
Math sub(Sequence base, Sequence script) {
    return obj(kind::SUBSCRIPT, {U'_'}, {std::move(base), std::move(script)});
}
// The two characters are the opening and closing bracket around a single argument. Other bracket
// pairs are spelled out with obj where a test needs them.
Math parens(Sequence inner) {
    return obj(kind::DELIMITERS, {U'(', U')'}, {std::move(inner)});
}

// Letters in both forms mean the same stored equation: a plain Greek letter is written in its
// italic form and reads back as that form.
Sequence italicised(Sequence sequence) {
    // The parameter is the function's own copy, so letters are changed in place and the caller's
    // tree keeps its form. Only variables change; numbers, function names and symbols stay as they
    // are.
    for (Math& element : sequence) {
        if (auto* v = std::get_if<Variable>(&element.value))
            v->character = math::italic(v->character);
        if (auto* o = std::get_if<Object>(&element.value)) {
            // Letters may sit at any depth, so each argument is moved out, converted and put back
            // in its own slot.
            for (Sequence& argument : o->arguments) argument = italicised(std::move(argument));
        }
    }
    return sequence;
}

// A failed write is recorded with EXPECT_TRUE because gtest's ASSERT macros return without a value
// and do not compile in a function that returns a string. The caller then goes on with whatever
// text holds.
std::string written(const Sequence& sequence) {
    std::string text;
    EXPECT_TRUE(write(sequence, text)) << math::debug(sequence);
    return text;
}

// Turns the expanded characters into a string type that compares directly with the U"" literals of
// the table.
std::u32string chars_of(const std::vector<char32_t>& chars) {
    return {chars.begin(), chars.end()};
}

// A word is the whole run of letters after the backslash: \pix is looked up as "pix" and stays as
// it is, while the digit in \pi2 ends the word. One space after a known word is swallowed as its
// end, so "\alpha  x" with two spaces keeps one. Unknown words and a lone backslash come through
// unchanged, and in \\pi the first backslash stays while the second starts the word.
TEST(LinearExpand, ReplacesKnownBackslashWords) {
    const struct {
        const char* input;
        std::u32string expected;
    } cases[] = {
        {"\\alpha+1", U"\u03B1+1"},
        {"\\alpha x", U"\u03B1x"},
        {"\\alpha  x", U"\u03B1 x"},
        {"\\Alpha", U"\\Alpha"},
        {"x\\", U"x\\"},
        {"\\\\pi", U"\\\u03C0"},
        {"\\sum_\\infty", U"\u2211_\u221E"},
        {"\\vec\\Omega", U"\u20D7\u03A9"},
        {"\\pix", U"\\pix"},
        {"\\pi2", U"\u03C02"},
        {"\\varepsilon\\naryand\\qdrt", U"\u03B5\u2592\u221C"},
    };
    for (const auto& c : cases) EXPECT_EQ(chars_of(expand(c.input)), c.expected) << c.input;
}

// The typing flag is the second argument of read. When it is set, a construct that lacks its
// operand stays plain, so "x^" reads as a letter and a caret. When it is not, the text counts as a
// whole equation and the same "x^" becomes a superscript with an empty script.
struct ReadCase {
    const char* name;
    const char* input;
    bool typing;
    Sequence expected;
};

// The reader's rules, case by case; every tree here must also write and read back.
const std::vector<ReadCase>& read_cases() {
    // The entries fix the precedence. A script binds to the one element before it, so x^2^3 puts 3
    // on the whole of x^2. A numerator reaches back to the last plain symbol: in a+b/2 only b
    // stands over 2, while (a+b)/2 takes the whole bracket and drops its parentheses. A
    // denominator runs over numbers, letters and their scripts, so 1/2xy+1 divides 1 by 2xy and
    // ends at the plus. One space after a fraction or a script on a name is swallowed, but the
    // space in "sin x" stays as a symbol.
    static const std::vector<ReadCase> cases{
        {"superscript", "x^2", false, {sup({var(U'x')}, {num("2")})}},
        {"sub then super",
         "x_i^2",
         false,
         {obj(kind::SUBSCRIPT_SUPERSCRIPT, {U'_'}, {{var(U'x')}, {var(U'i')}, {num("2")}})}},
        {"super then sub",
         "x^2_i",
         false,
         {obj(kind::SUBSCRIPT_SUPERSCRIPT, {U'_'}, {{var(U'x')}, {var(U'i')}, {num("2")}})}},
        {"script of a script", "x^2^3", false, {sup({sup({var(U'x')}, {num("2")})}, {num("3")})}},
        {"function name and space", "sin x", false, {txt("sin"), sym(U' '), var(U'x')}},
        {"no function without a break",
         "sinx",
         false,
         {var(U's'), var(U'i'), var(U'n'), var(U'x')}},
        {"longest function name", "sinh 2", false, {txt("sinh"), sym(U' '), num("2")}},
        {"limit name takes a lower limit",
         "lim_n a",
         false,
         {obj(kind::LOWER_LIMIT, {U'_'}, {{txt("lim")}, {var(U'n')}}), var(U'a')}},
        {"limit below a bracket",
         "max_(x\u2208S) f",
         false,
         {obj(kind::LOWER_LIMIT, {U'_'}, {{txt("max")}, {var(U'x'), sym(0x2208), var(U'S')}}),
          var(U'f')}},
        {"other names take subscripts",
         "log_2 x",
         false,
         {sub({txt("log")}, {num("2")}), var(U'x')}},
        {"numerator back to a symbol",
         "a+b/2",
         false,
         {var(U'a'), sym(U'+'), frac({var(U'b')}, {num("2")})}},
        {"bracketed numerator",
         "(a+b)/2",
         false,
         {frac({var(U'a'), sym(U'+'), var(U'b')}, {num("2")})}},
        {"space after a fraction", "1/2 x", false, {frac({num("1")}, {num("2")}), var(U'x')}},
        {"denominator with a script",
         "x/y^2",
         false,
         {frac({var(U'x')}, {sup({var(U'y')}, {num("2")})})}},
        {"fraction of a fraction",
         "1/2/3",
         false,
         {frac({frac({num("1")}, {num("2")})}, {num("3")})}},
        {"denominator runs over letters",
         "1/2xy+1",
         false,
         {frac({num("1")}, {num("2"), var(U'x'), var(U'y')}), sym(U'+'), num("1")}},
        {"typing leaves a bare caret", "x^", true, {var(U'x'), sym(U'^')}},
        {"typing leaves a bare slash", "a/", true, {var(U'a'), sym(U'/')}},
        {"a whole equation scripts nothing", "x^", false, {sup({var(U'x')}, {})}},
        {"a whole equation divides by nothing", "a/", false, {frac({var(U'a')}, {})}},
        {"script with no base", "^2", false, {sup({}, {num("2")})}},
        {"unclosed bracket", "(a", false, {sym(U'('), var(U'a')}},
        {"stray closer", "a)b", false, {var(U'a'), sym(U')'), var(U'b')}},
        {"operand runs to the end",
         "x^(a+b",
         false,
         {sup({var(U'x')}, {var(U'a'), sym(U'+'), var(U'b')})}},
        {"typing keeps an unclosed operand plain",
         "x^(a",
         true,
         {var(U'x'), sym(U'^'), sym(U'('), var(U'a')}},
        {"bracket pairs",
         "[x]\u27E8y\u27E9{z}",
         false,
         {obj(kind::DELIMITERS, {U'[', U']'}, {{var(U'x')}}),
          obj(kind::DELIMITERS, {0x27E8, 0x27E9}, {{var(U'y')}}),
          obj(kind::DELIMITERS, {U'{', U'}'}, {{var(U'z')}})}},
        {"parenthesised base",
         "(a+b)^2",
         false,
         {sup({parens({var(U'a'), sym(U'+'), var(U'b')})}, {num("2")})}},
        {"function call",
         "f(x)=x^2+1",
         false,
         {var(U'f'), parens({var(U'x')}), sym(U'='), sup({var(U'x')}, {num("2")}), sym(U'+'),
          num("1")}},
        {"operand in brackets", "e^(i\\pi)", false, {sup({var(U'e')}, {var(U'i'), var(0x03C0)})}},
        {"invisible grouping",
         "a\u3016b+c\u3017d",
         false,
         {var(U'a'), var(U'b'), sym(U'+'), var(U'c'), var(U'd')}},
        {"grouping keeps numbers apart", "1\u30162\u3017", false, {num("1"), num("2")}},
        {"grouping keeps names apart", "sin\u3016cos\u3017", false, {txt("sin"), txt("cos")}},
        {"radical with a degree",
         "\u221A(3&x)",
         false,
         {obj(kind::RADICAL, {0x221A}, {{num("3")}, {var(U'x')}})}},
        {"square root",
         "\\sqrt x+1",
         false,
         {obj(kind::RADICAL, {0x221A}, {{}, {var(U'x')}}), sym(U'+'), num("1")}},
        {"square root of a bracket",
         "\u221A(x+1)",
         false,
         {obj(kind::RADICAL, {0x221A}, {{}, {var(U'x'), sym(U'+'), num("1")}})}},
        {"degree of two digits",
         "\u221A(12&x)",
         false,
         {obj(kind::RADICAL, {0x221A}, {{num("12")}, {var(U'x')}})}},
        {"cube and fourth roots",
         "\u221B8\u221Cy",
         false,
         {obj(kind::RADICAL, {0x221A}, {{num("3")}, {num("8")}}),
          obj(kind::RADICAL, {0x221A}, {{num("4")}, {var(U'y')}})}},
        {"matrix filled up",
         "\u25A0(1&2@3)",
         false,
         {obj(kind::MATRIX, {0x25A0}, {{num("1")}, {num("2")}, {num("3")}, {}}, 2)}},
        {"equation array",
         "\u2588(a=1@b=2)",
         false,
         {obj(kind::EQUATION_ARRAY, {0x2588},
              {{var(U'a'), sym(U'='), num("1")}, {var(U'b'), sym(U'='), num("2")}}, 1)}},
        {"ampersand in an equation array",
         "\u2588(a&=1)",
         false,
         {obj(kind::EQUATION_ARRAY, {0x2588}, {{var(U'a'), sym(U'&'), sym(U'='), num("1")}}, 1)}},
        {"sum with limits and body",
         "\u2211_(i=1)^n\u2592i",
         false,
         {obj(kind::NARY, {0x2211}, {{var(U'i'), sym(U'='), num("1")}, {var(U'n')}, {var(U'i')}})}},
        {"integral with a grouped body",
         "\\int_0^1\\naryand\u3016x dx\u3017",
         false,
         {obj(kind::NARY, {0x222B},
              {{num("0")}, {num("1")}, {var(U'x'), sym(U' '), var(U'd'), var(U'x')}})}},
        {"body after a space runs on",
         "\u2211_i x_i+1",
         false,
         {obj(kind::NARY, {0x2211},
              {{var(U'i')}, {}, {sub({var(U'x')}, {var(U'i')}), sym(U'+'), num("1")}})}},
        {"typing an operator's empty limit", "\u2211_", true, {sym(0x2211), sym(U'_')}},
        {"operator alone is a symbol", "\u2211x", false, {sym(0x2211), var(U'x')}},
        {"accent", "x\u0302", false, {obj(kind::ACCENT, {0x0302}, {{var(U'x')}})}},
        {"accent after a space takes the element before it",
         "a x \\vec y",
         false,
         {var(U'a'), sym(U' '), obj(kind::ACCENT, {0x20D7}, {{var(U'x')}}), var(U'y')}},
        {"box, boxed formula, overbar",
         "\u25A1x+\u25ADy+\u00AFz",
         false,
         {obj(kind::BOX, {0x25A1}, {{var(U'x')}}), sym(U'+'),
          obj(kind::BOXED_FORMULA, {0x25AD}, {{var(U'y')}}), sym(U'+'),
          obj(kind::OVERBAR, {0x00AF}, {{var(U'z')}})}},
        {"typing an empty box", "\u25A1", true, {sym(0x25A1)}},
        {"limits above and below",
         "x\u2534n+y\u252C0",
         false,
         {obj(kind::UPPER_LIMIT, {0x2534}, {{var(U'x')}, {var(U'n')}}), sym(U'+'),
          obj(kind::LOWER_LIMIT, {0x252C}, {{var(U'y')}, {num("0")}})}},
        {"greek letters", "\\alpha+\\Omega", false, {var(0x03B1), sym(U'+'), var(0x03A9)}},
        {"italic letters read plain", "\U0001D465\u210E", false, {var(U'x'), var(U'h')}},
        {"unknown backslash word",
         "\\Alpha",
         false,
         {sym(U'\\'), var(U'A'), var(U'l'), var(U'p'), var(U'h'), var(U'a')}},
    };
    // The vector is built on the first call and lives until the program ends, so the loops in both
    // tests may hold the returned reference.
    return cases;
}

// Compares whole trees, so kind, characters and arguments must agree at each level. A mismatch is
// reported with the case name and the loop goes on to the next case.
TEST(LinearRead, BuildsTheTreeOfEveryConstruct) {
    for (const ReadCase& c : read_cases()) {
        const Sequence read_back = read(c.input, c.typing);
        EXPECT_EQ(read_back, c.expected) << c.name << ": " << math::debug(read_back);
    }
}

// The calls share parser.position and depend on their order. sequence reads a, + and b and stops
// in front of the bracket without consuming it, which leaves the position at 3. factor then takes
// the bracket as a plain symbol, operand takes c, and a further operand at the end of the text
// gives an empty sequence instead of failing.
TEST(LinearRead, ParserStopsAtItsStopCharacters) {
    Parser parser(expand("a+b)c"), false);
    EXPECT_EQ(parser.sequence({U')'}), (Sequence{var(U'a'), sym(U'+'), var(U'b')}));
    EXPECT_EQ(parser.position, 3u);
    EXPECT_EQ(parser.factor(), sym(U')'));
    EXPECT_EQ(parser.operand(), Sequence{var(U'c')});
    EXPECT_EQ(parser.operand(), Sequence{});
}

// Starts from the expected tree, not from the input text, so a failure here lies in the writer or
// in reading its output. Each text is read with the case's own typing flag: a bare caret would
// turn into a superscript if it were read as a whole equation.
TEST(LinearRoundTrip, EveryReadTreeWritesAndReadsBack) {
    for (const ReadCase& c : read_cases()) {
        std::string text;
        ASSERT_TRUE(write(c.expected, text)) << c.name;
        // Both sides are brought to italic letters first. A plain alpha is written italic and
        // reads back italic, so a direct comparison would fail for the Greek case.
        EXPECT_EQ(italicised(read(text, c.typing)), italicised(c.expected))
            << c.name << ": wrote " << text;
    }
}

// Characters that the linear form reads as syntax wherever they stand.
bool is_reserved(char32_t c) {
    // The list and the range below must cover the syntax characters among the generator's pieces.
    // A new syntax piece needs an entry here too, or the round-trip test may fail on a tree in
    // which it stands as a plain symbol.
    const std::u32string reserved =
        U"()[]{}\u27E8\u27E9\u3016\u3017/^_&@\u00A0\u00AF\u2211\u221A\u221B\u221C\u252C\u2534"
        U"\u2588\u2592\u25A0\u25A1\u25AD";
    // The range covers combining marks such as U+0302, which the reader takes as accents on the
    // element before them.
    return reserved.find(c) != std::u32string::npos || (c >= 0x0300 && c <= 0x036F);
}

// What the linear form has no way to say: a syntax character read as a plain symbol, and an
// accent over a space (the reader always gives an accent the element before the space).
bool has_no_linear_form(const Sequence& sequence) {
    for (const Math& element : sequence) {
        // Goes by the character alone, so it also leaves out some trees that would survive, such
        // as the unclosed bracket "(a" among the read cases.
        if (const auto* symbol = element.get<Symbol>(); symbol && is_reserved(symbol->character)) {
            return true;
        }
        const auto* o = element.get<Object>();
        if (o == nullptr) continue;
        // Matches an accent over any single symbol, a space being one of them. An accent over
        // nothing, or over several elements, goes on to the argument check below.
        if (o->kind == kind::ACCENT && o->arguments.size() == 1 && o->arguments[0].size() == 1 &&
            o->arguments[0][0].get<Symbol>() != nullptr) {
            return true;
        }
        // One such element at any depth rules out the whole tree, because it is written and
        // compared as a whole.
        for (const Sequence& argument : o->arguments) {
            if (has_no_linear_form(argument)) return true;
        }
    }
    return false;
}

// Strings together one to eight pieces, reads the result as a whole equation and demands that the
// tree survive writing and reading. Unbalanced brackets and operators without operands come up
// often, which the hand-written cases cover only singly.
TEST(LinearRoundTrip, TreesReadFromGeneratedTextWriteAndReadBack) {
    const char* pieces[] = {
        "x",      "y",      "2",      "3",      "sin",    "lim",     "+",       "=",
        " ",      "/",      "^",      "_",      "(",      ")",       "[",       "]",
        "\u221A", "\u221B", "\u2211", "\u2592", "\u0302", "\u25A0(", "\u2588(", "&",
        "@",      "\u3016", "\u3017", "\u25A1", "\u00AF", "\u2534",  "\u252C",  "\\alpha",
    };
    // The standard fixes the output of mt19937 for a given seed, so each run tests the same texts.
    // Adding, removing or reordering pieces changes which texts come up.
    std::mt19937 random(20261216);
    std::size_t checked = 0;
    for (int n = 0; n < 20000; ++n) {
        std::string input;
        // The length is drawn once, in the loop's initialiser, before the pieces are drawn. Plain
        // remainders keep the draws the same everywhere, while the results of
        // std::uniform_int_distribution differ between standard libraries.
        for (std::uint32_t i = 0, length = 1 + random() % 8; i < length; ++i) {
            input += pieces[random() % std::size(pieces)];
        }
        const Sequence tree = read(input, false);
        if (has_no_linear_form(tree)) continue;
        ++checked;
        std::string text;
        ASSERT_TRUE(write(tree, text)) << input;
        ASSERT_EQ(italicised(read(text, false)), italicised(tree))
            << input << " wrote " << text << ": " << math::debug(tree);
    }
    // Keeps the test from passing with little tested: if the filter skipped nearly everything, the
    // loop would check almost nothing. More than a quarter of the 20000 texts must get past it.
    EXPECT_GT(checked, 5000u);
}

// Grouping signs (U+3016 and U+3017) and doubled spaces appear where the plain form would read as
// another tree. 1/2x would pull x into the denominator, so a fraction before a letter is grouped,
// and x^23 would make 23 the script, so a 3 that follows x^2 is grouped. The reader swallows one
// space after a fraction, so a stored space there is written as two. After an operator's body the
// space is kept, and one is enough.
TEST(LinearWrite, WritesTheLinearForm) {
    // Trees as a stored equation may hold them; the last field tells whether the linear form can
    // say all of it (missing symbols and columns come back as the reader fills them in).
    const struct {
        const char* name;
        Sequence tree;
        const char* expected;
        // Entries that leave this out are also read back. It is false where the writer fills a
        // gap, as with an operator without a symbol: that is written as a sum sign and would come
        // back holding one.
        bool reads_back = true;
    } cases[] = {
        {"space after a fraction is doubled",
         {frac({num("1")}, {num("2")}), sym(U' '), var(U'x')},
         "1/2  \U0001D465"},
        {"radical of degree three",
         {obj(kind::RADICAL, {0x221A}, {{num("3")}, {var(U'x')}})},
         "\u221B\U0001D465"},
        {"matrix",
         {obj(kind::MATRIX, {0x25A0}, {{num("1")}, {num("2")}, {num("3")}, {}}, 2)},
         "\u25A0(1&2@3&)"},
        {"accent", {obj(kind::ACCENT, {0x0302}, {{var(U'x')}})}, "\U0001D465\u00A0\u0302"},
        {"sum",
         {obj(kind::NARY, {0x2211}, {{var(U'i'), sym(U'='), num("1")}, {var(U'n')}, {var(U'i')}})},
         "\u2211_(\U0001D456=1)^\U0001D45B\u2592\U0001D456"},
        {"operator without symbol",
         {obj(kind::NARY, {}, {{}, {}, {num("2"), var(U'k')}})},
         "\u2211\u2592\u30162\U0001D458\u3017",
         false},
        {"parts bracketed",
         {frac({var(U'a'), sym(U'+'), var(U'b')}, {parens({num("2")})})},
         "(\U0001D44E+\U0001D44F)/((2))"},
        {"lower limit of a name",
         {obj(kind::LOWER_LIMIT, {U'_'}, {{txt("lim")}, {var(U'n')}})},
         "lim_\U0001D45B"},
        {"lower limit mark",
         {obj(kind::LOWER_LIMIT, {0x252C}, {{var(U'x')}, {num("0")}})},
         "\U0001D465\u252C0"},
        {"delimiters without symbols",
         {obj(kind::DELIMITERS, {}, {{var(U'x')}})},
         "(\U0001D465)",
         false},
        {"box of a sum",
         {obj(kind::BOX, {0x25A1}, {{var(U'a'), sym(U'+'), num("1")}})},
         "\u25A1(\U0001D44E+1)"},
        {"empty sequence", {}, ""},
        {"equation array",
         {obj(kind::EQUATION_ARRAY, {0x2588}, {{num("1")}, {}})},
         "\u2588(1@)",
         false},
        {"matrix of no columns",
         {obj(kind::MATRIX, {0x25A0}, {{num("1")}, {num("2")}}, 0)},
         "\u25A0(1@2)",
         false},
        // The forms below differ from the plain rules so that they read back the same.
        {"bracketed base stays one bracket",
         {sup({parens({var(U'a'), sym(U'+'), var(U'b')})}, {num("2")})},
         "(\U0001D44E+\U0001D44F)^2"},
        {"fraction before a letter is grouped",
         {frac({num("1")}, {num("2")}), var(U'x')},
         "\u30161/2\u3017\U0001D465"},
        {"fraction after a letter is grouped",
         {var(U'x'), frac({num("1")}, {num("2")})},
         "\U0001D465\u30161/2\u3017"},
        {"empty base is grouped", {var(U'a'), sup({}, {num("2")})}, "\U0001D44E\u3016^2\u3017"},
        {"digits after a script are grouped",
         {sup({var(U'x')}, {num("2")}), num("3")},
         "\U0001D465^2\u30163\u3017"},
        {"space after an operator is single",
         {obj(kind::NARY, {0x2211}, {{}, {}, {var(U'k')}}), sym(U' '), var(U'x')},
         "\u2211\u2592\U0001D458 \U0001D465"},
        {"subscripted base is grouped",
         {sup({sub({var(U'x')}, {var(U'i')})}, {num("2")})},
         "\u3016\U0001D465_\U0001D456\u3017^2"},
        {"accent without a base as a base stays grouped",
         {var(U'a'), sup({obj(kind::ACCENT, {0x0302}, {{}})}, {num("2")})},
         "\U0001D44E\u3016\u3016\u00A0\u0302\u3017\u3017^2"},
        {"denominator with a grouped base is bracketed",
         {frac({num("1")}, {sup({frac({var(U'a')}, {var(U'b')})}, {num("2")})})},
         "1/(\u3016\U0001D44E/\U0001D44F\u3017^2)"},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_TRUE(write(c.tree, text)) << c.name;
        EXPECT_EQ(text, c.expected) << c.name;
        // The trees compare without italicised because their letters are all Latin, and italic
        // Latin letters read back plain. A Greek letter in this table would need both sides
        // converted.
        if (c.reads_back) {
            EXPECT_EQ(read(text, false), c.tree)
                << c.name << ": " << math::debug(read(text, false));
        }
    }
}

// The writer reports failure when the kind is unknown or the arguments do not fit it. Missing
// symbols are not treated alike: an accent without its mark is refused, while delimiters and
// operators get a default in the table above. A matrix built without a column count is refused
// too, though a count of 0 is written as one column.
TEST(LinearWrite, RefusesObjectsWithoutALinearForm) {
    const struct {
        const char* name;
        Math tree;
    } cases[] = {
        {"unknown kind", obj(14, {U'x'}, {{var(U'x')}})},
        {"fraction of three", obj(kind::FRACTION, {U'/'}, {{}, {}, {}})},
        {"accent without mark", obj(kind::ACCENT, {}, {{var(U'x')}})},
        {"box with another symbol", obj(kind::BOX, {U'x'}, {{var(U'x')}})},
        {"overbar of two", obj(kind::OVERBAR, {0x00AF}, {{}, {}})},
        {"matrix without columns", obj(kind::MATRIX, {0x25A0}, {{num("1")}})},
        {"operator of two", obj(kind::NARY, {0x2211}, {{}, {}})},
        {"radical of one", obj(kind::RADICAL, {0x221A}, {{}})},
        {"scripts of one", obj(kind::SUBSCRIPT_SUPERSCRIPT, {U'_'}, {{}, {}})},
        {"refusal deep inside", sup({var(U'x')}, {frac({num("1")}, {obj(99, {}, {{}})})})},
    };
    for (const auto& c : cases) {
        std::string text;
        // The refused object follows a valid letter, so its failure has to end a sequence that has
        // already begun. The last case does the same from within a denominator inside a script.
        EXPECT_FALSE(write({var(U'a'), c.tree}, text)) << c.name << ": " << text;
    }
    std::string text;
    EXPECT_FALSE(argument({obj(99, {}, {{}})}, text));
    // Emptied so that part starts fresh, whatever the refused call left behind.
    text.clear();
    EXPECT_FALSE(part({obj(99, {}, {{}})}, text));
}

// argument and part differ in two rows. Letters side by side and a scripted letter need brackets
// as an argument, but not as part of a fraction, where the reader runs over letters and scripts by
// itself. Content that is itself in parentheses gets a second pair, because the reader takes one
// pair off an operand. Square brackets and radicals stand alone in both, and empty content is
// written as ().
TEST(LinearWrite, ArgumentsAndPartsBracketWhereTheyMust) {
    const struct {
        Sequence tree;
        const char* argument;
        const char* part;
    } cases[] = {
        {{var(U'x')}, "\U0001D465", "\U0001D465"},
        {{}, "()", "()"},
        {{sym(U'+')}, "(+)", "(+)"},
        {{var(U'a'), var(U'b')}, "(\U0001D44E\U0001D44F)", "\U0001D44E\U0001D44F"},
        {{parens({var(U'x')})}, "((\U0001D465))", "((\U0001D465))"},
        {{obj(kind::DELIMITERS, {U'[', U']'}, {{var(U'x')}})}, "[\U0001D465]", "[\U0001D465]"},
        {{sup({var(U'x')}, {num("2")})}, "(\U0001D465^2)", "\U0001D465^2"},
        {{frac({num("1")}, {num("2")})}, "(1/2)", "(1/2)"},
        {{obj(kind::ACCENT, {0x0302}, {{var(U'x')}})},
         "(\U0001D465\u00A0\u0302)",
         "(\U0001D465\u00A0\u0302)"},
        {{obj(kind::RADICAL, {0x221A}, {{}, {num("2")}})}, "\u221A2", "\u221A2"},
    };
    for (const auto& c : cases) {
        std::string text;
        ASSERT_TRUE(argument(c.tree, text));
        EXPECT_EQ(text, c.argument) << math::debug(c.tree);
        // The same string serves both calls, so it is emptied for part's text to be compared
        // alone.
        text.clear();
        ASSERT_TRUE(part(c.tree, text));
        EXPECT_EQ(text, c.part) << math::debug(c.tree);
    }
}

// The tree does not survive here: a name the reader does not know is written as its letters, and
// three variables come back in place of one text.
TEST(LinearWrite, TextThatIsNoFunctionNameReadsBackAsLetters) {
    EXPECT_EQ(read(written({txt("abc")}), false), (Sequence{var(U'a'), var(U'b'), var(U'c')}));
}

// Parentheses come off only when they are the whole sequence and hold exactly one argument, and
// then only the outer pair, so ((x)) becomes (x). A following element, square brackets, a second
// argument or an empty sequence leave the input unchanged.
TEST(LinearStripped, RemovesOnlyOnePairOfParentheses) {
    EXPECT_EQ(stripped({parens({parens({var(U'x')})})}), (Sequence{parens({var(U'x')})}));
    const Sequence kept[] = {
        {parens({var(U'x')}), var(U'y')},
        {obj(kind::DELIMITERS, {U'[', U']'}, {{var(U'x')}})},
        {obj(kind::DELIMITERS, {U'(', U')'}, {{var(U'x')}, {}})},
        {},
    };
    for (const Sequence& sequence : kept) EXPECT_EQ(stripped(sequence), sequence);
}

// Nested `count` times around x: open + "x" + close.
std::string nest(const std::string& open, const std::string& close, std::size_t count) {
    // Either string may be empty, which gives unclosed or chained input: an empty open with "^2"
    // as close and a count of 2 makes x^2^2.
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += open;
    text += "x";
    for (std::size_t i = 0; i < count; ++i) text += close;
    return text;
}

// Each input must be read in bounded time into a tree that is not empty, stays within MAX_DEPTH
// and can be stored. The operators that fall back are nested only 60 deep, yet a reader that read
// the inner text twice at each level would need 2^60 steps.
TEST(LinearBounds, DeepOrHostileInputStaysWithinTheNestingBound) {
    const struct {
        const char* name;
        std::string input;
        bool typing;
    } cases[] = {
        {"nested brackets", nest("(", ")", 3000), false},
        {"nested grouping", nest("\u3016", "\u3017", 3000), false},
        {"nested radicals", nest("\u221A(", ")", 2000), false},
        {"nested boxes", nest("\u25A1", "", 3000), false},
        {"unclosed brackets", nest("(", "", 3000), false},
        {"unclosed brackets, typing", nest("(", "", 3000), true},
        {"unclosed operands, typing", nest("x^(", "", 2000), true},
        {"chained scripts", nest("", "^2", 3000), false},
        {"chained fractions", nest("", "/2", 3000), false},
        {"chained accents", nest("", "\u0302", 3000), false},
        {"operators falling back", nest("\u2211^(", ")_()", 60), true},
        {"matrices", nest("\u25A0(", "&1)", 2000), false},
        {"one long run of letters", std::string(100000, 'a') + "sinh", false},
    };
    for (const auto& c : cases) {
        // steady_clock never runs backwards, so a change of the system time cannot upset the
        // measurement.
        const auto start = std::chrono::steady_clock::now();
        const Sequence tree = read(c.input, c.typing);
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The limit is wide enough for slow machines and catches runaway growth, not small
        // slowdowns.
        EXPECT_LT(seconds, 20.0) << c.name;
        EXPECT_LE(math::depth(tree), math::MAX_DEPTH) << c.name;
        EXPECT_FALSE(tree.empty()) << c.name;
        // Whatever was read can be stored and read again.
        const auto stored = Math::parse(Math::paragraph(tree, {}));
        // gtest evaluates the streamed message only when the assertion fails, so error() is not
        // called on a result that holds a value.
        ASSERT_TRUE(stored.has_value()) << c.name << ": " << stored.error();
    }
}

// Builds two trees exactly MAX_DEPTH levels deep, one through the base of scripts and one through
// brackets, and expects both back unchanged. This fixes the bound as inclusive for the reader and
// the writer.
TEST(LinearBounds, TreesAtTheBoundWriteAndReadBack) {
    Sequence chain{var(U'x')};
    Sequence brackets{var(U'x')};
    for (std::size_t i = 0; i < math::MAX_DEPTH; ++i) {
        // The old tree is moved into the new outer level before the variable is assigned again, so
        // no level is copied.
        chain = {sup(std::move(chain), {num("2")})};
        brackets = {parens(std::move(brackets))};
    }
    for (const Sequence* tree : {&chain, &brackets}) {
        std::string text;
        ASSERT_TRUE(write(*tree, text));
        EXPECT_EQ(read(text, false), *tree);
    }
    // One level more than the bound cannot come back whole, but reading it stays bounded.
    const Sequence deeper{parens(brackets)};
    // The writer still has to accept one level too many, since written expects success. The reader
    // must then use the full depth, neither exceeding it nor giving up early.
    EXPECT_EQ(math::depth(read(written(deeper), false)), math::MAX_DEPTH);
}

}  // namespace
}  // namespace onestore::page::linear
