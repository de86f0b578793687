#pragma once

// Copying a page with fresh identities (`Page::copy_with`): the page passes through its JSON
// value tree, where every field that holds an identity is rewritten through one map per copy, and
// is read back. Texts that only spell an identity (a paragraph's text, a file name, a link) are
// user data and cross unchanged; bare GUIDs cross unchanged; payloads cross as Base64 into new
// buffers, so the copy shares no buffer with its source.

#include <functional>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "onestore/page/page.hpp"
#include "onestore/page/text/identity.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::page {

struct CopyError {
    enum class Kind { NotSerializable, Unsupported, Random, NotDeserializable, OutlineGroups };

    Kind kind = Kind::NotSerializable;

    // "Page is not serializable", "Content outside the page model cannot be copied",
    // "System random source failed", "Page copy does not deserialize",
    // "Outline groups cannot be copied".
    std::string_view message() const;

    friend bool operator==(const CopyError&, const CopyError&) = default;
};

std::ostream& operator<<(std::ostream& out, const CopyError& error);

// Where a copy draws its identities and its page GUID; `Page::copy_with` uses the process's
// identity generator and the system random source.
struct CopySources {
    std::function<std::expected<ExGuid, text::EditError>()> identity = text::new_id;
    write::RandomSource guid = write::system_random();
};

[[nodiscard]] std::expected<Page, CopyError> copy_with(const Page& page, std::vector<ExGuid>& ids,
                                                       const CopySources& sources);

// Whether the paragraphs' levels follow their parent links with no outline group between: no
// group held one of them (`grouped` is empty), at least 1 without a parent, not below the
// parent's level under it, 0 for a parent outside the list; also inside every table cell.
bool levels_hold(const std::vector<PageParagraph>& paragraphs, std::span<const ExGuid> grouped);

}  // namespace onestore::page
