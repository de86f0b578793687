// libFuzzer target: the writer's edits of stored property sets, which come from outside files.
// For every set the reader accepts: an empty patch and a patch of every property with its own value
// give the bytes back; removing the last property and copying it back gives them back padded; the
// measures agree with the reader. Any disagreement traps.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/write/property_encoding.hpp"
#include "onestore/write/property_object.hpp"

namespace {

namespace type = onestore::properties::type;
using onestore::create::PropertyList;

void require(bool holds) {
    if (!holds) __builtin_trap();
}

std::vector<std::uint8_t> padded(std::span<const std::uint8_t> bytes) {
    std::vector<std::uint8_t> out(bytes.begin(), bytes.end());
    out.resize((out.size() + 7) / 8 * 8, 0);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> blob(data, size);
    const auto parsed = onestore::properties::PropertySets::parse(blob);
    if (!parsed) return 0;
    const auto& root = parsed->sets[0];

    const auto same = onestore::write::patch_properties(blob, {}, {});
    require(same.has_value() && std::ranges::equal(*same, blob));

    PropertyList own;
    for (const auto& property : root) {
        const auto kind = property.kind();
        if (kind != type::BOOL && (kind < type::ONE_BYTE || kind > type::OBJECT_IDS)) continue;
        // Only a Bool may be patched with bit 31 set.
        if (kind != type::BOOL && property.boolean()) continue;
        std::size_t named = 0;
        for (const auto& other : root)
            named += (other.id & 0x7FFFFFFF) == (property.id & 0x7FFFFFFF);
        if (named != 1) continue;
        std::vector<std::uint8_t> value;
        if (const auto* bytes = std::get_if<onestore::properties::ByteValue>(&property.value)) {
            value.assign(bytes->bytes.begin(), bytes->bytes.end());
        } else if (const auto* refs =
                       std::get_if<onestore::properties::References>(&property.value)) {
            value.assign(refs->ids.begin(), refs->ids.end());
        }
        own.push_back({property.id, std::move(value)});
    }
    const auto again = onestore::write::patch_properties(blob, own, {});
    require(again.has_value() && std::ranges::equal(*again, blob));

    onestore::bytes::Cursor cursor(blob, 0);
    require(onestore::properties::reference_streams(cursor).has_value());
    const auto lengths = onestore::write::property_set_lengths(parsed->sets);
    require(lengths[0] == size - cursor.offset() - parsed->padding.size());

    // A table naming every index used, each by its own GUID, so references translate to themselves.
    const auto entries = onestore::write::table_entries(blob);
    require(entries.has_value());
    auto table = std::make_shared<onestore::revisions::GlobalIdTable>();
    for (const auto index : *entries) {
        onestore::revisions::Guid guid{1};
        for (int i = 0; i < 4; ++i) guid[12 + i] = static_cast<std::uint8_t>(index >> (8 * i));
        (*table)[index] = guid;
    }
    // What a rebuild gives: the stored bytes up to the padding, padded with zeros.
    const onestore::write::PropertyObject stored(padded(blob.first(size - parsed->padding.size())),
                                                 table, 0x00060007);
    if (root.empty()) return 0;
    const auto last = root.back().id & 0x7FFFFFFF;
    std::size_t named = 0;
    for (const auto& property : root) named += (property.id & 0x7FFFFFFF) == last;
    auto edited = stored.clone();
    const std::uint32_t ids[] = {last};
    require(edited.remove(ids).has_value());
    if (named != 1) return 0;
    const auto copied = edited.copy_property(stored, last);
    require(copied.has_value() && edited.data == stored.data && *edited.table == *table);
    return 0;
}
