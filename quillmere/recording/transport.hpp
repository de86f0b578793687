#pragma once

// What the recording transport is asked to do: pause, stop, skip by some seconds, seek or show
// the playback. A plain value; the recorder that carries it out comes later.

#include <cstdint>

namespace quillmere::recording {

struct Transport {
    enum class Action : std::uint8_t { Pause, Stop, Skip, SeekTo, SeePlayback };

    Action action = Action::Pause;
    // `Skip` only: negative moves back. Zero for every other action, so that equal transports
    // compare equal.
    std::int32_t seconds = 0;

    static constexpr Transport pause() { return {Action::Pause, 0}; }
    static constexpr Transport stop() { return {Action::Stop, 0}; }
    static constexpr Transport skip(std::int32_t seconds) { return {Action::Skip, seconds}; }
    static constexpr Transport seek_to() { return {Action::SeekTo, 0}; }
    static constexpr Transport see_playback() { return {Action::SeePlayback, 0}; }

    friend constexpr bool operator==(const Transport&, const Transport&) = default;
};

}  // namespace quillmere::recording
