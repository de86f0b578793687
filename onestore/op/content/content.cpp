/*
 * Produces the stored forms of payload names and measurements, and decides whether a new form of a
 * stored picture may replace the old one. The functions share no state; refusals come back as
 * store errors and a failed measurement list yields no partial bytes.
 */
#include "onestore/op/content/content.hpp"

#include "onestore/vocabulary/kinds/edit.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace onestore::op::content {

std::string payload_reference(const revisions::Guid& guid) {
    // The display form is "{...},0"; the reference holds the braced GUID alone.
    const std::string text = revisions::ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.find(','));
}

namespace {

bool same_bytes(const page::Payload& a, const page::Payload& b) {
    // Two absent payloads match, an absent and a present one do not; past this test both can be
    // dereferenced.
    if (!a || !b) return !a && !b;
    return std::ranges::equal(*a, *b);
}

bool same_size(const std::optional<page::Size>& a, const std::optional<page::Size>& b) {
    if (!a || !b) return !a && !b;
    return a->width == b->width && a->height == b->height;
}

}  // namespace

std::expected<void, store::Error> picture_fixed_fields(const page::Image& stored,
                                                       const page::Image& fresh) {
    const bool kept = stored.id == fresh.id && same_bytes(stored.bytes, fresh.bytes) &&
                      same_size(stored.size, fresh.size) && stored.background == fresh.background &&
                      stored.link == fresh.link && stored.text == fresh.text;
    if (kept) return {};
    return std::unexpected(store::Error{store::EditKind::StoredPictureKeepsItsFixedFields, 0});
}

std::expected<std::vector<std::uint8_t>, store::Error> measurement_bytes(
    std::span<const float> values, std::size_t header) {
    if (values.size() > 255) {
        return std::unexpected(store::Error{store::EditKind::MeasurementArrayTooLong, 0});
    }
    // With a header of 4 and two values the result is 02 00 00 00 followed by eight value bytes; a
    // header of 0 still leaves room for the count.
    std::vector<std::uint8_t> out(std::max<std::size_t>(header, 1), 0);
    out[0] = static_cast<std::uint8_t>(values.size());
    for (const float value : values) {
        if (!std::isfinite(value)) {
            return std::unexpected(store::Error{store::EditKind::MeasurementMustBeFinite, 0});
        }
        // 18 points give 0.5F, bits 0x3F000000, written as 00 00 00 3F.
        const auto bits = std::bit_cast<std::uint32_t>(value / 36.0f);
        for (int b = 0; b < 4; ++b) out.push_back(static_cast<std::uint8_t>(bits >> (8 * b)));
    }
    return out;
}

}  // namespace onestore::op::content
