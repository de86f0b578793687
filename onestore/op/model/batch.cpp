// Operations applied one after another, with typing taken in whole words at a time.

#include <cstdint>

#include "onestore/op/model/model.hpp"
#include "onestore/page/text/text.hpp"

namespace onestore::op::model {
namespace {

// An insertion: a text operation whose range is empty.
const PageOp::Text* insertion(const PageOp& op) {
    const auto* text = std::get_if<PageOp::Text>(&op.value);
    return text != nullptr && text->range.start == text->range.end ? text : nullptr;
}

}  // namespace

std::expected<void, store::Error> apply_all(page::Page& page, std::span<const PageOp> ops) {
    for (std::size_t i = 0; i < ops.size();) {
        // Insertions that each start where the one before ended are one insertion of their joined
        // texts: what each takes of its format and the title it leaves come out the same, and a
        // key at a time would copy the paragraph once per key.
        std::size_t next = i + 1;
        if (const auto* first = insertion(ops[i])) {
            PageOp::Text joined = *first;
            std::uint64_t end = first->range.start + page::text::utf16_length(first->with);
            while (next < ops.size()) {
                const auto* more = insertion(ops[next]);
                if (more == nullptr || more->text != first->text || more->range.start != end) break;
                joined.with += more->with;
                end += page::text::utf16_length(more->with);
                ++next;
            }
            if (next > i + 1) {
                if (auto done = apply(page, PageOp{std::move(joined)}); !done) return done;
                i = next;
                continue;
            }
        }
        if (auto done = apply(page, ops[i]); !done) return done;
        i = next;
    }
    return {};
}

}  // namespace onestore::op::model
