#pragma once

// The one entry through which an edit becomes new live revisions of an open section: the author
// checked, every stamp taken at the edit's time, each operation written, the recording lists and
// table cells of the touched pages checked, and a refused edit rolled back where it could have
// stopped half-way.

#include <expected>
#include <string_view>

#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/section/section.hpp"
#include "onestore/write/fresh.hpp"

namespace onestore::op::apply {

// Applies `edit` to the live revisions of `section` as `author`, new identities and stamps drawn
// from `random`. Any refusal but `Failed` leaves the section as it was; `Failed` means it has to
// be reopened.
[[nodiscard]] std::expected<void, OpError> apply(
    section::Section& section, std::string_view author, const Edit& edit,
    const write::RandomSource& random = write::system_random());

// Whether `edit` runs under the rollback journal: everything that may stop after a first write.
bool journaled(const Edit& edit);

}  // namespace onestore::op::apply
