// The settings file as its cases say: defaults, what makes a file invalid, the keys read leniently,
// and saving through "settings.partial" with bytes that read back the same.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/tests/support/processes.hpp"
#include "onestore/json/identity.hpp"
#include "quillmere/settings/settings.hpp"

namespace quillmere::settings {
namespace {

using base::testing::ScratchFolder;

// Runs the parser over the bytes of `text` without copying them, since the span only points into
// the caller's buffer. That buffer must therefore live until the call returns, which also holds
// for the strings the tests build in the argument itself. A result carries the settings and the
// warnings, and an error means the whole text was refused.
[[nodiscard]] std::expected<Parsed, onestore::json::Error> parse(std::string_view text) {
    return Settings::parse(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// For texts that must parse. A refused text marks the test failed but does not stop it, and the
// caller goes on with `Settings{}`. The error is only read on failure, because gtest evaluates the
// streamed message only then. Warnings are dropped here, so tests that count them call `parse`
// themselves.
Settings parsed(std::string_view text) {
    auto read = parse(text);
    EXPECT_TRUE(read.has_value()) << text << ": " << read.error();
    return read ? read->settings : Settings{};
}

// Copies the written bytes into a string so that they can be compared with literals and searched
// with `find`.
std::string text_of(const Settings& settings) {
    const auto bytes = settings.text();
    return std::string(bytes.begin(), bytes.end());
}

// Reads in binary mode so that line endings are compared as they are on disk. A file that cannot
// be opened gives an empty string, not a failure.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A page identity in its text form: a braced GUID, a comma and a number. Both `parse_identity` and
// `ExGuid::from_str` take it in these tests.
const char* const PAGE = "{00112233-4455-6677-8899-AABBCCDDEEFF},1";

// Pins the exact bytes of a default file: key order, two-space indent, `11.0` with its decimal,
// empty lists and maps on one line, and no newline after the last brace. A new setting or a
// changed default has to be entered here too.
TEST(SettingsFile, TheDefaultsAreWrittenWithEveryKey) {
    EXPECT_EQ(parsed("{}"), Settings::default_());
    // Whitespace before, inside and after the object is allowed, while other trailing text such as
    // the `x` in `{} x` is refused below.
    EXPECT_EQ(parsed("  {\n}\n"), Settings::default_());
    EXPECT_EQ(text_of(Settings::default_()),
              "{\n"
              "  \"notebooks\": [],\n"
              "  \"current\": null,\n"
              "  \"sidebar\": false,\n"
              "  \"recent_fonts\": [],\n"
              "  \"toolbar\": {\n"
              "    \"highlight\": 65535,\n"
              "    \"font_color\": 255,\n"
              "    \"bullets\": [],\n"
              "    \"numbering\": [],\n"
              "    \"pen\": 0,\n"
              "    \"symbols\": []\n"
              "  },\n"
              "  \"user_name\": null,\n"
              "  \"color_scheme\": \"system\",\n"
              "  \"light_pages\": false,\n"
              "  \"hide_spelling\": false,\n"
              "  \"ignore_markdown\": false,\n"
              "  \"search_scope\": \"All\",\n"
              "  \"tags\": null,\n"
              "  \"manual_updates\": false,\n"
              "  \"ignore_pen_pressure\": false,\n"
              "  \"ignore_grid\": false,\n"
              "  \"default_font\": {\n"
              "    \"face\": \"Calibri\",\n"
              "    \"size\": 11.0,\n"
              "    \"color\": null\n"
              "  },\n"
              "  \"page_tabs_left\": false,\n"
              "  \"navigation_bar_right\": false,\n"
              "  \"servers\": [],\n"
              "  \"keys\": {},\n"
              "  \"recent\": [],\n"
              "  \"panes\": null,\n"
              "  \"passwords\": {\n"
              "    \"lock_after\": 10,\n"
              "    \"lock_on_leave\": false\n"
              "  },\n"
              "  \"live\": {\n"
              "    \"presence\": true,\n"
              "    \"picture\": true,\n"
              "    \"relay\": null\n"
              "  },\n"
              "  \"notebook_theme\": \"modern-3\",\n"
              "  \"renderer\": \"default\"\n"
              "}");
}

// Each text is refused whole: nothing of it is used.
TEST(SettingsFile, InvalidTexts) {
    // Finds the nesting limit from both sides. The object counts as one level, so 126 arrays
    // inside it make 127 levels, which are accepted, and the 127 arrays of `deeper` make 128,
    // which are refused.
    std::string deep = "{\"x\":";
    for (int i = 0; i < 126; ++i) deep += "[";
    for (int i = 0; i < 126; ++i) deep += "]";
    deep += "}";
    std::string deeper = "{\"x\":";
    for (int i = 0; i < 127; ++i) deeper += "[";
    for (int i = 0; i < 127; ++i) deeper += "]";
    deeper += "}";
    EXPECT_TRUE(parse(deep).has_value()) << "127 levels with the top object";

    // The rows mix broken JSON with well-formed JSON of the wrong shape: a repeated key, a wrong
    // type, a null where none is allowed, a name in the wrong case, a tag without its shape, and a
    // symbol that is not exactly one character. 4294967296 is 2^32, one more than an unsigned
    // 32-bit value holds. The row with "unknown" cuts the 127 arrays out of `deeper` (5 characters
    // off the front, the brace off the end), so the depth limit also holds under a key that is
    // otherwise skipped.
    const std::string cases[] = {
        "",
        "5",
        "\"settings\"",
        "{",
        "{\"sidebar\": true, \"sidebar\": false}",
        "{\"color_scheme\": \"Dark\"}",
        "{\"toolbar\": {\"symbols\": [\"ab\"]}}",
        "{\"toolbar\": {\"symbols\": [\"\"]}}",
        "{\"renderer\": 5}",
        "{} x",
        "\xEF\xBB\xBF{}",
        "{\"user_name\": \"\xFF\"}",
        deeper,
        "{\"unknown\": " + deeper.substr(5, deeper.size() - 6) + "}",
        "{\"sidebar\": null}",
        "{\"toolbar\": {\"pen\": -1}}",
        "{\"toolbar\": {\"highlight\": 4294967296}}",
        "{\"tags\": [{\"label\": \"To Do\"}]}",
        "{\"passwords\": {\"lock_after\": 1, \"lock_after\": 2}}",
        "{\"search_scope\": \"all\"}",
    };
    for (const std::string& text : cases) {
        EXPECT_FALSE(parse(text).has_value()) << text;
    }
}

TEST(SettingsFile, MissingAndNullDifferWhereTheDefaultIsNotNull) {
    // An explicit null is kept as "no value", although these keys have defaults that are not null:
    // `lock_after` would be 10 if it were missing. The other fields of the same record still take
    // their defaults, so `font_color` stays 255.
    const Settings none = parsed(
        "{\"notebook_theme\": null, \"passwords\": {\"lock_after\": null}, "
        "\"toolbar\": {\"highlight\": null}}");
    EXPECT_EQ(none.notebook_theme, std::nullopt);
    EXPECT_EQ(none.passwords.lock_after, std::nullopt);
    EXPECT_FALSE(none.passwords.lock_on_leave);
    EXPECT_EQ(none.toolbar.highlight, std::nullopt);
    EXPECT_EQ(none.toolbar.font_color, 255u);
    EXPECT_TRUE(none.toolbar.bullets.empty());

    // A record that is present but empty fills in each field's default, just as if the record
    // itself were missing.
    const Settings empty_records = parsed("{\"passwords\": {}, \"toolbar\": {}, \"live\": {}}");
    EXPECT_EQ(empty_records, Settings::default_());
}

TEST(SettingsFile, UnknownKeysAreSkippedAndKeysKeepTheLaterList) {
    // The skipped value is nested, so the reader must pass over all of it to reach "sidebar".
    // Repeated names are treated differently by level: a second "sidebar" refuses the file, but a
    // second "Bold" inside "keys" replaces the first list. "Italic" with an empty list stays as an
    // entry and is not dropped.
    const Settings s = parsed(
        "{\"future\": [{\"a\": [1, {\"b\": null}]}], \"sidebar\": true,"
        " \"keys\": {\"Bold\": [\"Ctrl+B\"], \"Italic\": [], \"Bold\": [\"Ctrl+Shift+B\"]}}");
    EXPECT_TRUE(s.sidebar);
    EXPECT_EQ(s.keys, (std::map<std::string, std::vector<std::string>>{{"Bold", {"Ctrl+Shift+B"}},
                                                                       {"Italic", {}}}));
}

TEST(SettingsFile, ABadKeyBindingIsALineAndTheRestStands) {
    struct Case {
        std::string_view keys;
        std::map<std::string, std::vector<std::string>> kept;
        std::size_t warnings;
    };
    // In the first row three bindings are bad (a bare text, a number in the list, a list in the
    // list), giving three warnings, and only "Redo" is kept. In the second, the null "Print" costs
    // one warning and does not block the good "Print" after it. When the value of "keys" is no
    // object at all, there is one warning for the whole and the map is empty.
    const std::vector<Case> cases = {
        {R"({"Print": "p", "Undo": [1], "Redo": ["Command+y"], "Copy": [["c"]]})",
         {{"Redo", {"Command+y"}}},
         3},
        {R"({"Print": null, "Print": ["Command+p"]})", {{"Print", {"Command+p"}}}, 1},
        {R"(["Print"])", {}, 1},
        {"5", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        // The bad value stands between good settings on purpose. The ones before it show that
        // nothing already read is lost, and "sidebar" after it shows that the reader resumes at
        // the right place.
        auto read = parse(R"({"notebooks": ["/n"], "tags": [{"label": "To Do", "shape": 3}], )"
                          R"("keys": )" +
                          std::string(c.keys) + R"(, "sidebar": true})");
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->settings.notebooks, std::vector<std::string>{"/n"});
        ASSERT_TRUE(read->settings.tags.has_value());
        EXPECT_EQ(read->settings.tags->size(), 1u);
        EXPECT_TRUE(read->settings.sidebar);
        EXPECT_EQ(read->settings.keys, c.kept);
        EXPECT_EQ(read->warnings.size(), c.warnings);
    }
    // Still a file that is not JSON is refused, inside "keys" too.
    EXPECT_FALSE(parse(R"({"keys": {"Print": [}})").has_value());
}

// A place is an object or an array of three texts; one that cannot be read is a line, and the
// other places and settings stand.
TEST(SettingsFile, ABadRecentPlaceIsALineAndTheRestStands) {
    const std::string page = std::string("\"") + PAGE + "\"";
    // The good place is written as an object. It is put on both sides of the tested one below, so
    // a bad place must neither drop the one before it nor stop the one after it.
    const std::string good = R"({"notebook": "/n", "section": "A.one", "page": )" + page + "}";
    struct Case {
        std::string place;
        std::string warning;  // empty: read as the good place
    };
    // The first two rows must read as the good place: an array in the order notebook, section,
    // page, and an object with its keys in another order and an unknown one among them. The others
    // each break one rule: too few elements, a missing field, a page that is no identity, a
    // repeated field, and a value that is neither form.
    const std::vector<Case> cases = {
        {R"(["/n", "A.one", )" + page + "]", ""},
        {R"({"page": )" + page + R"(, "extra": [1], "section": "A.one", "notebook": "/n"})", ""},
        {R"(["/n", "A.one"])", "struct Place with 3 elements"},
        {R"({"notebook": "/n", "page": )" + page + "}", "missing field `section`"},
        {R"({"notebook": "/n", "section": "A.one", "page": "page one"})", "Invalid extended GUID"},
        {R"({"notebook": "/n", "notebook": "/m", "section": "A.one", "page": )" + page + "}",
         "duplicate field `notebook`"},
        {"5", "struct Place"},
    };
    const navigation::Place expected{"/n", "A.one", *onestore::json::parse_identity(PAGE)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        auto read = parse(R"({"notebooks": ["/n"], "recent": [)" + good + ", " + c.place + ", " +
                          good + R"(], "sidebar": true})");
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->settings.notebooks, std::vector<std::string>{"/n"});
        EXPECT_TRUE(read->settings.sidebar);
        // A readable place gives three equal entries, so equal places are not merged on reading.
        // An unreadable one leaves the two good ones and exactly one warning.
        if (c.warning.empty()) {
            EXPECT_EQ(read->settings.recent, std::vector<navigation::Place>(3, expected));
            EXPECT_TRUE(read->warnings.empty());
        } else {
            EXPECT_EQ(read->settings.recent, std::vector<navigation::Place>(2, expected));
            ASSERT_EQ(read->warnings.size(), 1u);
            EXPECT_NE(read->warnings[0].find(c.warning), std::string::npos) << read->warnings[0];
        }
    }
    // If "recent" is not a list, the whole value costs one warning and the list is empty, while
    // "sidebar" is still read.
    const auto not_a_list = parse(R"({"recent": {"a": 1}, "sidebar": true})");
    ASSERT_TRUE(not_a_list.has_value());
    EXPECT_TRUE(not_a_list->settings.recent.empty());
    EXPECT_TRUE(not_a_list->settings.sidebar);
    EXPECT_EQ(not_a_list->warnings.size(), 1u);
}

TEST(SettingsFile, AnUnreadableFileIsKeptAsideBeforeAnythingWritesOverIt) {
    const ScratchFolder folder;
    const std::filesystem::path path = folder / "settings.json";
    // This is valid JSON, but 1 is no boolean, so the file is refused as a whole and its notebook
    // list does not reach the settings either.
    const std::string bad = R"({"notebooks": ["/kept"], "sidebar": 1})";
    { std::ofstream(path) << bad; }
    // Stderr is captured before the read because `Settings::read` reports there what it did with
    // the file. Each capture has to be ended with `GetCapturedStderr` before the next one starts.
    testing::internal::CaptureStderr();
    const Loaded loaded = Settings::read(path);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded.settings, Settings::default_());
    // Writing is allowed because the bad file has been moved, not copied: the old path is free,
    // and a later save has nothing of the user's to replace.
    EXPECT_TRUE(loaded.writable);
    const std::filesystem::path kept = folder / "settings.unreadable.json";
    EXPECT_NE(said.find("Kept the unreadable settings as " + kept.string()), std::string::npos)
        << said;
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(read_text(kept), bad);
    // The exit's save writes a new file; the unreadable one stays as it was.
    ASSERT_TRUE(loaded.settings.save(path).has_value());
    EXPECT_EQ(read_text(kept), bad);
    EXPECT_EQ(Settings::load(path), Settings::default_());
    // A missing file moves nothing.
    EXPECT_TRUE(Settings::read(folder / "none.json").writable);
}

// When the unreadable file cannot move aside either (its kept name is taken by a folder with
// something in it), nothing may write over it: the read says so and the file stays as it was.
TEST(SettingsFile, AnUnreadableFileThatCannotMoveAsideIsNeverWritable) {
    const ScratchFolder folder;
    const std::filesystem::path path = folder / "settings.json";
    const std::string bad = R"({"notebooks": ["/kept"], "sidebar": 1})";
    { std::ofstream(path) << bad; }
    // The entry inside keeps the folder from being empty, so the rename onto this name cannot
    // succeed by replacing it.
    std::filesystem::create_directories(folder / "settings.unreadable.json" / "taken");
    testing::internal::CaptureStderr();
    const Loaded loaded = Settings::read(path);
    const std::string said = testing::internal::GetCapturedStderr();
    // The caller still gets usable defaults, but `writable` is false. Whoever saves must look at
    // that flag first, since saving these defaults would destroy the only copy of the user's file.
    EXPECT_FALSE(loaded.writable);
    EXPECT_EQ(loaded.settings, Settings::default_());
    EXPECT_NE(said.find("Couldn't keep the unreadable settings aside ("), std::string::npos)
        << said;
    EXPECT_NE(said.find("they won't be written over\n"), std::string::npos) << said;
    EXPECT_EQ(read_text(path), bad);
}

TEST(SettingsFile, AnUnknownRendererIsALineAndTheDefault) {
    // A renderer given as an unknown text is milder than one of the wrong type: "vulkan" gives one
    // warning and the default, while the number 5 refuses the whole file in `InvalidTexts`.
    auto read = parse("{\"renderer\": \"vulkan\", \"sidebar\": true}");
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ(read->settings.renderer, Backend::Default);
    EXPECT_TRUE(read->settings.sidebar);
    EXPECT_EQ(read->warnings,
              (std::vector<std::string>{
                  "Unknown renderer vulkan; use one of default, d3d12, d3d11, gl."}));
    EXPECT_EQ(parsed("{\"renderer\": \"gl\"}").renderer, Backend::Gl);
}

TEST(SettingsFile, BackendNamesAndLabels) {
    EXPECT_EQ(Backend::named("default"), Backend(Backend::Default));
    EXPECT_EQ(Backend::named("d3d12"), Backend(Backend::D3d12));
    EXPECT_EQ(Backend::named("d3d11"), Backend(Backend::D3d11));
    EXPECT_EQ(Backend::named("gl"), Backend(Backend::Gl));
    // Names are matched with their case, so "GL" is refused though "gl" is accepted. "webgl2" and
    // "canvas2d" are refused as well, even though `Backend` has values for them.
    for (const char* refused : {"metal", "vulkan", "webgpu", "webgl2", "canvas2d", "GL", ""}) {
        EXPECT_EQ(Backend::named(refused),
                  std::unexpected("Unknown renderer " + std::string(refused) +
                                  "; use one of default, d3d12, d3d11, gl."));
    }
    EXPECT_EQ(Backend(Backend::D3d11).label(), "Direct3D 11");
    // `name()` and `label()` also work for values that `named()` does not accept, so not every
    // name can be turned back into its backend.
    EXPECT_EQ(Backend(Backend::Canvas2d).name(), "canvas2d");
    EXPECT_EQ(Backend(Backend::Webgl2).label(), "WebGL 2");
}

TEST(SettingsFile, PanesAreReadLeniently) {
    // A leaf without a "focused" key, which must read as not focused. The writer relies on this,
    // because it leaves the key out for such leaves.
    const std::string leaf =
        "{\"pane\": {\"place\": {\"notebook\": \"n\", \"section\": \"s\", "
        "\"page\": \"" +
        std::string(PAGE) + "\"}}}";
    const Settings kept = parsed("{\"panes\": " + leaf + ", \"sidebar\": true}");
    ASSERT_TRUE(kept.panes.has_value());
    EXPECT_FALSE(std::get<Panes::Pane>(kept.panes->node).focused);
    EXPECT_TRUE(kept.sidebar);

    // Well-formed values that are no tree give none, and the rest of the file stays.
    const std::string dropped[] = {
        "null",
        "\"pane\"",
        "{}",
        "{\"pane\": {}}",
        "{\"pane\": {\"place\": {\"notebook\": \"n\", \"section\": \"s\", \"page\": \"x\"}}}",
        "{\"pane\": " + leaf.substr(9, leaf.size() - 10) + ", \"split\": {}}",
        "{\"split\": {\"down\": true, \"ratio\": 0.5, \"a\": " + leaf + "}}",
        "[" + leaf + "]",
    };
    // Each value is valid JSON but no complete tree. The sixth row takes the 9 characters
    // `{"pane": ` and the last brace off `leaf` to get the bare pane, then adds "split" beside it,
    // as a node may not be both. The seventh is a split without its "b". Any such flaw drops the
    // whole tree, not just the bad node.
    for (const std::string& value : dropped) {
        const Settings s = parsed("{\"panes\": " + value + ", \"sidebar\": true}");
        EXPECT_FALSE(s.panes.has_value()) << value;
        EXPECT_TRUE(s.sidebar) << value;
    }
    // A syntax error inside is the whole file's.
    EXPECT_FALSE(parse("{\"panes\": {\"pane\": [}, \"sidebar\": true}").has_value());
}

TEST(SettingsFile, EveryValueReadsBackAsWritten) {
    // Nearly all settings get a value other than their default, so one that is not written or not
    // read back shows up as a difference. A new setting should be given such a value here as well.
    Settings s;
    s.notebooks = {"/home/a/Work", "smb://nas/Notes"};
    s.current = "/home/a/Work";
    s.sidebar = true;
    s.recent_fonts = {"Calibri", "Cambria"};
    // The values go by position, in the order the keys have in the file: highlight, font_color,
    // bullets, numbering, pen, symbols. The first symbol is three bytes in UTF-8 but one
    // character, so the one-character rule cannot be a count of bytes.
    s.toolbar = Toolbar{std::nullopt, 0x00FF00, {1, 4}, {2}, 3, {"\xE2\x82\xAC", "a"}};
    // The quote, the backslash and the tab must be escaped when written, or the text would not
    // read back.
    s.user_name = "A \"quoted\" \\ name\t";
    s.color_scheme = ColorScheme::Dark;
    s.light_pages = true;
    s.search_scope = search::Scope::Group;
    s.tags = std::vector<NoteTag>{{"To Do", 3, 0x0000FF, std::nullopt, std::nullopt},
                                  {"Idea", 13, std::nullopt, 0xFFFF00, "tags/idea.png"}};
    s.default_font = DefaultFont{"Cambria", 10.5f, 0x112233};
    s.servers = {"smb://nas"};
    // "Underline" is given first, but the map sorts its keys, so "Bold" is written first and the
    // output does not depend on the order of insertion.
    s.keys = {{"Underline", {"Ctrl+U"}}, {"Bold", {"Ctrl+B", "Ctrl+Shift+B"}}};
    const auto page = onestore::revisions::ExGuid::from_str(PAGE).value();
    s.recent = {navigation::Place{"n", "Group/s.one", page}};
    Panes a{Panes::Pane{navigation::Place{"n", "s.one", page}, true}};
    Panes b{Panes::Pane{navigation::Place{"m", "t.one", page}, false}};
    s.panes = Panes{Panes::Split(true, 0.3f, std::move(a), std::move(b))};
    s.passwords = Passwords{std::nullopt, true};
    s.live = Live{false, true, "https://relay.example"};
    s.notebook_theme = std::nullopt;
    s.renderer = Backend::D3d11;

    const std::string text = text_of(s);
    // The ratio is a float and 0.3 has no exact binary form. Widened to a double it would print as
    // about 0.3000000119, so the writer has to use the short form that reads back to the same
    // float.
    EXPECT_NE(text.find("\"ratio\": 0.3,"), std::string::npos);
    EXPECT_NE(text.find("\"keys\": {\n    \"Bold\""), std::string::npos) << "byte order";
    EXPECT_EQ(text.find("\"focused\": false"), std::string::npos) << "only a focused leaf says so";
    // The round trip is checked both ways: reading gives equal settings, and writing those again
    // gives the same bytes. The second check also catches differences in form that the comparison
    // of settings cannot see.
    EXPECT_EQ(parsed(text), s);
    EXPECT_EQ(text_of(parsed(text)), text);
}

TEST(SettingsFile, LoadingNeverFails) {
    const ScratchFolder folder;
    // A missing folder, a folder in place of the file and a refused text all end in the defaults.
    // `load` returns plain settings, so a caller cannot tell these cases from a file that holds
    // the defaults.
    EXPECT_EQ(Settings::load(folder / "missing" / "settings.json"), Settings::default_());
    EXPECT_EQ(Settings::load(folder.path()), Settings::default_()) << "a folder cannot be read";
    { std::ofstream(folder / "bad.json") << "{\"sidebar\": 1}"; }
    testing::internal::CaptureStderr();
    EXPECT_EQ(Settings::load(folder / "bad.json"), Settings::default_());
    const std::string said = testing::internal::GetCapturedStderr();
    // `rfind` with position 0 can only match at the start, so this asks that the message begins
    // with this text.
    EXPECT_EQ(said.rfind("Ignoring the settings in " + (folder / "bad.json").string() + ": ", 0),
              0u)
        << said;
    EXPECT_NE(said.find("line 1 column"), std::string::npos) << said;
}

TEST(SettingsFile, SavingMakesTheFolderAndLeavesNoPartialFile) {
    const ScratchFolder folder;
    // Neither "deep" nor "er" exists yet, so the save has to make both before it can write its
    // temporary file.
    const auto path = folder / "deep" / "er" / "settings.json";
    Settings s;
    s.sidebar = true;
    ASSERT_TRUE(s.save(path).has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / "deep" / "er" / "settings.partial"));
    const std::string first = read_text(path);
    EXPECT_EQ(Settings::load(path), s);
    // Loading and saving an unchanged file must not alter a byte of it.
    ASSERT_TRUE(Settings::load(path).save(path).has_value());
    EXPECT_EQ(read_text(path), first);
    // The temporary file lies beside the target, with the extension replaced, or added when there
    // is none. Two settings files in one folder that differ only in extension would therefore
    // share it.
    EXPECT_EQ(partial_path("a/settings.json"), std::filesystem::path("a/settings.partial"));
    EXPECT_EQ(partial_path("a/settings"), std::filesystem::path("a/settings.partial"));
}

TEST(SettingsFile, AFailedSaveKeepsTheOldFile) {
    const ScratchFolder folder;
    const auto path = folder / "settings.json";
    ASSERT_TRUE(Settings{}.save(path).has_value());
    const std::string before = read_text(path);
    // A folder where the temporary file would go.
    std::filesystem::create_directories(folder / "settings.partial");
    { std::ofstream(folder / "settings.partial" / "x") << "x"; }
    Settings changed;
    changed.sidebar = true;
    // The save fails at the temporary file, before the target is touched, so the old bytes are
    // still there. Writing straight into the target could leave it cut short.
    EXPECT_FALSE(changed.save(path).has_value());
    EXPECT_EQ(read_text(path), before);
}


// Builds a tree of one leaf. Only the notebook and the focus vary, which is enough for `leaves` to
// tell the leaves apart.
Panes leaf(const std::string& notebook, bool focused) {
    const auto page = onestore::revisions::ExGuid::from_str(PAGE).value();
    return Panes{Panes::Pane{navigation::Place{notebook, "s.one", page}, focused}};
}

// Takes both subtrees by value and moves them in, so calls can be nested to build deeper trees.
Panes split(Panes a, Panes b) {
    return Panes{Panes::Split(false, 0.5f, std::move(a), std::move(b))};
}

// The notebooks of the leaves in depth-first order, a focused one marked with "*".
std::string leaves(const Panes& tree) {
    // Each leaf adds its notebook, a "*" if focused, and a space, so a result ends in a space too:
    // a split of "a" and a focused "b" gives "a b* ". A split adds nothing of its own, so the text
    // shows the order of the leaves but not how they are nested.
    if (const auto* pane = std::get_if<Panes::Pane>(&tree.node)) {
        return pane->place.notebook + (pane->focused ? "*" : "") + " ";
    }
    const auto& node = std::get<Panes::Split>(tree.node);
    return leaves(*node.a) + leaves(*node.b);
}

TEST(SettingsPanes, PruningKeepsWhatIsOpenAndFocusIsOnOneLeaf) {
    // Stands in for the check whether a place can still be shown: everything counts as open except
    // the notebook "gone".
    const auto open = [](const navigation::Place& place) { return place.notebook != "gone"; };
    // A split that loses its "b" leaf becomes its "a" subtree.
    auto pruned = Panes::keep(split(split(leaf("x", false), leaf("y", false)), leaf("gone", true)), open);
    ASSERT_TRUE(pruned.has_value());
    // The focused leaf was the one removed, and no "*" appears on the others: `keep` does not hand
    // the focus on. `focus_one` has to run afterwards if a leaf must have it.
    EXPECT_EQ(leaves(*pruned), "x y ");
    // With no leaf left there is no tree at all, so the result is empty and must be checked before
    // use.
    EXPECT_FALSE(Panes::keep(split(leaf("gone", false), leaf("gone", true)), open).has_value());

    // The first focused leaf in depth-first order wins, so of "b" and "c" only "b" stays focused.
    // If none is focused, the first leaf gets the focus, also when it is the whole tree.
    const struct {
        Panes tree;
        const char* focused;
    } cases[] = {
        {split(leaf("a", false), split(leaf("b", true), leaf("c", true))), "a b* c "},
        {split(leaf("a", false), leaf("b", false)), "a* b "},
        {split(leaf("a", false), leaf("b", true)), "a b* "},
        {leaf("a", false), "a* "},
    };
    for (const auto& c : cases) {
        // `focus_one` changes the tree in place, and the table is const, so it works on a copy.
        Panes tree = c.tree;
        tree.focus_one();
        EXPECT_EQ(leaves(tree), c.focused);
        ASSERT_NE(tree.focused(), nullptr);
    }
    // `focused()` only looks and does not choose a leaf. It gives null for a tree without focus,
    // so callers need `focus_one` first or a null check.
    EXPECT_EQ(split(leaf("a", false), leaf("b", false)).focused(), nullptr);
}

TEST(SettingsPanes, RatiosAreReadAsTheyStand) {
    const std::string place =
        "{\"notebook\": \"n\", \"section\": \"s\", \"page\": \"" + std::string(PAGE) + "\"}";
    // A ratio outside 0 to 1 is neither clamped nor a reason to drop the tree, and a whole number
    // without a decimal point is accepted. Code that lays out panes cannot rely on the range. Both
    // values are exact as floats, so comparing with `EXPECT_EQ` is sound.
    for (const auto& [text, ratio] : {std::pair{"1", 1.0f}, std::pair{"7.5", 7.5f}}) {
        const Settings s = parsed("{\"panes\": {\"split\": {\"down\": false, \"ratio\": " +
                                  std::string(text) + ", \"a\": {\"pane\": {\"place\": " + place +
                                  "}}, \"b\": {\"pane\": {\"place\": " + place + "}}}}}");
        ASSERT_TRUE(s.panes.has_value()) << text;
        EXPECT_EQ(std::get<Panes::Split>(s.panes->node).ratio, ratio);
    }
}

}  // namespace
}  // namespace quillmere::settings
