/*
 * Converts equations between paragraph text and a tree of Math elements. In the text, marker
 * characters open an object, separate its arguments and close it, while the format of the opening
 * marker's run tells the object's kind, symbols and columns. Parsing keeps a stack of open objects
 * beside a stack of unfinished sequences; writing recurses through the tree into a flat list of
 * runs, which then receive their formats and become a paragraph. The rest measures nesting and
 * prints trees for debugging.
 */
#include "onestore/page/math/math.hpp"

#include "onestore/vocabulary/kinds/model.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <sstream>
#include <utility>

#include "base/unicode/unicode.hpp"

namespace onestore::page::math {
namespace {

using store::Error;
using store::ModelKind;

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}
bool is_ascii_letter(char32_t c) {
    return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

// The format of the span that holds the byte just before `end`: the run of the character that
// ends there.
const document::Format* format_before(const text::Paragraph& paragraph, std::uint64_t end) {
    // The search needs spans ordered by their end. With spans ending at 3 and 7, an `end` of 3
    // finds the first and 4 the second; an `end` past the last span finds none and gives null.
    const auto it = std::lower_bound(
        paragraph.spans.begin(), paragraph.spans.end(), end,
        [](const text::Span& span, std::uint64_t offset) { return span.end < offset; });
    if (it == paragraph.spans.end()) return nullptr;
    return &*it->format;
}

// Run data that names only a kind, with no argument count, columns or symbols.
document::MathObject plain_data(std::uint32_t kind) {
    return {kind, std::nullopt, std::nullopt, {}};
}

void append_character(std::string& out, char32_t c) {
    base::unicode::append_utf8(out, c);
}

// Printable ASCII appears in quotes and the rest as a code with at least four hexadecimal digits,
// such as U+03B1, so that control characters stay visible.
void debug_character(std::ostream& out, char32_t c) {
    if (c >= 0x20 && c < 0x7F) {
        out << '\'' << static_cast<char>(c) << '\'';
    } else {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
        out << buffer;
    }
}

// Declared ahead because sequences and elements print each other recursively.
void debug_sequence(std::ostream& out, const Sequence& sequence);

void debug_math(std::ostream& out, const Math& math) {
    if (const auto* v = math.get<Variable>()) {
        out << "Variable(";
        debug_character(out, v->character);
        out << ')';
    } else if (const auto* t = math.get<Text>()) {
        out << "Text(\"" << t->text << "\")";
    } else if (const auto* n = math.get<Number>()) {
        out << "Number(\"" << n->digits << "\")";
    } else if (const auto* s = math.get<Symbol>()) {
        out << "Symbol(";
        debug_character(out, s->character);
        out << ')';
    } else if (const auto* o = math.get<Object>()) {
        out << "Object { kind: " << o->kind << ", symbols: [";
        for (std::size_t i = 0; i < o->symbols.size(); ++i) {
            if (i > 0) out << ", ";
            debug_character(out, o->symbols[i]);
        }
        out << "], columns: ";
        if (o->columns) {
            // Widened so that a narrow column type prints as a number, not as a character.
            out << "Some(" << unsigned{*o->columns} << ')';
        } else {
            out << "None";
        }
        out << ", arguments: [";
        for (std::size_t i = 0; i < o->arguments.size(); ++i) {
            if (i > 0) out << ", ";
            debug_sequence(out, o->arguments[i]);
        }
        out << "] }";
    }
}

void debug_sequence(std::ostream& out, const Sequence& sequence) {
    out << '[';
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        if (i > 0) out << ", ";
        debug_math(out, sequence[i]);
    }
    out << ']';
}

}  // namespace

char32_t italic(char32_t c) {
    // Must come before the range test below: "h" would land on U+1D455, which Unicode leaves
    // unassigned because the italic h already exists as U+210E.
    if (c == U'h') return 0x210E;
    if (c >= U'A' && c <= U'Z') return 0x1D434 + (c - U'A');
    if (c >= U'a' && c <= U'z') return 0x1D44E + (c - U'a');
    if (c >= 0x03B1 && c <= 0x03C9) return 0x1D6FC + (c - 0x03B1);
    return c;
}

// Turns mathematical italic Latin letters back into ASCII, for example U+1D44F into "b", with
// U+210E handled apart because it lies outside the italic block. Other characters come back
// unchanged.
char32_t upright(char32_t c) {
    if (c == 0x210E) return U'h';
    if (c >= 0x1D434 && c <= 0x1D44D) return U'A' + (c - 0x1D434);
    if (c >= 0x1D44E && c <= 0x1D467) return U'a' + (c - 0x1D44E);
    return c;
}

std::expected<Sequence, store::Error> Math::parse(const text::Paragraph& paragraph) {
    const std::string& text = paragraph.text;
    // `sequences` holds one entry more than `objects`: the top level first, then the argument
    // being read for each open object. Its back is therefore where new elements go, and it is
    // never empty.
    std::vector<Sequence> sequences(1);
    std::vector<Object> objects;
    std::string letters;
    std::string digits;
    // Counts UTF-16 units, two for a character above U+FFFF, whereas `at` counts UTF-8 bytes. Only
    // the 32-bit limit check at an object start uses it.
    std::uint64_t offset = 0;

    // Letters and digits collect until a different sort of character arrives, so "ab12" becomes
    // Text "ab" and then Number "12". At most one of the two buffers holds anything between
    // characters, which keeps the elements in text order.
    const auto end_letters = [&] {
        if (letters.empty()) return;
        sequences.back().push_back(Math{Text{std::move(letters)}});
        letters.clear();
    };
    const auto end_digits = [&] {
        if (digits.empty()) return;
        sequences.back().push_back(Math{Number{std::move(digits)}});
        digits.clear();
    };

    std::size_t at = 0;
    while (at < text.size()) {
        const char32_t c = base::unicode::decode_utf8(text, at);
        const std::uint64_t width = c > 0xFFFF ? 2 : 1;
        if (is_digit(c)) {
            end_letters();
            digits += static_cast<char>(c);
        } else {
            end_digits();
            if (is_ascii_letter(c)) {
                letters += static_cast<char>(c);
            } else {
                end_letters();
                if (c == OBJECT_START) {
                    // `at` already stands past the marker, so the lookup finds the span that holds
                    // the marker itself. Beyond the 32-bit range no lookup is made and the object
                    // is refused like one without data.
                    const document::Format* format =
                        offset + 1 > std::numeric_limits<std::uint32_t>::max()
                            ? nullptr
                            : format_before(paragraph, at);
                    if (format == nullptr || !format->math_object) {
                        return std::unexpected(Error{ModelKind::EquationObjectHasNoRunData, 0});
                    }
                    // Tested before the push, so at most MAX_DEPTH objects are open at once.
                    if (objects.size() == MAX_DEPTH) {
                        return std::unexpected(Error{ModelKind::EquationsAreNestedTooDeeply, 0});
                    }
                    const document::MathObject& data = *format->math_object;
                    // The argument count stored in the format is not consulted; the arguments come
                    // from the separators that follow.
                    objects.push_back(Object{data.symbols, {}, data.kind, data.columns});
                    sequences.emplace_back();
                } else if (c == ARGUMENT_SEPARATOR) {
                    if (objects.empty()) {
                        return std::unexpected(
                            Error{ModelKind::EquationArgumentSeparatorHasNoObject, 0});
                    }
                    // The finished argument moves into the innermost open object, and an empty
                    // sequence takes its place for the next one. Two separators in a row thus give
                    // an empty argument.
                    objects.back().arguments.push_back(std::move(sequences.back()));
                    sequences.back() = Sequence{};
                } else if (c == OBJECT_END) {
                    if (objects.empty()) {
                        return std::unexpected(
                            Error{ModelKind::EquationObjectEndsBeforeItStarts, 0});
                    }
                    // The end marker also closes the last argument. The argument's sequence must
                    // be popped before the object is added, so that the back is the parent
                    // sequence; an object closed at once gets one empty argument.
                    objects.back().arguments.push_back(std::move(sequences.back()));
                    sequences.pop_back();
                    sequences.back().push_back(Math{std::move(objects.back())});
                    objects.pop_back();
                } else if (base::unicode::is_white_space(c)) {
                    // Tabs, no-break spaces and other white space all read as a plain space.
                    sequences.back().push_back(Math{Symbol{U' '}});
                } else if (base::unicode::is_alphabetic(c)) {
                    // ASCII letters were taken as Text above, so variables come from italic
                    // letters and other non-ASCII letters: U+1D465 becomes the variable "x".
                    sequences.back().push_back(Math{Variable{upright(c)}});
                } else {
                    sequences.back().push_back(Math{Symbol{c}});
                }
            }
        }
        offset += width;
    }
    end_letters();
    end_digits();
    if (!objects.empty()) return std::unexpected(Error{ModelKind::EquationObjectNeverEnds, 0});
    return std::move(sequences.front());
}

// Starts from the surrounding format, so settings not named here carry over, while hidden and
// hyperlink settings are cleared.
document::Format style(const document::Format& base) {
    document::Format format = base;
    format.font = "Cambria Math";
    format.italic = true;
    format.hidden = false;
    format.hyperlink = false;
    format.hyperlink_label.reset();
    format.math = true;
    format.embedded_object = true;
    format.language = 0x1007F;
    return format;
}

// Appends the runs of one sequence, calling itself for each argument. `kind` is that of the
// enclosing object and counts only when `inside` is true. A run marked open may still take a
// marker at its end. An object with arguments x and y gives three runs: the start marker, "x" with
// the separator, and "y" with the end marker.
void write_sequence(const Sequence& sequence, bool inside, std::uint32_t kind,
                    std::vector<Run>& runs) {
    const std::uint32_t content = inside ? kind : OUTSIDE_KIND;
    std::string buffer;
    // Neighbouring variables, numbers and symbols share one run; Text and objects flush first, so
    // that order is kept and upright text gets a run of its own.
    const auto flush = [&] {
        if (buffer.empty()) return;
        runs.push_back(Run{std::move(buffer), plain_data(content), false, true});
        buffer.clear();
    };
    for (const Math& element : sequence) {
        if (const auto* v = element.get<Variable>()) {
            append_character(buffer, italic(v->character));
        } else if (const auto* n = element.get<Number>()) {
            buffer += n->digits;
        } else if (const auto* s = element.get<Symbol>()) {
            append_character(buffer, s->character);
        } else if (const auto* t = element.get<Text>()) {
            flush();
            if (!t->text.empty()) runs.push_back(Run{t->text, plain_data(content), true, true});
        } else if (const auto* o = element.get<Object>()) {
            flush();
            std::string start;
            append_character(start, OBJECT_START);
            const auto count = static_cast<std::uint32_t>(o->arguments.size());
            runs.push_back(
                Run{std::move(start), {o->kind, count, o->columns, o->symbols}, false, false});
            // An object without arguments still needs its end marker to read back; it then
            // reads as one empty argument.
            const std::size_t arguments = std::max<std::size_t>(o->arguments.size(), 1);
            for (std::size_t j = 0; j < arguments; ++j) {
                // Remembered so that the marker of an empty argument cannot join a run written
                // before that argument.
                const std::size_t before = runs.size();
                if (j < o->arguments.size()) write_sequence(o->arguments[j], true, o->kind, runs);
                const char32_t marker = j + 1 == arguments ? OBJECT_END : ARGUMENT_SEPARATOR;
                document::MathObject data = plain_data(o->kind);
                // Each marker carries the index of the argument it ends, except that the first is
                // left unset: three arguments give none, 1 and 2.
                if (j > 0) data.arguments = static_cast<std::uint32_t>(j);
                // Only an italic run just written for this argument takes the marker. Upright text
                // would make the marker upright too, and a run that already ends in a marker, such
                // as that of a nested object, is closed.
                if (runs.size() > before && runs.back().open && !runs.back().upright) {
                    append_character(runs.back().text, marker);
                    // The whole joined run takes the marker's data, so its characters carry the
                    // argument index as well.
                    runs.back().data = std::move(data);
                    runs.back().open = false;
                } else {
                    std::string text;
                    append_character(text, marker);
                    runs.push_back(Run{std::move(text), std::move(data), false, false});
                }
            }
        }
    }
    flush();
}

// The kind passed as 0 has no effect at the top level, where runs carry OUTSIDE_KIND. The runs
// differ in format only by their object data and by italic being off for upright text.
text::Paragraph Math::paragraph(const Sequence& sequence, const document::Format& base) {
    const document::Format format = style(base);
    std::vector<Run> runs;
    write_sequence(sequence, false, 0, runs);
    std::vector<text::Run> pairs;
    pairs.reserve(runs.size());
    for (Run& run : runs) {
        document::Format run_format = format;
        run_format.math_object = std::move(run.data);
        if (run.upright) run_format.italic = false;
        pairs.push_back(text::Run{std::move(run.text), std::move(run_format)});
    }
    return text::Paragraph::from_runs(std::move(pairs));
}

Math Math::clone() const {
    return *this;
}

// Plain elements add nothing, an object counts one more than its deepest argument, and neighbours
// do not add up: a fraction inside a fraction gives 2, two side by side give 1.
std::size_t depth(const Sequence& sequence) {
    std::size_t deepest = 0;
    for (const Math& element : sequence) {
        const auto* object = element.get<Object>();
        if (object == nullptr) continue;
        std::size_t inner = 0;
        for (const Sequence& argument : object->arguments) inner = std::max(inner, depth(argument));
        deepest = std::max(deepest, inner + 1);
    }
    return deepest;
}

std::string Math::debug() const {
    std::ostringstream out;
    debug_math(out, *this);
    return out.str();
}

std::string debug(const Sequence& sequence) {
    std::ostringstream out;
    debug_sequence(out, sequence);
    return out.str();
}

std::ostream& operator<<(std::ostream& out, const Math& math) {
    debug_math(out, math);
    return out;
}

}  // namespace onestore::page::math
