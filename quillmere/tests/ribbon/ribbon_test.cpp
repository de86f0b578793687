// The ribbon's frame: the status table, one invocation kept per frame, dropdowns that cannot
// open, submenu labels, the two looks, and the fold order of the groups as the window narrows and
// widens again.

#include "quillmere/ribbon/ribbon.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "draw/render/dual/gpu.hpp"
#include "draw/render/renderer.hpp"
#include "quillmere/commands/table.hpp"
#include "quillmere/tests/ribbon/harness.hpp"
#include "quillmere/tests/support/pictures.hpp"

namespace quillmere {
namespace {

using commands::Id;
using commands::Kind;
using testing::Frames;

TEST(RibbonStatus, OneAskPerRowAndTagLookedUpByValue) {
    std::size_t asked = 0;
    const StatusTable table = StatusTable::build(2, [&](const Choice& choice) {
        ++asked;
        const Id id = *choice.id();
        return Status{id == Id(Kind::Undo) || id == Id::tag(1) || id == Id::style(3),
                      id == Id::style(3) ? std::optional(true) : std::nullopt};
    });
    EXPECT_EQ(asked, commands::COMMANDS.size() + 2);
    EXPECT_EQ(table.rows.size(), 120u);
    EXPECT_EQ(table.rows.back().id, Id::tag(1));
    EXPECT_TRUE(table.lookup(Id(Kind::Undo)).enabled);
    EXPECT_TRUE(table.lookup(Id::tag(1)).enabled);
    EXPECT_FALSE(table.lookup(Id::tag(0)).enabled);
    EXPECT_EQ(table.lookup(Id::style(3)).checked, 1);
    EXPECT_EQ(table.lookup(Id::style(4)).checked, 2);
    // No row: disabled, no toggle.
    EXPECT_EQ(table.lookup(Id::tag(7)), (StatusRow{Id::tag(7), false, 2}));
    EXPECT_EQ(table.lookup(Id::style(99)), (StatusRow{Id::style(99), false, 2}));
    // A table not in the built order still finds its rows, and no other row stands in for one.
    const StatusTable made{{StatusRow{Id::tag(0), true, 1}, StatusRow{Id(Kind::Undo), true, 0}}};
    EXPECT_EQ(made.lookup(Id(Kind::Undo)), (StatusRow{Id(Kind::Undo), true, 0}));
    EXPECT_EQ(made.lookup(Id::tag(0)), (StatusRow{Id::tag(0), true, 1}));
    EXPECT_FALSE(made.lookup(Id(Kind::Settings)).enabled);
}

TEST(RibbonLabels, OptionsOnlyBesideTheSameCommand) {
    const std::array<Entry, 2> with_paste{Entry::command(Id(Kind::Paste)),
                                          Entry::sub(Id(Kind::Paste), "paste")};
    const std::array<Entry, 2> without{Entry::command(Id(Kind::Cut)),
                                       Entry::sub(Id(Kind::Paste), "paste")};
    EXPECT_EQ(submenu_label(Id(Kind::Paste), with_paste, std::nullopt), "Paste Options");
    EXPECT_EQ(submenu_label(Id(Kind::Paste), without, std::nullopt), "Paste");
    EXPECT_EQ(submenu_label(Id(Kind::Highlight), without, Id(Kind::Highlight)),
              "Highlight Options");
    EXPECT_EQ(submenu_label(Id(Kind::Paste), without, Id(Kind::Highlight)), "Paste");
}

struct Controls : ::testing::Test {
    Frames f;
    ui::theme::Theme theme = ui::theme::Theme::light({0, 0, 0});
    StatusTable table;
    std::optional<Invocation> pending;
    RibbonInputs inputs;

    ui::Id row() const { return ui::Id::child(ui::Id{0}, "tools"); }
    void frame(const std::function<void(Ribbon&)>& build) { pending = frame_of(f, build); }
    // A frame of `frames` with the ribbon's row built by `build`; what it queued.
    std::optional<Invocation> frame_of(Frames& frames, const std::function<void(Ribbon&)>& build) {
        std::optional<Invocation> queued;
        frames.frame([&] {
            Ribbon ribbon{frames.ui, theme, table};
            ui::BoxSpec tools;
            tools.width = ui::Size::share(1);
            tools.height = ui::Size::fixed(34);
            tools.gap = 2;
            frames.ui.open_as(row(), std::move(tools));
            build(ribbon);
            frames.ui.pop();
            queued = ribbon.pending;
        });
        return queued;
    }
    ui::Id tool_box(Id id) const {
        return ui::Id::child(row(), static_cast<std::uint64_t>(*commands::row_of(id)));
    }
};

TEST_F(Controls, TheLaterControlInLayoutOrderIsKept) {
    table = testing::statuses({Id(Kind::Undo), Id(Kind::Redo)});
    const auto build = [&](Ribbon& ribbon) {
        ribbon.keep(tool(ribbon, Id(Kind::Undo)));
        ribbon.keep(tool(ribbon, Id(Kind::Redo)));
    };
    frame(build);
    // Redo clicked first, Undo after it, in one frame: Redo stands later in the row.
    f.click(tool_box(Id(Kind::Redo)));
    f.click(tool_box(Id(Kind::Undo)));
    frame(build);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), Id(Kind::Redo));
    // One alone is kept as it is; a frame without a click keeps nothing.
    f.click(tool_box(Id(Kind::Undo)));
    frame(build);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), Id(Kind::Undo));
    frame(build);
    EXPECT_FALSE(pending);
}

TEST_F(Controls, DisabledToolYieldsNothing) {
    table = testing::statuses({});
    const auto build = [&](Ribbon& ribbon) { ribbon.keep(tool(ribbon, Id(Kind::Undo))); };
    frame(build);
    const ui::Built* box = f.box(tool_box(Id(Kind::Undo)));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->node, nullptr);
    EXPECT_TRUE(box->node->disabled);
    EXPECT_EQ(box->node->label, "Undo");
    f.click(tool_box(Id(Kind::Undo)));
    frame(build);
    EXPECT_FALSE(pending);
}

TEST_F(Controls, DropdownWithEveryEntryDisabledCannotOpen) {
    const std::array<Entry, 3> entries{Entry::command(Id(Kind::Cut)), Entry::separator(),
                                       Entry::command(Id(Kind::Copy))};
    const struct {
        const char* name;
        Head head;
    } heads[] = {{"icon", Head::icon_menu("Clipboard", *artwork(Id(Kind::Paste)))},
                 {"toggle", Head::toggle_menu("Effects", *artwork(Id(Kind::Paste)))},
                 {"text", Head::text_menu("More")}};
    for (const auto& h : heads) {
        SCOPED_TRACE(h.name);
        table = testing::statuses({});
        const auto build = [&](Ribbon& ribbon) {
            ribbon.keep(dropdown(ribbon, "menu", h.head, entries));
        };
        const ui::Id menu = ui::Id::child(row(), "menu");
        const ui::Id head = ui::Id::child(menu, "head");
        frame(build);
        f.click(head);
        frame(build);
        frame(build);
        EXPECT_EQ(f.ui.popup(ui::Id::child(menu, "popup")), nullptr);
        ASSERT_NE(f.box(head)->node, nullptr);
        EXPECT_TRUE(f.box(head)->node->disabled);
        // One entry enabled: it opens.
        table = testing::statuses({Id(Kind::Copy)});
        frame(build);
        f.click(head);
        frame(build);
        frame(build);
        EXPECT_NE(f.ui.popup(ui::Id::child(menu, "popup")), nullptr);
        f.ui.close_popup(ui::Id::child(menu, "popup"));
    }
}

TEST_F(Controls, DisabledHeadCommandStillOpensItsMenu) {
    table = testing::statuses({Id(Kind::Redo)});
    const std::array<Entry, 1> redo{Entry::command(Id(Kind::Redo))};
    const auto build = [&](Ribbon& ribbon) {
        ribbon.keep(dropdown(ribbon, "menu", Head::command(Id(Kind::Undo)), redo));
    };
    const ui::Id menu = ui::Id::child(row(), "menu");
    frame(build);
    f.click(ui::Id::child(menu, "head"));
    frame(build);
    frame(build);
    ASSERT_NE(f.ui.popup(ui::Id::child(menu, "popup")), nullptr);
    // Choosing the row yields Redo.
    f.key(ui::NamedKey::ArrowDown);
    frame(build);
    f.key(ui::NamedKey::Enter);
    frame(build);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), Id(Kind::Redo));
}

TEST_F(Controls, PasteOptionsRowQueuesNothingAndItsKeepTextOnlyPastes) {
    table = testing::statuses({Id(Kind::Paste), Id(Kind::Cut), Id(Kind::Copy)});
    const auto build = [&](Ribbon& ribbon) { clipboard_group(ribbon); };
    const ui::Id menu = ui::Id::child(ui::Id::child(row(), "clipboard"), "menu");
    const ui::Id popup = ui::Id::child(menu, "popup");
    frame(build);
    f.click(ui::Id::child(menu, "head"));
    frame(build);
    frame(build);
    ASSERT_NE(f.ui.popup(popup), nullptr);
    // Rows: Paste, Paste Options; ArrowRight on the second opens its submenu.
    f.key(ui::NamedKey::ArrowDown);
    frame(build);
    f.key(ui::NamedKey::ArrowDown);
    frame(build);
    f.key(ui::NamedKey::Enter);
    frame(build);
    EXPECT_FALSE(pending);
    f.key(ui::NamedKey::ArrowRight);
    frame(build);
    frame(build);
    ASSERT_NE(f.ui.popup(popup_of("paste")), nullptr);
    // Only "Keep Text Only" can be chosen: the first row the keys reach.
    f.key(ui::NamedKey::ArrowDown);
    frame(build);
    f.key(ui::NamedKey::Enter);
    frame(build);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), Id(Kind::Paste));
}

TEST_F(Controls, DividersOnlyInTheUntiledLook) {
    table = testing::statuses({});
    const auto dividers = [&] {
        std::size_t n = 0;
        for (const ui::Built& b : f.ui.boxes) {
            n += b.id == ui::Id::child(ui::Id::child(row(), "clipboard"), "divider") ||
                 b.id == ui::Id::child(ui::Id::child(row(), "font"), "divider");
        }
        return n;
    };
    const auto build = [&](Ribbon& ribbon) { lay_out_groups(ribbon, inputs); };
    frame(build);
    EXPECT_EQ(dividers(), 2u);
    EXPECT_FALSE(f.box(ui::Id::child(row(), "navigate"))->spec.fill);
    // Tiles: each group on its own, no dividers.
    theme.tint = ui::Colour{0.5f, 0.5f, 0.5f, 0.6f};
    theme.default_chrome = false;
    frame(build);
    EXPECT_EQ(dividers(), 0u);
    const ui::Built* tile = f.box(ui::Id::child(row(), "clipboard"));
    EXPECT_EQ(tile->spec.fill, theme.tint);
    ASSERT_TRUE(tile->spec.gradient_end);
    EXPECT_FLOAT_EQ((*tile->spec.gradient_end)[3], 0.7f);
}

// The groups keep last frame's boxes while their look is as it was and nothing touched them;
// every change of what they show is there at once, box for box as a frame built whole has it.
TEST_F(Controls, KeptGroupsShowEveryChangeAsAWholeBuildDoes) {
    using canvas::editor::format::Toggle;
    const Id bold = Id::toggle(Toggle::Bold);
    std::shared_ptr<const RibbonLook> last;
    const auto build = [&](Ribbon& ribbon) {
        RibbonLook::follow(last, ribbon, inputs);
        lay_out_groups(ribbon, inputs);
    };
    // The same frames built whole every time.
    Frames whole;
    const auto whole_frame = [&] {
        whole.width = f.width;
        (void)frame_of(whole, [&](Ribbon& ribbon) { lay_out_groups(ribbon, inputs); });
    };
    const auto expect_as_whole = [&] {
        ASSERT_EQ(f.ui.boxes.size(), whole.ui.boxes.size());
        for (std::size_t i = 0; i < f.ui.boxes.size(); ++i) {
            const ui::Built& a = f.ui.boxes[i];
            const ui::Built& b = whole.ui.boxes[i];
            EXPECT_EQ(a.id, b.id) << i;
            EXPECT_EQ(a.rect, b.rect) << i;
            EXPECT_EQ(a.hidden, b.hidden) << i;
            EXPECT_EQ(a.spec.flags, b.spec.flags) << i;
            EXPECT_EQ(a.spec.fill, b.spec.fill) << i;
            EXPECT_EQ(a.spec.text, b.spec.text) << i;
            EXPECT_EQ(a.icon_colour, b.icon_colour) << i;
            EXPECT_EQ(a.text_colour, b.text_colour) << i;
            EXPECT_EQ(a.node != nullptr, b.node != nullptr) << i;
            if (a.node && b.node) {
                EXPECT_TRUE(*a.node == *b.node) << i;
            }
        }
        ASSERT_EQ(f.ui.hits.size(), whole.ui.hits.size());
        for (std::size_t i = 0; i < f.ui.hits.size(); ++i) EXPECT_EQ(f.ui.hits[i].rect, whole.ui.hits[i].rect);
    };
    const auto bold_box = [&] {
        for (const ui::Built& b : f.ui.boxes)
            if (b.node && b.node->label == "Bold" && (b.spec.flags & ui::POINTER)) return b.id;
        return ui::Id{};
    };
    table = testing::statuses({Id(Kind::Undo), bold});
    frame(build);
    whole_frame();
    frame(build);
    whole_frame();
    EXPECT_EQ(f.ui.kept_built, 0u);
    EXPECT_GT(f.ui.kept_taken, 5u);
    expect_as_whole();

    struct Change {
        const char* name;
        std::function<void()> make;
        bool builds = true;  // folding is layout's: kept boxes fold as built ones do
    };
    const Change changes[] = {
        {"Bold disabled", [&] { table = testing::statuses({Id(Kind::Undo)}); }},
        {"Bold enabled and checked", [&] { table = testing::statuses({Id(Kind::Undo), bold}, {bold}); }},
        {"the font controls and a face", [&] {
             inputs.font_controls = true;
             inputs.format.font = "Arial";
         }},
        {"the dark theme", [&] { theme = ui::theme::Theme::dark({0, 0, 0}); }},
        {"tiles", [&] {
             theme.tint = ui::Colour{0.5f, 0.5f, 0.5f, 0.6f};
             theme.default_chrome = false;
         }},
        {"a narrower window that folds groups", [&] { f.width = 500; }, false},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        frame(build);
        whole_frame();
        EXPECT_EQ(f.ui.kept_built > 0, change.builds);
        expect_as_whole();
        frame(build);
        whole_frame();
        EXPECT_EQ(f.ui.kept_built, 0u);
        expect_as_whole();
    }

    // The pointer on Bold builds its group alone again; a click on it is Bold's.
    table = testing::statuses({Id(Kind::Undo), bold});
    f.width = 1200;
    frame(build);
    frame(build);
    const ui::Id box = bold_box();
    f.point(box);
    frame(build);
    EXPECT_EQ(f.ui.kept_built, 1u);
    EXPECT_FALSE(pending);
    f.click(box);
    frame(build);
    ASSERT_TRUE(pending);
    EXPECT_EQ(*pending->id(), bold);
}

// A still ribbon paints every group as the frame before did and the renderer draws them from the
// vertices it kept; each change paints and builds again exactly the groups it touches; and every
// frame's pixels are those of the same frame built whole and drawn by a renderer of its own.
TEST_F(Controls, KeptGroupsPaintAsTheyWereAndDrawAsAWholeBuildDoes) {
    using canvas::editor::format::Toggle;
    constexpr std::size_t GROUPS = 9;
    const Id bold = Id::toggle(Toggle::Bold);
    // Split buttons among them, which clip their faces.
    const std::initializer_list<Id> enabled{Id(Kind::Undo), bold, Id(Kind::Paste),
                                            Id(Kind::Highlight), Id(Kind::FontColor),
                                            Id(Kind::Bullets)};
    table = testing::statuses(enabled);
    f.height = 60;
    std::shared_ptr<const RibbonLook> last;
    const auto build = [&](Ribbon& ribbon) {
        RibbonLook::follow(last, ribbon, inputs);
        lay_out_groups(ribbon, inputs);
    };
    auto gpu = draw::render::dual::Gpu::reference(16'384);
    draw::render::Renderer renderer(gpu.atlas_texture(), gpu.image_uploader());
    renderer.clear_glyph_cache();
    draw::render::HeldVertices held;
    const std::array<std::uint32_t, 2> size{1200, 60};
    const auto layers_of = [&](const ui::Ui& ui) {
        std::vector<draw::render::Layer> layers;
        for (const ui::Layer& layer : ui.layers)
            layers.push_back(ui::Primitives::layer(layer, f.scale));
        return layers;
    };
    struct Drawn {
        testing::Picture picture;
        std::uint64_t builds = 0;
        std::size_t written = 0;  // vertices a back end holding the last frame's writes
        std::size_t own = 0;      // vertices outside every kept list
    };
    const auto draw_kept = [&]() -> Drawn {
        Drawn out;
        const std::uint64_t before = renderer.kept_builds();
        const auto built = renderer.frame(layers_of(f.ui), size[0], size[1]);
        EXPECT_TRUE(built) << built.error().message();
        out.builds = renderer.kept_builds() - before;
        const auto& vertices = renderer.vertices();
        out.written = vertices.size() - held.take(vertices.arena, vertices.kept, vertices.size());
        out.own = vertices.size() - vertices.kept;
        auto target = gpu.target(size);
        EXPECT_TRUE(target);
        if (!built || !target) return out;
        gpu.submit({vertices, renderer.groups(), renderer.batches()}, *target, size,
                   theme.background, renderer.images());
        out.picture = testing::Picture{size[0], size[1], target->read()};
        return out;
    };
    Frames whole;
    whole.height = 60;
    const auto expect_as_whole = [&](const Drawn& drawn) {
        whole.width = f.width;
        whole.scale = f.scale;
        (void)frame_of(whole, [&](Ribbon& ribbon) { lay_out_groups(ribbon, inputs); });
        const testing::Picture fresh =
            testing::reference_frame(whole.ui, whole.scale, size[0], size[1], theme.background);
        ASSERT_EQ(drawn.picture.pixels.size(), fresh.pixels.size());
        EXPECT_EQ(testing::differing(drawn.picture, fresh, {0, 0, size[0], size[1]}, 0), 0u);
    };

    // Built, then taken again: painted once more to be kept, then drawn from what was kept.
    frame(build);
    Drawn drawn = draw_kept();
    EXPECT_EQ(f.ui.paint_taken, 0u);
    EXPECT_EQ(drawn.builds, 0u);
    expect_as_whole(drawn);
    frame(build);
    drawn = draw_kept();
    EXPECT_EQ(f.ui.paint_built, GROUPS);
    // The renderer keeps a list for each piece a group paints in view, cut where a clip (a
    // split button's) begins or ends: the groups folded away paint none.
    std::size_t painting = 0;
    std::size_t clipped = 0;
    std::uint64_t shapes_alone = 0;  // lists with nothing in the atlas: an atlas clear keeps them
    for (const ui::Display& entry : f.ui.display)
        if (const auto* kept = std::get_if<ui::Display::Kept>(&entry.kind)) {
            painting += std::ranges::any_of(kept->paint->pieces, [](const auto& piece) {
                return !piece.primitives.empty();
            });
            for (const ui::KeptPaint::Piece& piece : kept->paint->pieces) {
                clipped += piece.clip.has_value();
                shapes_alone +=
                    !piece.primitives.empty() &&
                    std::ranges::none_of(piece.primitives, [](const draw::render::Primitive& p) {
                        return std::holds_alternative<draw::render::Primitive::Text>(p.value) ||
                               std::holds_alternative<draw::render::Primitive::Icon>(p.value) ||
                               std::holds_alternative<draw::render::Primitive::Path>(p.value);
                    });
            }
        }
    EXPECT_GT(clipped, 0u);
    EXPECT_GT(painting, 5u);
    const std::uint64_t lists = drawn.builds;
    EXPECT_GE(lists, painting);
    expect_as_whole(drawn);
    frame(build);
    drawn = draw_kept();
    EXPECT_EQ(f.ui.paint_taken, GROUPS);
    EXPECT_EQ(f.ui.paint_built, 0u);
    EXPECT_EQ(f.ui.laid_taken, GROUPS) << "each group laid out as the frame before laid it out";
    EXPECT_EQ(drawn.builds, 0u);
    EXPECT_EQ(drawn.written, drawn.own) << "no vertex of a kept group is written again";
    EXPECT_LT(drawn.own, renderer.vertices().kept);
    expect_as_whole(drawn);

    const auto bold_box = [&] {
        for (const ui::Built& b : f.ui.boxes)
            if (b.node && b.node->label == "Bold" && (b.spec.flags & ui::POINTER)) return b.id;
        return ui::Id{};
    };
    // Input reaches the whole build too, so that it hovers and presses alike.
    const auto both = [&](const ui::Event& event) {
        f.ui.event(event);
        whole.ui.event(event);
    };
    const auto on_bold = [&] {
        const ui::Rect r = f.ui.laid_out(bold_box()).value();
        both(ui::Event{ui::Event::PointerMoved{(r.x0 + r.x1) / 2, (r.y0 + r.y1) / 2}});
    };
    const auto away = [&] { both(ui::Event{ui::Event::PointerMoved{1, 59}}); };
    struct Change {
        const char* name;
        std::function<void()> make;
        std::size_t painted;  // groups painted anew in the frame of the change
        std::uint64_t built;  // kept lists the renderer builds in it
        bool settles = true;  // false: it holds, and so does what it painted anew
        // Layout's: the groups that move or unfold paint anew and are kept where they are now,
        // some of them, not all.
        bool moves = false;
    };
    const Change changes[] = {
        {"nothing", [] {}, 0, 0},
        {"the pointer on Bold", on_bold, 1, 0, false},
        {"the pointer away from it", away, 1, 0},
        {"Bold pressed",
         [&] {
             on_bold();
             both(ui::Event{ui::Event::Button{f.time, 0, true}});
             both(ui::Event{ui::Event::Button{f.time, 0, false}});
         },
         1, 0, false},
        {"the pointer away again", away, 1, 0},
        {"Bold checked", [&] { table = testing::statuses(enabled, {bold}); },
         GROUPS, 0},
        {"the dark theme", [&] { theme = ui::theme::Theme::dark({0, 0, 0}); }, GROUPS, 0},
        {"the atlas cleared", [&] { renderer.clear_glyph_cache(); }, 0, lists - shapes_alone},
        {"another scale", [&] { f.scale = 1.5f; }, GROUPS, 0},
        // The groups after the stretching space move right: painted there, kept there.
        {"a wider window", [&] { f.width = 1300; }, 0, 0, true, true},
        {"the fonts laid out again",
         [&] {
             for (Frames* each : {&f, &whole}) {
                 std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                  std::ios::binary);
                 each->ui.preview_font(
                     std::make_shared<const std::vector<std::uint8_t>>(
                         std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
                     "Preview");
             }
         },
         GROUPS, 0},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        change.make();
        frame(build);
        drawn = draw_kept();
        if (change.moves) {
            EXPECT_EQ(f.ui.kept_built, 0u);
            EXPECT_GT(f.ui.paint_built, 0u);
            EXPECT_LT(f.ui.paint_built, GROUPS);
            EXPECT_GT(drawn.builds, 0u);
            EXPECT_LT(drawn.builds, lists);
        } else {
            EXPECT_EQ(f.ui.paint_built, change.painted);
            EXPECT_EQ(drawn.builds, change.built);
        }
        EXPECT_EQ(f.ui.paint_taken + f.ui.paint_built, GROUPS);
        expect_as_whole(drawn);
        if (!change.settles) {
            frame(build);
            drawn = draw_kept();
            EXPECT_EQ(f.ui.paint_built, change.painted);
            EXPECT_EQ(drawn.builds, 0u);
            expect_as_whole(drawn);
            continue;
        }
        // Then still: every group kept again within a few frames (a hover fades out first).
        int frames = 0;
        do {
            frame(build);
            drawn = draw_kept();
            expect_as_whole(drawn);
        } while (f.ui.paint_taken != GROUPS && ++frames < 60);
        EXPECT_LT(frames, 60);
        frame(build);
        drawn = draw_kept();
        EXPECT_EQ(f.ui.paint_taken, GROUPS);
        EXPECT_EQ(drawn.builds, 0u);
        EXPECT_EQ(drawn.written, drawn.own);
        expect_as_whole(drawn);
    }
}

TEST_F(Controls, FoldOrderAndItsReverse) {
    table = testing::statuses({Id(Kind::Undo), Id(Kind::Redo), Id(Kind::Highlight),
                               Id(Kind::Bullets), Id(Kind::Pen), Id(Kind::Table)});
    const std::vector<TagLook> tags{{"To Do", nullptr, std::nullopt, std::nullopt}};
    const auto build = [&](Ribbon& ribbon) {
        ribbon.tags = tags;
        lay_out_groups(ribbon, inputs);
    };
    // In the order they fold as the window narrows.
    const std::vector<ui::Id> groups{
        ui::Id::child(row(), "files"),      ui::Id::child(row(), "page color"),
        ui::Id::child(row(), "draw"),       ui::Id::child(row(), "recording"),
        ui::Id::child(row(), "insert"),     ui::Id::child(row(), "navigate"),
        ui::Id::child(row(), "paragraph"),  ui::Id::child(ui::Id::child(row(), "font"), "character"),
        ui::Id::child(row(), "tags")};
    const auto folded = [&] {
        std::vector<bool> now;
        for (const ui::Id& group : groups) now.push_back(f.box(ui::Id::child(group, "full"))->hidden);
        return now;
    };
    std::vector<std::vector<bool>> narrowing, widening;
    for (float w = 1600; w >= 150; w -= 10) {
        f.width = w;
        frame(build);
        frame(build);
        narrowing.push_back(folded());
    }
    for (float w = 150; w <= 1600; w += 10) {
        f.width = w;
        frame(build);
        frame(build);
        widening.push_back(folded());
    }
    EXPECT_EQ(narrowing.front(), std::vector<bool>(groups.size(), false));
    EXPECT_EQ(narrowing.back(), std::vector<bool>(groups.size(), true));
    // A group folds only after every group before it in the order, and each alone at some width.
    std::vector<bool> seen(groups.size(), false);
    for (const std::vector<bool>& now : narrowing) {
        for (std::size_t g = 1; g < groups.size(); ++g) EXPECT_FALSE(now[g] && !now[g - 1]) << g;
        for (std::size_t g = 0; g < groups.size(); ++g) {
            seen[g] = seen[g] || (now[g] && (g + 1 == groups.size() || !now[g + 1]));
        }
    }
    EXPECT_EQ(seen, std::vector<bool>(groups.size(), true));
    // Undone in reverse: every width shows what it showed on the way down.
    std::reverse(widening.begin(), widening.end());
    EXPECT_EQ(widening, narrowing);
}

}  // namespace
}  // namespace quillmere
