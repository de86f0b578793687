#pragma once

// Section-colour edits for the section thread's tests. They go through the store's operation
// writer and the queue's JSON like any edit; only the two fault colours below need a writer that
// wraps the store's one, for the refusals and half-made failures real data does not give on cue.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "notebook/section_thread/thread.hpp"

namespace notebook::testing {

// An edit of one `SectionOp::Color` operation made at `at` (`notebook::now` when 0).
onestore::op::Edit color_edit(std::optional<std::uint32_t> color, std::uint64_t at = 0);

// The section colour the section's metadata object holds now (0xFFFFFFFF once cleared, as the
// writer stores "no colour"); none when it holds none or cannot be read.
std::optional<std::uint32_t> section_color(const onestore::section::Section& section);
// The colour of a section file's image.
std::optional<std::uint32_t> image_color(std::vector<std::uint8_t> image);

// The colour a refused edit asks for: refused as unsupported, leaving the section untouched.
inline constexpr std::uint32_t REFUSED_COLOR = 0xBADC0105;
// The colour an edit that fails part-way asks for: written, then reported as `Failed`.
inline constexpr std::uint32_t BROKEN_COLOR = 0xDEADC010;

// The store's operation writer with the two fault colours above injected; every other edit is
// the store writer's own result.
class FaultingWriter final : public section_thread::Applier {
  public:
    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const override;
};

// The default services with the faulting writer, no rebuild.
section_thread::Services faulting_services();

// The smallest real section, which takes a colour.
const std::vector<std::uint8_t>& small_section();

// A version-16 cache at `path` holding `image` as its base image, opened and switched to WAL as
// a section holds it.
Connection cache_with_base(const std::filesystem::path& path, const std::vector<std::uint8_t>& image);

}  // namespace notebook::testing
