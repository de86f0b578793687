// Schema-14 caches, made as that schema stored them over a real section, converted on open: the
// queue becomes batches of operations with its ids kept, the recovery archive is written first,
// and a conversion that fails leaves the cache exactly as it was beside its archive.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/migrate/migrate.hpp"
#include "notebook/queue/json_codec.hpp"
#include "notebook/replica.hpp"
#include "notebook/schema/schema.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/recording.hpp"
#include "notebook/tests/support/writer.hpp"
#include "onestore/formatting/attribute/text_attribute.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/pages/edit_json.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/write/verify.hpp"

namespace notebook::migrate {
namespace {

namespace fs = std::filesystem;
namespace json = onestore::json;
using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::page::Page;

// Runs a serializing callback and hands back its bytes as a string. A failed write is reported
// with EXPECT, because ASSERT cannot be used in a function that returns a value; the caller then
// carries on with an empty string.
std::string text_of(const std::function<void(json::Writer&)>& write) {
    auto bytes = json::write_text(write);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// The result is spliced unquoted into hand-built operation rows, so it has to be one complete JSON
// value.
std::string page_json(const Page& page) {
    return text_of([&](json::Writer& out) { page.serialize(out); });
}

// A version-14 cache as that schema laid it out.
struct Fourteen {
    base::testing::ScratchFolder scratch;
    fs::path cache = scratch / "c.sqlite";
    // The acknowledged section as stored in the replica row. Tests compare against it after the
    // conversion to show that it came through unchanged.
    std::vector<std::uint8_t> base;
    // Kept under its concrete type beside the writer pointer, so a test can still ask it for the
    // edits it saw after the replica has been opened.
    std::shared_ptr<notebook::testing::RecordingApplier> applier =
        std::make_shared<notebook::testing::RecordingApplier>();
    // What converts and replays the queue: the recorder unless a test writes edits for real.
    std::shared_ptr<const section_thread::Applier> writer = applier;

    // Lays out the tables by hand, stamps the version, then stores the single replica row under id
    // 1. Failures are reported with EXPECT, since ASSERT returns from its function and cannot be
    // used in a constructor.
    explicit Fourteen(std::vector<std::uint8_t> image = notebook::testing::small_section())
        : base(std::move(image)) {
        auto made = sqlite::Connection::open_or_create(cache);
        EXPECT_TRUE(made.has_value());
        connection = std::move(*made);
        // AUTOINCREMENT matters here: it makes SQLite record the highest id handed out in
        // sqlite_sequence, the row the tests read back to see that ids of finished edits are not
        // reused.
        run("PRAGMA application_id=1330529615;"
            "CREATE TABLE replica (id INTEGER PRIMARY KEY, base BLOB NOT NULL, working BLOB);"
            "CREATE TABLE attempt (edit_id INTEGER NOT NULL, revisions TEXT NOT NULL);"
            "CREATE TABLE conflicts (edit_id INTEGER PRIMARY KEY);"
            "CREATE TABLE edits (id INTEGER PRIMARY KEY AUTOINCREMENT, space TEXT NOT NULL, "
            "operation TEXT NOT NULL);");
        // The tests also insert into receipts and archived, which the statements above do not
        // create; those tables come from here.
        EXPECT_TRUE(connection.execute(schema::LAST_TABLES).has_value());
        run("PRAGMA user_version=14");
        auto insert = connection.prepare("INSERT INTO replica(id, base, working) VALUES (1,?1,?2)");
        EXPECT_TRUE(insert.has_value());
        EXPECT_TRUE(insert->bind_blob(1, base).has_value());
        // An empty working value stands for the base itself, so a cache is born with nothing
        // written locally. The last test in this file pins that meaning down.
        EXPECT_TRUE(insert->bind_blob(2, std::span<const std::uint8_t>()).has_value());
        EXPECT_TRUE(insert->run().has_value());
    }

    // The message is read only when the call failed, because a result that holds a value has no
    // error to look at.
    void run(std::string_view sql) {
        auto done = connection.execute(sql);
        EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message);
    }
    // Takes the id from the caller, so a test can leave gaps in the queue, and stores the
    // operation text unchecked, so it can also queue rows the conversion must refuse. An ASSERT
    // that fails in here ends this helper but not the test that called it.
    void edit(std::int64_t id, const std::string& space, const std::string& operation) {
        auto insert =
            connection.prepare("INSERT INTO edits(id, space, operation) VALUES (?1,?2,?3)");
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind(1, id).has_value());
        ASSERT_TRUE(insert->bind_text(2, space).has_value());
        ASSERT_TRUE(insert->bind_text(3, operation).has_value());
        ASSERT_TRUE(insert->run().has_value());
    }
    // Needs no WHERE, as the table holds one row. The value must already be in the stored form, a
    // length followed by patches as patches() makes it, and not a plain section image.
    void working(std::span<const std::uint8_t> value) {
        auto update = connection.prepare("UPDATE replica SET working=?1");
        ASSERT_TRUE(update.has_value());
        ASSERT_TRUE(update->bind_blob(1, value).has_value());
        ASSERT_TRUE(update->run().has_value());
    }

    // The first page of the section and its space.
    std::pair<ExGuid, Page> first_page() const {
        // Reads the base and not the working value, so what it returns is the page as it was
        // before anything was queued.
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, base);
        EXPECT_TRUE(section.has_value());
        auto pages = section->pages();
        EXPECT_TRUE(pages.has_value() && !pages->empty());
        auto page = section->page(pages->front().space);
        EXPECT_TRUE(page.has_value());
        return {pages->front().space, std::move(*page)};
    }

    // Picks up the writer at the moment of the call, so a test that wants real writes must replace
    // it before opening the cache.
    section_thread::Services services() const {
        return {std::make_shared<queue::JsonCodec>(), writer, nullptr};
    }
    // Closes the builder's connection and opens the cache as a section does.
    [[nodiscard]] Result<std::shared_ptr<Replica>> open() {
        // From here on run, edit and working have no database to act on; rows must be filled in
        // before this call.
        connection = sqlite::Connection();
        return Replica::open_with(cache, std::nullopt, services());
    }

    // Declared last so that it is destroyed first: the database is closed before the scratch
    // folder object goes.
    sqlite::Connection connection;
};

// Opens its own connection, so it reads what is on disk in the cache or the archive and not what
// an open replica holds. A failed open or query gives -1, which none of the expected values
// equals.
std::int64_t integer(const fs::path& database, std::string_view sql) {
    auto connection = sqlite::Connection::open_existing(database);
    EXPECT_TRUE(connection.has_value());
    if (!connection) return -1;
    return connection->query_integer(sql).value_or(-1);
}

// Wraps the creation in an object whose one key names the kind of operation, the shape the queue's
// rows have.
std::string creation_json(const onestore::pages::PageCreation& creation) {
    return text_of([&](json::Writer& out) {
        out.begin_object();
        out.key("CreatePage");
        onestore::pages::write_creation(out, creation);
        out.end_object();
    });
}

// A page edit is stored as the whole page before and after; the conversion has to find the
// operations from their difference. The author goes in without escaping, so it must be a name that
// needs none, such as Bo.
std::string intent_json(const Page& before, const Page& after, std::string_view author) {
    return R"({"Page":{"before":)" + page_json(before) + R"(,"after":)" + page_json(after) +
           R"(,"author":")" + std::string(author) + R"("}})";
}

std::vector<std::uint8_t> fixture_section(std::string_view name) {
    // The sections folder lies beside the folder that real_fixtures names, hence the step up to
    // the parent.
    return base::testing::read_file(base::testing::real_fixtures().parent_path() / "sections" /
                                      name);
}

// The first page of `image` with a picture on it or in an outline's paragraph, and that page
// with the picture described otherwise.
std::optional<std::tuple<ExGuid, Page, Page>> picture_described(
    const std::vector<std::uint8_t>& image) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return std::nullopt;
    auto pages = section->pages();
    if (!pages) return std::nullopt;
    for (const auto& entry : *pages) {
        auto page = section->page(entry.space);
        // A page that cannot be read is passed over, since any other page with a picture will do.
        if (!page) continue;
        // The copy is the one searched and changed, so the picture pointer below points into it
        // and the page read from the section stays as the "before" side.
        Page after = *page;
        for (auto& object : after.objects) {
            onestore::page::Image* picture = std::get_if<onestore::page::Image>(&object.value);
            if (auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                for (auto& paragraph : outline->paragraphs) {
                    // The loop does not stop at the first match; this test keeps the first picture
                    // found from being replaced by a later one.
                    if (picture == nullptr)
                        picture = paragraph.content.get_if<onestore::page::Image>();
                }
            }
            if (picture == nullptr) continue;
            // The description is the sole difference between the two pages, so a conversion that
            // ends in a mismatch can only be about this field.
            picture->alt = std::string("Described otherwise");
            return std::tuple{entry.space, std::move(*page), std::move(after)};
        }
    }
    return std::nullopt;
}

TEST(Migrate, AnEmptyQueueBecomesVersion16BesideItsArchive) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Fourteen cache;
    // The queue is empty but edit 9 has a receipt, so that id is already used up. The sequence
    // must therefore come out as 9, not 0.
    cache.run("INSERT INTO receipts(edit_id, revision) VALUES (9, 'r')");
    // An archive left by an earlier attempt is replaced.
    ASSERT_TRUE(
        base::os::replace_file(archive_path(cache.cache), std::vector<std::uint8_t>{1, 2, 3})
            .has_value());
    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    {
        // The inner block ends the loan of the connection before the archive and the folder are
        // looked at.
        auto lent = (*replica)->lock();
        ASSERT_TRUE(lent.has_value());
        EXPECT_EQ((*lent)->query_integer("PRAGMA user_version"), 16);
        EXPECT_EQ((*lent)->query_integer("SELECT count(*) FROM batches"), 0);
        // With no row in edits, this 9 can only come from the receipt; the next edit will get 10.
        EXPECT_EQ((*lent)->query_integer("SELECT seq FROM sqlite_sequence WHERE name='edits'"), 9);
        EXPECT_EQ((*lent)->query_integer("SELECT count(*) FROM receipts"), 1);
        EXPECT_EQ(images::base(**lent), cache.base);
    }
    const fs::path archive = archive_path(cache.cache);
    // The archive keeps version 14 and the replica row, so it looks much like a cache. Its own
    // application id is what tells the two apart.
    EXPECT_EQ(integer(archive, "PRAGMA application_id"), ARCHIVE_APPLICATION_ID);
    EXPECT_EQ(integer(archive, "PRAGMA user_version"), 14);
    EXPECT_EQ(integer(archive, "SELECT count(*) FROM replica"), 1);
    // The archive is no cache: it is refused as one.
    auto as_cache = Replica::open_with(archive, std::nullopt, cache.services());
    ASSERT_FALSE(as_cache.has_value());
    EXPECT_TRUE(as_cache.error().is(Sentence::NotACache)) << as_cache.error();
    // Searching backwards from position 0 can match only at the start of the name, so npos means
    // that the name does not begin with the temporary prefix.
    for (const auto& entry : fs::directory_iterator(cache.scratch.path())) {
        EXPECT_EQ(entry.path().filename().string().rfind(".onestore-recovery-", 0),
                  std::string::npos);
    }
}

TEST(Migrate, TheAttemptedFirstEditIsSealedAloneAndTheRestOpenWithTheirIds) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Fourteen cache;
    const auto [space, page] = cache.first_page();
    auto creation = onestore::pages::PageCreation::create(std::nullopt, "New", "Ann");
    ASSERT_TRUE(creation.has_value());
    Page after = page;
    // Colour is the one field that differs, so the edit must lower to exactly one Color operation,
    // which is checked below.
    after.color = 0x00FF00;
    // The ids 5, 6 and 8 leave a gap at 7 on purpose: a conversion that numbered the rows afresh
    // would give 5, 6, 7 and fail.
    cache.edit(5, space.to_string(), creation_json(*creation));
    cache.edit(6, space.to_string(),
               R"({"Page":{"before":)" + page_json(page) + R"(,"after":)" + page_json(after) +
                   R"(,"author":"Bo"}})");
    cache.edit(8, space.to_string(), R"({"DeletePages":[")" + space.to_string() + R"("]})");
    // The attempt belongs to the oldest edit, the one place it is allowed. Its revisions text has
    // to move unchanged to the batch made for edit 5.
    cache.run("INSERT INTO attempt(edit_id, revisions) VALUES (5, '{\"r\":1}')");
    // Id 20 is higher than any queued id, so the next id must follow the archived edits and not
    // the queue: 21 and not 9.
    cache.run("INSERT INTO archived(edit_id, archive) VALUES (20, 'a')");

    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    {
        auto lent = (*replica)->lock();
        ASSERT_TRUE(lent.has_value());
        // Each row is turned into one line of text such as "6 in 2 open -", so a single comparison
        // covers id, batch, state, attempt and revisions, in order.
        auto rows = (*lent)->prepare(
            "SELECT edits.id, batch, sealed IS NOT NULL, attempted, revisions FROM edits JOIN "
            "batches ON batches.id=edits.batch ORDER BY edits.id");
        ASSERT_TRUE(rows.has_value());
        std::vector<std::string> seen;
        // A failing step ends the loop just as the last row does; the rows then missing show up in
        // the comparison of the whole list.
        while (rows->step().value_or(false)) {
            seen.push_back(std::to_string(rows->integer(0).value_or(-1)) + " in " +
                           std::to_string(rows->integer(1).value_or(-1)) +
                           (rows->integer(2).value_or(0) ? " sealed" : " open") +
                           (rows->integer(3).value_or(0) ? " attempted " : " ") +
                           rows->text(4).value_or(std::nullopt).value_or("-"));
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"5 in 1 sealed attempted {\"r\":1}",
                                                  "6 in 2 open -", "8 in 2 open -"}));
    }
    // The edits as converted: a creation, the page edit lowered under its author, a deletion;
    // then the section thread's replay of the open batch onto the sealed one.
    const auto applied = cache.applier->seen();
    // Three edits are converted, then the two in the open batch are replayed: 3 + 2 = 5. The
    // sealed creation is not applied a second time, so entries 3 and 4 repeat entries 1 and 2.
    ASSERT_EQ(applied.size(), 5U);
    EXPECT_EQ(applied[3], applied[1]);
    EXPECT_EQ(applied[4], applied[2]);
    // Section operations are applied with an empty author; the creation carries its own, Ann,
    // inside it.
    EXPECT_EQ(applied[0].first, "");
    EXPECT_EQ(applied[0].second.ops,
              std::vector<Op>{Op{Op::Section{SectionOp{SectionOp::Create{*creation}}}}});
    EXPECT_EQ(applied[1].first, "Bo");
    // The stored edit held two whole pages. What is left of it is the space and the new colour.
    const Op lowered{Op::Page{space, onestore::op::PageOp{onestore::op::PageOp::Color{0x00FF00}}}};
    EXPECT_EQ(applied[1].second.ops, std::vector<Op>{lowered});
    EXPECT_EQ(applied[2].second.ops,
              std::vector<Op>{Op{Op::Section{SectionOp{SectionOp::Delete{{space}}}}}});
    // The queue reads back as it was converted, and no id is handed out twice.
    auto pending = (*replica)->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(pending->size(), 3U);
    // Entry 1 of the queue is edit 6, so the operations read back from the database must equal
    // those the recorder was given during the conversion.
    EXPECT_EQ(pending->at(1).edit, applied[1].second);
    auto next = (*replica)->apply("Cy", notebook::testing::color_edit(1));
    ASSERT_TRUE(next.has_value()) << next.error();
    // One above the archived id 20, although the highest id in the queue is 8.
    EXPECT_EQ(*next, 21);
}

TEST(Migrate, AConflictEntryMakesAPageEditAConflictPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Fourteen cache;
    const auto [space, page] = cache.first_page();
    Page after = page;
    // A paragraph with other text: the conflict page carries it.
    std::optional<ExGuid> changed;
    // Changes the first text paragraph found and stops, so that exactly one paragraph differs. The
    // inner break leaves only the paragraph loop, so the outer loop needs its own test.
    for (auto& object : after.objects) {
        auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (auto& paragraph : outline->paragraphs) {
            if (auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
                // Only the text is replaced; the paragraph keeps its identity, so the edit counts
                // as a change to it and not as a removal and an addition.
                text->text = onestore::page::text::Paragraph::create("Theirs", {});
                changed = paragraph.id;
                break;
            }
        }
        if (changed) break;
    }
    ASSERT_TRUE(changed.has_value()) << "the section's first page holds no text paragraph";
    auto creation = onestore::pages::PageCreation::create(std::nullopt, "New", "Ann");
    ASSERT_TRUE(creation.has_value());
    cache.edit(3, space.to_string(), creation_json(*creation));
    cache.edit(4, space.to_string(),
               R"({"Page":{"before":)" + page_json(page) + R"(,"after":)" + page_json(after) +
                   R"(,"author":"Bo"}})");
    // Both edits are marked, the creation too, to show that the mark changes how a page edit
    // converts and leaves a creation alone.
    cache.run("INSERT INTO conflicts(edit_id) VALUES (3), (4)");
    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    // The two converted edits, then their replay when the section thread starts.
    const auto applied = cache.applier->seen();
    // No edit was attempted, so both sit in an open batch and both are replayed: 2 converted + 2
    // replayed.
    ASSERT_EQ(applied.size(), 4U);
    EXPECT_EQ(applied[2], applied[0]);
    EXPECT_EQ(applied[3], applied[1]);
    // Marked on a creation, the mark means nothing.
    EXPECT_TRUE(std::holds_alternative<Op::Section>(applied[0].second.ops.at(0).value));
    // A page edit without the mark becomes a Page operation. This one must be a Section operation,
    // because it adds a page and leaves the original as it is; std::get throws, and so fails the
    // test, if it is not.
    const auto& op = std::get<Op::Section>(applied[1].second.ops.at(0).value).op;
    const auto* conflict = std::get_if<SectionOp::Conflict>(&op.value);
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->of, space);
    EXPECT_EQ(conflict->creation.author, "Bo");
    EXPECT_EQ(conflict->creation.title, std::optional<std::string>(after.title));
    // One paragraph was changed, so one object is named as being in conflict.
    ASSERT_EQ(conflict->objects.size(), 1U);
    // The copy under fresh identities: the changed paragraph is the one it names.
    EXPECT_NE(conflict->objects[0], *changed);
    // Without this flag the loop would also pass when no paragraph of the copy has the named id.
    bool found = false;
    for (const auto& object : conflict->page.objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            EXPECT_NE(paragraph.id, *changed);
            if (paragraph.id != conflict->objects[0]) continue;
            found = true;
            EXPECT_EQ(paragraph.content.get<onestore::page::TextObject>().text.text, "Theirs");
        }
    }
    EXPECT_TRUE(found);
}

// Every failed conversion rolls back: the cache is still version 14 with every row, the archive
// is beside it, no temporary is left, and the sentence names the inner failure and the archive.
TEST(Migrate, AFailedConversionLeavesTheCacheAsItWasAndSaysWhere) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // One way for a conversion to fail. The expected text is compared as the beginning of the
    // inner message, so further detail may follow it.
    struct Case {
        const char* name;
        // Gets the finished cache before it is opened and may add rows, set the working value or
        // swap the writer.
        std::function<void(Fourteen&)> fill;
        std::string inner;
        // A section of the fixtures' sections/ folder; none: the smallest real section.
        const char* section = nullptr;
    };
    // Queues an edit whose two sides are the same page, so that the page itself gives no reason to
    // fail. The extra text lands after the author, inside the Page object, and must bring its own
    // leading comma.
    const auto page_edit = [](Fourteen& cache, std::int64_t id, const std::string& extra) {
        const auto [space, page] = cache.first_page();
        cache.edit(id, space.to_string(),
                   R"({"Page":{"before":)" + page_json(page) + R"(,"after":)" + page_json(page) +
                       R"(,"author":"Bo")" + extra + "}}");
    };
    const std::vector<Case> cases = {
        {"an attempt on the second edit",
         [&](Fourteen& c) {
             // Two sound edits, with the attempt on the second: the order alone is what makes this
             // queue impossible to convert.
             page_edit(c, 1, "");
             page_edit(c, 2, "");
             c.run("INSERT INTO attempt(edit_id, revisions) VALUES (2, '{}')");
         },
         "Only the oldest queued edit can hold an attempt"},
        {"a working value of five bytes",
         [&](Fourteen& c) {
             // The stored form starts with a length of eight bytes, so five bytes cannot even hold
             // that.
             const std::uint8_t five[] = {1, 2, 3, 4, 5};
             c.working(five);
         },
         "Damaged working image"},
        {"an unknown key in a page edit", [&](Fourteen& c) { page_edit(c, 7, R"(,"extra":1)"); },
         "Queued edit 7 is unreadable: unknown field `extra`"},
        {"a page edit that page operations cannot express",
         [&](Fourteen& c) {
             const auto [space, page] = c.first_page();
             Page after = page;
             // The row is well formed and the change is real, but there is no page operation for
             // margins, so the failure comes from lowering the edit and not from reading it.
             after.margin_origin.x += 10.0F;
             c.edit(4, space.to_string(), intent_json(page, after, "Bo"));
         },
         "Page margins cannot be edited"},
        // The picture's description is written, but the working image never took it.
        {"a page edit the working image does not hold",
         [&](Fourteen& c) {
             // A writer that really writes is needed to reach this failure. The converted page
             // then has the new description, while the working value is still empty and so the
             // cached page is still the base.
             c.writer = std::make_shared<notebook::testing::SectionWriter>();
             const auto described = picture_described(c.base);
             // This ends only the lambda. The case then runs on with an empty queue and fails at
             // the check that the open was refused.
             ASSERT_TRUE(described.has_value()) << "no picture in the section";
             const auto& [space, page, after] = *described;
             c.edit(2, space.to_string(), intent_json(page, after, "Bo"));
         },
         "Queued edit 2 converts to a page that differs from the cached page",
         "pictures-many-pages.one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a folder and a cache of its own, so an archive from one case cannot
        // satisfy the next.
        Fourteen cache = c.section ? Fourteen(fixture_section(c.section)) : Fourteen();
        c.fill(cache);
        const auto rows = cache.connection.query_integer("SELECT count(*) FROM edits").value();
        // Closed before the bytes are read, so that the comparison starts from a file nobody has
        // open.
        cache.connection = sqlite::Connection();
        const auto before = base::testing::read_file(cache.cache);
        auto replica = cache.open();
        ASSERT_FALSE(replica.has_value());
        // Not a byte of the cache changed, so no half-made schema 16 is left in it.
        EXPECT_TRUE(base::testing::read_file(cache.cache) == before);
        const std::string said = replica.error().to_string();
        // A result of 0 means the sentence starts with this text, the inner failure directly after
        // the bracket.
        EXPECT_EQ(said.rfind("The schema-14 cache could not be converted (" + c.inner, 0), 0U)
            << said;
        EXPECT_NE(
            said.find("); it is unchanged and archived at " + archive_path(cache.cache).string()),
            std::string::npos)
            << said;
        // The bytes were compared above; these queries show as well that the file still opens as a
        // database at the old version with its rows.
        EXPECT_EQ(integer(cache.cache, "PRAGMA user_version"), 14);
        EXPECT_EQ(integer(cache.cache, "SELECT count(*) FROM edits"), rows);
        EXPECT_EQ(integer(cache.cache, "SELECT count(*) FROM replica"), 1);
        // The archive is there even though the conversion failed, because it is written before the
        // conversion begins.
        EXPECT_EQ(integer(archive_path(cache.cache), "PRAGMA user_version"), 14);
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(cache.scratch.path())) {
            ++files;
            EXPECT_EQ(entry.path().filename().string().rfind(".onestore-recovery-", 0),
                      std::string::npos);
        }
        // The cache and its archive, and nothing else: a journal or a half-written file left
        // behind would make it three.
        EXPECT_EQ(files, 2U);
    }
}

// The working value of `image` against `base` as schema 14 stored it: its length, then a patch
// for every run of bytes that differs (runs fewer than 16 equal bytes apart are joined).
std::vector<std::uint8_t> patches(const std::vector<std::uint8_t>& base,
                                  const std::vector<std::uint8_t>& image) {
    // The layout is a total length, then for each patch its offset, its size and its bytes. For
    // base 10 11 12 13 and image 10 11 12 13 7 8 it writes 6, then 4, 2 and the bytes 7 8. An
    // image equal to the base gives the length alone, and a shorter one is cut by that length
    // without a patch for the missing end.
    std::vector<std::uint8_t> out;
    // Low byte first whatever the machine: 6 becomes 06 followed by seven zero bytes.
    const auto u64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    // A position past the end of the base counts as different, so whatever the image has grown by
    // ends up in a patch. Testing the size first also keeps the read inside the base.
    const auto same = [&](std::size_t k) { return k < base.size() && base[k] == image[k]; };
    u64(image.size());
    std::size_t at = 0;
    while (at < image.size()) {
        if (same(at)) {
            ++at;
            continue;
        }
        // One past the last byte known to differ. It moves on only at a differing byte, so equal
        // bytes scanned at the tail are not put into the patch.
        std::size_t end = at + 1;
        // Stops after 16 equal bytes in a row. With differences at 100 and 110 the nine equal
        // bytes between are taken in and one patch covers 100 to 110, 11 bytes. With differences
        // at 100 and 117 there are sixteen between, so the scan stops and the second gets its own
        // patch. Offset and size take 16 bytes, so joining a shorter gap never costs more than a
        // new patch would.
        for (std::size_t k = at + 1, equal = 0; k < image.size() && equal < 16; ++k) {
            if (same(k)) {
                ++equal;
            } else {
                equal = 0;
                end = k + 1;
            }
        }
        u64(at);
        u64(end - at);
        out.insert(out.end(), image.begin() + static_cast<std::ptrdiff_t>(at),
                   image.begin() + static_cast<std::ptrdiff_t>(end));
        // Continues right after the patch, so offsets rise and patches do not overlap.
        at = end;
    }
    return out;
}

// The first text paragraph of a page's outlines, its text object and outline, and the outline's
// last paragraph when that is another one.
struct Body {
    ExGuid paragraph;
    ExGuid text;
    // Counted in UTF-16 units, not in the bytes of the string. The tests use it as both ends of an
    // empty range to insert after the last character.
    std::uint32_t length = 0;
    ExGuid outline;
    // Empty when the text paragraph is itself the last, so a test that deletes the last paragraph
    // cannot remove the one it describes.
    std::optional<ExGuid> last;
};

std::optional<Body> body_of(const Page& page) {
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
            // Date fields are passed over along with paragraphs that hold no text object, and
            // empty text too, so the length is at least 1.
            if (text == nullptr || text->date_field || text->text.text.empty()) continue;
            Body body{
                paragraph.id, text->id,
                static_cast<std::uint32_t>(onestore::page::text::utf16_length(text->text.text)),
                outline->id, std::nullopt};
            if (outline->paragraphs.back().id != paragraph.id) {
                body.last = outline->paragraphs.back().id;
            }
            return body;
        }
    }
    return std::nullopt;
}

// What a schema-14 program left behind after editing a copy of a real section: the working image
// holds every queued edit as the operation writer wrote it, and each page edit's "after" is the
// page as that image reads. The conversion lowers each page edit again from the page before it;
// replaying the converted queue onto the acknowledged image must give the same pages.
TEST(Migrate, RealPageEditsConvertAndReplayToTheWorkingImage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using onestore::op::PageOp;
    const auto base = fixture_section("long-text.one");
    ASSERT_FALSE(base.empty());
    // The same writer makes the working image and later converts and replays the queue, so a
    // difference between the pages comes from the conversion and not from two ways of writing.
    const auto writer = std::make_shared<notebook::testing::SectionWriter>();

    onestore::section::Arena arena;
    auto working = onestore::section::Section::open(arena, base);
    ASSERT_TRUE(working.has_value()) << working.error();
    auto listed = working->pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // Pages whose first outline has a text paragraph followed by at least one more.
    std::vector<std::pair<ExGuid, Body>> bodies;
    for (const auto& entry : *listed) {
        auto page = working->page(entry.space);
        if (!page) continue;
        // Asking for a later paragraph drops pages where the deletion below would have nothing to
        // delete.
        if (auto body = body_of(*page); body && body->last) bodies.emplace_back(entry.space, *body);
    }
    ASSERT_GE(bodies.size(), 4U);
    // Each of the four pages gets its own kind of edit, so a mismatch reported for one space
    // points to the operation at fault.
    const auto& [texted, text_body] = bodies[0];
    const auto& [moved, move_body] = bodies[1];
    const auto& [trimmed, trim_body] = bodies[2];
    const auto& [coloured, colour_body] = bodies[3];
    // Two pages no page edit touches: one moves to the front, one is deleted.
    std::vector<ExGuid> untouched;
    for (const auto& entry : *listed) {
        if (entry.space != texted && entry.space != moved && entry.space != trimmed &&
            entry.space != coloured) {
            untouched.push_back(entry.space);
        }
    }
    ASSERT_GE(untouched.size(), 2U);
    // There are at least two untouched pages, so the last of them has another before it and cannot
    // already be the first page; moving it to the front is a real change. It also differs from the
    // deleted one.
    const ExGuid reordered = untouched.back();
    const ExGuid removed = untouched.front();

    // id, space, the operation row; each edit is written into `working` as it is queued.
    std::vector<std::tuple<std::int64_t, ExGuid, std::string>> rows;
    std::uint64_t at = 133'485'408'000'000'000;
    const auto write = [&](const std::string& author, std::vector<Op> ops) {
        // The value is raised before it is used, so each edit carries a higher one than the edit
        // before.
        auto written =
            writer->apply(*working, author, onestore::op::Edit{at += 10'000'000, std::move(ops)});
        EXPECT_TRUE(written.has_value()) << written.error();
    };
    // Reads the page, writes the operations, reads it again, and queues the two readings. Because
    // the section is live, edits to one page form a chain: the "before" of edit 5 already holds
    // the text that edit 4 added.
    const auto page_edit = [&](std::int64_t id, const ExGuid& space, std::vector<PageOp> ops) {
        auto before = working->page(space);
        ASSERT_TRUE(before.has_value()) << before.error();
        std::vector<Op> wrapped;
        for (auto& op : ops) wrapped.push_back(Op{Op::Page{space, std::move(op)}});
        write("Bo", std::move(wrapped));
        auto after = working->page(space);
        ASSERT_TRUE(after.has_value()) << after.error();
        rows.emplace_back(id, space, intent_json(*before, *after, "Bo"));
    };
    const onestore::formatting::TextAttribute bold{onestore::formatting::TextAttribute::Bold{true}};
    // Made relative to a page that edits 4 and 5 change afterwards, so the sealed creation and the
    // open batch meet around the same page.
    auto creation = onestore::pages::PageCreation::create(texted, "Added beside", "Ann");
    ASSERT_TRUE(creation.has_value());
    const ExGuid created{creation->guid, 1};
    write("", {Op{Op::Section{SectionOp{SectionOp::Create{*creation}}}}});
    // The first row, and so the oldest, which is what allows the attempt to be put on it further
    // down. The ids 6 and 11 are left out to show that gaps survive.
    rows.emplace_back(3, created, creation_json(*creation));
    // Both ends of the range are the text's length, so nothing is replaced and the words are added
    // at the end.
    page_edit(
        4, texted,
        {PageOp{PageOp::Text{text_body.text, {text_body.length, text_body.length}, " (edited)"}}});
    page_edit(5, texted, {PageOp{PageOp::Format{text_body.text, {0, 3}, {bold}, {}}}});
    page_edit(7, moved,
              {PageOp{PageOp::Move{move_body.paragraph, move_body.outline, std::nullopt}}});
    // The dereference holds because only pages with a later paragraph were collected.
    page_edit(8, trimmed, {PageOp{PageOp::Delete{*trim_body.last}}});
    page_edit(9, coloured, {PageOp{PageOp::Color{0x00C0FFEE}}});
    // The list was read before the creation, but its first entry is touched by neither that nor
    // the page edits, so it is still a valid place to move to.
    auto to_front = onestore::pages::PageEdit::move_to(
        reordered, {onestore::pages::PagePosition::Before{listed->front().space}}, 1);
    ASSERT_TRUE(to_front.has_value());
    write("", {Op{Op::Section{SectionOp{SectionOp::Pages{{*to_front}}}}}});
    rows.emplace_back(10, reordered, text_of([&](json::Writer& out) {
                          out.begin_object();
                          out.key("Pages");
                          out.begin_object();
                          out.key("edits");
                          onestore::pages::write_page_edits(out, std::vector{*to_front});
                          out.key("observed");
                          out.begin_array();
                          out.end_array();
                          out.end_object();
                          out.end_object();
                      }));
    // Done last, so the pages are all still there while the other edits are written.
    write("", {Op{Op::Section{SectionOp{SectionOp::Delete{{removed}}}}}});
    rows.emplace_back(12, removed, R"({"DeletePages":[")" + removed.to_string() + R"("]})");

    auto sealed = working->seal_as({});
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    // Two separate conditions: the sealing worked, and it produced something to commit.
    ASSERT_TRUE(sealed->has_value());
    auto image = onestore::testing::commit_to_copy(base, **sealed);
    ASSERT_TRUE(image.has_value()) << image.error();
    // The pages to compare with are read from the committed bytes and not from the section that
    // was edited in memory, since the cache too has only the bytes.
    onestore::section::Arena cached_arena;
    auto cached = onestore::section::Section::open(cached_arena, *image);
    ASSERT_TRUE(cached.has_value()) << cached.error();
    auto cached_pages = cached->pages();
    ASSERT_TRUE(cached_pages.has_value()) << cached_pages.error();

    Fourteen cache(base);
    cache.writer = writer;
    // Stored as patches against the base, so opening the cache also exercises the decoding of a
    // real working value with many changes.
    cache.working(patches(base, *image));
    for (const auto& [id, space, operation] : rows) cache.edit(id, space.to_string(), operation);
    // The creation was being published: it is sealed from the real write, alone in its batch.
    cache.run("INSERT INTO attempt(edit_id, revisions) VALUES (3, '{\"r\":1}')");
    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();

    // The queue keeps its ids: the attempted creation sealed alone, the rest in one open batch;
    // the archive holds the schema-14 rows.
    {
        auto lent = (*replica)->lock();
        ASSERT_TRUE(lent.has_value());
        // A sealed column holding the text null does not count here. The creation went through a
        // real writer, so its batch must hold an actual sealed result.
        auto ids = (*lent)->prepare(
            "SELECT edits.id, batch, sealed IS NOT NULL AND sealed != 'null', attempted FROM edits "
            "JOIN batches ON batches.id=edits.batch ORDER BY edits.id");
        ASSERT_TRUE(ids.has_value());
        std::vector<std::string> seen;
        while (ids->step().value_or(false)) {
            seen.push_back(std::to_string(ids->integer(0).value_or(-1)) + " in " +
                           std::to_string(ids->integer(1).value_or(-1)) +
                           (ids->integer(2).value_or(0) ? " sealed" : " open") +
                           (ids->integer(3).value_or(0) ? " attempted" : ""));
        }
        EXPECT_EQ(seen, (std::vector<std::string>{"3 in 1 sealed attempted", "4 in 2 open",
                                                  "5 in 2 open", "7 in 2 open", "8 in 2 open",
                                                  "9 in 2 open", "10 in 2 open", "12 in 2 open"}));
    }
    EXPECT_EQ(integer(archive_path(cache.cache), "PRAGMA user_version"), 14);
    // All the rows as they were queued: one creation, five page edits, one move and one deletion.
    EXPECT_EQ(integer(archive_path(cache.cache), "SELECT count(*) FROM edits"), 8);

    // The replayed section lists the cached pages in their order and holds every touched page as
    // the cached image does; so does the file it seals, which validates and reopens.
    const auto same_pages = [&](const std::vector<onestore::section::PageEntry>& entries,
                                const std::function<Result<Page>(const ExGuid&)>& page_of) {
        // Has to stop on a different size, because the loop below indexes the expected list by the
        // position in this one.
        ASSERT_EQ(entries.size(), cached_pages->size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(entries[i].space, cached_pages->at(i).space) << i;
            EXPECT_EQ(entries[i].level, cached_pages->at(i).level) << i;
        }
        // The moved and the deleted page are not among these: for them the order and the absence
        // from the list are what count, and those are checked separately.
        for (const auto& space : {created, texted, moved, trimmed, coloured}) {
            auto want = cached->page(space);
            ASSERT_TRUE(want.has_value()) << want.error();
            auto got = page_of(space);
            ASSERT_TRUE(got.has_value()) << space << ": " << got.error();
            EXPECT_TRUE(*got == *want) << space;
        }
    };
    auto replayed = (*replica)->pages();
    ASSERT_TRUE(replayed.has_value()) << replayed.error();
    same_pages(*replayed, [&](const ExGuid& space) { return (*replica)->page(space); });
    // The equal lists imply this already, provided the cached image dropped the page; asking
    // directly shows that the deletion itself took effect.
    EXPECT_TRUE(std::none_of(replayed->begin(), replayed->end(),
                             [&](const auto& entry) { return entry.space == removed; }));
    // The moved page stands right before the page that was first.
    const auto place = [&](const ExGuid& space) {
        // The index of the page in the replayed list, or the list's size if it is not there.
        return std::find_if(replayed->begin(), replayed->end(),
                            [&](const auto& entry) { return entry.space == space; }) -
               replayed->begin();
    };
    EXPECT_EQ(place(reordered) + 1, place(listed->front().space));

    // The file form of the replayed section. It is validated and opened afresh, so a replay that
    // looks right in memory but writes a bad file is caught.
    auto snapshot = (*replica)->snapshot();
    ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
    auto valid = onestore::write::check(*snapshot);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    onestore::section::Arena reopened_arena;
    auto reopened = onestore::section::Section::open(reopened_arena, *snapshot);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    auto reopened_pages = reopened->pages();
    ASSERT_TRUE(reopened_pages.has_value()) << reopened_pages.error();
    // Reading from a section fails with a different error type than the replica uses, so the error
    // is wrapped to fit the comparison's signature.
    same_pages(*reopened_pages, [&](const ExGuid& space) -> Result<Page> {
        auto page = reopened->page(space);
        if (!page) return std::unexpected(Error::document(page.error()));
        return std::move(*page);
    });
}

// With the writer a section runs by default, which the program converts its caches with: a
// queued page edit converts, and the converted queue replays to the page the working image holds.
TEST(Migrate, QueuedPageEditsConvertWithTheSectionsOwnWriter) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using onestore::op::PageOp;
    const auto base = fixture_section("long-text.one");
    ASSERT_FALSE(base.empty());
    onestore::section::Arena arena;
    auto edited = onestore::section::Section::open(arena, base);
    ASSERT_TRUE(edited.has_value()) << edited.error();
    auto listed = edited->pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    std::optional<std::pair<ExGuid, Body>> found;
    for (const auto& entry : *listed) {
        auto page = edited->page(entry.space);
        if (!page) continue;
        // One text paragraph is enough here, with or without others after it, since the edit only
        // adds text.
        if (auto body = body_of(*page)) {
            found.emplace(entry.space, *body);
            break;
        }
    }
    ASSERT_TRUE(found.has_value());
    const auto& [space, body] = *found;
    auto before = edited->page(space);
    ASSERT_TRUE(before.has_value()) << before.error();
    // Default-constructed on purpose: its applier is the one under test, and it makes the working
    // image.
    const section_thread::Services defaults;
    const onestore::op::Edit typed{
        133'485'408'000'000'000,
        {Op{Op::Page{space,
                     PageOp{PageOp::Text{body.text, {body.length, body.length}, " (queued)"}}}}}};
    auto written = defaults.applier->apply(*edited, "Bo", typed);
    ASSERT_TRUE(written.has_value()) << written.error();
    auto after = edited->page(space);
    ASSERT_TRUE(after.has_value()) << after.error();
    auto sealed = edited->seal_as({});
    ASSERT_TRUE(sealed.has_value() && sealed->has_value());
    auto image = onestore::testing::commit_to_copy(base, **sealed);
    ASSERT_TRUE(image.has_value()) << image.error();

    Fourteen cache(base);
    // Must be set explicitly, because the cache builder would otherwise hand the recorder to the
    // conversion.
    cache.writer = std::make_shared<section_thread::OperationWriter>();
    // The image already holds the typed text. With the base left as the cached page, the
    // conversion would be refused because the converted page differs.
    cache.working(patches(base, *image));
    cache.edit(4, space.to_string(), intent_json(*before, *after, "Bo"));
    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    auto pending = (*replica)->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(pending->size(), 1U);
    EXPECT_EQ(pending->front().id, 4);
    auto replayed = (*replica)->page(space);
    ASSERT_TRUE(replayed.has_value()) << replayed.error();
    // Three routes have to agree: the page as edited in the section, the operations found from the
    // stored before and after, and their replay on the base.
    EXPECT_TRUE(*replayed == *after);
}

// Calls the decoder directly on tiny values, so it needs no fixtures, unlike the tests above.
TEST(Migrate, WorkingImagesDecodeOrAreRefusedAsDamaged) {
    const std::vector<std::uint8_t> base = {10, 11, 12, 13};
    const auto u64 = [](std::uint64_t v) {
        std::vector<std::uint8_t> out;
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return out;
    };
    const auto join = [](std::initializer_list<std::vector<std::uint8_t>> parts) {
        std::vector<std::uint8_t> out;
        for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> working;
        // No value means that the input must be refused.
        std::optional<std::vector<std::uint8_t>> image;
    };
    // Without patches the length alone decides: 2 keeps 10 11, while 100 asks for bytes that
    // neither side has. In the refused patches, one claims nine bytes where one follows, one
    // starts at 3 with two bytes and so ends at 5 in an image of 4, and one has three bytes where
    // an offset and a size need sixteen.
    const Case cases[] = {
        {"empty: the base", {}, base},
        {"cut to two bytes", u64(2), std::vector<std::uint8_t>{10, 11}},
        {"grown, one patch", join({u64(6), u64(4), u64(2), {7, 8}}),
         std::vector<std::uint8_t>{10, 11, 12, 13, 7, 8}},
        {"five bytes", {1, 2, 3, 4, 5}, std::nullopt},
        {"longer than base and value", u64(100), std::nullopt},
        {"a patch longer than what is left", join({u64(4), u64(0), u64(9), {1}}), std::nullopt},
        {"a patch past the total", join({u64(4), u64(3), u64(2), {1, 2}}), std::nullopt},
        {"a torn patch header", join({u64(4), {1, 2, 3}}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto image = working_image(base, c.working);
        if (c.image) {
            ASSERT_TRUE(image.has_value()) << image.error();
            EXPECT_EQ(*image, *c.image);
        } else {
            ASSERT_FALSE(image.has_value());
            // All damage gives this one sentence, whatever part of the value is wrong, so callers
            // need to check for a single error.
            EXPECT_TRUE(image.error().is(Sentence::DamagedWorking)) << image.error();
        }
    }
}

}  // namespace
}  // namespace notebook::migrate
