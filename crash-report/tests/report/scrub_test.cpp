// Scrubbing, concealing and cutting: what a report keeps of the user's names and paths.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crash-report/report/report.hpp"
#include "crash-report/report/stack.hpp"

namespace {

// One call of scrub: "text", "profile" and "names" are its arguments, and "what" labels a failure.
// The names are passed in directly, so these cases do not depend on the global list that conceal
// fills.
struct ScrubCase {
    const char* what;
    std::string text;
    std::string profile;
    std::vector<std::string> names;
    std::string expected;
};

TEST(Scrub, Table) {
    // 3000 characters of two bytes each make 6000 bytes, so a limit counted in bytes and one
    // counted in characters give different results.
    const std::string long_message = [] {
        std::string text;
        for (int i = 0; i < 3000; ++i) text += "\u00e9";  // two bytes each
        return text;
    }();
    const std::vector<ScrubCase> cases = {
        {"longer names go everywhere, also inside words", "Work in Notes and HomeWork, Notesy",
         "", {"Notes", "Work"}, "<name> in <name> and Home<name>, <name>y"},
        {"a two-letter name only where it stands alone", "AB, ABC, xAB, AB_1 and AB", "",
         {"AB"}, "<name>, ABC, xAB, AB_1 and <name>"},
        {"a two-letter name beside a non-ASCII letter is inside a word", "\u00e9AB AB", "",
         {"AB"}, "\u00e9AB <name>"},
        {"the profile at a path's start, the path up to colon and space",
         "cannot open /home/ann/Notebooks/Work/x.one: not found", "/home/ann", {},
         "cannot open <path>: not found"},
        {"a tilde path", "open ~/Notes/a.one, then", "", {}, "open <path>, then"},
        {"a relative source location stays", "failed at quillmere/app.cpp:12:5 here", "", {},
         "failed at quillmere/app.cpp:12:5 here"},
        {"an absolute source location with line and column stays",
         "at /work/src/crash-report/report/report.cpp:40:3", "", {},
         "at /work/src/crash-report/report/report.cpp:40:3"},
        {"a path in apostrophes with spaces, up to the closing one",
         "file '/home/ann/My Notes/a b.one' is gone", "", {}, "file '<path>' is gone"},
        {"in double quotes", "\"/srv/x y\"", "", {}, "\"<path>\""},
        {"a Windows drive path and a share", "C:\\Users\\ann\\x.one (copy) \\\\srv\\share\\y",
         "", {}, "<path>) <path>"},
        {"no path after a letter", "a/b and x=/etc/passwd)", "", {}, "a/b and x=<path>)"},
        {"after <path> no path starts at once", "(/a/b)/c", "", {}, "(<path>)/c"},
        {"a one-byte profile is not replaced", "/home/a: x", "/", {}, "<path>: x"},
        {"an unquoted path runs to the text's end", "gone: /a b c", "", {}, "gone: <path>"},
        {"names, then paths", "Work at /data/Work/s.one", "", {"Work"},
         "<name> at <path>"},
        {"nothing to do", "plain text", "/home/ann", {"Zed"}, "plain text"},
    };
    for (const ScrubCase& c : cases) {
        EXPECT_EQ(crash_report::scrub(c.text, c.profile, c.names), c.expected) << c.what;
    }

    // A message of 3000 characters is cut to 2048, never inside one.
    const std::string_view cut =
        crash_report::first_characters(long_message, crash_report::MESSAGE_CHARACTERS);
    EXPECT_EQ(cut.size(), 2 * 2048u);
    EXPECT_EQ(crash_report::first_characters("a\u00e9b", 2), "a\u00e9");
    EXPECT_EQ(crash_report::first_characters("ab", 5), "ab");
}

// The list is global and compared exactly, so nothing else in this process may have concealed a
// name before this test runs.
TEST(Conceal, SplitsAddressesDropsExtensionsAndKeepsLongestFirst) {
    crash_report::conceal("/srv/Notebooks/Work/Ideas.one");
    crash_report::conceal("Work\\Plans.onetoc2");
    crash_report::conceal("Box.onepkg");
    // Only the last extension goes: "x.one.one" is kept as "x.one".
    crash_report::conceal("x.one.one");
    std::vector<std::string> names;
    {
        // The inner block gives the lock back once the list is copied, so it is not held while
        // conceal is called again below.
        const std::lock_guard held(crash_report::NAMES.lock);
        names = crash_report::NAMES.list;
    }
    // "Work" was given twice but is listed once. Longer names come first, and names of equal
    // length keep the order they arrived in: "Ideas", "Plans" and "x.one" have five letters each,
    // "srv" and "Box" three.
    const std::vector<std::string> expected{"Notebooks", "Ideas", "Plans", "x.one",
                                            "Work",      "srv",   "Box"};
    EXPECT_EQ(names, expected);

    // 400 more distinct names on top of the seven go past the limit, and the list must stop at
    // exactly MOST_NAMES.
    for (int i = 0; i < 400; ++i) crash_report::conceal("n" + std::to_string(i));
    const std::lock_guard held(crash_report::NAMES.lock);
    EXPECT_EQ(crash_report::NAMES.list.size(), crash_report::MOST_NAMES);
}

TEST(Stack, TrimStartsAtTheFailingCodeAndCuts) {
    const std::vector<std::string> lines{
        "0: crash_report::stack::capture()",
        "      at crash-report/report/stack.cpp:70",
        "1: base::broken_invariant(std::basic_string_view<char>, std::source_location const&)",
        "      at base/invariant/invariant.cpp:20",
        "2: failing()",
        "      at quillmere/app.cpp:12",
        "3: <unknown>",
        "      at nowhere.cpp:1",
        "4: main",
    };
    // Frame 1 is the outermost one of the failure machinery, so the text starts after it. Its
    // source line is dropped for having no header before it, and frame 3 goes together with its
    // source line because its function is unknown.
    EXPECT_EQ(crash_report::stack::trim(lines),
              "2: failing()\n      at quillmere/app.cpp:12\n4: main\n");

    // No frame here belongs to the machinery, so trimming starts at the first line, a source line
    // without a header, which is dropped. Of the 60 frames, f0 to f47 make up the 48 allowed; f48
    // is replaced by the cut mark.
    std::vector<std::string> deep{"      at stray.cpp:1"};
    for (int i = 0; i < 60; ++i) deep.push_back(std::to_string(i) + ": f" + std::to_string(i));
    const std::string trimmed = crash_report::stack::trim(deep);
    EXPECT_EQ(trimmed.find("stray"), std::string::npos);
    EXPECT_NE(trimmed.find("47: f47\n"), std::string::npos);
    EXPECT_EQ(trimmed.find("48: f48"), std::string::npos);
    EXPECT_TRUE(trimmed.ends_with("   \u2026\n"));
}

TEST(Report, TextHasItsPartsInOrder) {
    // The values follow the order of the fields in Parts, which is also the order of the text. The
    // first part brings its own line feeds, the uptime 7 becomes "7 s", and a blank line precedes
    // the backtrace.
    crash_report::Parts parts{"Quillmere b, linux-x86_64\nSystem: Linux 6\n", "OpenGL (x)",
                              "replay", 7, "boom", "a.cpp:1:2", "0: f()\n"};
    EXPECT_EQ(crash_report::text(parts),
              "Quillmere b, linux-x86_64\nSystem: Linux 6\nRenderer: OpenGL (x)\nThread: replay\n"
              "Uptime: 7 s\nPanic: boom\nAt: a.cpp:1:2\n\nBacktrace:\n0: f()\n");
}

}  // namespace
