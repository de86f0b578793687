// The payload accesses of the element reader's callers: a section's file-data table, added
// payloads searched before it, and the refusals of the metadata readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/payloads.hpp"
#include "onestore/files/files.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/document/reader_fixture.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::document {
namespace {

using reader_test::guid_of;
using reader_test::Objects;
using reader_test::utf16_ascii;
using store::Error;
using store::FormatKind;
using testing::PropertyBytes;

// The jcid given to the hand-made objects that carry an objects::File.
constexpr std::uint32_t FILE_DATA = 0x00080001;
// Written without braces; the internal reference adds them itself, while the external one uses the
// text as it is.
constexpr std::string_view GUID_TEXT = "00112233-4455-6677-8899-AABBCCDDEEFF";

// Borrows the bytes, so the vector must outlive the span. It also turns a vector into the span
// type that the table entries and PayloadResult take.
std::span<const std::uint8_t> view(const std::vector<std::uint8_t>& bytes) {
    return bytes;
}

TEST(FileSource, FindsEachIdentityOnceAndRefusesMissingOrRepeatedOnes) {
    // The lengths 2, 1 and 3 differ, so a wrong entry would show in the size as well as in the
    // address.
    const std::vector<std::uint8_t> a{1, 2}, b{3}, c3{4, 5, 6};
    // The second field is not 0, unlike in the errors find() makes itself, so a recorded error
    // that lost it would be noticed.
    const Error damaged{FormatKind::OutsideDataArea, 0x400};
    // Given out of order: the table sorts by the identity's bytes.
    const FileSource source({
        {guid_of(7), view(c3)},
        {guid_of(2), view(a)},
        {guid_of(5), std::unexpected(damaged)},
        {guid_of(4), view(b)},
        {guid_of(4), view(c3)},
        {guid_of(9), view(a)},
    });
    // Either `bytes` or `error` is set: a case without an error expects exactly this vector's
    // storage.
    struct Case {
        std::uint8_t guid;
        const std::vector<std::uint8_t>* bytes;
        std::optional<Error> error;
    };
    // Sorted, the table holds 2, 4, 4, 5, 7, 9. The absent identities therefore probe below the
    // first entry (1), in a gap (3) and past the end (10), and 4 meets both of its entries.
    const Case cases[] = {
        {2, &a, std::nullopt},
        {7, &c3, std::nullopt},
        // The first and the last entry of the table.
        {9, &a, std::nullopt},
        // A stored failure is the answer, as it was recorded.
        {5, nullptr, damaged},
        {4, nullptr, Error{FormatKind::DuplicateFileData, 0}},
        {1, nullptr, Error{FormatKind::FileDataNotDeclared, 0}},
        {3, nullptr, Error{FormatKind::FileDataNotDeclared, 0}},
        {10, nullptr, Error{FormatKind::FileDataNotDeclared, 0}},
    };
    // The shared source is a copy, but its entries still view the same vectors, so the address
    // checks below hold for both ways of asking.
    const PayloadAccess shared = FileSource::share(std::make_shared<const FileSource>(source));
    for (const auto& c : cases) {
        // The direct lookup and the shared access must give the same answer for each case.
        for (const auto& found : {source.find(guid_of(c.guid)), shared(guid_of(c.guid))}) {
            if (c.error) {
                ASSERT_FALSE(found.has_value()) << int(c.guid);
                EXPECT_EQ(found.error(), *c.error) << int(c.guid);
            } else {
                ASSERT_TRUE(found.has_value()) << int(c.guid) << ": " << found.error();
                // Equal addresses show that the bytes were handed on as a view and not copied.
                EXPECT_EQ(found->data(), c.bytes->data()) << int(c.guid);
                EXPECT_EQ(found->size(), c.bytes->size()) << int(c.guid);
            }
        }
    }
    // The comparison is strict, so the two equal entries for 4 still count as sorted; the table
    // keeps both, and find() reports the repetition.
    EXPECT_TRUE(std::is_sorted(source.entries().begin(), source.entries().end(),
                               [](const auto& x, const auto& y) { return x.first < y.first; }));
    // An empty table must answer as any missing identity does, without reading a first entry.
    EXPECT_EQ(FileSource({}).find(guid_of(1)).error(), (Error{FormatKind::FileDataNotDeclared, 0}));
}

// Over every real store file: each declared identity gives what the store's own lookup gives,
// as a view into the image.
TEST(FileSource, OfARealStoreAgreesWithItsLookup) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Counts the payloads that were really compared, so the test can't pass by finding nothing in
    // the fixtures.
    std::size_t payloads = 0;
    for (const auto& path : testing::store_files()) {
        const auto image = store::make_image(base::testing::read_file(path));
        const auto store = store::Store::parse(image);
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        const auto source = FileSource::of(*store);
        ASSERT_TRUE(source.has_value()) << path << ": " << source.error();
        std::map<revisions::Guid, int> declared;
        // entries() keeps repeated identities, so they are counted first and each identity is then
        // looked up once.
        for (const auto& [guid, result] : source->entries()) ++declared[guid];
        for (const auto& [guid, count] : declared) {
            const auto found = source->find(guid);
            const auto expected = store->file_data(guid);
            // A repeated identity is refused whatever its entries hold, so the store's own answer
            // is not compared here.
            if (count > 1) {
                ASSERT_FALSE(found.has_value()) << path;
                EXPECT_EQ(found.error(), (Error{FormatKind::DuplicateFileData, 0})) << path;
                continue;
            }
            // Both lookups must succeed or both must fail; after a failure the errors have to
            // match too.
            ASSERT_EQ(found.has_value(), expected.has_value()) << path;
            if (!found) {
                EXPECT_EQ(found.error(), expected.error()) << path;
                continue;
            }
            EXPECT_EQ(found->data(), expected->data()) << path;
            EXPECT_EQ(found->size(), expected->size()) << path;
            // Start and end must both lie within the image, which a copied payload would not
            // satisfy.
            EXPECT_GE(found->data(), image->data()) << path;
            EXPECT_LE(found->data() + found->size(), image->data() + image->size()) << path;
            ++payloads;
        }
    }
    // The fixtures hold pictures and attached files in their stores.
    EXPECT_GT(payloads, 10u);
}

TEST(AddedPayloads, TheFirstMatchWinsAndTheFileSourceIsAskedOnlyWithoutOne) {
    AddedPayloads added;
    added.emplace_back(guid_of(1), std::vector<std::uint8_t>{1});
    added.emplace_back(guid_of(2), std::vector<std::uint8_t>{2, 2});
    // Repeats identity 1 with other bytes, so taking the last match instead of the first would be
    // seen.
    added.emplace_back(guid_of(1), std::vector<std::uint8_t>{3, 3, 3});
    std::vector<revisions::Guid> asked;
    const Error refused{FormatKind::FileDataNotDeclared, 0};
    const std::vector<std::uint8_t> stored{9, 9, 9, 9};
    // The lambda holds `asked`, `stored` and `refused` by reference, so they must outlive the
    // access. It knows identity 3 alone and refuses everything else, including 1 and 2, which the
    // added list has to answer.
    const PayloadAccess access =
        added_first(added, [&](const revisions::Guid& guid) -> PayloadResult {
            asked.push_back(guid);
            if (guid == guid_of(3)) return view(stored);
            return std::unexpected(refused);
        });

    // Added before the source, first pair first, even where the source would fail.
    auto found = access(guid_of(1));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->data(), added[0].second.data());
    found = access(guid_of(2));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->data(), added[1].second.data());
    // Neither hit may reach the source, not even to compare the two answers.
    EXPECT_TRUE(asked.empty());

    found = access(guid_of(3));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->data(), stored.data());
    found = access(guid_of(4));
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), refused);
    // Each identity missing from the list was passed on exactly once and in the order asked.
    EXPECT_EQ(asked, (std::vector<revisions::Guid>{guid_of(3), guid_of(4)}));

    // The list grows after the access was made; views already given stay valid.
    const auto* first = added[0].second.data();
    // Growth may move the pairs to new storage, but a moved vector keeps its heap buffer, so
    // `first` must still be the address given for identity 1. The identities 10 to 39 avoid those
    // used above.
    for (std::uint8_t k = 10; k < 40; ++k) added.emplace_back(guid_of(k), std::vector<std::uint8_t>{k});
    found = access(guid_of(39));
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->front(), 39);
    EXPECT_EQ(access(guid_of(1))->data(), first);
}

// The metadata readers meet file data: an internal reference ends the read with the refusal,
// external and invalid references read without a payload.
TEST(RefusingAccess, EndsTheReadOnlyForFileDataInsideTheStore) {
    const std::string internal = "<ifndf>{" + std::string(GUID_TEXT) + "}";
    const std::string external = "<file>" + std::string(GUID_TEXT) + ".onebin";
    for (const auto kind :
         {FormatKind::VersionMetadataHoldsNoPayload, FormatKind::PageMetadataHoldsNoPayload}) {
        const PayloadAccess access = refusing(kind);
        for (const auto& reference : {internal, external, std::string("<invfdo>")}) {
            // The file object points into bytes kept by `made`, which therefore has to live until
            // the element has been checked.
            Objects made;
            const auto object = made.object(
                FILE_DATA, objects::File{made.keep(utf16_ascii(reference)),
                                         made.keep(utf16_ascii(".png"))});
            const auto element = Element::parse_with(object, false, access);
            // Only this form makes the reader ask for bytes, so only here does the refusal
            // surface, with the kind passed to refusing().
            if (reference == internal) {
                ASSERT_FALSE(element.has_value()) << reference;
                EXPECT_EQ(element.error(), (Error{kind, 0})) << reference;
                continue;
            }
            ASSERT_TRUE(element.has_value()) << reference << ": " << element.error();
            const auto* file = element->kind.get<Kind::File>();
            ASSERT_NE(file, nullptr) << reference;
            // An absent payload is expected, which is not the same as a payload of zero bytes.
            EXPECT_FALSE(file->payload.has_value()) << reference;
        }
    }
    EXPECT_EQ(Error{FormatKind::VersionMetadataHoldsNoPayload}.message(),
              "Version metadata holds no payload");
    EXPECT_EQ(Error{FormatKind::PageMetadataHoldsNoPayload}.message(),
              "Page metadata holds no payload");
}

}  // namespace
}  // namespace onestore::document
