/*
 * Runs the property writer over the property sets found in the fixture store files and compares
 * its output with the bytes already stored there. Both tests pass a callback to
 * for_each_stored_object, which visits each distinct stored object once and returns the number of
 * files read; with no files the test is skipped, not failed. The first test works on raw blobs
 * through patch_properties and the measuring functions, the second on PropertyObject through
 * remove and copy_property. Counters captured by reference survive the walk and show that files
 * were not merely opened but their objects checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "onestore/bytes/append.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/tests/write/stored_objects.hpp"
#include "onestore/write/property_encoding.hpp"
#include "onestore/write/property_object.hpp"

namespace onestore::write {
namespace {

namespace type = properties::type;

// A root property's stored value in the form a caller would give it back.
std::optional<ByteVector> value_of(const properties::Property& property) {
    // An empty vector still counts as a value, so the caller keeps the property in its patch. The
    // nullopt at the end is for the remaining alternatives, which the caller skips.
    if (std::holds_alternative<properties::NoValue>(property.value)) return ByteVector{};
    if (const auto* bytes = std::get_if<properties::ByteValue>(&property.value)) {
        return ByteVector(bytes->bytes.begin(), bytes->bytes.end());
    }
    if (const auto* refs = std::get_if<properties::References>(&property.value)) {
        return ByteVector(refs->ids.begin(), refs->ids.end());
    }
    return std::nullopt;
}

// Relies on the numeric order of the type constants: the kinds from ONE_BYTE through OBJECT_IDS
// are accepted as one range and BOOL is tested apart. A constant placed inside that range would
// become patchable without a change here.
bool patchable(std::uint32_t kind) {
    return kind == type::BOOL || (kind >= type::ONE_BYTE && kind <= type::OBJECT_IDS);
}

// Every stored property set of every fixture: an empty patch and a patch of every property with
// its own value give the stored bytes back; a changed fixed-size value changes only its own bytes;
// the measures agree with the layout the reader found.
TEST(RealPropertySets, PatchesKeepStoredBytes) {
    std::size_t sets = 0;
    std::size_t replaced = 0;
    const auto files = testing::for_each_stored_object([&](const auto& path, const auto& id,
                                                           const objects::Object& object) {
        const auto* stored = std::get_if<objects::Properties>(&object.data);
        if (stored == nullptr) return;
        const auto blob = stored->bytes;
        const auto parsed = properties::PropertySets::parse(blob);
        // A failed ASSERT returns from this callback only, so the walk goes on with the next
        // stored object.
        ASSERT_TRUE(parsed.has_value()) << path << " " << id;
        ++sets;
        const auto where = [&] { return path.string() + " " + id.to_string(); };

        const auto same = patch_properties(blob, {}, {});
        ASSERT_TRUE(same.has_value()) << where() << ": " << same.error();
        EXPECT_TRUE(std::ranges::equal(*same, blob)) << where();

        PropertyList own;
        // Index into own, not into the property set: skipped properties make the two counts
        // differ.
        std::optional<std::size_t> scalar;
        for (const auto& property : parsed->sets[0]) {
            const auto value = value_of(property);
            if (!value || !patchable(property.kind())) continue;
            // A property the root set names twice cannot be replaced.
            const auto named = std::ranges::count_if(parsed->sets[0], [&](const auto& other) {
                // The top bit is masked out, so ids that differ only there, such as 0x88001C31 and
                // 0x08001C31, count as one property.
                return (other.id & 0x7FFFFFFF) == (property.id & 0x7FFFFFFF);
            });
            if (named != 1) continue;
            if (!scalar && property.kind() >= type::ONE_BYTE &&
                property.kind() <= type::EIGHT_BYTES) {
                scalar = own.size();
            }
            // The id goes in unmasked. The top bit carries the value of a Bool, which has no value
            // bytes, so without it the patched bytes could not match.
            own.push_back({property.id, *value});
        }
        replaced += own.size();
        const auto again = patch_properties(blob, own, {});
        ASSERT_TRUE(again.has_value()) << where() << ": " << again.error();
        EXPECT_TRUE(std::ranges::equal(*again, blob)) << where();

        if (scalar) {
            auto changed = own[*scalar];
            // Inverting changes each byte for certain, so the number of differing positions below
            // must equal the length of the value: a four-byte value gives exactly 4.
            for (auto& byte : changed.value) byte = static_cast<std::uint8_t>(~byte);
            const auto patched = patch_properties(blob, {changed}, {});
            ASSERT_TRUE(patched.has_value()) << where() << ": " << patched.error();
            // The loop reads the patched bytes at each index of the blob, so a shorter result has
            // to stop here. Bytes past the end of the blob are not compared.
            ASSERT_GE(patched->size(), blob.size()) << where();
            std::size_t differing = 0;
            for (std::size_t at = 0; at < blob.size(); ++at)
                differing += (*patched)[at] != blob[at];
            EXPECT_EQ(differing, changed.value.size()) << where();
        }

        bytes::Cursor cursor(blob, 0);
        ASSERT_TRUE(properties::reference_streams(cursor).has_value());
        // The cursor now stands behind the reference streams, where the root set begins. What
        // follows, less the padding, is the length of the root set with its nested sets: a 64-byte
        // blob with the sets at 12 and 4 bytes of padding must measure 48.
        const auto lengths = property_set_lengths(parsed->sets);
        EXPECT_EQ(lengths[0], blob.size() - cursor.offset() - parsed->padding.size()) << where();

        const auto entries = table_entries(blob);
        ASSERT_TRUE(entries.has_value()) << where();
        for (const auto index : *entries) {
            EXPECT_TRUE(object.global_ids && object.global_ids->contains(index))
                << where() << " index " << index;
        }
    });
    if (files == 0) {
        GTEST_SKIP() << "no store files found in " << QUILLMERE_FIXTURES_DIR;
    }
    EXPECT_GT(sets, 0u);
    std::cout << "checked " << sets << " stored property sets (" << replaced
              << " properties replaced by themselves) in " << files << " files\n";
}

// Every stored object as a property object: removing its last root property and copying it back
// from the stored object gives the stored bytes again (padded), references translated through
// the object's own table; file-data objects split into their two texts.
TEST(RealPropertySets, PropertyObjectsRemoveAndCopyBack) {
    std::size_t round_trips = 0;
    const auto files = testing::for_each_stored_object(
        [&](const auto& path, const auto& id, const objects::Object& object) {
            const auto where = [&] { return path.string() + " " + id.to_string(); };
            if (const auto* file = std::get_if<objects::File>(&object.data)) {
                // Rebuilds the body in the layout file_declaration reads: each text behind its
                // 32-bit length, the reference first.
                ByteVector body;
                bytes::append_u32(body, static_cast<std::uint32_t>(file->reference.size()));
                bytes::append(body, file->reference);
                bytes::append_u32(body, static_cast<std::uint32_t>(file->extension.size()));
                bytes::append(body, file->extension);
                const auto split = file_declaration(body);
                ASSERT_TRUE(split.has_value()) << where();
                EXPECT_TRUE(std::ranges::equal(split->reference, file->reference)) << where();
                return;
            }
            auto made = PropertyObject::from_object(object);
            if (!std::holds_alternative<objects::Properties>(object.data)) {
                EXPECT_FALSE(made.has_value()) << where();
                return;
            }
            ASSERT_TRUE(made.has_value()) << where() << ": " << made.error();
            const auto stored = made->data;
            // An empty change must leave the data as it is, without even adding padding.
            ASSERT_TRUE(made->set({})) << where();
            EXPECT_EQ(made->data, stored) << where();

            const auto parsed = properties::PropertySets::parse(stored);
            ASSERT_TRUE(parsed.has_value());
            if (parsed->sets[0].empty()) return;
            const auto last = parsed->sets[0].back().id & 0x7FFFFFFF;
            const bool once = std::ranges::count_if(parsed->sets[0], [&](const auto& property) {
                                  return (property.id & 0x7FFFFFFF) == last;
                              }) == 1;
            // With a GUID at two indexes a copied reference takes the lower one: bytes may differ.
            std::set<revisions::Guid> guids;
            for (const auto& [index, guid] : *made->table) guids.insert(guid);
            if (!once || guids.size() != made->table->size()) return;

            // The edit happens on a clone, so made stays whole as the source for copy_property and
            // as the table to compare with.
            auto edited = made->clone();
            const std::uint32_t ids[] = {last};
            ASSERT_TRUE(edited.remove(ids)) << where();
            const auto after_remove = properties::PropertySets::parse(edited.data);
            ASSERT_TRUE(after_remove.has_value()) << where();
            EXPECT_EQ(after_remove->sets[0].size() + 1, parsed->sets[0].size()) << where();
            const auto copied = edited.copy_property(*made, last);
            ASSERT_TRUE(copied.has_value()) << where() << ": " << copied.error();
            auto expected = stored;
            // Rounds up to a multiple of 8 with zero bytes: 61 becomes (61 + 7) / 8 * 8 = 64, and
            // 64 stays 64.
            expected.resize((expected.size() + 7) / 8 * 8, 0);
            EXPECT_EQ(edited.data, expected) << where();
            EXPECT_EQ(*edited.table, *made->table) << where();
            ++round_trips;
        });
    if (files == 0) GTEST_SKIP() << "no store files found in " << QUILLMERE_FIXTURES_DIR;
    // Counts only objects that got past the early returns above, so files full of skipped objects
    // would fail here.
    EXPECT_GT(round_trips, 0u);
    std::cout << round_trips << " stored objects lost and regained their last property\n";
}

}  // namespace
}  // namespace onestore::write
