#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <set>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/document/format.hpp"
#include "onestore/page/page.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"

namespace onestore::page {

// The paragraphs of one outline or table cell, flattened in document order, and the children it
// holds that the page model does not represent.
struct Paragraphs {
    std::vector<PageParagraph> paragraphs;
    std::vector<Unsupported> unsupported;

    friend bool operator==(const Paragraphs&, const Paragraphs&) = default;
};

// The list, note-tag and style definitions of a page, by identity.
using Definitions = std::map<ExGuid, Definition>;

// Every identity one read of a page has met, so that no stored object is read twice.
using Visited = std::set<ExGuid>;

// Tables inside table cells may nest this many levels.
inline constexpr std::uint64_t MAX_TABLE_DEPTH = 64;

// Reads the element children of `parent` (an outline or a table cell) under the format it hands
// down. `depth` counts the tables around `parent`. Definitions that the paragraphs name are added
// to `definitions`, and every object met to `visited`; on failure both may hold part of the read.
std::expected<Paragraphs, store::Error> read_paragraphs(const document::Revision& revision,
                                                        const document::Element& parent,
                                                        const document::Format& context,
                                                        Definitions& definitions, Visited& visited,
                                                        std::uint64_t depth);

// Records the list definition (`list`) or note-tag definition `id` in `definitions`, replacing
// what was there.
std::expected<void, store::Error> define(const Elements& elements, const ExGuid& id, bool list,
                                         Definitions& definitions);

}  // namespace onestore::page
