#pragma once

// Which stored pages changed and who changed them, and where "Next Unread" goes. Detection runs
// on jobs over section images; the walk runs on the UI thread over what the read state holds.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quillmere/unread/reads.hpp"

namespace quillmere::unread {

// The user's two names: the author written into the user's edits and the system's user name.
struct Names {
    std::string author;
    std::string system;
};

// Whether `author` is the user: trimmed, compared with each trimmed name ignoring ASCII case; an
// empty author never is.
bool me(const std::optional<std::string>& author, const Names& names);

// One change record per stored page of `image`, in stored order (only the pages in `only` when
// given); none when the image cannot be read.
std::vector<Change> changes(std::span<const std::uint8_t> image, const Names& names,
                            const std::optional<std::set<ExGuid>>& only = std::nullopt);

// A section as "Next Unread" walks them: its path and its unread set (none without an identity,
// hidden marks or a record).
struct Walked {
    std::string path;
    const std::set<ExGuid>* unread = nullptr;
};

struct Next {
    // The section to show it in (the shown one included), and the page.
    std::string path;
    ExGuid page;
    friend bool operator==(const Next&, const Next&) = default;
};

// Where "Next Unread" goes from page `current` of the section `shown` (listing `pages`, unread
// `here`): a later unread page of it in list order, else the first section after it, wrapping
// around to the shown one, with unread pages, at its first unread page in identity order.
std::optional<Next> next_unread(std::string_view shown, std::span<const ExGuid> pages,
                                const std::optional<ExGuid>& current, const std::set<ExGuid>& here,
                                std::span<const Walked> sections);

}  // namespace quillmere::unread
