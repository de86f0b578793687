// The command icons: every command's layer count, the shared and per-value icons, every layer a
// drawing the icon renderer takes; and the dialog button row.

#include "quillmere/artwork.hpp"

#include <gtest/gtest.h>

#include <map>

#include "draw/render/icon/icon.hpp"
#include "quillmere/commands/table.hpp"
#include "quillmere/tests/ribbon/harness.hpp"

namespace quillmere {
namespace {

using canvas::editor::format::Alignment;
using canvas::editor::format::Toggle;
using commands::Id;
using commands::Kind;
using recording::Transport;

// The icons' contract: layers per plain command.
const std::map<Kind, std::size_t> LAYERS = {
    {Kind::OpenShared, 2},       {Kind::NewSection, 2},
    {Kind::NewSectionGroup, 2},  {Kind::NewPage, 2},
    {Kind::NewSubpage, 2},       {Kind::PageVersions, 2},
    {Kind::CopyPageLink, 2},     {Kind::MoveOrCopyPage, 2},
    {Kind::PasswordProtect, 2},  {Kind::EmptyRecycleBin, 2},
    {Kind::MarkRead, 2},         {Kind::NextUnread, 2},
    {Kind::ExportWebsite, 2},    {Kind::Find, 2},
    {Kind::SearchResults, 2},    {Kind::GoTo, 2},
    {Kind::CommandPalette, 2},   {Kind::CustomizeTags, 2},
    {Kind::RemoveTags, 2},       {Kind::NewNotebook, 4},
    {Kind::LiveShare, 4},        {Kind::CloseNotebook, 4},
    {Kind::MarkNotebookRead, 4}, {Kind::ShowUnread, 4},
};

// Gives the layer count the icon test expects for a command. Styles and transport commands depend
// on the value they carry, so they are worked out here; the rest are looked up by kind in the
// table above.
std::size_t layers_of(Id id) {
    switch (id.kind) {
        case Kind::Style:
            // Styles 0 to 5 have two layers and those from 6 on have one.
            return id.index() < 6 ? 2 : 1;
        case Kind::Transport: {
            const auto action = id.transport_payload().action;
            return action == Transport::Action::SeekTo || action == Transport::Action::SeePlayback
                       ? 2
                       : 1;
        }
        default: {
            const auto found = LAYERS.find(id.kind);
            // A kind missing from the table is expected to have one layer, so a plain command
            // whose icon has more needs a row there.
            return found == LAYERS.end() ? 1 : found->second;
        }
    }
}

// Collects ids from the command table and from the loops below, then checks each for an icon, its
// layer count and a visible drawing. An id may occur twice, which only repeats the check.
TEST(Artwork, EveryCommandHasItsLayersAndEachLayerDraws) {
    std::vector<Id> ids;
    for (const commands::Command& row : commands::COMMANDS) ids.push_back(row.id);
    // Every value of the commands with one, and styles past the table.
    for (std::uint8_t t = 0; t < 6; ++t) ids.push_back(Id::toggle(static_cast<Toggle>(t)));
    for (std::uint8_t a = 0; a < 3; ++a) ids.push_back(Id::align(static_cast<Alignment>(a)));
    for (std::uint8_t s = 0; s < 4; ++s) {
        ids.push_back(Id::shape(static_cast<onestore::page::ink::ShapeKind>(s)));
    }
    // 0 to 13 spans both style borders: the layer count changes at 6, and the shared icon starts
    // at 10.
    for (std::uint32_t i = 0; i < 14; ++i) ids.push_back(Id::style(i));
    for (const Transport t :
         {Transport{Transport::Action::Pause, 0}, Transport{Transport::Action::Stop, 0},
          Transport{Transport::Action::Skip, -10}, Transport{Transport::Action::Skip, 30},
          Transport{Transport::Action::SeekTo, 0}, Transport{Transport::Action::SeePlayback, 0}}) {
        ids.push_back(Id::transport(t));
    }
    for (const Id& id : ids) {
        const Icon* icon = artwork(id);
        // An ASSERT, because the icon is dereferenced from here on.
        ASSERT_NE(icon, nullptr) << id.text_name();
        EXPECT_EQ(icon->size(), layers_of(id)) << id.text_name();
        std::vector<std::string_view> sources(icon->begin(), icon->end());
        // A malformed drawing ends the program here.
        const auto drawn = draw::render::icon::rasterize(sources, 16, {0, 0, 0});
        std::size_t covered = 0;
        // Looks at the fourth byte of every four (3, 7, 11 and so on) and counts those above zero,
        // each comparison adding 0 or 1. More than ten such pixels are required, so a drawing that
        // parses but leaves the image almost empty still fails.
        for (std::size_t p = 3; p < drawn.pixels.size(); p += 4) covered += drawn.pixels[p] > 0;
        EXPECT_GT(covered, 10u) << id.text_name() << " draws almost nothing";
    }
}

// Compares pointers, not drawings: equal means that both commands get the same Icon object.
TEST(Artwork, SharedAndPerValueIcons) {
    // A null result is a regular answer for a command without artwork, so callers have to check
    // for it.
    EXPECT_EQ(artwork(Id::tag(3)), nullptr);
    EXPECT_EQ(artwork(Id::style(10)), artwork(Id::style(11)));
    EXPECT_NE(artwork(Id::style(9)), artwork(Id::style(10)));
    EXPECT_NE(artwork(Id::style(0)), artwork(Id::style(1)));
    const struct {
        Kind a, b;
    } shared[] = {{Kind::HideSpelling, Kind::Spelling},
                  {Kind::Bullets, Kind::BulletedList},
                  {Kind::Styles, Kind::Themes},
                  {Kind::CopyPageLink, Kind::ExportWebsite}};
    for (const auto& pair : shared) EXPECT_EQ(artwork(pair.a), artwork(pair.b));
    // The sign of the skip picks the icon and its size does not matter: -600 and -1 share one, 0
    // and 5 the other. Zero counts as forward.
    const Icon* back = artwork(Id::transport({Transport::Action::Skip, -600}));
    const Icon* forward = artwork(Id::transport({Transport::Action::Skip, 0}));
    EXPECT_NE(back, forward);
    EXPECT_EQ(back, artwork(Id::transport({Transport::Action::Skip, -1})));
    EXPECT_EQ(forward, artwork(Id::transport({Transport::Action::Skip, 5})));
    EXPECT_NE(artwork(Id::toggle(Toggle::Bold)), artwork(Id::toggle(Toggle::Italic)));
}

// Lays out two 80-point buttons in a frame 400 wide. Cancel should take 320 to 400 and ok 232 to
// 312, with the free space to their left.
TEST(Artwork, ButtonRowPushesTheButtonsRight) {
    testing::Frames f;
    f.width = 400;
    // Declared outside the lambda, which fills them in while the frame is built, because the
    // layout is queried by id afterwards.
    ui::Id row{}, ok{}, cancel{};
    const auto build = [&] {
        (void)buttons(f.ui);
        // buttons() leaves the row open, so the current element is the row at this point; the pop
        // at the end of the lambda closes it.
        row = f.ui.current();
        ui::BoxSpec b;
        b.width = ui::Size::fixed(80);
        b.height = ui::Size::fixed(24);
        (void)f.ui.leaf("ok", std::move(b));
        // Has to use the same parent and key as the leaf, or the lookup after the frame finds
        // nothing.
        ok = ui::Id::child(row, "ok");
        ui::BoxSpec c;
        c.width = ui::Size::fixed(80);
        c.height = ui::Size::fixed(24);
        (void)f.ui.leaf("cancel", std::move(c));
        cancel = ui::Id::child(row, "cancel");
        f.ui.pop();
    };
    // The rectangles exist only after a frame has run, so this must come before the laid_out
    // calls.
    f.frame(build);
    const ui::Rect first = f.ui.laid_out(ok).value();
    const ui::Rect second = f.ui.laid_out(cancel).value();
    EXPECT_FLOAT_EQ(second.x1, 400);
    // The gap between the buttons: 320 - 312 = 8.
    EXPECT_FLOAT_EQ(second.x0 - first.x1, 8);
    EXPECT_FLOAT_EQ(f.ui.laid_out(row)->x1 - f.ui.laid_out(row)->x0, 400);
}

}  // namespace
}  // namespace quillmere
