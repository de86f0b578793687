/*
 * Builds small page trees in memory, opens an ActivePage on them and checks what it derives:
 * reachable elements, pages, parents and title marks. Edits go into a Building, which prepares,
 * declares and commits them. A view does not follow along by itself: a test replaces its revision
 * with a clone of the edited one and then calls refresh. The refreshed view must equal one opened
 * from nothing on the same revision. The last test makes the same kind of comparison between the
 * view and the read-only reader on real sections.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/active/active.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::active {
namespace {

namespace property = store::property;

using store::Error;
using store::FormatKind;
using store::ModelKind;
using ByteVector = std::vector<std::uint8_t>;

namespace object_kind = store::object_kind;

// The number goes into the first GUID byte and the extension is 1 throughout, so id(3) and id(4)
// differ in their GUIDs alone. Tests start at 1, because 0 would pair an all-zero GUID with a
// nonzero extension.
ExGuid id(std::uint8_t n) {
    Guid guid{};
    guid[0] = n;
    return ExGuid{guid, 1};
}

// An object listing `children` under `property`, its own GUID at index 0 of its table.
write::PropertyObject object(const ExGuid& self, std::uint32_t jcid, std::uint32_t property,
                             const std::vector<ExGuid>& children, bool title = false) {
    // Index 0 is taken by the object itself, so children are numbered from 1. A child listed twice
    // gets two indexes that hold the same GUID.
    revisions::GlobalIdTable table{{0, self.guid}};
    ByteVector compact;
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i + 1);
        table.emplace(index, children[i].guid);
        // A compact id keeps the table index in the upper 24 bits and the extension in the low
        // byte. The first child with extension 1 gives 1 << 8 | 1 = 0x101, stored low byte first
        // as 01 01 00 00; the second gives 0x201. An extension above 255 would spill into the
        // index.
        const std::uint32_t value = index << 8 | children[i].n;
        for (int b = 0; b < 4; ++b) compact.push_back(static_cast<std::uint8_t>(value >> (8 * b)));
    }
    create::PropertyList list;
    // An object without children gets no list property at all, rather than an empty one.
    if (!children.empty()) list.push_back({property, compact});
    // The title mark has no payload bytes; the property id alone carries it.
    if (title) list.push_back({property::IS_TITLE_TEXT_TRUE, {}});
    auto bytes = create::properties(list);
    EXPECT_TRUE(bytes.has_value());
    return write::PropertyObject(std::move(*bytes),
                                 std::make_shared<const revisions::GlobalIdTable>(table), jcid);
}

// A revision being edited: changes go through the writer's own preparation and commit.
struct Building {
    // Kept across calls, so the declarations of successive edits are all made against the same
    // store.
    write::ByteStore bytes;
    write::LiveRevision live;

    // Prepares the edits against the current revision, turns each prepared edit into a declaration
    // and commits them together. The returned Commit carries the `touched` objects that a later
    // refresh needs. An error from prepare is returned before anything is declared.
    [[nodiscard]] std::expected<write::Commit, Error> apply(write::Edits edits) {
        ASSIGN_OR_RETURN(auto prepared, live.prepare(std::move(edits), true));
        write::Declarations declarations;
        for (const auto& [object_id, edit] : prepared) {
            declarations.emplace_back(object_id, *write::declaration(edit, bytes));
        }
        // The roots are passed on unchanged, so they must be set in `live` before the first call,
        // as small_page does.
        return live.commit_as(std::move(declarations), live.roots);
    }
};

// A resolver that fails each lookup. The objects built here refer to no file data, so views still
// open with it and their payloads stay empty.
document::PayloadAccess no_files() {
    return [](const Guid&) -> document::PayloadResult {
        return std::unexpected(Error{FormatKind::FileDataNotDeclared, 0});
    };
}

// The same view opened afresh on the revision a refreshed view holds.
void expect_as_reopened(const ActivePage& view) {
    // The clone leaves the view's own revision in place, so the same view can go on to the next
    // step after the comparison.
    auto fresh = ActivePage::open(view.revision.clone(), view.resolver);
    ASSERT_TRUE(fresh.has_value()) << fresh.error();
    EXPECT_EQ(view.document.roots, fresh->document.roots);
    EXPECT_EQ(view.document.elements, fresh->document.elements);
    EXPECT_EQ(view.parents, fresh->parents);
    EXPECT_EQ(view.titles, fresh->titles);
}

// manifest -> page -> outline -> {a, b}; b is title text.
Building small_page() {
    Building b;
    // Set before apply, which commits with whatever roots `live` holds at that time.
    b.live.roots = {{1, id(1)}};
    write::Edits edits;
    // The manifest lists its pages under CONTENT_CHILD_NODES; the levels below it use
    // ELEMENT_CHILD_NODES.
    edits.emplace(
        id(1), object(id(1), object_kind::PAGE_MANIFEST, property::CONTENT_CHILD_NODES, {id(2)}));
    edits.emplace(id(2), object(id(2), object_kind::PAGE, property::ELEMENT_CHILD_NODES, {id(3)}));
    edits.emplace(
        id(3), object(id(3), object_kind::OUTLINE, property::ELEMENT_CHILD_NODES, {id(4), id(5)}));
    edits.emplace(id(4),
                  object(id(4), object_kind::OUTLINE_ELEMENT, property::ELEMENT_CHILD_NODES, {}));
    edits.emplace(id(5), object(id(5), object_kind::OUTLINE_ELEMENT, property::ELEMENT_CHILD_NODES,
                                {}, true));
    EXPECT_TRUE(b.apply(std::move(edits)).has_value());
    return b;
}

TEST(ActivePage, OpensTheReachableObjectsWithParentsAndTitles) {
    Building b = small_page();
    auto view = ActivePage::open(b.live.clone(), no_files());
    ASSERT_TRUE(view.has_value()) << view.error();
    EXPECT_EQ(view->pages, std::vector<ExGuid>{id(2)});
    // The manifest counts as an element too: manifest, page, outline and two outline elements make
    // 5.
    EXPECT_EQ(view->document.elements.size(), 5u);
    EXPECT_EQ(view->parents.at(id(4)), std::vector<ExGuid>{id(3)});
    // Parents are recorded from the pages downwards, so the page has no entry although the
    // manifest lists it.
    EXPECT_FALSE(view->parents.contains(id(2)));
    EXPECT_EQ(view->titles, std::set<ExGuid>{id(5)});
    EXPECT_TRUE(view->payloads.empty());
}

TEST(ActivePage, Refusals) {
    // No roots: an empty view.
    auto empty = ActivePage::open(write::LiveRevision{}, no_files());
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->document.elements.empty() && empty->pages.empty() &&
                empty->parents.empty() && empty->titles.empty());

    // A root the revision does not declare.
    Building b = small_page();
    // Cloned because opening consumes the revision, and `b` is needed again for the next case.
    write::LiveRevision undeclared = b.live.clone();
    undeclared.roots[2] = id(9);
    EXPECT_EQ(ActivePage::open(std::move(undeclared), no_files()).error(),
              (Error{ModelKind::DocumentObjectHasNoDeclaration, 0}));

    // A root that is no manifest lists no pages.
    write::LiveRevision other = b.live.clone();
    other.roots[1] = id(3);
    auto no_manifest = ActivePage::open(std::move(other), no_files());
    ASSERT_TRUE(no_manifest.has_value());
    EXPECT_TRUE(no_manifest->pages.empty());
    // The outline still lists two children, but with no page to start from no parents are
    // recorded.
    EXPECT_TRUE(no_manifest->parents.empty());
}

// The steps run in order on one view, each from the state the previous one left, so a mistake in
// an early refresh carries into the later comparisons.
TEST(ActivePage, RefreshMovesOnlyWhatChanged) {
    Building b = small_page();
    auto view = ActivePage::open(b.live.clone(), no_files());
    ASSERT_TRUE(view.has_value());

    struct Step {
        const char* name;
        write::Edits edits;
    };
    std::vector<Step> steps;
    {
        // A child appended at the end of the outline.
        write::Edits e;
        e.emplace(id(3), object(id(3), object_kind::OUTLINE, property::ELEMENT_CHILD_NODES,
                                {id(4), id(5), id(6)}));
        e.emplace(id(6), object(id(6), object_kind::OUTLINE_ELEMENT, property::ELEMENT_CHILD_NODES,
                                {id(7)}));
        e.emplace(id(7), object(id(7), object_kind::OUTLINE_ELEMENT, property::ELEMENT_CHILD_NODES,
                                {}, true));
        steps.push_back({"appended", std::move(e)});
    }
    {
        // The appended child dropped again: its subtree loses its parents in cascade.
        write::Edits e;
        // Only id(3) is edited here. The refresh has to work out for itself that id(6) has lost
        // its parent and that id(7), listed by id(6), has lost its parent as well.
        e.emplace(id(3), object(id(3), object_kind::OUTLINE, property::ELEMENT_CHILD_NODES,
                                {id(4), id(5)}));
        steps.push_back({"dropped", std::move(e)});
    }
    {
        // One element listed twice, and the title mark moved.
        write::Edits e;
        // The outline now names id(5) at both ends, so its parent has to be recorded once for each
        // listing.
        e.emplace(id(3), object(id(3), object_kind::OUTLINE, property::ELEMENT_CHILD_NODES,
                                {id(5), id(4), id(5)}));
        e.emplace(id(4), object(id(4), object_kind::OUTLINE_ELEMENT, property::ELEMENT_CHILD_NODES,
                                {}, true));
        e.emplace(id(5),
                  object(id(5), object_kind::OUTLINE_ELEMENT, property::ELEMENT_CHILD_NODES, {}));
        steps.push_back({"listed twice", std::move(e)});
    }
    for (auto& step : steps) {
        SCOPED_TRACE(step.name);
        std::set<ExGuid> edited;
        // Collected first, because the edits are moved into apply on the next line.
        for (const auto& [object_id, edit] : step.edits) edited.insert(object_id);
        auto applied = b.apply(std::move(step.edits));
        ASSERT_TRUE(applied.has_value()) << applied.error();
        // refresh works on the revision the view holds, so the new one must be in place before the
        // call.
        view->revision = b.live.clone();
        ASSERT_TRUE(view->refresh(edited, applied->touched).has_value());
        expect_as_reopened(*view);
    }
    // One entry for each listing: id(3) names id(5) twice and so appears twice.
    EXPECT_EQ(view->parents.at(id(5)), (std::vector<ExGuid>{id(3), id(3)}));
    EXPECT_FALSE(view->parents.contains(id(7)));
    // id(7) was marked as a title while it was attached; its mark went with it, and the third step
    // moved the other one from id(5) to id(4).
    EXPECT_EQ(view->titles, std::set<ExGuid>{id(4)});
}

TEST(ActivePage, RefreshLeavesAnUneditedElementAlone) {
    Building b = small_page();
    auto view = ActivePage::open(b.live.clone(), no_files());
    ASSERT_TRUE(view.has_value());
    // Rewrite the object behind the view's back; a refresh that is not told it was edited keeps
    // the element it had.
    auto commit = b.apply([] {
        write::Edits e;
        e.emplace(id(4), object(id(4), object_kind::OUTLINE_ELEMENT, property::ELEMENT_CHILD_NODES,
                                {}, true));
        return e;
    }());
    ASSERT_TRUE(commit.has_value());
    view->revision = b.live.clone();
    // The first argument names the edited objects, the second the touched ones. Being touched
    // alone does not make refresh read the element again, so id(4) still shows no title mark.
    ASSERT_TRUE(view->refresh({}, {id(4)}).has_value());
    EXPECT_EQ(view->titles, std::set<ExGuid>{id(5)});
    // Now id(4) is named as edited and its new mark is picked up. id(5) was never rewritten, so
    // both are titles.
    ASSERT_TRUE(view->refresh({id(4)}, {id(4)}).has_value());
    EXPECT_EQ(view->titles, (std::set<ExGuid>{id(4), id(5)}));
}

// Every page space of every readable real section: the view agrees with the read-only reader,
// element for element.
TEST(ActivePageRealFiles, AgreesWithTheReader) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t viewed = 0;
    for (const auto& [path, document] : testing::section_documents()) {
        if (!document) continue;
        SCOPED_TRACE(path.string());
        // Declared before `opened`, so it is destroyed after the section that was opened with it.
        section::Arena arena;
        auto opened = section::Section::open(arena, base::testing::read_file(path));
        if (!opened) continue;
        auto pages = opened->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        for (const auto& entry : *pages) {
            auto read = opened->document_revision(entry.space);
            if (!read) continue;
            auto live = opened->editable(entry.space);
            ASSERT_TRUE(live.has_value()) << live.error();
            const ActivePage& view = (*live)->page;
            EXPECT_EQ(view.document.elements, read->elements);
            EXPECT_EQ(view.pages, manifest_pages(*read));
            // The reader works out the parents on request from the page list, while the view
            // already holds them; both must give the same map, repeated parents included.
            auto parents = read->parents(view.pages);
            ASSERT_TRUE(parents.has_value());
            EXPECT_EQ(view.parents, *parents);
            for (const auto& [element_id, element] : read->elements) {
                EXPECT_EQ(view.titles.contains(element_id), is_title(element));
            }
            ++viewed;
        }
    }
    // Unreadable files and page spaces are skipped above, so without this check the test would
    // pass having compared nothing.
    EXPECT_GT(viewed, 0u);
}

}  // namespace
}  // namespace onestore::active
