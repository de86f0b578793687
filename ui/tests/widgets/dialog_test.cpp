// A rename dialog made of the toolkit's widgets (a field, a check box, a combo with its menu and
// the dialog buttons), driven from the keyboard alone over whole frames, with its accessibility
// tree dumped before and after.

#include <gtest/gtest.h>

#include "ui/popup/chooser.hpp"
#include "ui/shell/controls.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/field.hpp"
#include "ui/widgets/roles.hpp"

namespace {

using namespace std::chrono_literals;
using ui::Event;
using ui::Id;
using ui::NamedKey;

const ui::Instant T0 = ui::Instant{} + 1000s;

struct Dialog {
    ui::Ui ui{T0, 500ms,
              draw::text::file_fonts({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"})};
    ui::Instant time = T0;
    Id dialog = Id::child(Id{0}, "rename");
    Id name_id = Id::child(dialog, "name");
    Id colours = Id::child(Id{0}, "colours");

    std::string name = "Notes";
    bool spell = false;
    std::size_t colour = 0;
    bool cancelled = false, confirmed = false;
    std::vector<ui::popup::Item> items;

    Dialog() {
        for (const char* label : {"Blue", "Green", "Orange"}) {
            ui::popup::Item item;
            item.label = label;
            items.push_back(item);
        }
    }

    void frame() {
        time += 16ms;
        ui.begin(800, 600, 1, time);
        ui::BoxSpec box;
        box.anchor = ui::Anchor{ui::Anchor::Modal};
        box.width = ui::Size::fixed(320);
        box.height = ui::Size::children();
        box.vertical = true;
        box.padding = {10, 10};
        box.gap = 6;
        box.role = ui::widgets::role::DIALOG;
        ui.open_as(dialog, box);
        ui::BoxSpec field;
        field.width = ui::Size::share(1);
        field.height = ui::Size::fixed(26);
        field.padding = {8, 0};
        ui::widgets::field(ui, name_id, name, "Section name", field, false);
        if (ui::widgets::check_box(ui, "spell", "Check spelling", spell).clicked) spell = !spell;
        ui::shell::combo(ui, "colour", "Colour", items[colour].label, 120, colours, true);
        ui::BoxSpec row;
        row.width = ui::Size::children();
        row.height = ui::Size::children();
        row.gap = 8;
        ui.open("buttons", row);
        const auto [cancel, ok] = ui::widgets::dialog_buttons(ui, "Rename", !name.empty());
        cancelled |= cancel;
        confirmed |= ok;
        ui.pop();
        ui.pop();
        const Id combo = Id::child(dialog, "colour");
        if (const auto chosen = ui::popup::menu(ui, colours, ui::Anchor{ui::Anchor::Below, combo},
                                                items, std::nullopt))
            colour = chosen->second;
        ui.finish();
        ui.paint_window();
    }
    // The modifiers are the toolkit's state in the frame that handles the key.
    void key(NamedKey k, std::uint32_t modifiers = 0) {
        ui.event(Event{Event::Modifiers{modifiers}});
        press(ui::Key(k));
        frame();
        if (modifiers) ui.event(Event{Event::Modifiers{0}});
    }
    void press(ui::Key k) { ui.event(Event{Event::Key{std::move(k)}}); }
    void type(const char* text) {
        press(ui::Key::character(text));
        frame();
    }
    std::string dump() { return ui::access::dump(ui.accessibility_tree("Quillmere", 1)); }
};

TEST(KeyboardDialog, EveryControlFromTheKeys) {
    Dialog d;
    d.ui.open_popup(d.dialog);  // a modal dialog sits on the popup stack
    d.frame();
    d.frame();
    const std::string before = d.dump();
    EXPECT_EQ(before,
              "Window \"Quillmere\" [0 0 800 600]\n"
              "  Dialog focused [240 75 560 213]\n"
              "    TextInput \"Section name\" value=\"Notes\" placeholder=\"Section name\" focus "
              "set-value "
              "[250 85 550 111]\n"
              "    CheckBox \"Check spelling\" click focus untoggled [250 117 368 143]\n"
              "    ComboBox \"Colour\" value=\"Blue\" click focus collapsed has-popup "
              "[250 149 370 171]\n"
              "    DefaultButton \"Rename\" click focus [250 177 323 203]\n"
              "    Button \"Cancel\" click focus [331 177 395 203]\n");
    // Tab to the field, select all, type a new name.
    d.key(NamedKey::Tab);
    EXPECT_EQ(d.ui.focused, d.name_id);
    d.key(NamedKey::Home);
    d.key(NamedKey::End, ui::SHIFT);
    for (const char* c : {"P", "l", "a", "n", "s"}) d.type(c);
    EXPECT_EQ(d.name, "Plans");
    // Tab to the check box, Space toggles it.
    d.key(NamedKey::Tab);
    d.key(NamedKey::Space);
    d.frame();
    EXPECT_TRUE(d.spell);
    // Tab to the combo, Space opens its menu, ArrowDown twice and Enter pick Orange.
    d.key(NamedKey::Tab);
    d.key(NamedKey::Space);
    d.frame();
    ASSERT_TRUE(d.ui.popup(d.colours));
    d.key(NamedKey::ArrowDown);
    d.key(NamedKey::ArrowDown);
    d.key(NamedKey::ArrowDown);
    d.key(NamedKey::Enter);
    EXPECT_EQ(d.colour, 2u);
    EXPECT_FALSE(d.ui.popup(d.colours));
    EXPECT_EQ(d.ui.focused, Id::child(d.dialog, "colour"));  // focus given back
    // Tab to the default button, Enter confirms.
    d.key(NamedKey::Tab);
    d.key(NamedKey::Enter);
    d.frame();
    EXPECT_TRUE(d.confirmed);
    EXPECT_FALSE(d.cancelled);
    // The same tree, with the new values and the focus on the default button.
    EXPECT_EQ(d.dump(),
              "Window \"Quillmere\" [0 0 800 600]\n"
              "  Dialog [240 75 560 213]\n"
              "    TextInput \"Section name\" value=\"Plans\" placeholder=\"Section name\" focus "
              "set-value "
              "[250 85 550 111]\n"
              "    CheckBox \"Check spelling\" click focus toggled [250 117 368 143]\n"
              "    ComboBox \"Colour\" value=\"Orange\" click focus collapsed has-popup "
              "[250 149 370 171]\n"
              "    DefaultButton \"Rename\" click focus focused [250 177 323 203]\n"
              "    Button \"Cancel\" click focus [331 177 395 203]\n");
    // An empty name disables the default button: it leaves the focus order and the tree says
    // so.
    d.name.clear();
    d.frame();
    d.frame();
    EXPECT_NE(d.dump().find("DefaultButton \"Rename\" disabled"), std::string::npos);
}

}  // namespace
