#pragma once

// Section-colour edits for the section thread's tests, standing in for the operation writer and
// the JSON forms of the edit records, which arrive later: the applier writes a `SectionOp::Color`
// into the section node of the root space as a real in-memory revision, and the codec stores
// colour edits as JSON that any process reads back.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "notebook/working/thread.hpp"

namespace notebook::testing {

// An edit of one `SectionOp::Color` operation made at `at` (`notebook::now` when 0).
onestore::op::Edit color_edit(std::optional<std::uint32_t> color, std::uint64_t at = 0);

// The section colour the section node holds now; none when it holds none or cannot be read.
std::optional<std::uint32_t> section_color(const onestore::section::Section& section);
// The colour of a section file's image.
std::optional<std::uint32_t> image_color(std::vector<std::uint8_t> image);

// The colour a refused edit asks for: refused as unsupported, leaving the section untouched.
inline constexpr std::uint32_t REFUSED_COLOR = 0xBADC0105;
// The colour an edit that fails part-way asks for: written, then reported as `Failed`.
inline constexpr std::uint32_t BROKEN_COLOR = 0xDEADC010;

class ColorApplier final : public working::Applier {
  public:
    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const override;
};

// Colour edits as {"at":N,"ops":[{"Section":{"Color":C}}]} (C null for no colour).
class ColorCodec final : public queue::Codec {
  public:
    [[nodiscard]] std::expected<::base::crypto::SecretBytes, onestore::json::Error> write(
        const onestore::op::Edit& edit) const override;
    [[nodiscard]] std::expected<onestore::op::Edit, onestore::json::Error> read(
        std::span<const std::uint8_t> text) const override;
};

// The colour codec and applier, no rebuild.
working::Services color_services();

// The smallest real section, which takes a colour.
const std::vector<std::uint8_t>& small_section();

// A version-16 cache at `path` holding `image` as its base image, opened and switched to WAL as
// a section holds it.
Connection cache_with_base(const std::filesystem::path& path, const std::vector<std::uint8_t>& image);

}  // namespace notebook::testing
