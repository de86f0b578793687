#pragma once

// A key chord, the unit of key binding: a character or a named key with four modifier flags; its
// display text and its saved text.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "draw/edit/keys.hpp"

namespace quillmere::commands {

struct Chord {
    // A character key holds its character as the key gives it without Shift (letters in lower
    // case); a named key holds `named`.
    bool is_named = false;
    char32_t character = 0;
    draw::edit::NamedKey named = draw::edit::NamedKey::Other;
    bool shift = false;
    bool alt = false;
    // The macOS Control key: no press on this platform sets it, so such a chord never matches.
    bool control = false;
    // Ctrl here (the macOS Command key).
    bool primary = false;

    static constexpr Chord of(char32_t c) { return Chord{false, c}; }
    static constexpr Chord of(draw::edit::NamedKey key) {
        return Chord{true, 0, key};
    }

    // "Ctrl+Alt+Shift+=", "Alt+Left", "SS" for ß: Ctrl, Alt and Shift in that order (the control
    // flag shows nothing), then the key's label or its character in upper case.
    std::string label() const;
    // The saved form: "Control+Option+Shift+Command+" as set, then the character or the named
    // key's text name ("Shift+Command+z", "Option+ArrowLeft").
    std::string text() const;
    // A saved text back; none when it does not parse.
    static std::optional<Chord> parse(std::string_view text);

    friend constexpr bool operator==(const Chord& a, const Chord& b) {
        if (a.shift != b.shift || a.alt != b.alt || a.control != b.control ||
            a.primary != b.primary || a.is_named != b.is_named) {
            return false;
        }
        return a.is_named ? a.named == b.named : a.character == b.character;
    }
};

// Modifier sets for writing chords: `ctrl(U'z') | SHIFT`.
inline constexpr std::uint8_t SHIFT = 1, ALT = 2, CONTROL = 4, PRIMARY = 8;
constexpr Chord chord(Chord key, std::uint8_t flags) {
    key.shift = (flags & SHIFT) != 0;
    key.alt = (flags & ALT) != 0;
    key.control = (flags & CONTROL) != 0;
    key.primary = (flags & PRIMARY) != 0;
    return key;
}
constexpr Chord chord(char32_t c, std::uint8_t flags) { return chord(Chord::of(c), flags); }
constexpr Chord chord(draw::edit::NamedKey k, std::uint8_t flags) {
    return chord(Chord::of(k), flags);
}

// A short static list of chords (a command has at most two defaults).
class Chords {
  public:
    constexpr Chords() = default;
    constexpr Chords(std::initializer_list<Chord> chords) {
        for (const Chord& c : chords) list_[count_++] = c;
    }
    constexpr std::span<const Chord> view() const { return {list_.data(), count_}; }

  private:
    std::array<Chord, 2> list_{};
    std::size_t count_ = 0;
};

// A named key that can form a chord: its macOS glyph and key code, the key, its label here.
struct NamedKeyRecord {
    std::string_view mac_glyph;
    std::uint16_t mac_code;
    draw::edit::NamedKey key;
    std::string_view label;
};

inline constexpr std::array<NamedKeyRecord, 15> NAMED_KEYS = {{
    {"\u21E5", 48, draw::edit::NamedKey::Tab, "Tab"},
    {"\u2423", 49, draw::edit::NamedKey::Space, "Space"},
    {"\u21A9", 36, draw::edit::NamedKey::Enter, "Enter"},
    {"\u232B", 51, draw::edit::NamedKey::Backspace, "Backspace"},
    {"\u2326", 117, draw::edit::NamedKey::Delete, "Delete"},
    {"\u2190", 123, draw::edit::NamedKey::ArrowLeft, "Left"},
    {"\u2192", 124, draw::edit::NamedKey::ArrowRight, "Right"},
    {"\u2191", 126, draw::edit::NamedKey::ArrowUp, "Up"},
    {"\u2193", 125, draw::edit::NamedKey::ArrowDown, "Down"},
    {"\u2196", 115, draw::edit::NamedKey::Home, "Home"},
    {"\u2198", 119, draw::edit::NamedKey::End, "End"},
    {"\u21DE", 116, draw::edit::NamedKey::PageUp, "Page Up"},
    {"\u21DF", 121, draw::edit::NamedKey::PageDown, "Page Down"},
    {"F7", 98, draw::edit::NamedKey::F7, "F7"},
    {"F11", 103, draw::edit::NamedKey::F11, "F11"},
}};

// The record of a named key that forms chords; none for the others (Escape, F5, F6, a modifier).
const NamedKeyRecord* named_key(draw::edit::NamedKey key);

}  // namespace quillmere::commands
