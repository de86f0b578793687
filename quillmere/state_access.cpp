// The state's side of accessibility: the adapter kept in step with the window, the requests of
// assistive technology, the text dump, and the screenshot a replay asks for.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>

#include "base/os/system.hpp"
#include "base/result/try.hpp"
#include "quillmere/access/dump.hpp"
#include "quillmere/access/page.hpp"
#include "quillmere/capture.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

namespace {

// The platform's adapter knows one tree; the page tree reaches it when it hosts trees (the form
// here never activates, so nothing is lost).
class PlatformAdapter final : public access::Adapter {
  public:
    // Takes ownership, and a null adapter is allowed: status() then reads Inactive and update()
    // drops what it is given.
    explicit PlatformAdapter(std::unique_ptr<platform::AccessAdapter> adapter)
        : adapter_(std::move(adapter)) {}
    Status status() const override {
        return adapter_ && adapter_->active() ? Status::Active : Status::Inactive;
    }
    void update(const access::TreeId& tree, ui::access::TreeUpdate update) override {
        if (adapter_ && tree == access::MAIN_TREE) adapter_->update(update);
    }

  private:
    std::unique_ptr<platform::AccessAdapter> adapter_;
};

// What an update reads of the state.
class StateWindow final : public access::Window {
  public:
    explicit StateWindow(State& state) : state_(state) {}
    // Asks about the same pane that page_area() names, so both answers follow the focus if it
    // moves between updates.
    bool page_laid_out() override {
        return state_.ui.laid_out(state_.workspace.focused().id).has_value();
    }
    std::string title() override { return state_.window.title(); }
    double scale_factor() override { return state_.window.scale_factor(); }
    ui::Id page_area() override { return state_.workspace.focused().id; }
    ui::access::TreeUpdate toolkit_update(std::string_view title, double scale) override {
        return state_.ui.accessibility(title, scale);
    }
    // Builds into the screen's lasting record, the one page_action() later looks targets up in,
    // unlike the throwaway record of fresh_page_tree().
    [[nodiscard]] std::expected<ui::access::TreeUpdate, Error> page_update() override {
        return state_.build_page_tree(state_.screen.page_access);
    }
    void clear_page_record() override { state_.screen.page_access.deactivate(); }

  private:
    // Borrowed, not owned: the state must outlive this object, which update_accessibility() makes
    // on its stack for a single call.
    State& state_;
};

std::string_view action_name(ui::access::Action action) {
    switch (action) {
        case ui::access::Action::Click:
            return "Click";
        case ui::access::Action::Focus:
            return "Focus";
        case ui::access::Action::SetValue:
            return "SetValue";
        case ui::access::Action::ReplaceSelectedText:
            return "ReplaceSelectedText";
        case ui::access::Action::SetTextSelection:
            return "SetTextSelection";
        case ui::access::Action::Other:
            break;
    }
    return "Other";
}

// A selection wins over data when a request carries both. An anchor at node 7, character 2 with
// the focus at node 7, character 5 gives "SetTextSelection(7:2, 7:5)".
std::string data_text(const UserEvent::Accessibility::ActionRequest& request) {
    if (request.selection) {
        const auto& [anchor, focus] = *request.selection;
        return "SetTextSelection(" + std::to_string(anchor.node.value) + ":" +
               std::to_string(anchor.character) + ", " + std::to_string(focus.node.value) + ":" +
               std::to_string(focus.character) + ")";
    }
    // The quotes keep an empty string, shown as "", apart from a request with no data, shown as
    // None.
    if (request.data) return "\"" + *request.data + "\"";
    return "None";
}

// One line of the input trace on standard error, while QUILLMERE_TRACE_INPUT is set (looked up
// every time).
void trace(std::string_view text) {
    if (!base::os::environment("QUILLMERE_TRACE_INPUT")) return;
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    std::ostringstream line;
    line << "Input " << std::chrono::duration<double>(now).count() << ": " << text << "\n";
    std::fputs(line.str().c_str(), stderr);
}

// Only the message crosses over; the kind of edit error can't be told from the result.
[[nodiscard]] Error page_error(const onestore::page::text::EditError& error) {
    return Error::plain(std::string(error.message()));
}

// Writes the bytes in order as hex, with a dash before bytes 4, 6, 8 and 10. A sixteen-byte id
// therefore comes out in groups of 8, 4, 4, 4 and 12 digits.
std::string tree_text(const access::TreeId& tree) {
    std::string out;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        // Room for two hex digits and the terminating null that the append below relies on.
        std::array<char, 3> digits{};
        (void)std::snprintf(digits.data(), digits.size(), "%02x", tree[i]);
        out += digits.data();
    }
    return out;
}

}  // namespace

std::unique_ptr<access::Adapter> platform_adapter(
    std::unique_ptr<platform::AccessAdapter> adapter) {
    return std::make_unique<PlatformAdapter>(std::move(adapter));
}

// Const for the state, but not for the record: the caller chooses which one is filled, the
// screen's own or a temporary one, and has to deal with it after a failure.
std::expected<ui::access::TreeUpdate, Error> State::build_page_tree(
    canvas::interaction::accessibility::Accessibility& record) const {
    const Pane& pane = workspace.focused();
    ui::access::TreeUpdate tree;
    // The nodes come back through the last argument, and the result itself only tells success or
    // failure. On failure the tree is discarded.
    auto built = page_tree(pane.view, record, ui, pane.id, window.scale_factor(), tree);
    if (!built) return std::unexpected(page_error(built.error()));
    // A page no editor could be made of is shown as stored; the reader hears that it takes no
    // edits.
    if (pane.shows_page() && !pane.view.editor)
        for (auto& [id, node] : tree.nodes)
            if (id == ui::Id{canvas::interaction::accessibility::ROOT}) node.description = "Read-only";
    return tree;
}

// Uses a record of its own, so a dump leaves the record that answers assistive technology
// untouched. A failed build yields the placeholder instead of an error.
ui::access::TreeUpdate State::fresh_page_tree() const {
    canvas::interaction::accessibility::Accessibility record;
    auto tree = build_page_tree(record);
    return tree ? std::move(*tree) : access::page_placeholder();
}

// Rebuilds the page tree into the screen's record from a cleared start. The caller gets a tree in
// either case: the built one or the placeholder.
ui::access::TreeUpdate State::page_tree_afresh() {
    auto& record = screen.page_access;
    record.deactivate();
    // Whatever an adapter holds is no longer the record's: it is sent again whole.
    screen.page_nodes_sent = false;
    auto tree = build_page_tree(record);
    if (tree) return std::move(*tree);
    // The failed build was handed this record, so it is cleared again; otherwise leftovers could
    // be matched against targets while the placeholder is what was given out.
    record.deactivate();
    return access::page_placeholder();
}

// Hands the shared update code a view of this state, the adapter and the flag that
// page_tree_afresh() lowers when everything has to be sent again.
std::expected<void, Error> State::update_accessibility(bool force) {
    StateWindow reading(*this);
    return access::update_accessibility(reading, screen.accessibility_adapter,
                                        screen.page_nodes_sent, force);
}

// Traces the request before routing it, so requests for a foreign tree are logged too even though
// they end as a success with no effect.
std::expected<void, Error> State::access_action(
    const UserEvent::Accessibility::ActionRequest& request) {
    std::ostringstream line;
    line << "ActionRequest { action: " << action_name(request.action)
         << ", target_tree: " << tree_text(request.tree) << ", target: " << request.target.value
         << ", data: " << data_text(request) << " }";
    trace(line.str());
    if (request.tree == access::MAIN_TREE) {
        ui.event(ui::Event{ui::Event::Action{request.action, request.target, request.data}});
        window.request_redraw();
        return {};
    }
    // Other trees are not this window's.
    if (request.tree != access::PAGE_TREE) return {};
    return page_action(request);
}

// Looks the target up among dates, then focusable labels, then outlines, and the first match
// decides. A target found nowhere is ignored and counts as success, not as an error.
std::expected<void, Error> State::page_action(
    const UserEvent::Accessibility::ActionRequest& request) {
    using ui::access::Action;
    namespace page = canvas::interaction::accessibility;
    Pane& pane = workspace.focused();
    canvas::interaction::PageView& view = pane.view;
    // Targets are resolved against the tree as last built into this record, not against a new
    // reading of the page.
    const page::Accessibility& record = screen.page_access;
    const page::NodeId target = request.target.value;
    // A date field's Click opens its picker; nothing else acts on it.
    for (const auto& date : record.dates) {
        if (std::get<1>(date) != target) continue;
        // The argument is true for the time field and false for any other date field.
        if (request.action == Action::Click)
            edit_date(std::get<0>(date) == onestore::page::DateField::Time);
        return {};
    }
    // Goes by index because the object focus set below names a label by its position in this list.
    for (std::size_t j = 0; j < record.labels.size(); ++j) {
        const auto& [id, node] = record.labels[j];
        // A matching label without the FOCUS bit is passed over, and the search goes on to the
        // outlines.
        if (id != target || !(node.actions & page::FOCUS)) continue;
        if (request.action != Action::Focus) return {};
        window.raise();
        ui.focused = pane.id;
        view.set_object_focus(canvas::interaction::ObjectFocus{
            canvas::interaction::ObjectFocus::ReadOnly{j}});
        auto response = view.edited();
        if (!response) return std::unexpected(Error::plain(response.error().message()));
        respond(*response);
        return {};
    }
    // A paragraph's entry: the outline node, its paragraphs and their runs all lead to it.
    std::optional<page::ExGuid> outline;
    // Finds which outline owns the target. With an outline node 10 holding paragraph 11 with run
    // 12, a request for 10, 11 or 12 ends at the same outline.
    for (const auto& field : record.outlines) {
        bool found = field.id == target;
        for (const auto& paragraph : field.paragraphs) {
            if (found) break;
            found = paragraph.id == target ||
                    std::ranges::any_of(paragraph.runs,
                                        [&](const page::Run& run) { return run.id == target; });
        }
        if (found) {
            outline = field.outline;
            break;
        }
    }
    if (!outline) return {};
    // Checked before the editor is touched, so a Click, a SetTextSelection without a selection or
    // a SetValue without data moves no focus. The switch below relies on this when it dereferences
    // the selection and the data.
    const bool handled =
        request.action == Action::Focus ||
        (request.action == Action::SetTextSelection && request.selection) ||
        ((request.action == Action::ReplaceSelectedText || request.action == Action::SetValue) &&
         request.data);
    if (!handled) return {};
    // One answer for both a page without an editor or engine and an outline that won't take the
    // focus; the editor's own error is not passed on.
    const auto refused = [] {
        return Error::plain(std::string(
            onestore::page::text::EditError{onestore::page::text::EditError::Kind::InvalidRange}
                .message()));
    };
    if (!view.editor || !view.engine) return std::unexpected(refused());
    auto& editor = *view.editor;
    // Has to come before the switch: select_all() and commit_text() name no outline, so they
    // depend on the one focused here.
    if (auto taken = editor.focus_outline(*outline); !taken) return std::unexpected(refused());
    switch (request.action) {
        case Action::Focus:
            window.raise();
            break;
        case Action::SetTextSelection: {
            // Turns the request's nodes and characters into paragraphs and offsets within this
            // outline. A selection that can't be mapped is dropped without an error.
            const auto wanted = record.selection(*outline, page_selection(*request.selection));
            if (!wanted) return {};
            canvas::editor::Selection selection;
            // Anchor first, focus second; the affinities below must keep the same order.
            selection.positions = {canvas::document::TextPosition{wanted->anchor_paragraph,
                                                                  wanted->anchor_offset},
                                   canvas::document::TextPosition{wanted->focus_paragraph,
                                                                  wanted->focus_offset}};
            selection.affinities = {wanted->anchor_affinity, wanted->focus_affinity};
            if (auto selected = editor.select(selection); !selected)
                return std::unexpected(page_error(selected.error()));
            // Logs the resolved position after the raw request, so a trace shows both what was
            // asked and what was selected.
            trace("Selection " + std::to_string(wanted->anchor_paragraph) + ":" +
                        std::to_string(wanted->anchor_offset) + " " +
                        std::to_string(wanted->focus_paragraph) + ":" +
                        std::to_string(wanted->focus_offset));
            break;
        }
        // Replaces the whole text by selecting everything and then falling through to the same
        // commit that ReplaceSelectedText uses on the current selection.
        case Action::SetValue:
            if (auto all = editor.select_all(); !all) return std::unexpected(page_error(all.error()));
            [[fallthrough]];
        case Action::ReplaceSelectedText:
            if (auto typed = editor.commit_text(*view.engine, *request.data); !typed)
                return std::unexpected(Error::plain(typed.error().message()));
            break;
        // Not reached, since the handled check lets only the four actions above through.
        default:
            return {};
    }
    // Reached only once the action has succeeded. The pane takes the toolkit's focus first, then
    // the view its text focus, and the response is acted on last.
    ui.focused = pane.id;
    auto response = view.focus_text();
    if (!response) return std::unexpected(Error::plain(response.error().message()));
    respond(*response);
    return {};
}

// The page part stays empty when the focused pane has not been laid out; the window's own tree is
// dumped regardless.
std::expected<void, Error> State::write_accessibility(const std::filesystem::path& path) const {
    std::optional<ui::access::TreeUpdate> page;
    const ui::Id pane = workspace.focused().id;
    if (ui.laid_out(pane)) page = fresh_page_tree();
    return access::write_dump(path, access::window_forest(ui, window.title(), window.scale_factor(),
                                                          pane, std::move(page)));
}

// Does nothing without a pending request, so it can be called repeatedly.
std::expected<void, Error> State::take_screenshot_request(std::array<std::uint32_t, 2> size) {
    if (!screenshot_request) return {};
    const std::filesystem::path path = std::move(*screenshot_request);
    // Cleared before the capture, so a request is tried once: if capturing or writing fails, the
    // error is returned and the next call finds nothing pending.
    screenshot_request.reset();
    // No page view draws pictures yet, so there is nothing to wait for.
    ASSIGN_OR_RETURN(auto pixels, capture(size));
    return write_png(path, size, pixels);
}

}  // namespace quillmere
