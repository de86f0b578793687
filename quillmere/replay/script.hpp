#pragma once

// Replay scripts: UTF-8 text, one command a line, read whole into the list of steps before
// anything runs. A script is trusted local input (a tester's file), but a faulty one still stops
// at its first bad line with a sentence, and none of its steps runs.

#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <variant>
#include <vector>

#include "quillmere/error.hpp"
#include "quillmere/replay/step.hpp"

namespace quillmere {

// The driver waits this long, ticking, before the next entry.
struct ReplayWait {
    std::uint64_t milliseconds = 0;
};

// The script's steps and waits in script order.
struct Replay {
    std::vector<std::variant<ReplayStep, ReplayWait>> entries;
};

// Every line of `script` as steps; every "settle" and "accessibility" step sends on `settled`.
// The first faulty line ends the reading with its error.
[[nodiscard]] std::expected<Replay, Error> parse_replay(std::string_view script,
                                                        std::shared_ptr<SettleChannel> settled);

}  // namespace quillmere
