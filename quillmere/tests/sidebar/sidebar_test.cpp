// The sidebar's tree without a window: the rows a notebook's listing gives, what a click on each
// kind of row asks for, and the rows laid out frame by frame (sizes, accessibility, folding).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "quillmere/sidebar.hpp"
#include "quillmere/tabs.hpp"
#include "quillmere/tests/support/notebooks.hpp"
#include "ui/tests/frames.hpp"

namespace quillmere::sidebar {
namespace {

using base::testing::ScratchFolder;
namespace fs = std::filesystem;

// The tree as lines: depth, kind, label, then the marks of selection and folding.
void flatten(const std::vector<Row>& rows, std::vector<std::string>& out) {
    for (const Row& row : rows) {
        std::string line(row.depth * 2, ' ');
        line += row.kind == Kind::Group ? "group " : row.kind == Kind::Section ? "" : "? ";
        line += row.label;
        if (row.selected) line += " [selected]";
        if (row.fold == Fold::Folded) line += " [folded]";
        out.push_back(std::move(line));
        flatten(row.children, out);
    }
}

std::vector<std::string> lines(const Row& notebook) {
    std::vector<std::string> out;
    flatten(notebook.children, out);
    return out;
}

// A notebook folder made of fixture sections: two at the root, a group holding one section and a
// group inside it, and the recycle bin, which is never listed.
fs::path small_notebook(const fs::path& under) {
    const fs::path sections = base::testing::real_fixtures().parent_path() / "sections";
    const fs::path root = under / "Small";
    fs::create_directories(root / "Group" / "Inner");
    fs::create_directories(root / "OneNote_RecycleBin");
    fs::copy_file(sections / "tables.one", root / "B Tables.one");
    fs::copy_file(sections / "many-pages.one", root / "A Pages.one");
    fs::copy_file(sections / "long-text.one", root / "Group" / "Text.one");
    fs::copy_file(sections / "pictures.one", root / "Group" / "Inner" / "Pictures.one");
    fs::copy_file(sections / "ink-drawings.one", root / "OneNote_RecycleBin" / "Ink.one");
    for (const auto& entry : fs::recursive_directory_iterator(root))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    return root;
}

// Sections come before the groups of their folder, groups nest one level deeper each, the recycle
// bin is left out at every depth, the open section is selected only in its own notebook, and a
// folded group keeps its rows (the layout folds them away) but is marked folded.
TEST(SidebarRows, AFoldersSectionsThenItsGroupsByDepth) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder home;
    const fs::path root = small_notebook(home.path());
    const auto library = library::Library::notebook(root.string(), home / "c");
    ASSERT_NE(library.session(), nullptr) << *library.failure();

    const Row plain = notebook_row(library, 0, {}, std::nullopt);
    EXPECT_EQ(plain.kind, Kind::Notebook);
    EXPECT_EQ(plain.key, root.string() + "\n");
    EXPECT_EQ(plain.fold, Fold::Expanded);
    EXPECT_FALSE(plain.dimmed);
    std::vector<std::string> want;
    for (const library::Tab& tab : library.tabs("")) want.push_back("  " + tab.name);
    want.push_back("  group Group");
    for (const library::Tab& tab : library.tabs("Group")) want.push_back("    " + tab.name);
    want.push_back("    group Inner");
    for (const library::Tab& tab : library.tabs("Group/Inner")) want.push_back("      " + tab.name);
    ASSERT_EQ(want.size(), 6u);
    EXPECT_EQ(lines(plain), want);
    for (const Row& row : plain.children) EXPECT_EQ(row.depth, 1u) << row.label;

    const Open inner{0, "Group/Inner/Pictures.one"};
    const Row opened =
        notebook_row(library, 0, {library::Library::key(root.string(), "Group")}, inner);
    want.back() += " [selected]";
    want[2] += " [folded]";
    EXPECT_EQ(lines(opened), want);
    const Row& group = opened.children.back();
    EXPECT_EQ(group.key, root.string() + "\nGroup");
    EXPECT_EQ(group.children.back().children.back().path, "Group/Inner/Pictures.one");
    // The same path open in another notebook selects nothing here.
    const Row other = notebook_row(library, 0, {}, Open{1, inner.path});
    EXPECT_EQ(lines(other), lines(plain));
    // No stored colour: the default section colour, through the theme's palette.
    EXPECT_EQ(plain.children[0].tint, section_colour(std::nullopt));
    EXPECT_TRUE(plain.children[0].paletted);
}

// The study notes: the notebook's own sections, then its groups in the table of contents' order,
// each group's sections in theirs; "OneNote_RecycleBin" is never a row.
TEST(SidebarRows, TheStudyNotesTree) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ScratchFolder home;
    const fs::path notebook = testing::study_notes(home.path());
    const auto library = library::Library::notebook(notebook.string(), home / "c");
    ASSERT_NE(library.session(), nullptr);
    const Row row = notebook_row(library, 0, {}, std::nullopt);
    const std::vector<std::string> got = lines(row);
    std::size_t sections = 0;
    std::size_t groups = 0;
    std::size_t seen_group = 0;
    for (const std::string& line : got) {
        EXPECT_EQ(line.find("RecycleBin"), std::string::npos) << line;
        const bool group = line.find("group ") != std::string::npos;
        if (group) {
            ++groups;
            seen_group = 1;
        } else {
            ++sections;
            // A root section after a group would break the order.
            if (seen_group && line.starts_with("  ") && !line.starts_with("    ")) {
                ADD_FAILURE() << "root section after a group: " << line;
            }
        }
    }
    std::vector<std::string> root_sections;
    for (const library::Tab& tab : library.tabs("")) root_sections.push_back("  " + tab.name);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.begin() + root_sections.size()),
              root_sections);
    // Every section of the listing but the recycle bin's is a row.
    std::size_t listed = 0;
    for (const auto* section : library.session()->root().all_sections()) {
        if (!in_recycle_bin(section->path)) ++listed;
    }
    EXPECT_EQ(sections, listed);
    EXPECT_GE(groups, 1u);
    std::printf("study notes: %zu sections, %zu groups\n", sections, groups);
}

// An entry that cannot be read explains why in the user's words for its cause: the reader's
// text, with its path, offset or error number, stays in the row's detail for the log; only the
// program's own sentences (a copy left, a kind it does not open) are shown as they are.
TEST(SidebarRows, WhatAnUnavailableEntrySays) {
    using Cause = notebook::discover::UnavailableCause::Kind;
    struct Case {
        Cause cause;
        std::string reason;
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {Cause::Inaccessible, "Cannot read G/Plans.one: Permission denied (os error 13)",
         "Can't read \u201CPlans\u201D",
         "Quillmere can't read it.\n\nIt appears here once you have access."},
        {Cause::NotDownloaded, "Not downloaded", "Downloading \u201CPlans\u201D",
         "It opens once iCloud Drive brings it to this computer."},
        {Cause::Damaged,
         "Invalid notebook file G/Plans.one: Truncated structure at byte 0x4c",
         "Can't open \u201CPlans\u201D", "It's damaged or isn't a OneNote section."},
        {Cause::Busy, "Cannot read G/Plans.one: InvalidData: Resource busy (os error 16)",
         "Can't open \u201CPlans\u201D", "Another program is using it."},
        {Cause::Unsupported, "Only the copy \u201CPlans.old\u201D of \u201CPlans\u201D is left",
         "Can't open \u201CPlans\u201D",
         "Only the copy \u201CPlans.old\u201D of \u201CPlans\u201D is left."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        notebook::discover::Unavailable entry;
        entry.path = "G/Plans.one";
        entry.reason = c.reason;
        entry.cause.kind = c.cause;
        const auto [title, message] = explanation(entry, "Plans");
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(message, c.message);
    }
}

Row section(std::string path, std::uint32_t depth, bool selected = false) {
    Row row;
    row.kind = Kind::Section;
    row.label = path;
    row.path = std::move(path);
    row.key = "nb\n" + row.path;
    row.depth = depth;
    row.selected = selected;
    row.tint = section_colour(std::nullopt);
    row.paletted = true;
    return row;
}

Row group(std::string path, std::uint32_t depth, std::vector<Row> children, bool folded = false) {
    Row row;
    row.kind = Kind::Group;
    row.label = path;
    row.path = std::move(path);
    row.key = "nb\n" + row.path;
    row.glyph = Glyph::Group;
    row.depth = depth;
    row.fold = folded ? Fold::Folded : Fold::Expanded;
    row.children = std::move(children);
    return row;
}

// What a click (or a click on the fold arrow) on each kind of row asks for.
TEST(SidebarActions, WhatAClickAsksFor) {
    Row dimmed = section("Locked.one", 1);
    dimmed.dimmed = true;
    Row notebook;
    notebook.kind = Kind::Notebook;
    notebook.key = "nb\n";
    notebook.fold = Fold::Expanded;
    Row missing;
    missing.kind = Kind::Unavailable;
    missing.path = "Gone.one";
    missing.title = "Can't open \u201CGone\u201D";
    missing.message = "It is damaged.";
    missing.detail = "Truncated at byte 0x4c";
    struct Case {
        const char* name;
        Row row;
        bool clicked;
        bool fold;
        std::optional<Action> want;
    };
    const Case cases[] = {
        {"a section opens", section("G/A.one", 2), true, false, OpenSection{"G/A.one", 3}},
        {"the open section opens nothing", section("G/A.one", 2, true), true, false, {}},
        {"a dimmed section opens nothing", dimmed, true, false, {}},
        {"no click, no action", section("G/A.one", 2), false, false, {}},
        {"a group folds", group("G", 1, {}), true, false, ToggleFold{"nb\nG"}},
        {"its arrow folds it", group("G", 1, {}), false, true, ToggleFold{"nb\nG"}},
        {"a notebook folds", notebook, true, false, ToggleFold{"nb\n"}},
        {"an unreadable entry explains", missing, true, false,
         Explain{"Can't open \u201CGone\u201D", "It is damaged.", "Truncated at byte 0x4c"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(action_of(c.row, 3, c.clicked, c.fold), c.want) << c.name;
    }
}

// Rows laid out in a column on a fake clock.
struct Tree {
    ui::testing::Frames f;
    std::vector<Row> rows;
    Pass pass;
    const ui::Id column = ui::Id::child(ui::Id{0}, "column");

    void frame() {
        f.frame([&] {
            ui::BoxSpec box;
            box.width = ui::Size::fixed(220);
            box.height = ui::Size::share(1);
            box.vertical = true;
            f.ui.open_as(column, box);
            pass = {};
            lay_out(f.ui, pass, rows, 0);
            f.ui.pop();
        });
    }
    // The laid-out box of the row labelled `label`, if any.
    const ui::Built* row(std::string_view label) const {
        for (const ui::Built& b : f.ui.boxes) {
            if (b.node && b.node->role == ui::access::Role::TreeItem && b.node->label == label)
                return &b;
        }
        return nullptr;
    }
    ui::Rect rect(std::string_view label) const {
        const ui::Built* found = row(label);
        if (found == nullptr) throw std::runtime_error("no row " + std::string(label));
        return f.ui.laid_out(found->id).value();
    }
    void settle() {
        for (int i = 0; i < 120; ++i) frame();
    }
};

// Each row is 24 high and indented 16 more per level on both sides; its node carries its name,
// selection and, for groups, whether it is expanded; a click opens a section and folds a group,
// whose rows then close to nothing and are no longer laid out; unfolded, they come back.
TEST(SidebarTree, RowsClicksAndFolding) {
    Tree t;
    t.rows = {section("A.one", 1, true),
              group("G", 1, {section("G/B.one", 2), section("G/C.one", 2)}), section("D.one", 1)};
    t.rows[2].path = "D.one";
    t.frame();
    t.frame();
    for (const char* label : {"A.one", "G", "G/B.one", "D.one"}) {
        const ui::Rect r = t.rect(label);
        EXPECT_EQ(r.y1 - r.y0, ROW_HEIGHT) << label;
    }
    EXPECT_EQ(t.row("A.one")->spec.padding.x, 22);
    EXPECT_EQ(t.row("G/B.one")->spec.padding.x, 38);
    EXPECT_EQ(t.rect("G/B.one").y0, t.rect("G").y1);
    EXPECT_EQ(t.rect("D.one").y0, t.rect("G/C.one").y1) << "groups come after their rows";
    EXPECT_EQ(t.row("A.one")->node->selected, true);
    EXPECT_EQ(t.row("A.one")->node->expanded, std::nullopt);
    EXPECT_EQ(t.row("G")->node->expanded, true);
    ASSERT_TRUE(t.row("A.one")->spec.fill.has_value()) << "the open section is filled";
    EXPECT_NE(*t.row("A.one")->spec.fill, t.f.ui.theme.panel);
    EXPECT_FALSE(t.row("D.one")->spec.fill.has_value());

    t.f.click(t.row("G/B.one")->id);
    t.frame();
    EXPECT_EQ(t.pass.action, (std::optional<Action>{OpenSection{"G/B.one", 0}}));
    t.f.click(t.row("A.one")->id);
    t.frame();
    EXPECT_EQ(t.pass.action, std::nullopt) << "the open section opens nothing";
    t.f.click(t.row("G")->id);
    t.frame();
    EXPECT_EQ(t.pass.action, (std::optional<Action>{ToggleFold{"nb\nG"}}));

    // Folded: the rows close over a few frames, then are gone; D moves up under G.
    t.rows[1].fold = Fold::Folded;
    t.frame();
    EXPECT_NE(t.row("G/B.one"), nullptr) << "closing, not yet closed";
    t.settle();
    EXPECT_EQ(t.row("G/B.one"), nullptr);
    EXPECT_EQ(t.row("G")->node->expanded, false);
    EXPECT_EQ(t.rect("D.one").y0, t.rect("G").y1);
    // Its fold arrow unfolds it; the rows open again.
    const ui::Built* arrow = nullptr;
    for (const ui::Built& b : t.f.ui.boxes)
        if (b.node && b.node->label == "Expand") arrow = &b;
    ASSERT_NE(arrow, nullptr);
    t.f.click(arrow->id);
    t.frame();
    EXPECT_EQ(t.pass.action, (std::optional<Action>{ToggleFold{"nb\nG"}}));
    t.rows[1].fold = Fold::Expanded;
    t.settle();
    EXPECT_EQ(t.rect("D.one").y0, t.rect("G/C.one").y1);
}

// A group folded when it first appears shows no rows at all, not even for one frame.
TEST(SidebarTree, AGroupFoldedFromTheStartShowsNoRows) {
    Tree t;
    t.rows = {group("G", 1, {section("G/B.one", 2)}, true), section("D.one", 1)};
    t.frame();
    EXPECT_EQ(t.row("G/B.one"), nullptr);
    t.frame();
    EXPECT_EQ(t.rect("D.one").y0, t.rect("G").y1);
}

}  // namespace
}  // namespace quillmere::sidebar
