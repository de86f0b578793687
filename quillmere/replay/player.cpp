#include "quillmere/replay/player.hpp"

#include <utility>
#include <variant>

#include "quillmere/jobs.hpp"
#include "quillmere/replay/driver.hpp"

namespace quillmere {

namespace {

std::string_view action_word(ui::access::Action action) {
    return action == ui::access::Action::Focus ? "focus" : "click";
}

ui::access::Actions action_bit(ui::access::Action action) {
    return action == ui::access::Action::Focus ? ui::access::FOCUS : ui::access::CLICK;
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
                    if (auto* button = std::get_if<ui::Event::Button>(&event.kind);
                        button && kind.batch) {
                        button->time = target.now();
                    }
                    target.input(std::move(event));
                }
            } else if constexpr (std::is_same_v<Kind, Step::Access>) {
                const auto node = replay_target_node(target.accessibility_tree(), kind);
                if (!node) {
                    target.end_run(node.error());
                    going = false;
                    return;
                }
                if (auto done = target.access_action(kind.action, *node); !done) {
                    target.end_run("Replay accessibility action: " + done.error().to_string());
                    going = false;
                }
            } else if constexpr (std::is_same_v<Kind, Step::Pinch>) {
                if (auto done = target.pinch(kind.factor); !done) {
                    target.report(done.error().to_string());
                }
            } else if constexpr (std::is_same_v<Kind, Step::Snapshot>) {
                target.snapshot(std::move(kind.path));
            } else if constexpr (std::is_same_v<Kind, Step::Settle>) {
                waiter = ReplayWaiter{std::move(kind.channel), std::move(kind.dump), std::nullopt};
            } else if constexpr (std::is_same_v<Kind, Step::StopTicking>) {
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
            } else {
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
    if (!probe || probe->stamp != *waiter->probe) return;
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
    idle_check(step, waiter, target);
}

void replay_step_without_state(const ReplayStep& step) {
    if (std::holds_alternative<ReplayStep::StopTicking>(step.kind)) TICKING.store(false);
}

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
