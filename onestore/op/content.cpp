#include "onestore/op/content.hpp"

#include <algorithm>

namespace onestore::op::content {

std::string payload_reference(const revisions::Guid& guid) {
    // The display form is "{...},0"; the reference holds the braced GUID alone.
    const std::string text = revisions::ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.find(','));
}

namespace {

bool same_bytes(const page::Payload& a, const page::Payload& b) {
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
    return std::unexpected(store::Error{store::Kind::StoredPictureKeepsItsFixedFields, 0});
}

}  // namespace onestore::op::content
