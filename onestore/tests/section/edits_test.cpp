/*
 * Edits sections opened from real files and checks what a reader sees afterwards: page titles,
 * authors, added file data, new spaces, and the error a refused edit returns. All cases but the
 * first start from `open_first`, which finds a page whose title can be replaced and prepares that
 * change. An edit goes through `apply_changes`, `attribute` or `create_space`, and its effect is
 * read back from `pages()`, from the space's stored state and from its live revision.
 * `begin_batch` and `end_batch(false)` bracket edits that must leave no trace. An edit that fails
 * partway sets `needs_reopen()`, which only rolling back the surrounding batch clears here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::section {
namespace {

namespace property = store::property;

using store::Error;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::WriteKind;
using store::EditKind;
using ByteVector = std::vector<std::uint8_t>;

// Key in a space's `roots()` under which `retitled` looks for the page metadata. The role alone
// does not prove the kind of object, so the jcid is checked as well.
constexpr std::uint32_t METADATA_ROLE = 2;
namespace object_kind = store::object_kind;

// Widens each char to two bytes, low byte first and with no terminator: "Ab" becomes 41 00 62 00.
// It does not decode UTF-8, so it is right for ASCII text only, which is what the titles here are.
ByteVector utf16(std::string_view text) {
    ByteVector out;
    for (const char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

const auto& readable_sections() { return testing::open_sections(); }

// The page metadata of `space` with its cached title replaced, or none when it has none.
std::optional<std::pair<ExGuid, write::PropertyObject>> retitled(const Section& section,
                                                                 const ExGuid& space,
                                                                 std::string_view title) {
    // `at` needs a space the section knows; callers take theirs from `pages()`.
    const Stored& stored = section.spaces().at(space).state;
    const auto root = stored.roots().find(METADATA_ROLE);
    if (root == stored.roots().end()) return std::nullopt;
    const auto object = stored.objects().find(root->second);
    // A root whose object is absent, or is of another kind, means there is no title to edit. That
    // is an ordinary answer here, so the caller moves on to another page.
    if (object == stored.objects().end() || object->second.jcid != object_kind::PAGE_METADATA) {
        return std::nullopt;
    }
    // The edit starts from the object as the section shows it now, so a call made after an applied
    // edit builds on that edit. The section itself stays untouched until the result is passed to
    // `apply_changes`.
    auto edit = write::PropertyObject::from_object(object->second);
    if (!edit) return std::nullopt;
    // A property set that cannot be edited gives the same empty result as a page without metadata;
    // callers that need a change therefore assert on it.
    if (!edit->set({{property::CACHED_TITLE_STRING, utf16(title)}})) return std::nullopt;
    return std::pair{root->second, std::move(*edit)};
}

// Wraps a single change in the map `apply_changes` takes. The object is moved in with `emplace`,
// because a braced initializer list would have to copy it.
std::map<ExGuid, write::PropertyObject> one(std::pair<ExGuid, write::PropertyObject> change) {
    std::map<ExGuid, write::PropertyObject> out;
    out.emplace(change.first, std::move(change.second));
    return out;
}

// Collects the names in element order and keeps duplicates, so a test can count how often one name
// occurs. An author without a name still adds an empty string, and a revision that cannot be read
// gives an empty list.
std::vector<std::string> author_names(const Section& section, const ExGuid& space) {
    std::vector<std::string> out;
    auto read = section.document_revision(space);
    if (!read) return out;
    for (const auto& [id, element] : read->elements) {
        if (const auto* author = element.kind.get<document::Kind::Author>()) {
            out.push_back(author->name.value_or(""));
        }
    }
    return out;
}

// Takes the first page of each section that can be retitled through a rolled-back edit, then a
// kept one, then an attribution. The order matters: the rollback has to hand the second round an
// untouched section.
TEST(SectionEditsRealFiles, ARetitledPageIsLiveAndRollsBack) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t retitled_pages = 0;
    for (const auto& [path, bytes] : readable_sections()) {
        SCOPED_TRACE(path.string());
        Arena arena;
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = section->pages();
        ASSERT_TRUE(before.has_value()) << before.error();
        // The index is kept because the page must be found at the same position after the edit; a
        // retitle may not reorder the list.
        for (std::size_t i = 0; i < before->size(); ++i) {
            const ExGuid space = (*before)[i].space;
            auto change = retitled(*section, space, "Edited title");
            if (!change) continue;
            // Copied out now, since `change` is moved from by the first edit.
            const ExGuid metadata = change->first;

            // Rolled back: the section is as it was, nothing left live.
            section->begin_batch();
            auto applied = section->apply_changes(space, {}, one(std::move(*change)));
            ASSERT_TRUE(applied.has_value()) << applied.error();
            EXPECT_TRUE(*applied);
            auto during = section->pages();
            ASSERT_TRUE(during.has_value()) << during.error();
            EXPECT_EQ((*during)[i].title, "Edited title");
            section->end_batch(false);
            EXPECT_EQ(section->pages(), before);
            // The space first turned live inside this batch, so undoing the batch must drop the
            // live copy too, not just the new title.
            EXPECT_EQ(section->spaces().at(space).live, nullptr);

            // Kept: only that page changes, the edit is touched and stamped.
            auto again = retitled(*section, space, "Edited title");
            // The first change was consumed, so it is built again, which also shows that the
            // rolled-back metadata can still be edited.
            ASSERT_TRUE(again.has_value());
            applied = section->apply_changes(space, {}, one(std::move(*again)));
            ASSERT_TRUE(applied.has_value()) << applied.error();
            EXPECT_TRUE(*applied);
            const auto after = section->pages();
            ASSERT_TRUE(after.has_value()) << after.error();
            // Only entry `i` differs from the earlier list, so comparing whole lists also catches
            // an edit that leaks into another page.
            auto expected = *before;
            expected[i].title = "Edited title";
            EXPECT_EQ(*after, expected);
            const LiveSpace* live = section->spaces().at(space).live.get();
            ASSERT_NE(live, nullptr);
            EXPECT_TRUE(live->touched.contains(metadata));
            // The base stays the revision the space turned live on.
            EXPECT_NE(live->base.objects.at(metadata).data, live->page.revision.objects.at(metadata).data);

            const auto stamped = section->attribute(space, "Quillmere Tester", {metadata});
            ASSERT_TRUE(stamped.has_value()) << stamped.error();
            const auto names = author_names(*section, space);
            // Exactly one: zero would mean the author was not recorded, two that it was added
            // twice.
            EXPECT_EQ(std::count(names.begin(), names.end(), "Quillmere Tester"), 1);
            // The same name again is the same author.
            ASSERT_TRUE(section->attribute(space, "Quillmere Tester", {metadata}).has_value());
            // Comparing the whole list also shows that the other authors are neither lost nor
            // reordered by the repeated call.
            EXPECT_EQ(author_names(*section, space), names);
            EXPECT_EQ(section->pages(), expected);
            EXPECT_FALSE(section->needs_reopen());
            ++retitled_pages;
            break;
        }
    }
    // Without this the test would pass without having checked an edit if no section had a page to
    // retitle.
    EXPECT_GT(retitled_pages, 0u);
}

// One real section for the cases that need any section at all.
struct Opened {
    // Declared first so that it is destroyed last: the section is opened in this arena and must
    // not outlive it.
    Arena arena;
    std::optional<Section> section;
    std::vector<PageEntry> pages;
    // Prepared against `space` with the title "Other" but not applied. Tests move it out, so it
    // can be used once; later changes come from `retitled`.
    std::optional<std::pair<ExGuid, write::PropertyObject>> change;
    ExGuid space;
};

// Tries the sections in turn and skips those that do not open, cannot list their pages or have no
// page to retitle. Apart from the arena, which each attempt uses, `out` is filled only on success.
bool open_first(Opened& out) {
    for (const auto& [path, bytes] : readable_sections()) {
        auto section = Section::open(out.arena, bytes);
        if (!section) continue;
        auto pages = section->pages();
        if (!pages) continue;
        for (const auto& entry : *pages) {
            if (auto change = retitled(*section, entry.space, "Other")) {
                out.section.emplace(std::move(*section));
                out.pages = std::move(*pages);
                out.change = std::move(change);
                // `entry` still refers to its element although `pages` was moved from, because the
                // move hands the vector's buffer to `out.pages`. Returning right after keeps the
                // loop from touching the emptied objects again.
                out.space = entry.space;
                return true;
            }
        }
    }
    return false;
}

// The bool in the result tells whether anything was applied, and it is separate from success: an
// empty edit succeeds with false, an edit with file data alone succeeds with true.
TEST(SectionEdits, ChangesAndFiles) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened o;
    ASSERT_TRUE(open_first(o));
    Section& s = *o.section;

    // Nothing to apply: false, nothing recorded.
    auto nothing = s.apply_changes(o.space, {}, {});
    ASSERT_TRUE(nothing.has_value());
    EXPECT_FALSE(*nothing);
    EXPECT_TRUE(s.added_files().empty());
    // Even the empty edit turned the space live, which is why `live` can be dereferenced here.
    EXPECT_TRUE(s.spaces().at(o.space).live->touched.empty());

    // File data only: applied and kept.
    const Guid file{{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};
    auto files = s.apply_changes(o.space, {{file, ByteVector{7, 8, 9}}}, {});
    ASSERT_TRUE(files.has_value());
    EXPECT_TRUE(*files);
    ASSERT_EQ(s.added_files().size(), 1u);
    EXPECT_EQ(s.added_files()[0].first, file);
    EXPECT_EQ(ByteVector(s.added_files()[0].second.begin(), s.added_files()[0].second.end()),
              (ByteVector{7, 8, 9}));
    // `touched` follows objects, so adding a file leaves it empty.
    EXPECT_TRUE(s.spaces().at(o.space).live->touched.empty());
}

// Runs the same failure outside and inside a batch. Each round opens its own section, because the
// first one ends with a section that takes no more edits.
TEST(SectionEdits, AFailedEditNeedsReopenUnlessItsBatchRollsBack) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ExGuid missing{Guid{{0xEE, 1}}, 9};
    for (const bool in_batch : {false, true}) {
        SCOPED_TRACE(in_batch);
        Opened o;
        ASSERT_TRUE(open_first(o));
        Section& s = *o.section;
        if (in_batch) s.begin_batch();
        EXPECT_EQ(s.apply_changes(missing, {}, {}).error(),
                  (Error{FormatKind::NoActiveRevision, 0}));
        EXPECT_TRUE(s.needs_reopen());
        if (in_batch) {
            s.end_batch(false);
            EXPECT_FALSE(s.needs_reopen());
            // The attempt may not leave an entry behind for the space it failed to find.
            EXPECT_FALSE(s.spaces().contains(missing));
            EXPECT_TRUE(s.apply_changes(o.space, {}, one(std::move(*o.change))).has_value());
        } else {
            // This change is valid in itself, as the batch round shows by applying it; here it is
            // refused only because of the earlier failure.
            EXPECT_EQ(s.apply_changes(o.space, {}, one(std::move(*o.change))).error(),
                      (Error{EditKind::FailedEditNeedsReopen, 0}));
            const std::map<std::uint32_t, ExGuid> roots{{1, ExGuid{Guid{{0xAB}}, 1}}};
            // The empty object map would normally give `NewSpaceNeedsRootsAndObjects`, so getting
            // this error instead shows that the earlier failure is checked first.
            EXPECT_EQ(s.create_space(ExGuid{Guid{{0xAB}}, 1}, roots, {}).error(),
                      (Error{EditKind::FailedEditNeedsReopen, 0}));
        }
    }
}

// Edits one space twice within a batch. The rollback must return to the state before the first
// edit; a copy taken again at the second edit would bring back the title "Other".
TEST(SectionEdits, TheFirstCopyOfABatchWins) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened o;
    ASSERT_TRUE(open_first(o));
    Section& s = *o.section;
    const Guid file{{9}};
    // Makes the space live and adds one file before the batch starts, so the rollback has
    // something of both to keep.
    ASSERT_TRUE(s.apply_changes(o.space, {{file, ByteVector{1}}}, {}).has_value());
    const auto objects = s.spaces().at(o.space).state.objects();

    s.begin_batch();
    ASSERT_TRUE(s.apply_changes(o.space, {}, one(std::move(*o.change))).has_value());
    auto second = retitled(s, o.space, "Third");
    ASSERT_TRUE(second.has_value());
    ASSERT_TRUE(s.apply_changes(o.space, {{file, ByteVector{2}}}, one(std::move(*second)))
                    .has_value());
    // The same GUID was added with different bytes, and both entries are listed: a later addition
    // does not replace the earlier one.
    EXPECT_EQ(s.added_files().size(), 2u);
    s.end_batch(false);
    EXPECT_EQ(s.pages(), o.pages);
    EXPECT_EQ(s.added_files().size(), 1u);
    EXPECT_EQ(s.spaces().at(o.space).state.objects().size(), objects.size());
    // The space was already live when the batch began, so it stays live, with the empty `touched`
    // set it had then.
    ASSERT_NE(s.spaces().at(o.space).live, nullptr);
    EXPECT_TRUE(s.spaces().at(o.space).live->touched.empty());
}

// What a live space's state shows is its live revision, object for object, with the live counts:
// an edit may bring it up to date in place only while nothing else holds it.
void expect_shows_live(const Space& space) {
    ASSERT_NE(space.live, nullptr);
    const write::LiveRevision& live = space.live->page.revision;
    EXPECT_EQ(space.state.roots(), live.roots);
    EXPECT_EQ(space.state.depth, live.depth);
    // Equal sizes, together with finding each live id in the shown map below, mean that both hold
    // the same ids.
    ASSERT_EQ(space.state.objects().size(), live.objects.size());
    for (const auto& [id, object] : live.objects) {
        const auto shown = space.state.objects().find(id);
        ASSERT_NE(shown, space.state.objects().end());
        EXPECT_EQ(shown->second.data, object.data);
        EXPECT_EQ(shown->second.jcid, object.jcid);
        // Compared by content, since the two sides may hold separate tables with equal entries.
        EXPECT_EQ(*shown->second.global_ids, *object.global_ids);
        const auto count = live.counts.find(id);
        // An object without an entry in `counts` has no references, so the state must show 0 for
        // it.
        EXPECT_EQ(shown->second.ref_count, count == live.counts.end() ? 0u : count->second);
    }
}

// Edits the same page again and again, with a held copy of the state, a rollback and a seal in
// between, and compares state and live revision after each edit. An update in place that missed an
// object or a count would show up here.
TEST(SectionEdits, TheStateFollowsEveryEditAndHeldSnapshotsStay) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened o;
    ASSERT_TRUE(open_first(o));
    Section& s = *o.section;
    const ExGuid metadata = o.change->first;
    // Gives the metadata's whole property bytes, not just the title. Callers take begin and end
    // from separate calls, which works only because `bytes` is a view, so both point into the same
    // storage.
    const auto title_of = [&](const Stored& stored) {
        const auto& data = stored.objects().at(metadata).data;
        return std::get<objects::Properties>(data).bytes;
    };

    ASSERT_TRUE(s.apply_changes(o.space, {}, one(std::move(*o.change))).has_value());
    expect_shows_live(s.spaces().at(o.space));

    // A reader's snapshot keeps what it held through later edits.
    const Stored held = s.spaces().at(o.space).state;
    // The bytes are copied out: a view would change along with the snapshot if an edit overwrote
    // its storage, and the comparison would notice nothing.
    const ByteVector held_title(title_of(held).begin(), title_of(held).end());
    const std::size_t held_size = held.objects().size();
    const char* titles[] = {"Second", "Third", "Fourth"};
    for (const char* title : titles) {
        SCOPED_TRACE(title);
        auto change = retitled(s, o.space, title);
        ASSERT_TRUE(change.has_value());
        ASSERT_TRUE(s.apply_changes(o.space, {}, one(std::move(*change))).has_value());
        // The title doubles as a new author name each round, so the edits also add to the space,
        // and `held_size` would reveal additions that reach the snapshot.
        ASSERT_TRUE(s.attribute(o.space, title, {metadata}).has_value());
        expect_shows_live(s.spaces().at(o.space));
    }
    EXPECT_EQ(ByteVector(title_of(held).begin(), title_of(held).end()), held_title);
    EXPECT_EQ(held.objects().size(), held_size);

    // A rolled-back batch leaves the state it found, and edits after it still show.
    const ByteVector before(title_of(s.spaces().at(o.space).state).begin(),
                            title_of(s.spaces().at(o.space).state).end());
    s.begin_batch();
    for (const char* title : {"Fifth", "Sixth"}) {
        auto change = retitled(s, o.space, title);
        ASSERT_TRUE(change.has_value());
        ASSERT_TRUE(s.apply_changes(o.space, {}, one(std::move(*change))).has_value());
        expect_shows_live(s.spaces().at(o.space));
    }
    s.end_batch(false);
    // The live revision must have gone back along with the state; checking the bytes alone would
    // miss a pair that no longer match.
    expect_shows_live(s.spaces().at(o.space));
    EXPECT_EQ(ByteVector(title_of(s.spaces().at(o.space).state).begin(),
                         title_of(s.spaces().at(o.space).state).end()),
              before);
    // Starts from the restored "Fourth" title and shows that the state is still brought up to date
    // after a rollback.
    auto after = retitled(s, o.space, "Seventh");
    ASSERT_TRUE(after.has_value());
    ASSERT_TRUE(s.apply_changes(o.space, {}, one(std::move(*after))).has_value());
    expect_shows_live(s.spaces().at(o.space));

    // Sealed, then edited again.
    ASSERT_TRUE(s.seal_as({}).has_value());
    auto sealed = retitled(s, o.space, "Eighth");
    ASSERT_TRUE(sealed.has_value());
    ASSERT_TRUE(s.apply_changes(o.space, {}, one(std::move(*sealed))).has_value());
    expect_shows_live(s.spaces().at(o.space));
    EXPECT_FALSE(s.needs_reopen());
}

// Checks first the refusals, then a new space that is rolled back, then the same one kept. The
// order shows that neither a refusal nor a rollback uses up the identity.
TEST(SectionEdits, NewSpaces) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened o;
    ASSERT_TRUE(open_first(o));
    Section& s = *o.section;
    // The space and its object share a GUID and differ only in number, 1 and 2.
    const ExGuid fresh{Guid{{0x5A, 0x5A, 3}}, 1};
    const ExGuid object{Guid{{0x5A, 0x5A, 3}}, 2};
    const std::map<std::uint32_t, ExGuid> roots{{1, object}};

    struct Case {
        const char* name;
        ExGuid space;
        bool with_roots;
        bool with_objects;
        ErrorKind expected;
    };
    // The identity cases pass neither roots nor objects and still report the identity, so that
    // check comes before the one on contents.
    const Case cases[] = {
        {"zero identity", ExGuid{Guid{}, 1}, false, false, EditKind::ChooseNewSpaceIdentity},
        {"existing space", o.space, false, false, EditKind::ChooseNewSpaceIdentity},
        {"no roots", fresh, false, true, EditKind::NewSpaceNeedsRootsAndObjects},
        {"no objects", fresh, true, false, EditKind::NewSpaceNeedsRootsAndObjects},
    };
    // Builds a new map for each call, because the object is moved into it and then handed over.
    // The table lists the object's own GUID at index 0; an object whose table lacks it is refused.
    auto objects_of = [&]() {
        std::map<ExGuid, write::PropertyObject> out;
        auto bytes = create::properties(create::author_properties("New"));
        EXPECT_TRUE(bytes.has_value());
        out.emplace(object, write::PropertyObject(
                                std::move(*bytes),
                                std::make_shared<const revisions::GlobalIdTable>(
                                    revisions::GlobalIdTable{{0, object.guid}}),
                                create::AUTHOR_JCID));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = s.create_space(c.space, c.with_roots ? roots : decltype(roots){},
                                   c.with_objects ? objects_of() : decltype(objects_of()){});
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error(), (Error{c.expected, 0}));
        // These refusals come before anything has changed, so the section stays usable, unlike
        // after a failed `apply_changes`.
        EXPECT_FALSE(s.needs_reopen());
    }

    // Rolled back, the new space is gone and the files are cut back to the batch's start.
    s.begin_batch();
    ASSERT_TRUE(s.create_space(fresh, roots, objects_of()).has_value());
    ASSERT_TRUE(s.spaces().contains(fresh));
    EXPECT_TRUE(s.spaces().at(fresh).live->touched.contains(object));
    // Puts an edit of an existing space in the same batch, so one rollback has to undo both kinds
    // of change.
    ASSERT_TRUE(s.apply_changes(o.space, {{Guid{{4}}, ByteVector{4}}}, {}).has_value());
    s.end_batch(false);
    EXPECT_FALSE(s.spaces().contains(fresh));
    EXPECT_TRUE(s.added_files().empty());

    // Kept, its objects read back.
    ASSERT_TRUE(s.create_space(fresh, roots, objects_of()).has_value());
    EXPECT_EQ(author_names(s, fresh), std::vector<std::string>{"New"});
    // The space now exists, so the identity that was accepted just above is refused.
    EXPECT_EQ(s.create_space(fresh, roots, objects_of()).error(),
              (Error{EditKind::ChooseNewSpaceIdentity, 0}));
}

// Walks the limits of the edit time. A time must not lie before 1970, and must also fit a 32-bit
// count of seconds that starts at 1980; each limit has its own error.
TEST(SectionEdits, EditTimes) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        const char* name;
        std::uint64_t filetime;
        std::optional<ErrorKind> expected;
    };
    // A FILETIME counts units of 100 nanoseconds, so one second is 10,000,000 of them.
    constexpr std::uint64_t SECOND = 10'000'000;
    // The FILETIME of 1970 plus the seconds from 1970 to 1980: 3,652 days of 86,400 seconds are
    // 315,532,800.
    constexpr std::uint64_t AT_1980 = 116'444'736'000'000'000 + 315'532'800 * SECOND;
    // 1970 itself passes the first limit and fails the second. At the upper end 4,294,967,295
    // seconds after 1980 is the largest 32-bit value and is accepted; one second more is refused.
    const Case cases[] = {
        {"before 1970", 116'444'736'000'000'000 - 1, WriteKind::EditTimeBeforeUnixEpoch},
        {"1970", 116'444'736'000'000'000, WriteKind::SystemTimeOutsideTime32},
        {"1980", AT_1980, std::nullopt},
        {"last second", AT_1980 + 4'294'967'295 * SECOND, std::nullopt},
        {"after the last second", AT_1980 + 4'294'967'296 * SECOND,
         WriteKind::SystemTimeOutsideTime32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        ASSERT_TRUE(open_first(o));
        // Not passed to anything: while this object is in scope, it sets the time that `attribute`
        // uses, so it must be created before the call and still exist during it.
        const create::EditTime at(c.filetime);
        auto stamped = o.section->attribute(o.space, "Timed", {});
        if (c.expected) {
            ASSERT_FALSE(stamped.has_value());
            EXPECT_EQ(stamped.error(), (Error{*c.expected, 0}));
            EXPECT_TRUE(o.section->needs_reopen());
        } else {
            EXPECT_TRUE(stamped.has_value()) << stamped.error();
            EXPECT_FALSE(o.section->needs_reopen());
        }
    }
}

TEST(SectionEdits, AFailingRandomSourceLeavesTheSectionToBeReopened) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Opened o;
    ASSERT_TRUE(open_first(o));
    // Reports failure without filling the 16 bytes, as a system source that cannot deliver would.
    const write::RandomSource failing = [](std::span<std::uint8_t, 16>) { return false; };
    // No objects are named, yet the failure still counts as a failed edit and the section must be
    // reopened.
    EXPECT_EQ(o.section->attribute(o.space, "Anyone", {}, failing).error(),
              (Error{FormatKind::SystemRandomSourceFailed, 0}));
    EXPECT_TRUE(o.section->needs_reopen());
}

}  // namespace
}  // namespace onestore::section

namespace onestore::section {
namespace {

// The global ID tables of a dependent revision are trimmed object by object; an object whose
// table does not hold its own GUID, or whose number a compact ID cannot hold, is refused.
TEST(SectionEdits, GlobalIdTableRefusals) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        const char* name;
        std::uint32_t number;
        bool own_guid;
        ErrorKind expected;
    };
    // Each case breaks one rule and keeps the other: 300 exceeds the 8-bit number of a compact ID
    // while the table is right, and 7 fits while the table lists another GUID.
    const Case cases[] = {
        {"number above 255", 300, true, WriteKind::ExtensionExceedsCompactId},
        {"own GUID missing", 7, false, WriteKind::IdentityAbsentFromIdTable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Opened o;
        ASSERT_TRUE(open_first(o));
        const Guid fresh{{9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9}};
        const Guid other{{8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}};
        // An empty property set, so that only the identity and its table can be the reason for the
        // refusal.
        auto bytes = create::properties({});
        ASSERT_TRUE(bytes.has_value());
        std::map<ExGuid, write::PropertyObject> changes;
        changes.emplace(ExGuid{fresh, c.number},
                        write::PropertyObject(std::move(*bytes),
                                              std::make_shared<const revisions::GlobalIdTable>(
                                                  revisions::GlobalIdTable{
                                                      {0, c.own_guid ? fresh : other}}),
                                              0x00060019));
        auto applied = o.section->apply_changes(o.space, {}, std::move(changes));
        ASSERT_FALSE(applied.has_value());
        EXPECT_EQ(applied.error(), (Error{c.expected, 0}));
        EXPECT_TRUE(o.section->needs_reopen());
    }
}

}  // namespace
}  // namespace onestore::section
