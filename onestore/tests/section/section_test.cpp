/*
 * Exercises section files from the outside: opening them, reading their pages, attached file data
 * and metadata, reopening them at earlier revisions, and using them from another thread. Most
 * inputs are built in memory: section_space and page_space describe object spaces, doc::store_of
 * turns those into file bytes, and lower-level builders produce the malformed stores the
 * descriptions are too tidy for. The bytes then go through Section::open, Section::open_at or
 * ReadOnly::parse, and the result or the exact error is compared. The last groups run on real
 * fixture files, where the document model supplies the expected pages, and on the rule that a
 * section belongs to one thread until another claims it.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/active/titles.hpp"
#include "onestore/create/create.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/file_data_builder.hpp"
#include "onestore/tests/support/property_builder.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/node_ids.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::section {
namespace {

namespace property = store::property;

using store::Error;
using store::FormatKind;
using store::ModelKind;
using store::WriteKind;
using testing::ByteVector;
using testing::exguid_of;
namespace doc = testing::doc;

namespace object_kind = store::object_kind;

// Takes the bytes by value and moves them on, so a test that passes a const vector keeps its own
// copy to compare with image() later. The arena is the caller's and is declared before the section
// in these tests, which means it is destroyed after it.
[[nodiscard]] std::expected<Section, Error> open(Arena& arena, ByteVector bytes) {
    return Section::open(arena, std::move(bytes));
}

// ---- sections described space by space ----

const ExGuid ROOT = exguid_of(90);
// Ids play three roles here: ROOT and the SPACE ids name object spaces, while the node, series,
// page and metadata ids name objects inside a space. Revisions are numbered from 200 up in the
// described sections, so an expected map such as {ROOT, 200} shows at once which side is the space
// and which the revision.
const ExGuid SECTION_NODE = exguid_of(91);
const ExGuid SERIES_1 = exguid_of(80);
const ExGuid SERIES_2 = exguid_of(70);
const ExGuid SPACE_1 = exguid_of(60);
const ExGuid SPACE_2 = exguid_of(50);
const ExGuid SPACE_3 = exguid_of(40);
// page_space uses MANIFEST and METADATA in whatever space it builds, so two page spaces in one
// file hold objects with the same ids. They are told apart by their space alone, which is why
// lookups in these tests start from a space id.
const ExGuid MANIFEST = exguid_of(30);
const ExGuid PAGE_A = exguid_of(29);
const ExGuid PAGE_B = exguid_of(19);
const ExGuid METADATA = exguid_of(28);
const ExGuid SECTION_METADATA = exguid_of(27);

// The section space: a section node listing `series`, each a page series listing spaces; with
// section metadata holding `metadata` when given.
doc::Space section_space(const std::vector<std::pair<ExGuid, std::vector<ExGuid>>>& series,
                         const ExGuid& revision = exguid_of(200),
                         std::optional<std::vector<doc::Prop>> metadata = std::nullopt) {
    // The space is always ROOT and holds one revision. A test that needs a second revision calls
    // this again with another revision id and moves that revision into the first space's list.
    doc::Revision root{revision};
    std::vector<ExGuid> children;
    // Builds each series object and collects its id in the same pass, so the section node lists
    // the series in the order given. With no series the section node is still written, with an
    // empty child list.
    for (const auto& [id, spaces] : series) {
        children.push_back(id);
        root.objects.push_back(
            doc::Object{id,
                        object_kind::PAGE_SERIES,
                        {doc::refs(property::CHILD_GRAPH_SPACE_ELEMENT_NODES, spaces)}});
    }
    // Goes in front of the series objects because the child list is complete only after the loop.
    // For two series the final order is section node, first series, second series, then the
    // metadata if there is any.
    root.objects.insert(root.objects.begin(),
                        doc::Object{SECTION_NODE,
                                    object_kind::SECTION,
                                    {doc::refs(property::ELEMENT_CHILD_NODES, children)}});
    // Role 1 leads to the content node and role 2, set below, to the metadata. listed_by_document
    // looks the same two roles up when it works out expected titles.
    root.roots = {{1, SECTION_NODE}};
    if (metadata) {
        // An empty list of properties still creates the metadata object and its role; only nullopt
        // leaves both out.
        root.objects.push_back(
            doc::Object{SECTION_METADATA, object_kind::SECTION_METADATA, *metadata});
        root.roots[2] = SECTION_METADATA;
    }
    return doc::Space{ROOT, {root}};
}

// The defaults describe a page space with one page and a metadata object that carries neither
// title nor level. Clearing `metadata` drops that object altogether, and then metadata_title,
// level and metadata_props have no effect.
struct PageSpec {
    std::vector<ExGuid> pages = {PAGE_A};
    std::optional<std::string> metadata_title = std::nullopt;
    std::optional<std::uint32_t> level = std::nullopt;
    bool metadata = true;
    std::optional<std::string> page_title = std::nullopt;
    // Further properties of the metadata.
    std::vector<doc::Prop> metadata_props = {};
};

// Builds one page space with a single revision: a manifest under role 1 that lists the pages, the
// page objects, and optional metadata under role 2. Page spaces built without a revision argument
// share revision id 201, so tests that tell revisions apart pass their own.
doc::Space page_space(const ExGuid& space, const PageSpec& spec,
                      const ExGuid& revision = exguid_of(201)) {
    doc::Revision rev{revision};
    rev.objects.push_back(doc::Object{MANIFEST,
                                      object_kind::PAGE_MANIFEST,
                                      {doc::refs(property::CONTENT_CHILD_NODES, spec.pages)}});
    // With no pages the manifest stays and lists nothing, which is how the test of zero active
    // pages gets its input. A page_title is put on every page listed, not just the first.
    for (const auto& page : spec.pages) {
        doc::Object object{page, object_kind::PAGE, {}};
        if (spec.page_title)
            object.props.push_back(
                doc::text(property::CACHED_TITLE_STRING_FROM_PAGE, *spec.page_title));
        rev.objects.push_back(object);
    }
    rev.roots = {{1, MANIFEST}};
    if (spec.metadata) {
        doc::Object metadata{METADATA, object_kind::PAGE_METADATA, {}};
        // Title and level are added only when given, so a missing value is a missing property and
        // not an empty one. That difference is what the fallback cases of the page list depend on.
        if (spec.metadata_title) {
            metadata.props.push_back(
                doc::text(property::CACHED_TITLE_STRING, *spec.metadata_title));
        }
        if (spec.level) metadata.props.push_back(doc::u32(property::PAGE_LEVEL, *spec.level));
        metadata.props.insert(metadata.props.end(), spec.metadata_props.begin(),
                              spec.metadata_props.end());
        rev.objects.push_back(metadata);
        rev.roots[2] = METADATA;
    }
    return doc::Space{space, {rev}};
}

// ---- opening ----

TEST(SectionOpen, RefusesWhatIsNotAReadableSection) {
    // Builders are stored as functions and run inside the loop, so a case can keep its own store
    // builder local to its lambda. `expected` holds the offset as well as the kind; only the
    // checksum case expects a position, the others expect 0.
    struct Case {
        const char* name;
        std::function<ByteVector()> build;
        Error expected;
    };
    // A revision whose only object references `spaces` and `contexts`.
    const auto referencing = [](testing::RevisionStoreBuilder& b, std::uint8_t seed,
                                const std::vector<ExGuid>& spaces,
                                const std::vector<ExGuid>& contexts) {
        // Entry 0 of the id table is the object's own guid, taken from seed + 1, while the
        // revision id is taken from the seed itself. Two spaces in one file therefore need seeds
        // further apart than one: 1 and 11 give 1, 2 and 11, 12.
        std::vector<std::pair<std::uint32_t, revisions::Guid>> table = {
            {0, exguid_of(seed + 1).guid}};
        testing::Streams streams;
        streams.spaces.emplace();
        for (const auto& space : spaces) {
            // The table's size is read before the new entry goes in, so the compact id carries the
            // index that entry is about to get. For the first space the size is 1, the reference
            // points at index 1, and the guid is then stored at 1. Swapping the two statements
            // would make each reference point one past its guid.
            streams.spaces->push_back(testing::cid(static_cast<std::uint32_t>(table.size()),
                                                   static_cast<std::uint8_t>(space.n)));
            table.emplace_back(static_cast<std::uint32_t>(table.size()), space.guid);
        }
        if (!contexts.empty()) streams.contexts.emplace();
        for (const auto& context : contexts) {
            // Contexts continue the numbering after the spaces, since both share one table. With
            // one space and one context, the space is at index 1 and the context at 2.
            streams.contexts->push_back(testing::cid(static_cast<std::uint32_t>(table.size()),
                                                     static_cast<std::uint8_t>(context.n)));
            table.emplace_back(static_cast<std::uint32_t>(table.size()), context.guid);
        }
        std::vector<testing::Prop> top;
        if (!spaces.empty()) {
            // Each array property carries only a count; the ids themselves are in the matching
            // stream. The count has to equal the number of ids pushed there, and the property is
            // left out when there are none.
            top.push_back(testing::reference_array(0xB, static_cast<std::uint32_t>(spaces.size())));
        }
        if (!contexts.empty()) {
            top.push_back(
                testing::reference_array(0xD, static_cast<std::uint32_t>(contexts.size())));
        }
        // The property data is stored first because the declaration below needs its place in the
        // file.
        const auto blob = b.add_data(testing::property_blob(streams, top));
        testing::ManifestSpec manifest;
        manifest.rid = exguid_of(seed);
        // The id table comes first in the node list, then the object declaration and the root
        // entry, because the compact ids in those two are indexes into that table. cid(0) in both
        // is the object itself.
        manifest.nodes = testing::id_table(table);
        manifest.nodes.push_back(testing::declaration(testing::cid(0), 0x00020001, 1, blob));
        manifest.nodes.push_back(testing::root_compact(testing::cid(0), 1));
        return manifest;
    };
    const ExGuid A = exguid_of(100);
    const ExGuid B = exguid_of(110);
    const ExGuid X = exguid_of(140);

    // Two transactions in one log fragment; the second sentinel's checksum is wrong.
    testing::StoreBuilder damaged;
    // The fragment's list is empty, and the log's counts for list 0x10 are 0 to match. That leaves
    // the last sentinel as the only wrong value in the store.
    const auto damaged_root = damaged.add_fragment(0x10, 0, {});
    const testing::LogEntry entries[] = {testing::list_count(0x10, 0),
                                         testing::sentinel(),
                                         testing::list_count(0x10, 0),
                                         {1, 0x12345678}};
    const auto damaged_log = damaged.add_log(entries);
    damaged.set_root(damaged_root);

    // The damaged log has three entries before the second sentinel. At eight bytes each they take
    // up 24 bytes, so the error is expected at the log's offset plus 24, the start of that
    // sentinel and not the start of the log.
    const Case cases[] = {
        {"damaged transaction-log checksum", [&] { return damaged.finish(); },
         Error{WriteKind::ChecksumDamage, damaged_log.offset + 24}},
        {"a table of contents",
         [] { return doc::store_of({section_space({})}, store::FileKind::TableOfContents); },
         Error{ModelKind::ChooseASectionFile, 0}},
        {"an object referencing its own object space",
         [&] {
             testing::RevisionStoreBuilder b;
             b.add_space({A, {referencing(b, 1, {A}, {})}});
             return b.finish();
         },
         Error{FormatKind::OwnSpaceReference, 0}},
        {"two spaces referencing each other",
         [&] {
             testing::RevisionStoreBuilder b;
             b.add_space({A, {referencing(b, 1, {B}, {})}});
             // The seeds 1 and 11 keep the revision and object ids of the two spaces distinct, so
             // the refusal can only come from A and B pointing at each other.
             b.add_space({B, {referencing(b, 11, {A}, {})}});
             return b.finish();
         },
         Error{FormatKind::SpaceCycle, 0}},
        {"a context without a current revision",
         [&] {
             testing::RevisionStoreBuilder b;
             b.add_space({A, {referencing(b, 1, {}, {X})}});
             return b.finish();
         },
         Error{FormatKind::ContextWithoutRevision, 0}},
        {"an encrypted object without a key",
         [] {
             // No key is passed by `open`, so this encrypted revision is refused here.
             // ReadOnly::parse accepts the same kind of input further down and reports it as
             // encrypted.
             auto space = section_space({});
             space.revisions.front().encrypted = true;
             return doc::store_of({space});
         },
         Error{FormatKind::EncryptedReferences, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena;
        const auto opened = open(arena, c.build());
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), c.expected);
    }

    // The history context may be referenced without a revision behind it.
    testing::RevisionStoreBuilder exempt;
    // Same shape as the refused case with X: one space, one context reference, no revision for
    // that context. Only the context id differs, so the two results together pin down the
    // exemption.
    exempt.add_space({A, {referencing(exempt, 1, {}, {revisions::EXEMPT_CONTEXT})}});
    Arena arena;
    EXPECT_TRUE(open(arena, exempt.finish()).has_value());

    Arena empty;
    // The selector gives the revision each space should stand on and is the same choice a plain
    // open is expected to make. There is no input to apply it to here, so the open must fail by
    // itself. The error is turned into a store error with to_store() before it is compared.
    const auto none = Section::open_with(
        empty, {}, std::nullopt,
        [](const ExGuid&, const revisions::ObjectSpace& s) { return current(s); });
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().to_store(), (Error{ModelKind::ChooseASectionFile, 0}));
}

TEST(SectionOpen, SpacesStandOnTheirDefaultRevision) {
    // SPACE_2's only revision is labelled in another context: validated, but not shown.
    auto other = page_space(SPACE_2, {});
    // Relabelling the only revision leaves SPACE_2 with nothing in the default context. The file
    // still opens, and the space is missing from spaces() and from revisions() rather than causing
    // an error.
    other.revisions.front().context = exguid_of(141);
    const auto bytes =
        doc::store_of({section_space({{SERIES_1, {SPACE_1}}}), page_space(SPACE_1, {}), other});
    Arena arena;
    auto section = open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_EQ(section->root(), ROOT);
    EXPECT_TRUE(section->spaces().contains(SPACE_1));
    EXPECT_FALSE(section->spaces().contains(SPACE_2));
    EXPECT_EQ(section->revisions(),
              (std::map<ExGuid, ExGuid>{{ROOT, exguid_of(200)}, {SPACE_1, exguid_of(201)}}));
    // After a plain open the revisions in use are also the newest ones, so both maps agree.
    EXPECT_EQ(section->newest(), section->revisions());
    EXPECT_EQ(section->image(), bytes);
}

// ---- the file table ----

TEST(SectionFiles, EveryDeclaredObjectKeepsItsResult) {
    // One guid for each outcome: readable, damaged, declared twice, and mentioned but not
    // declared. The open succeeds with all four present, so a bad entry affects only the lookup of
    // its own guid.
    const revisions::Guid GOOD = exguid_of(1).guid;
    const revisions::Guid BAD_FOOTER = exguid_of(2).guid;
    const revisions::Guid TWICE = exguid_of(3).guid;
    const revisions::Guid MISSING = exguid_of(4).guid;
    const ByteVector five = {1, 2, 3, 4, 5};

    testing::RevisionStoreBuilder b;
    const auto good = b.store().append(testing::file_data_object(five));
    ByteVector broken = testing::file_data_object(five);
    // Flips the last byte of the stored object, which lies in its footer. The data in front of it
    // stays intact, so the lookup has to check the footer to notice. 36 + 5 bytes end at 41, and 7
    // bytes of padding bring the footer to 48.
    broken.back() ^= 0xFF;
    const auto bad = b.store().append(broken);
    // The guid's raw bytes are the node's whole body; the chunk reference is passed separately.
    // Leaving that reference out is the subject of the next test.
    const auto body = [](const revisions::Guid& g) { return ByteVector(g.begin(), g.end()); };
    const std::vector<testing::NodeSpec> declarations = {
        testing::data_reference(store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE, good, body(GOOD)),
        testing::data_reference(store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE, bad,
                                body(BAD_FOOTER)),
        testing::data_reference(store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE, good,
                                body(TWICE)),
        testing::data_reference(store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE, good,
                                body(TWICE)),
        // A nil reference declares nothing.
        testing::data_reference(store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE,
                                store::Chunk::nil(), body(MISSING)),
    };
    // The list must exist before the root node that refers to it, and both must be in the builder
    // before single_revision_store adds the one revision and returns the finished bytes.
    const auto list = b.add_list(declarations);
    b.add_root_node(testing::list_reference(0x090, list));
    const auto rev = testing::single_revision_store(b, ROOT, exguid_of(200), {});
    Arena arena;
    auto section = open(arena, rev);
    ASSERT_TRUE(section.has_value()) << section.error();
    const Files files = section->files();

    const auto payload = files(GOOD);
    ASSERT_TRUE(payload.has_value()) << payload.error();
    EXPECT_EQ(ByteVector(payload->begin(), payload->end()), five);
    // The footer follows the data and its padding: 36 + 5 + 7.
    EXPECT_EQ(files(BAD_FOOTER).error(),
              (Error{FormatKind::InvalidFileDataFooter, bad.offset + 48}));
    // Both declarations of TWICE point at the same intact chunk that GOOD uses, and GOOD still
    // reads. So it is the repeated guid that is refused, not shared data or differing contents.
    EXPECT_EQ(files(TWICE).error(), (Error{FormatKind::DuplicateFileData, 0}));
    EXPECT_EQ(files(MISSING).error(), (Error{FormatKind::FileDataNotDeclared, 0}));
}

TEST(SectionFiles, ADeclarationWithoutItsReferenceRefusesTheOpen) {
    testing::RevisionStoreBuilder b;
    // Filled in by hand instead of through data_reference, so the node has the right id and a guid
    // but no chunk reference. A nil reference is tolerated above, whereas a node with none makes
    // the whole open fail.
    testing::NodeSpec node;
    node.id = store::node_id::FILE_DATA_STORE_OBJECT_REFERENCE;
    const revisions::Guid guid = exguid_of(1).guid;
    node.data = ByteVector(guid.begin(), guid.end());
    const std::vector<testing::NodeSpec> nodes = {node};
    const auto list = b.add_list(nodes);
    b.add_root_node(testing::list_reference(0x090, list));
    Arena arena;
    const auto opened = open(arena, testing::single_revision_store(b, ROOT, exguid_of(200), {}));
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().kind, FormatKind::FileDataLacksReference);
    // The node's own file offset: right after the fragment header of the list.
    EXPECT_EQ(opened.error().offset, list.offset + 16);
}

// ---- page series and the page list ----

TEST(SectionPages, ListedInPageSeriesOrder) {
    // `expected` follows the order of the series and of the spaces within them, and may name a
    // space more than once. `series_map` has one entry for each space, so for a space in two
    // series the later one wins. A case that omits it expects an empty map.
    struct Case {
        const char* name;
        std::vector<std::pair<ExGuid, std::vector<ExGuid>>> series;
        std::vector<doc::Space> spaces;
        std::vector<PageEntry> expected;
        std::map<ExGuid, ExGuid> series_map = {};
    };
    // Title and level are settled separately. The level comes from the metadata or is 1; the title
    // comes from the metadata, then the page node, then is empty. With level 3 in the metadata and
    // a title only on the page node, the entry is "Cached" at level 3.
    const Case cases[] = {
        {"no page series", {}, {}, std::vector<PageEntry>{}},
        {"metadata gives title and level",
         {{SERIES_1, {SPACE_1, SPACE_2}}},
         {page_space(SPACE_1, {.metadata_title = "One", .level = 2}),
          page_space(SPACE_2, {.metadata_title = "Two"})},
         std::vector<PageEntry>{{SPACE_1, "One", 2}, {SPACE_2, "Two", 1}},
         {{SPACE_1, SERIES_1}, {SPACE_2, SERIES_1}}},
        {"without metadata the page node's title and level 1",
         {{SERIES_1, {SPACE_1}}},
         {page_space(SPACE_1, {.metadata = false, .page_title = "Cached"})},
         std::vector<PageEntry>{{SPACE_1, "Cached", 1}},
         {{SPACE_1, SERIES_1}}},
        {"metadata without a title falls back to the page node",
         {{SERIES_1, {SPACE_1}}},
         {page_space(SPACE_1, {.level = 3, .page_title = "Cached"})},
         std::vector<PageEntry>{{SPACE_1, "Cached", 3}},
         {{SPACE_1, SERIES_1}}},
        {"no title at all",
         {{SERIES_1, {SPACE_1}}},
         {page_space(SPACE_1, {.metadata = false})},
         std::vector<PageEntry>{{SPACE_1, "", 1}},
         {{SPACE_1, SERIES_1}}},
        {"a hyperlink field keeps its visible text",
         {{SERIES_1, {SPACE_1}}},
         {page_space(SPACE_1, {.metadata_title = "\xEF\xB7\x9FHYPERLINK \"https://x.test\"Site"})},
         std::vector<PageEntry>{{SPACE_1, "Site", 1}},
         {{SPACE_1, SERIES_1}}},
        {"a space listed by two series: twice in the list, the later series in the map",
         {{SERIES_1, {SPACE_1}}, {SERIES_2, {SPACE_3, SPACE_1}}},
         {page_space(SPACE_1, {.metadata_title = "One"}),
          page_space(SPACE_3, {.metadata_title = "Three"})},
         std::vector<PageEntry>{{SPACE_1, "One", 1}, {SPACE_3, "Three", 1}, {SPACE_1, "One", 1}},
         {{SPACE_1, SERIES_2}, {SPACE_3, SERIES_2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<doc::Space> spaces{section_space(c.series)};
        // The section space goes first and the page spaces after it, in the order the case gives.
        // The list is expected in series order whatever the order of the spaces in the file.
        spaces.insert(spaces.end(), c.spaces.begin(), c.spaces.end());
        Arena arena;
        auto section = open(arena, doc::store_of(spaces));
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto series = section->series();
        ASSERT_TRUE(series.has_value()) << series.error();
        EXPECT_EQ(*series, c.series_map);
        const auto pages = section->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        EXPECT_EQ(*pages, c.expected);
    }
}

// Zero pages and two pages give the same error, because in both cases there is no single page to
// return. The open itself succeeds; the count matters only when the page is asked for. SPACE_3 is
// not in the file and gets a different error.
TEST(SectionPages, APageSpaceHoldsOneActivePage) {
    const auto bytes = doc::store_of({section_space({{SERIES_1, {SPACE_1, SPACE_2}}}),
                                      page_space(SPACE_1, {.pages = {}}),
                                      page_space(SPACE_2, {.pages = {PAGE_A, PAGE_B}})});
    Arena arena;
    auto section = open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    for (const auto& space : {SPACE_1, SPACE_2}) {
        EXPECT_EQ(section->page(space).error(), (Error{ModelKind::ChooseOneActivePage, 0}));
    }
    EXPECT_EQ(section->page(SPACE_3).error(), (Error{FormatKind::NoActiveRevision, 0}));
}

// ---- page identities ----

TEST(SectionPageIdentity, OpenAndReadOnlyReadTheMetadataAlike) {
    using Identity = std::expected<std::optional<Guid>, Error>;
    // An identity has two layers: the outer one fails when the space cannot be read, and the inner
    // one is empty when the page has no usable identity. The cases here all expect the outer layer
    // to succeed.
    struct Case {
        const char* name;
        PageSpec spec;
        std::optional<Guid> identity;
    };
    Guid id{};
    id.fill(0x5A);
    const ByteVector sixteen(id.begin(), id.end());
    // A value of fifteen bytes counts as no identity rather than as an error, just like a missing
    // property or missing metadata. The value is neither padded nor partly used.
    const std::vector<Case> cases = {
        {"sixteen bytes",
         {.metadata_props = {doc::bytes(property::NOTEBOOK_MANAGEMENT_ENTITY_GUID, sixteen)}},
         id},
        {"fifteen bytes",
         {.metadata_props = {doc::bytes(property::NOTEBOOK_MANAGEMENT_ENTITY_GUID,
                                        ByteVector(15, 0x5A))}},
         std::nullopt},
        {"no such property", {}, std::nullopt},
        {"no metadata", {.metadata = false}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes =
            doc::store_of({section_space({{SERIES_1, {SPACE_1}}}), page_space(SPACE_1, c.spec)});
        Arena arena;
        auto section = open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        EXPECT_EQ(section->page_identity(SPACE_1), Identity(c.identity));
        auto file = ReadOnly::parse(bytes);
        ASSERT_TRUE(file.has_value()) << file.error();
        EXPECT_EQ(file->page_identity(SPACE_1), Identity(c.identity));
    }

    // A space the section does not hold.
    const auto bytes =
        doc::store_of({section_space({{SERIES_1, {SPACE_1}}}), page_space(SPACE_1, {})});
    Arena arena;
    auto section = open(arena, bytes);
    ASSERT_TRUE(section.has_value());
    // The two readers agree on identities but not on the error for an unknown space: an opened
    // section reports a format error, the read-only file a model error. Code that handles both has
    // to expect both kinds.
    EXPECT_EQ(section->page_identity(SPACE_3).error(), (Error{FormatKind::NoActiveRevision, 0}));
    EXPECT_EQ(ReadOnly::parse(bytes)->page_identity(SPACE_3).error(),
              (Error{ModelKind::ObjectSpaceHasNoActiveRevision, 0}));
}

// ---- a file read but not opened ----

TEST(SectionReadOnly, RootStateAndSectionMetadata) {
    // `state` is compared as a whole. In these cases the first flag is set for a section that has
    // a revision, the second when the root space has none, and the third, together with the first,
    // when the revision is encrypted.
    struct Case {
        const char* name;
        std::function<ByteVector()> build;
        RootState state;
        SectionMetadata metadata;
    };
    // A root space without revisions gives the same state for a table of contents as for a
    // section. A newly created section has its colour but no display name, although a file name
    // was passed to create it.
    const std::vector<Case> cases = {
        {"a section with its name and colour",
         [] {
             return doc::store_of(
                 {section_space({}, exguid_of(200),
                                std::vector{doc::text(property::SECTION_DISPLAY_NAME, "Plans"),
                                            doc::u32(property::NOTEBOOK_COLOR, 0x00123456)})});
         },
         {true, false, false},
         {"Plans", 0x00123456}},
        {"a section without metadata",
         [] { return doc::store_of({section_space({})}); },
         {true, false, false},
         {}},
        {"a new empty section",
         [] { return create::create_empty_section("Notes.one", 0x00ABCDEF).value(); },
         {true, false, false},
         {std::nullopt, 0x00ABCDEF}},
        {"an encrypted section",
         [] {
             auto space = section_space({});
             space.revisions.front().encrypted = true;
             return doc::store_of({space});
         },
         {true, false, true},
         {}},
        {"a table never given a revision",
         [] {
             return doc::store_of({doc::Space{ROOT, {}}}, store::FileKind::TableOfContents);
         },
         {false, true, false},
         {}},
        {"a section never given a revision",
         [] {
             return doc::store_of({doc::Space{ROOT, {}}});
         },
         {false, true, false},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Parsing succeeds for the encrypted section and for the roots without a revision, so
        // callers learn about those from root_state() and not from an error.
        auto file = ReadOnly::parse(c.build());
        ASSERT_TRUE(file.has_value()) << file.error();
        EXPECT_EQ(file->root_state(), c.state);
        EXPECT_EQ(file->section_metadata(), c.metadata);
    }
}

// ---- opening at an earlier state ----

TEST(SectionOpenAt, TakesTheNamedRevisions) {
    const ExGuid OLD_ROOT = exguid_of(210);
    const ExGuid NEW_ROOT = exguid_of(211);
    const ExGuid OLD_PAGE = exguid_of(220);
    const ExGuid NEW_PAGE = exguid_of(221);
    const ExGuid SECOND_PAGE = exguid_of(222);

    // The first image: the section space in two revisions, the page space in two.
    auto root = section_space({{SERIES_1, {SPACE_1}}}, OLD_ROOT);
    // Builds a whole second space only to take its one revision. The revision added last is the
    // current one: the first block below finds NEW_ROOT and NEW_PAGE to be what a plain open
    // picks.
    root.revisions.push_back(section_space({{SERIES_1, {SPACE_1}}}, NEW_ROOT).revisions.front());
    auto page = page_space(SPACE_1, {.metadata_title = "Old"}, OLD_PAGE);
    page.revisions.push_back(
        page_space(SPACE_1, {.metadata_title = "New"}, NEW_PAGE).revisions.front());
    const auto first = doc::store_of({root, page});
    // The second image holds a revision of the page space the first does not.
    const auto second =
        doc::store_of({section_space({{SERIES_1, {SPACE_1}}}, NEW_ROOT),
                       page_space(SPACE_1, {.metadata_title = "Elsewhere"}, SECOND_PAGE)});

    const auto open_at = [&](const EarlierState& state) {
        // The sections returned are used after the lambda ends, so their arenas are kept in a
        // static vector for the rest of the run. Holding them by pointer keeps each arena at its
        // address when the vector grows.
        static std::vector<std::unique_ptr<Arena>> arenas;
        arenas.push_back(std::make_unique<Arena>());
        return Section::open_at(*arenas.back(), {first, second}, state);
    };

    {
        // The current revisions of every space: the same spaces as a plain open.
        auto earlier = open_at({{ROOT, NEW_ROOT}, {SPACE_1, NEW_PAGE}});
        ASSERT_TRUE(earlier.has_value()) << earlier.error();
        Arena arena;
        auto plain = open(arena, first);
        ASSERT_TRUE(plain.has_value()) << plain.error();
        EXPECT_EQ(earlier->revisions(), plain->revisions());
    }
    {
        // Both revisions named here are older than the current ones, so the title "Old" shows that
        // the state decides and not the newest revision in the image.
        auto earlier = open_at({{ROOT, OLD_ROOT}, {SPACE_1, OLD_PAGE}});
        ASSERT_TRUE(earlier.has_value()) << earlier.error();
        const auto pages = earlier->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        EXPECT_EQ(*pages, (std::vector<PageEntry>{{SPACE_1, "Old", 1}}));
    }
    {
        // Only the second image holds the page's revision; image and state are the first's.
        auto earlier = open_at({{ROOT, OLD_ROOT}, {SPACE_1, SECOND_PAGE}});
        ASSERT_TRUE(earlier.has_value()) << earlier.error();
        const auto pages = earlier->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        EXPECT_EQ(*pages, (std::vector<PageEntry>{{SPACE_1, "Elsewhere", 1}}));
        EXPECT_EQ(earlier->image(), first);
    }
    {
        // A page space the state does not name is left out.
        auto earlier = open_at({{ROOT, OLD_ROOT}});
        ASSERT_TRUE(earlier.has_value()) << earlier.error();
        EXPECT_FALSE(earlier->spaces().contains(SPACE_1));
        EXPECT_EQ(earlier->pages().error(), (Error{FormatKind::NoActiveRevision, 0}));
    }
    // Revision 250 is in neither image. The valid page revision beside it does not help: without a
    // root revision there is nothing to open.
    EXPECT_EQ(open_at({{ROOT, exguid_of(250)}, {SPACE_1, OLD_PAGE}}).error(),
              (Error{ModelKind::EarlierStateNamesNoRoot, 0}));
    Arena arena;
    EXPECT_EQ(Section::open_at(arena, {}, {}).error(), (Error{ModelKind::ChooseASectionFile, 0}));
    Arena toc_arena;
    // The first image alone could satisfy this state, yet the table of contents in second place
    // still causes the refusal. Each image has to be a section, whether or not it is needed.
    EXPECT_EQ(Section::open_at(
                  toc_arena,
                  {first, doc::store_of({section_space({})}, store::FileKind::TableOfContents)},
                  {{ROOT, OLD_ROOT}})
                  .error(),
              (Error{ModelKind::ChooseASectionFile, 0}));
}

// ---- real files ----

// What the document model gives as a page space's title and level.
PageEntry listed_by_document(const document::Document& document, const ExGuid& space) {
    // Works out the expected entry from the document model, without going through Section. The
    // space must be in the document, since at() throws otherwise, and must have an active
    // revision, which is dereferenced without a check. Title and level start at their fallbacks,
    // empty and 1.
    PageEntry entry{space, {}, 1};
    const document::Revision* revision = document.spaces.at(space).active();
    std::optional<std::string> title;
    // Follows a role to an element id and the id to the element. Either step may find nothing, and
    // both give null, so a caller needs only one check.
    const auto element = [&](std::uint32_t role) -> const document::Element* {
        const auto root = revision->roots.find(role);
        if (root == revision->roots.end()) return nullptr;
        const auto found = revision->elements.find(root->second);
        return found == revision->elements.end() ? nullptr : &found->second;
    };
    if (const auto* metadata = element(2)) {
        if (const auto* m = metadata->kind.get<document::Kind::Metadata>()) {
            entry.level = m->level.value_or(1);
            // The title may still be unset after this, which is what lets the page node supply one
            // below. A title that is present but empty counts as set and stops that fallback,
            // while the level is kept either way.
            title = m->title;
        }
    }
    if (!title) {
        // Only the first page in the manifest is asked for its title. An empty manifest, an id
        // without an element or an element of another kind leaves the title unset, and it ends up
        // empty.
        if (const auto* manifest = element(1); manifest && !manifest->contents.empty()) {
            const auto page = revision->elements.find(manifest->contents.front());
            if (page != revision->elements.end()) {
                if (const auto* p = page->second.kind.get<document::Kind::Page>()) {
                    title = p->alternate_title;
                }
            }
        }
    }
    // Applied last so that field codes are removed whichever source the title came from.
    entry.title = edit::without_fields(title.value_or(""));
    return entry;
}

TEST(SectionRealFiles, EveryReadableSectionOpensWithTheDocumentsPages) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t opened_sections = 0;
    std::size_t read_pages = 0;
    for (const auto& [path, document] : testing::section_documents()) {
        SCOPED_TRACE(path.string());
        // An entry without a document gives nothing to compare against and is passed over, so only
        // files the document model could read are tested.
        if (!document) continue;
        const ByteVector bytes = base::testing::read_file(path);
        Arena arena;
        auto section = open(arena, bytes);
        // One reason for refusal is accepted, and it is cross-checked: the error must be the one
        // for encrypted references, and the parsed store must really hold protection metadata. Any
        // other failure to open fails the test.
        if (!section) {
            // A protected section cannot be validated without its key.
            EXPECT_EQ(section.error(), (Error{FormatKind::EncryptedReferences, 0}));
            auto store = store::Store::parse(store::make_image(bytes));
            ASSERT_TRUE(store.has_value());
            const auto container = protected_::metadata(*store);
            ASSERT_TRUE(container.has_value());
            EXPECT_TRUE(container->has_value());
            continue;
        }
        ++opened_sections;
        EXPECT_EQ(section->image(), bytes);

        const auto refs = document->pages();
        ASSERT_TRUE(refs.has_value()) << refs.error();
        std::vector<PageEntry> expected;
        for (const auto& [space, page] : *refs) {
            // Consecutive references into one space become a single entry, because the section
            // lists spaces and not pages. Only neighbours are merged: spaces S, S, T, S give S, T,
            // S, which keeps a space that is listed again later.
            if (!expected.empty() && expected.back().space == space) continue;
            expected.push_back(listed_by_document(*document, space));
        }
        const auto pages = section->pages();
        ASSERT_TRUE(pages.has_value()) << pages.error();
        EXPECT_EQ(*pages, expected);

        for (const auto& [space, page_id] : *refs) {
            const auto from_document =
                page::Page::from_revision(*document->spaces.at(space).active(), page_id);
            const auto from_section = section->page(space);
            // Both routes must agree on failure as well as on success. When neither yields a page
            // the errors must match, and only pages read both ways are counted.
            ASSERT_EQ(from_document.has_value(), from_section.has_value());
            if (!from_document) {
                EXPECT_EQ(from_document.error(), from_section.error());
                continue;
            }
            EXPECT_EQ(*from_document, *from_section);
            ++read_pages;
        }
    }
    // Without these two checks the test would pass when no section opened or no page was read,
    // since the loops would then compare nothing.
    EXPECT_GT(opened_sections, 0u);
    EXPECT_GT(read_pages, 0u);
}

TEST(SectionRealFiles, TablesOfContentsAndTheForeignProtectionAreRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const auto& path : testing::store_files(".onetoc2")) {
        SCOPED_TRACE(path.string());
        const ByteVector bytes = base::testing::read_file(path);
        // The file parses as a store first, which shows that the refusal below is about the kind
        // of file and not about damaged bytes.
        ASSERT_TRUE(store::Store::parse(store::make_image(bytes)).has_value());
        Arena arena;
        const auto opened = open(arena, bytes);
        ASSERT_FALSE(opened.has_value());
        EXPECT_EQ(opened.error(), (Error{ModelKind::ChooseASectionFile, 0}));
    }
    // Its descriptor is not one this program reads: no key of ours opens it.
    const auto key = protected_::Key::create("Password01!");
    ASSERT_TRUE(key.has_value());
    Arena arena;
    const auto unlocked = Section::unlock(
        arena, base::testing::read_file(base::testing::real_fixtures() / "protected.one"), *key);
    ASSERT_FALSE(unlocked.has_value());
    // Unlocking reports errors in its own type. The check is made on that type and again after
    // to_store(), so the translation into a store error is covered too.
    EXPECT_EQ(unlocked.error(), protected_::Error::password_mismatch());
    EXPECT_EQ(unlocked.error().to_store(),
              (Error{FormatKind::PasswordDidNotMatchTheSectionVerifier, 0}));
}

}  // namespace
}  // namespace onestore::section

namespace onestore::section {
namespace {

TEST(SectionOwnerDeathTest, AnotherThreadIsStopped) {
    const auto bytes = doc::store_of({section_space({})});
    Arena arena;
    auto section = open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    // The statement runs in a child process that is expected to die with this message, so the
    // section in the test process is untouched and still belongs to this thread. The join keeps
    // the child waiting until the other thread has reached the check.
    EXPECT_DEATH(std::thread([&] { (void)section->image(); }).join(),
                 "used only by the thread that owns it");
    // Handed over, the other thread may use it.
    std::thread([&] {
        // Must be called on the thread that is taking over, and before any other use there: the
        // block above shows that image() without it stops the process. Joining at once keeps the
        // captured references valid and the two threads from overlapping.
        section->claim();
        EXPECT_EQ(section->image(), bytes);
    }).join();
}

}  // namespace
}  // namespace onestore::section
