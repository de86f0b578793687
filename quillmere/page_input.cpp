// The page box's input of one frame into the focused pane's page view: pointer motion, presses
// and releases, the wheel, keys, and the input method's text, in order of arrival. A read-only
// page (an earlier version, a conflict page, a section in the recycle bin) takes only the keys
// that move around it. The replies' flags become the frame's after-edit and after-move steps;
// their requests become commands.

#include <cstdio>

#include "onestore/op/model/text.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"

namespace quillmere {
namespace {

using canvas::interaction::Response;
using canvas::interaction::ViewError;
using draw::edit::NamedKey;

bool moves_around(const ui::Key& key) {
    const auto* named = key.named();
    if (named == nullptr) return false;
    switch (*named) {
        case NamedKey::ArrowLeft:
        case NamedKey::ArrowRight:
        case NamedKey::ArrowUp:
        case NamedKey::ArrowDown:
        case NamedKey::Home:
        case NamedKey::End:
        case NamedKey::PageUp:
        case NamedKey::PageDown:
            return true;
        default:
            return false;
    }
}

// The text a key press carries: a character key's own, a space for Space.
std::optional<std::string_view> key_text(const ui::Key& key) {
    if (const auto* text = key.text()) return *text;
    if (key.named() && *key.named() == NamedKey::Space) return " ";
    return std::nullopt;
}

}  // namespace

bool State::page_read_only(const Pane& pane) const {
    if (pane.version) return true;
    if (!pane.session) return false;
    if (in_recycle_bin(pane.session->current().path)) return true;
    return pane.shown && !pane.session->bands(*pane.shown).empty();
}

void State::request(const canvas::interaction::Request& request) {
    using canvas::interaction::Request;
    if (const auto* link = std::get_if<Request::OpenLink>(&request.value)) {
        queue(OpenLink{link->target});
        return;
    }
    if (const auto* date = std::get_if<Request::EditDate>(&request.value)) {
        edit_date(date->field == static_cast<std::uint8_t>(onestore::page::DateField::Time));
        return;
    }
    // Clips, pastes, files and recordings are asked for by what this build cannot do yet.
}

std::expected<void, Error> State::paste() {
    Pane& pane = workspace.focused();
    canvas::interaction::PageView& view = pane.view;
    if (!pane.shows_page() || !view.editor || view.engine == nullptr || view.object_focus ||
        page_read_only(pane))
        return {};
    // The clipboard is the in-memory one, and its text is a held clip's text too. The keyboard
    // layout's language is not read on this system, so text goes in as United States English.
    auto pasted = view.editor->paste(*view.engine, clipboard.text(),
                                     onestore::op::model::DEFAULT_LANGUAGE);
    if (!pasted) return std::unexpected(Error::plain(pasted.error().message()));
    auto done = view.edited();
    if (!done) return std::unexpected(Error::plain(done.error().message()));
    respond(*done);
    return {};
}

void State::page_input(Pane& pane, const std::vector<ui::Event>& events) {
    canvas::interaction::PageView& view = pane.view;
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    const float scale = window.scale_factor();
    const float x0 = laid ? laid->x0 : 0.0F, y0 = laid ? laid->y0 : 0.0F;
    const bool read_only = page_read_only(pane);
    bool answered = false;
    const auto reply = [&](const std::expected<Response, ViewError>& response) {
        if (!response) {
            std::fputs(("Couldn't change the page: " + response.error().message() + "\n").c_str(),
                       stderr);
            return false;
        }
        if (response->request) request(*response->request);
        answered = answered || response->edited || response->moved;
        respond(*response);
        return true;
    };
    for (const ui::Event& event : events) {
        bool fine = true;
        if (const auto* moved_to = std::get_if<ui::Event::PointerMoved>(&event.kind)) {
            fine = reply(view.pointer_moved({(moved_to->x - x0) * scale, (moved_to->y - y0) * scale}));
        } else if (std::holds_alternative<ui::Event::PointerLeft>(event.kind)) {
            view.hovered = false;
        } else if (const auto* pressed = std::get_if<ui::Event::Pressure>(&event.kind)) {
            // With "Use pen pressure sensitivity" off, every stroke is drawn evenly.
            view.pressure = settings.ignore_pen_pressure ? std::nullopt : pressed->pressure;
        } else if (const auto* button = std::get_if<ui::Event::Button>(&event.kind)) {
            if (button->button == 0)
                fine = reply(button->pressed ? view.pointer_pressed(button->time)
                                             : view.pointer_released());
        } else if (const auto* wheel = std::get_if<ui::Event::Wheel>(&event.kind)) {
            // The wheel's points become the view's pixels; the page moves with the fingers.
            const float pixels = view.scale_factor;
            scroll_page({wheel->dx * pixels, wheel->dy * pixels});
        } else if (const auto* key = std::get_if<ui::Event::Key>(&event.kind)) {
            if (!read_only || view.modifiers.command || moves_around(key->key))
                fine = reply(view.key(key->key, key_text(key->key)));
        } else if (const auto* text = std::get_if<ui::Event::Text>(&event.kind)) {
            using Text = ui::Event::Text;
            if (const auto* composing = std::get_if<Text::Composing>(&text->text)) {
                if (!read_only) fine = reply(view.compose(composing->text, composing->cursor));
            } else if (const auto* committed = std::get_if<Text::Committed>(&text->text)) {
                if (!read_only) fine = reply(view.commit_text(committed->text));
            } else if (const auto* typed = std::get_if<Text::Typed>(&text->text)) {
                if (!read_only) fine = reply(view.insert_text(typed->text));
            } else if (const auto* switched = std::get_if<Text::Switched>(&text->text);
                       switched && !switched->enabled) {
                fine = reply(view.cancel_composition());
            }
        } else if (const auto* bits = std::get_if<ui::Event::Modifiers>(&event.kind)) {
            view.modifiers.shift = (bits->bits & ui::SHIFT) != 0;
            view.modifiers.control = view.modifiers.command = (bits->bits & ui::CONTROL) != 0;
            view.modifiers.alt = (bits->bits & ui::ALT) != 0;
            // A move's preview snaps to the grid or not by Alt.
            if (view.drag && (std::holds_alternative<canvas::interaction::Drag::OutlineMove>(
                                  view.drag->value) ||
                              std::holds_alternative<canvas::interaction::Drag::Object>(
                                  view.drag->value)))
                respond(view.changed());
        }
        // A failed reply ends this frame's input; the events after it are dropped.
        if (!fine) break;
    }
    // The input method's window follows the caret.
    if (answered && view.editor && !view.object_focus && scale > 0)
        if (const auto area = view.caret_area())
            window.set_ime_area({x0 + (*area)[0] / scale, y0 + (*area)[1] / scale,
                                 x0 + (*area)[2] / scale, y0 + (*area)[3] / scale});
}

}  // namespace quillmere
