/*
 * Compares the named styles of a page with a theme and collects one `Restyle` for each that
 * differs. The shorter overload only supplies `page::text::new_id` as the identity source; the
 * longer one does the work.
 */
#include "onestore/op/restyle.hpp"

#include <variant>

#include "onestore/page/text/identity.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::op {

std::expected<std::vector<PageOp>, store::Error> restyle(const page::Page& page,
                                                         const StyleSheet& sheet) {
    return restyle(page, sheet, [] { return page::text::new_id(); });
}

std::expected<std::vector<PageOp>, store::Error> restyle(const page::Page& page,
                                                         const StyleSheet& sheet,
                                                         const IdentitySource& fresh) {
    std::vector<PageOp> ops;
    // Target identity per style name. The page is not changed here, so the scan below would never
    // find a freshly drawn identity; without this map, two differing definitions of one name would
    // each draw their own.
    std::map<std::string, revisions::ExGuid> chosen;
    for (const auto& [id, definition] : page.definitions) {
        const auto* style = std::get_if<document::Kind::Style>(&definition.kind.value);
        if (style == nullptr || !style->name) continue;
        const std::string& name = *style->name;
        const auto theme = sheet.find(name);
        if (theme == sheet.end() || definition == theme->second) continue;

        auto target = chosen.find(name);
        if (target == chosen.end()) {
            std::optional<revisions::ExGuid> into;
            // An equal definition already on the page is reused whatever its name field or
            // identity source, and the first one met wins. `fresh` is called only when this finds
            // nothing.
            for (const auto& [other, held] : page.definitions) {
                if (held == theme->second) {
                    into = other;
                    break;
                }
            }
            if (!into) {
                auto drawn = fresh();
                if (!drawn) {
                    return std::unexpected(
                        store::Error{store::FormatKind::SystemRandomSourceFailed, 0});
                }
                into = *drawn;
            }
            target = chosen.emplace(name, *into).first;
        }
        ops.push_back(PageOp{PageOp::Restyle{id, target->second, theme->second}});
    }
    return ops;
}

}  // namespace onestore::op
