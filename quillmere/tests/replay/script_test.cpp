// Replay scripts as steps: every command's step, the batch rules, the line form, and the sentence
// of every fault, the first fault ending the reading.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "quillmere/replay/script.hpp"

namespace quillmere {
namespace {

// Turns one event into a short, fixed text, so that the script tables can state their expected
// steps as plain strings and a mismatch prints readably. The overloads build on each other: a
// whole replay is described entry by entry, an entry by its kind, and an input step by the events
// in it. The fault table needs none of this and compares error sentences directly.
std::string describe(const ui::Event& event) {
    std::ostringstream out;
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            using Text = ui::Event::Text;
            // The branches must be chosen at compile time: the lambda is instantiated once for
            // each kind in the variant, and a plain if would have to compile field accesses the
            // other kinds do not have.
            if constexpr (std::is_same_v<Kind, ui::Event::Key>) {
                // A key is tried as a named one first and printed as text only when it has no
                // name. "key Up" thus gives "key ArrowUp", while "key Esc" gives "key text 'Esc'";
                // the word "text" keeps the two apart in a failed comparison.
                if (const auto* named = kind.key.named()) {
                    out << "key " << *named;
                } else {
                    out << "key text '" << *kind.key.text() << "'";
                }
            } else if constexpr (std::is_same_v<Kind, Text>) {
                if (const auto* committed = std::get_if<Text::Committed>(&kind.text)) {
                    out << "commit '" << committed->text << "'";
                } else if (const auto* composing = std::get_if<Text::Composing>(&kind.text)) {
                    out << "compose '" << composing->text << "'";
                    // The cursor is optional and is a range, printed as its two ends. After
                    // "preedit ka" both ends are 2, an empty range behind the last letter.
                    if (composing->cursor) {
                        out << " at " << composing->cursor->first << "-"
                            << composing->cursor->second;
                    }
                } else {
                    out << "other text";
                }
            } else if constexpr (std::is_same_v<Kind, ui::Event::PointerMoved>) {
                out << "move " << kind.x << " " << kind.y;
            } else if constexpr (std::is_same_v<Kind, ui::Event::Button>) {
                // Buttons are printed by number: a bare press is 0 and "press right" is 1. The
                // table also holds "release middle" to 0, the same as no argument.
                out << (kind.pressed ? "press " : "release ") << kind.button;
            } else if constexpr (std::is_same_v<Kind, ui::Event::Wheel>) {
                out << "wheel " << kind.dx << " " << kind.dy;
            } else if constexpr (std::is_same_v<Kind, ui::Event::Pressure>) {
                out << "pressure ";
                // An absent pressure is a value of its own and not zero: "pressure none" must
                // print "mouse", which 0 would hide.
                if (kind.pressure) {
                    out << *kind.pressure;
                } else {
                    out << "mouse";
                }
            } else if constexpr (std::is_same_v<Kind, ui::Event::Modifiers>) {
                out << "modifiers " << kind.bits;
            } else {
                // Kinds without a branch share this text. No expected step contains it, so an
                // event of an unlisted kind fails its comparison instead of passing unseen.
                out << "other event";
            }
        },
        event.kind);
    return out.str();
}

// Works like the event overload, one branch per kind of step. A new kind that a script can produce
// needs a branch here before a table row can tell it from the others.
std::string describe(const ReplayStep& step) {
    std::ostringstream out;
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            using S = ReplayStep;
            if constexpr (std::is_same_v<Kind, S::Input>) {
                // The flag is the only thing that tells a batch of one event from a loose input
                // line, so it is part of the text.
                out << (kind.batch ? "batch[" : "input[");
                for (std::size_t k = 0; k < kind.events.size(); ++k) {
                    // The separator goes before each event except the first, so an empty batch
                    // prints as "batch[]".
                    out << (k ? ", " : "") << describe(kind.events[k]);
                }
                out << "]";
            } else if constexpr (std::is_same_v<Kind, S::Access>) {
                // Any action other than Focus prints as a click.
                out << (kind.action == ui::access::Action::Focus ? "focus '" : "click '")
                    << kind.label << "'";
            } else if constexpr (std::is_same_v<Kind, S::Pinch>) {
                out << "pinch " << kind.factor;
            } else if constexpr (std::is_same_v<Kind, S::Snapshot>) {
                out << "snapshot " << kind.path.string();
            } else if constexpr (std::is_same_v<Kind, S::Settle>) {
                out << "settle";
                // Both "settle" and "accessibility PATH" become a Settle step; only the optional
                // dump path distinguishes them.
                if (kind.dump) out << " dump " << kind.dump->string();
            } else if constexpr (std::is_same_v<Kind, S::Appearance>) {
                out << (kind.dark ? "dark" : "light");
            } else if constexpr (std::is_same_v<Kind, S::Resize>) {
                out << "resize " << kind.width << "x" << kind.height;
            } else if constexpr (std::is_same_v<Kind, S::Renderer>) {
                out << "renderer " << kind.choice.name();
            } else if constexpr (std::is_same_v<Kind, S::Split>) {
                out << "split " << (kind.right ? "right" : "down");
            } else if constexpr (std::is_same_v<Kind, S::ClosePane>) {
                out << "close pane";
            } else if constexpr (std::is_same_v<Kind, S::SaveSettings>) {
                out << "save settings " << kind.path.string();
            } else if constexpr (std::is_same_v<Kind, S::Answer>) {
                out << "answer " << kind.path.string();
            } else if constexpr (std::is_same_v<Kind, S::Clipboard>) {
                out << "clipboard";
                // The bytes are printed as decimal numbers so that control characters and trailing
                // blanks can be seen. The cast to unsigned char comes first because char may be
                // signed, and a byte above 127 would then print as a negative number.
                for (const char c : kind.text) out << ' ' << int(static_cast<unsigned char>(c));
            } else if constexpr (std::is_same_v<Kind, S::Quit>) {
                out << "quit";
            } else {
                out << "driver step";
            }
        },
        step.kind);
    return out.str();
}

// Keeps the order of the entries and gives one string for each, so comparing the vectors also
// catches a missing, extra or misplaced step. A wait is a separate alternative of the entry, not a
// kind of step, and is therefore handled here.
std::vector<std::string> describe(const Replay& replay) {
    std::vector<std::string> out;
    for (const auto& entry : replay.entries) {
        if (const auto* wait = std::get_if<ReplayWait>(&entry)) {
            out.push_back("wait " + std::to_string(wait->milliseconds));
        } else {
            out.push_back(describe(std::get<ReplayStep>(entry)));
        }
    }
    return out;
}

// Gives every call a fresh channel. That is enough for the tests that go through here, since the
// descriptions leave the channel out; the test of the channel itself calls the parser directly.
[[nodiscard]] std::expected<Replay, Error> read(std::string_view script) {
    return parse_replay(script, std::make_shared<SettleChannel>());
}

// A script and the descriptions of its entries in order. An empty list means that the script reads
// without fault and yields nothing.
struct Good {
    std::string_view script;
    std::vector<std::string> steps;
};

TEST(ReplayScript, EveryCommandMakesItsStep) {
    // Backslashes are doubled for C++, so the reader sees half of them. In the long clipboard row,
    // four backslashes and an x reach it as an escaped backslash and a plain x, giving 92 120, and
    // only the next \x0b is a hex escape, giving 11. The longest wait is the largest 64-bit
    // unsigned number; the fault table has the one after it.
    const Good cases[] = {
        {"", {}},
        {"\n  \r\n\t\n", {}},
        {"key Escape", {"input[key Escape]"}},
        // Only the listed names are keys; any other argument is the text the key produces.
        {"key Esc", {"input[key text 'Esc']"}},
        {"key a\nkey Up\nkey Left\nkey F5\nkey F7\nkey Space",
         {"input[key text 'a']", "input[key ArrowUp]", "input[key ArrowLeft]", "input[key F5]",
          "input[key F7]", "input[key Space]"}},
        {"key F11\nkey Delete\nkey Home\nkey End\nkey PageUp\nkey PageDown",
         {"input[key F11]", "input[key Delete]", "input[key Home]", "input[key End]",
          "input[key PageUp]", "input[key PageDown]"}},
        {"key enter", {"input[key text 'enter']"}},
        {"type hello", {"input[commit 'hello']"}},
        {"type", {"input[commit '']"}},
        // One space ends the command; the rest, spaces and all, is the argument.
        {"type  two  spaces", {"input[commit ' two  spaces']"}},
        {"preedit ka", {"input[compose 'ka' at 2-2]"}},
        {"preedit", {"input[compose '' at 0-0]"}},
        {"move 10.5 -20", {"input[move 10.5 -20]"}},
        {"move +3\t 4", {"input[move 3 4]"}},
        {"press\nrelease\npress right\nrelease middle",
         {"input[press 0]", "input[release 0]", "input[press 1]", "input[release 0]"}},
        // Lines of a mouse wheel, 32 points each.
        {"wheel 0 -2", {"input[wheel 0 -64]"}},
        {"wheel 0.5 1", {"input[wheel 16 32]"}},
        {"pressure none\npressure 0.25", {"input[pressure mouse]", "input[pressure 0.25]"}},
        {"modifiers", {"input[modifiers 0]"}},
        {"modifiers shift command", {"input[modifiers 12]"}},
        {"modifiers option  control", {"input[modifiers 24]"}},
        {"wait 250\nwait +0\nwait 18446744073709551615",
         {"wait 250", "wait 0", "wait 18446744073709551615"}},
        {"settle\naccessibility /tmp/a b.txt", {"settle", "settle dump /tmp/a b.txt"}},
        {"access click Sections\naccess focus  Page list",
         {"click 'Sections'", "focus ' Page list'"}},
        {"pinch 1.25", {"pinch 1.25"}},
        {"snapshot /tmp/b.png", {"snapshot /tmp/b.png"}},
        {"appearance dark\nappearance light", {"dark", "light"}},
        {"resize 800 600", {"resize 800x600"}},
        {"renderer gl\nrenderer default", {"renderer gl", "renderer default"}},
        {"split down\nsplit right", {"split down", "split right"}},
        {"close pane", {"close pane"}},
        {"settings /tmp/s.json\nanswer /tmp/n.one",
         {"save settings /tmp/s.json", "answer /tmp/n.one"}},
        {"quit", {"quit"}},
        // The clipboard's escapes stand for line ends, blank space at the ends and other bytes.
        {"clipboard a\\r\\nb \\t\\x01\\\\x\\x0b", {"clipboard 97 13 10 98 32 9 1 92 120 11"}},
        {"clipboard", {"clipboard"}},
        // Blank space around a line and a carriage return before its line feed read as nothing.
        {"  move 1 2 \r\n\r\n\tquit\t\r", {"input[move 1 2]", "quit"}},
        {"move 1 2\nquit", {"input[move 1 2]", "quit"}},
    };
    for (const Good& c : cases) {
        const auto read_back = read(c.script);
        // Must be an ASSERT: it leaves the test before the result is dereferenced below. The
        // message is built only on failure, which is when error() may be called.
        ASSERT_TRUE(read_back.has_value()) << c.script << ": " << read_back.error();
        EXPECT_EQ(describe(*read_back), c.steps) << c.script;
    }
}

// Three batches in one script show that the reader starts afresh after each "end", and that a
// batch without events still makes a step.
TEST(ReplayScript, ABatchIsOneStepOfItsInputEvents) {
    const auto read_back =
        read("batch\nmove 5 6\npress\nrelease\nend\nbatch\nend\nbatch\nkey a\ntype b\nend");
    ASSERT_TRUE(read_back.has_value()) << read_back.error();
    EXPECT_EQ(describe(*read_back),
              (std::vector<std::string>{"batch[move 5 6, press 0, release 0]", "batch[]",
                                        "batch[key text 'a', commit 'b']"}));
    // The UI thread stamps a batch's buttons; the reader leaves them unstamped.
    const auto& batch =
        std::get<ReplayStep::Input>(std::get<ReplayStep>(read_back->entries[0]).kind);
    // Index 1 is the press, because the move came first. A default instant is what counts as
    // unstamped here.
    EXPECT_EQ(std::get<ui::Event::Button>(batch.events[1].kind).time, ReplayInstant{});
}

// Compares the shared pointers, so each step must hold the very channel passed in and not an equal
// one. Both commands that make a Settle step are covered.
TEST(ReplayScript, SettleStepsSendOnTheGivenChannel) {
    const auto channel = std::make_shared<SettleChannel>();
    const auto read_back = parse_replay("settle\naccessibility a.txt", channel);
    ASSERT_TRUE(read_back.has_value());
    for (const auto& entry : read_back->entries) {
        // std::get throws on the wrong alternative, so an entry that is not a settle step fails
        // the test too.
        EXPECT_EQ(std::get<ReplayStep::Settle>(std::get<ReplayStep>(entry).kind).channel, channel);
    }
}

// A script and the whole sentence its reading must end with. The text is compared exactly, so
// rewording an error means changing its row.
struct Bad {
    std::string_view script;
    std::string_view error;
};

TEST(ReplayScript, AFaultyLineEndsTheReadingWithItsSentence) {
    // The rows also fix the order of the checks. Arguments are counted before they are read as
    // numbers: "resize 800x600" is one word and gets the usage sentence, while "move one 2" has
    // two and fails on the number. Only a space ends a command, so in "move\t1 2" the tab stays in
    // the reported name. 1e40 is beyond the largest float, about 3.4e38, and one plus sign is
    // accepted but "+-2" is not. A missing "end" can only be noticed once the script runs out.
    const Bad cases[] = {
        {"move 1", "move takes X Y"},
        {"move 1 2 3", "move takes X Y"},
        {"move", "move takes X Y"},
        {"move one 2", "invalid float literal"},
        {"move 1 2px", "invalid float literal"},
        {"wheel 3", "wheel takes DX DY"},
        {"wheel 0 down", "invalid float literal"},
        {"resize 800", "resize takes WIDTH HEIGHT"},
        {"resize 800x600", "resize takes WIDTH HEIGHT"},
        {"pressure", "cannot parse float from empty string"},
        {"pressure hard", "invalid float literal"},
        // A number that is not finite moves or scales nothing.
        {"pinch nan", "invalid float literal"},
        {"pinch 1e40", "invalid float literal"},
        {"pinch +-2", "invalid float literal"},
        {"wait", "cannot parse integer from empty string"},
        {"wait -5", "invalid digit found in string"},
        {"wait +", "invalid digit found in string"},
        {"wait 2.5", "invalid digit found in string"},
        {"wait 18446744073709551616", "number too large to fit in target type"},
        {"modifiers shift hyper", "Unknown modifier hyper"},
        {"modifiers Shift", "Unknown modifier Shift"},
        {"batch\nbatch", "Replay input batches cannot nest"},
        {"end", "No input batch is open"},
        {"batch\nmove 1 2\nsettle\nend", "A replay input batch accepts only input events"},
        {"batch\nwait 10\nend", "A replay input batch accepts only input events"},
        {"batch\nquit\nend", "A replay input batch accepts only input events"},
        {"batch\nmove 1 2\npress", "Replay input batch is missing end"},
        {"access click", "access takes ACTION LABEL"},
        {"access", "access takes ACTION LABEL"},
        {"access hover Save", "Unknown accessibility action: hover"},
        {"appearance sepia", "Unknown appearance sepia"},
        {"appearance", "Unknown appearance "},
        {"split left", "Unknown split left"},
        {"renderer metal", "Unknown renderer metal; use one of default, d3d12, d3d11, gl."},
        {"close window", "Unknown replay command: close"},
        {"close", "Unknown replay command: close"},
        {"close pane now", "Unknown replay command: close"},
        {"jump 1 2", "Unknown replay command: jump"},
        {"Key a", "Unknown replay command: Key"},
        {"# a comment", "Unknown replay command: #"},
        {"move\t1 2", "Unknown replay command: move\t1"},
        // The lines that stand alone take no argument.
        {"batch now", "Unknown replay command: batch"},
        {"settle 500", "Unknown replay command: settle"},
        {"quit now", "Unknown replay command: quit"},
        {"clipboard a\\", "clipboard takes only the escapes \\n, \\r, \\t, \\\\ and \\xHH"},
        {"clipboard \\x4", "clipboard takes only the escapes \\n, \\r, \\t, \\\\ and \\xHH"},
        {"clipboard \\xg0", "clipboard takes only the escapes \\n, \\r, \\t, \\\\ and \\xHH"},
        {"clipboard \\u0041", "clipboard takes only the escapes \\n, \\r, \\t, \\\\ and \\xHH"},
        // The first fault is the one returned.
        {"key a\nmove 1\nwheel 1", "move takes X Y"},
    };
    for (const Bad& c : cases) {
        const auto read_back = read(c.script);
        // Stops the test if a faulty script was accepted, since error() may not be called on a
        // result that holds a value.
        ASSERT_FALSE(read_back.has_value()) << c.script;
        EXPECT_EQ(read_back.error().to_string(), c.error) << c.script;
    }
}

}  // namespace
}  // namespace quillmere
