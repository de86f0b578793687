// The split and join arms: the operation's own checks, then the store-level builders of
// onestore/paragraph in the write frame, so that a refused split or join changes nothing.

#include <algorithm>
#include <map>

#include "onestore/op/apply/marks.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/paragraph/split_join.hpp"

namespace onestore::op::apply {

Result Writer::split(const PageOp::Split& op) {
    if (auto found = target(op.text); !found) return found;
    // The new objects take these identities; one named twice would overwrite another.
    std::vector<ExGuid> named{op.paragraph, op.right};
    named.insert(named.end(), op.lists.begin(), op.lists.end());
    // A join's undo brings its right paragraph back under the identities the join took away.
    std::map<ExGuid, std::uint32_t> kinds{{op.right, insertion::RICH_TEXT_JCID},
                                          {op.paragraph, PARAGRAPH_JCID}};
    for (const ExGuid& list : op.lists) kinds.emplace(list, LIST_NODE_JCID);
    for (auto id = named.begin(); id != named.end(); ++id) {
        if (auto unused = free(*id, kind_of(kinds, *id)); !unused) return unused;
        if (std::find(named.begin(), id, *id) != id) {
            return std::unexpected(OpError::duplicate_identity(*id));
        }
    }
    auto request = paragraph::ParagraphSplit::create(op.text, op.at, author);
    if (!request) return store_refusal(request.error());
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto changes = request->changes_as(view, op.paragraph, op.right, op.lists);
        if (!changes) return store_refusal(changes.error());
        return std::move(*changes);
    });
}

Result Writer::join(const PageOp::Join& op) {
    if (auto found = target(op.left); !found) return found;
    if (auto found = target(op.right); !found) return found;
    auto request = paragraph::ParagraphJoin::create(op.left, op.right, author);
    if (!request) return store_refusal(request.error());
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto changes = request->changes(view);
        if (!changes) return store_refusal(changes.error());
        return std::move(*changes);
    });
}

}  // namespace onestore::op::apply
