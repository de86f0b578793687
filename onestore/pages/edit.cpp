/*
 * Builds page edits from checked arguments and renders them as text for debugging. Both factories
 * end in move_to, which draws the edit's identity and applies the checks; a level change is a move
 * with the position Keep. The stream operators print what the debug methods return.
 */
#include "onestore/pages/edit.hpp"

#include "base/result/try.hpp"
#include "onestore/page/link/link.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::pages {

namespace {

bool all_zero(const Guid& guid) {
    return guid == Guid{};
}

using store::fail;

}  // namespace

std::expected<PageEdit, store::Error> PageEdit::move_to(const ExGuid& space,
                                                        const PagePosition& position,
                                                        std::uint32_t level,
                                                        const write::RandomSource& random) {
    // The identity is drawn first, so a failing source is reported whatever else is wrong.
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
    // Only the GUID half of the space is tested; its number is not looked at.
    if (level < 1 || level > 3 || all_zero(space.guid)) {
        return fail(store::EditKind::PageEditNeedsSpaceAndLevel);
    }
    // Keep has no anchor and skips this check. Before without an anchor means the end of the
    // section and passes too. A page cannot serve as its own anchor, since it would have to stand
    // before itself.
    if (const auto* before = std::get_if<PagePosition::Before>(&position.value)) {
        if (before->anchor && (all_zero(before->anchor->guid) || *before->anchor == space)) {
            return fail(store::EditKind::PageEditNeedsOtherAnchor);
        }
    }
    return PageEdit{guid, space, level, position};
}

std::expected<PageEdit, store::Error> PageEdit::set_level(const ExGuid& space, std::uint32_t level,
                                                          const write::RandomSource& random) {
    return move_to(space, PagePosition{PagePosition::Keep{}}, level, random);
}

std::string PagePosition::debug() const {
    if (std::holds_alternative<Keep>(value)) return "Keep";
    const auto& anchor = std::get<Before>(value).anchor;
    // Before(None) is spelled out so that a move to the end stays distinct from Keep.
    return anchor ? "Before(Some(" + anchor->to_string() + "))" : "Before(None)";
}

std::string PageEdit::debug() const {
    return "PageEdit { guid: " + page::link::guid_text(guid) + ", space: " + space.to_string() +
           ", level: " + std::to_string(level) + ", position: " + position.debug() + " }";
}

std::ostream& operator<<(std::ostream& out, const PagePosition& position) {
    return out << position.debug();
}

std::ostream& operator<<(std::ostream& out, const PageEdit& edit) {
    return out << edit.debug();
}

}  // namespace onestore::pages
