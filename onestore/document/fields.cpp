#include "onestore/document/fields.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#include "onestore/bytes/cursor.hpp"
#include "onestore/invariant/invariant.hpp"
#include "onestore/text/unicode.hpp"

namespace onestore::document {

namespace {

using properties::ByteValue;
using properties::NoValue;
using properties::Property;
using properties::PropertyValue;
using properties::ReferenceStream;
using properties::SetRange;
using store::Error;
using store::Kind;
using Span = std::span<const std::uint8_t>;

// Bit 31 of a PropertyID is a Boolean's value, not part of its identity.
constexpr std::uint32_t IDENTITY_MASK = 0x7FFFFFFF;

std::unexpected<Error> fail(Kind kind, std::uint64_t offset = 0) {
    return std::unexpected(Error{kind, offset});
}

// The bit of `present_` for a property identifier (Boolean bit aside).
std::uint64_t presence_bit(std::uint32_t id) {
    return std::uint64_t{1} << (((id & IDENTITY_MASK) * 0x9E3779B1u) >> 26);
}

float load_float(const std::uint8_t* p) {
    return std::bit_cast<float>(bytes::load_u32(p));
}

}  // namespace

bool operator==(const Field::Bytes& a, const Field::Bytes& b) {
    return std::ranges::equal(a.bytes, b.bytes);
}

Fields::Fields(std::vector<std::vector<Property>> sets, objects::SharedIdTable ids)
    : sets_(std::move(sets)), ids_(std::move(ids)) {
    quillmere_invariant(!sets_.empty(), "a Fields holds at least its own property set");
    for (const Property& property : sets_.front()) present_ |= presence_bit(property.id);
}

std::expected<Fields, Error> Fields::create(const objects::Object& object) {
    const auto* properties = std::get_if<objects::Properties>(&object.data);
    if (properties == nullptr) return fail(Kind::ExpectedDocumentProperties);
    auto parsed = properties::PropertySets::parse(properties->bytes);
    if (!parsed) return std::unexpected(parsed.error());
    if (parsed->sets.empty()) parsed->sets.emplace_back();

    std::vector<std::uint32_t> seen;
    for (const auto& set : parsed->sets) {
        // Distinct presence bits prove distinct identifiers; only a set where two share a bit is
        // sorted to find out.
        std::uint64_t bits = 0;
        bool shared_bit = false;
        for (const auto& property : set) {
            const std::uint64_t bit = presence_bit(property.id);
            shared_bit = shared_bit || (bits & bit) != 0;
            bits |= bit;
        }
        if (!shared_bit) continue;
        seen.clear();
        for (const auto& property : set) seen.push_back(property.id & IDENTITY_MASK);
        std::ranges::sort(seen);
        if (std::ranges::adjacent_find(seen) != seen.end()) {
            return fail(Kind::RepeatedDocumentProperty);
        }
    }
    return Fields(std::move(parsed->sets), object.global_ids);
}

const Property* Fields::locate(std::uint32_t id) const {
    if ((present_ & presence_bit(id)) == 0) return nullptr;
    const auto& set = sets_.front();
    const auto match = std::ranges::find_if(set, [id](const Property& property) {
        return (property.id & IDENTITY_MASK) == (id & IDENTITY_MASK);
    });
    return match == set.end() ? nullptr : &*match;
}

std::optional<Property> Fields::find(std::uint32_t id) {
    const Property* match = locate(id);
    if (match == nullptr) return std::nullopt;
    auto& set = sets_.front();
    const auto at = set.begin() + (match - set.data());
    Property found = std::move(*at);
    set.erase(at);
    return found;
}

std::expected<std::optional<bool>, Error> Fields::boolean(std::uint32_t id) {
    auto value = peek_boolean(id);
    // A refused property is consumed too, as with every accessor.
    const bool absent = value && !value->has_value();
    if (!absent) (void)find(id);
    return value;
}

std::expected<std::optional<bool>, Error> Fields::peek_boolean(std::uint32_t id) const {
    const Property* match = locate(id);
    if (match == nullptr) return std::nullopt;
    if (!std::holds_alternative<NoValue>(match->value)) {
        return fail(Kind::DocumentFlagRequiresABoolean);
    }
    return match->boolean();
}

std::expected<std::optional<Span>, Error> Fields::bytes(std::uint32_t id) {
    const auto property = find(id);
    if (!property) return std::nullopt;
    const auto* value = std::get_if<ByteValue>(&property->value);
    if (value == nullptr) return fail(Kind::DocumentPropertyRequiresBytes);
    return value->bytes;
}

std::expected<std::optional<Span>, Error> Fields::sized(std::uint32_t id, std::size_t size) {
    auto value = bytes(id);
    if (!value || !*value) return value;
    if ((*value)->size() != size) return fail(Kind::DocumentScalarHasAnInvalidLength);
    return value;
}

std::expected<std::optional<std::uint8_t>, Error> Fields::u8(std::uint32_t id) {
    auto value = sized(id, 1);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    return (**value)[0];
}

std::expected<std::optional<std::uint16_t>, Error> Fields::u16(std::uint32_t id) {
    auto value = sized(id, 2);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    const auto& b = **value;
    return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

std::expected<std::optional<std::uint32_t>, Error> Fields::u32(std::uint32_t id) {
    auto value = sized(id, 4);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    return bytes::load_u32((*value)->data());
}

std::expected<std::optional<float>, Error> Fields::real(std::uint32_t id, float scale) {
    auto value = sized(id, 4);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    const float product = load_float((*value)->data()) * scale;
    if (!std::isfinite(product)) return fail(Kind::NonFiniteDocumentMeasurement);
    return product;
}

std::expected<std::optional<std::string>, Error> Fields::text(std::uint32_t id) {
    auto value = bytes(id);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::nullopt;
    auto decoded = unicode(**value);
    if (!decoded) return std::unexpected(decoded.error());
    return std::move(*decoded);
}

std::expected<std::vector<Guid>, Error> Fields::guids(std::uint32_t id) {
    auto value = bytes(id);
    if (!value) return std::unexpected(value.error());
    std::vector<Guid> result;
    if (!*value) return result;
    const Span data = **value;
    if (data.size() % 16 != 0) return fail(Kind::MediaIdentifiersHaveAnInvalidLength);
    result.resize(data.size() / 16);
    for (std::size_t i = 0; i < result.size(); ++i) {
        std::ranges::copy(data.subspan(i * 16, 16), result[i].begin());
    }
    return result;
}

std::expected<std::vector<ExGuid>, Error> Fields::refs(std::uint32_t id, ReferenceStream stream) {
    const auto property = find(id);
    if (!property) return std::vector<ExGuid>{};
    const auto* value = std::get_if<properties::References>(&property->value);
    if (value == nullptr || value->stream != stream) {
        return fail(Kind::DocumentReferenceUsesTheWrongStream);
    }
    return references(value->ids, ids_.get());
}

std::expected<std::optional<ExGuid>, Error> Fields::one(std::uint32_t id) {
    // As `refs`, without a list for the one entry.
    const auto property = find(id);
    if (!property) return std::nullopt;
    const auto* value = std::get_if<properties::References>(&property->value);
    if (value == nullptr || value->stream != ReferenceStream::Objects) {
        return fail(Kind::DocumentReferenceUsesTheWrongStream);
    }
    if (value->ids.size() > 4) {
        // A fault in the IDs is reported before their number.
        if (auto list = references(value->ids, ids_.get()); !list) {
            return std::unexpected(list.error());
        }
        return fail(Kind::DocumentScalarHasMultipleReferences);
    }
    if (value->ids.empty()) return std::nullopt;
    if (value->ids.size() == 4) {
        const std::uint32_t compact = bytes::load_u32(value->ids.data());
        const auto* table = ids_.get();
        if (table == nullptr) return fail(Kind::MissingGlobalId);
        const auto found = table->find(compact >> 8);
        if (found == table->end()) return fail(Kind::MissingGlobalId);
        return ExGuid{found->second, compact & 0xFF};
    }
    auto list = references(value->ids, ids_.get());
    if (!list) return std::unexpected(list.error());
    return list->front();
}

std::optional<PropertyValue> Fields::take(std::uint32_t id) {
    auto property = find(id);
    if (!property) return std::nullopt;
    return std::move(property->value);
}

std::expected<Remainder, Error> Fields::remainder() && {
    Remainder result(sets_.size());
    for (std::size_t i = 0; i < sets_.size(); ++i) {
        auto& out = result[i];
        out.reserve(sets_[i].size());
        for (const auto& property : sets_[i]) {
            Field field{property.id, Field::Flag{}};
            if (const auto* value = std::get_if<ByteValue>(&property.value)) {
                field.value = Field::Bytes{value->bytes};
            } else if (const auto* list = std::get_if<properties::References>(&property.value)) {
                auto resolved = references(list->ids, ids_.get());
                if (!resolved) return std::unexpected(resolved.error());
                switch (list->stream) {
                    case ReferenceStream::Objects:
                        field.value = Field::Objects{std::move(*resolved)};
                        break;
                    case ReferenceStream::Spaces:
                        field.value = Field::Spaces{std::move(*resolved)};
                        break;
                    case ReferenceStream::Contexts:
                        field.value = Field::Contexts{std::move(*resolved)};
                        break;
                }
            } else if (const auto* range = std::get_if<SetRange>(&property.value)) {
                field.value = Field::Sets{range->first, range->last};
            }
            out.push_back(std::move(field));
        }
    }
    return result;
}

Fields Fields::take_set(std::size_t index) {
    quillmere_invariant(index > 0 && index < sets_.size(), "a nested set lies within the object");
    std::vector<std::vector<Property>> own;
    own.push_back(std::exchange(sets_[index], {}));
    return Fields(std::move(own), ids_);
}

void Fields::put_set(std::size_t index, Fields&& fields) {
    quillmere_invariant(index > 0 && index < sets_.size(), "a nested set lies within the object");
    sets_[index] = std::move(fields.sets_.front());
}

std::expected<std::string, Error> unicode(Span bytes) {
    if (bytes.size() % 2 != 0) return fail(Kind::OddUtf16DocumentStringLength);
    std::size_t units = bytes.size() / 2;
    const auto unit = [&](std::size_t i) -> char16_t {
        return static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    };
    // One terminator at most.
    if (units != 0 && unit(units - 1) == 0) --units;

    auto out = text::utf16le_to_utf8(bytes.first(2 * units));
    if (!out) return fail(Kind::InvalidUtf16DocumentString);
    return std::move(*out);
}

std::expected<std::vector<float>, Error> measurements(std::optional<Span> bytes,
                                                      std::size_t start, FirstEntry first) {
    std::vector<float> result;
    if (!bytes) return result;
    const Span data = *bytes;
    if (data.empty()) return fail(Kind::DocumentMeasurementArrayHasAnInvalidLength);
    const std::size_t count = data[0];
    if (data.size() < start || data.size() != start + 4 * count) {
        return fail(Kind::DocumentMeasurementArrayHasAnInvalidLength);
    }
    result.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const float points = load_float(data.data() + start + 4 * i) * 36.0f;
        if (!std::isfinite(points)) {
            if (i != 0 || first != FirstEntry::Unused) {
                return fail(Kind::NonFiniteDocumentMeasurement);
            }
            result.push_back(0.0f);
            continue;
        }
        result.push_back(points);
    }
    return result;
}

std::expected<std::vector<ExGuid>, Error> references(Span data,
                                                     const revisions::GlobalIdTable* ids) {
    std::vector<ExGuid> result;
    result.reserve(data.size() / 4);
    const std::size_t whole = data.size() - data.size() % 4;
    for (std::size_t offset = 0; offset < whole; offset += 4) {
        const std::uint32_t compact = bytes::load_u32(data.data() + offset);
        if (ids == nullptr) return fail(Kind::MissingGlobalId, offset);
        const auto found = ids->find(compact >> 8);
        if (found == ids->end()) return fail(Kind::MissingGlobalId, offset);
        result.push_back(ExGuid{found->second, compact & 0xFF});
    }
    if (whole != data.size()) return fail(Kind::Truncated, whole);
    return result;
}

}  // namespace onestore::document
