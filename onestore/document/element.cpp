/*
 * Supplies the parts of the element model that are not inline: comparison for the kinds that hold
 * byte views, and the step from a variant index to a type name. Kind::name() passes the active
 * index to kind_name(), which reads a table kept in the variant's order.
 */
#include "onestore/document/element.hpp"

#include <algorithm>

namespace onestore::document {

namespace {

bool same_bytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::ranges::equal(a, b);
}

// In the order of Kind::Value.
constexpr std::string_view KIND_NAMES[] = {
    "Section",
    "PageSeries",
    "Manifest",
    "VersionHistory",
    "VersionProxy",
    "VersionHistoryMetadata",
    "TemplateMetadata",
    "Page",
    "Metadata",
    "ConflictMetadata",
    "RevisionMetadata",
    "SectionMetadata",
    "Title",
    "Outline",
    "Paragraph",
    "OutlineGroup",
    "Ink",
    "InkData",
    "InkStroke",
    "InkStyle",
    "RichText",
    "Style",
    "List",
    "Table",
    "Row",
    "Cell",
    "Image",
    "Attachment",
    "File",
    "Author",
    "TagDefinition",
    "Toc",
    "Encrypted",
    "Unknown",
};

static_assert(std::size(KIND_NAMES) == std::variant_size_v<Kind::Value>);
static_assert(std::tuple_size_v<Kind::Alternatives> == std::variant_size_v<Kind::Value>);
// A kind that is added, moved or newly boxed must change in the tuple, the variant and BOXED
// together; this compares them index by index, so a mismatch stops the build.
static_assert([]<std::size_t... I>(std::index_sequence<I...>) {
    return (std::is_same_v<std::variant_alternative_t<I, Kind::Value>,
                           Kind::Slot<Kind::AlternativeAt<I>>> &&
            ...);
}(std::make_index_sequence<std::variant_size_v<Kind::Value>>{}));

}  // namespace

bool operator==(const Kind::File& a, const Kind::File& b) {
    if (a.reference != b.reference || a.extension != b.extension) return false;
    if (a.payload.has_value() != b.payload.has_value()) return false;
    // Presence is already known to match, so two absent payloads are equal and both are
    // dereferenced only when both exist.
    return !a.payload || same_bytes(*a.payload, *b.payload);
}

bool operator==(const Kind::Encrypted& a, const Kind::Encrypted& b) {
    return same_bytes(a.ciphertext, b.ciphertext);
}

std::string_view kind_name(std::size_t index) {
    // This also catches std::variant_npos, the index of a valueless variant, which yields an empty
    // name.
    if (index >= std::size(KIND_NAMES)) return {};
    return KIND_NAMES[index];
}

std::string_view Kind::name() const {
    return kind_name(value.index());
}

}  // namespace onestore::document
