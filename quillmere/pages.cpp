// The page list of the notebook window, read-only: the rows of the shown section's pages, the
// versions or conflict pages listed under the shown page, and what a click on a row opens.

#include "quillmere/pages.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <tuple>
#include <utility>

#include "quillmere/platform/dates.hpp"
#include "quillmere/state.hpp"
#include "quillmere/tabs.hpp"
#include "ui/shell/controls.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

// A search hit's rows lean towards this yellow.
const ui::Colour HIT = ui::theme::hex(0xffd830);
const ui::Colour CONFLICT = ui::theme::hex(0xc04820);

// The strokes use currentColor, so the shape carries no colour of its own; page_tab passes
// CONFLICT beside it as the icon colour.
const std::vector<std::string> CONFLICT_ICON = {
    R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16"><path d="M8 2.5L14 13H2Z" fill="none" stroke="currentColor" stroke-width="1.25" stroke-linejoin="round"/><path d="M8 6.5V9.5M8 11v0.5" stroke="currentColor" stroke-width="1.25" stroke-linecap="round"/></svg>)"};

// A linear search by page id. Null means the page has no group at all; a group that exists may
// still be empty, so page_row checks both. The pointer leads into the caller's vector and lasts
// only while that vector is unchanged.
template <class Item>
const std::vector<Item>* listed(const std::vector<std::pair<ExGuid, std::vector<Item>>>& groups,
                                const ExGuid& page) {
    const auto found =
        std::ranges::find(groups, page, &std::pair<ExGuid, std::vector<Item>>::first);
    return found == groups.end() ? nullptr : &found->second;
}

// The sub-row keyed by `item`, drawn as the page's row is; reports a click when not current.
bool sub_row(ui::Ui& ui, const RowLook& look, const ExGuid& item, std::string text,
             std::uint32_t level, float offset, bool current, PageRowOutcome& outcome) {
    // Unread, conflicts, shadow and peers keep their defaults, so a sub-row is a plain row at its
    // page's own level.
    PageTabInfo info;
    info.title = std::move(text);
    info.level = level;
    info.offset = offset;
    const ui::Signal signal = page_tab(ui, look, item, info, current);
    if (current) outcome.selected = ui::Id::child(ui.current(), item);
    // A click on the current sub-row gives false, and the caller then leaves its outcome field as
    // it was.
    return signal.clicked && !current;
}

}  // namespace

std::string sub_row_text(const std::optional<std::uint64_t>& time,
                         const std::optional<std::string>& name) {
    std::string text = time ? platform::short_date(*time) : std::string();
    // An empty name counts as a missing one, so a date is never left with a trailing blank.
    if (name && !name->empty()) {
        if (!text.empty()) text += ' ';
        text += *name;
    }
    return text;
}

// Opens the row's box, adds the label, peer dots and conflict icon as its children, then closes
// it. The row itself decides nothing about a click: the signal goes back to page_row or sub_row,
// which turn it into an outcome.
ui::Signal page_tab(ui::Ui& ui, const RowLook& look, const ExGuid& row, const PageTabInfo& info,
                    bool selected) {
    const ui::Colour& tab = look.palette[2];
    const ui::Colour& accent = look.palette[4];
    ui::BoxSpec box;
    box.width = ui::Size::fixed(PAGE_LIST_WIDTH);
    box.height = ui::Size::fixed(PAGE_ROW_HEIGHT);
    if (selected) {
        box.margin = {0, 0, 0, 3};
    } else {
        box.margin =
            look.left ? std::array<float, 4>{6, 0, 3, 3} : std::array<float, 4>{3, 0, 6, 3};
    }
    // Clamping comes before the subtraction, so level 0 counts as 1 and cannot wrap below zero.
    // Levels 1, 2 and 3 give 16, 32 and 48 points; level 5 gives 48 as well.
    float padding = static_cast<float>(std::clamp(info.level, 1u, 3u) - 1) * 16 + 16;
    // The 3 taken off here matches the first margin above: 3 + 13 comes to the 16 of a selected
    // level 1 row, which has no margin there.
    if (!selected && !look.left) padding -= 3;
    box.padding = ui::Point{padding, 0};
    box.radius = look.radius;
    if (selected) {
        box.fill = ui.theme.paper;
        box.text_colour = ui.theme.ink;
    } else {
        box.fill = info.search_hit ? ui::theme::mix(tab, HIT, 0.6f) : tab;
        ui::Colour hover = ui::theme::mix(tab, accent, 0.7f);
        // The hover colour gets the yellow as well, so a search hit still looks like one under the
        // pointer.
        if (info.search_hit) hover = ui::theme::mix(hover, HIT, 0.6f);
        box.fill_target = hover;
        // An untitled page's text is blended halfway into the tab colour. A selected row takes the
        // plain ink either way.
        box.text_colour =
            info.untitled ? ui::theme::mix(ui.theme.emphasis, tab, 0.5f) : ui.theme.emphasis;
    }
    if (info.shadow) box.shadow = ui::Colour{0, 0, 0, 0.35f};
    box.nudge = ui::Point{0, info.offset};
    box.flags = ui::POINTER;
    box.role = ui::widgets::role::TAB;
    // Copied before the box is moved into ui.open, because the label and the peer count below
    // still need it. Both branches above have set the colour.
    const ui::Colour text_colour = *box.text_colour;
    const ui::Id id = ui.open(row, std::move(box));
    ui::widgets::a11y::selected(ui, id, selected);
    // Named by the whole title, not the label cut to the row's width.
    ui::widgets::a11y::label(ui, id, info.title);

    if (info.unread) {
        // Told as it is shown: in bold with a dot.
        if (ui::access::Node* node = ui::widgets::a11y::node(ui, id)) node->description = "Unread";
        // The dot sits 8 points before the text's padding: at 8 for a selected level 1 row, at 5
        // for an unselected one with the list on the right (13 - 8).
        const float left = selected ? 0.0f : (look.left ? 6.0f : 3.0f);
        ui::shell::unread_dot(ui, ui::Point{std::max(left, padding - 8), 10});
    }
    ui::BoxSpec label;
    // The label takes the width that the dots, the count and the icon leave, so a long title is
    // shortened and they are not pushed out. Its height is the row's 29 less the 3 points of
    // bottom margin.
    label.width = ui::Size::share(1);
    label.height = ui::Size::fixed(26);
    label.text = info.title;
    label.text_colour = text_colour;
    label.overflow = ui::Ellipsis;
    (void)ui.leaf("label", std::move(label));
    // At most four peers get a dot and the rest are counted: six peers show four dots and "+2".
    const std::size_t dots = std::min<std::size_t>(info.peers.size(), 4);
    for (std::size_t k = 0; k < dots; ++k) {
        ui::BoxSpec dot;
        dot.width = ui::Size::fixed(10);
        dot.height = ui::Size::fixed(26);
        // The margins leave 10 - 2 by 26 - 18, a square of 8 points, which the radius of 4 rounds
        // into a circle.
        dot.margin = {1, 9, 1, 9};
        dot.radius = 4;
        dot.fill = info.peers[k];
        (void)ui.leaf(std::tuple<std::string_view, std::uint64_t>("peer", k), std::move(dot));
    }
    if (info.peers.size() > 4) {
        ui::BoxSpec more;
        more.width = ui::Size::content();
        more.height = ui::Size::fixed(26);
        more.padding = ui::Point{2, 0};
        more.font_size = 10;
        more.text = "+" + std::to_string(info.peers.size() - 4);
        more.text_colour = text_colour;
        (void)ui.leaf("more peers", std::move(more));
    }
    if (info.conflicts) {
        ui::BoxSpec conflict;
        conflict.width = ui::Size::content();
        conflict.height = ui::Size::fixed(26);
        conflict.padding = ui::Point{8, 0};
        conflict.icon = CONFLICT_ICON;
        conflict.icon_colour = CONFLICT;
        (void)ui.leaf("conflict", std::move(conflict));
    }
    // The list must be the current box again before returning: page_row and sub_row derive the
    // row's id from ui.current() straight afterwards.
    ui.pop();
    return ui.signal(id);
}

// Called once per page with the same `outcome`, so the calls of one frame add up to one report.
// The height returned is what page_list advances by to place the following pages.
float page_row(ui::Ui& ui, const RowLook& look, const notebook::session::Conflicts& conflicts,
               const notebook::session::Versions& versions, const ShownRows& shown,
               const onestore::section::PageEntry& entry, float offset, bool ghost,
               PageRowOutcome& outcome) {
    PageTabInfo info;
    info.untitled = entry.title.empty();
    info.title = info.untitled ? std::string(UNTITLED_PAGE) : entry.title;
    info.level = entry.level;
    info.offset = offset;
    info.shadow = ghost;
    const auto* conflict_pages = listed(conflicts, entry.space);
    info.conflicts = conflict_pages != nullptr && !conflict_pages->empty();
    info.unread = shown.unread.contains(entry.space);
    // While a version is shown its page's row is not selected, so a click on that row leads back
    // from the version to the page.
    const bool selected = shown.page == entry.space && !shown.version;

    const ui::Signal signal = page_tab(ui, look, entry.space, info, selected);
    if (selected && !ghost) outcome.selected = ui::Id::child(ui.current(), entry.space);
    if (signal.clicked && !selected) outcome.open = entry.space;
    if (signal.hovered && !selected) outcome.hover = entry.space;
    if (signal.pressed && signal.clicks == 1) outcome.rename = entry.space;
    if (signal.secondary) outcome.context = std::pair{entry.space, *signal.secondary};
    // Reported for the ghost too. A carried row is drawn only as the ghost, so without this
    // page_list would see no press and take the drag as released.
    if (signal.held) outcome.press = entry.space;
    // A carried page travels without its sub-rows, which agrees with the single row height
    // page_list counts for it.
    if (ghost) return PAGE_ROW_HEIGHT;

    float height = PAGE_ROW_HEIGHT;
    // An empty versions_of equals no page, so nothing is listed then. A listed page with three
    // versions uses 29 + 3 * 29 = 116 points.
    if (shown.versions_of == entry.space) {
        if (const auto* items = listed(versions, entry.space)) {
            for (const auto& item : *items) {
                const bool current = shown.version == item.version;
                if (sub_row(ui, look, item.version, sub_row_text(item.modified, item.author),
                            entry.level, offset, current, outcome)) {
                    outcome.version = std::pair{entry.space, item.version};
                }
                height += PAGE_ROW_HEIGHT;
            }
        }
    }
    if (shown.conflicts_of == entry.space && conflict_pages) {
        for (const auto& item : *conflict_pages) {
            // A conflict page is shown as a page of its own, so it is compared with shown.page and
            // opened through outcome.open, not through outcome.version.
            const bool current = shown.page == item.space;
            if (sub_row(ui, look, item.space, sub_row_text(item.created, item.title), entry.level,
                        offset, current, outcome)) {
                outcome.open = item.space;
            }
            height += PAGE_ROW_HEIGHT;
        }
    }
    return height;
}

GhostPlace ghost_place(ui::Ui& ui, ui::Id id, std::optional<float> held, float slot) {
    // Both branches work under the same id, so the position held during the carry and the easing
    // after it belong to one animation. A held row is never settled, which keeps the drag alive.
    if (held) {
        ui.hold(id, *held);
        return {*held, false};
    }
    const float y = ui.animate(id, slot);
    // With a slot at 58, a row at 57.6 is settled and one at 57.4 is not yet.
    return {y, std::fabs(y - slot) <= 0.5f};
}

// Works out afresh in each frame where a release would put the carried page: on another section's
// tab, or at an index in this list. page_list calls it once the rows are built and before it looks
// for the release, which then acts on this frame's target.
void State::track_page_drop(std::span<const float> tops, ui::Id top, ui::Id strip) {
    const Session* session = workspace.session();
    if (!dragged || dragged->kind != menus::Dragged::Pages || session == nullptr) return;
    if (!dragged->started) return;
    const auto own = std::ranges::find(session->pages, dragged->page,
                                       &onestore::section::PageEntry::space);
    // The page left the list meanwhile (also while its row settles): the drag ends.
    if (own == session->pages.end()) {
        dragged.reset();
        page_drop.reset();
        return;
    }
    // With the target gone, a later release moves nothing and the gap in the list returns to the
    // page's own place.
    if (dragged->cancelled) {
        page_drop.reset();
        return;
    }
    // The release has already taken its target, and the row is only easing into place.
    if (dragged->dropped) return;
    PageDrop drop;
    if (ui.pointer) {
        for (std::size_t i = 0; i < session->tabs.size(); ++i) {
            // The page is already in the shown section, so its own tab is no target.
            if (i == session->tab) continue;
            // The id is rebuilt from the strip and the tab's index, so it has to match the key the
            // tab strip gives its boxes. The far edges are excluded below, so a point where two
            // tabs meet belongs to one of them.
            const ui::Id box =
                ui::Id::child(strip, std::tuple<std::string_view, std::uint64_t>("tab", i));
            const auto rect = ui.laid_out(box);
            if (rect && pointer[0] >= rect->x0 && pointer[0] < rect->x1 &&
                pointer[1] >= rect->y0 && pointer[1] < rect->y1) {
                drop.tab = session->tabs[i].path;
                break;
            }
        }
    }
    const auto marker = ui.laid_out(top);
    if (!drop.tab && marker) {
        // Keeps the row where it was gripped. Pressed at 210 on a row whose top is 200, the grip
        // is 10; with the pointer at 300 and the list starting at 100, the row's centre is 300 -
        // 10 - 100 + 14.5 = 204.5.
        const float grab = dragged->press[1] - dragged->rect.y0;
        const float centre = pointer[1] - grab - marker->y0 + PAGE_ROW_HEIGHT / 2;
        drop.index =
            drop_index(tops, static_cast<std::size_t>(own - session->pages.begin()), centre);
    }
    // Stored even when neither target was found, so a tab the pointer has left does not stay
    // chosen.
    page_drop = std::move(drop);
}

// Builds the rows, then the carried row, then updates the drop target, and only then follows the
// press and queues commands. The rows therefore use the target of the frame before. Without a
// session nothing is drawn and the outcome is empty.
PageListOutcome State::page_list(ui::Id strip) {
    PageListOutcome list;
    const Pane& pane = workspace.focused();
    const Session* session = pane.session.get();
    if (session == nullptr) return list;
    ui::BoxSpec panel;
    // The id is needed before the box opens, since the width is animated under it. A hidden list
    // eases to zero width, and its rows are still built.
    const ui::Id panel_id = ui::Id::child(ui.current(), "panel");
    panel.width = ui::Size::fixed(
        ui.animate(panel_id, page_list_shown && !full_page_view ? PAGE_LIST_WIDTH : 0.0f));
    panel.height = ui::Size::share(1);
    panel.vertical = true;
    panel.flags = ui::CLIP | ui::SCROLL;
    panel.role = ui::widgets::role::TAB_LIST;
    ui.open_as(panel_id, std::move(panel));
    if (ui::access::Node* node = ui::widgets::a11y::node(ui, panel_id)) {
        node->label = "Pages";
        node->orientation = ui::access::Orientation::Vertical;
    }

    RowLook look;
    look.palette = palette;
    look.left = settings.page_tabs_left;
    ShownRows shown;
    shown.page = pane.shown;
    shown.version = pane.version;
    shown.versions_of = pane.versions_of;
    shown.conflicts_of = pane.conflicts_of;
    shown.unread = unread_pages();
    // An empty box where the first row starts: what a dragged row's place is measured from.
    ui::BoxSpec top;
    top.width = ui::Size::fixed(0);
    top.height = ui::Size::fixed(0);
    const ui::Id top_id = ui.open("top", std::move(top));
    ui.pop();
    PageRowOutcome outcome;
    // One top per page in the session's order, the carried page included, so that indices here
    // agree with those in session->pages.
    std::vector<float> tops;
    tops.reserve(session->pages.size());
    // A row carried away leaves the list; the rows from where it would land on make room. Once
    // let go or sent back it eases into that room before the list closes up.
    const bool lifted = dragged && dragged->kind == menus::Dragged::Pages && dragged->started;
    // True only while the row is still in the hand; `lifted` also covers the time it eases into
    // place.
    const bool following = lifted && !dragged->cancelled && !dragged->dropped;
    std::optional<std::size_t> slide;
    if (lifted) {
        const auto own = std::ranges::find(session->pages, dragged->page,
                                           &onestore::section::PageEntry::space);
        if (own != session->pages.end()) {
            // The index counts rows without the carried one. Over a tab, or after the release,
            // there is no drop index and the gap opens at the page's own place.
            slide = following && page_drop && page_drop->index
                        ? *page_drop->index
                        : static_cast<std::size_t>(own - session->pages.begin());
        }
    }
    const onestore::section::PageEntry* ghost = nullptr;
    std::optional<float> slot;
    float y = 0;
    // `y` counts the carried page and `flow` only rows really laid out. For pages A, B and C
    // without sub-rows and B carried, the tops are 0, 29 and 58, while C is laid out at 29.
    float flow = 0;
    std::size_t k = 0;
    for (const onestore::section::PageEntry& entry : session->pages) {
        tops.push_back(y);
        if (slide && entry.space == dragged->page) {
            ghost = &entry;
            y += PAGE_ROW_HEIGHT;
            continue;
        }
        if (slide && k == *slide && !slot) slot = flow;
        // Each row eases on its own key. Without a drag the offset is zero at once: the carried
        // row is back in the list and fills the 29 points, so nothing jumps.
        const float offset =
            slide ? ui.animate(ui::Id::child(ui::Id::child(panel_id, entry.space), "slide"),
                               k >= *slide ? PAGE_ROW_HEIGHT : 0.0f)
                  : 0.0f;
        const float used = page_row(ui, look, session->conflicts, session->versions, shown, entry,
                                    offset, false, outcome);
        y += used;
        flow += used;
        ++k;
    }
    // The carried row follows the pointer, drawn over the others.
    if (ghost != nullptr) {
        std::optional<float> held;
        if (following) {
            const auto marker = ui.laid_out(ui::Id::child(panel_id, "top"));
            held = marker ? pointer[1] - (dragged->press[1] - dragged->rect.y0) - marker->y0 : flow;
        }
        // The ghost is laid out after all other rows, at `flow`, so its offset is measured from
        // there: a place of 29 with a flow of 87 gives -58. No slot means the gap lies past the
        // last row, at the end of the list.
        const GhostPlace place =
            ghost_place(ui, ui::Id::child(ui::Id::child(panel_id, ghost->space), "dragged"), held,
                        slot.value_or(flow));
        (void)page_row(ui, look, session->conflicts, session->versions, shown, *ghost,
                       place.y - flow, true, outcome);
        outcome.settled = place.settled;
    }
    ui.pop();
    // follow_press may clear `dragged`, and the release is recognised below by comparing with this
    // copy.
    const std::optional<menus::Dragged> before = dragged;
    track_page_drop(tops, top_id, strip);
    // A row let go has eased into its place: the drag is over.
    if (outcome.settled && dragged && dragged->kind == menus::Dragged::Pages &&
        dragged->dropped) {
        dragged.reset();
        page_drop.reset();
    }

    // A press follows the pointer; past 4 points it is a drag, whose release opens nothing.
    // Without the pointer over the window no drag starts.
    std::optional<menus::Dragged> held;
    // A drag already under way goes on when the pointer leaves the window. A row easing into place
    // takes no new press.
    if (outcome.press && (ui.pointer || (dragged && !dragged->dropped))) {
        held.emplace();
        held->page = *outcome.press;
        held->press = pointer;
        held->rect = ui.laid_out(ui::Id::child(panel_id, *outcome.press)).value_or(ui::Rect{});
    }
    const bool moved_drag = follow_press(dragged, menus::Dragged::Pages, held, pointer);
    // Let go: the row lands where it was last over, unless Escape sent it back.
    if (before && before->kind == menus::Dragged::Pages && !before->dropped && !dragged) {
        // Taken out whatever follows, so that a cancelled drag leaves no target behind.
        std::optional<PageDrop> drop = std::exchange(page_drop, std::nullopt);
        if (before->started && !before->cancelled && drop) {
            if (drop->tab) {
                queue(MovePageToSection{*drop->tab, session->library, before->page});
            } else if (drop->index) {
                if (auto place = drop_place(session->pages, before->page, *drop->index)) {
                    auto edit = onestore::pages::PageEdit::move_to(
                        before->page,
                        onestore::pages::PagePosition{
                            onestore::pages::PagePosition::Before{place->anchor}},
                        place->level);
                    // A move the section would refuse is dropped without a word.
                    if (edit) queue(MovePages{{std::move(*edit)}});
                }
            }
        }
        // The row still has to ease into its place; it is carried until it has.
        if (before->started && ghost != nullptr) {
            // Put back with `dropped` set: the next frames draw the ghost easing to its slot, and
            // the check for `dropped` above keeps this release from being handled twice.
            dragged = before;
            dragged->dropped = true;
        }
    }
    if (outcome.hover && !dragged) prefetch_page(*outcome.hover);
    if (outcome.open && !moved_drag) {
        list.open = outcome.open;
        queue(ShowPage{*outcome.open});
    }
    if (outcome.version && !moved_drag) {
        list.version = outcome.version;
        queue(OpenVersion{outcome.version->first, outcome.version->second});
    }
    if (outcome.context) {
        request_context(menus::Target{menus::Target::Page{session->current().path,
                                                          session->library, outcome.context->first}},
                        {outcome.context->second.x, outcome.context->second.y});
    }
    list.selected = outcome.selected;
    return list;
}

}  // namespace quillmere
