#pragma once

// The command table: one row per command id except the tag ids, with its label and default
// chords. Row order carries meaning: key dispatch tries rows in order, and the group headings
// each start at a row.

#include <array>
#include <span>
#include <string_view>

#include "quillmere/commands/chord.hpp"
#include "quillmere/commands/id.hpp"

namespace quillmere::commands {

struct Command {
    Id id;
    std::string_view label;
    Chords mac;
    Chords windows;

    // The defaults in force here.
    constexpr std::span<const Chord> defaults() const { return windows.view(); }
};

inline constexpr std::size_t COMMAND_COUNT = 118;
extern const std::array<Command, COMMAND_COUNT> COMMANDS;

// A heading and the id of the row its run begins at.
struct Group {
    std::string_view heading;
    Id first;
};
extern const std::array<Group, 9> GROUPS;

// The row of `id`; a `Tag` id has none, and asking for it ends the program.
const Command& command(Id id);
// The position of `id`'s row; none for a `Tag` id.
std::optional<std::size_t> row_of(Id id);
// The heading of the group `id`'s row stands in ("Tags" for a `Tag` id).
std::string_view group_of(Id id);

}  // namespace quillmere::commands
