#include "onestore/write/layout.hpp"

#include <type_traits>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"

namespace onestore::write {

namespace {

namespace type = properties::type;
using properties::ByteValue;
using properties::NoValue;
using properties::Property;
using properties::References;
using properties::SetRange;

}  // namespace

std::size_t stream_of(properties::ReferenceStream stream) {
    switch (stream) {
        case properties::ReferenceStream::Objects:
            return OBJECT_STREAM;
        case properties::ReferenceStream::Spaces:
            return SPACE_STREAM;
        case properties::ReferenceStream::Contexts:
            return CONTEXT_STREAM;
    }
    return OBJECT_STREAM;
}

std::uint64_t data_size(const Property& property, const std::vector<std::uint64_t>& lengths) {
    return std::visit(
        [&](const auto& value) -> std::uint64_t {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, NoValue>) {
                return 0;
            } else if constexpr (std::is_same_v<T, ByteValue>) {
                return value.bytes.size() + (property.kind() == type::LENGTH_PREFIXED ? 4 : 0);
            } else if constexpr (std::is_same_v<T, References>) {
                // Arrays store their count; single references store nothing.
                return (property.kind() & 1) != 0 ? 4 : 0;
            } else {
                std::uint64_t size = 0;
                for (auto set = value.first; set < value.last; ++set) size += lengths[set];
                if (property.kind() == type::SET_ARRAY) size += value.size() > 0 ? 8 : 4;
                return size;
            }
        },
        property.value);
}

std::vector<StreamCounts> reference_counts(const std::vector<std::vector<Property>>& sets) {
    std::vector<StreamCounts> counts(sets.size());
    // Nested sets come after the set that holds them.
    for (auto index = sets.size(); index-- > 0;) {
        for (const auto& property : sets[index]) {
            const auto own = property_references(property, counts);
            for (std::size_t s = 0; s < 3; ++s) counts[index][s] += own[s];
        }
    }
    return counts;
}

StreamCounts property_references(const Property& property,
                                 const std::vector<StreamCounts>& per_set) {
    StreamCounts counts{};
    if (const auto* refs = std::get_if<References>(&property.value)) {
        counts[stream_of(refs->stream)] = refs->count();
    } else if (const auto* range = std::get_if<SetRange>(&property.value)) {
        for (auto set = range->first; set < range->last; ++set) {
            for (std::size_t s = 0; s < 3; ++s) counts[s] += per_set[set][s];
        }
    }
    return counts;
}

Bytes SetLayout::ids(Bytes blob, std::size_t stream, std::uint64_t first,
                     std::uint64_t count) const {
    return blob.subspan(static_cast<std::size_t>(ids_offset[stream] + 4 * first),
                        static_cast<std::size_t>(4 * count));
}

std::expected<SetLayout, store::Error> measure(Bytes blob) {
    ASSIGN_OR_RETURN(auto parsed, properties::PropertySets::parse(blob));

    SetLayout layout;
    bytes::Cursor cursor(blob, 0);
    ASSIGN_OR_RETURN(auto streams, properties::reference_streams(cursor));
    const properties::IdStream* each[3] = {&streams.objects, &streams.spaces, &streams.contexts};
    layout.present[OBJECT_STREAM] = true;
    layout.headers[OBJECT_STREAM] = bytes::load_u32(blob.data());
    layout.present[SPACE_STREAM] = (layout.headers[OBJECT_STREAM] & NO_SPACE_STREAM) == 0;
    layout.present[CONTEXT_STREAM] = (layout.headers[OBJECT_STREAM] & EXTENDED_STREAMS) != 0;
    for (std::size_t s = 0; s < 3; ++s) {
        layout.ids_offset[s] = each[s]->offset;
        if (s > 0 && layout.present[s]) {
            layout.headers[s] = bytes::load_u32(blob.data() + each[s]->offset - 4);
        }
    }
    layout.count_at = cursor.offset();
    layout.sets = std::move(parsed);

    const auto& sets = layout.sets.sets;
    const auto lengths = property_set_lengths(sets);
    const auto per_set = reference_counts(sets);
    layout.data_at = layout.ids_at() + 4 * std::uint64_t{sets[0].size()};
    std::uint64_t at = layout.data_at;
    StreamCounts used{};
    layout.root.reserve(sets[0].size());
    for (const auto& property : sets[0]) {
        RootProperty root{property.id, at, data_size(property, lengths), used,
                          property_references(property, per_set)};
        at += root.data_size;
        for (std::size_t s = 0; s < 3; ++s) used[s] += root.ids_count[s];
        layout.root.push_back(root);
    }
    layout.data_end = at;
    return layout;
}

}  // namespace onestore::write
