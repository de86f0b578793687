#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onestore/bytes/append.hpp"
#include "onestore/create/create.hpp"
#include "onestore/document/element.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/tests/support/fixtures.hpp"
#include "onestore/toc/toc.hpp"

namespace onestore::toc {
namespace {

using store::Error;
using ErrorKind = store::Kind;
using ByteVector = std::vector<std::uint8_t>;

constexpr std::uint32_t ENTRY_JCID = 0x00020001;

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
    const auto entry = [](std::uint32_t id, std::uint8_t seed, const char* name,
                          std::optional<std::uint32_t> order) {
        create::NewObject object{{}, id, ENTRY_JCID};
        const Guid g = identity(seed);
        object.properties.push_back({0x1C001D94, ByteVector(g.begin(), g.end())});
        if (order) object.properties.push_back({0x14001CB9, u32_bytes(*order)});
        object.properties.push_back({0x1C001D6B, create::string(name)});
        return object;
    };
    // Local identities: GUID index in the high 24 bits, the number in the low 8.
    const std::uint32_t root = (0u << 8) | 1;
    const std::uint32_t a = (1u << 8) | 10;
    const std::uint32_t b = (2u << 8) | 10;
    const std::uint32_t c = (3u << 8) | 10;
    ByteVector children;
    for (const auto id : {a, b, c}) bytes::append_u32(children, id);
    create::NewSpace space;
    space.id = (4u << 8) | 1;
    space.roots = {{1, root}};
    space.objects = {
        create::NewObject{
            {{0x24001CF6, children}, {0x14001CBE, u32_bytes(0x00FF00)}}, root, ENTRY_JCID},
        entry(a, 0xA1, "Alpha.one", 3),
        entry(b, 0xB2, "Beta", std::nullopt),
        entry(c, 0xC3, "Gamma.one", 1),
    };
    auto image = create::create("Open Notebook.onetoc2", true, {space});
    EXPECT_TRUE(image.has_value()) << image.error();
    return image.value_or(ByteVector{});
}

struct Parsed {
    store::Store store;
    revisions::RevisionIndex index;
};

std::optional<Parsed> parse(const ByteVector& bytes) {
    auto store = store::Store::parse(store::make_image(bytes));
    if (!store) return std::nullopt;
    auto index = revisions::RevisionIndex::parse(*store);
    if (!index) return std::nullopt;
    return Parsed{*store, *index};
}

// What the objects of a new revision say: the root's entries, in order, each read back.
struct Written {
    std::vector<ExGuid> entries;
    std::optional<std::uint32_t> color;
    std::map<ExGuid, document::Kind::Toc> objects;
};

Written read_back(const std::map<ExGuid, write::PropertyObject>& objects, const ExGuid& root) {
    Written out;
    for (const auto& [id, object] : objects) {
        objects::Object stored{objects::Properties{object.data}, object.table, object.jcid, 1};
        auto element = document::Element::parse_with(stored, true, {});
        EXPECT_TRUE(element.has_value()) << element.error();
        const auto* toc = element->kind.get<document::Kind::Toc>();
        EXPECT_NE(toc, nullptr);
        if (id == root) {
            out.entries = toc->entries;
            out.color = toc->color;
        } else {
            out.objects.emplace(id, *toc);
        }
    }
    return out;
}

TEST(TocComponent, OneNameHereAndOnWindows) {
    for (const char* good :
         {"Notes.one", "Group", "Con job.one", "console.one", "COM10.one", "a.b", "Ünïcode.one"}) {
        EXPECT_TRUE(component(good)) << good;
    }
    for (const char* bad :
         {"",        ".",       "..",  "a/b.one", "a\\b.one",  "a:b.one",   "What?.one", "a*b",
          "a\"b",    "a<b",     "a>b", "a|b",     "tab\there", "trailing.", "trailing ", "CON",
          "con.one", "Nul.txt", "AUX", "prn.one", "COM1.one",  "lpt9",      "CON .one"}) {
        EXPECT_FALSE(component(bad)) << bad;
    }
    EXPECT_FALSE(component(std::string_view("nul\0l", 5)));
}

TEST(TocRead, EntriesFollowTheirStoredOrder) {
    const auto parsed = parse(made_table());
    ASSERT_TRUE(parsed);
    const auto table = read(parsed->index);
    ASSERT_TRUE(table.has_value()) << table.error();
    ASSERT_EQ(table->entries.size(), 3u);
    EXPECT_EQ(table->entries[0].identity, identity(0xC3));
    EXPECT_EQ(table->entries[0].filename, "Gamma.one");
    EXPECT_EQ(table->entries[1].identity, identity(0xA1));
    EXPECT_EQ(table->entries[2].identity, identity(0xB2));
    EXPECT_EQ(table->entries[2].filename, "Beta");
}

TEST(TocRead, ASectionIsNotATableOfContents) {
    auto section = create::create_empty_section("Notes.one", std::nullopt);
    ASSERT_TRUE(section.has_value()) << section.error();
    const auto parsed = parse(*section);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(read(parsed->index).error(), (Error{ErrorKind::ChooseATableOfContentsFile, 0}));
}

TEST(TocPlan, EditsGiveTheirRevision) {
    const auto parsed = parse(made_table());
    ASSERT_TRUE(parsed);
    const auto table = read(parsed->index);
    ASSERT_TRUE(table.has_value()) << table.error();
    const ExGuid space = table->space;
    const auto active = parsed->index.active(space);
    ASSERT_TRUE(active.has_value());
    const auto revision = parsed->index.resolve(space, *active);
    ASSERT_TRUE(revision.has_value()) << revision.error();
    const ExGuid A = table->entries[1].id;
    const ExGuid B = table->entries[2].id;
    const ExGuid C = table->entries[0].id;

    struct Case {
        const char* name;
        std::vector<TocEdit> edits;
        // The entries' identities in their final order, by seed.
        std::vector<std::uint8_t> order;
        // The entry objects written, with the order, name and identity each now holds.
        std::map<ExGuid, std::tuple<std::optional<std::uint32_t>, std::string, std::uint8_t>>
            written;
        std::optional<std::uint32_t> color = 0x00FF00;
        std::size_t added = 0;
    };
    const Case cases[] = {
        {"no edits: only the root, entries as stored", {}, {0xC3, 0xA1, 0xB2}, {}},
        {"rename",
         {{TocEdit::Rename{identity(0xB2), "Beta Group"}}},
         {0xC3, 0xA1, 0xB2},
         {{B, {std::nullopt, "Beta Group", 0xB2}}}},
        {"rename to its own name",
         {{TocEdit::Rename{identity(0xA1), "alpha.one"}}},
         {0xC3, 0xA1, 0xB2},
         {{A, {3, "alpha.one", 0xA1}}}},
        {"reorder renumbers what changes",
         {{TocEdit::Reorder{{identity(0xA1)}}}},
         {0xA1, 0xC3, 0xB2},
         {{A, {1, "Alpha.one", 0xA1}}, {C, {2, "Gamma.one", 0xC3}}, {B, {3, "Beta", 0xB2}}}},
        {"an empty reorder renumbers in place",
         {{TocEdit::Reorder{}}},
         {0xC3, 0xA1, 0xB2},
         {{A, {2, "Alpha.one", 0xA1}}, {B, {3, "Beta", 0xB2}}}},
        {"remove",
         {{TocEdit::Remove{identity(0xC3)}}},
         {0xA1, 0xB2},
         {{A, {1, "Alpha.one", 0xA1}}, {B, {2, "Beta", 0xB2}}}},
        {"change identity",
         {{TocEdit::ChangeIdentity{identity(0xA1), identity(0xD4)}}},
         {0xC3, 0xD4, 0xB2},
         {{A, {3, "Alpha.one", 0xD4}}}},
        {"the last colour wins",
         {{TocEdit::SetColor{1}}, {TocEdit::SetColor{0x123456}}},
         {0xC3, 0xA1, 0xB2},
         {},
         0x123456},
        {"add a section at the end",
         {{TocEdit::Add{"New.ONE", identity(0xE5), false}}},
         {0xC3, 0xA1, 0xB2, 0xE5},
         {{A, {2, "Alpha.one", 0xA1}}, {B, {3, "Beta", 0xB2}}},
         0x00FF00,
         1},
        {"add then remove leaves nothing new",
         {{TocEdit::Add{"Group", identity(0xE5), true}}, {TocEdit::Remove{identity(0xE5)}}},
         {0xC3, 0xA1, 0xB2},
         {{A, {2, "Alpha.one", 0xA1}}, {B, {3, "Beta", 0xB2}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto planned = plan(*table, c.edits);
        ASSERT_TRUE(planned.has_value()) << planned.error();
        const auto objects = revision_objects(*planned, revision->objects);
        ASSERT_TRUE(objects.has_value()) << objects.error();
        const Written written = read_back(*objects, table->root);

        EXPECT_EQ(written.color, c.color);
        ASSERT_EQ(written.entries.size(), c.order.size());
        std::vector<std::uint8_t> order;
        for (const auto& id : written.entries) {
            const auto entry = std::ranges::find(planned->table.entries, id, &Entry::id);
            ASSERT_NE(entry, planned->table.entries.end());
            order.push_back(entry->identity[0]);
        }
        EXPECT_EQ(order, c.order);

        std::size_t added = 0;
        for (const auto& [id, toc] : written.objects) {
            if (const auto expected = c.written.find(id); expected != c.written.end()) {
                const auto& [stored_order, name, seed] = expected->second;
                EXPECT_EQ(toc.order, stored_order) << id;
                EXPECT_EQ(toc.filename, name) << id;
                EXPECT_EQ(toc.identity, identity(seed)) << id;
                continue;
            }
            // Not an entry that was there: one added by this call, in its place at the end.
            ++added;
            EXPECT_EQ(toc.filename, "New.ONE");
            EXPECT_EQ(toc.identity, identity(0xE5));
            EXPECT_EQ(toc.order, 4u);
            EXPECT_EQ(toc.color, 0xFFFFFFFFu);
            EXPECT_EQ(id.n, 10u);
        }
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(written.objects.size(), c.written.size() + c.added);
    }
}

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
    const Case cases[] = {
        {"a section name without its extension",
         {{TocEdit::Add{"Notes", identity(1), false}}},
         ErrorKind::TocEntryNeedsNameAndIdentity},
        {"a name with a separator",
         {{TocEdit::Add{"a/b.one", identity(1), false}}},
         ErrorKind::TocEntryNeedsNameAndIdentity},
        {"a device name",
         {{TocEdit::Add{"CON.one", identity(1), false}}},
         ErrorKind::TocEntryNeedsNameAndIdentity},
        {"a zero identity",
         {{TocEdit::Add{"Notes.one", Guid{}, false}}},
         ErrorKind::TocEntryNeedsNameAndIdentity},
        {"a listed name in another case",
         {{TocEdit::Add{"GAMMA.one", identity(1), false}}},
         ErrorKind::TocListsThatEntry},
        {"a listed identity",
         {{TocEdit::Add{"Notes.one", identity(0xA1), false}}},
         ErrorKind::TocListsThatEntry},
        {"rename with a colon",
         {{TocEdit::Rename{identity(0xA1), "a:b.one"}}},
         ErrorKind::TocEntryNeedsPlainFilename},
        {"rename of nothing listed",
         {{TocEdit::Rename{identity(1), "x.one"}}},
         ErrorKind::TocHasNoSuchEntry},
        {"rename to another's name",
         {{TocEdit::Rename{identity(0xA1), "beta"}}},
         ErrorKind::TocListsThatName},
        {"reorder of nothing listed",
         {{TocEdit::Reorder{{identity(1)}}}},
         ErrorKind::TocHasNoSuchEntry},
        {"reorder twice",
         {{TocEdit::Reorder{{identity(0xA1), identity(0xA1)}}}},
         ErrorKind::TocEntryOrderedTwice},
        {"remove of nothing listed",
         {{TocEdit::Remove{identity(1)}}},
         ErrorKind::TocHasNoSuchEntry},
        {"change of nothing listed",
         {{TocEdit::ChangeIdentity{identity(1), identity(2)}}},
         ErrorKind::TocHasNoSuchEntry},
        {"change to its own identity",
         {{TocEdit::ChangeIdentity{identity(0xA1), identity(0xA1)}}},
         ErrorKind::TocListsThatIdentity},
        {"change to zero",
         {{TocEdit::ChangeIdentity{identity(0xA1), Guid{}}}},
         ErrorKind::TocListsThatIdentity},
        {"a later edit fails the whole list",
         {{TocEdit::SetColor{5}},
          {TocEdit::Remove{identity(0xA1)}},
          {TocEdit::Remove{identity(0xA1)}}},
         ErrorKind::TocHasNoSuchEntry},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto planned = plan(*table, c.edits);
        ASSERT_FALSE(planned.has_value());
        EXPECT_EQ(planned.error(), (Error{c.expected, 0}));
    }
    // A failing random source fails the add.
    const write::RandomSource broken = [](std::span<std::uint8_t, 16>) { return false; };
    const std::vector<TocEdit> add = {{TocEdit::Add{"Notes.one", identity(1), false}}};
    EXPECT_EQ(plan(*table, add, broken).error().kind, ErrorKind::SystemRandomSourceFailed);
}

TEST(TocRealFiles, EveryTableReadsAndPlansEveryEdit) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t tables = 0;
    for (const auto& path : testing::every_store_file()) {
        if (path.extension() != ".onetoc2") continue;
        SCOPED_TRACE(path.string());
        const auto parsed = parse(testing::read_file(path));
        // Files of the other packaging are refused before anything is read.
        if (!parsed) continue;
        const auto table = read(parsed->index);
        if (parsed->index.spaces().at(parsed->index.root()).revisions.empty()) {
            // OneNote leaves the table of an empty section group without a revision; there is
            // nothing to edit before a writer gives it its first.
            EXPECT_EQ(table.error(), (Error{ErrorKind::ObjectSpaceHasNoActiveRevision, 0}));
            continue;
        }
        ASSERT_TRUE(table.has_value()) << table.error();
        const auto active = parsed->index.active(table->space);
        ASSERT_TRUE(active.has_value());
        const auto revision = parsed->index.resolve(table->space, *active);
        ASSERT_TRUE(revision.has_value());

        std::vector<TocEdit> edits = {{TocEdit::Add{"Added Section.one", identity(0xE5), false}},
                                      {TocEdit::SetColor{0x00336699}}};
        if (!table->entries.empty()) {
            const Entry& last = table->entries.back();
            edits.push_back({TocEdit::Rename{last.identity, "Renamed Entry"}});
            edits.push_back({TocEdit::Reorder{{last.identity}}});
            edits.push_back({TocEdit::ChangeIdentity{last.identity, identity(0xF6)}});
            if (table->entries.size() > 1) {
                edits.push_back({TocEdit::Remove{table->entries.front().identity}});
            }
        }
        const auto planned = plan(*table, edits);
        ASSERT_TRUE(planned.has_value()) << planned.error();
        const auto objects = revision_objects(*planned, revision->objects);
        ASSERT_TRUE(objects.has_value()) << objects.error();
        const Written written = read_back(*objects, table->root);
        EXPECT_EQ(written.color, 0x00336699u);
        ASSERT_EQ(written.entries.size(), planned->table.entries.size());
        for (std::size_t i = 0; i < written.entries.size(); ++i) {
            EXPECT_EQ(written.entries[i], planned->table.entries[i].id);
        }
        if (table->entries.size() > 1) {
            // The renamed, re-identified entry now leads.
            const auto& lead = written.objects.at(written.entries.front());
            EXPECT_EQ(lead.filename, "Renamed Entry");
            EXPECT_EQ(lead.identity, identity(0xF6));
            EXPECT_EQ(lead.order, 1u);
        }
        ++tables;
    }
    EXPECT_GT(tables, 0u);
}

}  // namespace
}  // namespace onestore::toc
