#include "notebook/discover/held.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

#include <set>

namespace notebook::discover {

namespace {

using onestore::section::ReadOnly;
using onestore::store::Error;
using onestore::store::ModelKind;
using onestore::store::EditKind;

// A section colour of all ones means none.
constexpr std::uint32_t NO_COLOR = 0xFFFFFFFF;

[[nodiscard]] std::expected<Held, Error> section(const ReadOnly& file) {
    RETURN_IF_ERROR(file.validate());
    RETURN_IF_ERROR(file.pages());
    Held::Section out;
    ASSIGN_OR_RETURN(auto document, file.identity());
    out.document = document;
    ASSIGN_OR_RETURN(auto metadata, file.section_metadata());
    out.name = std::move(metadata.name);
    if (metadata.color && *metadata.color != NO_COLOR) out.color = metadata.color;
    return Held{std::move(out)};
}

[[nodiscard]] std::expected<Held, Error> table(const ReadOnly& file) {
    RETURN_IF_ERROR(file.validate());
    ASSIGN_OR_RETURN(auto stored, file.stored_table());
    Held::Toc out;
    out.color = stored.color;
    std::set<Identity> seen;
    for (const auto& entry : stored.entries) {
        if (!entry.found || !entry.identity || !entry.order) {
            return std::unexpected(Error{EditKind::IncompleteTocReference, 0});
        }
        if ((entry.filename && !component(*entry.filename)) ||
            !seen.insert(*entry.identity).second) {
            return std::unexpected(Error{EditKind::InvalidTocReference, 0});
        }
        out.unresolved.push_back(TocReference{entry.filename, *entry.identity, *entry.order});
    }
    return Held{std::move(out)};
}

}  // namespace

std::expected<Held, Error> held(const ReadOnly& file, bool toc) {
    ASSIGN_OR_RETURN(auto root, file.root_state());
    if (!root.present) {
        // OneNote writes the table of a new section group, and a notebook's first section, before
        // they hold anything: a single object space without a revision. That is an empty table
        // or section, not a damaged one.
        if (!root.unwritten) {
            return std::unexpected(Error{ModelKind::ObjectSpaceHasNoActiveRevision, 0});
        }
        if (toc) return Held{Held::Toc{}};
        return section(file);
    }
    if (toc) return table(file);
    if (root.encrypted) return Held{Held::Locked{}};
    return section(file);
}

bool locked(const ReadOnly& file) {
    auto root = file.root_state();
    return root && root->present && root->encrypted;
}

}  // namespace notebook::discover
