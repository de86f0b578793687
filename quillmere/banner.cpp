#include "quillmere/banner.hpp"

#include <array>
#include <string>
#include <utility>

#include "ui/theme/theme.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere::banner {

namespace {

const ui::Colour FILL = ui::theme::hex(0xffeec2);
const ui::Colour HOVER = ui::theme::hex(0xffe4a6);
const ui::Colour TEXT = ui::theme::hex(0x202020);

}  // namespace

ui::Id open(ui::Ui& ui, std::string_view key, std::string_view said) {
    const ui::Id id = ui::Id::child(ui.current(), key);
    ui::BoxSpec banner;
    banner.width = ui::Size::share(1);
    banner.height = ui::Size::children();
    banner.padding = ui::Point{12, 6};
    banner.gap = 8;
    banner.flags = ui::POINTER | ui::EVENTS;
    banner.role = ui::access::role_byte(ui::access::Role::Button);
    banner.fill = ui.hovered == id ? HOVER : FILL;
    ui.open_as(id, std::move(banner));
    ui::widgets::a11y::label(ui, id, said);
    return id;
}

ui::Id close(ui::Ui& ui, std::string_view said, std::string_view action) {
    ui::BoxSpec message;
    message.width = ui::Size::share(1);
    message.height = ui::Size::children();
    message.vertical = true;
    (void)ui.open("message", std::move(message));
    for (const auto& [key, text] : std::array<std::pair<std::string_view, std::string_view>, 2>{
             {{"said", said}, {"action", action}}}) {
        ui::BoxSpec line;
        line.width = ui::Size::share(1);
        line.height = ui::Size::content();
        line.text = std::string(text);
        line.text_colour = TEXT;
        line.overflow = ui::Wrap;
        (void)ui.leaf(key, std::move(line));
    }
    ui.pop();  // message
    ui::BoxSpec anchor;
    anchor.width = ui::Size::fixed(0);
    anchor.height = ui::Size::share(1);
    anchor.flags = ui::DETACHED;
    const ui::Id menu_anchor = ui.open("menu", std::move(anchor));
    ui.pop();
    ui.pop();  // the banner
    return menu_anchor;
}

}  // namespace quillmere::banner
