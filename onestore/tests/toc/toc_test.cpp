/*
 * Tests the reading, planning and editing of OneNote tables of contents. Most cases start from
 * made_table, a small three-entry table, or from real fixture files. For a full round trip,
 * committed applies edits to a temporary file through the commit layer and returns its bytes, and
 * reread parses those bytes afresh, so the checks see what was stored and not what was planned.
 * Refusals are checked on plan alone, without touching the disk.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/create/create.hpp"
#include "onestore/document/document.hpp"
#include "onestore/document/element.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/tests/support/refusals.hpp"
#include "onestore/toc/toc.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::toc {
namespace {

using store::Error;
using ErrorKind = store::Kind;
using store::FormatKind;
using store::EditKind;
using ByteVector = std::vector<std::uint8_t>;

namespace object_kind = store::object_kind;

// All sixteen bytes equal the seed, so entries are easy to tell apart in a failure. Seed 0 would
// give the zero identity, which edits refuse.
Guid identity(std::uint8_t seed) {
    Guid g{};
    g.fill(seed);
    return g;
}

ByteVector u32_bytes(std::uint32_t value) {
    ByteVector out;
    bytes::append_u32(out, value);
    return out;
}

// A table of contents made by the writer: a root listing three sections; A has order 3, B none,
// C order 1, so they read C, A, B.
ByteVector made_table() {
    // Without an order the property is left out altogether, not stored as zero; that is how B
    // comes to have none.
    const auto entry = [](std::uint32_t id, std::uint8_t seed, const char* name,
                          std::optional<std::uint32_t> order) {
        create::NewObject object{{}, id, object_kind::TOC_CONTAINER};
        const Guid g = identity(seed);
        object.properties.push_back({0x1C001D94, ByteVector(g.begin(), g.end())});
        if (order) object.properties.push_back({0x14001CB9, u32_bytes(*order)});
        object.properties.push_back({0x1C001D6B, create::string(name)});
        return object;
    };
    // Local identities: GUID index in the high 24 bits, the number in the low 8.
    const std::uint32_t root = (0u << 8) | 1;
    // The low byte may repeat because the GUID index differs: a is 0x10A, b 0x20A, c 0x30A.
    const std::uint32_t a = (1u << 8) | 10;
    const std::uint32_t b = (2u << 8) | 10;
    const std::uint32_t c = (3u << 8) | 10;
    // Listed as A, B, C on purpose, unlike the expected reading order, so a reader that ignored
    // the stored orders would fail.
    ByteVector children;
    for (const auto id : {a, b, c}) bytes::append_u32(children, id);
    create::NewSpace space;
    space.id = (4u << 8) | 1;
    // reread looks the root object up under this same key, 1.
    space.roots = {{1, root}};
    space.objects = {
        create::NewObject{{{0x24001CF6, children}, {0x14001CBE, u32_bytes(0x00FF00)}},
                          root,
                          object_kind::TOC_CONTAINER},
        entry(a, 0xA1, "Alpha.one", 3),
        entry(b, 0xB2, "Beta", std::nullopt),
        entry(c, 0xC3, "Gamma.one", 1),
    };
    // A helper that returns a value cannot use ASSERT, so a failed creation is recorded here and
    // an empty image goes on to the caller, whose own parse check then stops the test.
    auto image = create::create("Open Notebook.onetoc2", true, {space});
    EXPECT_TRUE(image.has_value()) << image.error();
    return image.value_or(ByteVector{});
}

struct Parsed {
    store::Store store;
    revisions::RevisionIndex index;
};

// Folds both failures, of the store and of its revisions, into an empty result; callers that need
// the reason do not get it from here.
std::optional<Parsed> parse(const ByteVector& bytes) {
    auto store = store::Store::parse(store::make_image(bytes));
    if (!store) return std::nullopt;
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return std::nullopt;
    return Parsed{*store, *index};
}

// A table of contents as a reader finds it again: entries in order with their stored orders, and
// the notebook colour.
struct Reread {
    std::vector<Entry> entries;
    std::map<ExGuid, std::uint32_t> orders;
    std::optional<std::uint32_t> color;
};

// Entries and orders come from the toc reader, but the colour is taken from the root element of
// the parsed document, so two readers have to accept the committed file. The root space must have
// an active revision; a placeholder table has none and cannot be passed here.
[[nodiscard]] std::expected<Reread, Error> reread(const ByteVector& bytes) {
    const auto parsed = parse(bytes);
    // Stands for any parse failure, since parse does not keep the cause.
    if (!parsed) return std::unexpected(Error{FormatKind::Truncated, 0});
    ASSIGN_OR_RETURN(auto table, read(parsed->index));
    auto document = document::Document::parse(parsed->index);
    if (!document) return std::unexpected(document.error());
    const auto* revision = document->spaces.at(document->root).active();
    const auto* root = revision->elements.at(revision->roots.at(1)).kind.get<document::Kind::Toc>();
    return Reread{table.entries, table.orders, root->color};
}

// The table after `edits`, committed to a copy of it on disk and read from there.
[[nodiscard]] std::expected<ByteVector, Error> committed(const ByteVector& bytes,
                                                         const std::vector<TocEdit>& edits) {
    ASSIGN_OR_RETURN(auto transaction, edit_table_of_contents(bytes, edits));
    // No transaction means there is nothing to write, so the bytes come back as they were, without
    // a trip to disk.
    if (!transaction) return bytes;
    // The process id keeps test processes that run side by side off each other's file. Within one
    // process the name is reused, which works because each call truncates the file first and
    // removes it at the end.
    const auto path = std::filesystem::temp_directory_path() /
                      ("quillmere-toc-" + std::to_string(::getpid()) + ".onetoc2");
    {
        // The scope closes the stream, so its buffer is flushed before commit_file opens the same
        // path.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    const auto done = commit::commit_file(path, *transaction);
    // Only recorded, not fatal: the file is still read back and removed, and the caller's checks
    // run on whatever it holds.
    EXPECT_TRUE(done.has_value()) << done.error().debug();
    ByteVector out = base::testing::read_file(path);
    std::filesystem::remove(path);
    return out;
}

TEST(TocComponent, OneNameHereAndOnWindows) {
    // Near misses of the device names: "Con job" and "console" merely begin like CON, and COM10
    // has one digit too many. Dots inside a name and letters beyond ASCII are allowed too.
    for (const char* good :
         {"Notes.one", "Group", "Con job.one", "console.one", "COM10.one", "a.b", "Ünïcode.one"}) {
        EXPECT_TRUE(component(good)) << good;
    }
    // Device names are refused in either case and with an extension, even with a space before the
    // dot ("CON .one"). Separators, wildcards, control characters and a trailing dot or space are
    // refused as well.
    for (const char* bad :
         {"",        ".",       "..",  "a/b.one", "a\\b.one",  "a:b.one",   "What?.one", "a*b",
          "a\"b",    "a<b",     "a>b", "a|b",     "tab\there", "trailing.", "trailing ", "CON",
          "con.one", "Nul.txt", "AUX", "prn.one", "COM1.one",  "lpt9",      "CON .one"}) {
        EXPECT_FALSE(component(bad)) << bad;
    }
    // The explicit length carries the NUL into the view. Built from the bare pointer it would end
    // at "nul", which is refused as a device name and would prove nothing about the embedded NUL.
    EXPECT_FALSE(component(std::string_view("nul\0l", 5)));
}

TEST(TocRead, EntriesFollowTheirStoredOrder) {
    const auto parsed = parse(made_table());
    ASSERT_TRUE(parsed);
    const auto table = read(parsed->index);
    ASSERT_TRUE(table.has_value()) << table.error();
    // Fatal, because the lines below index the entries.
    ASSERT_EQ(table->entries.size(), 3u);
    EXPECT_EQ(table->entries[0].identity, identity(0xC3));
    EXPECT_EQ(table->entries[0].filename, "Gamma.one");
    EXPECT_EQ(table->entries[1].identity, identity(0xA1));
    // The entry without an order comes after those with one, although the root lists it second.
    EXPECT_EQ(table->entries[2].identity, identity(0xB2));
    EXPECT_EQ(table->entries[2].filename, "Beta");
}

TEST(TocRead, ASectionIsNotATableOfContents) {
    auto section = create::create_empty_section("Notes.one", std::nullopt);
    ASSERT_TRUE(section.has_value()) << section.error();
    // The section must parse as a store first, so the refusals below are about its kind and not
    // about broken bytes.
    const auto parsed = parse(*section);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(read(parsed->index).error(), (Error{EditKind::ChooseATableOfContentsFile, 0}));
    // The edit list is empty, yet the file is still refused: having nothing to do does not excuse
    // the wrong kind of file.
    EXPECT_EQ(edit_table_of_contents(*section, {}).error(),
              (Error{EditKind::ChooseATableOfContentsFile, 0}));
}

TEST(TocEdit, EachEditReadsBackFromTheCommittedFile) {
    const ByteVector original = made_table();
    // An entry as it should read back; an empty order means that none is stored for it.
    struct Listed {
        std::uint8_t seed;
        std::string filename;
        std::optional<std::uint32_t> order;
    };
    struct Case {
        const char* name;
        std::vector<TocEdit> edits;
        std::vector<Listed> expected;
        // A case that leaves this out expects the colour made_table gave the root.
        std::optional<std::uint32_t> color = 0x00FF00;
    };
    // Renames, identity changes and colours leave the stored orders alone, gaps included. Reorder,
    // Add and Remove number the whole list from 1. With C 1, A 3 and B unnumbered, reordering just
    // B puts it first and keeps the others in reading order: B 1, C 2, A 3. Removing C gives A 1,
    // B 2. An added group that is removed again still leaves the numbering it caused: 1, 2, 3.
    const Case cases[] = {
        {"no edits keeps every order",
         {},
         {{0xC3, "Gamma.one", 1}, {0xA1, "Alpha.one", 3}, {0xB2, "Beta", std::nullopt}}},
        {"rename",
         {{TocEdit::Rename{identity(0xB2), "Beta Group"}}},
         {{0xC3, "Gamma.one", 1}, {0xA1, "Alpha.one", 3}, {0xB2, "Beta Group", std::nullopt}}},
        {"rename to its own name in another case",
         {{TocEdit::Rename{identity(0xA1), "alpha.one"}}},
         {{0xC3, "Gamma.one", 1}, {0xA1, "alpha.one", 3}, {0xB2, "Beta", std::nullopt}}},
        {"reorder renumbers",
         {{TocEdit::Reorder{{identity(0xB2)}}}},
         {{0xB2, "Beta", 1}, {0xC3, "Gamma.one", 2}, {0xA1, "Alpha.one", 3}}},
        {"an empty reorder renumbers in place",
         {{TocEdit::Reorder{}}},
         {{0xC3, "Gamma.one", 1}, {0xA1, "Alpha.one", 2}, {0xB2, "Beta", 3}}},
        {"remove",
         {{TocEdit::Remove{identity(0xC3)}}},
         {{0xA1, "Alpha.one", 1}, {0xB2, "Beta", 2}}},
        {"change identity",
         {{TocEdit::ChangeIdentity{identity(0xA1), identity(0xD4)}}},
         {{0xC3, "Gamma.one", 1}, {0xD4, "Alpha.one", 3}, {0xB2, "Beta", std::nullopt}}},
        {"the last colour wins",
         {{TocEdit::SetColor{1}}, {TocEdit::SetColor{0x123456}}},
         {{0xC3, "Gamma.one", 1}, {0xA1, "Alpha.one", 3}, {0xB2, "Beta", std::nullopt}},
         0x123456},
        {"add a section at the end",
         {{TocEdit::Add{"New.ONE", identity(0xE5), false}}},
         {{0xC3, "Gamma.one", 1}, {0xA1, "Alpha.one", 2}, {0xB2, "Beta", 3}, {0xE5, "New.ONE", 4}}},
        {"add a group then remove it",
         {{TocEdit::Add{"Group", identity(0xE5), true}}, {TocEdit::Remove{identity(0xE5)}}},
         {{0xC3, "Gamma.one", 1}, {0xA1, "Alpha.one", 2}, {0xB2, "Beta", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the same original, so no edit carries over into the next.
        const auto bytes = committed(original, c.edits);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        // Holds for the empty edit list too: on a table that already has a revision, it must still
        // produce a transaction that makes the file longer.
        EXPECT_GT(bytes->size(), original.size());
        const auto table = reread(*bytes);
        ASSERT_TRUE(table.has_value()) << table.error();
        EXPECT_EQ(table->color, c.color);
        ASSERT_EQ(table->entries.size(), c.expected.size());
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            const Entry& entry = table->entries[i];
            EXPECT_EQ(entry.identity, identity(c.expected[i].seed)) << i;
            EXPECT_EQ(entry.filename, c.expected[i].filename) << i;
            // Orders are keyed by the entry's object id, not by its identity, so the lookup still
            // works after ChangeIdentity.
            const auto order = table->orders.find(entry.id);
            // A missing key becomes an empty optional, so a stray order fails the check just as a
            // wrong one does.
            EXPECT_EQ(order == table->orders.end() ? std::nullopt : std::optional(order->second),
                      c.expected[i].order)
                << i;
        }
    }
}

// Each case hands plan one list of edits and expects one particular error. Names are compared
// without regard to case: "GAMMA.one" clashes with the listed "Gamma.one", and "beta" with "Beta".
TEST(TocPlan, RefusedEdits) {
    const auto parsed = parse(made_table());
    ASSERT_TRUE(parsed);
    const auto table = read(parsed->index);
    ASSERT_TRUE(table.has_value()) << table.error();
    struct Case {
        const char* name;
        std::vector<TocEdit> edits;
        ErrorKind expected;
    };
    // Seeds 1 and 2 are not in the table, so they serve as unlisted identities. In the last case
    // the edits run in order against the evolving list: the colour and the first removal succeed,
    // the second no longer finds A, and the whole list fails.
    const Case cases[] = {
        {"a section name without its extension",
         {{TocEdit::Add{"Notes", identity(1), false}}},
         EditKind::TocEntryNeedsNameAndIdentity},
        {"a name with a separator",
         {{TocEdit::Add{"a/b.one", identity(1), false}}},
         EditKind::TocEntryNeedsNameAndIdentity},
        {"a device name",
         {{TocEdit::Add{"CON.one", identity(1), false}}},
         EditKind::TocEntryNeedsNameAndIdentity},
        {"a zero identity",
         {{TocEdit::Add{"Notes.one", Guid{}, false}}},
         EditKind::TocEntryNeedsNameAndIdentity},
        {"a listed name in another case",
         {{TocEdit::Add{"GAMMA.one", identity(1), false}}},
         EditKind::TocListsThatEntry},
        {"a listed identity",
         {{TocEdit::Add{"Notes.one", identity(0xA1), false}}},
         EditKind::TocListsThatEntry},
        {"rename with a colon",
         {{TocEdit::Rename{identity(0xA1), "a:b.one"}}},
         EditKind::TocEntryNeedsPlainFilename},
        {"rename of nothing listed",
         {{TocEdit::Rename{identity(1), "x.one"}}},
         EditKind::TocHasNoSuchEntry},
        {"rename to another's name",
         {{TocEdit::Rename{identity(0xA1), "beta"}}},
         EditKind::TocListsThatName},
        {"reorder of nothing listed",
         {{TocEdit::Reorder{{identity(1)}}}},
         EditKind::TocHasNoSuchEntry},
        {"reorder twice",
         {{TocEdit::Reorder{{identity(0xA1), identity(0xA1)}}}},
         EditKind::TocEntryOrderedTwice},
        {"remove of nothing listed",
         {{TocEdit::Remove{identity(1)}}},
         EditKind::TocHasNoSuchEntry},
        {"change of nothing listed",
         {{TocEdit::ChangeIdentity{identity(1), identity(2)}}},
         EditKind::TocHasNoSuchEntry},
        {"change to its own identity",
         {{TocEdit::ChangeIdentity{identity(0xA1), identity(0xA1)}}},
         EditKind::TocListsThatIdentity},
        {"change to zero",
         {{TocEdit::ChangeIdentity{identity(0xA1), Guid{}}}},
         EditKind::TocListsThatIdentity},
        {"a later edit fails the whole list",
         {{TocEdit::SetColor{5}},
          {TocEdit::Remove{identity(0xA1)}},
          {TocEdit::Remove{identity(0xA1)}}},
         EditKind::TocHasNoSuchEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto planned = plan(*table, c.edits);
        ASSERT_FALSE(planned.has_value());
        EXPECT_EQ(planned.error(), (Error{c.expected, 0}));
    }
    // A failing random source fails the add.
    const write::RandomSource broken = [](std::span<std::uint8_t, 16>) { return false; };
    // This add has a valid name and an unlisted identity, so the random source is the only cause
    // left for it to fail. An add needs random bytes even when the caller supplies the identity.
    const std::vector<TocEdit> add = {{TocEdit::Add{"Notes.one", identity(1), false}}};
    EXPECT_EQ(plan(*table, add, broken).error().kind, FormatKind::SystemRandomSourceFailed);
}

TEST(TocRealFiles, EveryTableTakesEveryEditThroughACommit) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // Both counters are checked at the end; without them an empty fixture folder, or one without
    // placeholders, would pass with nothing tested.
    std::size_t tables = 0;
    std::size_t placeholders = 0;
    for (const auto& path : testing::store_files(".onetoc2")) {
        SCOPED_TRACE(path.string());
        const auto parsed = parse(base::testing::read_file(path));
        ASSERT_TRUE(parsed.has_value());
        const auto table = read(parsed->index);
        ASSERT_TRUE(table.has_value()) << table.error();
        // OneNote leaves the table of an empty section group without a revision: it reads as
        // a table without entries, and its first edit writes its first revision.
        if (parsed->index.spaces().at(parsed->index.root()).revisions.empty()) {
            // Such a table has no root object either, so its root reads as zero.
            EXPECT_TRUE(table->entries.empty());
            EXPECT_TRUE(table->root.is_zero());
            ++placeholders;
        }
        // These two edits apply to any table, empty or not. The Add also guarantees a renumbering,
        // which the check of orders further down relies on.
        std::vector<TocEdit> edits = {{TocEdit::Add{"Added Section.one", identity(0xE5), false}},
                                      {TocEdit::SetColor{0x00336699}}};
        std::size_t expected = table->entries.size() + 1;
        // Traced on entries X, Y, Z: the add gives X, Y, Z, Added; Z is renamed and moved to the
        // front, giving Z, X, Y, Added; then X is removed. Z, Y, Added remain, three entries,
        // which matches 3 + 1 - 1.
        if (!table->entries.empty()) {
            const Entry& last = table->entries.back();
            // Made in place: GCC 12 takes a moved-in edit's other alternatives for uninitialised.
            edits.emplace_back(TocEdit::Rename{last.identity, "Renamed Entry"});
            edits.emplace_back(TocEdit::Reorder{{last.identity}});
            // Comes after the rename and the reorder because both find the entry by its old
            // identity.
            edits.emplace_back(TocEdit::ChangeIdentity{last.identity, identity(0xF6)});
            // With a single entry the first is also the last, whose identity has just been
            // changed, so a removal by the old one would find nothing.
            if (table->entries.size() > 1) {
                edits.emplace_back(TocEdit::Remove{table->entries.front().identity});
                --expected;
            }
        }
        const auto bytes = committed(base::testing::read_file(path), edits);
        ASSERT_TRUE(bytes.has_value()) << bytes.error();
        const auto after = reread(*bytes);
        ASSERT_TRUE(after.has_value()) << after.error();
        EXPECT_EQ(after->color, 0x00336699u);
        ASSERT_EQ(after->entries.size(), expected);
        for (std::size_t i = 0; i < after->entries.size(); ++i) {
            // Orders run from 1 without gaps, in reading order; `at` throws if an entry has none.
            EXPECT_EQ(after->orders.at(after->entries[i].id), i + 1);
        }
        EXPECT_EQ(after->entries.back().filename, "Added Section.one");
        EXPECT_EQ(after->entries.back().identity, identity(0xE5));
        // An empty table gets only the added section, so there is no renamed entry to look for at
        // the front.
        if (!table->entries.empty()) {
            EXPECT_EQ(after->entries.front().filename, "Renamed Entry");
            EXPECT_EQ(after->entries.front().identity, identity(0xF6));
        }
        ++tables;
    }
    EXPECT_GT(tables, 0u);
    EXPECT_GT(placeholders, 0u);
}

// A table created but never given a revision (the file as OneNote leaves an empty section group's
// table): edits with nothing to do write nothing; the first real edit writes its first revision,
// which a second edit then builds on.
TEST(TocPlaceholder, FirstEditWritesTheFirstRevision) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ByteVector placeholder =
        base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                 "notebooks/study-notes/Information/New Section Group/"
                                 "Open Notebook.onetoc2");
    const auto parsed = parse(placeholder);
    ASSERT_TRUE(parsed.has_value());
    // Guards the premise: if the fixture had a revision, the rest would not exercise the first
    // write.
    ASSERT_TRUE(parsed->index.spaces().at(parsed->index.root()).revisions.empty());

    const auto nothing = edit_table_of_contents(placeholder, {});
    ASSERT_TRUE(nothing.has_value()) << nothing.error();
    // The outer result succeeds while the inner transaction is empty, which is how a call with
    // nothing to write answers.
    EXPECT_FALSE(nothing->has_value());

    const auto first = committed(placeholder, {{TocEdit::Add{"First.one", identity(0x11), false}}});
    ASSERT_TRUE(first.has_value()) << first.error();
    const auto after = reread(*first);
    ASSERT_TRUE(after.has_value()) << after.error();
    ASSERT_EQ(after->entries.size(), 1u);
    EXPECT_EQ(after->entries[0].filename, "First.one");
    EXPECT_EQ(after->entries[0].identity, identity(0x11));

    // Starts from the bytes of the first commit, so this edit finds a table that already has a
    // revision. The group needs no ".one" in its name, as its flag is true.
    const auto second = committed(
        *first, {{TocEdit::Add{"Group", identity(0x22), true}}, {TocEdit::SetColor{0x00112233}}});
    ASSERT_TRUE(second.has_value()) << second.error();
    const auto again = reread(*second);
    ASSERT_TRUE(again.has_value()) << again.error();
    ASSERT_EQ(again->entries.size(), 2u);
    // The earlier entry keeps its place and the new one goes to the end.
    EXPECT_EQ(again->entries[0].filename, "First.one");
    EXPECT_EQ(again->entries[1].filename, "Group");
    EXPECT_EQ(again->color, 0x00112233u);
}

}  // namespace
}  // namespace onestore::toc
