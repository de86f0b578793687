#pragma once

// The editing vocabulary shared by the single-line field, the page view and the application's key
// dispatch: a small key model and the one table that maps key chords to editing commands.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

namespace draw::edit {

// In this order; the debug form is the variant name.
enum class NamedKey : std::uint8_t {
    Escape,
    Tab,
    Space,
    Enter,
    Backspace,
    Delete,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Home,
    End,
    PageUp,
    PageDown,
    F5,
    F6,
    F7,
    F11,
    Modifier,  // a modifier key pressed alone
    Other,     // any other named key
};

std::string_view name(NamedKey key);
std::ostream& operator<<(std::ostream& out, NamedKey key);

// A named key, or a character key carrying its text.
struct Key {
    std::variant<NamedKey, std::string> value;

    Key(NamedKey named) : value(named) {}  // NOLINT: a named key is a key
    static Key character(std::string text) { return Key{std::move(text)}; }

    const NamedKey* named() const { return std::get_if<NamedKey>(&value); }
    const std::string* text() const { return std::get_if<std::string>(&value); }

    // Named keys equal by name, character keys by text; the two sorts never equal.
    static bool eq(const Key& a, const Key& b);
    friend bool operator==(const Key& a, const Key& b) { return eq(a, b); }

  private:
    explicit Key(std::string text) : value(std::move(text)) {}
};

// Shift, control, alt, system key, one byte each. The application sets `control` also when only
// the system key is held.
struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool system = false;

    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// Cursor motions, with their stored numbers.
enum class Motion : std::uint8_t {
    Left = 0,
    Right = 1,
    Up = 2,
    Down = 3,
    WordLeft = 4,
    WordRight = 5,
    LineStart = 6,
    LineEnd = 7,
    ParagraphUp = 8,
    ParagraphDown = 9,
    Start = 10,
    End = 11,
};

std::string_view name(Motion motion);

struct Command {
    // In this order.
    enum class Kind : std::uint8_t {
        Move,             // motion; the caller extends the selection when shift is held
        Delete,           // backward: the selection, or one character before or after the caret
        DeleteTo,         // motion: from the caret to where the motion would take it
        DeleteToLineEnd,  // never from the key table here; the page view's own
        Scroll,           // up; never from the key table here
        Page,             // up: move by a page
        MoveItem,         // up: move the current item up or down
    };

    Kind kind = Kind::Move;
    Motion motion = Motion::Left;  // `Move` and `DeleteTo` only
    bool flag = false;             // `Delete`: backward; `Scroll`, `Page`, `MoveItem`: up

    static Command move(Motion m) { return {Kind::Move, m, false}; }
    static Command delete_(bool backward) { return {Kind::Delete, Motion::Left, backward}; }
    static Command delete_to(Motion m) { return {Kind::DeleteTo, m, false}; }
    static Command delete_to_line_end() { return {Kind::DeleteToLineEnd, Motion::Left, false}; }
    static Command scroll(bool up) { return {Kind::Scroll, Motion::Left, up}; }
    static Command page(bool up) { return {Kind::Page, Motion::Left, up}; }
    static Command move_item(bool up) { return {Kind::MoveItem, Motion::Left, up}; }

    // The editing command of a key chord, if any. Character keys give none; shift and the system
    // key do not change the result; control together with alt gives none.
    static std::optional<Command> from_key(const Key& key, Modifiers modifiers);

    // "Move(WordLeft)", "Delete(backward)", "Page(up)".
    std::string debug() const;

    friend bool operator==(const Command&, const Command&) = default;
};

std::string_view name(Command::Kind kind);
std::ostream& operator<<(std::ostream& out, const Command& command);

struct Platform {
    // The kind of command `Command::from_key` would give; the application asks before its own
    // key bindings so that editing keys win.
    static std::optional<Command::Kind> command(const Key& key, Modifiers modifiers);
};

}  // namespace draw::edit
