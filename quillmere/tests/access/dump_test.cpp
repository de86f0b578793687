// The accessibility text dump: each node's line (its pieces, their order, the escapes that keep a
// node on one line, "toggled" before "on"), the adapter's role names, the nodes the adapter
// presents only through their children, the page tree under the page area, and the file written
// whole.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "quillmere/access/dump.hpp"
#include "quillmere/access/update.hpp"
#include "ui/access/access.hpp"
#include "ui/widgets/buttons.hpp"

namespace quillmere::access {
namespace {

using ui::Id;
using ui::access::Node;
using ui::access::Role;
using ui::access::TreeUpdate;

// Children are given as bare numbers and needn't name a node that exists, which lets a test list
// one that is missing.
Node make(Role role, std::optional<std::string> label = std::nullopt,
          std::vector<std::uint64_t> children = {}) {
    Node node;
    node.role = role;
    node.label = std::move(label);
    for (const std::uint64_t child : children) node.children.push_back(Id{child});
    return node;
}

// A window whose only child is `node`; the focus on it, or on the window.
Forest window_with(Node node, bool focused = false) {
    // The node gets id 5 and the window id 0. The window comes second in the list, so the root has
    // to be found by its id and not by its place.
    Forest forest;
    forest.main.nodes = {{Id{5}, std::move(node)}, {Id{0}, make(Role::Window, "Notes", {5})}};
    forest.main.tree = ui::access::Tree{Id{0}};
    forest.main.focus = Id{focused ? 5u : 0u};
    return forest;
}

// One change to a button labelled "Save" and the line it should give, without the indent and the
// line break, which the test adds. `focused` puts the focus on the button instead of the window.
struct LineCase {
    std::string_view what;
    std::function<void(Node&)> set;
    std::string_view line;
    bool focused = false;
};

// The focus is on either the window or its child, so the window's line carries the mark exactly
// when the child's does not.
std::string window_line(bool child_focused) {
    return child_focused ? "Window \"Notes\"\n" : "Window \"Notes\" [focused]\n";
}

// An optional flag set to false is not treated alike everywhere: `toggled` still writes
// "[toggled]", to tell an unticked box from a plain button, while `expanded` and `selected` write
// nothing.
TEST(AccessDump, EachNodesLineHasItsPiecesInOrder) {
    const LineCase cases[] = {
        {"role alone", [](Node& n) { n.label.reset(); }, "Button"},
        {"label", [](Node&) {}, "Button \"Save\""},
        {"value", [](Node& n) { n.value = "42"; }, "Button \"Save\" = \"42\""},
        {"keys", [](Node& n) { n.shortcut = "Ctrl+S"; }, "Button \"Save\" keys \"Ctrl+S\""},
        {"description", [](Node& n) { n.description = "Writes it"; },
         "Button \"Save\" -- \"Writes it\""},
        {"toggle off", [](Node& n) { n.toggled = false; }, "Button \"Save\" [toggled]"},
        {"toggle on", [](Node& n) { n.toggled = true; }, "Button \"Save\" [toggled] [on]"},
        {"collapsed", [](Node& n) { n.expanded = false; }, "Button \"Save\""},
        {"expanded", [](Node& n) { n.expanded = true; }, "Button \"Save\" [expanded]"},
        {"not selected", [](Node& n) { n.selected = false; }, "Button \"Save\""},
        {"selected", [](Node& n) { n.selected = true; }, "Button \"Save\" [selected]"},
        {"disabled", [](Node& n) { n.disabled = true; }, "Button \"Save\" [disabled]"},
        {"focused", [](Node&) {}, "Button \"Save\" [focused]", true},
        {"everything",
         [](Node& n) {
             // All pieces at once fix their order, which the cases with a single piece can't show.
             n.value = "v";
             n.shortcut = "k";
             n.description = "d";
             n.toggled = true;
             n.expanded = true;
             n.selected = true;
             n.disabled = true;
         },
         "Button \"Save\" = \"v\" keys \"k\" -- \"d\" [toggled] [on] [expanded] [selected] "
         "[disabled] [focused]",
         true},
        // What the dump never shows: actions, bounds, placeholders.
        {"unshown",
         [](Node& n) {
             n.actions = ui::access::CLICK;
             n.bounds = std::array<double, 4>{0, 0, 10, 10};
             n.placeholder = "hint";
             n.has_popup = true;
         },
         "Button \"Save\""},
    };
    for (const LineCase& c : cases) {
        // A fresh node for each case, so no change carries over to the next.
        Node node = make(Role::Button, "Save");
        c.set(node);
        // The whole dump is compared, so a stray extra line fails too. The child is indented by
        // two spaces under the window.
        EXPECT_EQ(dump_text(window_with(std::move(node), c.focused)),
                  window_line(c.focused) + "  " + std::string(c.line) + "\n")
            << c.what;
    }
}

TEST(AccessDump, QuotedTextStaysOnOneLine) {
    struct Case {
        std::string label;
        std::string_view quoted;
    };
    // The label with a zero byte is built with its length, 9, because a string made from the bare
    // literal would end at that byte.
    const Case cases[] = {
        {"Say \"hi\"", R"("Say \"hi\"")"},
        {"C:\\Notes", R"("C:\\Notes")"},
        {"two\nlines\r\n", R"("two\nlines\r\n")"},
        {"a\tb", R"("a\tb")"},
        {std::string("nul\0bell\a", 9), R"("nul\u{0}bell\u{7}")"},
        {"del\x7f", R"("del\u{7f}")"},
        // Spaces other than the space, line separators, invisible formats, private use.
        {"no\u00a0break", R"("no\u{a0}break")"},
        {"line\u2028sep", R"("line\u{2028}sep")"},
        {"zero\u200bwidth\u200d", R"("zero\u{200b}width\u{200d}")"},
        {"\ue000", R"("\u{e000}")"},
        // Not UTF-8: each stray byte by itself.
        {"bad\xff\xc3", R"("bad\x{ff}\x{c3}")"},
        // Printable text of any script stays as it is.
        {"Café ∑ 日本 🙂", "\"Café ∑ 日本 🙂\""},
        {"", "\"\""},
    };
    for (const Case& c : cases) {
        // The focus stays on the window, so nothing follows the quoted label. An empty label is
        // still written, as a pair of quotes, unlike a node with no label at all.
        const std::string text = dump_text(window_with(make(Role::Heading, c.label)));
        EXPECT_EQ(text, window_line(false) + "  Heading " + std::string(c.quoted) + "\n")
            << c.quoted;
    }
}

// Pins numbers to names at both ends of the set and at places between. A role added or moved in
// the enum would shift the numbers after it and name nodes wrongly.
TEST(AccessDump, RolesAreNamedAsTheAdaptersSetNamesThem) {
    struct Case {
        std::size_t index;
        std::string_view name;
    };
    // Places in the adapter's order of 182 roles.
    const Case cases[] = {{0, "Unknown"},           {1, "TextRun"},    {13, "Paragraph"},
                          {14, "GenericContainer"}, {18, "Button"},    {78, "Group"},
                          {80, "Heading"},          {120, "Tab"},      {121, "TabList"},
                          {133, "Window"},          {180, "ListGrid"}, {181, "Terminal"}};
    for (const Case& c : cases) {
        EXPECT_EQ(ui::access::role_name(static_cast<Role>(c.index)), c.name) << c.index;
    }
    // One past the last role, 181: an index outside the table gives the name of role 0 rather than
    // a read beyond its end.
    EXPECT_EQ(ui::access::role_name(static_cast<Role>(182)), "Unknown");
    // The toolkit's own roles are those of the set.
    EXPECT_EQ(ui::access::role_byte(Role::Window), 133);
    // Checks the other direction, from the toolkit's named role to its number.
    EXPECT_EQ(ui::access::role_byte(Role::Tab), 120);
}

// Containers 1 and 3 and text run 6 get no line, though 1 and 6 have labels, and their children
// move up to the nearest written ancestor. "Deep" sits under 3 and 6 but is indented once,
// directly below the window. The order of the children is kept.
TEST(AccessDump, NodesShownOnlyThroughTheirChildrenLeaveTheirChildrenInPlace) {
    Forest forest;
    forest.main.tree = ui::access::Tree{Id{0}};
    forest.main.nodes = {
        {Id{0}, make(Role::Window, "Biology - Quillmere", {1, 9})},
        {Id{1}, make(Role::GenericContainer, "strip", {2, 3})},
        {Id{2}, make(Role::TabList, "Sections", {4, 5})},
        {Id{4}, make(Role::Tab, "Biology")},
        {Id{5}, make(Role::Tab, "History")},
        {Id{3}, make(Role::GenericContainer, std::nullopt, {6})},
        {Id{6}, make(Role::TextRun, "run", {7})},
        {Id{7}, make(Role::Label, "Deep")},
        {Id{9}, make(Role::GenericContainer, "focused one")},
    };
    // The 3 is a place in the list, not an id: it is the tab "Biology", whose id is 4.
    forest.main.nodes[3].second.selected = true;
    // The focus is what gets container 9 its line. Dropped like the others, it would leave the
    // dump with no focus at all.
    forest.main.focus = Id{9};
    EXPECT_EQ(dump_text(forest),
              "Window \"Biology - Quillmere\"\n"
              "  TabList \"Sections\"\n"
              "    Tab \"Biology\" [selected]\n"
              "    Tab \"History\"\n"
              "  Label \"Deep\"\n"
              "  GenericContainer \"focused one\" [focused]\n");
}

// The window lists node 1 twice and a node 404 that doesn't exist, and node 1 lists the window as
// its own child. The second mention, the unknown id and the way back to the root must each add
// nothing, and the loop must end.
TEST(AccessDump, ANodeListedTwiceOrMissingIsWrittenAtMostOnce) {
    Forest forest;
    forest.main.nodes = {{Id{0}, make(Role::Window, "W", {1, 1, 2, 404})},
                         {Id{1}, make(Role::Button, "Once", {0})},
                         {Id{2}, make(Role::Button, "Two")}};
    EXPECT_EQ(dump_text(forest), "Window \"W\" [focused]\n  Button \"Once\"\n  Button \"Two\"\n");
}

// The area's `subtree` and the number in `hosted` are both 1, and that match joins the trees. Id 0
// is the window in one tree and the page in the other, so ids mean something only within their own
// tree. With a value the toolkit's focus goes to the area and the page's own focus to that node;
// without one it stays on "Back".
Forest with_page(std::optional<std::uint64_t> focus_in_page) {
    Forest forest;
    Node area = make(Role::Group, "Page area", {});
    area.subtree = 1;
    forest.main.nodes = {{Id{3}, make(Role::Button, "Back")},
                         {Id{8}, std::move(area)},
                         {Id{0}, make(Role::Window, "Notes", {3, 8})}};
    forest.main.focus = Id{focus_in_page ? 8u : 3u};
    TreeUpdate page;
    page.tree = ui::access::Tree{Id{0}};
    page.nodes = {{Id{0}, make(Role::Group, "Page", {1})},
                  {Id{1}, make(Role::Paragraph, "Cells divide")}};
    page.focus = Id{focus_in_page.value_or(0)};
    forest.hosted.emplace_back(1, std::move(page));
    return forest;
}

// Only one node may be marked as focused. With the focus on "Back" the page's own focus, node 0,
// is not shown. With the focus on the area the mark moves to the page's paragraph, and the area's
// line goes without it.
TEST(AccessDump, ThePageTreeHangsUnderThePageAreaWithItsOwnFocus) {
    EXPECT_EQ(dump_text(with_page(std::nullopt)),
              "Window \"Notes\"\n"
              "  Button \"Back\" [focused]\n"
              "  Group \"Page area\"\n"
              "    Group \"Page\"\n"
              "      Paragraph \"Cells divide\"\n");
    EXPECT_EQ(dump_text(with_page(1)),
              "Window \"Notes\"\n"
              "  Button \"Back\"\n"
              "  Group \"Page area\"\n"
              "    Group \"Page\"\n"
              "      Paragraph \"Cells divide\" [focused]\n");
    // The page not laid out: the toolkit's tree alone.
    Forest alone = with_page(std::nullopt);
    // The area keeps its subtree number, but with no tree under that number it is written as a
    // node without children.
    alone.hosted.clear();
    EXPECT_EQ(dump_text(alone),
              "Window \"Notes\"\n  Button \"Back\" [focused]\n  Group \"Page area\"\n");
}

// Opened as binary so that the bytes are compared as they were written.
std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(AccessDump, TheFileIsReplacedWholeOrLeftAlone) {
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const auto folder =
        std::filesystem::path(::testing::TempDir()) / ("dump-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto path = folder / "a.txt";
    {
        // The braces close the stream, so the old text is on disk before the dump replaces it.
        std::ofstream old(path);
        old << "an older and much longer dump that must not show through\n";
    }
    const Forest forest = with_page(1);
    ASSERT_TRUE(write_dump(path, forest).has_value());
    // Equality with the full text shows both that the dump is complete and that nothing of the old
    // file is left.
    EXPECT_EQ(read_text(path), dump_text(forest));

    // The parent folder doesn't exist. The write must report an I/O error, neither creating the
    // folder nor leaving a file.
    const auto missing = folder / "no such folder" / "b.txt";
    const auto refused = write_dump(missing, forest);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Error::Kind::Io);
    EXPECT_FALSE(std::filesystem::exists(missing));
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quillmere::access

namespace quillmere::access {
namespace {

// A frame of the real toolkit: two check boxes, a button and the page area.
struct ToolkitFrame {
    // Fixed instants take the place of the clock, with the frame one second after the start, so a
    // run doesn't depend on real time. The font is read from this path.
    ui::Ui ui{ui::Instant{} + std::chrono::seconds(100), std::chrono::milliseconds(500),
              draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})};
    // Set by `frame`, so it names the page area only after a frame has run.
    ui::Id page{};

    // Every `open` needs its `pop` before `finish`: the first closes the page area, the second the
    // column.
    void frame() {
        ui.begin(800, 600, 1, ui::Instant{} + std::chrono::seconds(101));
        ui::BoxSpec column;
        column.vertical = true;
        column.width = ui::Size::fixed(800);
        column.height = ui::Size::fixed(600);
        ui.open("column", std::move(column));
        (void)ui::widgets::check_box(ui, "bold", "Bold", true);
        (void)ui::widgets::check_box(ui, "italic", "Italic", false);
        (void)ui::widgets::button(ui, "Save \"all\"");
        ui::BoxSpec area;
        area.width = ui::Size::fixed(400);
        area.height = ui::Size::fixed(200);
        area.role = ui::access::role_byte(Role::Group);
        area.flags = ui::FOCUSABLE;
        page = ui.open("page", std::move(area));
        ui.pop();
        // Marks the area as the place where the page's tree is joined, the part `with_page` plays
        // by hand in the tests above.
        ui::Ui::access(ui.boxes, page)->subtree = PAGE_SUBTREE;
        ui.pop();
        ui.finish();
    }
};

TEST(AccessDump, TheWindowsTreeFromAToolkitFrame) {
    ToolkitFrame f;
    f.frame();
    // The focus is set after the frame, on the page area. Both forests below start from it and
    // differ only in whether a page tree is given.
    f.ui.focused = f.page;
    // Ends at "Group" without a line break, so the first check can go on with the page's line. The
    // second swaps the window's line for a focused one and keeps the rest from the first line
    // break on.
    const std::string toolkit =
        "Window \"Biology - Quillmere\"\n"
        "  CheckBox \"Bold\" [toggled] [on]\n"
        "  CheckBox \"Italic\" [toggled]\n"
        "  Button \"Save \\\"all\\\"\"\n"
        "  Group";
    // The page laid out: its tree under the page area, the focus in it.
    EXPECT_EQ(dump_text(window_forest(f.ui, "Biology - Quillmere", 1, f.page, page_placeholder())),
              toolkit + "\n    Group \"Page\" [focused]\n");
    // Not laid out: the toolkit's tree alone, the focus left on the window.
    EXPECT_EQ(
        dump_text(window_forest(f.ui, "Biology - Quillmere", 1, f.page, std::nullopt)),
        "Window \"Biology - Quillmere\" [focused]" + toolkit.substr(toolkit.find('\n')) + "\n");
}

}  // namespace
}  // namespace quillmere::access
