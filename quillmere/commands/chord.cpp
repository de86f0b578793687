// Chord labels, saved chord texts and their parsing.

#include "quillmere/commands/chord.hpp"

#include <algorithm>

#include "base/unicode/unicode.hpp"

namespace quillmere::commands {

// Turns a chord into its display and saved texts and reads the saved one back. The display text
// takes its key labels from `NAMED_KEYS`, the saved one from `draw::edit::name`, so relabelling a
// key leaves saved texts readable. Parsing finds named keys through the same table, so a key
// without a record there is not read back.
const NamedKeyRecord* named_key(draw::edit::NamedKey key) {
    const auto found = std::ranges::find(NAMED_KEYS, key, &NamedKeyRecord::key);
    return found == NAMED_KEYS.end() ? nullptr : &*found;
}

std::string Chord::label() const {
    std::string text;
    if (primary) text += "Ctrl+";
    if (alt) text += "Alt+";
    if (shift) text += "Shift+";
    if (is_named) {
        const NamedKeyRecord* record = named_key(named);
        // A named key without a record still shows something: its text name.
        text += record != nullptr ? record->label : draw::edit::name(named);
    } else {
        text += base::unicode::full_upper(character);
    }
    return text;
}

std::string Chord::text() const {
    std::string out;
    if (control) out += "Control+";
    if (alt) out += "Option+";
    if (shift) out += "Shift+";
    if (primary) out += "Command+";
    if (is_named) {
        out += draw::edit::name(named);
    } else {
        base::unicode::append_utf8(out, character);
    }
    return out;
}

std::optional<Chord> Chord::parse(std::string_view text) {
    const std::size_t plus = text.rfind('+');
    std::string_view key_part = text;
    std::string_view modifiers;
    if (plus != std::string_view::npos) {
        // Nothing follows the last '+', so there is no key. This also turns away '+' itself as a
        // key; `pressed` gives that key as '=' with Shift.
        if (plus + 1 == text.size()) return std::nullopt;
        key_part = text.substr(plus + 1);
        modifiers = text.substr(0, plus);
    }
    Chord chord;
    std::size_t at = 0;
    const std::optional<char32_t> first = base::unicode::next_utf8(key_part, at);
    // Exactly one code point is a character key. In "Option+ArrowLeft" decoding stops after the
    // "A" of "ArrowLeft", so the key is looked up by name.
    if (first && at == key_part.size()) {
        chord.character = *first;
    } else {
        const auto found = std::ranges::find_if(NAMED_KEYS, [&](const NamedKeyRecord& record) {
            return draw::edit::name(record.key) == key_part;
        });
        if (found == NAMED_KEYS.end()) return std::nullopt;
        chord.is_named = true;
        chord.named = found->key;
    }
    // Modifiers may come in any order and repeat, and empty words are skipped, but one unknown
    // word rejects the whole text.
    while (!modifiers.empty()) {
        const std::size_t next = modifiers.find('+');
        const std::string_view word = modifiers.substr(0, next);
        modifiers = next == std::string_view::npos ? std::string_view{} : modifiers.substr(next + 1);
        if (word.empty()) continue;
        if (word == "Control") {
            chord.control = true;
        } else if (word == "Option") {
            chord.alt = true;
        } else if (word == "Shift") {
            chord.shift = true;
        } else if (word == "Command") {
            chord.primary = true;
        } else {
            return std::nullopt;
        }
    }
    return chord;
}

}  // namespace quillmere::commands
