#pragma once

// One step of a replay script as the driver posts it to the UI thread, and the channel on which
// the UI thread says that the window has settled. The steps the driver and the UI thread make
// themselves (the tick, the idle probe) are steps too, so one user event carries them all.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "quillmere/settings/settings.hpp"
#include "ui/access/action.hpp"
#include "ui/lib/event.hpp"

namespace quillmere {

using ReplayInstant = std::chrono::steady_clock::time_point;

// One line of a mouse wheel in points, for the window's wheel events and a replay's alike.
inline constexpr float WHEEL_LINE = 32.0f;

// Unit values from the UI thread to the replay driver, one for each settle step that the window
// finished. Any number of senders share it; the driver alone receives.
class SettleChannel {
  public:
    void send();
    // Takes a value if one is there, without waiting.
    bool try_receive();
    // Takes a value, waiting for one until `deadline`; false when none came by then.
    bool receive_until(ReplayInstant deadline);

  private:
    std::mutex lock_;
    std::condition_variable sent_;
    std::size_t values_ = 0;
};

struct ReplayStep {
    // Input events for `State::input`. A batch's button events take the instant the UI thread
    // handles it; a single one was stamped by the driver as it posted it.
    struct Input {
        std::vector<ui::Event> events;
        bool batch = false;
    };
    // An accessibility action on the one node with this label.
    struct Access {
        ui::access::Action action = ui::access::Action::Click;
        std::string label;
        // "set-value": the text; "select": the characters [first, second) of the node's value.
        std::optional<std::string> value = std::nullopt;
        std::optional<std::pair<std::size_t, std::size_t>> range = std::nullopt;
    };
    struct Pinch {
        float factor = 1;
    };
    // The next frame goes to this PNG file.
    struct Snapshot {
        std::filesystem::path path;
    };
    // Wait until the window is idle; then, with a path, write the accessibility text there.
    struct Settle {
        std::shared_ptr<SettleChannel> channel;
        std::optional<std::filesystem::path> dump;
    };
    // A frame tick of the driver; handling it clears `TICKING`.
    struct StopTicking {};
    // Posted by the UI thread to itself: the window stayed idle for a whole trip of the queue when
    // this comes back with the waiter's stamp.
    struct IdleProbe {
        ReplayInstant stamp;
    };
    struct Appearance {
        bool dark = false;
    };
    // The window's inner size in points.
    struct Resize {
        float width = 0;
        float height = 0;
    };
    struct Renderer {
        settings::Backend choice;
    };
    // Opens the shown page in a new pane below, or to the right.
    struct Split {
        bool right = false;
    };
    struct ClosePane {};
    struct SaveSettings {
        std::filesystem::path path;
    };
    // The next file dialog is answered with this path instead of being shown.
    struct Answer {
        std::filesystem::path path;
    };
    // The in-memory clipboard takes this text, as if another program had copied it.
    struct Clipboard {
        std::string text;
    };
    // Closes the window as the user would.
    struct Quit {};

    std::variant<Input, Access, Pinch, Snapshot, Settle, StopTicking, IdleProbe, Appearance, Resize,
                 Renderer, Split, ClosePane, SaveSettings, Answer, Clipboard, Quit>
        kind;
};

}  // namespace quillmere
