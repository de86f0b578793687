/*
 * Checks what ReadOnly answers about a file against two yardsticks: stores built in memory, whose
 * contents the test knows, and the same bytes taken by hand through Store, RevisionIndex and
 * Document. Both kinds of input enter through `read`, and the expected outcome is often an error
 * that must match whole, kind and position together. The later tests leave ReadOnly aside: one
 * runs stored_pages over a document whose author stamps were replaced, the other compares
 * Section::version with a section opened at an earlier revision. Tests that need real files ask
 * for the fixtures first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/create/create.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/tests/support/sections.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::section {
namespace {

namespace property = store::property;

using store::Error;
using store::FormatKind;
using store::ModelKind;
using store::WriteKind;
using store::EditKind;
using testing::ByteVector;
using testing::exguid_of;
namespace doc = testing::doc;

namespace object_kind = store::object_kind;

// ROOT names an object space, while TOC_ROOT and SECTION_NODE name objects that a revision in it
// lists under role 1. The expected values below tell the two apart: a table answers ROOT as its
// space and TOC_ROOT as its root.
const ExGuid ROOT = exguid_of(90);
const ExGuid TOC_ROOT = exguid_of(91);
const ExGuid SECTION_NODE = exguid_of(92);

// With all sixteen bytes equal the GUID reads the same in whatever order its fields are stored, so
// seeded(0xA1) can be written as raw bytes and expected back without regard to GUID layout.
Guid seeded(std::uint8_t seed) {
    Guid guid{};
    guid.fill(seed);
    return guid;
}

// A page identity as the door answers it.
using Identity = std::expected<std::optional<Guid>, Error>;

// Callers hand in temporaries and question the result afterwards, so the tests depend on ReadOnly
// keeping what it needs for itself and not pointing back into `bytes`.
[[nodiscard]] std::expected<ReadOnly, Error> read(const ByteVector& bytes) {
    return ReadOnly::parse(bytes);
}

// ---- what a read-only file tells ----

// A table of contents whose root lists `entries`, each an object with `props` and `jcid`.
struct TocObject {
    ExGuid id;
    // The default is the kind a table entry must have. Another kind here, such as PAGE_SERIES,
    // makes an object the root still lists but the stored reading reports as not found.
    std::uint32_t jcid = object_kind::TOC_CONTAINER;
    std::vector<doc::Prop> props;
};

// Builds one space with one revision: the root object holds references to the entries, and the
// entries follow as objects of their own. Role 1 points at the root, which is how a reader gets
// from the space to the table.
ByteVector table_of(const std::vector<TocObject>& entries, std::optional<std::uint32_t> color) {
    doc::Revision revision{exguid_of(200)};
    // The references keep the order of `entries`, and that is the order stored_table must give
    // back, whatever ordering numbers the entries carry.
    std::vector<ExGuid> ids;
    for (const auto& entry : entries) ids.push_back(entry.id);
    std::vector<doc::Prop> root_props = {doc::refs(property::TOC_CHILDREN, ids)};
    // Without a color the property is left out altogether, so the reading must answer none and not
    // zero.
    if (color) root_props.push_back(doc::u32(property::NOTEBOOK_COLOR, *color));
    revision.objects.push_back(doc::Object{TOC_ROOT, object_kind::TOC_CONTAINER, root_props});
    for (const auto& entry : entries) {
        revision.objects.push_back(doc::Object{entry.id, entry.jcid, entry.props});
    }
    revision.roots = {{1, TOC_ROOT}};
    return doc::store_of({doc::Space{ROOT, {revision}}}, store::FileKind::TableOfContents);
}

// Makes an entry whose object identity and file identity both come from `seed` yet differ: the
// object is exguid_of(seed, 10), the stored GUID seeded(seed). An argument left empty leaves its
// property out, which lets a test tell an absent field from an empty one.
TocObject toc_entry(std::uint8_t seed, std::optional<std::string> filename,
                    std::optional<std::uint32_t> order, bool identity = true) {
    TocObject entry{exguid_of(seed, 10), object_kind::TOC_CONTAINER, {}};
    if (filename) entry.props.push_back(doc::text(property::FOLDER_CHILD_FILENAME, *filename));
    if (identity) {
        const Guid guid = seeded(seed);
        entry.props.push_back(
            doc::bytes(property::FILE_IDENTITY_GUID, ByteVector(guid.begin(), guid.end())));
    }
    if (order) entry.props.push_back(doc::u32(property::TOC_ORDERING_ID, *order));
    return entry;
}

// Runs the two readings of a table side by side: stored_table reports the fields as they lie in
// the file, gaps included, while table sorts them, fills them in, or refuses the whole.
TEST(SectionReadOnly, TablesAsStoredAndAsRead) {
    const auto foreign = TocObject{exguid_of(40, 10), object_kind::PAGE_SERIES, {}};
    const auto a = toc_entry(0xA1, "Alpha.one", 3);
    const auto b = toc_entry(0xB2, std::nullopt, std::nullopt);
    const auto c = toc_entry(0xC3, "Gamma.one", 1);
    // Despite its name this entry has a filename; what it lacks is the file identity GUID.
    const auto nameless = toc_entry(0xD4, "Delta.one", 2, false);

    // Stored order and every field as stored; the entry of another kind is kept, unfound.
    auto file = read(table_of({a, b, foreign, c, nameless}, 0x00FF00));
    ASSERT_TRUE(file.has_value()) << file.error();
    const auto stored = file->stored_table();
    ASSERT_TRUE(stored.has_value()) << stored.error();
    EXPECT_EQ(stored->root, TOC_ROOT);
    EXPECT_EQ(stored->color, 0x00FF00u);
    // Each row holds the object's identity, whether an entry of the right kind was found there,
    // then filename, file identity and ordering number. For the PAGE_SERIES object only the
    // identity is known, so it keeps its place in the list with every other field none.
    const std::vector<toc::StoredEntry> expected = {
        {a.id, true, "Alpha.one", seeded(0xA1), 3},
        {b.id, true, std::nullopt, seeded(0xB2), std::nullopt},
        {foreign.id, false, std::nullopt, std::nullopt, std::nullopt},
        {c.id, true, "Gamma.one", seeded(0xC3), 1},
        {nameless.id, true, "Delta.one", std::nullopt, 2},
    };
    EXPECT_EQ(stored->entries, expected);
    // Read as the editor reads it, the entry of another kind is incomplete.
    EXPECT_EQ(file->table().error(), (Error{EditKind::IncompleteTocReference, 0}));

    // Without the incomplete ones: by stored order, entries without one last.
    file = read(table_of({a, b, c}, std::nullopt));
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->stored_table()->color, std::nullopt);
    const auto table = file->table();
    ASSERT_TRUE(table.has_value()) << table.error();
    EXPECT_EQ(table->space, ROOT);
    EXPECT_EQ(table->root, TOC_ROOT);
    // Stored as a, b, c with ordering numbers 3, none and 1, the entries come out as c, a, b. The
    // filename that b lacks reads as an empty string here, where stored_table would answer none.
    EXPECT_EQ(table->entries, (std::vector<toc::Entry>{{seeded(0xC3), c.id, "Gamma.one"},
                                                       {seeded(0xA1), a.id, "Alpha.one"},
                                                       {seeded(0xB2), b.id, ""}}));
    // An entry without an ordering number is missing from this map, not listed with zero, so a
    // caller can still tell that b had none.
    EXPECT_EQ(table->orders, (std::map<ExGuid, std::uint32_t>{{a.id, 3}, {c.id, 1}}));

    // A table never given a revision: empty as read, with nothing stored.
    file = read(doc::store_of({doc::Space{ROOT, {}}}, store::FileKind::TableOfContents));
    ASSERT_TRUE(file.has_value()) << file.error();
    // The same file gives an error in one reading and a valid empty table in the other, so callers
    // can't swap the two when they handle a new table.
    EXPECT_EQ(file->stored_table().error(), (Error{ModelKind::ObjectSpaceHasNoActiveRevision, 0}));
    ASSERT_TRUE(file->table().has_value()) << file->table().error();
    EXPECT_TRUE(file->table()->entries.empty());

    // A section is no table, in either reading.
    file = read(create::create_empty_section("Notes.one", std::nullopt).value());
    ASSERT_TRUE(file.has_value());
    // The stored reading fails because it finds no table root, while the editor's reading refuses
    // the kind of file. The two errors stay distinct so that the second can tell a user what to
    // pick.
    EXPECT_EQ(file->stored_table().error(), (Error{EditKind::MissingTocRoot, 0}));
    EXPECT_EQ(file->table().error(), (Error{EditKind::ChooseATableOfContentsFile, 0}));
}

// Uses one space with a single revision and one with two, which is enough to tell a held revision
// from the active one and a revision of this space from a revision of another.
TEST(SectionReadOnly, TheRootSpaceAndTheRevisionsEachSpaceHoldsAndShows) {
    const ExGuid page = exguid_of(93);
    const std::vector<doc::Space> spaces = {
        doc::Space{ROOT, {doc::Revision{exguid_of(200)}}},
        doc::Space{page, {doc::Revision{exguid_of(201)}, doc::Revision{exguid_of(202)}}},
    };
    auto file = read(doc::store_of(spaces));
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->root(), ROOT);
    EXPECT_EQ(file->active(ROOT), exguid_of(200));
    struct Case {
        const char* name;
        ExGuid space;
        ExGuid revision;
        bool held;
    };
    const Case cases[] = {
        {"the root space's revision", ROOT, exguid_of(200), true},
        {"a space's current revision", page, exguid_of(202), true},
        {"an earlier revision of it", page, exguid_of(201), true},
        {"another space's revision", ROOT, exguid_of(201), false},
        {"a space the file lacks", exguid_of(94), exguid_of(200), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(file->holds(c.space, c.revision), c.held);
    }

    // The root is the one the store names, not the first space listed.
    file = read(doc::store_of(spaces, store::FileKind::Section, page));
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_EQ(file->root(), page);
}

// Pins when each kind of damage comes to light: an unreadable store refuses at parse, a bad index
// refuses at the first question that needs it, and encryption refuses only the question that must
// look inside objects.
TEST(SectionReadOnly, DamagedImagesFailAtTheStepTheyFailed) {
    // A revision that depends on itself: the store parses, the index refuses it.
    testing::RevisionStoreBuilder circular;
    testing::ManifestSpec manifest;
    manifest.rid = exguid_of(1);
    // The revision names itself as its dependency. A dependency must come earlier in the file than
    // the revision that needs it, and nothing comes earlier than itself, hence
    // DependencyNotEarlier.
    manifest.dependency = exguid_of(1);
    circular.add_space({exguid_of(100), {manifest}});
    const auto bytes = circular.finish();
    auto file = read(bytes);
    // Parsing succeeds although no question about the contents can be answered. ReadOnly keeps the
    // index's refusal and gives it back each time, so a caller must check the answers and not just
    // the parse.
    ASSERT_TRUE(file.has_value()) << file.error();
    const auto store = store::Store::parse(store::make_image(bytes));
    ASSERT_TRUE(store.has_value());
    const auto index = revisions::RevisionIndex::parse(*store);
    ASSERT_FALSE(index.has_value());
    // Taken from a separate parse of the same bytes, so the comparisons below cover the error's
    // position as well as its kind without writing an offset into the test.
    const Error refused = index.error();
    EXPECT_EQ(refused.kind, FormatKind::DependencyNotEarlier);
    // From here each question must return the index's own error unchanged. Even those about root,
    // active and held revisions depend on the index, so none of them may answer from the store
    // alone.
    EXPECT_EQ(file->identity().error(), refused);
    EXPECT_EQ(file->validate().error(), refused);
    EXPECT_EQ(file->root_state().error(), refused);
    EXPECT_EQ(file->section_metadata().error(), refused);
    EXPECT_EQ(file->stored_table().error(), refused);
    EXPECT_EQ(file->table().error(), refused);
    EXPECT_EQ(file->pages().error(), refused);
    EXPECT_EQ(file->page_identity(exguid_of(100)).error(), refused);
    EXPECT_EQ(file->root().error(), refused);
    EXPECT_EQ(file->holds(exguid_of(100), exguid_of(1)).error(), refused);
    EXPECT_EQ(file->active(exguid_of(100)).error(), refused);
    EXPECT_EQ(file->stored_pages().error(), refused);

    // An image too short to hold a header fails as the store parse does.
    const ByteVector short_image(100, 0);
    EXPECT_EQ(read(short_image).error(),
              store::Store::parse(store::make_image(short_image)).error());

    // Encrypted objects read as such, but their references cannot be checked without a key.
    doc::Revision revision{exguid_of(200)};
    revision.objects = {doc::Object{SECTION_NODE, object_kind::SECTION, {}}};
    revision.roots = {{1, SECTION_NODE}};
    revision.encrypted = true;
    file = read(doc::store_of({doc::Space{ROOT, {revision}}}));
    ASSERT_TRUE(file.has_value());
    // The root state can say that the objects are encrypted without reading them, and the identity
    // below is available too. Only validate needs the references inside the objects, so it alone
    // refuses.
    EXPECT_TRUE(file->root_state()->encrypted);
    EXPECT_EQ(file->validate().error(), (Error{FormatKind::EncryptedReferences, 0}));
    EXPECT_TRUE(file->identity().has_value());
}

// Follows a password through the file: a plain section is encrypted under a new key, the key is
// then derived again from the locked bytes and the same password, and unlocking with it proves
// that it is the right one.
TEST(SectionReadOnly, APasswordGivesTheKeyThatUnlocksTheSection) {
    auto plain = create::create_empty_section("Locked.one", std::nullopt);
    ASSERT_TRUE(plain.has_value()) << plain.error();
    auto made = protected_::Key::create("correct horse");
    ASSERT_TRUE(made.has_value());
    // The null stands for the key of the input, which has none because the section is plain; the
    // second pointer is the key the output is encrypted under.
    auto locked = protected_::rekey(*plain, nullptr, &*made);
    ASSERT_TRUE(locked.has_value()) << locked.error();

    auto file = read(*locked);
    ASSERT_TRUE(file.has_value()) << file.error();
    EXPECT_TRUE(file->root_state()->encrypted);
    auto key = file->key("correct horse");
    ASSERT_TRUE(key.has_value()) << key.error();
    Arena arena;
    auto section = Section::unlock(arena, *locked, *key);
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_TRUE(section->is_protected());

    // A wrong password and a file without encryption fail differently: the first can be cured by
    // asking again, the second can't, since there is no key to derive.
    EXPECT_EQ(file->key("wrong").error(), protected_::Error::password_mismatch());
    EXPECT_EQ(read(*plain)->key("correct horse").error(), protected_::Error::unsupported());
}

// Every real file answers what the reader's own steps give, the errors included.
TEST(SectionReadOnlyRealFiles, EveryFileAnswersAsTheReaderStepsDo) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto files = testing::part_store_files();
    files.print();
    // The two formats refused by name are refused as the store refuses them.
    for (const auto& [name, paths] : files.refused) {
        for (const auto& path : paths) {
            const auto bytes = base::testing::read_file(path);
            const auto file = read(bytes);
            const auto store = store::Store::parse(store::make_image(bytes));
            // Asserted together, so that one side accepting what the other refuses fails here
            // before either error is read.
            ASSERT_FALSE(file.has_value() || store.has_value()) << path;
            EXPECT_EQ(file.error(), store.error()) << path;
        }
    }
    for (const auto& path : files.read) {
        SCOPED_TRACE(path.string());
        const auto bytes = base::testing::read_file(path);
        auto file = read(bytes);
        const auto store = store::Store::parse(store::make_image(bytes));
        ASSERT_TRUE(file.has_value() && store.has_value()) << store.error();
        EXPECT_EQ(file->header().file, store->header().file);
        EXPECT_EQ(file->header().kind, store->header().kind);
        EXPECT_EQ(file->mismatches(), store->mismatches());

        const auto index = revisions::RevisionIndex::parse(*store);
        // Once the index fails there is nothing further to compare, so the test checks that the
        // same error comes through and goes on to the next file. A document that fails is treated
        // likewise below.
        if (!index) {
            EXPECT_EQ(file->identity().error(), index.error());
            EXPECT_EQ(file->pages().error(), index.error());
            continue;
        }
        EXPECT_EQ(file->identity(), index->root().guid);
        EXPECT_EQ(file->validate(), index->validate_current());
        const auto document = document::Document::parse(*index);
        if (!document) {
            EXPECT_EQ(file->root_state().error(), document.error());
            EXPECT_EQ(file->pages().error(), document.error());
            continue;
        }
        const auto root = document->spaces.find(document->root);
        ASSERT_NE(root, document->spaces.end());
        // A root space without an active revision is a valid answer, reported as not present and
        // not as an error.
        EXPECT_EQ(file->root_state()->present, root->second.active() != nullptr);

        if (store->header().kind == store::FileKind::TableOfContents) {
            const auto table = file->table();
            const auto own = toc::read(*index);
            // Whether both sides succeeded is settled first, because the value and the error can
            // be read only on the matching outcome.
            ASSERT_EQ(table.has_value(), own.has_value());
            if (own) {
                EXPECT_EQ(table->entries, own->entries);
            } else {
                EXPECT_EQ(table.error(), own.error());
            }
            continue;
        }
        const auto pages = document->pages();
        // Compares the whole expected, so a failure to list pages must also be the same failure.
        // The rest of the loop needs a list and is skipped without one.
        EXPECT_EQ(file->pages(), pages);
        if (!pages) continue;
        for (const auto& [space, element] : *pages) {
            const auto* revision = document->spaces.at(space).active();
            if (revision == nullptr) continue;
            // The result has two layers: an error when the page can't be read, and none inside a
            // value when the page is readable but has no identity. Wrapping the direct reading in
            // Identity compares both layers at once.
            EXPECT_EQ(file->page_identity(space), Identity(page::Page::identity_of(*revision)));
        }
        const auto listed = file->stored_pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        // Stored pages may leave out some of the document's pages but must keep their order. The
        // search resumes where the last match ended: with pages A, B, C the list A, C passes,
        // while C, A fails because nothing after C matches A.
        auto next = pages->begin();
        for (const auto& stored : *listed) {
            next = std::find_if(next, pages->end(),
                                [&](const auto& pair) { return pair.first == stored.id; });
            ASSERT_NE(next, pages->end()) << stored.id.to_string();
            const auto* revision = document->spaces.at(next->first).active();
            ASSERT_NE(revision, nullptr);
            const auto read = page::Page::from_revision(*revision, next->second);
            ASSERT_TRUE(read.has_value()) << stored.id.to_string() << ": " << read.error();
            EXPECT_EQ(stored.page, *read);
            // Stepping past the match keeps one page of the document from answering for two stored
            // ones.
            ++next;
        }
    }
}

// ---- the last change of a stored page ----

// A copy of a real page's document in which only the elements the test names carry an author
// reference and a last-change time, and the revision has no metadata root.
struct Authored {
    document::Document document;
    // Points into `document` of the same object. A copied Authored would still point at the
    // revision of the one it was copied from, so edits through the copy would go astray.
    document::Revision* revision = nullptr;
    ExGuid page;

    static std::optional<Authored> make() {
        auto document = testing::document_of(
            base::testing::read_file(base::testing::real_fixtures().parent_path() / "notebooks" /
                                     "study-notes" / "Notes" / "Study List.one"));
        if (!document) return std::nullopt;
        auto pages = document->pages();
        if (!pages || pages->empty()) return std::nullopt;
        // The document is moved in before any reference into it is taken, so that `space` and
        // `revision` below refer to the copy the test keeps.
        Authored authored{std::move(*document), nullptr, pages->front().second};
        auto& space = authored.document.spaces.at(pages->front().first);
        // Takes the revision that the space's first context shows.
        auto& revision = space.revisions.at(space.contexts.begin()->second);
        revision.roots.erase(revisions::REVISION_METADATA_ROLE);
        // The loop yields each entry as a const copy, so it can only gather identities; the
        // elements themselves are changed through `at` afterwards.
        std::vector<ExGuid> ids;
        for (const auto entry : revision.elements) ids.push_back(entry.first);
        for (const auto& id : ids) {
            auto& element = revision.elements.at(id);
            element.last_author.reset();
            element.modified.reset();
        }
        authored.revision = &revision;
        return authored;
    }

    // Element `at` (in identity order) changed at `time` by a new author named `name`.
    void author(std::size_t at, std::optional<std::uint32_t> time, const std::string& name) {
        std::vector<ExGuid> ids;
        for (const auto entry : revision->elements) ids.push_back(entry.first);
        ExGuid author_id;
        // Derives the author's identity from the position, so the two calls of a test make two
        // authors: positions 1 and 3 give GUIDs filled with 0xA1 and 0xA3.
        author_id.guid.fill(static_cast<std::uint8_t>(0xA0 + at));
        author_id.n = 1;
        document::Element author;
        author.kind = document::Kind(document::Kind::Author{name});
        revision->elements.emplace(author_id, std::move(author));
        auto& element = revision->elements.at(ids.at(at));
        element.last_author = author_id;
        element.modified = time;
    }
};

TEST(SectionStoredPages, AuthorOfTheLatestChangeLaterElementWinningATie) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    struct Case {
        std::string name;
        std::optional<std::uint32_t> first;
        std::optional<std::uint32_t> second;
        std::string author;
    };
    // Covers both orders of time, the tie and a missing time on either side. An element without a
    // time loses to one with a time even when it's the later element, so 5 against none gives
    // First, while 100 against 100 gives Second.
    const std::vector<Case> cases = {
        {"tie", 100, 100, "Second"},
        {"first later", 101, 100, "First"},
        {"second later", 100, 101, "Second"},
        {"first without time", std::nullopt, 5, "Second"},
        {"second without time", 5, std::nullopt, "First"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh document, since author() leaves its elements and stamps
        // behind.
        auto authored = Authored::make();
        ASSERT_TRUE(authored.has_value());
        // The elements at positions 1 and 3 play first and second, so "later" in the tie means
        // later in identity order.
        authored->author(1, c.first, "First");
        authored->author(3, c.second, "Second");
        auto listed = stored_pages(authored->document);
        ASSERT_TRUE(listed.has_value()) << listed.error();
        ASSERT_FALSE(listed->empty());
        EXPECT_EQ(listed->front().author, c.author);
    }
}

// ---- a page at a version ----

TEST(SectionVersionRealFiles, AVersionReadsAsTheSectionOpenedAtIt) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Each version read parses the whole image: the first version of two pages per section.
    constexpr std::size_t PAGES_PER_SECTION = 2;
    std::size_t read_versions = 0;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        Arena arena;
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        auto every = section->versions();
        ASSERT_TRUE(every.has_value()) << every.error();
        std::size_t read_here = 0;
        for (const auto& [page, list] : *every) {
            // The count is compared before it goes up: pages 0 and 1 are read and the third ends
            // the loop.
            if (read_here++ == PAGES_PER_SECTION) break;
            const ExGuid version = list.front().version;
            auto stored = section->stored_version(page, version);
            ASSERT_TRUE(stored.has_value()) << stored.error();
            Arena earlier_arena;
            // Starts from the section's current revisions and sets back only this page's space, so
            // the earlier section differs from the present one in that page alone.
            auto state = section->revisions();
            state[page] = stored->revision;
            auto earlier = Section::open_at(earlier_arena, {bytes}, state);
            ASSERT_TRUE(earlier.has_value()) << earlier.error();
            EXPECT_EQ(section->version(page, version), earlier->page(page));
            ++read_versions;

            // A version no page has. The two questions refuse it with different errors: one looks
            // for the version among the page's own, the other for a stored revision behind it.
            const ExGuid stranger{seeded(0x99), 1};
            EXPECT_EQ(section->version(page, stranger).error(),
                      (Error{WriteKind::PageHasNoSuchVersion, 0}));
            EXPECT_EQ(section->stored_version(page, stranger).error(),
                      (Error{WriteKind::VersionRevisionNotStored, 0}));
        }
    }
    // Without this the test would pass when no section listed a version and the loop compared
    // nothing.
    EXPECT_GT(read_versions, 0u) << "no real page lists a version";
}

}  // namespace
}  // namespace onestore::section
