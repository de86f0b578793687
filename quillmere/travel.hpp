#pragma once

// Finding a visit of a pane's trail among the notebooks open now (Back and Forward are
// State's, in travel.cpp).

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "quillmere/library/library.hpp"
#include "quillmere/navigation/trail.hpp"
#include "onestore/section/section.hpp"

namespace quillmere::navigation {

// The section the focused pane shows: its key and its pages.
struct Shown {
    std::string key;
    std::span<const onestore::section::PageEntry> pages;
};

// The visit's notebook among `libraries`, its section by file identity (the notebook folder
// first, then breadth first), in or out of the recycle bin as it was; when `shown` is that
// section, it must still list the page. Sections not shown are taken on trust, as no search
// index says otherwise.
std::optional<Resolved> resolve(std::span<const std::shared_ptr<library::Library>> libraries,
                                const std::optional<Shown>& shown, const Visit& visit);

}  // namespace quillmere::navigation
