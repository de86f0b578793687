#pragma once

// An operation writer for tests that look at what the section thread hands it: it keeps every
// edit with its author, and takes each one without changing the section or refuses each one.

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "notebook/section_thread/thread.hpp"

namespace notebook::testing {

class RecordingApplier final : public section_thread::Applier {
  public:
    enum class Answer { Take, Refuse };
    explicit RecordingApplier(Answer answer = Answer::Take) : answer_(answer) {}

    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const override;

    // Every edit given so far, with its author, in order.
    std::vector<std::pair<std::string, onestore::op::Edit>> seen() const;

  private:
    Answer answer_;
    mutable std::mutex lock_;
    mutable std::vector<std::pair<std::string, onestore::op::Edit>> seen_;
};

}  // namespace notebook::testing
