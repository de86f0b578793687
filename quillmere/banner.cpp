/*
 * Draws the yellow bars above a page in two forms. A clickable banner is built in two halves:
 * open() starts its box and leaves it current, the caller may add children such as an icon, and
 * close() adds the words and the menu anchor and then ends the box. The two calls must be paired,
 * with anything opened in between popped again. recycle_bar() is complete in itself and holds text
 * alone.
 */
#include "quillmere/banner.hpp"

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

// A line of the banner's words, the whole width, wrapped.
void words(ui::Ui& ui, std::string_view key, std::string_view text) {
    ui::BoxSpec line;
    line.width = ui::Size::share(1);
    line.height = ui::Size::content();
    line.text = std::string(text);
    line.text_colour = TEXT;
    line.overflow = ui::Wrap;
    (void)ui.leaf(key, std::move(line));
}

}  // namespace

ui::Id open(ui::Ui& ui, std::string_view key, std::string_view said) {
    // The id is worked out before the box exists because the fill depends on whether this very id
    // is hovered; open_as() then has to open the box under the same id.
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
    words(ui, "said", said);
    words(ui, "action", action);
    ui.pop();  // message
    // Zero width, so the anchor takes no room from the words. Its id is what the caller gets back
    // to place the menu.
    ui::BoxSpec anchor;
    anchor.width = ui::Size::fixed(0);
    anchor.height = ui::Size::share(1);
    anchor.flags = ui::DETACHED;
    const ui::Id menu_anchor = ui.open("menu", std::move(anchor));
    ui.pop();
    // Ends the box that open() left current.
    ui.pop();  // the banner
    return menu_anchor;
}

void recycle_bar(ui::Ui& ui) {
    ui::BoxSpec bar;
    bar.width = ui::Size::share(1);
    bar.height = ui::Size::children();
    bar.padding = ui::Point{12, 6};
    bar.vertical = true;
    bar.fill = FILL;
    bar.role = ui::access::role_byte(ui::access::Role::Banner);
    (void)ui.open("recycle bar", std::move(bar));
    words(ui, "restore", BIN_RESTORE);
    words(ui, "purge", BIN_PURGE);
    ui.pop();
}

}  // namespace quillmere::banner
