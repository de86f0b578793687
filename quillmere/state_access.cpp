// The state's side of accessibility: the adapter kept in step with the window, the requests of
// assistive technology, the text dump, and the screenshot a replay asks for.

#include <chrono>
#include <cstdio>
#include <sstream>

#include "base/os/system.hpp"
#include "quillmere/access/dump.hpp"
#include "quillmere/capture.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

namespace {

// The platform's adapter knows one tree; the page tree reaches it when it hosts trees (the form
// here never activates, so nothing is lost).
class PlatformAdapter final : public access::Adapter {
  public:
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
    bool page_laid_out() override {
        return state_.ui.laid_out(state_.workspace.focused().id).has_value();
    }
    std::string title() override { return state_.window.title(); }
    double scale_factor() override { return state_.window.scale_factor(); }
    ui::Id page_area() override { return state_.workspace.focused().id; }
    ui::access::TreeUpdate toolkit_update(std::string_view title, double scale) override {
        return state_.ui.accessibility(title, scale);
    }
    [[nodiscard]] std::expected<ui::access::TreeUpdate, Error> page_update() override {
        return state_.page_tree();
    }
    // No page view keeps a record yet.
    void clear_page_record() override {}

  private:
    State& state_;
};

std::string_view action_name(ui::access::Action action) {
    return action == ui::access::Action::Focus ? "Focus" : "Click";
}

std::string tree_text(const access::TreeId& tree) {
    std::string out;
    for (std::size_t i = 0; i < tree.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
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

ui::access::TreeUpdate State::page_tree() const {
    ui::access::TreeUpdate tree = access::page_placeholder();
    // A page no editor could be made of is shown as stored; the reader hears that it takes no
    // edits.
    const Pane& pane = workspace.focused();
    if (pane.shows_page() && !pane.view.editor) tree.nodes.front().second.description = "Read-only";
    return tree;
}

std::expected<void, Error> State::update_accessibility(bool force) {
    StateWindow reading(*this);
    return access::update_accessibility(reading, screen.accessibility_adapter,
                                        screen.page_nodes_sent, force);
}

std::expected<void, Error> State::access_action(
    const UserEvent::Accessibility::ActionRequest& request) {
    if (base::os::environment("QUILLMERE_TRACE_INPUT")) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        std::ostringstream line;
        line << "Input " << std::chrono::duration<double>(now).count()
             << ": ActionRequest { action: " << action_name(request.action)
             << ", target_tree: " << tree_text(request.tree) << ", target: " << request.target.value
             << ", data: " << (request.data ? "\"" + *request.data + "\"" : std::string("None"))
             << " }\n";
        std::fputs(line.str().c_str(), stderr);
    }
    // The page tree is the placeholder, which offers no action; other trees are not this
    // window's.
    if (request.tree != access::MAIN_TREE) return {};
    ui.event(ui::Event{ui::Event::Action{request.action, request.target, request.data}});
    window.request_redraw();
    return {};
}

std::expected<void, Error> State::write_accessibility(const std::filesystem::path& path) const {
    std::optional<ui::access::TreeUpdate> page;
    const ui::Id pane = workspace.focused().id;
    if (ui.laid_out(pane)) page = page_tree();
    return access::write_dump(path, access::window_forest(ui, window.title(), window.scale_factor(),
                                                          pane, std::move(page)));
}

std::expected<void, Error> State::take_screenshot_request(std::array<std::uint32_t, 2> size) {
    if (!screenshot_request) return {};
    const std::filesystem::path path = std::move(*screenshot_request);
    screenshot_request.reset();
    // No page view draws pictures yet, so there is nothing to wait for.
    auto pixels = capture(size);
    if (!pixels) return std::unexpected(pixels.error());
    return write_png(path, size, *pixels);
}

}  // namespace quillmere
