#pragma once

// The operation writer a section thread writes its edits with. Every section has one: by default
// the store's own (`onestore::op::apply::apply`), which is what the program runs; tests that look
// at what the thread hands its writer give another.

#include <expected>
#include <memory>
#include <string_view>
#include <type_traits>

#include "base/invariant/invariant.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/section/section.hpp"

namespace notebook::section_thread {

// Writes an edit's operations into the in-memory section as new revisions stamped with the author
// and the edit's time (the operation writer). A refusal of kind `Failed` means it failed part-way
// and the section can no longer be trusted.
class Applier {
  public:
    virtual ~Applier() = default;
    [[nodiscard]] virtual std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const = 0;
};

// The store's operation writer: every stamp at the edit's time, new identities from the system's
// random source; anything refused but `Failed` leaves the section as it was.
class OperationWriter final : public Applier {
  public:
    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const override;
};

// An operation writer that is always there: the store's own unless another is given. No null
// pointer converts to one, and it has no moved-from state (a move copies).
class Writer {
  public:
    Writer();
    Writer(const Writer&) = default;
    Writer& operator=(const Writer&) = default;
    template <class T>
    requires std::is_base_of_v<Applier, T> Writer(std::shared_ptr<T> applier)
        : applier_(std::move(applier)) {
        quillmere_invariant(applier_ != nullptr, "A section's operation writer is given");
    }
    Writer(std::nullptr_t) = delete;

    const Applier& operator*() const { return *applier_; }
    const Applier* operator->() const { return applier_.get(); }

  private:
    std::shared_ptr<const Applier> applier_;
};

}  // namespace notebook::section_thread
