/*
 * Carries out posted steps on a target one at a time: usually the action first, then a frame, then
 * a check whether a pending settle can be answered. The waiter is handed in on every call, so one
 * settle can span many steps; the settle step creates it, it holds the stamp of the probe in
 * flight, and it is dropped once answered. Steps that name a node by its label are resolved
 * against a newly fetched accessibility tree, to a node id and, for a range, to positions in text
 * runs.
 */
#include "quillmere/replay/player.hpp"

#include <algorithm>
#include <utility>
#include <vector>
#include <variant>

#include "quillmere/jobs.hpp"
#include "quillmere/replay/driver.hpp"

namespace quillmere {

namespace {

std::string_view action_word(ui::access::Action action) {
    switch (action) {
        case ui::access::Action::Focus:
            return "focus";
        case ui::access::Action::SetValue:
            return "set-value";
        case ui::access::Action::SetTextSelection:
            return "select";
        default:
            return "click";
    }
}

ui::access::Actions action_bit(ui::access::Action action) {
    switch (action) {
        case ui::access::Action::Focus:
            return ui::access::FOCUS;
        case ui::access::Action::SetValue:
            return ui::access::SET_VALUE;
        case ui::access::Action::SetTextSelection:
            return ui::access::SET_TEXT_SELECTION;
        default:
            return ui::access::CLICK;
    }
}

bool labelled(const ui::access::TreeUpdate& tree, const std::string& label) {
    return std::ranges::any_of(tree.nodes, [&](const auto& entry) { return entry.second.label == label; });
}

// The step on the main tree, or on the page tree when the main tree has no node so labelled; the
// sentence that ends the run when it cannot be carried out.
std::optional<std::string> access(const ReplayStep::Access& step, ReplayTarget& target) {
    const ui::access::TreeUpdate main = target.accessibility_tree();
    // The page's text is the page tree's; a click or focus finds the window's widgets first.
    const bool text = step.value || step.range;
    // One match is enough to choose the main tree. A label that is ambiguous there, or lacks the
    // action, then fails the step instead of falling through to the page.
    if (!text && labelled(main, step.label)) {
        const auto node = replay_target_node(main, step);
        if (!node) return node.error();
        if (auto done = target.access_action(step.action, *node); !done)
            return "Replay accessibility action: " + done.error().to_string();
        return std::nullopt;
    }
    // The node and the selection both come from this one tree, since the page action names ids of
    // the tree just built.
    const ui::access::TreeUpdate page = target.page_accessibility_tree();
    const auto node = replay_target_node(page, step);
    if (!node) return node.error();
    std::optional<ui::access::TextSelection> selection;
    if (step.range) {
        selection = replay_selection(page, *node, *step.range);
        if (!selection) return "Replay label " + step.label + " has no text to select";
    }
    if (auto done = target.page_access_action(step.action, *node, step.value, selection); !done)
        return "Replay accessibility action: " + done.error().to_string();
    return std::nullopt;
}

// Carries out the step; false when it ended the run.
bool carry_out(ReplayStep& step, std::optional<ReplayWaiter>& waiter, ReplayTarget& target) {
    using Step = ReplayStep;
    bool going = true;
    std::visit(
        [&](auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Step::Input>) {
                for (ui::Event& event : kind.events) {
                    // A batch arrives as one step, so its buttons are stamped here as each goes
                    // in; those outside a batch already carry the driver's time.
                    if (auto* button = std::get_if<ui::Event::Button>(&event.kind);
                        button && kind.batch) {
                        button->time = target.now();
                    }
                    target.input(std::move(event));
                }
            } else if constexpr (std::is_same_v<Kind, Step::Access>) {
                if (const auto failed = access(kind, target)) {
                    target.end_run(*failed);
                    going = false;
                }
            } else if constexpr (std::is_same_v<Kind, Step::Pinch>) {
                if (auto done = target.pinch(kind.factor); !done) {
                    target.report(done.error().to_string());
                }
            } else if constexpr (std::is_same_v<Kind, Step::Snapshot>) {
                target.snapshot(std::move(kind.path));
            } else if constexpr (std::is_same_v<Kind, Step::Settle>) {
                // The probe starts empty, so the idle check after this same step may already post
                // the first one.
                waiter = ReplayWaiter{std::move(kind.channel), std::move(kind.dump), std::nullopt};
            } else if constexpr (std::is_same_v<Kind, Step::StopTicking>) {
                // Cleared before this step's frame runs, so the driver can queue one more tick
                // while the frame is being made, but not a pile of them.
                TICKING.store(false);
            } else if constexpr (std::is_same_v<Kind, Step::IdleProbe>) {
                // Only the idle check looks at it.
            } else if constexpr (std::is_same_v<Kind, Step::Appearance>) {
                target.set_appearance(kind.dark);
            } else if constexpr (std::is_same_v<Kind, Step::Resize>) {
                target.resize(kind.width, kind.height);
            } else if constexpr (std::is_same_v<Kind, Step::Renderer>) {
                target.switch_renderer(kind.choice);
            } else if constexpr (std::is_same_v<Kind, Step::Split>) {
                target.split(kind.right);
            } else if constexpr (std::is_same_v<Kind, Step::ClosePane>) {
                target.close_pane();
            } else if constexpr (std::is_same_v<Kind, Step::SaveSettings>) {
                if (auto saved = target.save_settings(kind.path); !saved) {
                    target.report(saved.error().to_string());
                }
            } else if constexpr (std::is_same_v<Kind, Step::Answer>) {
                ANSWER.set(std::move(kind.path));
            } else if constexpr (std::is_same_v<Kind, Step::Clipboard>) {
                target.set_clipboard(std::move(kind.text));
            } else {
                // A new kind of step without a branch above fails to compile here instead of
                // closing the window.
                static_assert(std::is_same_v<Kind, Step::Quit>);
                target.close();
            }
        },
        step.kind);
    return going;
}

void idle_check(const ReplayStep& handled, std::optional<ReplayWaiter>& waiter,
                ReplayTarget& target) {
    if (!waiter) return;
    if (target.busy()) {
        // Forgetting the stamp disowns a probe still in the queue: if stamp 5 is dropped and 9 is
        // posted later, 5 coming back matches nothing.
        waiter->probe.reset();
        return;
    }
    if (target.indexing()) return;
    if (!waiter->probe) {
        const ReplayInstant stamp = target.now();
        waiter->probe = stamp;
        target.post(ReplayStep{ReplayStep::IdleProbe{stamp}});
        return;
    }
    const auto* probe = std::get_if<ReplayStep::IdleProbe>(&handled.kind);
    // Ordinary steps and outdated probes stop here; only the probe posted last for this waiter
    // gets past.
    if (!probe || probe->stamp != *waiter->probe) return;
    // The dump is written before the answer, because the driver goes on to its next entry once it
    // hears. A failed dump is reported and the settle still completes.
    if (waiter->dump) {
        if (auto written = target.write_accessibility(*waiter->dump); !written) {
            target.report(written.error().to_string());
        }
    }
    if (waiter->channel) waiter->channel->send();
    waiter.reset();
}

}  // namespace

void play_replay_step(ReplayStep step, std::optional<ReplayWaiter>& waiter, ReplayTarget& target) {
    if (!carry_out(step, waiter, target)) return;
    // The window may be gone after a close, and a new surface draws its own first frame.
    if (std::holds_alternative<ReplayStep::Quit>(step.kind) ||
        std::holds_alternative<ReplayStep::Renderer>(step.kind)) {
        return;
    }
    // The frame comes first, so that work it starts or finishes counts in the idle check.
    target.frame();
    idle_check(step, waiter, target);
}

void replay_step_without_state(const ReplayStep& step) {
    // Left set, the flag would make the driver skip its later ticks, and a wait that posts nothing
    // cannot learn that the loop is gone.
    if (std::holds_alternative<ReplayStep::StopTicking>(step.kind)) TICKING.store(false);
}

// The label must be unique in the whole tree: duplicates are refused even when just one of them
// offers the action, because the action is tested only after the search.
std::expected<ui::Id, std::string> replay_target_node(const ui::access::TreeUpdate& tree,
                                                      const ReplayStep::Access& step) {
    const std::pair<ui::Id, ui::access::Node>* found = nullptr;
    for (const auto& entry : tree.nodes) {
        if (entry.second.label != step.label) continue;
        if (found) return std::unexpected("Replay label \"" + step.label + "\" is ambiguous");
        found = &entry;
    }
    if (!found) return std::unexpected("Replay label \"" + step.label + "\" is missing");
    if (!(found->second.actions & action_bit(step.action))) {
        return std::unexpected("Replay label " + step.label + " does not support " +
                               std::string(action_word(step.action)));
    }
    return found->first;
}

}  // namespace quillmere

namespace quillmere {

// Each end of the range is mapped separately. With runs of 3 and 4 characters, [2, 5) becomes
// offset 2 in the first run and offset 2 in the second.
std::optional<ui::access::TextSelection> replay_selection(const ui::access::TreeUpdate& tree,
                                                          ui::Id input,
                                                          std::pair<std::size_t, std::size_t> range) {
    const auto node = [&](ui::Id id) -> const ui::access::Node* {
        for (const auto& [at, one] : tree.nodes)
            if (at == id) return &one;
        return nullptr;
    };
    // The runs in text order with their character counts.
    std::vector<std::pair<ui::Id, std::size_t>> runs;
    // Ids that name no node are skipped, while a run without text stays in the list with a count
    // of zero.
    if (const auto* outline = node(input))
        for (const ui::Id paragraph : outline->children)
            if (const auto* p = node(paragraph))
                for (const ui::Id run : p->children)
                    if (const auto* r = node(run); r && r->role == ui::access::Role::TextRun)
                        runs.emplace_back(run, r->text ? r->text->character_lengths.size() : 0);
    if (runs.empty()) return std::nullopt;
    const auto place = [&](std::size_t character) {
        std::size_t before = 0;
        for (const auto& [id, count] : runs) {
            // The comparison is strict, so index 3 after a 3-character run is offset 0 of the next
            // run, and an empty run is never chosen here.
            if (character < before + count) return ui::access::TextPosition{id, character - before};
            before += count;
        }
        // With those runs of 3 and 4, index 7 and index 50 both give offset 4 of the last run.
        return ui::access::TextPosition{runs.back().first, runs.back().second};
    };
    return ui::access::TextSelection{place(range.first), place(range.second)};
}

}  // namespace quillmere
