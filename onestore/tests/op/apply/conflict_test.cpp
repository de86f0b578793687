// Conflict pages on copies of a real section: made for a page, marked, linked, listed with their
// marks, sealed and reopened, then deleted one by one beside an ordinary page.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "onestore/op/apply/section_ops.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/pages/changes/section_changes.hpp"
#include "onestore/tests/op/apply/section_ops_support.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::op::apply {
namespace {

namespace property = store::property;

using namespace section_ops_support;
using testing::op_apply::expect_untouched;

// The page with its title objects only: what a conflict page is filled with before added objects
// can be written.
page::Page titled_only(page::Page page) {
    // The page arrives by value, so erasing here and moving its objects out below leave the
    // caller's page as it was.
    std::erase_if(page.objects, [](const page::PageObject& object) {
        return !std::holds_alternative<page::Title>(object.value);
    });
    // A new page takes only the title, the objects and the definitions, so whatever else the
    // original page carries stays behind at its default.
    page::Page clean;
    clean.title = page.title;
    clean.objects = std::move(page.objects);
    clean.definitions = page.definitions;
    // The definitions were copied whole, although most objects may be gone by now, so pruning has
    // to wait until the remaining objects are in place.
    model::prune(clean);
    return clean;
}

// Returns the first title object as a reference into the page, so the page must outlive the result
// and its objects must not be changed while the reference is used.
const page::Title& title_of(const page::Page& page) {
    for (const auto& object : page.objects) {
        if (const auto* title = std::get_if<page::Title>(&object.value)) return *title;
    }
    ADD_FAILURE() << "the page has no title";
    // A recorded failure does not stop the test, so something must still be returned. The empty
    // title is static because a reference to a local would dangle.
    static const page::Title none;
    return none;
}

// Whether an object carries the Boolean `id` set.
bool marked(section::Section& section, const ExGuid& space, const ExGuid& object,
            std::uint32_t id) {
    // A Boolean property keeps its value in the top bit of its stored id and has no data of its
    // own. Comparing the whole id therefore tells true from false, and an absent property counts
    // as not marked.
    const auto found = property_of(section, space, object, id);
    return found.has_value() && found->first == id;
}

// The section's copies of page metadata that carry the has-conflict-pages flag.
std::vector<ExGuid> flagged_copies(section::Section& section) {
    // Walks the objects of the root space's live revision. If that space cannot be opened the
    // result is empty, which a caller expecting no flags would accept, so the failure is recorded
    // as well.
    std::vector<ExGuid> out;
    auto live = section.editable(section.root());
    EXPECT_TRUE(live.has_value());
    if (!live) return out;
    for (const auto& [id, object] : (*live)->page.revision.objects) {
        if (marked(section, section.root(), id, HAS_CONFLICT_PAGES)) out.push_back(id);
    }
    return out;
}

// Reads the spaces that the page's content root refers to, in stored order. They are copied out,
// so a result stays valid after later edits to the section.
std::vector<ExGuid> child_spaces(section::Section& section, const ExGuid& page) {
    auto root = live_root(section, page, revisions::CONTENT_ROLE);
    EXPECT_TRUE(root.has_value());
    if (!root) return {};
    return {root->element->spaces.begin(), root->element->spaces.end()};
}

// Reads the list of metadata identities from the same content root that child_spaces uses. The two
// lists are compared in the same order, one identity for each linked conflict page.
std::vector<ExGuid> metadata_above(section::Section& section, const ExGuid& page) {
    auto root = live_root(section, page, revisions::CONTENT_ROLE);
    EXPECT_TRUE(root.has_value());
    if (!root) return {};
    return object_list(*root->element, METADATA_ABOVE_SPACE);
}

// The stages build on each other: two conflict pages are added, the section is committed and
// reopened, and the deletions then run on the reopened section, which is committed and reopened
// once more.
TEST(SectionOpsConflict, ConflictPagesAreListedWithTheirMarksAndDeletedOneByOne) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Copy copy(section_file("many-pages.one"));
    ASSERT_TRUE(copy.section);
    section::Section& section = *copy.section;
    auto listed = section.pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Entry 0 receives the conflict pages and entry 2 is the ordinary page deleted later, so a
    // shorter list would be read out of range.
    ASSERT_GE(listed->size(), 3u);
    const ExGuid of = (*listed)[0].space;
    const ExGuid other = (*listed)[2].space;
    auto original = section.page(of);
    ASSERT_TRUE(original.has_value()) << original.error();
    page::Page wanted = titled_only(*original);
    wanted.title = "Bo's copy";
    // This refers into wanted, which is passed unchanged to both operations below, so the ids
    // taken from it match the page they highlight.
    const page::Title& title = title_of(wanted);
    // These two checks must stop the test, because front() on an empty vector is undefined.
    ASSERT_FALSE(title.outlines.empty());
    ASSERT_FALSE(title.outlines.front().paragraphs.empty());
    const ExGuid title_paragraph = title.outlines.front().paragraphs.front().id;

    pages::PageCreation first = creation(1, "Bo's copy");
    first.author = "Bo Ek";
    const pages::PageCreation second = creation(2, "Bo's copy");
    // The first highlights the title paragraph and the title as the wanted page names them.
    const auto made_first =
        apply(section, "Bo Ek",
              section_edit(SectionOp::Conflict{of, first, wanted, {title_paragraph, title.id}}));
    ASSERT_TRUE(made_first.has_value()) << made_first.error();
    const auto made_second =
        apply(section, "Bo Ek", section_edit(SectionOp::Conflict{of, second, wanted, {}}));
    ASSERT_TRUE(made_second.has_value()) << made_second.error();

    // A new page's space is the creation's guid with number 1, so the test can name the spaces and
    // objects it expects without searching for them.
    const ExGuid s1{first.guid, 1};
    const ExGuid s2{second.guid, 1};
    // Each is a read-only, deletable conflict page; only the first highlights anything.
    for (const ExGuid& space : {s1, s2}) {
        // The three marks of the page itself sit on object 12 of its space, whereas the highlight
        // marks checked next sit on the highlighted objects.
        for (const std::uint32_t id : {property::IS_READ_ONLY_TRUE, property::IS_DELETABLE_TRUE,
                                       property::IS_CONFLICT_PAGE_TRUE}) {
            EXPECT_TRUE(marked(section, space, ExGuid{space.guid, 12}, id)) << space << " " << id;
        }
    }
    // The highlights were given as ids of the wanted page, but the conflict page holds its objects
    // under its own guid. The two named objects are found there as 13 and 15, each with both the
    // render and the selection mark.
    for (const std::uint32_t n : {13u, 15u}) {
        EXPECT_TRUE(marked(section, s1, ExGuid{first.guid, n},
                           property::IS_CONFLICT_OBJECT_FOR_RENDER_TRUE))
            << n;
        EXPECT_TRUE(marked(section, s1, ExGuid{first.guid, n},
                           property::IS_CONFLICT_OBJECT_FOR_SELECTION_TRUE))
            << n;
    }
    // Object 16 was not named and must stay unmarked. In the second page even 15 is unmarked,
    // since its highlight list was empty.
    EXPECT_FALSE(
        marked(section, s1, ExGuid{first.guid, 16}, property::IS_CONFLICT_OBJECT_FOR_RENDER_TRUE));
    EXPECT_FALSE(
        marked(section, s2, ExGuid{second.guid, 15}, property::IS_CONFLICT_OBJECT_FOR_RENDER_TRUE));

    // Linked in order, both metadata identities listed, the page and its copy flagged.
    EXPECT_EQ(child_spaces(section, of), (std::vector<ExGuid>{s1, s2}));
    EXPECT_EQ(metadata_above(section, of),
              (std::vector<ExGuid>{conflict_metadata_id(s1), conflict_metadata_id(s2)}));
    EXPECT_TRUE(flagged(section, of, HAS_CONFLICT_PAGES));
    // Two conflict pages were made for one page, yet only one metadata copy in the root space is
    // flagged.
    EXPECT_EQ(flagged_copies(section).size(), 1u);
    auto unchanged = section.pages();
    ASSERT_TRUE(unchanged.has_value());
    // Conflict pages do not count as ordinary pages, so the page list equals the one read before
    // they were made.
    EXPECT_EQ(*unchanged, *listed);

    // Runs on the edited section and again on the reopened one, so the marks must survive the
    // commit. A failed ASSERT in here leaves only the lambda, not the test.
    const auto expect_listed = [&](section::Section& s) {
        auto conflicts = s.conflicts();
        ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
        ASSERT_EQ(conflicts->size(), 1u);
        EXPECT_EQ(conflicts->front().first, of);
        const auto& found = conflicts->front().second;
        ASSERT_EQ(found.size(), 2u);
        // Newest first.
        EXPECT_EQ(found[0].space, s2);
        EXPECT_EQ(found[1].space, s1);
        EXPECT_EQ(found[1].title, "Bo's copy");
        EXPECT_EQ(found[1].author, "Bo Ek");
        EXPECT_EQ(found[1].created, first.creation_filetime());
        // The listing names the highlighted objects by their ids in the conflict page, not by the
        // ids passed in from the wanted page.
        EXPECT_EQ(found[1].objects,
                  (std::vector<ExGuid>{ExGuid{first.guid, 13}, ExGuid{first.guid, 15}}));
        EXPECT_TRUE(found[0].objects.empty());
    };
    expect_listed(section);

    // The second argument is the image this section was opened from. The final commit below passes
    // this result instead, because its section was opened from it.
    const auto bytes = committed(section, copy.bytes);
    Copy reopened(bytes);
    ASSERT_TRUE(reopened.section);
    expect_listed(*reopened.section);

    // One of two goes: the other stays listed and the flag stays.
    section::Section& next = *reopened.section;
    ASSERT_TRUE(apply(next, "Bo Ek", section_edit(SectionOp::Delete{{s2}})).has_value());
    EXPECT_EQ(child_spaces(next, of), (std::vector<ExGuid>{s1}));
    EXPECT_TRUE(flagged(next, of, HAS_CONFLICT_PAGES));
    // The last one goes beside an ordinary page: the list property and the flags go too.
    const auto deleted = apply(next, "Bo Ek", section_edit(SectionOp::Delete{{s1, other}}));
    // One Delete names both a conflict page and an ordinary page, so the operation has to handle
    // the two kinds together.
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    auto root = live_root(next, of, revisions::CONTENT_ROLE);
    ASSERT_TRUE(root.has_value());
    // The property itself must be gone. Reading through child_spaces would not show the difference
    // between an absent list and an empty one.
    EXPECT_FALSE(property_of(next, of, root->id, CHILD_SPACES).has_value());
    EXPECT_FALSE(flagged(next, of, HAS_CONFLICT_PAGES));
    EXPECT_TRUE(flagged_copies(next).empty());
    auto conflicts = next.conflicts();
    ASSERT_TRUE(conflicts.has_value());
    EXPECT_TRUE(conflicts->empty());
    auto remaining = next.pages();
    ASSERT_TRUE(remaining.has_value());
    // Three pages were deleted in all, but only the ordinary one was ever in the page list, so its
    // size drops by one.
    EXPECT_EQ(remaining->size(), listed->size() - 1);
    EXPECT_TRUE(
        std::ranges::none_of(*remaining, [&](const auto& entry) { return entry.space == other; }));

    const auto final_bytes = committed(next, bytes);
    Copy last(final_bytes);
    ASSERT_TRUE(last.section);
    auto last_pages = last.section->pages();
    ASSERT_TRUE(last_pages.has_value());
    EXPECT_EQ(*last_pages, *remaining);
    auto last_conflicts = last.section->conflicts();
    ASSERT_TRUE(last_conflicts.has_value());
    EXPECT_TRUE(last_conflicts->empty());
}

// The page flagged here is a conflict page, which the page list does not hold, so no metadata copy
// in the root space should change with it.
TEST(SectionOpsConflict, FlaggingAPageNoSeriesListsChangesOnlyItsOwnMetadata) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Copy copy(section_file("many-pages.one"));
    ASSERT_TRUE(copy.section);
    section::Section& section = *copy.section;
    auto listed = section.pages();
    ASSERT_TRUE(listed.has_value());
    const pages::PageCreation made = creation(3, "Copy");
    auto wanted = section.page(listed->front().space);
    ASSERT_TRUE(wanted.has_value());
    ASSERT_TRUE(apply(section, "Bo Ek",
                      section_edit(SectionOp::Conflict{
                          listed->front().space, made, titled_only(*wanted), {}}))
                    .has_value());
    // Sealing and reopening first matters: making the conflict page also changes the root space,
    // and those changes would hide whether flagging touches it.
    const auto sealed = committed(section, copy.bytes);
    Copy reopened(sealed);
    ASSERT_TRUE(reopened.section);
    section::Section& s = *reopened.section;
    const ExGuid space{made.guid, 1};
    // Clearing what is not set succeeds and leaves it absent.
    ASSERT_TRUE(flag_metadata(s, space, HAS_VERSION_PAGES, false).has_value());
    EXPECT_FALSE(
        property_of(s, space, root_of(s, space, revisions::METADATA_ROLE), HAS_VERSION_PAGES)
            .has_value());
    ASSERT_TRUE(flag_metadata(s, space, HAS_VERSION_PAGES, true).has_value());
    EXPECT_TRUE(flagged(s, space, HAS_VERSION_PAGES));
    // The section's own space has nothing to seal but the conflict page's change.
    EXPECT_FALSE(s.spaces().at(s.root()).live && !s.spaces().at(s.root()).live->touched.empty());
    // Commits against the sealed image, so the flag on the conflict page is the change being
    // written.
    committed(s, sealed);
}

// The edit is a function because its page ids and wanted page must come from the copy opened for
// that case.
struct Refusal {
    std::string name;
    std::function<Edit(section::Section&)> edit;
    OpError error;
};

// Each refusal leaves the section sealing to the image it was opened from.
TEST(SectionOpsConflict, RefusedConflictsLeaveTheSectionAsItWas) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = section_file("many-pages.one");
    // Neither identity occurs in the section: one stands in for a page, the other for an object to
    // highlight.
    const ExGuid absent{guid_of(0xEE, 1), 1};
    const ExGuid stray{guid_of(0xEE, 2), 7};
    // The lambda returns a value, so a fatal ASSERT cannot be used in it and EXPECT records the
    // failure instead.
    const auto first_page = [](section::Section& section) {
        auto listed = section.pages();
        EXPECT_TRUE(listed.has_value());
        return listed->front().space;
    };
    const auto wanted_of = [&](section::Section& section) {
        auto page = section.page(first_page(section));
        EXPECT_TRUE(page.has_value());
        return titled_only(*page);
    };
    const std::vector<Refusal> cases{
        {"a page the page list does not hold",
         [&](section::Section& s) {
             return section_edit(SectionOp::Conflict{absent, creation(4, "x"), wanted_of(s), {}});
         },
         OpError::target_unavailable(absent)},
        {"a conflict page placed in the page list",
         [&](section::Section& s) {
             pages::PageCreation placed = creation(5, "x");
             // Setting the position is the only thing wrong with this edit; its target and content
             // are valid.
             placed.before = first_page(s);
             return section_edit(SectionOp::Conflict{first_page(s), placed, wanted_of(s), {}});
         },
         OpError::unsupported("A conflict page is not placed in the page list")},
        {"a highlighted object the page does not hold",
         [&](section::Section& s) {
             return section_edit(
                 SectionOp::Conflict{first_page(s), creation(6, "x"), wanted_of(s), {stray}});
         },
         OpError::target_unavailable(stray)},
        {"a conflict page of a conflict page",
         [&](section::Section& s) {
             // The first operation is valid on its own. The second targets the page that the first
             // would make, which works because creation(7, "x") gives the same guid on each call.
             Edit edit = section_edit(
                 SectionOp::Conflict{first_page(s), creation(7, "x"), wanted_of(s), {}});
             edit.ops.push_back(Op{Op::Section{SectionOp{SectionOp::Conflict{
                 ExGuid{creation(7, "x").guid, 1}, creation(8, "x"), wanted_of(s), {}}}}});
             return edit;
         },
         OpError::target_unavailable(ExGuid{creation(7, "x").guid, 1})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own copy, so whatever one refusal left behind could not affect the
        // next.
        Copy copy(bytes);
        ASSERT_TRUE(copy.section);
        const Edit edit = c.edit(*copy.section);
        const auto done = apply(*copy.section, "Bo Ek", edit);
        ASSERT_FALSE(done.has_value());
        EXPECT_EQ(done.error(), c.error) << done.error();
        expect_untouched(*copy.section, bytes);
        auto conflicts = copy.section->conflicts();
        ASSERT_TRUE(conflicts.has_value());
        // For the edit with two operations this also shows that the valid first one left no
        // conflict page behind.
        EXPECT_TRUE(conflicts->empty());
    }
}

}  // namespace
}  // namespace onestore::op::apply
