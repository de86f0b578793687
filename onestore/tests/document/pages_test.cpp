/*
 * Builds a small section document in memory, without parsing any bytes, and checks which pages
 * Document::pages() lists and which damage makes it refuse. The listing runs from the root space's
 * section element over its series to the page spaces they name, then through the manifest of each
 * page space to its pages. The case table applies one change per case to a fresh copy of that
 * document, so a result can be put down to that change. A last test checks how a Space picks its
 * active revision, a step the listing depends on.
 */
#include <gtest/gtest.h>

#include <functional>
#include <variant>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/model.hpp"

namespace onestore::document {
namespace {

using store::Error;
using ErrorKind = store::Kind;
using store::ModelKind;
using testing::exguid_of;

// Ids are chosen so that their order differs from the stored order: the listing must not sort.
const ExGuid ROOT_SPACE = exguid_of(90);
const ExGuid SECTION = exguid_of(91);
const ExGuid SERIES_1 = exguid_of(80);
const ExGuid SERIES_2 = exguid_of(70);
const ExGuid SPACE_1 = exguid_of(60);
const ExGuid SPACE_2 = exguid_of(50);
const ExGuid SPACE_3 = exguid_of(40);
const ExGuid MANIFEST = exguid_of(30);
const ExGuid PAGE_A = exguid_of(29);
const ExGuid PAGE_B = exguid_of(19);
const ExGuid PAGE_C = exguid_of(9);
// No element and no space is made under this id, so adding it to a list makes a dangling
// reference.
const ExGuid MISSING = exguid_of(99);

// The three lists are easy to swap, since they share a type: a section uses `children`, a manifest
// `contents` and a series `spaces`.
Element element(Kind kind, std::vector<ExGuid> children = {}, std::vector<ExGuid> contents = {},
                std::vector<ExGuid> spaces = {}) {
    Element e;
    e.kind = std::move(kind);
    e.children = std::move(children);
    e.contents = std::move(contents);
    e.spaces = std::move(spaces);
    return e;
}

// A space whose default context carries one revision with a content root.
Space space_with(const ExGuid& root, std::vector<std::pair<ExGuid, Element>> elements) {
    // Spaces made here share this revision id. They don't clash, because a space looks revisions
    // up in its own map.
    const ExGuid revision_id = exguid_of(200);
    Revision revision;
    // The content root is stored under key 1; the cases that clear `roots` take away this entry.
    revision.roots.emplace(1, root);
    for (auto& [id, e] : elements) revision.elements.emplace(id, std::move(e));
    Space space;
    // The context must name the same id that the revision is stored under below, or active() finds
    // nothing.
    space.contexts.emplace(revisions::DEFAULT_CONTEXT, revision_id);
    space.revisions.emplace(revision_id, std::move(revision));
    return space;
}

// An empty list is valid: it gives a manifest that lists no pages, as SPACE_2 has, and not a space
// without a manifest.
Space page_space(std::vector<ExGuid> contents) {
    std::vector<std::pair<ExGuid, Element>> elements{
        {MANIFEST, element(Kind::Manifest{}, {}, contents)}};
    // The manifest element was given a copy of `contents`, so the list is still whole for this
    // loop.
    for (const auto& id : contents) elements.emplace_back(id, element(Kind::Page{}));
    return space_with(MANIFEST, std::move(elements));
}

// Section with SERIES_1 naming SPACE_1 and SPACE_2, SERIES_2 naming SPACE_3.
Document section() {
    // Unchanged, this lists 2 + 0 + 2 = 4 pages, the count the cases below start from.
    Document document;
    document.root = ROOT_SPACE;
    document.spaces.emplace(
        ROOT_SPACE,
        space_with(SECTION, {{SECTION, element(Kind::Section{}, {SERIES_1, SERIES_2})},
                             {SERIES_1, element(Kind::PageSeries{}, {}, {}, {SPACE_1, SPACE_2})},
                             {SERIES_2, element(Kind::PageSeries{}, {}, {}, {SPACE_3})}}));
    document.spaces.emplace(SPACE_1, page_space({PAGE_A, PAGE_B}));
    document.spaces.emplace(SPACE_2, page_space({}));
    document.spaces.emplace(SPACE_3, page_space({PAGE_C, PAGE_A}));
    return document;
}

// Taking the first revision is right because space_with() stores exactly one. The root space must
// still be there and hold it: at() throws for an erased space, and begin() of an empty map must
// not be dereferenced.
Revision& root_revision(Document& document) {
    return document.spaces.at(ROOT_SPACE).revisions.begin()->second;
}

Element& root_element(Document& document, const ExGuid& id) {
    return root_revision(document).elements.at(id);
}

// Page spaces built here use the same manifest id, so the space alone decides which manifest is
// changed.
Element& manifest_of(Document& document, const ExGuid& space) {
    return document.spaces.at(space).revisions.begin()->second.elements.at(MANIFEST);
}

TEST(Pages, FollowTheStoredOrder) {
    const auto pages = section().pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    // The same page id in two page spaces is two pages.
    const std::vector<PageRef> expected{
        {SPACE_1, PAGE_A}, {SPACE_1, PAGE_B}, {SPACE_3, PAGE_C}, {SPACE_3, PAGE_A}};
    // SPACE_2 leaves no trace between the two groups. A listing sorted by id would put SPACE_3
    // (40) before SPACE_1 (60), and PAGE_B (19) before PAGE_A (29).
    EXPECT_EQ(*pages, expected);
}

TEST(Pages, ListingCases) {
    struct Case {
        const char* name;
        std::function<void(Document&)> change;
        // A count of zero is a successful empty listing and differs from a refusal, so the two
        // need separate alternatives.
        std::variant<std::size_t, ErrorKind> expected;  // the page count, or the refusal
    };
    // Some counts and refusals follow from the base document. Clearing the spaces of SERIES_1
    // leaves the 2 pages of SPACE_3. Naming SPACE_1 again repeats the pairs of space and page and
    // is refused, while naming the pageless SPACE_2 again repeats no pair and keeps the count at
    // 4.
    const Case cases[] = {
        {"a section root still encrypted",
         [](Document& d) { root_element(d, SECTION).kind = Kind::Encrypted{}; }, std::size_t{0}},
        {"a table of contents", [](Document& d) { root_element(d, SECTION).kind = Kind::Toc{}; },
         ModelKind::ExpectedASectionDocument},
        {"a section without series", [](Document& d) { root_element(d, SECTION).children.clear(); },
         std::size_t{0}},
        {"a series without page spaces",
         [](Document& d) { root_element(d, SERIES_1).spaces.clear(); }, std::size_t{2}},
        {"no root space", [](Document& d) { d.spaces.erase(ROOT_SPACE); },
         ModelKind::ObjectSpaceHasNoActiveRevision},
        {"a root space without its default context",
         [](Document& d) { d.spaces.at(ROOT_SPACE).contexts.clear(); },
         ModelKind::ObjectSpaceHasNoActiveRevision},
        // A section never given a revision parses to its root space alone, empty.
        {"an empty root space alone",
         [](Document& d) {
             d.spaces.clear();
             // operator[] puts back a default Space, with neither contexts nor revisions.
             d.spaces[ROOT_SPACE];
         },
         std::size_t{0}},
        {"an empty root space beside others",
         [](Document& d) {
             // With both maps cleared the root space is as empty as in the case before. Only the
             // other spaces, still present, turn the answer from zero pages into a refusal.
             d.spaces.at(ROOT_SPACE).contexts.clear();
             d.spaces.at(ROOT_SPACE).revisions.clear();
         },
         ModelKind::ObjectSpaceHasNoActiveRevision},
        {"no content root", [](Document& d) { root_revision(d).roots.clear(); },
         ModelKind::SectionRootIsUnavailable},
        {"a content root without element",
         [](Document& d) { root_revision(d).elements.erase(SECTION); },
         ModelKind::SectionRootIsUnavailable},
        {"a section child without element",
         [](Document& d) { root_element(d, SECTION).children.push_back(MISSING); },
         ModelKind::PageSeriesIsUnavailable},
        {"a section child that is no series",
         [](Document& d) { root_element(d, SERIES_2).kind = Kind::Title{}; },
         ModelKind::SectionChildIsNotAPageSeries},
        {"a series naming a space the document lacks",
         [](Document& d) { root_element(d, SERIES_2).spaces.push_back(MISSING); },
         ModelKind::ObjectSpaceHasNoActiveRevision},
        {"a page space without content root",
         [](Document& d) { d.spaces.at(SPACE_2).revisions.begin()->second.roots.clear(); },
         ModelKind::PageManifestIsUnavailable},
        {"a page space whose root is no manifest",
         [](Document& d) { manifest_of(d, SPACE_2).kind = Kind::Page{}; },
         ModelKind::PageSpaceHasNoManifest},
        {"a manifest content that is no element",
         [](Document& d) { manifest_of(d, SPACE_2).contents.push_back(MISSING); },
         ModelKind::SectionPageIsMissingDuplicatedOrHasTheWrongType},
        {"a manifest content that is no page",
         [](Document& d) { manifest_of(d, SPACE_1).contents.push_back(MANIFEST); },
         ModelKind::SectionPageIsMissingDuplicatedOrHasTheWrongType},
        {"a page listed twice by one manifest",
         [](Document& d) { manifest_of(d, SPACE_1).contents.push_back(PAGE_A); },
         ModelKind::SectionPageIsMissingDuplicatedOrHasTheWrongType},
        {"two series naming one page space",
         [](Document& d) { root_element(d, SERIES_2).spaces.push_back(SPACE_1); },
         ModelKind::SectionPageIsMissingDuplicatedOrHasTheWrongType},
        {"two series naming a page space without pages",
         [](Document& d) { root_element(d, SERIES_2).spaces.push_back(SPACE_2); }, std::size_t{4}},
    };
    for (const auto& c : cases) {
        // Built anew for each case, so that no change carries over into the next one.
        Document document = section();
        c.change(document);
        const auto pages = document.pages();
        if (const auto* kind = std::get_if<ErrorKind>(&c.expected)) {
            ASSERT_FALSE(pages.has_value()) << c.name;
            // The whole Error is compared, so its second field must be 0 as well as its kind
            // matching.
            EXPECT_EQ(pages.error(), (Error{*kind, 0})) << c.name << ": " << pages.error();
        } else {
            ASSERT_TRUE(pages.has_value()) << c.name << ": " << pages.error();
            EXPECT_EQ(pages->size(), std::get<std::size_t>(c.expected)) << c.name;
        }
    }
}

TEST(Pages, ActiveRevisionIsTheDefaultContexts) {
    Space space = page_space({PAGE_A});
    const ExGuid other_context = exguid_of(201);
    const ExGuid other_revision = exguid_of(202);
    space.contexts.emplace(other_context, other_revision);
    // A second revision under another context shows that active() goes by the default context and
    // doesn't take whichever revision it meets.
    space.revisions.emplace(other_revision, Revision{});
    const Revision* active = space.active();
    ASSERT_NE(active, nullptr);
    // Comparing addresses proves that active() points at the revision stored in the space, not at
    // a copy.
    EXPECT_EQ(active, &space.revisions.at(space.contexts.at(revisions::DEFAULT_CONTEXT)));

    // The revision goes first, while the default context can still name it; with the context
    // erased first, this at() would throw. `active` dangles from here on. The other context and
    // its revision remain, so the null results also show that there is no fallback to them.
    space.revisions.erase(space.contexts.at(revisions::DEFAULT_CONTEXT));
    EXPECT_EQ(space.active(), nullptr) << "a default context naming no parsed revision";
    space.contexts.erase(revisions::DEFAULT_CONTEXT);
    EXPECT_EQ(space.active(), nullptr) << "no default context";
}

}  // namespace
}  // namespace onestore::document
