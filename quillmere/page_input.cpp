// The page box's input of one frame into the focused pane's page view: pointer motion, presses
// and releases, the wheel, keys, and the input method's text, in order of arrival. A read-only
// page (an earlier version, a conflict page, a section in the recycle bin) takes only the keys
// that move around it. The replies' flags become the frame's after-edit and after-move steps;
// their requests become commands.

#include <cstdio>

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

void State::page_input(Pane& pane, const std::vector<ui::Event>& events) {
    canvas::interaction::PageView& view = pane.view;
    const std::optional<ui::Rect> laid = ui.laid_out(pane.id);
    const float scale = window.scale_factor();
    const float x0 = laid ? laid->x0 : 0.0F, y0 = laid ? laid->y0 : 0.0F;
    const bool read_only = page_read_only(pane);
    // The reference page beside a temporary page takes the pointer over it and, once pressed
    // there, the keys: read-only, it selects but is never typed into.
    Reference* const beside =
        reference && !pane.session && workspace.is_focused(pane) ? &*reference : nullptr;
    const auto line_up = [&] {
        if (beside == nullptr) return;
        beside->view.viewport = view.viewport;
        beside->view.scale_factor = view.scale_factor;
        beside->view.pixels_per_point = view.pixels_per_point;
        beside->view.offset = {view.offset[0] + beside->left * view.pixels_per_point,
                               view.offset[1]};
        beside->view.pointer = view.pointer;
    };
    const auto over_beside = [&](canvas::interaction::Vec2 at) {
        return beside != nullptr && view.page_point(at)[0] >= beside->left;
    };
    bool answered = false;
    bool relay = false;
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
    const auto reply_beside = [&](const std::expected<Response, ViewError>& response) {
        if (!response) {
            std::fputs(("Couldn't follow the reference page: " + response.error().message() +
                        "\n")
                           .c_str(),
                       stderr);
            return false;
        }
        using canvas::interaction::Request;
        // Following a link and copying read the page; nothing else it asks for is done.
        if (response->request && (std::holds_alternative<Request::OpenLink>(response->request->value) ||
                                  std::holds_alternative<Request::SetClipboard>(
                                      response->request->value)))
            request(*response->request);
        // A drag that changed it after all: it is laid out again as it is stored.
        relay = relay || response->edited;
        respond(Response{std::nullopt, false, response->moved || response->edited});
        return true;
    };
    const auto to_beside = [&] { return beside != nullptr && beside->active; };
    for (const ui::Event& event : events) {
        bool fine = true;
        if (const auto* moved_to = std::get_if<ui::Event::PointerMoved>(&event.kind)) {
            const canvas::interaction::Vec2 at{(moved_to->x - x0) * scale, (moved_to->y - y0) * scale};
            // A drag stays with the page it started on.
            const bool there = beside != nullptr && (beside->held ? *beside->held : over_beside(at));
            if (there) {
                // Where a press lands is read from the text view's pointer.
                view.pointer = at;
                line_up();
                fine = reply_beside(beside->view.pointer_moved(at));
            } else {
                fine = reply(view.pointer_moved(at));
            }
        } else if (std::holds_alternative<ui::Event::PointerLeft>(event.kind)) {
            view.hovered = false;
        } else if (const auto* pressed = std::get_if<ui::Event::Pressure>(&event.kind)) {
            // With "Use pen pressure sensitivity" off, every stroke is drawn evenly.
            view.pressure = settings.ignore_pen_pressure ? std::nullopt : pressed->pressure;
        } else if (const auto* button = std::get_if<ui::Event::Button>(&event.kind)) {
            if (button->button == 0) {
                if (beside != nullptr && button->pressed) {
                    beside->held = over_beside(view.pointer);
                    if (beside->active != *beside->held) {
                        beside->active = *beside->held;
                        view.focused = !beside->active;
                        beside->view.focused = beside->active;
                        respond(view.changed());
                    }
                }
                const bool there = beside != nullptr && beside->held.value_or(false);
                if (beside != nullptr && !button->pressed) beside->held.reset();
                if (there) {
                    line_up();
                    fine = reply_beside(button->pressed ? beside->view.pointer_pressed(button->time)
                                                        : beside->view.pointer_released());
                } else {
                    fine = reply(button->pressed ? view.pointer_pressed(button->time)
                                                 : view.pointer_released());
                }
            }
        } else if (const auto* wheel = std::get_if<ui::Event::Wheel>(&event.kind)) {
            // The wheel's points become the view's pixels; the page moves with the fingers.
            const float pixels = view.scale_factor;
            scroll_page({wheel->dx * pixels, wheel->dy * pixels});
        } else if (const auto* key = std::get_if<ui::Event::Key>(&event.kind)) {
            if (to_beside()) {
                // Select all reads the page too.
                const auto* text = key->key.text();
                const bool select_all =
                    beside->view.modifiers.command && text != nullptr && (*text == "a" || *text == "A");
                if (moves_around(key->key) || select_all) {
                    line_up();
                    fine = reply_beside(beside->view.key(key->key, key_text(key->key)));
                }
            } else if (!read_only || view.modifiers.command || moves_around(key->key)) {
                fine = reply(view.key(key->key, key_text(key->key)));
            }
        } else if (const auto* text = std::get_if<ui::Event::Text>(&event.kind)) {
            using Text = ui::Event::Text;
            // Nothing is typed into the reference page.
            const bool typing = !read_only && !to_beside();
            if (const auto* composing = std::get_if<Text::Composing>(&text->text)) {
                if (typing) fine = reply(view.compose(composing->text, composing->cursor));
            } else if (const auto* committed = std::get_if<Text::Committed>(&text->text)) {
                if (typing) fine = reply(view.commit_text(committed->text));
            } else if (const auto* typed = std::get_if<Text::Typed>(&text->text)) {
                if (typing) fine = reply(view.insert_text(typed->text));
            } else if (const auto* switched = std::get_if<Text::Switched>(&text->text);
                       switched && !switched->enabled) {
                fine = reply(view.cancel_composition());
            }
        } else if (const auto* bits = std::get_if<ui::Event::Modifiers>(&event.kind)) {
            view.modifiers.shift = (bits->bits & ui::SHIFT) != 0;
            view.modifiers.control = view.modifiers.command = (bits->bits & ui::CONTROL) != 0;
            view.modifiers.alt = (bits->bits & ui::ALT) != 0;
            if (beside != nullptr) beside->view.modifiers = view.modifiers;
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
    if (relay) lay_out_reference();
    // The input method's window follows the caret.
    if (answered && view.editor && !view.object_focus && scale > 0)
        if (const auto area = view.caret_area())
            window.set_ime_area({x0 + (*area)[0] / scale, y0 + (*area)[1] / scale,
                                 x0 + (*area)[2] / scale, y0 + (*area)[3] / scale});
}

}  // namespace quillmere
