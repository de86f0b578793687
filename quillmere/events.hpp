#pragma once

// The one message any thread may post to the UI thread through the event loop's proxy, in the
// order it was posted; `App::user_event` carries each out. Background work answers with `Reply`,
// a function applied to the state there.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "quillmere/error.hpp"
#include "quillmere/settings/settings.hpp"
#include "ui/access/action.hpp"
#include "ui/access/node.hpp"
#include "ui/lib/event.hpp"
#include "ui/lib/id.hpp"

namespace quillmere {

struct State;
// The replay stands above the events it rides on: its steps travel as opaque records.
struct ReplayStep;

// A move-only function over the state and `Args`, as replies carry them. (The library's
// move_only_function cannot name the state's reference while the state is incomplete.)
template <class... Args>
class OnState {
  public:
    OnState() = default;
    template <class F>
    requires(!std::is_same_v<std::decay_t<F>, OnState>)
        OnState(F body)  // NOLINT: any callable of the signature
        : body_(std::make_unique<Holder<F>>(std::move(body))) {}

    explicit operator bool() const { return body_ != nullptr; }
    [[nodiscard]] std::expected<void, Error> operator()(State& state, Args... args) {
        return body_->run(state, std::move(args)...);
    }

  private:
    struct Base {
        virtual ~Base() = default;
        [[nodiscard]] virtual std::expected<void, Error> run(State& state, Args... args) = 0;
    };
    template <class F>
    struct Holder final : Base {
        explicit Holder(F f) : body(std::move(f)) {}
        [[nodiscard]] std::expected<void, Error> run(State& state, Args... args) override {
            return body(state, std::move(args)...);
        }
        F body;
    };
    std::unique_ptr<Base> body_;
};

// What a reply runs on the UI thread; its error goes to standard error.
using Continuation = OnState<>;

struct UserEvent {
    struct Close {};
    struct Quit {};
    struct Text {
        std::string text;
    };
    struct Picture {
        std::filesystem::path path;
    };
    // A request of the accessibility adapter for the window `window`.
    struct Accessibility {
        struct ActionRequest {
            ui::access::Action action = ui::access::Action::Click;
            ui::Id target{};
            std::optional<std::string> data;
            // The target's tree (`access::TreeId`): all zeros for the main tree.
            std::array<std::uint8_t, 16> tree{};
            // A text selection's data, in the target tree's run nodes.
            std::optional<ui::access::TextSelection> selection = std::nullopt;
        };
        struct InitialTreeRequested {};
        struct Deactivated {};
        std::uint32_t window = 0;
        std::variant<ActionRequest, InitialTreeRequested, Deactivated> request;
    };
    struct Background {};
    struct Update {};
    // A step of a replay script, a tick of its driver or the UI thread's own idle probe.
    struct Replay {
        std::shared_ptr<ReplayStep> step;
    };
    struct Redraw {};
    struct Chosen {
        ui::Event input;
    };
    struct Colorization {};
    struct Reply {
        Continuation continuation;
    };
    struct Mounted {};
    struct CloudListing {};
    // Paths a later instance handed over.
    struct Open {
        std::vector<std::string> paths;
    };
    struct SwitchRenderer {
        settings::Backend choice;
    };

    std::variant<Close, Quit, Text, Picture, Accessibility, Background, Update, Replay, Redraw,
                 Chosen, Colorization, Reply, Mounted, CloudListing, Open, SwitchRenderer>
        kind;
};

}  // namespace quillmere
