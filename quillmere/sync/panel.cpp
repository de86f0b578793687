// The sync status panel: a headline, the sections' rows and the two sync controls.

#include "quillmere/sync/panel.hpp"

#include <algorithm>

#include "quillmere/library/library.hpp"
#include "ui/access/access.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/buttons.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere::sync {

namespace {

void text_line(ui::Ui& ui, std::string_view key, std::string text, bool strong,
               std::optional<ui::Colour> colour) {
    ui::BoxSpec spec;
    spec.width = ui::Size::share(1);
    spec.height = ui::Size::content();
    spec.text = std::move(text);
    spec.strong = strong;
    spec.overflow = ui::Ellipsis;
    if (colour) spec.text_colour = *colour;
    (void)ui.leaf(key, std::move(spec));
}

}  // namespace

std::string waiting(std::uint64_t queued) {
    if (queued == 0) return {};
    return std::to_string(queued) + (queued == 1 ? " change waiting" : " changes waiting");
}

Requests build(ui::Ui& ui, const Facts& facts) {
    Requests requests;
    const Look headline = current_look(ui, facts.button);
    text_line(ui, "headline", std::string(headline.text), true, std::nullopt);
    if (!facts.name.empty()) text_line(ui, "name", facts.name, false, ui.theme.muted);
    for (std::size_t i = 0; i < facts.sections.size(); ++i) {
        const SectionRow& row = facts.sections[i];
        ui::BoxSpec line;
        line.width = ui::Size::share(1);
        line.height = ui::Size::children();
        line.gap = 8;
        line.role = ui::widgets::role::LIST_BOX_OPTION;
        const ui::Id id =
            ui.open(std::pair<std::string_view, std::uint64_t>("section", i), std::move(line));
        const std::string_view state =
            look(facts.button.offline, row.status.state(), false, true, false).text;
        std::string detail(state);
        if (const std::string queued = waiting(row.status.pending); !queued.empty()) {
            detail += ", " + queued;
        }
        ui::widgets::a11y::label(ui, id, row.label);
        if (ui::access::Node* node = ui::widgets::a11y::node(ui, id)) node->value = detail;
        text_line(ui, "label", row.label, false, std::nullopt);
        ui::BoxSpec right;
        right.width = ui::Size::content();
        right.height = ui::Size::content();
        right.text = std::move(detail);
        right.text_colour = ui.theme.muted;
        (void)ui.leaf("state", std::move(right));
        ui.pop();
    }
    ui::BoxSpec buttons;
    buttons.width = ui::Size::share(1);
    buttons.height = ui::Size::children();
    buttons.gap = 8;
    (void)ui.open("buttons", std::move(buttons));
    requests.work_offline =
        ui::widgets::check_box(ui, "offline", "Work offline", facts.button.offline).clicked;
    requests.sync_now = ui::widgets::button(ui, "Sync Now").clicked;
    ui.pop();
    return requests;
}

void carry_out(const Requests& requests,
               std::span<const std::shared_ptr<notebook::worker::Signal>> every,
               std::span<const std::shared_ptr<notebook::worker::Signal>> notebook,
               notebook::background::Background* background) {
    if (requests.work_offline) {
        const bool offline = !library::OFFLINE.load();
        library::OFFLINE.store(offline);
        std::vector<const notebook::worker::Signal*> told;
        for (const auto& signal : every) {
            if (!signal || std::ranges::find(told, signal.get()) != told.end()) continue;
            told.push_back(signal.get());
            signal->suspended.store(offline);
            signal->wake();
        }
    } else if (requests.sync_now) {
        for (const auto& signal : notebook) {
            if (!signal) continue;
            signal->woken.store(true);
            signal->wake();
        }
        if (background) background->wake();
    }
}

Requests panel(ui::Ui& ui, const Facts& facts) {
    if (!ui.popup(popup())) return {};
    ui::Anchor anchor{ui::Anchor::Below, button()};
    ui::popup::surface(ui, popup(), ui::widgets::role::DIALOG, anchor, 340);
    ui::widgets::a11y::label(ui, ui.current(), "Notebook Sync Status");
    ui::BoxSpec inner;
    inner.width = ui::Size::share(1);
    inner.height = ui::Size::children();
    inner.vertical = true;
    inner.padding = ui::Point{16, 12};
    inner.gap = 10;
    (void)ui.open("panel", std::move(inner));
    const Requests requests = build(ui, facts);
    ui.pop();
    ui.pop();  // the surface
    return requests;
}

}  // namespace quillmere::sync
