// Formatting commands on the focused page editor's selection, and the format state the ribbon
// and the command status read from it.

#include <algorithm>

#include "quillmere/ribbon/sheet.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

namespace {

namespace format = canvas::editor::format;

// The recent lists keep this many.
constexpr std::size_t RECENT = 5;

// Moves `value` to the front, keeping it once. With a, b, c, d, e stored, c gives c, a, b, d, e,
// and a new f gives f, a, b, c, d. `value` must not refer into `recent`, because the erase would
// shift or destroy it before the insertion.
template <typename T>
void to_front(std::vector<T>& recent, const T& value) {
    std::erase(recent, value);
    recent.insert(recent.begin(), value);
    if (recent.size() > RECENT) recent.resize(RECENT);
}

}  // namespace

// An empty state stands for every case with no text to read from: no page shown, no editor, a
// focused object, no active outline, or a state the editor could not give.
format::FormatState State::format_state() const {
    const Pane& pane = workspace.focused();
    if (!pane.shows_page() || !pane.view.editor || pane.view.object_focus) return {};
    const canvas::editor::CanvasEditor& editor = *pane.view.editor;
    const canvas::editor::TextOutline* active = editor.active();
    if (active == nullptr) return {};
    auto state = editor.format_state_of(*active, editor.selection());
    return state ? std::move(*state) : format::FormatState{};
}

// The built-in list is static so that a reference to it can be returned. A stored list wins
// whenever it is present, even if it is empty.
const std::vector<settings::NoteTag>& State::tag_list() const {
    static const std::vector<settings::NoteTag> built_in = settings::NoteTag::defaults();
    return settings.tags ? *settings.tags : built_in;
}

format::Formatting State::gallery_style(std::string_view key) const {
    const themes::Sheet& sheet = gallery_sheet();
    // An unknown key falls back to the last entry of `STYLES`. The index is used on both
    // `sheet.styles` and `STYLES`, so the two must stay in the same order and of the same length.
    const std::size_t index = themes::style_index(key).value_or(themes::STYLES.size() - 1);
    const themes::Definition& look = sheet.styles[index];
    std::optional<std::uint32_t> colour = look.colour;
    // An accent style ignores the sheet's own colour and takes the current section's. Without an
    // open library or a section colour it keeps the default section colour.
    if (look.accent) {
        colour = DEFAULT_SECTION_COLOUR;
        if (const Session* session = workspace.session(); session && session->library) {
            if (auto own = session->library->section_color(session->current().path)) colour = *own;
        }
    }
    onestore::document::Kind::Style style;
    style.name = std::string(themes::STYLES[index].key);
    onestore::document::Format f;
    f.font = std::string(look.font);
    f.font_size = look.size;
    // 0xFF000000 is the automatic colour.
    f.color = colour.value_or(0xFF000000U);
    f.highlight = 0xFF000000U;
    f.bold = look.bold;
    f.italic = look.italic;
    f.underline = f.strike = f.superscript = f.subscript = false;
    return format::Formatting{
        format::Formatting::Style{std::move(f), onestore::document::Kind(std::move(style))}};
}

std::expected<void, Error> State::format(format::Formatting command) {
    // Remembered first: a refused change keeps the user's choice.
    const settings::Toolbar before = settings.toolbar;
    bool save = false;
    if (const auto* font = std::get_if<format::Formatting::Font>(&command.value)) {
        to_front(settings.recent_fonts, font->face);
        save = true;
    } else if (const auto* colour = std::get_if<format::Formatting::Color>(&command.value)) {
        settings.toolbar.font_color = colour->color;
    } else if (const auto* highlight = std::get_if<format::Formatting::Highlight>(&command.value)) {
        // A list command without a style matches none of these branches, so it is still applied
        // below but leaves the recent lists alone.
        settings.toolbar.highlight = highlight->color;
    } else if (const auto* list = std::get_if<format::Formatting::List>(&command.value);
               list && list->style) {
        auto& recent = list->style->variant() == format::ListStyle::Variant::Number
                           ? settings.toolbar.numbering
                           : settings.toolbar.bullets;
        to_front(recent, static_cast<std::uint32_t>(list->style->index()));
    }
    if (save || settings.toolbar != before) save_settings();

    Pane& pane = workspace.focused();
    // Having nothing to format counts as success: the choice has been remembered and the page
    // stays as it was.
    if (!pane.shows_page() || !pane.view.editor || !page_engine) return {};
    // Tags on a focused picture come with object tags; nothing else formats an object.
    if (pane.view.object_focus || pane.view.editor->composition) return {};
    // The command is moved into the editor here, so whatever reads it has to come earlier.
    if (auto formatted = pane.view.editor->format(*page_engine, std::move(command)); !formatted) {
        return std::unexpected(Error::plain(formatted.error().message()));
    }
    // Runs only after the editor accepted the change; the response it gives is what `respond` then
    // acts on.
    auto response = pane.view.edited();
    if (!response) return std::unexpected(Error::plain(response.error().message()));
    respond(*response);
    return {};
}

}  // namespace quillmere
