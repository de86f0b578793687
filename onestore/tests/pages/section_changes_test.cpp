// Page-list moves, level changes and removals: on sections built page by page, where every
// refusal can be reached, and on copies of the real sections, sealed, committed and read back.

#include "base/result/try.hpp"
#include "onestore/pages/changes/section_changes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/create/create.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::pages {
namespace {

namespace property = store::property;

using document::Kind;
using store::Error;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::ModelKind;
using store::EditKind;

// One fixed time for every test here, so that no result depends on when the tests run.
constexpr std::uint64_t EDIT_FILETIME = 133'500'000'000'000'000;

// Bytes 7 and 8 are set whatever the arguments, so the result is never the zero Guid, which the
// refusal tests build separately. The first byte keeps families of identities apart, and the
// second numbers the members of a family.
Guid guid_of(std::uint8_t first, std::uint8_t second = 0) {
    Guid out{};
    out[0] = first;
    out[1] = second;
    out[7] = 0x40;
    out[8] = 0x80;
    return out;
}

// A level change or move with a fixed edit identity.
PageEdit edit_of(std::uint8_t id, const ExGuid& space, std::uint32_t level,
                 PagePosition position = {PagePosition::Keep{}}) {
    // Edits get the first byte 0xE0, pages in `Built` 0xA0 and their series 0xB0, so an edit's
    // identity cannot equal a page's or a series' by accident. Two edits in one batch need
    // different `id` values.
    return PageEdit{guid_of(0xE0, id), space, level, position};
}

// With no anchor the page goes to the end of the list.
PagePosition before(std::optional<ExGuid> anchor) {
    return {PagePosition::Before{anchor}};
}

// A section of `count` new pages "Page 1", "Page 2", ..., one series each.
struct Built {
    // The bytes of the empty section, taken before any page is added. `check_batch` commits onto a
    // copy of them, so the transaction has to carry the creation of the pages as well as the
    // batch.
    std::vector<std::uint8_t> original;
    section::Arena arena;
    // Declared after `original` and `arena`, which it is opened on, so it is destroyed before
    // them.
    std::optional<section::Section> section;
    // Page spaces in creation order, which is also list order: pages[0] is "Page 1".
    std::vector<ExGuid> pages;

    // A constructor cannot use the ASSERT macros, since they return a value-less result from the
    // function, so failures are recorded with EXPECT and building stops. Tests check `section`
    // before they use it.
    explicit Built(std::size_t count) {
        const create::EditTime clock(EDIT_FILETIME);
        auto image = create::create_empty_section("Built.one", std::nullopt);
        EXPECT_TRUE(image.has_value());
        original = image.value_or(std::vector<std::uint8_t>{});
        auto opened = section::Section::open(arena, original);
        EXPECT_TRUE(opened.has_value()) << opened.error();
        if (!opened) return;
        section.emplace(std::move(*opened));
        for (std::size_t i = 0; i < count; ++i) {
            PageCreation page;
            // Numbering starts at 1, to match the titles: "Page 2" has the page guid guid_of(0xA0,
            // 2) and the series guid guid_of(0xB0, 2).
            page.guid = guid_of(0xA0, static_cast<std::uint8_t>(i + 1));
            page.series_guid = guid_of(0xB0, static_cast<std::uint8_t>(i + 1));
            page.title = "Page " + std::to_string(i + 1);
            page.author = "Ann Lee";
            page.created = 0x5F00AB12;
            auto made = page.changes(*section);
            EXPECT_TRUE(made.has_value()) << made.error();
            if (!made) return;
            // Creating a page touches two spaces. The root space receives the objects in
            // `made->section` first, then the page's own space is created from the roots and
            // objects that remain in `made`.
            EXPECT_TRUE(
                section->apply_changes(section->root(), {}, std::move(made->section)).has_value());
            EXPECT_TRUE(section
                            ->create_space(ExGuid{page.guid, 1}, std::move(made->roots),
                                           std::move(made->objects))
                            .has_value());
            // Recorded only after both steps, under the same identity that the space was created
            // with.
            pages.push_back(ExGuid{page.guid, 1});
        }
    }
};

// Applies the changes space by space in the order given and stops at the first error. Spaces
// handled before the error keep their changes, so a failed call can leave the section partly
// changed.
[[nodiscard]] std::expected<void, Error> apply(
    section::Section& section, std::vector<std::pair<ExGuid, SpaceObjects>> changes) {
    for (auto& [space, objects] : changes) {
        RETURN_IF_ERROR(section.apply_changes(space, {}, std::move(objects)));
    }
    return {};
}

// What the page list shows: (space, level) in order.
using Listing = std::vector<std::pair<ExGuid, std::uint32_t>>;

Listing listing(section::Section& section) {
    auto listed = section.pages();
    // A list that cannot be read is recorded as a failure and then treated as empty.
    EXPECT_TRUE(listed.has_value()) << listed.error();
    Listing out;
    for (const auto& entry : listed.value_or(std::vector<section::PageEntry>{})) {
        out.emplace_back(entry.space, entry.level);
    }
    return out;
}

// What a batch must make of a listing: the pages removed, then each edit's level and place.
Listing expected_after(Listing listed, const std::vector<PageEdit>& edits,
                       const std::vector<ExGuid>& removals) {
    // Removals come first, so edits are played on the list that is left. This is a plain model of
    // the batch, worked out without the code under test.
    std::erase_if(listed, [&](const auto& entry) {
        return std::ranges::find(removals, entry.first) != removals.end();
    });
    // The list must open with a level-1 page. With levels 1, 2, 1 and the first page removed, the
    // second moves up and its level goes from 2 to 1. If the front page is already at level 1,
    // nothing changes.
    if (!removals.empty() && !listed.empty()) listed.front().second = 1;
    for (const PageEdit& edit : edits) {
        // Each edit must name a page still in the list, because the iterator is used directly.
        auto at = std::ranges::find(listed, edit.space, &Listing::value_type::first);
        at->second = edit.level;
        const auto* to = std::get_if<PagePosition::Before>(&edit.position.value);
        // A `Keep` position changes the level only.
        if (to == nullptr) continue;
        // The entry is copied before the erase makes `at` invalid, and the anchor is looked up
        // only afterwards, for the same reason. Moving A before C in A, B, C first gives B, C and
        // then B, A, C.
        const auto entry = *at;
        listed.erase(at);
        auto anchor = to->anchor
                          ? std::ranges::find(listed, *to->anchor, &Listing::value_type::first)
                          : listed.end();
        // Without an anchor the place is end(), so the entry is appended.
        listed.insert(anchor, entry);
    }
    return listed;
}

// Series regrouped from a listing: a level-1 page opens one.
std::vector<std::vector<ExGuid>> grouped(const Listing& listed) {
    std::vector<std::vector<ExGuid>> out;
    for (const auto& [space, level] : listed) {
        // Levels 1, 2, 3, 1 give one group of three and one of a single page. The test for an
        // empty result makes the first page open a group whatever its level, so that back() below
        // has something to refer to.
        if (level == 1 || out.empty()) out.emplace_back();
        out.back().push_back(space);
    }
    return out;
}

// The batch applied, sealed, committed to a copy of `original` and read back: the listing and
// the series are what the batch says, every page still reads.
void check_batch(section::Section& section, const std::vector<std::uint8_t>& original,
                 const std::vector<PageEdit>& edits, const std::vector<ExGuid>& removals) {
    // Worked out before the batch is applied, since the section's own listing changes with it.
    const Listing wanted = expected_after(listing(section), edits, removals);
    // The pages no edit names read back as they were.
    std::map<ExGuid, page::Page> untouched;
    for (const auto& [space, level] : wanted) {
        // Edited pages are left out of the comparison because an edit may change what the page
        // reads as, its level for one. Removed pages are already absent from `wanted`.
        if (std::ranges::find(edits, space, &PageEdit::space) != edits.end()) continue;
        // A page that does not read here is merely not compared later; it must still read after
        // reopening.
        if (auto page = section.page(space)) untouched.emplace(space, std::move(*page));
    }
    auto changes = section_changes(section, edits, removals);
    ASSERT_TRUE(changes.has_value()) << changes.error();
    // Each batch passed in has to change something. Batches without effect have a test of their
    // own.
    ASSERT_FALSE(changes->empty());
    ASSERT_TRUE(apply(section, std::move(*changes)).has_value());
    // The same two checks run twice: here on the section in memory, and below on the one reopened
    // from the committed bytes.
    EXPECT_EQ(listing(section), wanted);
    EXPECT_EQ(testing::series_of(section), grouped(wanted));

    // Two things are checked: that sealing succeeded, and that it produced a transaction to
    // commit.
    auto transaction = section.seal_as({});
    ASSERT_TRUE(transaction.has_value()) << transaction.error();
    ASSERT_TRUE(transaction->has_value());
    auto on_disk = testing::commit_to_copy(original, **transaction);
    ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
    // The file is checked as a whole before it is opened again, so damage to the format is
    // reported apart from a wrong page list.
    auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    // A new arena and a new section, read from the bytes alone, so nothing still held in memory
    // can hide something that was not written.
    section::Arena arena;
    auto reopened = section::Section::open(arena, *on_disk);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    EXPECT_EQ(listing(*reopened), wanted);
    EXPECT_EQ(testing::series_of(*reopened), grouped(wanted));
    for (const auto& [space, level] : wanted) {
        auto page = reopened->page(space);
        ASSERT_TRUE(page.has_value()) << space << ": " << page.error();
        // Only pages recorded before the batch are compared; for the others it is enough that they
        // read.
        if (const auto before = untouched.find(space); before != untouched.end()) {
            EXPECT_EQ(*page, before->second) << space;
        }
    }
}

// The edits and removals are functions of the page identities, because the section they refer to
// is built only when the case runs. An empty function stands for none.
struct BatchCase {
    std::string name;
    std::function<std::vector<PageEdit>(const std::vector<ExGuid>&)> edits;
    std::function<std::vector<ExGuid>(const std::vector<ExGuid>&)> removals;
};

const std::vector<BatchCase>& batches() {
    static const std::vector<BatchCase> cases{
        {"last page first",
         [](const auto& p) { return std::vector{edit_of(1, p.back(), 1, before(p[0]))}; },
         {}},
        {"first page to the end",
         [](const auto& p) { return std::vector{edit_of(1, p[0], 1, before(std::nullopt))}; },
         {}},
        {"second and third pages become subpages",
         [](const auto& p) {
             // Levels go from 1, 1, 1, 1, 1 to 1, 2, 3, 1, 1, so the first three pages form one
             // series and the last two keep one each.
             return std::vector{edit_of(1, p[1], 2), edit_of(2, p[2], 3)};
         },
         {}},
        {"a page moved under the first as a subpage",
         [](const auto& p) { return std::vector{edit_of(1, p[3], 2, before(p[1]))}; },
         {}},
        {"two pages removed",
         {},
         [](const auto& p) {
             // Named against list order on purpose: the outcome must not depend on the order of
             // the removals.
             return std::vector{p[2], p[1]};
         }},
        {"the first page removed", {}, [](const auto& p) { return std::vector{p[0]}; }},
    };
    return cases;
}

TEST(SectionChanges, BatchesOnABuiltSectionReopenAsTheySay) {
    const create::EditTime clock(EDIT_FILETIME);
    for (const BatchCase& c : batches()) {
        SCOPED_TRACE(c.name);
        // A new section for each case, since `check_batch` applies the batch to the one it is
        // given.
        Built built(5);
        ASSERT_TRUE(built.section.has_value());
        // Calling an empty std::function throws, so each is tested before use.
        const auto edits = c.edits ? c.edits(built.pages) : std::vector<PageEdit>{};
        const auto removals = c.removals ? c.removals(built.pages) : std::vector<ExGuid>{};
        check_batch(*built.section, built.original, edits, removals);
    }
}

// The steps share one section, and each starts from the list the step before left. The series go
// from four single pages to {1, 2, 3}, {4}, then {1, 2}, {3}, {4}, then {1, 2}, {4}, {3}, and in
// the end to none.
TEST(SectionChanges, SeriesFollowTheLevels) {
    const create::EditTime clock(EDIT_FILETIME);
    Built built(4);
    ASSERT_TRUE(built.section.has_value());
    section::Section& section = *built.section;
    const auto& p = built.pages;
    // Pages 2 and 3 under page 1: the series of 2 and 3 drop out of the section node.
    auto merged =
        section_changes(section, std::vector{edit_of(1, p[1], 2), edit_of(2, p[2], 2)}, {});
    ASSERT_TRUE(merged.has_value()) << merged.error();
    ASSERT_TRUE(apply(section, std::move(*merged)).has_value());
    EXPECT_EQ(testing::series_of(section), (std::vector<std::vector<ExGuid>>{{p[0], p[1], p[2]}, {p[3]}}));

    // Page 3 raised again: a new series named by the edit, stamped like the page's metadata.
    const PageEdit raise = edit_of(3, p[2], 1);
    auto raised = section_changes(section, std::vector{raise}, {});
    ASSERT_TRUE(raised.has_value()) << raised.error();
    // The changes come as pairs of a space and its objects. Series live in the root space, so the
    // new one has to be among the objects listed for that space.
    const auto root_changes =
        std::ranges::find(*raised, section.root(), &std::pair<ExGuid, SpaceObjects>::first);
    ASSERT_NE(root_changes, raised->end());
    // The new series takes its guid from the edit, with number 1, so whoever makes the edit
    // decides the identity and can look the series up afterwards.
    const ExGuid series_id{raise.guid, 1};
    ASSERT_TRUE(root_changes->second.contains(series_id));
    EXPECT_EQ(root_changes->second.at(series_id).jcid, 0x00060008u);
    ASSERT_TRUE(apply(section, std::move(*raised)).has_value());
    EXPECT_EQ(testing::series_of(section), (std::vector<std::vector<ExGuid>>{{p[0], p[1]}, {p[2]}, {p[3]}}));
    // The series is now read from the section's live view, to show that the object survived being
    // applied and not only that it was proposed.
    auto live = section.editable(section.root());
    ASSERT_TRUE(live.has_value());
    const auto& series = (*live)->page.revision.objects.at(series_id);
    auto editable = write::PropertyObject::from_object(series);
    ASSERT_TRUE(editable.has_value());
    auto sets = properties::PropertySets::parse(editable->data);
    ASSERT_TRUE(sets.has_value());
    auto identity = metadata_guid(*sets);
    ASSERT_TRUE(identity.has_value());
    // The guid stored inside the object's metadata must match the one it is named by.
    EXPECT_EQ(*identity, raise.guid);
    // Only the presence of the property is checked, not its value.
    EXPECT_NE(edit::own_property(*sets, 0x18001C65), nullptr);

    // Moving a series' first page gives it a new series; its subpage joins the group before.
    const PageEdit move = edit_of(4, p[0], 1, before(std::nullopt));
    auto moved = section_changes(section, std::vector{move}, {});
    ASSERT_FALSE(moved.has_value());
    // Levels stand at 1, 2, 1, 1 here. Taking page 1 away from the front would leave page 2 first
    // at level 2, so the batch is refused instead of page 2 being raised silently. Nothing was
    // applied, and the next move starts from the same list.
    EXPECT_EQ(moved.error(), (Error{EditKind::FirstPageMustHaveLevelOne, 0}));
    // Page 3 is alone in its series, so this move strands no subpage: its series simply ends up
    // behind page 4's.
    const PageEdit move_third = edit_of(5, p[2], 1, before(std::nullopt));
    auto moved_third = section_changes(section, std::vector{move_third}, {});
    ASSERT_TRUE(moved_third.has_value()) << moved_third.error();
    ASSERT_TRUE(apply(section, std::move(*moved_third)).has_value());
    EXPECT_EQ(testing::series_of(section), (std::vector<std::vector<ExGuid>>{{p[0], p[1]}, {p[3]}, {p[2]}}));

    // Everything removed: the section node lists no series.
    auto emptied = section_changes(section, {}, std::vector{p[0], p[1], p[2], p[3]});
    ASSERT_TRUE(emptied.has_value()) << emptied.error();
    ASSERT_TRUE(apply(section, std::move(*emptied)).has_value());
    EXPECT_TRUE(testing::series_of(section).empty());
    EXPECT_TRUE(listing(section).empty());
}

TEST(SectionChanges, BatchesThatChangeNothingGiveNothing) {
    const create::EditTime clock(EDIT_FILETIME);
    Built built(3);
    ASSERT_TRUE(built.section.has_value());
    const auto& p = built.pages;
    // All pages start at level 1 in creation order. The batches are an empty one, a level the page
    // already has, page 2 placed before page 3 where it already is, and the last page sent to the
    // end.
    const std::vector<std::vector<PageEdit>> cases{
        {},
        {edit_of(1, p[1], 1)},
        {edit_of(1, p[1], 1, before(p[2]))},
        {edit_of(1, p[2], 1, before(std::nullopt))},
    };
    for (const auto& edits : cases) {
        auto changes = section_changes(*built.section, edits, {});
        ASSERT_TRUE(changes.has_value()) << changes.error();
        // A batch without effect is a success with no changes, which a caller can tell apart from
        // a refusal.
        EXPECT_TRUE(changes->empty());
    }
}

// Works like `BatchCase`, with the error kind expected instead of a result.
struct Refusal {
    std::string name;
    std::function<std::vector<PageEdit>(const std::vector<ExGuid>&)> edits;
    std::function<std::vector<ExGuid>(const std::vector<ExGuid>&)> removals;
    ErrorKind kind;
};

TEST(SectionChanges, RequestRefusals) {
    const create::EditTime clock(EDIT_FILETIME);
    // A well-formed identity that `Built` never hands out, so a refusal can only come from looking
    // it up.
    const ExGuid gone{guid_of(0xDD), 1};
    // Only the guid is zero; the number is the usual 1.
    const ExGuid zero{Guid{}, 1};
    const std::vector<Refusal> cases{
        {"edits and removals", [](const auto& p) { return std::vector{edit_of(1, p[1], 1)}; },
         [](const auto& p) { return std::vector{p[2]}; },
         EditKind::PlaceOrRemovePagesInOneOperation},
        {"a removal twice",
         {},
         [](const auto& p) {
             // The page is in the section, so the repeat is all that is wrong.
             return std::vector{p[1], p[1]};
         },
         EditKind::ChooseDistinctPagesForRemoval},
        {"a zero removal",
         {},
         [&](const auto&) { return std::vector{zero}; },
         EditKind::ChooseDistinctPagesForRemoval},
        {"level 4",
         [](const auto& p) { return std::vector{edit_of(1, p[1], 4)}; },
         {},
         EditKind::PageEditNeedsSpaceAndLevel},
        {"zero edit identity",
         [](const auto& p) {
             // Written out by hand because `edit_of` cannot make a zero identity: it always sets
             // the first byte to 0xE0.
             return std::vector{PageEdit{Guid{}, p[1], 1, {PagePosition::Keep{}}}};
         },
         {},
         EditKind::PageEditNeedsSpaceAndLevel},
        {"anchor is the page",
         [](const auto& p) { return std::vector{edit_of(1, p[1], 1, before(p[1]))}; },
         {},
         EditKind::PageEditNeedsOtherAnchor},
        {"two edits of one page",
         [](const auto& p) {
             // The edits have identities 1 and 2 and share a page. The next case is the reverse,
             // with two pages and one identity.
             return std::vector{edit_of(1, p[1], 1), edit_of(2, p[1], 2)};
         },
         {},
         EditKind::DistinctPageAndEditIdentities},
        {"two edits with one identity",
         [](const auto& p) {
             return std::vector{edit_of(1, p[1], 2), edit_of(1, p[2], 2)};
         },
         {},
         EditKind::DistinctPageAndEditIdentities},
        {"removal not in the section",
         {},
         [&](const auto&) { return std::vector{gone}; },
         EditKind::PageNoLongerInSection},
        {"edit not in the section",
         [&](const auto&) { return std::vector{edit_of(1, gone, 1)}; },
         {},
         EditKind::PageNoLongerInSection},
        {"anchor not in the section",
         [&](const auto& p) { return std::vector{edit_of(1, p[1], 1, before(gone))}; },
         {},
         EditKind::MovementAnchorNoLongerInSection},
        {"first page at level 2",
         [](const auto& p) { return std::vector{edit_of(1, p[0], 2)}; },
         {},
         EditKind::FirstPageMustHaveLevelOne},
        {"a series named like a metadata copy",
         [](const auto& p) {
             // Page 2 opens its own series, so moving it calls for a new series named by the
             // edit's guid. Here that guid is the one derived for page 1's metadata copy, so the
             // name is already taken.
             return std::vector{
                 PageEdit{metadata_copy_guid(p[0].guid), p[1], 1, before(std::nullopt)}};
         },
         {},
         EditKind::NewSeriesIdentityExists},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Built built(3);
        ASSERT_TRUE(built.section.has_value());
        const auto edits = c.edits ? c.edits(built.pages) : std::vector<PageEdit>{};
        const auto removals = c.removals ? c.removals(built.pages) : std::vector<ExGuid>{};
        auto changes = section_changes(*built.section, edits, removals);
        // The exact error is compared below, so a request refused for another reason fails the
        // test too.
        ASSERT_FALSE(changes.has_value());
        EXPECT_EQ(changes.error(), (Error{c.kind, 0})) << changes.error();
    }
}

// Shapes another program may leave: the root space or page list damaged before the batch reads
// it. Each damages the state `page_changes` reads, then asks to move page 2 to the end.
struct Shape {
    std::string name;
    // Receives the root space, the page order, the map of spaces and, unchanged, the identities of
    // the built pages. The first three are working copies that it may alter.
    std::function<void(RootSpace&, std::vector<ExGuid>&, std::map<ExGuid, section::Space>&,
                       const std::vector<ExGuid>&)>
        damage;
    ErrorKind kind;
};

// Both lookups throw when the entry is missing, so damage that removes the content root has to
// work on `roots` directly.
document::Element& node_of(RootSpace& root) {
    return root.elements.at(root.roots.at(revisions::CONTENT_ROLE));
}

// The section node's children are its series in list order, so the first one holds page 1.
document::Element& first_series(RootSpace& root) {
    return root.elements.at(node_of(root).children[0]);
}

// A copy of a page space's stored revision with `change` made to its objects.
void restore_with(section::Space& space,
                  const std::function<void(std::map<ExGuid, objects::Object>&,
                                           std::map<std::uint32_t, ExGuid>&)>& change) {
    // A space keeps its objects in a live view if it has one, otherwise in its stored revision.
    // The damage must go where the batch will read it.
    if (space.live) {
        // The section shares its live view: the damage goes into a copy of it.
        auto live = std::make_shared<section::LiveSpace>(*space.live);
        change(live->page.revision.objects, live->page.revision.roots);
        space.live = std::move(live);
        return;
    }
    // Copied for the same reason as the live view: the pointer may be shared, and a change made
    // through it would reach the section.
    auto revision = std::make_shared<objects::ResolvedRevision>(*space.state.revision);
    change(revision->objects, revision->roots);
    space.state.revision = std::move(revision);
}

TEST(SectionChanges, MalformedSectionsAreRefused) {
    const create::EditTime clock(EDIT_FILETIME);
    using Spaces = std::map<ExGuid, section::Space>;
    using Order = std::vector<ExGuid>;
    using Pages = std::vector<ExGuid>;
    // Puts `field` in place of the series' list of metadata copies. The extra fields are rebuilt
    // from a vector and assigned back as a whole; the series must have at least one set of them,
    // since front() is used.
    const auto copy_field = [](document::Element& series, document::Field field) {
        std::vector<document::Field> fields(series.extra.front().begin(),
                                            series.extra.front().end());
        // The old list goes first, so that the series ends up with one field of this id and not
        // two.
        std::erase_if(fields, [](const auto& f) {
            return f.id == property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE;
        });
        fields.push_back(std::move(field));
        // Only the first set is replaced; the sets behind it are carried over as they are.
        std::vector<document::VectorBox<document::Field>> sets(series.extra.begin(),
                                                               series.extra.end());
        sets.front() = document::VectorBox<document::Field>(fields);
        series.extra = document::Remainder(sets);
    };
    const std::vector<Shape> cases{
        {"no section node",
         [](RootSpace& r, Order&, Spaces&, const Pages&) {
             r.roots.erase(revisions::CONTENT_ROLE);
         },
         ModelKind::SectionRootIsUnavailable},
        {"section node is a series",
         [](RootSpace& r, Order&, Spaces&, const Pages&) {
             // The element is still found and still has its children; only its kind is wrong.
             node_of(r).kind = Kind{Kind::PageSeries{}};
         },
         EditKind::ChooseEditableSectionForPageEditing},
        {"read-only section node",
         [](RootSpace& r, Order&, Spaces&, const Pages&) {
             // The flag field replaces all of the node's extra fields, not only one of them.
             node_of(r).extra = document::Remainder{document::VectorBox<document::Field>{
                 document::Field{0x88001CDE, document::Field::Flag{}}}};
         },
         EditKind::ChooseEditableSectionForPageEditing},
        {"listed series without element",
         [](RootSpace& r, Order&, Spaces&, const Pages&) {
             // The section node still lists the second series, so its reference now leads nowhere.
             r.elements.erase(node_of(r).children[1]);
         },
         EditKind::SectionPageListIsDamaged},
        {"page space unknown", [](RootSpace&, Order& o, Spaces& s, const Pages&) { s.erase(o[1]); },
         FormatKind::NoActiveRevision},
        {"page listed twice",
         [](RootSpace&, Order& o, Spaces&, const Pages&) { o.push_back(o[1]); },
         EditKind::PageSpaceNeedsOnePageAndLevel},
        {"page space without metadata root",
         [](RootSpace&, Order& o, Spaces& s, const Pages&) {
             // The objects stay in the space, but the role that leads to the metadata is gone.
             restore_with(s.at(o[1]),
                          [](auto&, auto& roots) { roots.erase(revisions::METADATA_ROLE); });
         },
         EditKind::SectionPageListIsDamaged},
        {"metadata root is conflict metadata",
         [](RootSpace&, Order& o, Spaces& s, const Pages& p) {
             // The object numbered 11 stays where the metadata role points and only its type
             // changes.
             restore_with(s.at(o[1]), [&](auto& objects, auto&) {
                 objects.at(ExGuid{p[1].guid, 11}).jcid = 0x00020038;
             });
         },
         EditKind::ChooseOrdinaryPagesWithMetadata},
        {"manifest without its page",
         [](RootSpace&, Order& o, Spaces& s, const Pages& p) {
             // Object 10 becomes a copy of object 11, so the reference still resolves but leads to
             // metadata and not to a page.
             restore_with(s.at(o[1]), [&](auto& objects, auto&) {
                 objects.at(ExGuid{p[1].guid, 10}) = objects.at(ExGuid{p[1].guid, 11});
             });
         },
         EditKind::PageSpaceNeedsOnePageAndLevel},
        {"series starting at a subpage",
         [](RootSpace& r, Order&, Spaces&, const Pages& p) {
             // Page 1's series lists page 2 first: page 2 is level 1, so the series has two.
             first_series(r).spaces = document::VectorBox<ExGuid>{p[0], p[1]};
         },
         EditKind::SeriesMustStartWithTopLevelPage},
        {"copies that are spaces",
         [&](RootSpace& r, Order&, Spaces&, const Pages& p) {
             // The property id is right and the page exists; only the field's type is wrong,
             // holding spaces where objects belong.
             copy_field(first_series(r),
                        document::Field{property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE,
                                        document::Field::Spaces{{p[0]}}});
         },
         EditKind::MetadataCopiesMustBeReferences},
        {"one copy in two series",
         [&](RootSpace& r, Order&, Spaces&, const Pages& p) {
             // Page 1's copy is listed by the first series already, and now by the second as well.
             // It names no page of the second series either, so the expected kind also settles
             // that the repeat is what gets reported.
             const ExGuid copy{metadata_copy_guid(p[0].guid), 1};
             copy_field(r.elements.at(node_of(r).children[1]),
                        document::Field{property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE,
                                        document::Field::Objects{{copy}}});
         },
         EditKind::PageNeedsOwnMetadataCopy},
        {"a copy naming another series' page",
         [&](RootSpace& r, Order&, Spaces&, const Pages& p) {
             // The first series holds page 1 alone, so a copy derived from page 2 matches none of
             // its pages.
             const ExGuid copy{metadata_copy_guid(p[1].guid), 1};
             copy_field(first_series(r),
                        document::Field{property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE,
                                        document::Field::Objects{{copy}}});
         },
         EditKind::MetadataCopyMustIdentifySeriesPage},
        {"a derived copy identity held by another object",
         [&](RootSpace& r, Order&, Spaces&, const Pages& p) {
             // Page 2's series no longer lists its copy; the derived identity holds a series.
             copy_field(r.elements.at(node_of(r).children[1]),
                        document::Field{property::META_DATA_OBJECTS_ABOVE_GRAPH_SPACE,
                                        document::Field::Objects{}});
             // With no copy listed, one would have to be made under the derived identity. The
             // series object stored there makes that identity taken by something that is not a
             // metadata copy.
             const ExGuid copy{metadata_copy_guid(p[1].guid), 1};
             r.stored.insert_or_assign(copy, r.stored.at(node_of(r).children[1]));
         },
         EditKind::MetadataIdentitiesOverlap},
    };
    for (const Shape& c : cases) {
        SCOPED_TRACE(c.name);
        Built built(3);
        ASSERT_TRUE(built.section.has_value());
        section::Section& section = *built.section;
        auto live = section.editable(section.root());
        ASSERT_TRUE(live.has_value());
        const auto& view = (*live)->page;
        // The roots, elements and objects are copied out of the live view, so the damage stays out
        // of the section.
        RootSpace root{section.root(), view.document.roots, view.document.elements,
                       view.revision.objects};
        Order order = built.pages;
        // Copying the map copies its entries but not the views they point to, which is why
        // `restore_with` makes its own copy of those.
        Spaces spaces = section.spaces();
        c.damage(root, order, spaces, built.pages);
        const std::vector<PageEdit> edits{edit_of(1, built.pages[1], 1, before(std::nullopt))};
        // Called directly because `section_changes` takes the section itself and would not see the
        // damaged copies.
        auto changes = page_changes(root, order, spaces, edits, {});
        ASSERT_FALSE(changes.has_value());
        EXPECT_EQ(changes.error(), (Error{c.kind, 0})) << changes.error();
    }
}

// A page space another writer added to the list, its metadata without a page identifier.
TEST(SectionChanges, APageWithoutItsIdentifierIsRefused) {
    const create::EditTime clock(EDIT_FILETIME);
    Built built(2);
    ASSERT_TRUE(built.section.has_value());
    auto space = testing::add_page_space(*built.section, 3, "No identifier");
    ASSERT_TRUE(space.has_value()) << space.error();
    ASSERT_TRUE(testing::list_page(*built.section, *space).has_value());
    // The edit names page 2, which is in order; the page without an identifier is another one in
    // the list. One such page is enough to refuse the whole batch.
    auto changes = section_changes(*built.section, std::vector{edit_of(1, built.pages[1], 2)}, {});
    ASSERT_FALSE(changes.has_value());
    EXPECT_EQ(changes.error(), (Error{EditKind::PageMetadataNeedsIdentifier, 0}));
}

// The page list of every real section that opens: its last page moved first, a page made a
// subpage, and two pages removed, each batch committed to a copy and read back.
TEST(SectionChanges, RealSectionsMoveRelevelAndRemovePages) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const create::EditTime clock(EDIT_FILETIME);
    std::size_t changed = 0;
    std::vector<std::string> study_notes;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        // Each call opens the same untouched bytes again, so no batch sees the effect of an
        // earlier one. Callers check the result themselves, as EXPECT does not stop the lambda.
        const auto open = [&](section::Arena& arena) {
            auto section = section::Section::open(arena, bytes);
            EXPECT_TRUE(section.has_value()) << section.error();
            return section;
        };
        section::Arena arena;
        auto section = open(arena);
        ASSERT_TRUE(section.has_value());
        const Listing listed = listing(*section);
        // The removals below use the third entry, so shorter lists are skipped.
        if (listed.size() < 3) continue;
        // The second page gets a level it does not have: 2 if it is at 1, otherwise 1. Without
        // that the batch could turn out empty, which `check_batch` does not accept.
        const std::uint32_t sublevel = listed[1].second == 1 ? 2 : 1;
        const std::vector<std::vector<PageEdit>> batches{
            {edit_of(1, listed.back().first, 1, before(listed.front().first))},
            {edit_of(2, listed[1].first, sublevel)},
            {},
        };
        // Paired with `batches` by index. The third batch has only removals, since edits and
        // removals cannot share an operation. It takes the first and third pages, so the second
        // moves to the front and must end at level 1.
        const std::vector<std::vector<ExGuid>> removals{{}, {}, {listed[0].first, listed[2].first}};
        for (std::size_t b = 0; b < batches.size(); ++b) {
            SCOPED_TRACE(b);
            section::Arena fresh;
            auto target = open(fresh);
            ASSERT_TRUE(target.has_value());
            // The probe is computed and not applied, so `check_batch` can work out the same batch
            // again on this target.
            auto probe = section_changes(*target, batches[b], removals[b]);
            if (!probe) {
                // A section of read-only pages is refused whole; nothing else may be.
                EXPECT_EQ(probe.error(),
                          (Error{EditKind::ChooseEditableSectionForPageEditing, 0}));
                std::cout << path.filename().string() << ": " << probe.error() << "\n";
                // The refusal concerns the section and not this batch, so the remaining batches
                // are not tried.
                break;
            }
            check_batch(*target, bytes, batches[b], removals[b]);
            ++changed;
            // Noted on the last batch only, so a file counts once, and only if none of its batches
            // was refused.
            if (b + 1 == batches.size() && path.string().find("study-notes") != std::string::npos) {
                study_notes.push_back(path.filename().string());
            }
        }
    }
    std::cout << changed << " batches committed over " << testing::open_sections().size()
              << " sections\n";
    std::cout << "pages moved, re-levelled and removed in " << study_notes.size()
              << " study-notes section(s):";
    for (const auto& name : study_notes) std::cout << " " << name << ";";
    std::cout << "\n";
    // Were every section skipped or refused, the loop would pass without testing a thing. These
    // two checks demand at least one batch, and at least one study-notes section that got through
    // to the last.
    EXPECT_GT(changed, 0u);
    EXPECT_FALSE(study_notes.empty());
}

}  // namespace
}  // namespace onestore::pages
