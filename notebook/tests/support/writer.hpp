#pragma once

// An operation writer for tests whose edits have to reach the section's revisions: page
// operations go through the program's writer, and page creations, page moves and page
// deletions, which that writer does not take yet, through the same page-list changes it will
// call. Any other section operation is refused.

#include "notebook/section_thread/thread.hpp"

namespace notebook::testing {

class SectionWriter final : public section_thread::Applier {
  public:
    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const override;
};

}  // namespace notebook::testing
