/*
 * Tests that turn stored objects into a parsed document and check what survives the reading. Most
 * build a small store in memory from `Section`, change one thing in its object lists or through
 * its hooks, write it with `bytes()` and pass the result through `parse`, which runs store,
 * revision index and document in turn. The checks cover which objects are reached from the roots,
 * which elements two revisions share, and which error a broken reference or count gives. The
 * remaining tests run the same path over stored files and compare pages, text, fonts and tables of
 * contents with fixed expectations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document {
namespace {

namespace property = store::property;

using store::Error;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::ModelKind;
using testing::ByteVector;
using testing::exguid_of;
namespace doc = testing::doc;

// JCIDs.
namespace object_kind = store::object_kind;
// Objects of this kind parse without being refused, and their child references are still followed.
// The tests use it wherever an object has to be declared and yet be neither a style, a tag
// definition nor a version history.
constexpr std::uint32_t UNKNOWN_OBJECT = 0x0002007E;

// Properties.
// A context list that no reader models: it stays among the unread properties.
constexpr std::uint32_t SOME_CONTEXTS = 0x34000001;

// One number per identity, so that no two roles collide within a store. Tests that need further
// identities take numbers absent from this list, such as 42, 43 and those from 50 up; a new
// constant has to stay clear of them as well.
const ExGuid ROOT = exguid_of(1);
const ExGuid ROOT_REV = exguid_of(2);
const ExGuid PAGE_SPACE = exguid_of(3);
const ExGuid PAGE_REV = exguid_of(4);
const ExGuid SECTION = exguid_of(10);
const ExGuid SERIES = exguid_of(11);
const ExGuid METADATA = exguid_of(12);
const ExGuid MANIFEST = exguid_of(13);
const ExGuid PAGE = exguid_of(14);
const ExGuid TEXT = exguid_of(15);
const ExGuid STYLE = exguid_of(16);
const ExGuid OTHER = exguid_of(17);
const ExGuid DEF_1 = exguid_of(18);
const ExGuid DEF_2 = exguid_of(19);
const ExGuid LOOSE = exguid_of(20);
const ExGuid PROXY = exguid_of(21);
const ExGuid HISTORY = exguid_of(22);
// Named in references and as a root, but given no object in the stores built here. Declaring it
// would turn the cases about absent objects into ordinary ones.
const ExGuid UNDECLARED = exguid_of(23);
// No store built here has a space with this identity, so a page series naming it leads nowhere.
const ExGuid MISSING_SPACE = exguid_of(30);
const ExGuid CONTEXT_X = exguid_of(40);
const ExGuid CONTEXT_REV = exguid_of(41);

// Stops at the first stage that fails and hands its error on, so an expected error may come from
// the store, the index or the document. The store and the index are locals and end with this call;
// whatever the tests read from the returned document has to be kept alive by the document itself.
[[nodiscard]] std::expected<Document, Error> parse(const ByteVector& bytes) {
    ASSIGN_OR_RETURN(auto store, store::Store::parse(store::make_image(bytes)));
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(store));
    return Document::parse(index);
}

// A section with one page series naming one page space; its page holds one text.
struct Section {
    // The chain is SECTION, then SERIES, then the space PAGE_SPACE. METADATA is named by no other
    // object and is reached just because `root_revision` lists it under role 2. The order of the
    // list matters to some tests: objects placed at the front have their references entered first
    // in the revision's ID table.
    std::vector<doc::Object> root_objects{
        {SECTION, object_kind::SECTION, {doc::refs(property::ELEMENT_CHILD_NODES, {SERIES})}},
        {SERIES,
         object_kind::PAGE_SERIES,
         {doc::refs(property::CHILD_GRAPH_SPACE_ELEMENT_NODES, {PAGE_SPACE})}},
        {METADATA,
         object_kind::SECTION_METADATA,
         {doc::text(property::SECTION_DISPLAY_NAME, "Notes")}},
    };
    // MANIFEST is the content root of the page space and leads to PAGE, which leads to TEXT. PAGE
    // refers to TEXT once, so the correct stored count for TEXT is 1, a number the override tests
    // rely on.
    std::vector<doc::Object> page_objects{
        {MANIFEST, object_kind::PAGE_MANIFEST, {doc::refs(property::CONTENT_CHILD_NODES, {PAGE})}},
        {PAGE, object_kind::PAGE, {doc::refs(property::ELEMENT_CHILD_NODES, {TEXT})}},
        {TEXT, object_kind::RICH_TEXT, {doc::text(property::RICH_EDIT_TEXT_UNICODE, "Hello")}},
    };
    // Built anew from the lists at each call, so edits made to `root_objects` before `bytes()`
    // show up in the store.
    doc::Revision root_revision() const {
        return doc::Revision{ROOT_REV, root_objects, {{1, SECTION}, {2, METADATA}}};
    }
    doc::Revision page_revision() const {
        return doc::Revision{PAGE_REV, page_objects, {{1, MANIFEST}}};
    }
    // Written after the main revision of the same space. The entries the tests add carry a context
    // of their own, which leaves the main revision as the one of the default context.
    std::vector<doc::Revision> more_root_revisions;
    std::vector<doc::Revision> more_page_revisions;
    // Hooks for what the object lists can't express: role, context, further contexts, roots, count
    // overrides and encryption belong to the revision. They run inside `bytes()` on the freshly
    // built main revision and don't touch the additional ones. The defaults do nothing, so
    // `bytes()` can call them without testing for an empty function.
    std::function<void(doc::Revision&)> change_root = [](doc::Revision&) {};
    std::function<void(doc::Revision&)> change_page = [](doc::Revision&) {};

    // The reference points into one of the two vectors and is invalidated when that vector grows,
    // so callers look the object up again for each change instead of holding on to it.
    doc::Object& object(const ExGuid& id) {
        for (auto* objects : {&root_objects, &page_objects}) {
            for (auto& o : *objects) {
                if (o.id == id) return o;
            }
        }
        // ADD_FAILURE records the failure without leaving the function, so a valid reference still
        // has to be returned. The first root object serves for that; the test is already marked as
        // failed.
        ADD_FAILURE() << "no object " << id;
        return root_objects.front();
    }

    // Works on copies, so one section can be written repeatedly and copied to make a variant. The
    // main revision comes first in each space, followed by the additional ones in the order they
    // were added.
    ByteVector bytes() const {
        auto root = root_revision();
        change_root(root);
        auto page = page_revision();
        change_page(page);
        std::vector<doc::Revision> roots{root};
        roots.insert(roots.end(), more_root_revisions.begin(), more_root_revisions.end());
        std::vector<doc::Revision> pages{page};
        pages.insert(pages.end(), more_page_revisions.begin(), more_page_revisions.end());
        // The page space is written even when a test has changed the series to name another space,
        // so a refusal there comes from the space that is named and not from the one left over.
        return doc::store_of({doc::Space{ROOT, roots}, doc::Space{PAGE_SPACE, pages}});
    }
};

// One nested set per tag.
std::vector<doc::Prop> tag_set(std::optional<ExGuid> definition, std::uint16_t status,
                               std::optional<std::uint16_t> action_type = std::nullopt) {
    // An argument that is not given leaves its property out altogether, which differs from storing
    // zero; the status is written in any case. For example `tag_set(DEF_1, 0)` stores a definition
    // and status 0, while `tag_set(std::nullopt, 0x0004, 7)` stores action type 7 and status 4
    // with no definition.
    std::vector<doc::Prop> set;
    if (definition) set.push_back(doc::refs(property::NOTE_TAG_DEFINITION_OID, {*definition}));
    if (action_type) set.push_back(doc::u16(property::ACTION_ITEM_TYPE, *action_type));
    set.push_back(doc::u16(property::ACTION_ITEM_STATUS, status));
    return set;
}

// Passing `std::nullopt` gives a definition without an action type, which is refused once a tag
// depends on it. Like any other object it has to be added to the revision in which the tag is
// read.
doc::Object definition(const ExGuid& id, std::optional<std::uint16_t> action_type) {
    doc::Object object{id, object_kind::TAG_DEFINITION, {}};
    if (action_type) object.props.push_back(doc::u16(property::ACTION_ITEM_TYPE, *action_type));
    return object;
}

// Checks the unchanged `Section`. The other tests alter this same store, so a failure here puts
// their results in doubt too.
TEST(DocumentParse, ReadsEverySpaceFromTheRoot) {
    const Section section;
    const auto bytes = section.bytes();
    const auto document = parse(bytes);
    ASSERT_TRUE(document.has_value()) << document.error();

    // `parse` gives back the document alone, so the bytes are read a second time to get at the
    // header the document's file identity must match.
    const auto store = store::Store::parse(store::make_image(bytes)).value();
    EXPECT_EQ(document->file, store.header().file);
    EXPECT_EQ(document->root, ROOT);
    ASSERT_EQ(document->spaces.size(), 2u);
    const Space& root = document->spaces.at(ROOT);
    // A space maps each context to the revision labelled with it. With nothing but the default
    // context in use, there is a single entry, and `active()` resolves to that revision.
    EXPECT_EQ(root.contexts, (std::map<ExGuid, ExGuid>{{revisions::DEFAULT_CONTEXT, ROOT_REV}}));
    const Revision* active = root.active();
    ASSERT_NE(active, nullptr);
    EXPECT_EQ(active->roots, (std::map<std::uint32_t, ExGuid>{{1, SECTION}, {2, METADATA}}));
    // SECTION, SERIES and METADATA. The last is held because it is a root in its own right,
    // although no reference leads to it.
    ASSERT_EQ(active->elements.size(), 3u);
    EXPECT_TRUE(active->elements.at(SECTION).kind.is<Kind::Section>());
    const auto* metadata = active->elements.at(METADATA).kind.get<Kind::SectionMetadata>();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->name, "Notes");

    const Revision* page = document->spaces.at(PAGE_SPACE).active();
    ASSERT_NE(page, nullptr);
    // MANIFEST, PAGE and TEXT, each reached through the one before it.
    EXPECT_EQ(page->elements.size(), 3u);
    const auto pages = document->pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_EQ(*pages, (std::vector<PageRef>{{PAGE_SPACE, PAGE}}));
    // The index and store are gone: the document keeps the bytes its views point into.
    const auto runs = page->text_runs(TEXT);
    ASSERT_TRUE(runs.has_value()) << runs.error();
    ASSERT_EQ(runs->size(), 1u);
    EXPECT_EQ((*runs)[0].text, "Hello");
}

TEST(DocumentParse, ContextsRevisionsAndReachableObjects) {
    Section section;
    // The root revision is also labelled in context X, which the section refers to; the loose
    // object is declared but reached by nothing.
    section.object(SECTION).props.push_back(doc::refs(SOME_CONTEXTS, {CONTEXT_X}));
    // LOOSE is stored in the revision but is neither a root nor named by another object, so
    // reading from the roots must leave it out.
    section.root_objects.push_back({LOOSE, UNKNOWN_OBJECT, {}});
    // The label is put on the existing revision rather than on a second one, so two contexts must
    // lead to the same revision identity.
    section.change_root = [](doc::Revision& r) { r.more_contexts = {CONTEXT_X}; };
    const auto document = parse(section.bytes());
    ASSERT_TRUE(document.has_value()) << document.error();
    const Space& root = document->spaces.at(ROOT);
    EXPECT_EQ(root.contexts, (std::map<ExGuid, ExGuid>{{revisions::DEFAULT_CONTEXT, ROOT_REV},
                                                       {CONTEXT_X, ROOT_REV}}));
    // Two contexts and one revision: a revision reached twice is held once.
    ASSERT_EQ(root.revisions.size(), 1u);
    const auto& elements = root.revisions.at(ROOT_REV).elements;
    EXPECT_FALSE(elements.contains(LOOSE));
    // SECTION, SERIES and METADATA remain. A count of 4 would mean that objects were taken from
    // the declarations instead of being reached from the roots.
    EXPECT_EQ(elements.size(), 3u);

    // A revision of its own in context X, with an object the default revision lacks.
    Section other;
    other.object(SECTION).props.push_back(doc::refs(SOME_CONTEXTS, {CONTEXT_X}));
    // The last field places the revision in context X. Its root 1 is OTHER, an object the default
    // revision doesn't declare, so the element sets of the two revisions can be told apart.
    doc::Revision in_x{CONTEXT_REV, {{OTHER, UNKNOWN_OBJECT, {}}}, {{1, OTHER}}, CONTEXT_X};
    other.more_root_revisions.push_back(in_x);
    const auto with_x = parse(other.bytes());
    ASSERT_TRUE(with_x.has_value()) << with_x.error();
    const Space& root_x = with_x->spaces.at(ROOT);
    EXPECT_EQ(root_x.contexts.at(CONTEXT_X), CONTEXT_REV);
    ASSERT_EQ(root_x.revisions.size(), 2u);
    EXPECT_TRUE(root_x.revisions.at(CONTEXT_REV).elements.contains(OTHER));
    // The revision of the default context stays the active one although another revision follows
    // it in the store. Comparing addresses shows that `active()` returns the entry held in the map
    // and not a copy.
    EXPECT_EQ(root_x.active(), &root_x.revisions.at(ROOT_REV));
}

// Revisions store their objects again under ID tables of their own. An object that holds the
// same properties and resolves to the same references reads as the one element of the first;
// the same bytes resolving to other identities are another element.
TEST(DocumentParse, RevisionsShareWhatReadsAlikeAndOnlyThat) {
    // Two pairs for two questions. `alike` keeps its identity and its target in both revisions,
    // while `same_bytes` and `same_bytes_too` point at different targets through the same table
    // index.
    const ExGuid first_target = exguid_of(50);
    const ExGuid second_target = exguid_of(51);
    const ExGuid alike = exguid_of(52);
    const ExGuid same_bytes = exguid_of(53);
    const ExGuid same_bytes_too = exguid_of(54);
    // Used unchanged in both revisions. The second property, with value 7, is read into `created`,
    // so the check at the end covers a plain value as well as a reference.
    const doc::Object alike_object{
        alike,
        UNKNOWN_OBJECT,
        {doc::refs(property::ELEMENT_CHILD_NODES, {first_target}), doc::u32(0x14001D09, 7)}};
    Section section;
    // Listed first, so that each revision's table gives its target index 0: the two objects are
    // stored with the same bytes.
    section.root_objects.insert(
        section.root_objects.begin(),
        {{same_bytes, UNKNOWN_OBJECT, {doc::refs(property::ELEMENT_CHILD_NODES, {first_target})}},
         {first_target, UNKNOWN_OBJECT, {}},
         alike_object});
    // The reference to context X leads the parse to the second revision. The next one makes
    // `same_bytes` and `alike` reachable from root 1; without it they would be pruned from the
    // default revision and there would be nothing to compare.
    section.object(SECTION).props.push_back(doc::refs(SOME_CONTEXTS, {CONTEXT_X}));
    section.object(SECTION).props.push_back(
        doc::refs(property::CONTENT_CHILD_NODES, {same_bytes, alike}));
    // In context X the alike object comes after others: its target has another index there.
    section.more_root_revisions.push_back(
        doc::Revision{CONTEXT_REV,
                      {{same_bytes_too,
                        UNKNOWN_OBJECT,
                        {doc::refs(property::ELEMENT_CHILD_NODES, {second_target})}},
                       {second_target, UNKNOWN_OBJECT, {}},
                       {OTHER,
                        UNKNOWN_OBJECT,
                        {doc::refs(property::ELEMENT_CHILD_NODES, {same_bytes_too, alike})}},
                       {first_target, UNKNOWN_OBJECT, {}},
                       alike_object},
                      {{1, OTHER}},
                      CONTEXT_X});
    const auto document = parse(section.bytes());
    ASSERT_TRUE(document.has_value()) << document.error();
    const Space& root = document->spaces.at(ROOT);
    const auto& current = root.revisions.at(ROOT_REV).elements;
    const auto& in_x = root.revisions.at(CONTEXT_REV).elements;

    // Checked first because the lookups below need both objects to be present in their revisions.
    ASSERT_TRUE(current.contains(same_bytes) && in_x.contains(same_bytes_too));
    // The bytes are the same, index 0 in each case, but each revision's own table decides what
    // that index means. An element reused on the strength of its bytes alone would show
    // `first_target` in both places.
    EXPECT_EQ(current.at(same_bytes).children, std::vector<ExGuid>{first_target});
    EXPECT_EQ(in_x.at(same_bytes_too).children, std::vector<ExGuid>{second_target});

    ASSERT_TRUE(current.contains(alike) && in_x.contains(alike));
    EXPECT_EQ(current.at(alike).children, std::vector<ExGuid>{first_target});
    EXPECT_EQ(current.at(alike).created, 7u);
    // Equal contents would not be enough here: `shared()` gives the element itself, so this holds
    // just when both revisions refer to one and the same element.
    EXPECT_EQ(current.find(alike).shared(), in_x.find(alike).shared());
}

// An object stored again with the same bytes under another revision's ID table is the same
// element only where both tables give its compact IDs the same identities.
TEST(DocumentParse, BytesStoredAgainReadAsTheIdentitiesTheirTableGives) {
    // `kept_target` stands at the same index in both tables; `first_target` and `second_target`
    // take turns at the index where the tables part.
    const ExGuid kept_target = exguid_of(60);
    const ExGuid first_target = exguid_of(61);
    const ExGuid second_target = exguid_of(62);
    const ExGuid stored_again = exguid_of(63);
    // `before` holds the targets in the default revision and `after` those in context X. `shared`
    // says whether both revisions must end up with one element for the object.
    struct Case {
        const char* name;
        std::vector<ExGuid> before;
        std::vector<ExGuid> after;
        bool shared;
    };
    // Each table lists the object's targets first, then the object: the bytes stay the same.
    const std::vector<Case> cases{
        {"the first index names another identity", {first_target}, {second_target}, false},
        {"the tables agree up to the index that differs",
         {kept_target, first_target},
         {kept_target, second_target},
         false},
        {"the tables agree on every index named, not after", {kept_target}, {kept_target}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declares the object and also its targets. An undeclared target would be dropped from
        // `children`, and the comparison with the case's lists would then fail for another reason
        // than the one under test.
        const auto listing = [&](const std::vector<ExGuid>& targets) {
            std::vector<doc::Object> objects{{stored_again,
                                              UNKNOWN_OBJECT,
                                              {doc::refs(property::ELEMENT_CHILD_NODES, targets)}}};
            for (const auto& target : targets) objects.push_back({target, UNKNOWN_OBJECT, {}});
            return objects;
        };
        Section section;
        const auto before = listing(c.before);
        // Put in front of the section's own objects so that the targets take the lowest table
        // indexes, as they do in the other revision. Appended at the end, they would follow the
        // section's references and the stored bytes would differ.
        section.root_objects.insert(section.root_objects.begin(), before.begin(), before.end());
        section.object(SECTION).props.push_back(doc::refs(SOME_CONTEXTS, {CONTEXT_X}));
        section.object(SECTION).props.push_back(
            doc::refs(property::CONTENT_CHILD_NODES, {stored_again}));
        // OTHER is appended after the listing and not put before it, which keeps the targets at
        // the lowest indexes. It is the root of this revision and makes `stored_again` reachable
        // there.
        auto after = listing(c.after);
        after.push_back(
            {OTHER, UNKNOWN_OBJECT, {doc::refs(property::ELEMENT_CHILD_NODES, {stored_again})}});
        section.more_root_revisions.push_back(
            doc::Revision{CONTEXT_REV, after, {{1, OTHER}}, CONTEXT_X});

        const auto document = parse(section.bytes());
        ASSERT_TRUE(document.has_value()) << document.error();
        const Space& root = document->spaces.at(ROOT);
        const auto& current = root.revisions.at(ROOT_REV).elements;
        const auto& in_x = root.revisions.at(CONTEXT_REV).elements;
        ASSERT_TRUE(current.contains(stored_again) && in_x.contains(stored_again));
        // In the second case this reads {60, 61} for the default revision and {60, 62} in context
        // X. Index 0 agrees and index 1 doesn't, so comparing just the first index would wrongly
        // reuse the element.
        EXPECT_EQ(current.at(stored_again).children, c.before);
        EXPECT_EQ(in_x.at(stored_again).children, c.after);
        // Compares two truth values, so a case fails both when an element is shared that must not
        // be and when one is read twice that could have been shared.
        EXPECT_EQ(current.find(stored_again).shared() == in_x.find(stored_again).shared(),
                  c.shared);
    }
}

// Each case makes a change to a section that parses, so the outcome can be put down to that
// change. Cases that pass stand beside similar ones that are refused and mark where the rule ends;
// when a rule changes, look at both sides.
TEST(DocumentParse, RefusalsAndWhatPasses) {
    struct Case {
        const char* name;
        std::function<void(Section&)> change;
        // Empty means that the document must parse.
        std::optional<Error> refused;
    };
    const Case cases[] = {
        {"the root's only revision has role 2",
         [](Section& s) { s.change_root = [](doc::Revision& r) { r.role = 2; }; },
         Error{ModelKind::DocumentContextHasNoRevision, 0}},
        {"a page space without a revision in its default context",
         [](Section& s) { s.change_page = [](doc::Revision& r) { r.context = CONTEXT_X; }; },
         Error{ModelKind::DocumentContextHasNoRevision, 0}},
        {"a space the index lacks",
         [](Section& s) {
             // Assigning replaces the series' reference to PAGE_SPACE instead of adding to it, so
             // the one space it names is the one that doesn't exist.
             s.object(SERIES).props = {
                 doc::refs(property::CHILD_GRAPH_SPACE_ELEMENT_NODES, {MISSING_SPACE})};
         },
         Error{ModelKind::DocumentContextHasNoRevision, 0}},
        {"the exempt context without a revision",
         [](Section& s) {
             // The exempt context may be named without any revision to go with it. The next case
             // has the same shape with an ordinary context and is refused.
             s.object(SECTION).props.push_back(
                 doc::refs(SOME_CONTEXTS, {revisions::EXEMPT_CONTEXT}));
         },
         std::nullopt},
        {"another context without a revision",
         [](Section& s) {
             s.object(SECTION).props.push_back(doc::refs(SOME_CONTEXTS, {CONTEXT_X}));
         },
         Error{ModelKind::DocumentContextHasNoRevision, 0}},
        // Real files hold them; such a reference is absent.
        {"a reference to an undeclared object",
         [](Section& s) {
             // A reference to an object that isn't declared is tolerated and dropped. The next
             // case shows the limit: the same identity as a root is refused.
             s.object(SERIES).props.push_back(
                 doc::refs(property::ELEMENT_CHILD_NODES, {UNDECLARED}));
         },
         std::nullopt},
        {"an undeclared root",
         [](Section& s) { s.change_root = [](doc::Revision& r) { r.roots[3] = UNDECLARED; }; },
         Error{ModelKind::DocumentObjectHasNoDeclaration, 0}},
        {"a wrong stored reference count", [](Section& s) { s.object(SERIES).ref_count = 5; },
         Error{FormatKind::StoredCountDisagrees, 0}},
        {"an element the reader refuses",
         [](Section& s) {
             // The level 0 lies outside the accepted range. The case shows that a refusal made
             // while reading a single element comes out of the document parse with its own error
             // kind.
             s.object(PAGE).props.push_back(doc::u8(property::OUTLINE_ELEMENT_CHILD_LEVEL, 0));
         },
         Error{ModelKind::ChildIndentationLevelIsOutOfRange, 0}},

        {"rich text whose runs have no formats and no paragraph style",
         [](Section& s) {
             // The four bytes are one little-endian run index, 2, which divides the text into two
             // runs. Neither has a format, and there is no paragraph style to fall back on, which
             // must not count as an error.
             s.object(TEXT).props.push_back(doc::bytes(property::TEXT_RUN_INDEX, {2, 0, 0, 0}));
         },
         std::nullopt},
        {"run formats naming styles",
         [](Section& s) {
             // A paragraph style is accepted as the format of a run. STYLE also has to be
             // declared: left undeclared it would be dropped as absent, and the case would pass
             // without testing the kind.
             s.object(TEXT).props.push_back(doc::refs(property::TEXT_RUN_FORMATTING, {STYLE}));
             s.page_objects.push_back({STYLE, object_kind::PARAGRAPH_STYLE, {}});
         },
         std::nullopt},
        {"a run format naming another kind",
         [](Section& s) {
             // OTHER is declared, so the reference is not absent but wrong. A missing style is
             // tolerated while an object of another kind in its place is refused.
             s.object(TEXT).props.push_back(doc::refs(property::TEXT_RUN_FORMATTING, {OTHER}));
             s.page_objects.push_back({OTHER, UNKNOWN_OBJECT, {}});
         },
         Error{ModelKind::TextFormattingDoesNotReferenceAStyle, 0}},
        {"a paragraph style naming another kind",
         [](Section& s) {
             // The same rule as for run formats, reached through the paragraph style, with the
             // same error.
             s.object(TEXT).props.push_back(doc::refs(property::PARAGRAPH_STYLE, {OTHER}));
             s.page_objects.push_back({OTHER, UNKNOWN_OBJECT, {}});
         },
         Error{ModelKind::TextFormattingDoesNotReferenceAStyle, 0}},

        {"two tags with different definitions of one action type",
         [](Section& s) {
             // Tags on one element are compared by action type and not by definition: DEF_1 and
             // DEF_2 are different objects, but both carry type 7.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0), tag_set(DEF_2, 0)}));
             s.page_objects.push_back(definition(DEF_1, 7));
             s.page_objects.push_back(definition(DEF_2, 7));
         },
         Error{ModelKind::RepeatedNoteTagActionType, 0}},
        {"two tags of different action types",
         [](Section& s) {
             // The same two tags with types 7 and 8 don't collide.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0), tag_set(DEF_2, 0)}));
             s.page_objects.push_back(definition(DEF_1, 7));
             s.page_objects.push_back(definition(DEF_2, 8));
         },
         std::nullopt},
        {"two elements with one tag of the same action type each",
         [](Section& s) {
             // The rule applies to one element at a time. The page and its text each hold a tag of
             // type 7, and neither sees the other's.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0)}));
             s.object(TEXT).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_2, 0)}));
             s.page_objects.push_back(definition(DEF_1, 7));
             s.page_objects.push_back(definition(DEF_2, 7));
         },
         std::nullopt},
        {"a tag with its own action type and no definition",
         [](Section& s) {
             // With status bit 4 set, the tag supplies its own action type, here 7, and needs no
             // definition. Compare the case below that has the same type but status 0.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(std::nullopt, 0x0004, 7)}));
         },
         std::nullopt},
        {"an own action type repeating a definition's",
         [](Section& s) {
             // The status 0x0005 includes bit 4, so the first tag counts with its own type 7. The
             // second takes 7 from DEF_1, which makes the repetition span both sources of an
             // action type.
             s.object(PAGE).props.push_back(doc::sets(
                 property::NOTE_TAG_STATES, {tag_set(std::nullopt, 0x0005, 7), tag_set(DEF_1, 0)}));
             s.page_objects.push_back(definition(DEF_1, 7));
         },
         Error{ModelKind::RepeatedNoteTagActionType, 0}},
        {"status bit 4 without an action type",
         [](Section& s) {
             // Once bit 4 is set the type has to come from the tag itself. The definition's type 7
             // does not stand in for it, even though the definition is valid.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0x0004)}));
             s.page_objects.push_back(definition(DEF_1, 7));
         },
         Error{ModelKind::NoteTagHasNoActionType, 0}},
        {"a tag without a definition",
         [](Section& s) {
             // Without bit 4 the tag's own type 7 doesn't replace the definition, so the missing
             // reference is refused.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(std::nullopt, 0, 7)}));
         },
         Error{ModelKind::NoteTagDoesNotReferenceATagDefinition, 0}},
        {"a tag whose definition is another kind",
         [](Section& s) {
             // TEXT is declared in the same revision and reachable, so nothing but its kind is
             // wrong.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(TEXT, 0)}));
         },
         Error{ModelKind::NoteTagDoesNotReferenceATagDefinition, 0}},
        {"a definition without an action type",
         [](Section& s) {
             // The definition is present and of the right kind; what is missing is the action type
             // the tag would take from it.
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0)}));
             s.page_objects.push_back(definition(DEF_1, std::nullopt));
         },
         Error{ModelKind::NoteTagHasNoActionType, 0}},
        {"a definition that is one only in another space",
         [](Section& s) {
             // The section holds DEF_1 as a definition; the page's revision declares the same id
             // as an object of another kind.
             s.object(SECTION).props = {doc::refs(property::ELEMENT_CHILD_NODES, {SERIES, DEF_1})};
             s.root_objects.push_back(definition(DEF_1, 7));
             s.object(PAGE).props.push_back(
                 doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0)}));
             // Tags are resolved within the revision that holds them. A lookup by identity across
             // spaces could find the section's definition with type 7 and let this case through.
             s.page_objects.push_back({DEF_1, UNKNOWN_OBJECT, {}});
         },
         Error{ModelKind::NoteTagDoesNotReferenceATagDefinition, 0}},

        {"a history context that is not in use",
         [](Section& s) {
             // In a history property, too, the exempt context needs no revision behind it.
             s.object(MANIFEST).props.push_back(doc::refs(
                 property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {revisions::EXEMPT_CONTEXT}));
         },
         std::nullopt},
        {"a history context leading to version history",
         [](Section& s) {
             // A context named by the manifest must lead to a revision whose root 1 is a version
             // history. The revision added below meets that, with its context matching the one
             // named here.
             s.object(MANIFEST).props.push_back(
                 doc::refs(property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {CONTEXT_X}));
             s.more_page_revisions.push_back(
                 doc::Revision{CONTEXT_REV,
                               {{HISTORY, object_kind::VERSION_HISTORY, {}}},
                               {{1, HISTORY}},
                               CONTEXT_X});
         },
         std::nullopt},
        {"a history context leading to another kind",
         [](Section& s) {
             // The context has a revision with a root 1, so the lookup succeeds, and the kind of
             // the object found there causes the refusal.
             s.object(MANIFEST).props.push_back(
                 doc::refs(property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {CONTEXT_X}));
             s.more_page_revisions.push_back(doc::Revision{
                 CONTEXT_REV, {{HISTORY, UNKNOWN_OBJECT, {}}}, {{1, HISTORY}}, CONTEXT_X});
         },
         Error{ModelKind::HistoryContextDoesNotResolveToVersionHistory, 0}},
        {"a history context whose revision has no content root",
         [](Section& s) {
             s.object(MANIFEST).props.push_back(
                 doc::refs(property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {CONTEXT_X}));
             // HISTORY is of the right kind but listed under role 2. Root 1 is the one that
             // counts, so the object isn't found where it is needed.
             s.more_page_revisions.push_back(
                 doc::Revision{CONTEXT_REV,
                               {{HISTORY, object_kind::VERSION_HISTORY, {}}},
                               {{2, HISTORY}},
                               CONTEXT_X});
         },
         Error{ModelKind::HistoryContextDoesNotResolveToVersionHistory, 0}},
        {"a version proxy leading to an earlier page",
         [](Section& s) {
             // The child list is replaced by one that holds both TEXT and PROXY, which keeps the
             // text and makes the proxy reachable from the page. The proxy uses the same context
             // property as the manifest, but its context has to lead to a page manifest instead of
             // a version history.
             s.object(PAGE).props = {doc::refs(property::ELEMENT_CHILD_NODES, {TEXT, PROXY})};
             s.page_objects.push_back(
                 {PROXY,
                  object_kind::VERSION_PROXY,
                  {doc::refs(property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {CONTEXT_X})}});
             s.more_page_revisions.push_back(
                 doc::Revision{CONTEXT_REV,
                               {{HISTORY, object_kind::PAGE_MANIFEST, {}}},
                               {{1, HISTORY}},
                               CONTEXT_X});
         },
         std::nullopt},
        {"a version proxy leading to another kind",
         [](Section& s) {
             // The revision here would satisfy a manifest's history context. On a version proxy
             // the same kind is refused, so the two checks must not be merged into one.
             s.object(PAGE).props = {doc::refs(property::ELEMENT_CHILD_NODES, {TEXT, PROXY})};
             s.page_objects.push_back(
                 {PROXY,
                  object_kind::VERSION_PROXY,
                  {doc::refs(property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {CONTEXT_X})}});
             s.more_page_revisions.push_back(
                 doc::Revision{CONTEXT_REV,
                               {{HISTORY, object_kind::VERSION_HISTORY, {}}},
                               {{1, HISTORY}},
                               CONTEXT_X});
         },
         Error{ModelKind::VersionContextDoesNotResolveToAHistoricalPage, 0}},
        // The program makes a version by labelling the current revision with a second context.
        {"a version proxy leading to the current revision",
         [](Section& s) {
             s.object(PAGE).props = {doc::refs(property::ELEMENT_CHILD_NODES, {TEXT, PROXY})};
             s.page_objects.push_back(
                 {PROXY,
                  object_kind::VERSION_PROXY,
                  {doc::refs(property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {CONTEXT_X})}});
             // No second revision is added: context X leads to the page's current revision, whose
             // root 1 is MANIFEST, and that is the kind a proxy requires.
             s.change_page = [](doc::Revision& r) { r.more_contexts = {CONTEXT_X}; };
         },
         std::nullopt},
        {"a version proxy whose current revision has no content root",
         [](Section& s) {
             s.object(PAGE).props = {doc::refs(property::ELEMENT_CHILD_NODES, {TEXT, PROXY})};
             s.page_objects.push_back(
                 {PROXY,
                  object_kind::VERSION_PROXY,
                  {doc::refs(property::VERSION_HISTORY_GRAPH_SPACE_CONTEXT_NODES, {CONTEXT_X})}});
             // HISTORY is a page manifest this time, but under role 2. As with history contexts, a
             // suitable kind in another role isn't enough.
             s.more_page_revisions.push_back(
                 doc::Revision{CONTEXT_REV,
                               {{HISTORY, object_kind::PAGE_MANIFEST, {}}},
                               {{2, HISTORY}},
                               CONTEXT_X});
         },
         Error{ModelKind::VersionContextDoesNotResolveToAHistoricalPage, 0}},
    };
    for (const auto& c : cases) {
        // A new section for each case, since the changes are made in place and would otherwise
        // pile up.
        Section section;
        c.change(section);
        const auto document = parse(section.bytes());
        if (c.refused) {
            ASSERT_FALSE(document.has_value()) << c.name;
            // Compares the whole error and not just its kind, so a refusal of the same kind with
            // another second value fails as well.
            EXPECT_EQ(document.error(), *c.refused) << c.name << ": " << document.error();
        } else {
            // What is streamed into the assertion is evaluated just when it fails. That matters
            // for `error()`, which may not be called on a result that holds a value.
            EXPECT_TRUE(document.has_value()) << c.name << ": " << document.error();
        }
    }
}

// Revisions of one space are read one after another, mostly holding what the one before held.
// Each is still pruned and checked on its own: an element read alike in two revisions names what
// only one of them holds, or what it names reads otherwise in the other.
TEST(DocumentParse, RevisionsOfASpaceArePrunedAndCheckedEachOnItsOwn) {
    // A third context with its own revision, needed by the last part of the test, where two
    // revisions follow the default one.
    const ExGuid context_y = exguid_of(42);
    const ExGuid revision_y = exguid_of(43);
    const ExGuid text = exguid_of(60);
    // Names one thing of each sort that a revision can lack or hold differently: a style, a child
    // and two tag definitions. The object itself is the same in all revisions, so a difference in
    // how it reads comes from what surrounds it.
    const doc::Object text_object{
        text,
        object_kind::RICH_TEXT,
        {doc::text(property::RICH_EDIT_TEXT_UNICODE, "Hi"),
         doc::refs(property::PARAGRAPH_STYLE, {STYLE}),
         doc::refs(property::ELEMENT_CHILD_NODES, {LOOSE}),
         doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0), tag_set(DEF_2, 0)})}};
    const doc::Object style{STYLE, object_kind::PARAGRAPH_STYLE, {}};
    const doc::Object loose{LOOSE, UNKNOWN_OBJECT, {}};
    // The default revision holds the text with all it names; each other revision, in a context of
    // its own, holds the text under another root and beside it `objects`.
    struct Other {
        // The context and the identity must differ between entries, as they become separate
        // revisions of one space.
        ExGuid context;
        ExGuid revision;
        std::vector<doc::Object> objects;
    };
    // Contexts are named in the order of `others`, and the revisions are stored in that order too.
    // Swapping two entries therefore swaps both, which the last loop uses to change the order of
    // reading.
    const auto section_of = [&](const std::vector<Other>& others) {
        Section section;
        std::vector<ExGuid> contexts;
        for (const auto& other : others) contexts.push_back(other.context);
        section.object(SECTION).props.push_back(doc::refs(SOME_CONTEXTS, contexts));
        section.object(SECTION).props.push_back(doc::refs(property::CONTENT_CHILD_NODES, {text}));
        // Types 7 and 8 differ, so the two tags are valid in the default revision. A refusal in
        // the cases below therefore arises in the other revision.
        section.root_objects.insert(
            section.root_objects.end(),
            {text_object, style, loose, definition(DEF_1, 7), definition(DEF_2, 8)});
        for (const auto& other : others) {
            // OTHER is the root and leads to the text. What the text itself names is left to
            // `other.objects`, so leaving something out there leaves it undeclared in this
            // revision.
            std::vector<doc::Object> objects{
                {OTHER, UNKNOWN_OBJECT, {doc::refs(property::ELEMENT_CHILD_NODES, {text})}},
                text_object};
            objects.insert(objects.end(), other.objects.begin(), other.objects.end());
            section.more_root_revisions.push_back(
                doc::Revision{other.revision, objects, {{1, OTHER}}, other.context});
        }
        return section;
    };
    // `objects` and the tags' definitions as the default revision holds them.
    const std::vector<doc::Object> definitions{definition(DEF_1, 7), definition(DEF_2, 8)};
    // Takes the list by value and adds the two definitions to its own copy. Cases that need other
    // definitions write out their whole list instead of calling this.
    const auto with = [&](std::vector<doc::Object> objects) {
        objects.insert(objects.end(), definitions.begin(), definitions.end());
        return objects;
    };

    struct Case {
        const char* name;
        std::vector<doc::Object> objects;
        // Where this is set, the parse yields no document, and the two expectations after it are
        // not looked at.
        std::optional<ErrorKind> refused;
        std::vector<ExGuid> children;
        std::optional<ExGuid> paragraph_style;
    };
    // The three passing cases move from everything present to the child missing and then the style
    // missing; both absences are tolerated and leave a gap in the text. The refused ones declare
    // the named object with another kind or action type, so the reference resolves and the check
    // fails.
    const Case cases[] = {
        {"all it names", with({style, loose}), std::nullopt, {LOOSE}, STYLE},
        {"without its child", with({style}), std::nullopt, {}, STYLE},
        {"without its style", with({loose}), std::nullopt, {LOOSE}, std::nullopt},
        {"its style another kind",
         with({{STYLE, UNKNOWN_OBJECT, {}}, loose}),
         ModelKind::TextFormattingDoesNotReferenceAStyle,
         {},
         std::nullopt},
        {"its tags' definitions of one action type",
         {style, loose, definition(DEF_1, 7), definition(DEF_2, 7)},
         ModelKind::RepeatedNoteTagActionType,
         {},
         std::nullopt},
        {"a definition another kind",
         {style, loose, definition(DEF_1, 7), {DEF_2, UNKNOWN_OBJECT, {}}},
         ModelKind::NoteTagDoesNotReferenceATagDefinition,
         {},
         std::nullopt},
    };
    for (const auto& c : cases) {
        const auto document = parse(section_of({{CONTEXT_X, CONTEXT_REV, c.objects}}).bytes());
        if (c.refused) {
            ASSERT_FALSE(document.has_value()) << c.name;
            EXPECT_EQ(document.error().kind, *c.refused) << c.name << ": " << document.error();
            // There is no document to look into after a refusal.
            continue;
        }
        ASSERT_TRUE(document.has_value()) << c.name << ": " << document.error();
        const Space& root = document->spaces.at(ROOT);
        const auto& current = root.revisions.at(ROOT_REV).elements;
        const auto& in_x = root.revisions.at(CONTEXT_REV).elements;
        // The default revision holds all that the text names and must keep it. Pruning the element
        // in place would remove the child or the style here as well, since both revisions may
        // start from the same element.
        EXPECT_EQ(current.at(text).children, std::vector<ExGuid>{LOOSE}) << c.name;
        EXPECT_EQ(current.at(text).kind.get<Kind::RichText>()->paragraph_style, STYLE) << c.name;
        EXPECT_EQ(in_x.at(text).children, c.children) << c.name;
        EXPECT_EQ(in_x.at(text).kind.get<Kind::RichText>()->paragraph_style, c.paragraph_style)
            << c.name;
        // Read once; pruned, a copy of its own.
        const bool pruned = c.children.empty() || !c.paragraph_style;
        // In the first case nothing is missing, so `pruned` is false and both revisions must hold
        // one element. In the second the child list is empty, `pruned` is true and the elements
        // must be separate.
        EXPECT_EQ(current.find(text).shared() == in_x.find(text).shared(), !pruned) << c.name;
    }

    // A child that one revision lacks and the next holds again, in either order of reading.
    for (const bool x_first : {true, false}) {
        // The revision in context X lacks LOOSE and the one in context Y has it. Read in that
        // order, the child has to come back after being dropped; in the other, it has to go
        // although the revision just before held it.
        std::vector<Other> others{{CONTEXT_X, CONTEXT_REV, with({style})},
                                  {context_y, revision_y, with({style, loose})}};
        if (!x_first) std::swap(others[0], others[1]);
        const auto document = parse(section_of(others).bytes());
        ASSERT_TRUE(document.has_value()) << document.error();
        const Space& root = document->spaces.at(ROOT);
        // The result depends on what each revision declares and not on which was read first, so
        // the expectations are the same for both orders.
        EXPECT_TRUE(root.revisions.at(CONTEXT_REV).elements.at(text).children.empty());
        EXPECT_EQ(root.revisions.at(revision_y).elements.at(text).children,
                  std::vector<ExGuid>{LOOSE});
        EXPECT_EQ(root.revisions.at(ROOT_REV).elements.at(text).children,
                  std::vector<ExGuid>{LOOSE});
    }
}

// A revision's elements are checked in ID order, whether read for it or kept from the revision
// before: the first refusal is that of the lowest ID. Here one text is read again and names a
// style that is no style; the other is held as before, but its tag's definition is no longer one.
TEST(DocumentParse, TheFirstRefusalInIdOrderWinsWhetherReadOrKept) {
    // `read` is the text whose stored properties change in the second revision; `kept` is the one
    // stored there unchanged.
    struct Case {
        const char* name;
        ExGuid read;
        ExGuid kept;
        ErrorKind refused;
    };
    // The two cases exchange the identities 61 and 62 and leave all else alone. Both faults are
    // present each time, so the error reported depends on which text has the lower number.
    const Case cases[] = {
        {"read first", exguid_of(61), exguid_of(62),
         ModelKind::TextFormattingDoesNotReferenceAStyle},
        {"kept first", exguid_of(62), exguid_of(61),
         ModelKind::NoteTagDoesNotReferenceATagDefinition},
    };
    for (const auto& c : cases) {
        const doc::Object kept{c.kept,
                               object_kind::RICH_TEXT,
                               {doc::text(property::RICH_EDIT_TEXT_UNICODE, "Kept"),
                                doc::sets(property::NOTE_TAG_STATES, {tag_set(DEF_1, 0)})}};
        Section section;
        section.object(SECTION).props.push_back(doc::refs(SOME_CONTEXTS, {CONTEXT_X}));
        // The reference order is the same in both cases. If it decided the outcome instead of the
        // identity, both cases would report the same error.
        section.object(SECTION).props.push_back(
            doc::refs(property::CONTENT_CHILD_NODES, {c.read, c.kept}));
        // In this revision STYLE is a paragraph style and DEF_1 a definition, so both texts are
        // accepted. That is needed for the refusal to come from the revision that follows.
        section.root_objects.insert(section.root_objects.end(),
                                    {{c.read,
                                      object_kind::RICH_TEXT,
                                      {doc::text(property::RICH_EDIT_TEXT_UNICODE, "Read"),
                                       doc::refs(property::PARAGRAPH_STYLE, {STYLE})}},
                                     kept,
                                     {STYLE, object_kind::PARAGRAPH_STYLE, {}},
                                     definition(DEF_1, 7)});
        // Holds both faults: the text read again names LOOSE, which is no style, and the unchanged
        // text still names DEF_1, which is declared here as an object of another kind.
        section.more_root_revisions.push_back(doc::Revision{
            CONTEXT_REV,
            {{OTHER, UNKNOWN_OBJECT, {doc::refs(property::ELEMENT_CHILD_NODES, {c.read, c.kept})}},
             {c.read,
              object_kind::RICH_TEXT,
              {doc::text(property::RICH_EDIT_TEXT_UNICODE, "Read again"),
               doc::refs(property::PARAGRAPH_STYLE, {LOOSE})}},
             kept,
             {LOOSE, UNKNOWN_OBJECT, {}},
             {DEF_1, UNKNOWN_OBJECT, {}}},
            {{1, OTHER}},
            CONTEXT_X});
        const auto document = parse(section.bytes());
        ASSERT_FALSE(document.has_value()) << c.name;
        EXPECT_EQ(document.error().kind, c.refused) << c.name << ": " << document.error();
    }
}

// Real files override counts of, and reference, objects declared nowhere: the override changes
// nothing, the references are absent from the elements and the stored IDs stay among the unread
// properties. A root declared nowhere still fails.
TEST(DocumentParse, ObjectsDeclaredNowhereAreAbsent) {
    // Shares its GUID with TEXT and differs in the number. Matching on the GUID alone would take
    // it for a declared object.
    const ExGuid nowhere = ExGuid{TEXT.guid, 0};
    Section section;
    section.page_objects.push_back({STYLE, object_kind::PARAGRAPH_STYLE, {}});
    // The run indexes are 1 and 2 in little-endian order, which gives three runs: "H", "e" and
    // "llo". The three formats belong to them in turn, and just the last one is declared.
    section.object(TEXT).props = {
        doc::text(property::RICH_EDIT_TEXT_UNICODE, "Hello"),
        doc::bytes(property::TEXT_RUN_INDEX, {1, 0, 0, 0, 2, 0, 0, 0}),
        doc::refs(property::TEXT_RUN_FORMATTING, {nowhere, nowhere, STYLE}),
    };
    section.object(PAGE).props = {doc::refs(property::ELEMENT_CHILD_NODES, {nowhere, TEXT})};
    // The count 3 for the undeclared object has nothing to be compared with. The count 1 for TEXT
    // is the true one, as PAGE refers to it once.
    section.change_page = [nowhere](doc::Revision& r) { r.overrides = {{nowhere, 3}, {TEXT, 1}}; };
    const auto document = parse(section.bytes());
    ASSERT_TRUE(document.has_value()) << document.error();
    const Revision* page = document->spaces.at(PAGE_SPACE).active();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(page->elements.contains(nowhere));
    const Element& page_element = page->elements.at(PAGE);
    // The absent child is taken out of the list and the remaining one moves up.
    EXPECT_EQ(page_element.children, (std::vector<ExGuid>{TEXT}));
    const auto* text = page->elements.at(TEXT).kind.get<Kind::RichText>();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->runs.size(), 3u);
    // A run whose format is absent keeps its place with an empty format. Removing the entry, as is
    // done for children, would move STYLE to the first run.
    EXPECT_EQ(text->runs[0].format, std::nullopt);
    EXPECT_EQ(text->runs[1].format, std::nullopt);
    EXPECT_EQ(text->runs[2].format, STYLE);
    // The stored IDs, all of them in order, among the unread properties.
    const auto raw = [](const Element& element, std::uint32_t id) -> std::vector<ExGuid> {
        // Looks for the property among the unread ones and returns its identities as stored. A
        // property that is missing or holds something other than object references gives an empty
        // list, which makes the comparisons below fail.
        for (const auto& field : element.extra.at(0)) {
            const auto* objects = std::get_if<Field::Objects>(&field.value);
            if (field.id == id && objects != nullptr) return objects->ids.vector();
        }
        return {};
    };
    // Here the undeclared identity is still in front of TEXT, though `children` above has dropped
    // it. What was stored is not lost by pruning.
    EXPECT_EQ(raw(page_element, property::ELEMENT_CHILD_NODES),
              (std::vector<ExGuid>{nowhere, TEXT}));
    EXPECT_EQ(raw(page->elements.at(TEXT), property::TEXT_RUN_FORMATTING),
              (std::vector<ExGuid>{nowhere, nowhere, STYLE}));
    const auto pages = document->pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    EXPECT_EQ(pages->size(), 1u);

    // The same override with a wrong count for a declared object is still refused.
    Section wrong = section;
    // TEXT is referred to once, so 2 is wrong. The entry for the undeclared object stays in place
    // to show that ignoring it doesn't switch off the check for declared ones.
    wrong.change_page = [nowhere](doc::Revision& r) { r.overrides = {{nowhere, 3}, {TEXT, 2}}; };
    const auto refused = parse(wrong.bytes());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, FormatKind::StoredCountDisagrees);

    Section undeclared_root;
    // Replaces the whole set of roots, so the undeclared object is the content root itself and not
    // an extra role beside a valid one.
    undeclared_root.change_page = [nowhere](doc::Revision& r) { r.roots = {{1, nowhere}}; };
    const auto root = parse(undeclared_root.bytes());
    ASSERT_FALSE(root.has_value());
    EXPECT_EQ(root.error(), (Error{ModelKind::DocumentObjectHasNoDeclaration, 0}));
}

// A store with a wrong transaction checksum can still be parsed and lists the mismatch; the
// refusal comes from the document. The test alters a single bit in a store first shown to have no
// mismatches.
TEST(DocumentParse, RefusesAStoreWithAChecksumMismatch) {
    const auto good = Section{}.bytes();
    const auto store = store::Store::parse(store::make_image(good)).value();
    ASSERT_TRUE(store.mismatches().empty());
    // The last log entry is the sentinel; its checksum follows its source.
    const auto& fragment = store.log().back();
    // An entry takes eight bytes, a four-byte source followed by a four-byte checksum, so the last
    // one starts eight bytes before the end of the fragment.
    const std::size_t sentinel = fragment.chunk.offset + fragment.entries.size() - 8;
    // Makes sure that the computed place really holds the sentinel before a byte is changed. If
    // the layout moved, the test would stop here instead of altering something else.
    ASSERT_EQ(testing::get_u32(good, sentinel), 1u);
    ByteVector bad = good;
    // Four bytes past the source is the first byte of the checksum. Flipping its lowest bit leaves
    // the source and all other data as they were.
    bad[sentinel + 4] ^= 0x01;
    const auto document = parse(bad);
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error(), (Error{ModelKind::DocumentTransactionChecksumMismatch, 0}));
}

TEST(DocumentParse, EncryptedObjectsAreKeptButNotFollowed) {
    // The section object's bytes name the series, an undeclared object and a page space, and its
    // stored count is wrong: none of that is read while the data is encrypted.
    doc::Revision root{ROOT_REV,
                       {{SECTION,
                         object_kind::SECTION,
                         {doc::refs(property::ELEMENT_CHILD_NODES, {SERIES, UNDECLARED})},
                         9},
                        {SERIES,
                         object_kind::PAGE_SERIES,
                         {doc::refs(property::CHILD_GRAPH_SPACE_ELEMENT_NODES, {PAGE_SPACE})}}},
                       {{1, SECTION}}};
    // Set after the revision is built, and the one difference from plain data. Read as plain, the
    // stored count of 9 for the section would be refused.
    root.encrypted = true;
    const auto document = parse(doc::store_of({doc::Space{ROOT, {root}}}));
    ASSERT_TRUE(document.has_value()) << document.error();
    // The store holds no page space at all, so following the series would have ended in an error
    // rather than in a second space.
    ASSERT_EQ(document->spaces.size(), 1u);
    const Revision* active = document->spaces.at(ROOT).active();
    ASSERT_NE(active, nullptr);
    // SERIES is declared but reached through the section's references alone. As those are not
    // read, just the root is kept.
    ASSERT_EQ(active->elements.size(), 1u);
    const auto* encrypted = active->elements.at(SECTION).kind.get<Kind::Encrypted>();
    ASSERT_NE(encrypted, nullptr);
    // The stored bytes as they are, still readable after the store and index are gone: the
    // object stream's header counts the two references.
    ASSERT_GE(encrypted->ciphertext.size(), 4u);
    EXPECT_EQ(testing::get_u32(encrypted->ciphertext, 0), 0x80000002u);
    const auto pages = document->pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    // An encrypted section gives an empty list and not an error, so callers can't tell it from a
    // section without pages by this result alone.
    EXPECT_TRUE(pages->empty());
}

TEST(DocumentParse, TablesOfContentsReadTheirEntries) {
    // The container and its entry are of the same kind. The entry has a filename and the container
    // a list of children, and the test reads one from each.
    const ExGuid entry = exguid_of(50);
    const std::vector<doc::Object> objects{
        {SECTION, object_kind::TOC_CONTAINER, {doc::refs(property::TOC_CHILDREN, {entry})}},
        {entry,
         object_kind::TOC_CONTAINER,
         {doc::text(property::FOLDER_CHILD_FILENAME, "Notes.one")}},
    };
    const doc::Revision revision{ROOT_REV, objects, {{1, SECTION}}};

    // The objects alone don't make a table of contents; the file kind passed here does. The last
    // part of the test writes the same revision without it.
    const auto toc =
        parse(doc::store_of({doc::Space{ROOT, {revision}}}, store::FileKind::TableOfContents));
    ASSERT_TRUE(toc.has_value()) << toc.error();
    const auto& elements = toc->spaces.at(ROOT).active()->elements;
    const auto* root = elements.at(SECTION).kind.get<Kind::Toc>();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->entries, std::vector<ExGuid>{entry});
    const auto* named = elements.at(entry).kind.get<Kind::Toc>();
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->filename, "Notes.one");
    const auto pages = toc->pages();
    ASSERT_FALSE(pages.has_value());
    // Asking a table of contents for its pages is an error, unlike asking a section that has none,
    // which succeeds with an empty list.
    EXPECT_EQ(pages.error(), (Error{ModelKind::ExpectedASectionDocument, 0}));

    // The same objects in a section are of no kind the section knows.
    const auto section = parse(doc::store_of({doc::Space{ROOT, {revision}}}));
    ASSERT_TRUE(section.has_value()) << section.error();
    // The object kind is read according to the kind of file: a container that is a table of
    // contents above is unknown here, and still the parse succeeds.
    EXPECT_TRUE(section->spaces.at(ROOT).active()->elements.at(SECTION).kind.is<Kind::Unknown>());
}

// Real files.

[[nodiscard]] std::expected<Document, Error> parse_real(const char* file) {
    // The bytes read from the file are a temporary that is gone when this returns, so the text
    // views the tests use later rely on what the document keeps.
    return parse(base::testing::read_file(base::testing::real_fixtures() / file));
}

// The text of a rich-text element as its runs give it.
std::string run_text(const Revision& revision, const ExGuid& id) {
    // A failure is recorded without stopping, since the fatal assertions can't be used in a
    // function that returns a value. The empty string lets the caller go on to the next element.
    const auto runs = revision.text_runs(id);
    if (!runs) {
        ADD_FAILURE() << id << ": " << runs.error();
        return {};
    }
    std::string text;
    for (const auto& run : *runs) text += run.text;
    return text;
}

// The texts of the paragraphs of an outline, read through their runs.
std::vector<std::string> paragraphs(const Revision& revision, const ExGuid& outline) {
    // Goes down one level: the children of the outline are the paragraphs, and the text lies in
    // their contents. An empty text still adds an empty string, while contents of other kinds,
    // such as attachments, add nothing. Children of a paragraph are not visited.
    std::vector<std::string> out;
    for (const auto& paragraph : revision.elements.at(outline).children) {
        for (const auto& content : revision.elements.at(paragraph).contents) {
            if (revision.elements.at(content).kind.is<Kind::RichText>()) {
                out.push_back(run_text(revision, content));
            }
        }
    }
    return out;
}

// The first child of `id` that is of kind K.
template <class K>
std::optional<ExGuid> first_of(const Revision& revision, std::span<const ExGuid> ids) {
    // Takes the identities in the order given and needs each of them to be held by the revision.
    // Child lists meet that, because references to undeclared objects have been dropped from them.
    for (const auto& id : ids) {
        if (revision.elements.at(id).kind.is<K>()) return id;
    }
    return std::nullopt;
}

// Compares raw bytes with no regard to alignment. An empty needle is found at the start of any
// file that isn't empty, so a hit says something just for text that isn't empty.
bool contains(const std::vector<std::uint8_t>& haystack, const ByteVector& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
           haystack.end();
}

// An empty `title` means that the title outline is there but has no text. `first_outline` has one
// string for each rich text in the page's first outline, so {""} stands for one empty paragraph.
struct RealSection {
    const char* file;
    std::vector<ExGuid> pages;  // in stored order
    std::string title;
    std::vector<std::string> first_outline;
};

// Builds the text form, the GUID in braces, a comma and the number, and parses that. On a
// malformed GUID the failure is recorded and a default identity returned, since a fatal assertion
// isn't possible here.
ExGuid id(const char* text, std::uint32_t n) {
    auto parsed = ExGuid::from_str(std::string(text) + "," + std::to_string(n));
    EXPECT_TRUE(parsed.has_value()) << text;
    return parsed.value_or(ExGuid{});
}

TEST(DocumentRealFiles, SectionsListTheirPagesAndReadTheirText) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const RealSection sections[] = {
        // A page without title whose outline holds an empty paragraph and an attachment.
        {"file-data.one", {id("{29F8D158-BEE6-4DF7-9F4B-2F7513B94903}", 12)}, "", {""}},
        // The body text is stored as one byte per character.
        {"no-file-data.one",
         {id("{3337E3FD-F9C5-424A-83D2-AFB13E908969}", 12)},
         "The OneNote file without file data",
         {"This is a test file which does not contain the file data."}},
    };
    for (const auto& expected : sections) {
        const auto bytes = base::testing::read_file(base::testing::real_fixtures() / expected.file);
        const auto document = parse(bytes);
        ASSERT_TRUE(document.has_value()) << expected.file << ": " << document.error();
        const auto pages = document->pages();
        ASSERT_TRUE(pages.has_value()) << expected.file << ": " << pages.error();
        ASSERT_EQ(pages->size(), expected.pages.size()) << expected.file;
        // Compares the page identities in order; the space each page lies in is used further down
        // but has no fixed expectation.
        for (std::size_t i = 0; i < pages->size(); ++i) {
            EXPECT_EQ((*pages)[i].second, expected.pages[i]) << expected.file << " page " << i;
        }

        // The list isn't empty here: its size was checked against the expected pages, of which
        // each case has one.
        const auto& [space_id, page_id] = pages->front();
        const Revision* page_revision = document->spaces.at(space_id).active();
        ASSERT_NE(page_revision, nullptr) << expected.file;
        const Element& page = page_revision->elements.at(page_id);
        ASSERT_TRUE(page.kind.is<Kind::Page>()) << expected.file;

        // The title hangs from the page's `structure`, apart from the ordinary children, so
        // looking for it among `children` would not find it. It is itself a holder of outlines,
        // hence the second step.
        const auto title = first_of<Kind::Title>(*page_revision, page.structure);
        ASSERT_TRUE(title.has_value()) << expected.file;
        const auto title_outline =
            first_of<Kind::Outline>(*page_revision, page_revision->elements.at(*title).children);
        ASSERT_TRUE(title_outline.has_value()) << expected.file;
        // The paragraphs are joined without a separator, which suits a title expected as a single
        // string.
        std::string title_text;
        for (const auto& text : paragraphs(*page_revision, *title_outline)) title_text += text;
        EXPECT_EQ(title_text, expected.title) << expected.file;

        // Searches the page's children, which keeps the title's outline out of the result.
        const auto outline = first_of<Kind::Outline>(*page_revision, page.children);
        ASSERT_TRUE(outline.has_value()) << expected.file;
        const auto body = paragraphs(*page_revision, *outline);
        EXPECT_EQ(body, expected.first_outline) << expected.file;

        // The same text is in the file, as UTF-16 or as one byte per character.
        if (!expected.title.empty()) {
            // Skipped for an empty title, which would be found in any file and prove nothing.
            EXPECT_TRUE(contains(bytes, doc::utf16le(expected.title))) << expected.file;
        }
        for (const auto& text : body) {
            // Either encoding will do, since a text may be stored in both ways. The second needle
            // copies the string byte by byte, which matches the stored form for plain ASCII text
            // like that expected here.
            EXPECT_TRUE(contains(bytes, doc::utf16le(text)) ||
                        contains(bytes, ByteVector(text.begin(), text.end())))
                << expected.file << ": " << text;
        }
    }
}

// Follows fonts through the resolved runs: a run takes part with the font that applies to it,
// wherever that was set. Text and font are compared together, so a run split in the wrong place
// fails as well.
TEST(DocumentRealFiles, RunsCarryTheirInheritedFonts) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto document = parse_real("no-file-data.one");
    ASSERT_TRUE(document.has_value()) << document.error();
    const auto pages = document->pages();
    ASSERT_TRUE(pages.has_value() && !pages->empty());
    const auto& [space_id, page_id] = pages->front();
    const Revision& revision = *document->spaces.at(space_id).active();
    // The title's own text and the date beneath it, whose digits and ideographs alternate fonts.
    const Element& title = revision.elements.at(revision.elements.at(page_id).structure.front());
    // Two outlines are expected, and the walk below goes through them in order, so the title's
    // text comes before the date.
    ASSERT_EQ(title.children.size(), 2u);
    std::vector<std::pair<std::string, std::string>> runs;
    for (const auto& outline : title.children) {
        for (const auto& paragraph : revision.elements.at(outline).children) {
            const auto text = revision.elements.at(paragraph).contents.front();
            const auto resolved = revision.text_runs(text);
            ASSERT_TRUE(resolved.has_value()) << resolved.error();
            for (const auto& run : *resolved) {
                // The text of a run is a view and is copied into a string of its own. A run
                // without a font appears as "(none)" and so shows up as a difference in the list
                // instead of being passed over.
                runs.emplace_back(std::string(run.text), run.format.font.value_or("(none)"));
            }
        }
    }
    // The escaped strings are UTF-8, three bytes for each ideograph. A change of font ends a run,
    // so the text under the title comes apart into seven entries, with digits and ideographs
    // taking turns.
    const std::vector<std::pair<std::string, std::string>> expected{
        {"The OneNote file without file data", "Calibri Light"},
        {"2019", "Calibri"},
        {"\xE5\xB9\xB4", "Microsoft YaHei"},
        {"1", "Calibri"},
        {"\xE6\x9C\x88", "Microsoft YaHei"},
        {"14", "Calibri"},
        {"\xE6\x97\xA5", "Microsoft YaHei"},
        {"14:59", "Calibri"},
    };
    EXPECT_EQ(runs, expected);
}

TEST(DocumentRealFiles, ProtectedSectionParsesWithItsObjectsEncrypted) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto document = parse_real("protected.one");
    ASSERT_TRUE(document.has_value()) << document.error();
    // Until the section is unlocked its references are unknown: only the root space is reached.
    ASSERT_EQ(document->spaces.size(), 1u);
    // The root space is looked up through the document's own `root`, as its identity in a stored
    // file isn't fixed by the test.
    const Revision* root = document->spaces.at(document->root).active();
    ASSERT_NE(root, nullptr);
    // Encrypted objects are kept without being followed, so what is held here doesn't grow through
    // their references.
    ASSERT_EQ(root->elements.size(), 2u);
    for (const auto& [id, element] : root->elements) {
        EXPECT_TRUE(element.kind.is<Kind::Encrypted>()) << id;
    }
    const auto pages = document->pages();
    ASSERT_TRUE(pages.has_value()) << pages.error();
    // The list of pages can be asked for while the section is locked, and it is empty.
    EXPECT_TRUE(pages->empty());
}

TEST(DocumentRealFiles, TablesOfContentsListTheirEntries) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // These names occur several times in the lists below. The repetitions are part of the
    // expectation: entries are separate elements and must not be merged because their filenames
    // are equal.
    const std::string n1 = "New Section 1.one";
    const std::string large = "LargeData.one";
    const std::string invalid = "InvalidData.one";
    const struct {
        const char* file;
        std::vector<std::string> entries;
    } tocs[] = {
        {"notebook.onetoc2",
         {"OneWithFileData.one",
          "OneWithoutFileData.one",
          n1,
          "Encryption.one",
          invalid,
          large,
          "OneNote_RecycleBin",
          n1,
          n1,
          n1,
          n1,
          n1,
          n1,
          large,
          n1,
          n1,
          n1,
          n1,
          large,
          n1,
          n1,
          n1,
          large,
          large,
          n1,
          invalid,
          "OneWithFileData.one",
          n1,
          n1}},
        {"no-section.onetoc2",
         {"testing Section.one", n1, "testone1.one", n1, n1, "New Section 3.one",
          "OneNote_RecycleBin", n1, "FileSyncandWOPI"}},
    };
    for (const auto& expected : tocs) {
        const auto document = parse_real(expected.file);
        ASSERT_TRUE(document.has_value()) << expected.file << ": " << document.error();
        const Revision* revision = document->spaces.at(document->root).active();
        ASSERT_NE(revision, nullptr) << expected.file;
        // Root 1 is the container. Its entries are identities of further table-of-contents
        // elements in the same revision, and the name is stored with each entry and not with the
        // container.
        const auto* toc = revision->elements.at(revision->roots.at(1)).kind.get<Kind::Toc>();
        ASSERT_NE(toc, nullptr) << expected.file;
        std::vector<std::string> names;
        for (const auto& entry : toc->entries) {
            const auto* named = revision->elements.at(entry).kind.get<Kind::Toc>();
            ASSERT_NE(named, nullptr) << expected.file;
            // An entry without a filename stays in the list as "(none)", so the entries after it
            // keep their positions in the comparison.
            names.push_back(named->filename.value_or("(none)"));
        }
        // Compares order and repetitions as well as the names.
        EXPECT_EQ(names, expected.entries) << expected.file;
        const auto pages = document->pages();
        ASSERT_FALSE(pages.has_value()) << expected.file;
        EXPECT_EQ(pages.error(), (Error{ModelKind::ExpectedASectionDocument, 0})) << expected.file;
    }
}

TEST(DocumentRealFiles, OtherPackagingIsRefusedBeforeTheDocument) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // These two use a file format GUID other than the revision store's.
    for (const char* file : {"second.one", "second.onetoc2"}) {
        // The refusal comes from the first stage of the parse, so neither index nor document is
        // built. Its kind belongs to the format errors, and 48 is where the file format GUID lies
        // in the header, after three GUIDs of 16 bytes each.
        const auto document = parse_real(file);
        ASSERT_FALSE(document.has_value()) << file;
        EXPECT_EQ(document.error(), (Error{FormatKind::UnrecognizedFormat, 48})) << file;
    }
}

// Runs over the real files and every store under QUILLMERE_NOTEBOOKS.
TEST(DocumentRealFiles, EveryStoreParsesAndEveryTextReadsThroughItsRuns) {
    // Tests what must hold for any readable store and not particular contents, so more files can
    // be added to the directory without changing the test.
    const auto files = testing::store_files();
    if (files.empty()) {
        GTEST_SKIP() << "no store files: real notebook files not found in "
                     << base::testing::real_fixtures().string() << " and QUILLMERE_NOTEBOOKS unset";
    }
    std::size_t texts = 0;
    for (const auto& path : files) {
        const auto bytes = base::testing::read_file(path);
        // The three stages are written out here instead of calling `parse`, so that a failure
        // shows the path together with the stage that refused the file.
        auto store = store::Store::parse(store::make_image(bytes));
        ASSERT_TRUE(store.has_value()) << path << ": " << store.error();
        auto index = revisions::RevisionIndex::parse(*store);
        ASSERT_TRUE(index.has_value()) << path << ": " << index.error();
        const auto document = Document::parse(*index);
        ASSERT_TRUE(document.has_value()) << path << ": " << document.error();
        for (const auto& [space_id, space] : document->spaces) {
            // A file never given a revision holds its root space alone, empty.
            if (space.revisions.empty() && document->spaces.size() == 1) continue;
            // A space that gets this far must have a revision in its default context, whichever
            // other contexts it holds.
            ASSERT_NE(space.active(), nullptr) << path << " " << space_id;
            // Goes through all revisions of the space and not just the active one, so texts in
            // other contexts and in earlier versions are checked too.
            for (const auto& [revision_id, revision] : space.revisions) {
                for (const auto& [id, element] : revision.elements) {
                    const auto* text = element.kind.get<Kind::RichText>();
                    if (text == nullptr) continue;
                    // The runs joined together must give back the element's whole text. A gap, an
                    // overlap or a wrong boundary between runs would change the result.
                    EXPECT_EQ(run_text(revision, id), text->text) << path << " " << id;
                    ++texts;
                }
            }
        }
    }
    // Without this the test would pass when no text was found at all, for instance if the files
    // held nothing but encrypted sections.
    EXPECT_GT(texts, 0u);
}

}  // namespace
}  // namespace onestore::document
