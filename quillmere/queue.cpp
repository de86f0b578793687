// The command queue: commands pushed while a frame is laid out, applied in order after it is
// painted, and what each command does.

#include <utility>

#include "base/invariant/invariant.hpp"
#include "quillmere/state.hpp"

namespace quillmere {

void State::queue(Command command, std::optional<std::size_t> pane) {
    commands.emplace_back(pane.value_or(workspace.focused_index()), std::move(command));
    // Queued from a reply between frames, it still runs soon.
    window.request_redraw();
}

std::expected<bool, Error> State::apply_queued() {
    // Commands applied here may queue more; those wait for the next frame.
    std::vector<std::pair<std::size_t, Command>> batch = std::exchange(commands, {});
    for (auto& [pane, command] : batch) {
        if (auto applied = apply(workspace.at(pane), std::move(command)); !applied) {
            return std::unexpected(std::move(applied.error()));
        }
    }
    return !batch.empty();
}

std::expected<void, Error> State::apply(Command command) {
    return apply(workspace.focused(), std::move(command));
}

std::expected<void, Error> State::apply(Pane& pane, Command command) {
    if (auto* open = std::get_if<OpenSection>(&command)) {
        quillmere_invariant(open->library != nullptr, "A section is opened in a notebook");
        const std::string address = open->library->address();
        return open_section(pane, std::move(open->library), address, std::move(open->path),
                            open->page);
    }
    if (auto* chosen = std::get_if<Run>(&command)) return run(chosen->choice);
    if (auto* made = std::get_if<NewPage>(&command)) return new_page(pane, std::move(*made));
    if (auto* change = std::get_if<ChangePages>(&command)) {
        return change_pages(pane, std::move(change->change));
    }
    if (auto* moves = std::get_if<MovePages>(&command)) return move_pages(pane, std::move(*moves));
    if (auto* link = std::get_if<OpenLink>(&command)) {
        ask(Question{"Link", link->target, {"OK"}, std::nullopt, {}, {}, false});
        return {};
    }
    if (std::holds_alternative<ShowConflicts>(command) ||
        std::holds_alternative<DeleteConflict>(command) ||
        std::holds_alternative<ImportPage>(command) || std::holds_alternative<StepChange>(command) ||
        std::holds_alternative<MovePageToSection>(command)) {
        return conflicts(pane, std::move(command));
    }
    if (!std::holds_alternative<ShowPage>(command)) return versions(pane, std::move(command));
    const ShowPage& show = std::get<ShowPage>(command);
    if (!pane.session) return std::unexpected(Error::plain(Sentence::NoSectionOpen));
    // Back to the page still shown while another loads: that load is dropped.
    if (pane.loading() && pane.shown == show.page) {
        stop_loading(pane);
        return {};
    }
    load(pane, pane.session->reader(show.page));
    return {};
}

}  // namespace quillmere
