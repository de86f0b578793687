#pragma once

// One queued input event, as the application's window layer translates it, and the keys the
// toolkit itself tests for.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "draw/edit/keys.hpp"
#include "ui/access/action.hpp"
#include "ui/lib/id.hpp"

namespace ui {

using Clock = std::chrono::steady_clock;
using Instant = Clock::time_point;

// Keys are the editing layer's: named keys (F6 among them) and character keys with their text.
using NamedKey = draw::edit::NamedKey;
using Key = draw::edit::Key;

// Modifier bits.
inline constexpr std::uint32_t SHIFT = 0x04;
inline constexpr std::uint32_t CONTROL = 0x08;
inline constexpr std::uint32_t ALT = 0x10;
inline constexpr std::uint32_t SUPER = 0x20;
// AltGr (the mode switch): neither Ctrl nor Alt; what it types is text.
inline constexpr std::uint32_t ALTGR = 0x40;

struct Event {
    struct PointerMoved {
        float x = 0;
        float y = 0;
        friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
    };
    struct Pressure {
        std::optional<float> pressure;
        friend bool operator==(const Pressure&, const Pressure&) = default;
    };
    struct PointerLeft {
        friend bool operator==(const PointerLeft&, const PointerLeft&) = default;
    };
    struct Button {
        Instant time{};
        std::uint16_t button = 0;  // 0 primary, 1 secondary, others beyond
        bool pressed = true;
        friend bool operator==(const Button&, const Button&) = default;
    };
    struct Wheel {
        float dx = 0;
        float dy = 0;
        friend bool operator==(const Wheel&, const Wheel&) = default;
    };
    // A key press: a named key, or the characters the key stands for, with the character the
    // key's position types on the US layout (0 when unknown), for shortcuts on other layouts.
    struct Key {
        ui::Key key;
        bool repeat = false;
        char32_t latin = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Text {
        // The input method's text being composed, with its cursor as a byte range of it.
        struct Composing {
            std::string text;
            std::optional<std::pair<std::size_t, std::size_t>> cursor;
            friend bool operator==(const Composing&, const Composing&) = default;
        };
        struct Committed {
            std::string text;
            friend bool operator==(const Committed&, const Committed&) = default;
        };
        // Typed, pasted or replayed text.
        struct Typed {
            std::string text;
            friend bool operator==(const Typed&, const Typed&) = default;
        };
        // The input method was switched on or off, without text.
        struct Switched {
            bool enabled = false;
            friend bool operator==(const Switched&, const Switched&) = default;
        };
        std::variant<Composing, Committed, Typed, Switched> text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    struct Modifiers {
        std::uint32_t bits = 0;
        friend bool operator==(const Modifiers&, const Modifiers&) = default;
    };

    // A request from assistive technology, with a text for a set-value request.
    struct Action {
        access::Action action = access::Action::Click;
        Id target{};
        std::optional<std::string> value;
        friend bool operator==(const Action&, const Action&) = default;
    };

    std::variant<PointerMoved, Pressure, PointerLeft, Button, Wheel, Key, Text, Modifiers, Action>
        kind;

    friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace ui
