#pragma once

// Whole-file copies of a section, for copying it into a folder of this or another notebook and
// for moving it to another notebook. A copy is taken from the section file, or from the replica
// when edits are still queued, and always rewritten whole: the copy gets identities of its own,
// so it never shares a cache or a table entry with its source. It is placed through a hidden
// temporary (".name.one.<random>.quillmere", never a ".one") that takes its free name by a
// rename refusing an existing target.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "notebook/replica.hpp"
#include "notebook/session/storage.hpp"

namespace notebook::session {

// How many names the free-name searches of the bin and of copies try before giving up with
// AlreadyExists: a back end that refuses every name must not keep them turning.
inline constexpr std::size_t FREE_NAME_TRIES = 1000;

struct SectionCopy {
    Bytes image;
    // The source file's state the copy reflects: a later move of the source away uses it to
    // refuse when the file changed in between.
    Stamp stamp;
};

// Takes a copy of the section at `path` on `storage`, whose open replica is `replica`. Queued
// edits are included when the cache's base is the current file, and refused as still syncing
// otherwise.
[[nodiscard]] Result<SectionCopy> copied(Storage& storage, std::string_view path,
                                         const Replica& replica);

// A copy of the section file at `path` as it is, for a section without queued edits; `key` is the
// key of an unlocked protected section.
[[nodiscard]] Result<SectionCopy> file_copy(Storage& storage, std::string_view path,
                                            const notebook::Key* key);

// Removes a section's cache once its section has been copied away, only when nothing would be
// lost: no queued edits, the base is the very file that was copied (`copied`), and nothing in the
// published side folder. Whether it was removed.
bool remove_if_spent(const std::filesystem::path& cache, const Stamp& copied);

// Whether a failure says the target name is taken.
bool name_taken(const Error& error);

// The k-th name a copy of `stem` tries in its folder: "stem.one", then "stem 2.one", ...
std::string copy_name(std::string_view stem, std::size_t k);
// A section's name without a final ".one" (any letter case).
std::string_view copy_stem(std::string_view name);

}  // namespace notebook::session
