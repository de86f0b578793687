/*
 * Records each edit before answering, so refused ones are kept too. One lock covers recording and
 * reading, and `seen` returns a copy that later edits do not change.
 */
#include "notebook/tests/support/recording.hpp"

namespace notebook::testing {

std::expected<void, onestore::op::OpError> RecordingApplier::apply(
    onestore::section::Section&, std::string_view author, const onestore::op::Edit& edit) const {
    std::lock_guard guard(lock_);
    // The author is copied because a view does not keep its text alive.
    seen_.emplace_back(std::string(author), edit);
    if (answer_ == Answer::Refuse) {
        return std::unexpected(onestore::op::OpError::unsupported("recorded"));
    }
    return {};
}

std::vector<std::pair<std::string, onestore::op::Edit>> RecordingApplier::seen() const {
    std::lock_guard guard(lock_);
    return seen_;
}

}  // namespace notebook::testing
