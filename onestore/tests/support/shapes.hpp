#pragma once

// Real shapes that the writer and the section must carry as the reader takes them: a file as it
// was before its first revision, and the reader's section whose objects reference objects no
// revision declares.

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/section/section.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::testing {

// A fixture file's bytes, by its path under the fixtures folder ("real/no-file-data.one").
std::vector<std::uint8_t> fixture(const std::string& relative);

// The file as it was after its first two transactions: its one object space declared, no
// revision yet. A section's hashed chunk list came later, so it goes too.
std::vector<std::uint8_t> before_first_revision(std::vector<std::uint8_t> bytes, bool section);

// "real/no-file-data.one" before its first revision: the shape of a notebook's first section
// that OneNote created and never wrote a page into.
std::vector<std::uint8_t> placeholder_section();

// A section in the older store encoding: a section's header with the contents' reader version,
// as OneNote 2007 wrote them; its body is left as it was.
std::vector<std::uint8_t> in_older_encoding(std::vector<std::uint8_t> bytes);

// The first half of a file, as a copy cut short leaves it.
std::vector<std::uint8_t> truncated(std::vector<std::uint8_t> bytes);

// A section of one page whose objects reference `NOWHERE`, an identity no revision declares, as
// real files do: the page lists it among its children before its outline, and the first text's
// run formats name it twice before the style. A reference-count override names it too.
namespace undeclared {
extern const revisions::ExGuid PAGE_SPACE;
extern const revisions::ExGuid PAGE;        // children: NOWHERE, OUTLINE
extern const revisions::ExGuid TEXT;        // "Hello", runs formatted by NOWHERE, NOWHERE, STYLE
extern const revisions::ExGuid OTHER_TEXT;  // "World", in a paragraph of its own
extern const revisions::ExGuid STYLE;
extern const revisions::ExGuid NOWHERE;
inline constexpr std::uint32_t TEXT_UNICODE = store::property::RICH_EDIT_TEXT_UNICODE;
std::vector<std::uint8_t> section();
// Declares NOWHERE in the open `section` as a paragraph style named `name` (a read-only object of
// its own, not folded into STYLE), which the references that named it then reach; as
// `apply_changes` answers.
[[nodiscard]] std::expected<bool, store::Error> declare_nowhere(section::Section& section,
                                                                const std::string& name);
}  // namespace undeclared

}  // namespace onestore::testing
