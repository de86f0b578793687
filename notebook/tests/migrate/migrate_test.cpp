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
#include "notebook/base/base.hpp"
#include "notebook/migrate/migrate.hpp"
#include "notebook/queue/json_codec.hpp"
#include "notebook/replica.hpp"
#include "notebook/schema/schema.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/recording.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/pages/edit_json.hpp"

namespace notebook::migrate {
namespace {

namespace fs = std::filesystem;
namespace json = onestore::json;
using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::page::Page;

// A page edit lowered to one colour change of the page, for the queue to carry.
class Lowered final : public working::Lowering {
  public:
    [[nodiscard]] std::expected<std::vector<onestore::op::PageOp>, onestore::store::Error> lower(
        const Page&, const Page& after) const override {
        return std::vector<onestore::op::PageOp>{
            onestore::op::PageOp{onestore::op::PageOp::Color{after.color}}};
    }
};

std::string text_of(const std::function<void(json::Writer&)>& write) {
    auto bytes = json::write_text(write);
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string page_json(const Page& page) {
    return text_of([&](json::Writer& out) { page.serialize(out); });
}

// A version-14 cache as that schema laid it out.
struct Fourteen {
    ::base::testing::ScratchFolder scratch;
    fs::path cache = scratch / "c.sqlite";
    std::vector<std::uint8_t> base = notebook::testing::small_section();
    std::shared_ptr<notebook::testing::RecordingApplier> applier =
        std::make_shared<notebook::testing::RecordingApplier>();

    Fourteen() {
        auto made = sqlite::Connection::open_or_create(cache);
        EXPECT_TRUE(made.has_value());
        connection = std::move(*made);
        run("PRAGMA application_id=1330529615;"
            "CREATE TABLE replica (id INTEGER PRIMARY KEY, base BLOB NOT NULL, working BLOB);"
            "CREATE TABLE attempt (edit_id INTEGER NOT NULL, revisions TEXT NOT NULL);"
            "CREATE TABLE conflicts (edit_id INTEGER PRIMARY KEY);"
            "CREATE TABLE edits (id INTEGER PRIMARY KEY AUTOINCREMENT, space TEXT NOT NULL, "
            "operation TEXT NOT NULL);");
        EXPECT_TRUE(connection.execute(schema::LAST_TABLES).has_value());
        run("PRAGMA user_version=14");
        auto insert = connection.prepare("INSERT INTO replica(id, base, working) VALUES (1,?1,?2)");
        EXPECT_TRUE(insert.has_value());
        EXPECT_TRUE(insert->bind_blob(1, base).has_value());
        EXPECT_TRUE(insert->bind_blob(2, std::span<const std::uint8_t>()).has_value());
        EXPECT_TRUE(insert->run().has_value());
    }

    void run(std::string_view sql) {
        auto done = connection.execute(sql);
        EXPECT_TRUE(done.has_value()) << (done ? "" : done.error().message);
    }
    void edit(std::int64_t id, const std::string& space, const std::string& operation) {
        auto insert =
            connection.prepare("INSERT INTO edits(id, space, operation) VALUES (?1,?2,?3)");
        ASSERT_TRUE(insert.has_value());
        ASSERT_TRUE(insert->bind(1, id).has_value());
        ASSERT_TRUE(insert->bind_text(2, space).has_value());
        ASSERT_TRUE(insert->bind_text(3, operation).has_value());
        ASSERT_TRUE(insert->run().has_value());
    }
    void working(std::span<const std::uint8_t> value) {
        auto update = connection.prepare("UPDATE replica SET working=?1");
        ASSERT_TRUE(update.has_value());
        ASSERT_TRUE(update->bind_blob(1, value).has_value());
        ASSERT_TRUE(update->run().has_value());
    }

    // The first page of the section and its space.
    std::pair<ExGuid, Page> first_page() const {
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, base);
        EXPECT_TRUE(section.has_value());
        auto pages = section->pages();
        EXPECT_TRUE(pages.has_value() && !pages->empty());
        auto page = section->page(pages->front().space);
        EXPECT_TRUE(page.has_value());
        return {pages->front().space, std::move(*page)};
    }

    working::Services services(bool lowering = true) const {
        return {std::make_shared<queue::JsonCodec>(), applier, nullptr,
                lowering ? std::make_shared<Lowered>() : nullptr};
    }
    // Closes the builder's connection and opens the cache as a section does.
    [[nodiscard]] Result<std::shared_ptr<Replica>> open(bool lowering = true) {
        connection = sqlite::Connection();
        return Replica::open_with(cache, std::nullopt, services(lowering));
    }

    sqlite::Connection connection;
};

std::int64_t integer(const fs::path& database, std::string_view sql) {
    auto connection = sqlite::Connection::open_existing(database);
    EXPECT_TRUE(connection.has_value());
    if (!connection) return -1;
    return connection->query_integer(sql).value_or(-1);
}

std::string creation_json(const onestore::pages::PageCreation& creation) {
    return text_of([&](json::Writer& out) {
        out.begin_object();
        out.key("CreatePage");
        onestore::pages::write_creation(out, creation);
        out.end_object();
    });
}

TEST(Migrate, AnEmptyQueueBecomesVersion16BesideItsArchive) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Fourteen cache;
    cache.run("INSERT INTO receipts(edit_id, revision) VALUES (9, 'r')");
    // An archive left by an earlier attempt is replaced.
    ASSERT_TRUE(
        ::base::os::replace_file(archive_path(cache.cache), std::vector<std::uint8_t>{1, 2, 3})
            .has_value());
    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    {
        auto lent = (*replica)->lock();
        ASSERT_TRUE(lent.has_value());
        EXPECT_EQ((*lent)->query_integer("PRAGMA user_version"), 16);
        EXPECT_EQ((*lent)->query_integer("SELECT count(*) FROM batches"), 0);
        EXPECT_EQ((*lent)->query_integer("SELECT seq FROM sqlite_sequence WHERE name='edits'"), 9);
        EXPECT_EQ((*lent)->query_integer("SELECT count(*) FROM receipts"), 1);
        EXPECT_EQ(base::base(**lent), cache.base);
    }
    const fs::path archive = archive_path(cache.cache);
    EXPECT_EQ(integer(archive, "PRAGMA application_id"), ARCHIVE_APPLICATION_ID);
    EXPECT_EQ(integer(archive, "PRAGMA user_version"), 14);
    EXPECT_EQ(integer(archive, "SELECT count(*) FROM replica"), 1);
    // The archive is no cache: it is refused as one.
    auto as_cache = Replica::open_with(archive, std::nullopt, cache.services());
    ASSERT_FALSE(as_cache.has_value());
    EXPECT_TRUE(as_cache.error().is(Sentence::NotACache)) << as_cache.error();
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
    after.color = 0x00FF00;
    cache.edit(5, space.to_string(), creation_json(*creation));
    cache.edit(6, space.to_string(),
               R"({"Page":{"before":)" + page_json(page) + R"(,"after":)" + page_json(after) +
                   R"(,"author":"Bo"}})");
    cache.edit(8, space.to_string(), R"({"DeletePages":[")" + space.to_string() + R"("]})");
    cache.run("INSERT INTO attempt(edit_id, revisions) VALUES (5, '{\"r\":1}')");
    cache.run("INSERT INTO archived(edit_id, archive) VALUES (20, 'a')");

    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    {
        auto lent = (*replica)->lock();
        ASSERT_TRUE(lent.has_value());
        auto rows = (*lent)->prepare(
            "SELECT edits.id, batch, sealed IS NOT NULL, attempted, revisions FROM edits JOIN "
            "batches ON batches.id=edits.batch ORDER BY edits.id");
        ASSERT_TRUE(rows.has_value());
        std::vector<std::string> seen;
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
    ASSERT_EQ(applied.size(), 5U);
    EXPECT_EQ(applied[3], applied[1]);
    EXPECT_EQ(applied[4], applied[2]);
    EXPECT_EQ(applied[0].first, "");
    EXPECT_EQ(applied[0].second.ops,
              std::vector<Op>{Op{Op::Section{SectionOp{SectionOp::Create{*creation}}}}});
    EXPECT_EQ(applied[1].first, "Bo");
    const Op lowered{Op::Page{space, onestore::op::PageOp{onestore::op::PageOp::Color{0x00FF00}}}};
    EXPECT_EQ(applied[1].second.ops, std::vector<Op>{lowered});
    EXPECT_EQ(applied[2].second.ops,
              std::vector<Op>{Op{Op::Section{SectionOp{SectionOp::Delete{{space}}}}}});
    // The queue reads back as it was converted, and no id is handed out twice.
    auto pending = (*replica)->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(pending->size(), 3U);
    EXPECT_EQ(pending->at(1).edit, applied[1].second);
    auto next = (*replica)->apply("Cy", notebook::testing::color_edit(1));
    ASSERT_TRUE(next.has_value()) << next.error();
    EXPECT_EQ(*next, 21);
}

TEST(Migrate, AConflictEntryMakesAPageEditAConflictPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Fourteen cache;
    const auto [space, page] = cache.first_page();
    Page after = page;
    // A paragraph with other text: the conflict page carries it.
    std::optional<ExGuid> changed;
    for (auto& object : after.objects) {
        auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (auto& paragraph : outline->paragraphs) {
            if (auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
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
    cache.run("INSERT INTO conflicts(edit_id) VALUES (3), (4)");
    auto replica = cache.open();
    ASSERT_TRUE(replica.has_value()) << replica.error();
    // The two converted edits, then their replay when the section thread starts.
    const auto applied = cache.applier->seen();
    ASSERT_EQ(applied.size(), 4U);
    EXPECT_EQ(applied[2], applied[0]);
    EXPECT_EQ(applied[3], applied[1]);
    // Marked on a creation, the mark means nothing.
    EXPECT_TRUE(std::holds_alternative<Op::Section>(applied[0].second.ops.at(0).value));
    const auto& op = std::get<Op::Section>(applied[1].second.ops.at(0).value).op;
    const auto* conflict = std::get_if<SectionOp::Conflict>(&op.value);
    ASSERT_NE(conflict, nullptr);
    EXPECT_EQ(conflict->of, space);
    EXPECT_EQ(conflict->creation.author, "Bo");
    EXPECT_EQ(conflict->creation.title, std::optional<std::string>(after.title));
    ASSERT_EQ(conflict->objects.size(), 1U);
    // The copy under fresh identities: the changed paragraph is the one it names.
    EXPECT_NE(conflict->objects[0], *changed);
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
    struct Case {
        const char* name;
        std::function<void(Fourteen&)> fill;
        std::string inner;
        bool lowering = true;
    };
    const auto page_edit = [](Fourteen& cache, std::int64_t id, const std::string& extra) {
        const auto [space, page] = cache.first_page();
        cache.edit(id, space.to_string(),
                   R"({"Page":{"before":)" + page_json(page) + R"(,"after":)" + page_json(page) +
                       R"(,"author":"Bo")" + extra + "}}");
    };
    const std::vector<Case> cases = {
        {"an attempt on the second edit",
         [&](Fourteen& c) {
             page_edit(c, 1, "");
             page_edit(c, 2, "");
             c.run("INSERT INTO attempt(edit_id, revisions) VALUES (2, '{}')");
         },
         "Only the oldest queued edit can hold an attempt"},
        {"a working value of five bytes",
         [&](Fourteen& c) {
             const std::uint8_t five[] = {1, 2, 3, 4, 5};
             c.working(five);
         },
         "Damaged working image"},
        {"an unknown key in a page edit", [&](Fourteen& c) { page_edit(c, 7, R"(,"extra":1)"); },
         "Queued edit 7 is unreadable: unknown field `extra`"},
        {"a page edit without the page differencing", [&](Fourteen& c) { page_edit(c, 1, ""); },
         std::string(text(Sentence::NoLowering)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fourteen cache;
        c.fill(cache);
        const auto rows = cache.connection.query_integer("SELECT count(*) FROM edits").value();
        auto replica = cache.open(c.lowering);
        ASSERT_FALSE(replica.has_value());
        const std::string said = replica.error().to_string();
        EXPECT_EQ(said.rfind("The schema-14 cache could not be converted (" + c.inner, 0), 0U)
            << said;
        EXPECT_NE(
            said.find("); it is unchanged and archived at " + archive_path(cache.cache).string()),
            std::string::npos)
            << said;
        EXPECT_EQ(integer(cache.cache, "PRAGMA user_version"), 14);
        EXPECT_EQ(integer(cache.cache, "SELECT count(*) FROM edits"), rows);
        EXPECT_EQ(integer(cache.cache, "SELECT count(*) FROM replica"), 1);
        EXPECT_EQ(integer(archive_path(cache.cache), "PRAGMA user_version"), 14);
        std::size_t files = 0;
        for (const auto& entry : fs::directory_iterator(cache.scratch.path())) {
            ++files;
            EXPECT_EQ(entry.path().filename().string().rfind(".onestore-recovery-", 0),
                      std::string::npos);
        }
        EXPECT_EQ(files, 2U);
    }
}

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
        std::optional<std::vector<std::uint8_t>> image;
    };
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
            EXPECT_TRUE(image.error().is(Sentence::DamagedWorking)) << image.error();
        }
    }
}

}  // namespace
}  // namespace notebook::migrate
