#include "onestore/section/internal.hpp"

#include <memory>
#include <set>
#include <utility>

namespace onestore::section::detail {

Stored shown(const store::Store& store, const write::LiveRevision& live) {
    auto resolved = std::make_shared<objects::ResolvedRevision>(
        objects::ResolvedRevision{store, live.roots, live.objects});
    // Both maps are sorted by identity, and every counted object is held: one walk through both
    // instead of a search per object, which a keystroke on a long page pays for every object.
    auto count = live.counts.begin();
    for (auto& [id, object] : resolved->objects) {
        while (count != live.counts.end() && count->first < id) ++count;
        object.ref_count = count != live.counts.end() && count->first == id ? count->second : 0;
    }
    return Stored{live.depth, std::move(resolved)};
}

std::expected<write::Declarations, store::Error> declarations(const write::Edits& prepared,
                                                              write::ByteStore& bytes) {
    write::Declarations out;
    for (const auto& [id, edit] : prepared) {
        if (write::is_file_data_jcid(edit.jcid)) {
            if (auto checked = write::file_declaration(edit.data); !checked) {
                return std::unexpected(checked.error());
            }
        }
        auto object = write::declaration(edit, bytes);
        if (!object) return std::unexpected(object.error());
        out.emplace_back(id, std::move(*object));
    }
    return out;
}

std::expected<void, store::Error> settle(write::LiveRevision& live, const write::Commit& commit) {
    if (!commit.full) return live.settle(commit.declared);
    std::set<ExGuid> all;
    for (const auto& [id, object] : live.objects) all.insert(all.end(), id);
    return live.settle(all);
}

}  // namespace onestore::section::detail
