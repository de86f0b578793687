#pragma once

// The key map: the user's departures from the command table's default chords, the process-wide
// map in force (`KEYMAP`), and how a key press becomes a chord and a chord a command.

#include <map>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "quillmere/commands/chord.hpp"
#include "quillmere/commands/id.hpp"
#include "quillmere/commands/table.hpp"

namespace quillmere::commands {

class Keymap {
  public:
    struct Entry {
        Id id;
        // In the order tried; empty: the command has no chord.
        std::vector<Chord> chords;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Replaces the map in force.
    static void install(Keymap map);
    // A copy of the map in force.
    static Keymap current();

    // The entry's chords when there is one, else the row's defaults. Never asked for a `Tag` id
    // without an entry.
    std::span<const Chord> chords(Id id) const;
    // New chords for `id`; chords equal to the defaults put it back on them.
    void set(Id id, std::vector<Chord> chords);
    bool customized(Id id) const;
    // The command `pressed` runs: the first row whose chords hold it, else a note tag's Ctrl+1 to
    // Ctrl+9 unless a row holds that chord. A chord without Ctrl or Alt runs nothing: it would
    // take a key from typing.
    std::optional<Id> ran(const Chord& pressed) const;

    // The map the settings entry "keys" describes: per row, the chord texts that parse; names that
    // name no row are passed over. Each chord that can never run (no Ctrl or Alt, F7 and F11
    // aside) is named on standard error.
    static Keymap from_saved(const std::map<std::string, std::vector<std::string>>& keys);
    // The settings entry "keys" of this map.
    std::map<std::string, std::vector<std::string>> saved() const;

    std::span<const Entry> entries() const { return entries_; }
    friend bool operator==(const Keymap&, const Keymap&) = default;

  private:
    std::vector<Entry> entries_;
};

// The map in force, behind its reader-writer lock; only `Keymap::install` writes it.
struct Installed {
    mutable std::shared_mutex lock;
    Keymap map;
};
extern Installed KEYMAP;

// Whether a saved chord may run from a press: it holds Ctrl or Alt, or is a function key.
bool runnable(const Chord& chord);

// The chord of a key press: a named key, or a key's one character brought to its unshifted US
// form. Text typed under AltGr gives none: it is text, not a shortcut.
std::optional<Chord> pressed(const draw::edit::Key& key, bool shift, bool ctrl, bool alt,
                             bool altgr = false);
// The chord that applies note tag `n` (Ctrl+1 to Ctrl+9) in `KEYMAP`; none past the ninth tag or
// when a row holds that chord.
std::optional<Chord> tag_chord(std::uint32_t n);
// The display text of the first chord of `id` in `KEYMAP`, or an empty text.
std::string shortcut(Id id);

}  // namespace quillmere::commands
