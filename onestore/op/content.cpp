/*
 * Builds two stored forms from plain values: the text that names a payload by its GUID and the
 * byte array of measurements. Neither function keeps state.
 */
#include "onestore/op/content.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace onestore::op::content {

std::string payload_reference(const revisions::Guid& guid) {
    // The display form is "{...},0"; the reference holds the braced GUID alone.
    const std::string text = revisions::ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.find(','));
}

std::expected<std::vector<std::uint8_t>, store::Error> measurement_bytes(
    std::span<const float> values, std::size_t header) {
    // The count goes into a single byte, so 256 values would be recorded as 0.
    if (values.size() > 255) {
        return std::unexpected(store::Error{store::Kind::MeasurementArrayTooLong, 0});
    }
    std::vector<std::uint8_t> out(std::max<std::size_t>(header, 1), 0);
    out[0] = static_cast<std::uint8_t>(values.size());
    for (const float value : values) {
        if (!std::isfinite(value)) {
            return std::unexpected(store::Error{store::Kind::MeasurementMustBeFinite, 0});
        }
        // 72 points become 2.0F, bits 0x40000000, written as 00 00 00 40 whatever the host's byte
        // order.
        const auto bits = std::bit_cast<std::uint32_t>(value / 36.0f);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return out;
}

}  // namespace onestore::op::content
