/*
 * Checks, on pages from real notebook files, what happens when an earlier version of a page is
 * restored over its current content. page_with_versions picks a file and a page, and each test
 * opens its own section from those bytes. From there edit_some_text changes the live page,
 * attribute stamps the author, seal_as writes pending work to the image, and restore keeps the
 * content it replaces as a listed version. Order matters: a version made from unsealed content
 * lives in memory and is refused as a restore source until the next seal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/section/versions.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::section {
namespace {

namespace property = store::property;

using ByteVector = std::vector<std::uint8_t>;

constexpr std::uint64_t SECOND = 10'000'000;
// Shifts a Unix time onto the 1601 epoch in ticks of 100 nanoseconds: 1,704,067,200 seconds is the
// start of 2024 in UTC, and the sum is 133,485,408,000,000,000.
constexpr std::uint64_t AT_2024 = 116'444'736'000'000'000 + 1'704'067'200 * SECOND;

// Different values of n give different GUIDs, and the fixed first byte keeps the result from being
// all zero even for n = 0.
Guid fresh(std::uint8_t n) {
    Guid out{};
    out[0] = 0x7E;
    out[15] = n;
    return out;
}

// Changes the first rich text of the page that has printable ASCII, keeping its length.
std::optional<ExGuid> edit_some_text(Section& section, const ExGuid& space, char to) {
    // The view taken from this refers into the section's live state and is not a copy, so nothing
    // may be read through it once apply_changes has run.
    auto live = section.editable(space);
    if (!live) return std::nullopt;
    const active::ActivePage& view = (*live)->page;
    for (const auto& [id, element] : view.document.elements) {
        if (!element.kind.is<document::Kind::RichText>()) continue;
        const auto object = view.revision.objects.find(id);
        if (object == view.revision.objects.end()) continue;
        const auto* plain = std::get_if<objects::Properties>(&object->second.data);
        if (plain == nullptr) continue;
        auto sets = properties::PropertySets::parse(plain->bytes);
        if (!sets || sets->sets.empty()) continue;
        for (const auto& property : sets->sets.front()) {
            // The top bit is dropped before comparing, so an id matches whether or not that bit is
            // set.
            const std::uint32_t pid = property.id & 0x7FFFFFFF;
            if (pid != property::RICH_EDIT_TEXT_UNICODE && pid != property::TEXT_EXTENDED_ASCII)
                continue;
            const auto* value = std::get_if<properties::ByteValue>(&property.value);
            if (value == nullptr || value->bytes.empty()) continue;
            ByteVector text(value->bytes.begin(), value->bytes.end());
            // Unicode text is stepped in two-byte units and extended ASCII in single bytes. The i
            // + step bound leaves an odd last byte untouched.
            const std::size_t step = pid == property::RICH_EDIT_TEXT_UNICODE ? 2 : 1;
            bool any = false;
            for (std::size_t i = 0; i + step <= text.size(); i += step) {
                // A nonzero high byte puts the unit outside ASCII, and only low bytes are written,
                // so it is skipped.
                if (step == 2 && text[i + 1] != 0) continue;
                // The range 0x21 to 0x7E leaves out spaces and control characters, so with to =
                // 'a' the text "Hi you" becomes "aa aaa".
                if (text[i] > 0x20 && text[i] < 0x7F) {
                    text[i] = static_cast<std::uint8_t>(to);
                    any = true;
                }
            }
            if (!any) continue;
            auto edit = write::PropertyObject::from_object(object->second);
            if (!edit || !edit->set({{pid, text}})) continue;
            // The view changes under the loop: keep the id first.
            const ExGuid edited = id;
            std::map<ExGuid, write::PropertyObject> changes;
            changes.emplace(edited, std::move(*edit));
            // A refused change ends the search instead of moving on to the next text.
            if (!section.apply_changes(space, {}, std::move(changes))) return std::nullopt;
            return edited;
        }
    }
    return std::nullopt;
}

// Owns copies of the path, the bytes and the page id, so it stays valid after the arena and
// section used for the search are gone.
struct Found {
    std::filesystem::path path;
    ByteVector bytes;
    ExGuid page;
};

// The first real page that lists a version and has text to edit.
std::optional<Found> page_with_versions() {
    for (const auto& [path, bytes] : testing::open_sections()) {
        Arena arena;
        auto section = Section::open(arena, bytes);
        if (!section) continue;
        auto pages = section->pages();
        if (!pages) continue;
        for (const auto& entry : *pages) {
            auto listed = section->listed(entry.space);
            if (!listed || listed->empty()) continue;
            if (!section->document_revision(entry.space)) continue;
            return Found{path, bytes, entry.space};
        }
    }
    return std::nullopt;
}

// Edit, stamp and seal at a fixed time.
void sealed_edit(Section& section, const ExGuid& page, char to, std::string_view author,
                 std::uint64_t at) {
    // A named local, so the fixed time holds through the edit, the stamp and the seal; a temporary
    // would end with its own statement.
    const create::EditTime time(at);
    auto edited = edit_some_text(section, page, to);
    // A failed ASSERT leaves only this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop the test as well.
    ASSERT_TRUE(edited.has_value());
    ASSERT_TRUE(section.attribute(page, author, {*edited}).has_value());
    auto sealed = section.seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    ASSERT_TRUE(sealed->has_value());
}

void restore_and_seal(Section& section, const ExGuid& page, const ExGuid& version,
                      std::uint8_t guid, std::uint64_t at) {
    const create::EditTime time(at);
    auto restored = section.restore("Restorer", page, version, fresh(guid));
    ASSERT_TRUE(restored.has_value()) << restored.error();
    auto sealed = section.seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    ASSERT_TRUE(sealed->has_value());
    EXPECT_TRUE(write::check(section.image()).has_value());
}

// Two sealed edits of one page, each kept as a version by a restore: the versions list newest
// first with their authors and times, and restoring the first gives the page it was.
TEST(SectionVersionsRealFiles, RestoredEditsListNewestFirstAndRestoreWhole) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto found = page_with_versions();
    ASSERT_TRUE(found.has_value()) << "no real page lists a version";
    SCOPED_TRACE(found->path.string());
    Arena arena;
    auto section = Section::open(arena, found->bytes);
    ASSERT_TRUE(section.has_value());
    const ExGuid page = found->page;
    auto original = section->listed(page);
    ASSERT_TRUE(original.has_value());
    // page_with_versions accepts only a page with a nonempty list, so front() exists. The entry
    // just serves as something to restore over the first edit.
    const ExGuid oldest = original->front().second.version;

    ASSERT_NO_FATAL_FAILURE(sealed_edit(*section, page, 'a', "Author One", AT_2024));
    // Keeps the content after the first edit, which the last restore must bring back exactly.
    auto first = section->page(page);
    ASSERT_TRUE(first.has_value());
    // The first edit becomes a version when the stored one is restored over it.
    ASSERT_NO_FATAL_FAILURE(restore_and_seal(*section, page, oldest, 1, AT_2024 + 60 * SECOND));
    // This edit stays current content and is not yet a version, which is why the list below has
    // grown by one and not by two.
    ASSERT_NO_FATAL_FAILURE(
        sealed_edit(*section, page, 'b', "Author Two", AT_2024 + 120 * SECOND));
    auto listed = section->listed(page);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    ASSERT_EQ(listed->size(), original->size() + 1);
    // Copied by value because listed is assigned again below.
    const versions::PageVersion first_version = listed->front().second;
    EXPECT_EQ(first_version.author, "Author One");
    // The version carries the time of the edit, not that of the restore 60 seconds later which put
    // it in the list.
    EXPECT_EQ(first_version.modified, AT_2024);

    ASSERT_NO_FATAL_FAILURE(
        restore_and_seal(*section, page, first_version.version, 2, AT_2024 + 180 * SECOND));
    listed = section->listed(page);
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // The events are edit 'a' at 0 s, restore at 60 s, edit 'b' at 120 s and restore at 180 s. The
    // two edits give two new entries, the later one in front, and restoring a version leaves its
    // entry unchanged.
    ASSERT_EQ(listed->size(), original->size() + 2);
    EXPECT_EQ(listed->at(0).second.author, "Author Two");
    EXPECT_EQ(listed->at(0).second.modified, AT_2024 + 120 * SECOND);
    EXPECT_EQ(listed->at(1).second, first_version);
    EXPECT_EQ(section->page(page), first);

    // The file says the same when opened again.
    Arena again_arena;
    auto again = Section::open(again_arena, section->image());
    ASSERT_TRUE(again.has_value()) << again.error();
    EXPECT_EQ(again->listed(page), section->listed(page));
    EXPECT_EQ(again->page(page), first);
    auto every = again->versions();
    ASSERT_TRUE(every.has_value()) << every.error();
    EXPECT_TRUE(std::ranges::any_of(*every, [&](const auto& entry) {
        return entry.first == page && entry.second.size() == original->size() + 2;
    }));
}

TEST(SectionVersionsRealFiles, Refusals) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto found = page_with_versions();
    ASSERT_TRUE(found.has_value());
    Arena arena;
    auto section = Section::open(arena, found->bytes);
    ASSERT_TRUE(section.has_value());
    const ExGuid page = found->page;
    auto original = section->listed(page);
    ASSERT_TRUE(original.has_value());
    const ExGuid stored_version = original->front().second.version;

    // Not listed: nothing changes.
    const ExGuid stranger{fresh(99), 1};
    EXPECT_EQ(section->restore("A", page, stranger, fresh(3)).error(),
              op::OpError::target_unavailable(stranger));
    // A null live pointer shows that the refused restore left no editing state behind on the page.
    EXPECT_EQ(section->spaces().at(page).live, nullptr);

    // Restoring over unsaved edits keeps them as a version that cannot be restored until sealed,
    // and nothing replays over the unsealed restore.
    ASSERT_TRUE(edit_some_text(*section, page, 'z').has_value());
    ASSERT_TRUE(section->restore("A", page, stored_version, fresh(4)).has_value());
    auto listed = section->listed(page);
    ASSERT_TRUE(listed.has_value());
    const ExGuid saving = listed->front().second.version;
    // The id of the kept version follows from the GUID given to restore, combined with number 1
    // and the mask, so it can be worked out without reading the list.
    EXPECT_EQ(saving, versions::flipped(ExGuid{fresh(4), 1}, versions::VERSION_MASK));
    EXPECT_EQ(section->restore("A", page, saving, fresh(5)).error(),
              op::OpError::unsupported("This version is still saving. Restore it in a moment."));
    // An empty transaction shows that the refusal depends on the section's unsealed state and not
    // on what is being replayed.
    commit::Transaction nothing;
    EXPECT_EQ(section->replay(nothing).error(),
              (store::Error{store::WriteKind::SealBeforeReplay, 0}));

    auto sealed = section->seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_TRUE(write::check(section->image()).has_value());
    EXPECT_TRUE(section->restore("A", page, saving, fresh(6)).has_value());
}

// A version whose content is a revision made in memory reads from that revision; once sealed,
// from the image, alike.
TEST(SectionVersionsRealFiles, AnUnsealedVersionReadsFromMemory) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto found = page_with_versions();
    ASSERT_TRUE(found.has_value());
    Arena arena;
    auto section = Section::open(arena, found->bytes);
    ASSERT_TRUE(section.has_value());
    const ExGuid page = found->page;
    auto original = section->listed(page);
    ASSERT_TRUE(original.has_value());

    ASSERT_TRUE(edit_some_text(*section, page, 'z').has_value());
    auto edited = section->page(page);
    ASSERT_TRUE(edited.has_value()) << edited.error();
    ASSERT_TRUE(section->restore("A", page, original->front().second.version, fresh(7)));
    const ExGuid saving = versions::flipped(ExGuid{fresh(7), 1}, versions::VERSION_MASK);
    // Guards the premise of the test: without a frozen revision the reads below would not exercise
    // the in-memory path.
    ASSERT_FALSE(section->spaces().at(page).frozen.empty());
    // Not in the image yet.
    EXPECT_FALSE(section->stored_version(page, saving).has_value());
    EXPECT_EQ(section->version(page, saving), edited);

    auto sealed = section->seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    // Sealing must empty the frozen revisions, so the last comparison can no longer be answered
    // from them.
    ASSERT_TRUE(section->spaces().at(page).frozen.empty());
    EXPECT_EQ(section->version(page, saving), edited);
}

}  // namespace
}  // namespace onestore::section
