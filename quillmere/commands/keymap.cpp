// The key map in force and its lookups: one read lock per lookup, never held across another lock.

#include "quillmere/commands/keymap.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "base/unicode/unicode.hpp"

namespace quillmere::commands {

// Resolves key presses to commands and commands to their chords, through a map that holds only
// entries set apart from the table's defaults. `pressed` normalizes a key press into a chord, and
// `Keymap::ran` looks it up in the table's rows, then among the tag digits. The process-wide map
// is replaced as a whole under the exclusive lock; `current`, `tag_chord` and `shortcut` read it
// under a shared one. `from_saved` and `saved` carry a map from and to the settings.
Installed KEYMAP;

namespace {

using N = draw::edit::NamedKey;

// The US layout's shifted symbols and their base keys.
constexpr std::array<std::pair<char32_t, char32_t>, 21> SHIFTED = {{
    {U'+', U'='}, {U'_', U'-'}, {U'{', U'['}, {U'}', U']'}, {U'<', U','}, {U'>', U'.'},
    {U'?', U'/'}, {U':', U';'}, {U'"', U'\''}, {U'|', U'\\'}, {U'~', U'`'}, {U')', U'0'},
    {U'!', U'1'}, {U'@', U'2'}, {U'#', U'3'}, {U'$', U'4'}, {U'%', U'5'}, {U'^', U'6'},
    {U'&', U'7'}, {U'*', U'8'}, {U'(', U'9'},
}};

// `n` counts from zero: 0 gives Ctrl+1 and 8 gives Ctrl+9. Callers keep it below 9, since the
// character after '9' is ':'.
Chord digit_chord(std::uint32_t n) {
    return chord(static_cast<char32_t>(U'1' + n), PRIMARY);
}

// The row's chords in `map`: its entry's, else its defaults (found without a second lookup).
std::span<const Chord> chords_of(const Keymap& map, const Command& row) {
    const std::span<const Keymap::Entry> entries = map.entries();
    if (entries.empty()) return row.defaults();
    const auto found = std::ranges::find(entries, row.id, &Keymap::Entry::id);
    // An entry with no chords counts as found, so a command the user unbound does not fall back to
    // its defaults.
    return found != entries.end() ? std::span<const Chord>(found->chords) : row.defaults();
}

// Whether some row's chords in `map` hold `wanted`.
bool bound(const Keymap& map, const Chord& wanted) {
    return std::ranges::any_of(COMMANDS, [&](const Command& row) {
        const std::span<const Chord> held = chords_of(map, row);
        return std::ranges::find(held, wanted) != held.end();
    });
}

}  // namespace

void Keymap::install(Keymap map) {
    // Declared outside the locked block, so the replaced map is freed after the lock is released
    // and readers wait only for the exchange.
    Keymap old;
    {
        std::unique_lock hold(KEYMAP.lock);
        old = std::exchange(KEYMAP.map, std::move(map));
    }
}

Keymap Keymap::current() {
    std::shared_lock hold(KEYMAP.lock);
    return KEYMAP.map;
}

// The span of an entry points into this map: it must not outlive a change to the map, and for
// `KEYMAP.map` it is good only while the lock is held.
std::span<const Chord> Keymap::chords(Id id) const {
    const auto found = std::ranges::find(entries_, id, &Entry::id);
    if (found != entries_.end()) return found->chords;
    return command(id).defaults();
}

void Keymap::set(Id id, std::vector<Chord> chords) {
    // Removing the old entry first keeps at most one entry per id, which the lookups rely on as
    // they stop at the first match.
    std::erase_if(entries_, [&](const Entry& entry) { return entry.id == id; });
    // An id without a row, such as a `Tag`, has no defaults to compare with, and `command`
    // requires a row.
    if (row_of(id)) {
        const std::span<const Chord> defaults = command(id).defaults();
        if (std::ranges::equal(chords, defaults)) return;
    }
    entries_.push_back(Entry{id, std::move(chords)});
}

// Tells whether an entry exists, not whether it differs: a loaded entry equal to the defaults
// counts until `set` drops it.
bool Keymap::customized(Id id) const {
    return std::ranges::find(entries_, id, &Entry::id) != entries_.end();
}

bool runnable(const Chord& chord) {
    if (chord.primary || chord.alt) return true;
    return chord.is_named && (chord.named == N::F7 || chord.named == N::F11);
}

std::optional<Id> Keymap::ran(const Chord& pressed) const {
    if (!runnable(pressed)) return std::nullopt;
    // When two rows hold the same chord, the earlier one in the table wins.
    for (const Command& row : COMMANDS) {
        const std::span<const Chord> held = chords_of(*this, row);
        if (std::ranges::find(held, pressed) != held.end()) return row.id;
    }
    // No row holds the chord here, so the digits are left for tags: Ctrl+3 matches at n = 2 and
    // gives `Id::tag(2)`.
    for (std::uint32_t n = 0; n < 9; ++n) {
        const Chord digit = digit_chord(n);
        if (pressed == digit) {
            if (bound(*this, digit)) return std::nullopt;
            return Id::tag(n);
        }
    }
    return std::nullopt;
}

Keymap Keymap::from_saved(const std::map<std::string, std::vector<std::string>>& keys) {
    Keymap map;
    for (const Command& row : COMMANDS) {
        const std::string name = row.id.text_name();
        const auto found = keys.find(name);
        if (found == keys.end()) continue;
        std::vector<Chord> chords;
        for (const std::string& text : found->second) {
            std::optional<Chord> parsed = Chord::parse(text);
            // A text that does not parse is dropped alone. If none is left, the entry is still
            // added with an empty list, and the command has no chord.
            if (!parsed) continue;
            if (!runnable(*parsed)) {
                const std::string line = "The key \"" + text + "\" of " + name +
                                         " has neither Ctrl nor Alt; it is kept but never runs, "
                                         "so that typing keeps the key\n";
                std::fputs(line.c_str(), stderr);
            }
            chords.push_back(*parsed);
        }
        // Kept even when it equals the defaults, as saved.
        map.entries_.push_back(Entry{row.id, std::move(chords)});
    }
    return map;
}

// An entry with no chords is written as an empty list, so an unbound command stays unbound after
// loading.
std::map<std::string, std::vector<std::string>> Keymap::saved() const {
    std::map<std::string, std::vector<std::string>> keys;
    for (const Entry& entry : entries_) {
        std::vector<std::string> texts;
        texts.reserve(entry.chords.size());
        for (const Chord& chord : entry.chords) texts.push_back(chord.text());
        keys.insert_or_assign(entry.id.text_name(), std::move(texts));
    }
    return keys;
}

std::optional<Chord> pressed(const draw::edit::Key& key, bool shift, bool ctrl, bool alt,
                             bool altgr) {
    Chord made;
    if (const N* named = key.named()) {
        made = Chord::of(*named);
    } else {
        if (altgr) return std::nullopt;
        const std::string& text = *key.text();
        std::size_t at = 0;
        const std::optional<char32_t> c = base::unicode::next_utf8(text, at);
        if (!c || at != text.size()) return std::nullopt;
        char32_t character = *c;
        // Letters are lowered without touching `shift`, so a capital typed under Caps Lock does
        // not add Shift to the chord.
        if (character >= U'A' && character <= U'Z') {
            character = character - U'A' + U'a';
        } else if (const auto found = std::ranges::find(SHIFTED, character,
                                                        &std::pair<char32_t, char32_t>::first);
                   found != SHIFTED.end()) {
            // A shifted symbol implies Shift whatever the flag says: Ctrl with '+' becomes
            // Ctrl+Shift+=, the form the table's rows are written in.
            character = found->second;
            shift = true;
        }
        made = Chord::of(character);
    }
    made.shift = shift;
    made.alt = alt;
    made.primary = ctrl;
    return made;
}

std::optional<Chord> tag_chord(std::uint32_t n) {
    if (n > 8) return std::nullopt;
    const Chord digit = digit_chord(n);
    // `bound` reads the map without locking. It must stay so, as a thread may not lock a
    // `shared_mutex` it already holds.
    std::shared_lock hold(KEYMAP.lock);
    if (bound(KEYMAP.map, digit)) return std::nullopt;
    return digit;
}

std::string shortcut(Id id) {
    // Tags have no rows, so `chords` could fail on them; `tag_chord` takes the lock itself and is
    // called before any is held here.
    if (id.kind == Kind::Tag) {
        const std::optional<Chord> chord = tag_chord(id.index());
        return chord ? chord->label() : std::string();
    }
    std::vector<Chord> chords;
    {
        std::shared_lock hold(KEYMAP.lock);
        const std::span<const Chord> held = KEYMAP.map.chords(id);
        // Copied because the span may point into the shared map, which can be replaced once the
        // lock is gone; the label is built after that.
        chords.assign(held.begin(), held.end());
    }
    return chords.empty() ? std::string() : chords.front().label();
}

}  // namespace quillmere::commands
