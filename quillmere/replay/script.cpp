/*
 * Turns the text of a replay script into a list of steps and waits, or into the error of the first
 * line it cannot read. parse_replay cuts out trimmed lines, splits the command word from its
 * argument at the first space, and asks sort_of whether the word is allowed in that form. It keeps
 * batches itself and hands the other commands to make, which builds an event, a step or a wait.
 * Errors go back up as std::expected values worded by fault. SettleChannel stands apart: a counter
 * under a mutex through which settle steps report back to the driver.
 */
#include "quillmere/replay/script.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"

namespace quillmere {

namespace {

// Every sentence of the script reader; "{}" stands for the word it names.
enum class Fault : std::uint8_t {
    UnknownCommand,
    MoveTakes,
    WheelTakes,
    ResizeTakes,
    AccessTakes,
    UnknownAction,
    SelectTakes,
    SetValueTakes,
    UnknownModifier,
    UnknownAppearance,
    UnknownSplit,
    BatchesCannotNest,
    NoBatchOpen,
    BatchTakesOnlyInput,
    BatchMissingEnd,
    FloatEmpty,
    FloatInvalid,
    IntegerEmpty,
    IntegerInvalid,
    IntegerTooLarge,
    UnknownEscape,
};

// Fault values index this table, so the sentences must stand in the enum's order. The assertion
// below compares the count with the last enumerator; it does not notice two sentences that changed
// places.
constexpr std::array<std::string_view, 21> FAULTS = {
    "Unknown replay command: {}",
    "move takes X Y",
    "wheel takes DX DY",
    "resize takes WIDTH HEIGHT",
    "access takes ACTION LABEL",
    "Unknown accessibility action: {}",
    "access select takes LABEL = START [END]",
    "access set-value takes LABEL = TEXT",
    "Unknown modifier {}",
    "Unknown appearance {}",
    "Unknown split {}",
    "Replay input batches cannot nest",
    "No input batch is open",
    "A replay input batch accepts only input events",
    "Replay input batch is missing end",
    "cannot parse float from empty string",
    "invalid float literal",
    "cannot parse integer from empty string",
    "invalid digit found in string",
    "number too large to fit in target type",
    "clipboard takes only the escapes \\n, \\r, \\t, \\\\ and \\xHH",
};
static_assert(FAULTS.size() == static_cast<std::size_t>(Fault::UnknownEscape) + 1);

// The word replaces the first "{}" once, so braces inside the user's own word stay as typed.
[[nodiscard]] Error fault(Fault which, std::string_view word = {}) {
    std::string text(FAULTS[static_cast<std::size_t>(which)]);
    if (const auto at = text.find("{}"); at != std::string::npos) text.replace(at, 2, word);
    return Error::plain(std::move(text));
}

bool space(char32_t c) {
    return base::unicode::is_white_space(c);
}

// The first byte of the character that ends just before `end`.
std::size_t character_start(std::string_view text, std::size_t end) {
    // Needs end > 0. Continuation bytes have the form 10xxxxxx, so the loop steps back over at
    // most three of them, as a UTF-8 character has up to four bytes. For "a" followed by C2 A0 and
    // end 3 it stops at C2, index 1.
    std::size_t at = end - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80 && end - at < 4) --at;
    return at;
}

// Strips Unicode white space, which includes the carriage return that a CRLF file leaves on a
// line. The result is a view into the same text.
std::string_view trim(std::string_view text) {
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t next = from;
        const char32_t c = base::unicode::decode_utf8(text, next);
        if (!space(c)) break;
        from = next;
    }
    std::size_t to = text.size();
    while (to > from) {
        std::size_t at = character_start(text, to);
        std::size_t past = at;
        const char32_t c = base::unicode::decode_utf8(text, past);
        // If decoding does not end exactly at "to", the bytes there are not one whole character,
        // and they stay in the text.
        if (past != to || !space(c)) break;
        to = at;
    }
    return text.substr(from, to - from);
}

// The argument's words, split at runs of white space.
std::vector<std::string_view> words(std::string_view text) {
    constexpr std::size_t NONE = std::string_view::npos;
    std::vector<std::string_view> out;
    std::size_t word = NONE;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t next = at;
        const char32_t c = base::unicode::decode_utf8(text, next);
        // White space closes an open word; further white space finds none open and adds nothing,
        // so a run of blanks makes no empty words.
        if (space(c) && word != NONE) {
            out.push_back(text.substr(word, at - word));
            word = NONE;
        } else if (!space(c) && word == NONE) {
            word = at;
        }
        at = next;
    }
    if (word != NONE) out.push_back(text.substr(word));
    return out;
}

// A 32-bit float with an optional sign; a value that is not finite is no number here.
[[nodiscard]] std::expected<float, Error> number(std::string_view text) {
    if (text.empty()) return std::unexpected(fault(Fault::FloatEmpty));
    std::string_view digits = text;
    // from_chars takes a minus but no plus, so the plus comes off first. The check after it
    // refuses "+-5", which would otherwise read as -5.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.starts_with('-') && text.starts_with('+')) {
        return std::unexpected(fault(Fault::FloatInvalid));
    }
    float value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be used up, so "3px" fails. "inf" and "nan", which from_chars reads,
    // fail as not finite.
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value)) {
        return std::unexpected(fault(Fault::FloatInvalid));
    }
    return value;
}

[[nodiscard]] std::expected<std::uint64_t, Error> unsigned_number(std::string_view text) {
    if (text.empty()) return std::unexpected(fault(Fault::IntegerEmpty));
    std::string_view digits = text;
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected(fault(Fault::IntegerInvalid));
    std::uint64_t value = 0;
    bool large = false;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(fault(Fault::IntegerInvalid));
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Asks before multiplying whether value * 10 + digit still fits: with value
        // 1844674407370955161 a digit 5 gives exactly UINT64_MAX and passes, while 6 sets the
        // flag. The loop then goes on, so that a later letter is reported as an invalid digit
        // rather than as a number too large.
        if (value > (UINT64_MAX - digit) / 10) large = true;
        value = value * 10 + digit;
    }
    if (large) return std::unexpected(fault(Fault::IntegerTooLarge));
    return value;
}

// Two numbers, or the command's own sentence when there are not exactly two.
[[nodiscard]] std::expected<std::pair<float, float>, Error> pair(std::string_view argument, Fault takes) {
    const auto parts = words(argument);
    // The count comes before the numbers: "move 1 x 3" gives the command's sentence, "move 1 x"
    // the float error.
    if (parts.size() != 2) return std::unexpected(fault(takes));
    ASSIGN_OR_RETURN(auto first, number(parts[0]));
    ASSIGN_OR_RETURN(auto second, number(parts[1]));
    return std::pair{first, second};
}

// Names match exactly, case included; other text goes whole into a character key. Space needs a
// name because trimming removes a blank argument.
ui::Key key_named(std::string_view name) {
    using N = ui::NamedKey;
    static constexpr std::array<std::pair<std::string_view, N>, 18> NAMES = {{
        {"Enter", N::Enter},
        {"Tab", N::Tab},
        {"Space", N::Space},
        {"Up", N::ArrowUp},
        {"Down", N::ArrowDown},
        {"Left", N::ArrowLeft},
        {"Right", N::ArrowRight},
        {"Backspace", N::Backspace},
        {"Escape", N::Escape},
        {"F5", N::F5},
        {"F6", N::F6},
        {"F7", N::F7},
        {"F11", N::F11},
        {"Delete", N::Delete},
        {"Home", N::Home},
        {"End", N::End},
        {"PageUp", N::PageUp},
        {"PageDown", N::PageDown},
    }};
    for (const auto& [word, key] : NAMES) {
        if (word == name) return key;
    }
    return ui::Key::character(std::string(name));
}

// Builds the set from nothing, so "modifiers" without an argument gives 0. "control" and "command"
// set the same bit.
[[nodiscard]] std::expected<std::uint32_t, Error> modifier_bits(std::string_view argument) {
    std::uint32_t bits = 0;
    for (const std::string_view word : words(argument)) {
        if (word == "shift") {
            bits |= ui::SHIFT;
        } else if (word == "control" || word == "command") {
            bits |= ui::CONTROL;
        } else if (word == "option") {
            bits |= ui::ALT;
        } else {
            return std::unexpected(fault(Fault::UnknownModifier, word));
        }
    }
    return bits;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The clipboard's text: a line of the script cannot hold line ends, nor keep blank space at its
// ends, so "\n", "\r", "\t", "\\" and "\xHH" stand for them and for any other byte.
[[nodiscard]] std::expected<std::string, Error> unescaped(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash at the very end reads as '\0', which matches no escape and so ends in the
        // fault below.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (next == 'n' || next == 'r' || next == 't' || next == '\\') {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : '\\';
            ++i;
            continue;
        }
        // Digits past the end count as none, so "\x4" fails. "\x41" gives 4 * 16 + 1 = 65, the
        // letter A.
        const int high = i + 2 < text.size() ? hex_digit(text[i + 2]) : -1;
        const int low = i + 3 < text.size() ? hex_digit(text[i + 3]) : -1;
        if (next != 'x' || high < 0 || low < 0) return std::unexpected(fault(Fault::UnknownEscape));
        // This adds one raw byte, so a character outside ASCII takes an escape for each of its
        // UTF-8 bytes, as in "\xC3\xA9" for é.
        out += static_cast<char>(high * 16 + low);
        i += 3;
    }
    return out;
}

// An argument other than the three names, an empty one included, means button 0. The instant stays
// at its default, because the time of the press is not known while the script is being read.
ui::Event button(std::string_view argument, bool pressed) {
    // The mouse's back and forward buttons (X1, X2) come after the middle one.
    const std::uint16_t which = argument == "right"     ? 1
                                : argument == "back"    ? 3
                                : argument == "forward" ? 4
                                                        : 0;
    return ui::Event{ui::Event::Button{ReplayInstant{}, which, pressed}};
}

// What one line makes: an input event, a step or a wait.
using Made = std::variant<ui::Event, ReplayStep, ReplayWait>;

// Input marks what a batch may hold. Alone marks a command that is refused when it has an
// argument. Other has neither property.
enum class Sort : std::uint8_t { Input, Alone, Other };

struct Command {
    std::string_view name;
    Sort sort;
};

// A name listed here also needs a branch in make, unless parse_replay handles it itself as it does
// batch and end. make takes a word it does not recognise for quit, so a name added here alone
// would end the replay.
constexpr std::array<Command, 26> COMMANDS = {{
    {"key", Sort::Input},    {"type", Sort::Input},          {"preedit", Sort::Input},
    {"move", Sort::Input},   {"press", Sort::Input},         {"release", Sort::Input},
    {"wheel", Sort::Input},  {"pressure", Sort::Input},      {"modifiers", Sort::Input},
    {"batch", Sort::Alone},  {"end", Sort::Alone},           {"wait", Sort::Other},
    {"settle", Sort::Alone}, {"accessibility", Sort::Other}, {"access", Sort::Other},
    {"pinch", Sort::Other},  {"snapshot", Sort::Other},      {"appearance", Sort::Other},
    {"resize", Sort::Other}, {"renderer", Sort::Other},      {"split", Sort::Other},
    {"close", Sort::Other},  {"settings", Sort::Other},      {"answer", Sort::Other},
    {"clipboard", Sort::Other}, {"quit", Sort::Alone},
}};

// The command's sort; none for a word that names no command (also one that must stand alone but
// has an argument, and "close" with anything but "pane").
std::optional<Sort> sort_of(std::string_view word, std::optional<std::string_view> argument) {
    for (const Command& command : COMMANDS) {
        if (command.name != word) continue;
        if (command.sort == Sort::Alone && argument) return std::nullopt;
        // An absent argument also compares unequal to "pane", so a bare "close" is refused as
        // well.
        if (word == "close" && argument != "pane") return std::nullopt;
        return command.sort;
    }
    return std::nullopt;
}

// Expects a word that sort_of has accepted, and an empty argument when the line had none.
[[nodiscard]] std::expected<Made, Error> make(std::string_view word, std::string_view argument,
                                const std::shared_ptr<SettleChannel>& settled) {
    using Step = ReplayStep;
    const auto step = [](auto kind) -> Made { return Step{std::move(kind)}; };
    const auto event = [](auto kind) -> Made { return ui::Event{std::move(kind)}; };
    if (word == "key") return event(ui::Event::Key{key_named(argument)});
    if (word == "type") {
        return event(ui::Event::Text{ui::Event::Text::Committed{std::string(argument)}});
    }
    if (word == "preedit") {
        // The pair is the length in bytes twice, an empty range after the last byte: "né" gives 3
        // and 3.
        return event(ui::Event::Text{ui::Event::Text::Composing{
            std::string(argument), std::pair{argument.size(), argument.size()}}});
    }
    if (word == "move") {
        ASSIGN_OR_RETURN(auto at, pair(argument, Fault::MoveTakes));
        return event(ui::Event::PointerMoved{at.first, at.second});
    }
    if (word == "press" || word == "release") return Made{button(argument, word == "press")};
    if (word == "wheel") {
        ASSIGN_OR_RETURN(auto delta, pair(argument, Fault::WheelTakes));
        // Lines of a mouse wheel, as the window turns them into points.
        return event(ui::Event::Wheel{delta.first * WHEEL_LINE, delta.second * WHEEL_LINE});
    }
    if (word == "pressure") {
        if (argument == "none") return event(ui::Event::Pressure{std::nullopt});
        ASSIGN_OR_RETURN(auto pressure, number(argument));
        return event(ui::Event::Pressure{pressure});
    }
    if (word == "modifiers") {
        ASSIGN_OR_RETURN(auto bits, modifier_bits(argument));
        return event(ui::Event::Modifiers{bits});
    }
    if (word == "wait") {
        ASSIGN_OR_RETURN(auto milliseconds, unsigned_number(argument));
        return Made{ReplayWait{milliseconds}};
    }
    // This and "accessibility" build the same step on the shared channel; the latter adds the path
    // to write to.
    if (word == "settle") return step(Step::Settle{settled, std::nullopt});
    if (word == "accessibility") {
        return step(Step::Settle{settled, std::filesystem::path(std::string(argument))});
    }
    if (word == "access") {
        // The action ends at the first space and the label is the rest, spaces included. click and
        // focus return before the search for " = ", so their labels may hold it.
        const auto gap = argument.find(' ');
        if (gap == std::string_view::npos) return std::unexpected(fault(Fault::AccessTakes));
        const std::string_view action = argument.substr(0, gap);
        std::string label(argument.substr(gap + 1));
        if (action == "click") return step(Step::Access{ui::access::Action::Click, label});
        if (action == "focus") return step(Step::Access{ui::access::Action::Focus, label});
        // The page's text: LABEL = what follows, the label itself never holding " = ".
        const bool select = action == "select";
        if (!select && action != "set-value")
            return std::unexpected(fault(Fault::UnknownAction, action));
        const Fault takes = select ? Fault::SelectTakes : Fault::SetValueTakes;
        const auto equals = label.find(" = ");
        // The first " = " is the border, so "access set-value Name = a = b" sets "a = b". Position
        // 0 would mean an empty label.
        if (equals == std::string::npos || equals == 0) return std::unexpected(fault(takes));
        // Copied before the label is cut, since the cut removes this part; the word views taken
        // below point into the copy.
        const std::string rest = label.substr(equals + 3);
        label.resize(equals);
        if (!select) {
            // "\n" stands for a line break, which a line of the script cannot hold.
            std::string value;
            for (std::size_t i = 0; i < rest.size(); ++i) {
                // Unlike unescaped, this turns "\n" alone and leaves other backslashes as they
                // stand: "a\tb" keeps its backslash.
                if (rest[i] == '\\' && i + 1 < rest.size() && rest[i + 1] == 'n') {
                    value += '\n';
                    ++i;
                } else {
                    value += rest[i];
                }
            }
            Step::Access access{ui::access::Action::SetValue, std::move(label)};
            access.value = std::move(value);
            return step(std::move(access));
        }
        const auto bounds = words(rest);
        // One number serves as both start and end, because front and back are then the same word:
        // "Title = 4" gives 4 to 4, "Title = 2 5" gives 2 to 5.
        if (bounds.empty() || bounds.size() > 2) return std::unexpected(fault(takes));
        ASSIGN_OR_RETURN(auto start, unsigned_number(bounds.front()));
        ASSIGN_OR_RETURN(auto end, unsigned_number(bounds.back()));
        Step::Access access{ui::access::Action::SetTextSelection, std::move(label)};
        access.range = std::pair<std::size_t, std::size_t>{start, end};
        return step(std::move(access));
    }
    if (word == "pinch") {
        ASSIGN_OR_RETURN(auto factor, number(argument));
        return step(Step::Pinch{factor});
    }
    if (word == "snapshot") return step(Step::Snapshot{std::string(argument)});
    if (word == "appearance") {
        if (argument == "dark" || argument == "light") {
            return step(Step::Appearance{argument == "dark"});
        }
        return std::unexpected(fault(Fault::UnknownAppearance, argument));
    }
    if (word == "resize") {
        ASSIGN_OR_RETURN(auto size, pair(argument, Fault::ResizeTakes));
        return step(Step::Resize{size.first, size.second});
    }
    if (word == "renderer") {
        // The settings code decides which names exist, and its own message becomes the script's
        // error.
        auto backend = settings::Backend::named(argument);
        if (!backend) return std::unexpected(Error::plain(std::move(backend.error())));
        return step(Step::Renderer{*backend});
    }
    if (word == "split") {
        if (argument == "down" || argument == "right")
            return step(Step::Split{argument == "right"});
        return std::unexpected(fault(Fault::UnknownSplit, argument));
    }
    if (word == "close") return step(Step::ClosePane{});
    if (word == "settings") return step(Step::SaveSettings{std::string(argument)});
    if (word == "answer") return step(Step::Answer{std::string(argument)});
    if (word == "clipboard") {
        ASSIGN_OR_RETURN(auto text, unescaped(argument));
        return step(Step::Clipboard{std::move(text)});
    }
    // Reached by "quit", the one word that parse_replay passes on without a branch above.
    return step(Step::Quit{});
}

}  // namespace

// The lock is released before the wake-up, so the woken thread does not run straight into a held
// lock. Waking one thread is enough, as the driver is the one receiver.
void SettleChannel::send() {
    {
        const std::lock_guard hold(lock_);
        // A count rather than a flag, so two settle steps that finish before the driver looks are
        // both kept.
        ++values_;
    }
    sent_.notify_one();
}

bool SettleChannel::try_receive() {
    const std::lock_guard hold(lock_);
    if (values_ == 0) return false;
    --values_;
    return true;
}

bool SettleChannel::receive_until(ReplayInstant deadline) {
    std::unique_lock hold(lock_);
    // The predicate covers a value sent before the wait began and wake-ups that bring none. It is
    // tested once more at the deadline, so a value that is there by then is still taken. The lock
    // is held again on return, so the decrement happens under it.
    if (!sent_.wait_until(hold, deadline, [&] { return values_ > 0; })) return false;
    --values_;
    return true;
}

std::expected<Replay, Error> parse_replay(std::string_view script,
                                          std::shared_ptr<SettleChannel> settled) {
    Replay replay;
    std::optional<std::vector<ui::Event>> batch;
    std::size_t from = 0;
    // from equals the size for an empty script or after a final line end; that last line is empty
    // and skipped. With no '\n' left, from becomes size + 1 and the loop ends.
    while (from <= script.size()) {
        std::size_t end = script.find('\n', from);
        if (end == std::string_view::npos) end = script.size();
        const std::string_view line = trim(script.substr(from, end - from));
        from = end + 1;
        if (line.empty()) continue;

        // Further spaces belong to the argument: "type" followed by two spaces and x types a space
        // and x. A tab does not separate, so a word, a tab and an argument read as one unknown
        // command.
        const auto gap = line.find(' ');
        const std::string_view word = line.substr(0, gap);
        std::optional<std::string_view> argument;
        if (gap != std::string_view::npos) argument = line.substr(gap + 1);

        const auto sort = sort_of(word, argument);
        if (!sort) return std::unexpected(fault(Fault::UnknownCommand, word));
        // batch and end come before the batch check below, which would refuse them inside a batch
        // because their sort is Alone.
        if (word == "batch") {
            if (batch) return std::unexpected(fault(Fault::BatchesCannotNest));
            batch.emplace();
            continue;
        }
        if (word == "end") {
            if (!batch) return std::unexpected(fault(Fault::NoBatchOpen));
            replay.entries.emplace_back(ReplayStep{ReplayStep::Input{std::move(*batch), true}});
            // Moving the vector out leaves the optional set, so reset is what closes the batch.
            // Without it the next "batch" would count as nested.
            batch.reset();
            continue;
        }
        if (batch && *sort != Sort::Input)
            return std::unexpected(fault(Fault::BatchTakesOnlyInput));

        // A missing argument becomes an empty one, so a bare "move" fails inside make with "move
        // takes X Y".
        ASSIGN_OR_RETURN(auto made, make(word, argument.value_or(std::string_view{}), settled));
        if (auto* input = std::get_if<ui::Event>(&made)) {
            if (batch) {
                batch->push_back(std::move(*input));
            } else {
                replay.entries.emplace_back(
                    ReplayStep{ReplayStep::Input{{std::move(*input)}, false}});
            }
        } else if (auto* step = std::get_if<ReplayStep>(&made)) {
            replay.entries.emplace_back(std::move(*step));
        } else {
            replay.entries.emplace_back(std::get<ReplayWait>(made));
        }
    }
    // The end of the text does not close a batch; an open one fails the whole script.
    if (batch) return std::unexpected(fault(Fault::BatchMissingEnd));
    return replay;
}

}  // namespace quillmere
