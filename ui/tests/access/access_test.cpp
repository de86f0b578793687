// The accessibility tree of laid-out frames, its updates, the focus stops and keyboard focus
// movement, and actions coming back from assistive technology.

// Moving an event that holds a named key, GCC 12 takes the key's unused text for unset (a false
// positive of -Wmaybe-uninitialized once the tests' frames are inlined).
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "ui/access/access.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "ui/layout/layout.hpp"
#include "ui/popup/popup.hpp"

namespace {

using namespace std::chrono_literals;
using ui::BoxSpec;
using ui::Event;
using ui::Id;
using ui::NamedKey;
using ui::Size;
using ui::access::Role;

const ui::Instant T0 = ui::Instant{} + 1000s;

std::shared_ptr<const draw::text::FontSystem> test_fonts() {
    return draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
}

BoxSpec box(float w, float h, std::optional<Role> role = std::nullopt, ui::BoxFlags flags = 0,
            std::optional<std::string> text = std::nullopt) {
    BoxSpec spec;
    spec.width = Size::fixed(w);
    spec.height = Size::fixed(h);
    if (role) spec.role = ui::access::role_byte(*role);
    spec.flags = flags;
    spec.text = std::move(text);
    return spec;
}

int keys(const ui::Signal& signal) {
    int n = 0;
    for (const Event& event : signal.events) n += std::holds_alternative<Event::Key>(event.kind);
    return n;
}

struct Frames {
    ui::Ui ui{T0, 500ms, test_fonts()};
    ui::Instant time = T0;
    void begin() {
        time += 16ms;
        ui.begin(800, 600, 1, time);
    }
    void end() {
        ui.finish();
        ui.paint_window();
    }
    void key(NamedKey named, bool shift = false) {
        if (shift != ((ui.modifiers & ui::SHIFT) != 0))
            ui.event(Event{Event::Modifiers{shift ? ui::SHIFT : 0u}});
        ui.event(Event{Event::Key{named}});
    }
};

// The rename dialog: a text, a field, a check box, OK and a disabled Cancel.
struct Dialog : Frames {
    Id field, check, ok, cancel;
    bool toggled = true;
    void frame() {
        begin();
        BoxSpec dialog = box(300, 200, Role::Dialog);
        dialog.vertical = true;
        dialog.padding = {10, 10};
        dialog.anchor = ui::Anchor{ui::Anchor::Modal};
        ui.open("dialog", dialog);
        ui.leaf("title", box(280, 20, {}, 0, "Rename section"));
        field = ui.open("field", box(280, 24, Role::TextInput, ui::FOCUSABLE));
        ui.pop();
        ui::Ui::access(ui.boxes, field)->value = "Notes";
        check = ui.open("check", box(280, 20, Role::CheckBox, ui::POINTER, "Spell check"));
        ui.pop();
        ui::Ui::access(ui.boxes, check)->toggled = toggled;
        ui.open("buttons", box(280, 30));
        ok = ui.open("ok", box(80, 30, Role::Button, ui::POINTER));
        ui.leaf("text", box(80, 30, {}, 0, "OK"));
        ui.pop();
        cancel = ui.open("cancel", box(80, 30, Role::Button, ui::POINTER, "Cancel"));
        ui.pop();
        ui::Ui::access(ui.boxes, cancel)->disabled = true;
        ui.open_as(ok, box(20, 30, Role::Button, ui::POINTER, "Again"));  // one Id, one node
        ui.pop();
        ui.leaf("scrolled out", box(0, 0, Role::Button, ui::POINTER | ui::CLIP, "Gone"));
        ui.pop();
        ui.pop();
        end();
    }
};

TEST(Tree, ADialogDumpsAsItsNodes) {
    Dialog d;
    d.frame();
    d.ui.focused = d.field;
    EXPECT_EQ(ui::access::dump(d.ui.accessibility_tree("Quillmere", 1)),
              "Window \"Quillmere\" [0 0 800 600]\n"
              "  Dialog [250 75 550 275]\n"
              "    Label value=\"Rename section\" [260 85 540 105]\n"
              "    TextInput value=\"Notes\" focus set-value focused [260 105 540 129]\n"
              "    CheckBox \"Spell check\" click focus toggled [260 129 540 149]\n"
              "    Button \"OK\" click focus [260 149 340 179]\n"
              "    Button \"Cancel\" disabled [340 149 420 179]\n");
    const auto doubled = d.ui.accessibility_tree("Quillmere", 2);
    EXPECT_EQ(doubled.nodes.back().second.bounds, (std::array<double, 4>{0, 0, 1600, 1200}));
}

TEST(Tree, AFieldIsNamedByItsLabelElseItsPlaceholderNeverByItsText) {
    struct Case {
        std::optional<std::string> label, placeholder;
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {std::nullopt, "Section name", "Section name"},
        {"Find", "Search this page", "Find"},
        {std::nullopt, "", std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        Frames f;
        f.begin();
        // Its text lies in the box itself: the field shows what was typed.
        const Id field = f.ui.open("field", box(200, 24, Role::TextInput, ui::FOCUSABLE, "Notes"));
        f.ui.pop();
        ui::access::Node* node = ui::Ui::access(f.ui.boxes, field);
        node->value = "Notes";
        node->label = c.label;
        node->placeholder = c.placeholder;
        f.end();
        const auto tree = f.ui.accessibility_tree("Quillmere", 1);
        ASSERT_EQ(tree.nodes.size(), 2u);
        EXPECT_EQ(tree.nodes[0].second.label, c.name) << c.placeholder.value_or("none");
    }
}

TEST(Tree, OnlyChangedNodesAreSentAfterTheFirstUpdate) {
    Dialog d;
    d.frame();
    const auto first = d.ui.accessibility("Quillmere", 1);
    EXPECT_TRUE(first.tree);
    EXPECT_EQ(first.nodes.size(), 7u);
    EXPECT_EQ(first.nodes.back().first, Id{0}) << "the window after everything in it";

    d.frame();
    const auto still = d.ui.accessibility("Quillmere", 1);
    EXPECT_TRUE(still.nodes.empty());
    EXPECT_FALSE(still.tree);

    d.toggled = false;
    d.frame();
    const auto changed = d.ui.accessibility("Quillmere", 1);
    ASSERT_EQ(changed.nodes.size(), 1u);
    EXPECT_EQ(changed.nodes[0].first, d.check);
    EXPECT_EQ(changed.nodes[0].second.toggled, false);

    d.ui.deactivate_accessibility();
    d.frame();
    const auto again = d.ui.accessibility("Quillmere", 1);
    EXPECT_TRUE(again.tree);
    EXPECT_EQ(again.nodes.size(), 7u);
}

// Two columns of buttons; `extra` adds one at the end of the first, which moves the place of every
// later node in the update's order but not their contents.
struct Columns : Frames {
    bool extra = false;
    Id first, second, added;
    static BoxSpec column() {
        BoxSpec spec = box(100, 100, Role::Group);
        spec.vertical = true;
        return spec;
    }
    void frame() {
        begin();
        first = ui.open("first", column());
        for (std::uint64_t i = 0; i < 3; ++i)
            ui.leaf(i, box(100, 20, Role::Button, ui::POINTER, "A" + std::to_string(i)));
        if (extra) {
            added = ui.open("added", box(100, 20, Role::Button, ui::POINTER, "New"));
            ui.pop();
        }
        ui.pop();
        second = ui.open("second", column());
        for (std::uint64_t i = 0; i < 3; ++i)
            ui.leaf(i, box(100, 20, Role::Button, ui::POINTER, "B" + std::to_string(i)));
        ui.pop();
        end();
    }
    std::vector<Id> sent() {
        std::vector<Id> ids;
        for (const auto& [id, node] : ui.accessibility("Quillmere", 1).nodes) ids.push_back(id);
        return ids;
    }
};

TEST(Tree, NodesThatOnlyMovedInTheOrderAreNotSentAgain) {
    Columns c;
    c.frame();
    EXPECT_EQ(c.sent().size(), 9u);
    c.extra = true;
    c.frame();
    EXPECT_EQ(c.sent(), (std::vector<Id>{c.added, c.first}));
    c.frame();
    EXPECT_TRUE(c.sent().empty());
    c.extra = false;
    c.frame();
    EXPECT_EQ(c.sent(), (std::vector<Id>{c.first})) << "a parent no longer listing it removes it";
    c.extra = true;
    c.frame();
    EXPECT_EQ(c.sent(), (std::vector<Id>{c.added, c.first})) << "a node back is a new node";
    EXPECT_EQ(ui::access::dump(c.ui.accessibility_tree("Quillmere", 1)),
              "Window \"Quillmere\" focused [0 0 800 600]\n"
              "  Group [0 0 100 100]\n"
              "    Button \"A0\" click focus [0 0 100 20]\n"
              "    Button \"A1\" click focus [0 20 100 40]\n"
              "    Button \"A2\" click focus [0 40 100 60]\n"
              "    Button \"New\" click focus [0 60 100 80]\n"
              "  Group [0 100 100 200]\n"
              "    Button \"B0\" click focus [0 100 100 120]\n"
              "    Button \"B1\" click focus [0 120 100 140]\n"
              "    Button \"B2\" click focus [0 140 100 160]\n");
}

// Two buttons in a group; `change` alters the first one's node, `nudge` moves it, and `before`
// adds a detached button ahead of both, so every later node stands at another place in the
// update's order while nothing else moves.
struct Pair : Frames {
    std::function<void(ui::access::Node&)> change;
    float nudge = 0;
    bool before = false;
    Id group, a, b, ahead;
    void frame() {
        begin();
        group = ui.open("group", box(300, 100, Role::Group));
        if (before) {
            BoxSpec spec = box(50, 20, Role::Button, ui::POINTER, "Before");
            spec.flags |= ui::DETACHED;
            spec.offset = {200, 50};
            ahead = ui.open("before", spec);
            ui.pop();
        }
        BoxSpec first = box(50, 20, Role::Button, ui::POINTER, "A");
        first.nudge = {nudge, 0};
        a = ui.open("a", first);
        ui.pop();
        if (change) change(*ui::Ui::access(ui.boxes, a));
        b = ui.open("b", box(50, 20, Role::Button, ui::POINTER, "B"));
        ui.pop();
        ui.pop();
        end();
    }
};

const ui::access::Node* find(const ui::access::TreeUpdate& update, Id id) {
    for (const auto& [at, node] : update.nodes)
        if (at == id) return &node;
    return nullptr;
}

TEST(Tree, ANodeIsSentWhenAnyOfItsFieldsChangesAndAgainWhenItChangesBack) {
    using ui::access::Node;
    const struct {
        const char* name;
        std::function<void(Node&)> change;
        float nudge;
    } cases[] = {
        {"role", [](Node& n) { n.role = Role::Link; }, 0},
        {"actions", [](Node& n) { n.actions = ui::access::SET_VALUE; }, 0},
        {"disabled", [](Node& n) { n.disabled = true; }, 0},
        {"label", [](Node& n) { n.label = "Named otherwise, at more length than a short string"; },
         0},
        {"description", [](Node& n) { n.description = "Described"; }, 0},
        {"value", [](Node& n) { n.value = "3"; }, 0},
        {"placeholder", [](Node& n) { n.placeholder = "Type here"; }, 0},
        {"shortcut", [](Node& n) { n.shortcut = "Ctrl+A"; }, 0},
        {"bounds", nullptr, 5},
        {"active descendant", [](Node& n) { n.active_descendant = Id{7}; }, 0},
        {"orientation", [](Node& n) { n.orientation = ui::access::Orientation::Vertical; }, 0},
        {"toggled", [](Node& n) { n.toggled = false; }, 0},
        {"expanded", [](Node& n) { n.expanded = true; }, 0},
        {"selected", [](Node& n) { n.selected = false; }, 0},
        {"has popup", [](Node& n) { n.has_popup = true; }, 0},
        {"subtree", [](Node& n) { n.subtree = 2; }, 0},
    };
    for (const auto& c : cases)
        for (const bool before : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (before ? ", after a new node" : ""));
            Pair p;
            p.frame();
            (void)p.ui.accessibility("Quillmere", 1);
            p.change = c.change;
            p.nudge = c.nudge;
            p.before = before;
            p.frame();
            const auto changed = p.ui.accessibility("Quillmere", 1);
            const auto whole = p.ui.accessibility_tree("Quillmere", 1);
            ASSERT_TRUE(find(changed, p.a));
            ASSERT_TRUE(find(whole, p.a));
            EXPECT_EQ(*find(changed, p.a), *find(whole, p.a));
            EXPECT_FALSE(find(changed, p.b));
            EXPECT_EQ(changed.nodes.size(), before ? 3u : 1u) << "the new node and its parent";

            p.change = nullptr;
            p.nudge = 0;
            p.frame();
            const auto back = p.ui.accessibility("Quillmere", 1);
            ASSERT_TRUE(find(back, p.a));
            EXPECT_EQ(*find(back, p.a), *find(p.ui.accessibility_tree("Quillmere", 1), p.a));
            EXPECT_FALSE(find(back, p.b));

            p.frame();
            EXPECT_TRUE(p.ui.accessibility("Quillmere", 1).nodes.empty());
        }
}

// A box without a role whose text is a Label node, and a button whose actions come from its
// flags: a change to the text, the place or the flags sends that node alone, and nothing once the
// window is still again.
TEST(Tree, ALabelOrAButtonIsSentWhenItsTextPlaceOrFlagsChange) {
    struct Look {
        std::string text = "Caption";
        float nudge = 0;
        ui::BoxFlags flags = ui::POINTER;
    };
    const struct {
        const char* name;
        Look look;
    } cases[] = {
        {"text", {"Another caption", 0, ui::POINTER}},
        {"place", {"Caption", 3, ui::POINTER}},
        {"flags", {"Caption", 0, ui::FOCUSABLE}},
    };
    for (const auto& c : cases)
        for (const bool button : {false, true}) {
            if (!button && c.look.flags != Look{}.flags) continue;  // a label offers no actions
            SCOPED_TRACE(std::string(c.name) + (button ? ", button" : ", label"));
            Frames f;
            Id changed{}, other{};
            const auto frame = [&](const Look& look) {
                f.begin();
                (void)f.ui.open("group", box(300, 100, Role::Group));
                BoxSpec first = box(80, 20, button ? std::optional(Role::Button) : std::nullopt,
                                    look.flags, look.text);
                first.nudge = {look.nudge, 0};
                changed = f.ui.open("first", first);
                f.ui.pop();
                other = f.ui.open("second", box(80, 20, std::nullopt, 0, "Unchanged"));
                f.ui.pop();
                f.ui.pop();
                f.end();
            };
            frame(Look{});
            (void)f.ui.accessibility("Quillmere", 1);
            frame(Look{});
            EXPECT_TRUE(f.ui.accessibility("Quillmere", 1).nodes.empty());

            frame(c.look);
            const auto update = f.ui.accessibility("Quillmere", 1);
            ASSERT_EQ(update.nodes.size(), 1u);
            EXPECT_EQ(update.nodes[0].first, changed);
            EXPECT_EQ(update.nodes[0].second,
                      *find(f.ui.accessibility_tree("Quillmere", 1), changed));
            EXPECT_FALSE(find(update, other));
            frame(c.look);
            EXPECT_TRUE(f.ui.accessibility("Quillmere", 1).nodes.empty());
        }
}

// Rows of buttons, as a toolbar-heavy window is: a walk steps over the rows that read as at the
// last update, so an update must still hold every node a whole walk would give otherwise.
struct Rows : Frames {
    struct Look {
        std::string text = "Cell";         // of row 2's first button
        float nudge = 0;                   // of row 0's last button
        std::optional<bool> toggled;       // of the first button in row 1's group
        std::optional<std::string> label;  // of row 3's first button
        int group_buttons = 2;             // in row 1
        int row3_buttons = 3;
        bool row2_clipped = false;
        ui::BoxFlags flags = ui::POINTER;  // of row 0's first button
        std::string caption = "Caption";   // a text without a role, in row 2
        float dragged = 0;
        bool repeat = false;  // a second box of row 0's first button's Id, at the end
    };
    Look look;
    double scale = 1;
    Id toggle, named;
    // The nodes as an adapter holding every update applied so far has them.
    std::map<std::uint64_t, ui::access::Node> mirror;

    void frame() {
        begin();
        BoxSpec pane = box(800, 600);
        pane.vertical = true;
        ui.open("pane", pane);
        for (std::uint64_t r = 0; r < 4; ++r) {
            BoxSpec row = box(800, 30, Role::Toolbar);
            if (r == 2 && look.row2_clipped) {
                row.height = Size::fixed(0);
                row.flags = ui::CLIP;
            }
            ui.open(r, row);
            const int count = r == 3 ? look.row3_buttons : 3;
            for (std::uint64_t c = 0; c < static_cast<std::uint64_t>(count); ++c) {
                BoxSpec cell = box(60, 20, Role::Button, ui::POINTER,
                                   "R" + std::to_string(r) + "C" + std::to_string(c));
                if (r == 2 && c == 0) cell.text = look.text;
                if (r == 0 && c == 2) cell.nudge = {look.nudge, 0};
                if (r == 0 && c == 0) cell.flags = look.flags;
                const Id id = ui.open(c, cell);
                ui.pop();
                if (r == 3 && c == 0) {
                    named = id;
                    ui::Ui::access(ui.boxes, id)->label = look.label;
                }
            }
            if (r == 1) {
                ui.open("group", box(200, 20, Role::Group));
                for (std::uint64_t g = 0; g < static_cast<std::uint64_t>(look.group_buttons); ++g) {
                    const Id id = ui.open(g, box(50, 20, Role::CheckBox, ui::POINTER, "G"));
                    ui.pop();
                    if (g == 0) {
                        toggle = id;
                        ui::Ui::access(ui.boxes, id)->toggled = look.toggled;
                    }
                }
                ui.pop();
            }
            if (r == 2) ui.leaf("caption", box(80, 20, {}, 0, look.caption));
            ui.pop();
        }
        BoxSpec dragged = box(120, 24, Role::Label, ui::DETACHED, "Dragged");
        dragged.offset = {look.dragged, 200};
        ui.leaf("dragged", dragged);
        if (look.repeat) {
            ui.open_as(
                Id::child(Id::child(Id::child(Id{0}, "pane"), std::uint64_t{0}), std::uint64_t{0}),
                box(20, 20, Role::Button, ui::POINTER, "Again"));
            ui.pop();
        }
        ui.pop();
        end();
    }

    // Applies an update and checks the adapter then holds the whole tree's nodes and focus.
    // Gives the number of nodes the update sent.
    std::size_t update() {
        const auto sent = ui.accessibility("Quillmere", scale);
        for (const auto& [id, node] : sent.nodes) mirror[id.value] = node;
        const auto whole = ui.accessibility_tree("Quillmere", scale);
        for (const auto& [id, node] : whole.nodes) {
            const auto held = mirror.find(id.value);
            EXPECT_TRUE(held != mirror.end() && held->second == node)
                << ui::access::dump(whole) << "differs at node " << id.value;
        }
        EXPECT_EQ(sent.focus, whole.focus);
        EXPECT_EQ(ui.access_nodes, whole.nodes) << "the nodes kept for the next update";
        return sent.nodes.size();
    }
};

TEST(Tree, AnUpdateHoldsWhatAWholeWalkGivesWhileUnchangedRowsAreSteppedOver) {
    const struct {
        const char* name;
        std::function<void(Rows&)> change;
        bool sends = true;  // a node the adapter holds changes
    } cases[] = {
        {"a button's text", [](Rows& r) { r.look.text = "Edited 3"; }},
        {"a button's place", [](Rows& r) { r.look.nudge = 4; }},
        {"a node deep in a group", [](Rows& r) { r.look.toggled = true; }},
        {"a node's own label", [](Rows& r) { r.look.label = "Named"; }},
        {"a button added to a group", [](Rows& r) { r.look.group_buttons = 3; }},
        {"a button gone from a row", [](Rows& r) { r.look.row3_buttons = 2; }},
        {"a row clipped away", [](Rows& r) { r.look.row2_clipped = true; }},
        {"a button's flags", [](Rows& r) { r.look.flags = ui::FOCUSABLE; }},
        {"a text without a role", [](Rows& r) { r.look.caption = "Another caption"; }},
        {"a detached box moved", [](Rows& r) { r.look.dragged = 30; }},
        {"an Id opened twice", [](Rows& r) { r.look.repeat = true; }, false},
        {"the focus", [](Rows& r) { r.ui.focused = r.toggle; }, false},
        {"the scale", [](Rows& r) { r.scale = 2; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rows r;
        r.frame();
        EXPECT_GT(r.update(), 20u);
        r.frame();
        EXPECT_EQ(r.update(), 0u) << "a still window sends nothing";
        c.change(r);
        r.frame();
        EXPECT_EQ(r.update() > 0, c.sends);
        r.frame();
        EXPECT_EQ(r.update(), 0u);
        // Back as it was; then once more, so that records kept while it differed are used.
        const Rows::Look look = r.look;
        r.look = Rows::Look{};
        r.scale = 1;
        r.ui.focused.reset();
        r.frame();
        r.update();
        r.look = look;
        r.frame();
        r.update();
        r.frame();
        EXPECT_EQ(r.update(), 0u);
    }
}

// The walk compares a box with what it read at the last update: a node changed after that update
// and kept so in the next frame is sent, though it reads in this frame as it did at the end of
// the last.
TEST(Tree, ANodeChangedAfterAnUpdateIsSentWithTheNext) {
    Rows r;
    r.frame();
    r.update();
    ui::Ui::access(r.ui.boxes, r.toggle)->toggled = true;
    r.look.toggled = true;
    r.frame();
    ASSERT_EQ(r.update(), 1u);
    EXPECT_EQ(r.mirror[r.toggle.value].toggled, true);
}

TEST(Tree, FocusFallsBackToTheWindowWhenItsBoxIsNotInTheTree) {
    Dialog d;
    d.frame();
    d.ui.focused = Id::child(Id{0}, "scrolled out");
    EXPECT_EQ(d.ui.accessibility_tree("", 1).focus, Id{0});
    d.ui.focused = d.ok;
    EXPECT_EQ(d.ui.accessibility_tree("", 1).focus, d.ok);
}

TEST(Tree, TheFocusIsTheFocusedBoxWhileTheTreeHoldsItWithOrWithoutARepeatedId) {
    for (const bool repeated : {false, true}) {
        SCOPED_TRACE(repeated ? "an Id opened twice" : "every Id once");
        Frames f;
        Id shown, hidden;
        const auto frame = [&] {
            f.begin();
            shown = f.ui.open("shown", box(80, 30, Role::Button, ui::POINTER, "Shown"));
            f.ui.pop();
            hidden = f.ui.open("hidden", box(0, 0, Role::Button, ui::POINTER | ui::CLIP, "Gone"));
            f.ui.pop();
            if (repeated) {
                f.ui.open_as(shown, box(20, 30, Role::Button, ui::POINTER, "Again"));
                f.ui.pop();
            }
            f.end();
        };
        for (int round = 0; round < 2; ++round) {
            frame();
            f.ui.focused = shown;
            EXPECT_EQ(f.ui.accessibility_tree("", 1).focus, shown);
            EXPECT_EQ(f.ui.accessibility("", 1).focus, shown);
            f.ui.focused = hidden;
            EXPECT_EQ(f.ui.accessibility_tree("", 1).focus, Id{0});
            f.ui.focused = Id::child(Id{0}, "never opened");
            EXPECT_EQ(f.ui.accessibility("", 1).focus, Id{0});
        }
    }
}

TEST(Tree, ToolbarsListTheirChildrenLeftToRightAndTheirTextsAsLabels) {
    Frames f;
    f.begin();
    const Id bar = f.ui.open("bar", box(300, 30, Role::Toolbar));
    BoxSpec right = box(30, 30, Role::Button, ui::POINTER);
    right.flags |= ui::DETACHED;
    right.offset = {200, 0};
    const Id b = f.ui.open("right", right);
    f.ui.pop();
    const Id a = f.ui.open("left", box(30, 30, Role::Button, ui::POINTER));
    f.ui.pop();
    const Id caption = f.ui.open("caption", box(60, 30, {}, 0, "Zoom"));
    f.ui.pop();
    f.ui.pop();
    f.end();
    const auto update = f.ui.accessibility_tree("", 1);
    for (const auto& [id, node] : update.nodes)
        if (id == bar) {
            EXPECT_EQ(node.children, (std::vector<Id>{a, caption, b}));
            EXPECT_FALSE(node.label) << "containers take no name from what they hold";
        } else if (id == caption) {
            EXPECT_EQ(node.role, Role::Label);
            EXPECT_EQ(node.value, "Zoom");
        }
}

// A window: a toolbar of three, the page, two buttons and a field, a tree of two rows.
struct Window : Frames {
    Id bold, italic, under, page, ok, cancel, field, first, second;
    bool italic_selected = true;
    bool menu = false;
    Id menu_a, menu_b;
    void frame() {
        begin();
        ui.open("toolbar", box(800, 30, Role::Toolbar));
        bold = ui.open("bold", box(30, 30, Role::Button, ui::POINTER));
        ui.pop();
        italic = ui.open("italic", box(30, 30, Role::Button, ui::POINTER));
        ui.pop();
        ui::Ui::access(ui.boxes, italic)->selected = italic_selected;
        under = ui.open("under", box(30, 30, Role::Button, ui::POINTER));
        ui.pop();
        ui.pop();
        page = ui.open("page", box(800, 300, Role::Document, ui::POINTER | ui::EVENTS));
        ui.pop();
        ui.open("row", box(800, 30));
        ok = ui.open("ok", box(80, 30, Role::Button, ui::POINTER));
        ui.pop();
        cancel = ui.open("cancel", box(80, 30, Role::Button, ui::POINTER));
        ui.pop();
        field = ui.open("field", box(200, 30, Role::TextInput, ui::FOCUSABLE));
        ui.pop();
        ui.pop();
        BoxSpec tree = box(200, 60, Role::Tree);
        tree.vertical = true;
        ui.open("tree", tree);
        first = ui.open("first", box(200, 30, Role::TreeItem, ui::POINTER));
        ui.pop();
        second = ui.open("second", box(200, 30, Role::TreeItem, ui::POINTER));
        ui.pop();
        ui.pop();
        if (menu) {
            const Id popup = Id::child(Id{0}, "menu");
            if (!ui.popup(popup)) ui.open_popup(popup);
            BoxSpec dialog = box(200, 100, Role::Dialog);
            dialog.anchor = ui::Anchor{ui::Anchor::Floating};
            ui.open_as(popup, dialog);
            menu_a = ui.open("a", box(50, 30, Role::Button, ui::POINTER));
            ui.pop();
            menu_b = ui.open("b", box(50, 30, Role::Button, ui::POINTER));
            ui.pop();
            ui.pop();
        }
        end();
    }
    // One key in the next frame; the frame after it is built too.
    void press(NamedKey named, bool shift = false) {
        key(named, shift);
        frame();
    }
};

TEST(Traverse, TabVisitsEachStopAndEachGroupOnce) {
    Window w;
    w.frame();
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.italic) << "a toolbar is entered at its selected member";
    EXPECT_TRUE(w.ui.focus_visible);
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.page);
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.page) << "the page takes its own Tab";
    EXPECT_EQ(keys(w.ui.signal(w.page)), 1);

    const std::vector<Id> order = {w.cancel, w.field, w.first, w.italic};
    w.ui.focused = w.ok;
    for (const Id expected : order) {
        w.press(NamedKey::Tab);
        EXPECT_EQ(w.ui.focused, expected);
    }
    w.press(NamedKey::Tab, true);
    EXPECT_EQ(w.ui.focused, w.first) << "Shift+Tab from the first goes to the last";
    w.italic_selected = false;
    w.frame();
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.bold) << "without a selected member, at its first";
}

// Stops are gathered only when a key needs them: always from the frame last finished, whether
// the key is queued for the next frame or handed straight over between frames, and never from
// a frame before it.
TEST(Traverse, KeysWalkTheStopsOfTheFrameLastFinished) {
    Window w;
    w.frame();
    EXPECT_TRUE(w.ui.traverse(ui::Key{NamedKey::Tab}));
    EXPECT_EQ(w.ui.focused, w.italic) << "between frames";

    w.menu = true;
    w.frame();
    w.frame();  // no key: nothing gathered
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.menu_a) << "the open menu's stops";
    w.ui.close_from(0);
    w.menu = false;
    w.frame();
    w.ui.focused.reset();
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.italic) << "the menu's stops left with it";
}

TEST(Traverse, ArrowsMoveWithinAGroupAlongItsAxisOnly) {
    struct Case {
        NamedKey key;
        int from, to;  // into bold, italic, under; -1: not handled
    };
    const Case cases[] = {
        {NamedKey::ArrowRight, 0, 1}, {NamedKey::ArrowLeft, 0, 2}, {NamedKey::ArrowRight, 2, 0},
        {NamedKey::End, 0, 2},        {NamedKey::Home, 2, 0},      {NamedKey::ArrowDown, 1, -1},
    };
    for (const Case& c : cases) {
        Window w;
        w.frame();
        const Id members[] = {w.bold, w.italic, w.under};
        w.ui.focused = members[c.from];
        w.key(c.key);
        w.begin();
        const int to = c.to < 0 ? c.from : c.to;
        EXPECT_EQ(w.ui.focused, members[to]) << static_cast<int>(c.key) << " from " << c.from;
        EXPECT_EQ(keys(w.ui.signal(members[c.from])), c.to < 0 ? 1 : 0);
    }
    Window w;
    w.frame();
    w.ui.focused = w.first;
    w.key(NamedKey::ArrowDown);
    w.key(NamedKey::ArrowRight);
    w.begin();
    EXPECT_EQ(w.ui.focused, w.second) << "a tree goes down";
    EXPECT_EQ(keys(w.ui.signal(w.second)), 1) << "ArrowRight reaches the row itself";
}

TEST(Traverse, F6CyclesThePanesAndEscapeReturnsToThePage) {
    Window w;
    w.frame();
    w.ui.focused = w.page;
    w.press(NamedKey::F6);
    EXPECT_EQ(w.ui.focused, w.first) << "toolbar, page and tree are the panes";
    EXPECT_EQ(w.ui.saved_focus, w.page);
    w.press(NamedKey::F6);
    EXPECT_EQ(w.ui.focused, w.italic);
    w.press(NamedKey::F6, true);
    EXPECT_EQ(w.ui.focused, w.first);
    w.press(NamedKey::Escape);
    EXPECT_EQ(w.ui.focused, w.page);
    EXPECT_FALSE(w.ui.saved_focus);
    EXPECT_FALSE(w.ui.focus_visible);

    w.ui.focused.reset();
    w.press(NamedKey::F6, true);
    EXPECT_EQ(w.ui.focused, w.first) << "from nowhere, Shift+F6 goes to the last pane";
}

TEST(Traverse, EnterAndSpacePressStopsThatDoNotTakeKeys) {
    Window w;
    w.frame();
    w.ui.focused = w.ok;
    w.key(NamedKey::Enter);
    w.begin();
    const ui::Signal ok = w.ui.signal(w.ok);
    EXPECT_TRUE(ok.pressed);
    EXPECT_TRUE(ok.clicked);
    EXPECT_TRUE(ok.events.empty());
    w.frame();
    w.ui.focused = w.field;
    w.key(NamedKey::Space);
    w.begin();
    EXPECT_FALSE(w.ui.signal(w.field).pressed);
}

TEST(Traverse, WithAPopupOpenTabStaysInsideItAndF6DoesNothing) {
    Window w;
    w.menu = true;
    w.ui.focused = w.ok;
    w.frame();
    w.frame();
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.menu_a);
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.menu_b);
    w.press(NamedKey::Tab);
    EXPECT_EQ(w.ui.focused, w.menu_a);
    w.press(NamedKey::F6);
    EXPECT_EQ(w.ui.focused, w.menu_a);
}

// With an adapter attached and without one (a replay run): the check is the same.
TEST(Actions, OnlyWhatTheNodeOffersIsDone) {
    for (const bool adapter : {true, false}) {
        SCOPED_TRACE(adapter ? "adapter attached" : "no adapter");
        Dialog d;
        d.frame();
        if (adapter) (void)d.ui.accessibility("", 1);
        d.ui.event(Event{Event::Action{ui::access::Action::Click, d.cancel, {}}});
        d.ui.event(Event{Event::Action{ui::access::Action::Click, d.ok, {}}});
        d.ui.event(Event{Event::Action{ui::access::Action::SetValue, d.field, "Ideas"}});
        d.ui.event(Event{Event::Action{ui::access::Action::SetValue, d.ok, "x"}});
        d.ui.event(Event{Event::Action{ui::access::Action::Other, d.ok, {}}});
        d.begin();
        EXPECT_FALSE(d.ui.signal(d.cancel).clicked) << "a disabled button offers no click";
        const ui::Signal ok = d.ui.signal(d.ok);
        EXPECT_TRUE(ok.clicked);
        EXPECT_TRUE(ok.events.empty());
        EXPECT_EQ(d.ui.focused, d.field);
        const ui::Signal field = d.ui.signal(d.field);
        ASSERT_EQ(field.events.size(), 1u);
        const auto& text = std::get<Event::Text>(field.events[0].kind);
        EXPECT_EQ(std::get<Event::Text::Typed>(text.text).text, "Ideas");

        d.frame();
        d.ui.event(Event{Event::Action{ui::access::Action::Focus, d.check, {}}});
        d.ui.event(Event{Event::Action{ui::access::Action::Focus, d.cancel, {}}});
        d.begin();
        EXPECT_EQ(d.ui.focused, d.check) << "a disabled button offers no focus";
    }
}

// A tab strip and a button, no adapter ever attached: actions are checked against the frame last
// finished, not against nodes last sent, and what is not in that frame is refused.
TEST(Actions, WithoutAnAdapterTheFrameLastFinishedDecides) {
    struct Strip : Frames {
        bool extra = true;
        Id first, second, open, gone;
        void frame() {
            begin();
            build();
        }
        // The boxes of the frame begun, and its end.
        void build() {
            ui.open("sections", box(400, 30, Role::TabList));
            first = ui.open("math", box(100, 30, Role::Tab, ui::POINTER, "Math"));
            ui.pop();
            second = ui.open("history", box(100, 30, Role::Tab, ui::POINTER, "History"));
            ui.pop();
            ui.pop();
            open = ui.open("open", box(80, 30, Role::Button, ui::POINTER, "Open"));
            ui.pop();
            if (extra) {
                gone = ui.open("extra", box(80, 30, Role::Button, ui::POINTER, "Extra"));
                ui.pop();
            }
            end();
        }
    } s;
    s.frame();
    s.ui.event(Event{Event::Action{ui::access::Action::Click, s.second, {}}});
    s.ui.event(Event{Event::Action{ui::access::Action::Click, s.open, {}}});
    s.ui.event(Event{Event::Action{ui::access::Action::Focus, s.first, {}}});
    s.begin();
    EXPECT_TRUE(s.ui.signal(s.second).clicked);
    EXPECT_TRUE(s.ui.signal(s.open).clicked);
    EXPECT_FALSE(s.ui.signal(s.first).clicked);
    EXPECT_EQ(s.ui.focused, s.first);
    s.build();

    // The extra button is not in the frame last finished, and no box ever had the other Id.
    s.extra = false;
    s.frame();
    s.ui.event(Event{Event::Action{ui::access::Action::Click, s.gone, {}}});
    s.ui.event(Event{Event::Action{ui::access::Action::Focus, s.gone, {}}});
    s.ui.event(Event{Event::Action{ui::access::Action::Click, Id{12345}, {}}});
    s.begin();
    EXPECT_TRUE(s.ui.signals.empty()) << "a box gone offers nothing";
    EXPECT_EQ(s.ui.focused, s.first);
    s.build();

    // Frames with other input build no nodes, and acting sent nothing: an adapter that comes
    // now still gets the whole tree first.
    ui::Ui& ui = s.ui;
    ui.described_ids.clear();
    ui.event(Event{Event::PointerMoved{150, 15}});
    s.key(NamedKey::Tab);
    s.frame();
    EXPECT_FALSE(ui.described_ids.contains(Id{0})) << "no tree was walked";
    const auto first = ui.accessibility("Quillmere", 1);
    EXPECT_TRUE(first.tree);
    EXPECT_EQ(first.nodes.size(), 5u);
}

TEST(Actions, AClickOnTheWindowBehindAPopupClosesThePopups) {
    Window w;
    w.frame();
    w.ui.focused = w.cancel;
    w.menu = true;
    w.frame();
    w.frame();
    ASSERT_EQ(w.ui.popups.size(), 1u);
    ASSERT_GT(w.ui.hits_from, 0u);
    (void)w.ui.accessibility("", 1);
    w.ui.event(Event{Event::Action{ui::access::Action::Click, w.ok, {}}});
    w.begin();
    EXPECT_TRUE(w.ui.popups.empty());
    EXPECT_EQ(w.ui.focused, w.cancel) << "the focus the popup saved";
    EXPECT_TRUE(w.ui.signal(w.ok).clicked);
}

TEST(Shell, ToggleAndPopupStatesLandOnTheControlsNodes) {
    Frames f;
    f.begin();
    const Id button = f.ui.open("button", box(30, 30, Role::Button, ui::POINTER));
    f.ui.pop();
    const Id plain = f.ui.open("plain", box(30, 30));
    f.ui.pop();
    ui::shell::press_state(f.ui.boxes, button, ui::shell::PressState::Pressed);
    EXPECT_EQ(f.ui.boxes[1].node->toggled, true);
    ui::shell::press_state(f.ui.boxes, button, ui::shell::PressState::None);
    EXPECT_EQ(f.ui.boxes[1].node->toggled, true);
    ui::shell::opens(f.ui, plain, Id{55});
    ASSERT_TRUE(f.ui.boxes[2].node);
    EXPECT_EQ(f.ui.boxes[2].node->role, Role::GenericContainer);
    EXPECT_TRUE(f.ui.boxes[2].node->has_popup);
    EXPECT_EQ(f.ui.boxes[2].node->expanded, false);
    f.ui.open_popup(Id{55});
    ui::shell::opens(f.ui, plain, Id{55});
    EXPECT_EQ(f.ui.boxes[2].node->expanded, true);
    ui::popup::highlighted(f.ui.boxes, button, Id{9});
    EXPECT_EQ(f.ui.boxes[1].node->active_descendant, Id{9});
    EXPECT_EQ(ui::Ui::access(f.ui.boxes, Id{12345}), nullptr);
}

}  // namespace
