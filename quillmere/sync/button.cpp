// The sync button's state words, clouds and update dot. A sync that starts while every section
// has synced before reads "Up to date" for its first 400 ms, so that a short pass never flickers.

#include "quillmere/sync/button.hpp"

#include <array>
#include <chrono>

#include "quillmere/update/version.hpp"
#include "ui/access/access.hpp"
#include "ui/popup/popup.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere::sync {

namespace {

using namespace std::chrono_literals;
using notebook::session::SyncStatus;

constexpr auto EARLY = 400ms;

constexpr std::string_view HEAD = R"svg(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)svg";
// The same outline as BODY_PATH with its y values 0.75 lower, such as 13.25 for 12.5, so it shows
// as a soft edge beneath the cloud. A change to one path has to be made in the other too.
constexpr std::string_view SHADOW =
    R"svg(<path d="M4 13.25H11.75A3 3 0 0 0 12.2 7.3A4.3 4.3 0 0 0 4 6.4A3.45 3.45 0 0 0 4 13.25Z" fill="#000000" fill-opacity="0.16"/>)svg";
constexpr std::string_view BODY_PATH =
    "M4 12.5H11.75A3 3 0 0 0 12.2 6.55A4.3 4.3 0 0 0 4 5.65A3.45 3.45 0 0 0 4 12.5Z";
constexpr std::string_view ARCS =
    R"svg(<path d="M4.2 7.2A2.4 2.4 0 0 1 6.2 5.9" fill="none" stroke="#FFFFFF" stroke-width="0.6" stroke-opacity="0.8"/>)svg"
    R"svg(<path d="M8 5.1A3.4 3.4 0 0 1 10.9 6.6" fill="none" stroke="#FFFFFF" stroke-width="0.6" stroke-opacity="0.8"/>)svg";

// A vertical gradient from `top` to `bottom`. Shapes refer to it as url(#id), so `id` has to be
// unique within one SVG document.
std::string gradient(std::string_view id, std::string_view top, std::string_view bottom) {
    std::string out = R"svg(<linearGradient id=")svg";
    out += id;
    out += R"svg(" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color=")svg";
    out += top;
    out += R"svg("/><stop offset="1" stop-color=")svg";
    out += bottom;
    out += R"svg("/></linearGradient>)svg";
    return out;
}

std::string body(std::string_view top, std::string_view bottom) {
    std::string out = "<defs>" + gradient("c", top, bottom) + "</defs>";
    out += SHADOW;
    out += R"svg(<path d=")svg";
    out += BODY_PATH;
    // The svg delimiter matters here: the text contains a parenthesis followed by a quote, after
    // #c, which would end a plain raw string early.
    out += R"svg(" fill="url(#c)" stroke="#6b7686" stroke-width="0.8"/>)svg";
    out += ARCS;
    return out;
}

std::string disc(std::string_view top, std::string_view bottom, std::string_view edge,
                 std::string_view mark, bool accent) {
    std::string out = "<defs>" + gradient("d", top, bottom) + "</defs>";
    out += R"svg(<circle cx="11.5" cy="12.1" r="3.5" fill="#000000" fill-opacity="0.2"/>)svg";
    // A circle of radius 3.5 around (11.5, 11.5), drawn as one large arc. It ends at x 11.49
    // instead of 11.5 because SVG leaves out an arc whose start and end points are equal; the Z
    // closes the tiny gap. The small dots of the exclamation marks use the same trick.
    out += R"svg(<path d="M11.5 8A3.5 3.5 0 1 1 11.49 8Z" fill="url(#d)" stroke=")svg";
    out += edge;
    out += R"svg(" stroke-width="0.6")svg";
    if (accent) out += R"svg( class="accent")svg";
    out += "/>";
    out += mark;
    return out;
}

// Crossed yields an Icon with a single layer and returns early. The other kinds yield two: the
// same pale cloud, and a badge in its own document. Both start with HEAD, so they share one 16 by
// 16 view box and line up when stacked.
Icon build(Cloud kind) {
    std::string svg(HEAD);
    if (kind == Cloud::Crossed) {
        svg += body("#e6e9ee", "#98a2b0");
        // The light stroke is 2 wide and goes first; the dark one, 1 wide, covers its middle and
        // leaves a light rim of 0.5 on either side, which sets the bar off from the cloud.
        svg += R"svg(<path d="M2.5 2.5L13.5 13.5" fill="none" stroke="#f4f6fa" stroke-width="2"/>)svg";
        svg += R"svg(<path d="M2.5 2.5L13.5 13.5" fill="none" stroke="#4a5462" stroke-width="1"/>)svg";
        return Icon{svg + "</svg>"};
    }
    svg += body("#f4f6fa", "#aeb8c6");
    // The badge is a layer of its own, so that its gradient id stands alone.
    svg += "</svg>";
    std::string badge(HEAD);
    switch (kind) {
        case Cloud::Check:
            badge += disc("#8fe39a", "#28a745", "#1b7a33",
                          R"svg(<path d="M9.9 11.6L11 12.7L13.2 10.4" fill="none" stroke="#FFFFFF" stroke-width="0.9"/>)svg",
                          false);
            break;
        case Cloud::Arrow:
            badge += disc("#79c2ff", "#1f7cf0", "#1560c4",
                          R"svg(<path d="M13 11.5A1.5 1.5 0 1 1 12.3 10.2" fill="none" stroke="#FFFFFF" stroke-width="0.8"/>)svg"
                          R"svg(<path d="M11.8 9.5L13 9.9L12.5 11Z" fill="#FFFFFF"/>)svg",
                          true);
            break;
        case Cloud::Exclamation:
            badge += disc("#ff8f80", "#f03b30", "#c42418",
                          R"svg(<path d="M11.1 9.6H11.9L11.75 12.3H11.25Z" fill="#FFFFFF"/>)svg"
                          R"svg(<path d="M11.5 12.8A0.45 0.45 0 1 1 11.49 12.8Z" fill="#FFFFFF"/>)svg",
                          false);
            break;
        case Cloud::Warning:
            badge += "<defs>" + gradient("w", "#ffe27a", "#f5a31a") + "</defs>";
            badge += R"svg(<path d="M11.5 7.3L15.4 14.5H7.6Z" fill="url(#w)" stroke="#b86e00" stroke-width="0.6"/>)svg";
            badge += R"svg(<path d="M11.15 9.6H11.85L11.7 12.2H11.3Z" fill="#3a2a00"/>)svg";
            badge += R"svg(<path d="M11.5 12.8A0.4 0.4 0 1 1 11.49 12.8Z" fill="#3a2a00"/>)svg";
            break;
        // Crossed has already returned above; the case is here so that the switch names every
        // enumerator.
        case Cloud::Crossed:
            break;
    }
    badge += "</svg>";
    return Icon{std::move(svg), std::move(badge)};
}

// The icons, built once.
const std::array<Icon, 5>& clouds() {
    static const std::array<Icon, 5> all = [] {
        std::array<Icon, 5> out;
        // The index doubles as the enumerator value, and cloud() looks icons up the same way. A
        // new Cloud value therefore needs the array size raised in both places it is written, and
        // the enumerators must stay numbered from 0 without gaps.
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = build(static_cast<Cloud>(i));
        return out;
    }();
    return all;
}

}  // namespace

// One pass folds everything. The oldest time is collected even if some section has never synced,
// and is dropped at the end in that case: times 10 and 7 give 7, but 10, 7 and none give none. An
// empty span gives a default status with no time.
SyncStatus overall(std::span<const SyncStatus> sections) {
    SyncStatus folded;
    bool all_synced = !sections.empty();
    std::optional<std::uint8_t> worst;
    for (const SyncStatus& section : sections) {
        if (!section.synced_at) {
            all_synced = false;
        } else if (!folded.synced_at || *section.synced_at < *folded.synced_at) {
            folded.synced_at = section.synced_at;
        }
        const std::uint8_t code = section.state();
        // `worst` starts empty so that the first section is taken whatever its code. With codes 2,
        // 5, 5 the failure comes from the third section; it is overwritten even when that
        // section's failure is empty, so it belongs to the chosen code.
        if (!worst || code >= *worst) {
            worst = code;
            folded.failure = section.failure;
        }
        folded.pending += section.pending;
        // Unlike the failure, the first section that has a `kept` value wins, whatever its state
        // code.
        if (section.kept && !folded.kept) folded.kept = section.kept;
    }
    if (!all_synced) folded.synced_at.reset();
    return folded;
}

const Icon& cloud(Cloud kind) {
    // The reference points into the function-local static array, so it stays valid between frames.
    // `kind` must be a declared enumerator, as the index isn't checked.
    return clouds()[static_cast<std::size_t>(kind)];
}

// Offline overrides any state code. The texts are string literals, which lets Look hold a
// string_view without owning anything.
Look look(bool offline, std::uint8_t code, bool early, bool all_synced, bool sign_in_note) {
    Look chosen;
    if (offline) {
        chosen = {"Offline", Cloud::Crossed};
    } else {
        switch (code) {
            case 0:
                chosen = {"Up to date", Cloud::Check};
                break;
            case 1:
                chosen = early && all_synced ? Look{"Up to date", Cloud::Check}
                                             : Look{"Syncing\u2026", Cloud::Arrow};
                break;
            case 2:
                chosen = {"Waiting for another device", Cloud::Arrow};
                break;
            case 3:
                chosen = {"Waiting for connection", Cloud::Crossed};
                break;
            case 4:
                chosen = {"Can\u2019t save changes", Cloud::Exclamation};
                break;
            case 5:
                chosen = {"Password-protected section", Cloud::Exclamation};
                break;
            case 6:
                chosen = {"Can\u2019t read a section", Cloud::Exclamation};
                break;
            default:
                chosen = {"Unable to sync", Cloud::Exclamation};
                break;
        }
    }
    // Only the check is replaced, so a sign-in note never hides an error, a sync in progress or
    // being offline. The text stays the same, and a first-400 ms "Up to date" gets the warning as
    // well.
    if (chosen.cloud == Cloud::Check && sign_in_note) chosen.cloud = Cloud::Warning;
    return chosen;
}

std::optional<std::string> update_note(const update::Status& status) {
    if (const auto* ready = std::get_if<update::Ready>(&status)) {
        return ready->version.display() + " is ready";
    }
    if (const auto* available = std::get_if<update::Available>(&status)) {
        return available->version.display() + " is available";
    }
    return std::nullopt;
}

ui::Id popup() {
    return ui::Id::child(ui::Id{0}, "sync-status");
}

ui::Id button() {
    return ui::Id::child(ui::Id{0}, "sync-button");
}

Look current_look(ui::Ui& ui, const ButtonFacts& facts) {
    const std::uint8_t code = facts.overall.state();
    const bool syncing = !facts.offline && code == 1;
    // The timer ids hang off the root id 0 and not the current box, so the button and the panel,
    // which both call current_look, read the same timers.
    const auto timer = [](std::string_view which) {
        return ui::Id::child(ui::Id{0}, std::pair<std::string_view, std::string_view>(
                                            "sync-button", which));
    };
    // Both timers are asked on every call, with opposite conditions, and not only while a sync
    // runs. The result of the second isn't needed here.
    const ui::Clock::duration running = ui.lasted(timer("running"), syncing);
    (void)ui.lasted(timer("ended"), !syncing);
    const bool early = syncing && running < EARLY;
    // Without a wake-up the text could stay at "Up to date" until something else caused a frame.
    // After 150 ms of syncing this asks for one in 250 ms; at exactly 400 ms `early` is already
    // false.
    if (early) ui.wake_after(EARLY - running);
    return look(facts.offline, code, early, facts.overall.synced_at.has_value(),
                facts.sign_in_note);
}

void sync_button(ui::Ui& ui, const ButtonFacts& facts) {
    const Look chosen = current_look(ui, facts);
    const std::optional<std::string> note = update_note(facts.update);

    ui::BoxSpec spec;
    spec.width = ui::Size::fixed(22);
    spec.height = ui::Size::fixed(22);
    spec.radius = 4;
    spec.centred = true;
    spec.role = ui::widgets::role::BUTTON;
    spec.flags = ui::POINTER;
    // cloud() returns a const reference, so moving `spec` into open_as below can't empty the
    // shared icon.
    spec.icon = cloud(chosen.cloud);
    spec.icon_colour = ui.theme.text;
    spec.fill_target = ui.theme.hover();
    const ui::Id id = ui.open_as(button(), std::move(spec));
    if (note) {
        ui::BoxSpec dot;
        dot.width = ui::Size::fixed(7);
        // Radius 3.5 is half of the side of 7, which makes a round dot. At offset (14, 1) it
        // covers x 14 to 21 and y 1 to 8, inside the top right corner of the 22 by 22 button.
        dot.height = ui::Size::fixed(7);
        dot.radius = 3.5f;
        dot.fill = ui.theme.accent;
        dot.flags = ui::DETACHED;
        dot.offset = ui::Point{14, 1};
        (void)ui.leaf("update", std::move(dot));
    }
    ui.pop();
    ui::popup::tooltip_below(ui, std::nullopt, chosen.text, "",
                             note ? std::optional<std::string_view>(*note) : std::nullopt);
    // After the tooltip, which names the node by its own title and description.
    if (ui::access::Node* node = ui::widgets::a11y::node(ui, id)) {
        node->label = "Notebook Sync Status";
        node->value = std::string(chosen.text);
        if (note) node->description = "Quillmere " + *note;
        node->has_popup = true;
        // Read before the click below is handled, so on the frame of a click this still tells the
        // popup's earlier state.
        node->expanded = ui.popup(popup()) != nullptr;
    }
    if (ui.signal(id).clicked) {
        if (ui.popup(popup())) {
            ui.close_popup(popup());
        } else {
            ui.open_popup(popup());
        }
    }
}

}  // namespace quillmere::sync
