#pragma once

// A theme's styles as operations: one `Restyle` for every named paragraph style of a page that the
// theme defines differently, moving its paragraphs to the theme's definition. The page is only
// read; applying the operations in order is the theme change.

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op {

// A theme's paragraph styles by name, names compared byte for byte.
using StyleSheet = std::map<std::string, page::Definition>;

// Where new identities come from.
using IdentitySource = std::function<std::expected<revisions::ExGuid, page::text::EditError>()>;

// The operations, in the order of the page definitions they restyle; styles of one name all move
// to one identity: one already chosen for the name, else that of a page definition equal to the
// theme's, else a new one. Refuses with "System random source failed" when no new identity can be
// drawn.
[[nodiscard]] std::expected<std::vector<PageOp>, store::Error> restyle(const page::Page& page,
                                                                       const StyleSheet& sheet);
// The same with identities drawn from `fresh`.
[[nodiscard]] std::expected<std::vector<PageOp>, store::Error> restyle(const page::Page& page,
                                                                       const StyleSheet& sheet,
                                                                       const IdentitySource& fresh);

}  // namespace onestore::op
