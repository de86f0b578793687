// The Tags group: the first three tags as toggle buttons and every tag in "More Tags", with the
// icons of `tag_art`: a tag's own art, else a small card in its colours, built once per colour
// pair and kept for the process.

#include <cctype>
#include <map>
#include <mutex>

#include "canvas/gpu/tag_art.hpp"
#include "quillmere/commands/keymap.hpp"
#include "quillmere/ribbon/ribbon.hpp"
#include "ui/access/access.hpp"
#include "ui/popup/moves.hpp"
#include "ui/popup/popup.hpp"
#include "ui/shell/controls.hpp"
#include "ui/widgets/a11y.hpp"
#include "ui/widgets/roles.hpp"

namespace quillmere {

namespace {

using commands::Id;
using commands::Kind;
using Colours = std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>;

// A std::map leaves its entries where they are when others are added, so a reference given out
// survives later growth. The lock covers the map, not the use of a card already handed out.
struct Swatches {
    std::mutex lock;
    // Entries are never removed: references to them stay good.
    std::map<Colours, Icon> cards;
};

Swatches& swatches() {
    static Swatches cache;
    return cache;
}

// "#rrggbb" of 0x00BBGGRR.
std::string hex_text(std::uint32_t colorref) {
    std::string text = ui::popup::hex(colorref);
    // The cast matters because std::tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A tag without a colour gets black lines, and one without a highlight gets white paper.
Icon card(const Colours& colours) {
    const std::string ink = colours.first ? hex_text(*colours.first) : "#000000";
    const std::string paper = colours.second ? hex_text(*colours.second) : "#ffffff";
    std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 16 16">)";
    svg += R"(<path d="M2 3H14A1 1 0 0 1 15 4V12A1 1 0 0 1 14 13H2A1 1 0 0 1 1 12V4A1 1 0 0 1 2 3Z")"
           R"( fill="#000000" fill-opacity="0.35"/>)";
    // The paper lies one unit inside the dark shape on every side (2 to 14 within 1 to 15 across,
    // 4 to 12 within 3 to 13 down), which leaves a thin translucent border.
    svg += R"(<path d="M2.25 4H13.75A0.25 0.25 0 0 1 14 4.25V11.75A0.25 0.25 0 0 1 13.75 12H2.25)"
           R"(A0.25 0.25 0 0 1 2 11.75V4.25A0.25 0.25 0 0 1 2.25 4Z" fill=")";
    svg += paper;
    svg += R"("/><path d="M3.5 6H12.5V7.25H3.5ZM3.5 8.75H10V10H3.5Z" fill=")";
    svg += ink;
    svg += R"("/></svg>)";
    return Icon{std::move(svg)};
}

// One tag button keyed ("tag", i): pressed when the tag is checked, inert when disabled.
std::optional<Invocation> tag_button(Ribbon& ribbon, std::uint32_t index, const TagLook& tag) {
    ui::Ui& ui = ribbon.ui;
    const ui::theme::Theme& theme = ribbon.theme;
    // The index must be the tag's place in `ribbon.tags`: this one id finds the status row and the
    // shortcut and is what a click returns.
    const Id id = Id::tag(index);
    const StatusRow row = ribbon.status.lookup(id);
    ui::BoxSpec spec;
    spec.width = ui::Size::fixed(22);
    spec.height = ui::Size::fixed(22);
    spec.radius = 4;
    spec.centred = true;
    spec.role = ui::widgets::role::BUTTON;
    if (tag.art) spec.shared_icon = ui::lasting(*tag.art);
    // A disabled tag gets no POINTER flag and its click is not read below, so it can't return a
    // command.
    if (row.enabled) {
        spec.flags = ui::POINTER;
        if (row.checked == 1) spec.fill = theme.hover();
        spec.fill_target = theme.hover();
    } else {
        spec.icon_colour = theme.text;
    }
    const ui::Id box =
        ui.open(std::pair<std::string_view, std::uint64_t>("tag", index), std::move(spec));
    // Only an enabled button reports pressed or not pressed. A disabled one is marked on its
    // accessibility node instead, which may be null.
    if (row.enabled) {
        ui::shell::press_state(ui.boxes, box,
                               row.checked == 1 ? ui::shell::PressState::Pressed
                                                : ui::shell::PressState::NotPressed);
    } else if (ui::access::Node* node = ui::widgets::a11y::node(ui, box)) {
        node->disabled = true;
    }
    ui::widgets::a11y::label(ui, box, tag.label);
    ui.pop();
    ui::popup::tooltip_below(ui, std::nullopt, tag.label, commands::shortcut(id), std::nullopt);
    if (row.enabled && ui.signal(box).clicked) return Choice::of(id);
    return std::nullopt;
}

}  // namespace

namespace tags {

const Icon* artwork(const canvas::editor::format::NoteTag& tag) {
    // Pictures come with the tag art of the notebooks; a shape draws its built-in art.
    if (tag.shape == 0) return nullptr;
    // The shape number is the index into this list, and the default icon is added last so that
    // back() can stand in for a lacking one. The list is built once and not changed afterwards, so
    // pointers into it stay good.
    static const std::vector<Icon> shapes = [] {
        std::vector<Icon> all;
        all.reserve(canvas::gpu::TAG_SHAPES + 1);
        for (const canvas::gpu::TagRow& row : canvas::gpu::tag_sources()) {
            all.emplace_back(row[0].begin(), row[0].end());
        }
        all.push_back(Icon{std::string(canvas::gpu::DEFAULT_TAG_ICON)});
        return all;
    }();
    // A shape number at or past TAG_SHAPES takes the default icon, as does a known shape whose
    // source is empty.
    const std::size_t at = tag.shape < canvas::gpu::TAG_SHAPES ? tag.shape : shapes.size() - 1;
    return shapes[at].empty() ? &shapes.back() : &shapes[at];
}

}  // namespace tags

// Only a tag of shape 0 reaches the card cache; others return their shape's art without taking the
// lock.
const Icon& tag_art(const canvas::editor::format::NoteTag& tag) {
    if (const Icon* own = tags::artwork(tag)) return *own;
    Swatches& cache = swatches();
    // A missing colour is a key of its own: a tag with no colours and one with black on white get
    // separate entries, though their cards look alike.
    const Colours key{tag.color, tag.highlight};
    const std::lock_guard guard(cache.lock);
    auto found = cache.cards.find(key);
    // The card is built under the lock, so two callers asking for the same new pair can't both add
    // it.
    if (found == cache.cards.end()) found = cache.cards.emplace(key, card(key)).first;
    return found->second;
}

std::size_t swatches_built() {
    Swatches& cache = swatches();
    // Reading the size without the lock would race with `tag_art` adding a card.
    const std::lock_guard guard(cache.lock);
    return cache.cards.size();
}

// Every tag gets a row, including those that also have a button in the full form. Rows keep the
// tags' order, so row i stands for tag i.
std::vector<Entry> tag_entries(std::size_t count) {
    std::vector<Entry> entries;
    entries.reserve(count + 6);
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back(Entry::tag_row(static_cast<std::uint32_t>(i)));
    }
    entries.push_back(Entry::separator());
    entries.push_back(Entry::command(Id(Kind::CustomizeTags)));
    entries.push_back(Entry::command(Id(Kind::RemoveTags)));
    entries.push_back(Entry::separator());
    entries.push_back(Entry::command(Id(Kind::FindTags)));
    return entries;
}

// Builds the group in two forms, "full" and "folded", which share one list of entries and so offer
// the same commands.
void tags_group(Ribbon& ribbon) {
    ui::Ui& ui = ribbon.ui;
    (void)open_group(ribbon, "tags", 9);
    const std::size_t count = ribbon.tags.size();
    const std::vector<Entry> entries = tag_entries(count);

    open_form(ribbon, "full");
    divider(ribbon);
    for (std::size_t i = 0; i < std::min<std::size_t>(count, 3); ++i) {
        // An unclicked button passes on an empty result. A click is not carried out here: `tools`
        // runs the ribbon's pending choice once everything is laid out.
        ribbon.keep(tag_button(ribbon, static_cast<std::uint32_t>(i), ribbon.tags[i]));
    }
    ribbon.keep(dropdown(ribbon, "tags", Head::text_menu("More Tags"), entries));
    ui.pop();

    open_form(ribbon, "folded");
    Head head = Head::text_menu("Tags");
    // The Tag head needs at least one tag; an empty list keeps the text head.
    if (count > 0) head = Head{Head::Kind::Tag, {}, 0, {}, {}};
    ribbon.keep(dropdown(ribbon, "menu", head, entries));
    ui.pop();
    // Closes the group itself; the pop before it closed the folded form.
    ui.pop();
}

}  // namespace quillmere
