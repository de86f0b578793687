/*
 * Turns key chords into editing commands by searching one fixed table, and gives the key, motion
 * and command enums their printed names. Command::from_key does the lookup; Platform::command
 * calls it and keeps only the kind, so the two agree on which chords are editing keys. The names
 * sit in arrays indexed by enumerator value, so array and enum order must match.
 */
#include "draw/edit/keys.hpp"

#include <array>

namespace draw::edit {
namespace {

constexpr std::array<std::string_view, 20> NAMED_KEYS = {
    "Escape",     "Tab",     "Space",     "Enter", "Backspace", "Delete", "ArrowLeft",
    "ArrowRight", "ArrowUp", "ArrowDown", "Home",  "End",       "PageUp", "PageDown",
    "F5",         "F6",      "F7",        "F11",   "Modifier",  "Other",
};
// Fails to compile when an enumerator is added before the last one without resizing the array. It
// does not notice swapped names or an enumerator added after `Other`.
static_assert(NAMED_KEYS.size() == std::size_t(NamedKey::Other) + 1);

constexpr std::array<std::string_view, 12> MOTIONS = {
    "Left",      "Right",   "Up",          "Down",          "WordLeft", "WordRight",
    "LineStart", "LineEnd", "ParagraphUp", "ParagraphDown", "Start",    "End",
};
static_assert(MOTIONS.size() == std::size_t(Motion::End) + 1);

constexpr std::array<std::string_view, 7> KINDS = {
    "Move", "Delete", "DeleteTo", "DeleteToLineEnd", "Scroll", "Page", "MoveItem",
};
static_assert(KINDS.size() == std::size_t(Command::Kind::MoveItem) + 1);

// One row of the key table: what the key does plain, with control, and with alt.
struct Row {
    NamedKey key;
    std::optional<Command> plain;
    std::optional<Command> control;
    std::optional<Command> alt;
};

// Built on the first call and kept from then on, so the returned reference stays valid.
const std::array<Row, 10>& table() {
    using C = Command;
    using M = Motion;
    static const std::array<Row, 10> rows = {{
        {NamedKey::Backspace, C::delete_(true), C::delete_to(M::WordLeft), std::nullopt},
        {NamedKey::Delete, C::delete_(false), C::delete_to(M::WordRight), std::nullopt},
        {NamedKey::ArrowLeft, C::move(M::Left), C::move(M::WordLeft), std::nullopt},
        {NamedKey::ArrowRight, C::move(M::Right), C::move(M::WordRight), std::nullopt},
        {NamedKey::ArrowUp, C::move(M::Up), C::move(M::ParagraphUp), C::move_item(true)},
        {NamedKey::ArrowDown, C::move(M::Down), C::move(M::ParagraphDown), C::move_item(false)},
        {NamedKey::Home, C::move(M::LineStart), C::move(M::Start), std::nullopt},
        {NamedKey::End, C::move(M::LineEnd), C::move(M::End), std::nullopt},
        {NamedKey::PageUp, C::page(true), std::nullopt, std::nullopt},
        {NamedKey::PageDown, C::page(false), std::nullopt, std::nullopt},
    }};
    return rows;
}

}  // namespace

bool Key::eq(const Key& a, const Key& b) {
    if (a.named() && b.named()) return *a.named() == *b.named();
    if (a.text() && b.text()) return *a.text() == *b.text();
    return false;
}

std::string_view name(NamedKey key) {
    // The index is not checked: `key` must be a declared enumerator.
    return NAMED_KEYS[std::size_t(key)];
}
std::ostream& operator<<(std::ostream& out, NamedKey key) {
    return out << name(key);
}
std::string_view name(Motion motion) {
    return MOTIONS[std::size_t(motion)];
}
std::string_view name(Command::Kind kind) {
    return KINDS[std::size_t(kind)];
}

std::optional<Command> Command::from_key(const Key& key, Modifiers modifiers) {
    const NamedKey* named = key.named();
    if (named == nullptr || (modifiers.control && modifiers.alt)) return std::nullopt;
    for (const Row& row : table()) {
        if (row.key != *named) continue;
        // An empty cell is the final answer, with no fallback to the plain column: alt with
        // ArrowLeft gives nothing, while alt with ArrowUp gives move_item(true).
        if (modifiers.control) return row.control;
        if (modifiers.alt) return row.alt;
        return row.plain;
    }
    return std::nullopt;
}

std::string Command::debug() const {
    // Only the field that the kind uses is printed, so delete_to(Motion::WordLeft) becomes
    // "DeleteTo(WordLeft)" and DeleteToLineEnd stands without brackets.
    std::string out{name(kind)};
    switch (kind) {
        case Kind::Move:
        case Kind::DeleteTo:
            out += "(";
            out += name(motion);
            out += ")";
            break;
        case Kind::Delete:
            out += flag ? "(backward)" : "(forward)";
            break;
        case Kind::Scroll:
        case Kind::Page:
        case Kind::MoveItem:
            out += flag ? "(up)" : "(down)";
            break;
        case Kind::DeleteToLineEnd:
            break;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const Command& command) {
    return out << command.debug();
}

std::optional<Command::Kind> Platform::command(const Key& key, Modifiers modifiers) {
    const std::optional<Command> command = Command::from_key(key, modifiers);
    if (!command) return std::nullopt;
    // Motion and direction are dropped, so ArrowLeft with or without control reports `Move`.
    return command->kind;
}

}  // namespace draw::edit
