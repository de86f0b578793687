// Pages carried between sections and notebooks, on copies of the real study notebook: every page
// of every section is copied (`copied`) and moved (`moved`) under fresh identities and reads back
// as its source once identities are matched up; a copy survives the cache's queue as it was
// made; `import_page_async` hands it to a section of another notebook.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/queue/json_codec.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/session/stored_pages.hpp"
#include "notebook/tests/session/books.hpp"
#include "notebook/tests/session/scripted_pass.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/matched.hpp"
#include "notebook/tests/support/recording.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/write/verify.hpp"

namespace notebook::session {
namespace {

namespace fs = std::filesystem;
using onestore::op::SectionOp;
using onestore::page::Page;
using notebook::testing::matched;

// Every page of every section file of a notebook folder, with its path.
std::vector<std::pair<std::string, StoredPage>> pages_in(const fs::path& root) {
    // Files whose pages cannot be read are left out without a failure, so a caller has to check
    // the number of pages it got before trusting a loop over them.
    std::vector<std::pair<std::string, StoredPage>> found;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The tables of contents (`.onetoc2`) and whatever else lies in the folder hold no pages
        // to copy.
        if (entry.path().extension() != ".one") continue;
        auto pages = stored_pages(base::testing::read_file(entry.path()));
        if (!pages) continue;
        for (auto& page : *pages) found.emplace_back(entry.path().string(), std::move(page));
    }
    return found;
}

TEST(PageCopies, EveryPageCopiesAndMovesUnderFreshIdentitiesAndReadsBackAsItsSource) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto pages = pages_in(testing::study_notes());
    // Guards the loop below: `pages_in` skips unreadable files, and an empty list would let the
    // test pass having compared nothing.
    ASSERT_GT(pages.size(), 20U);
    const queue::JsonCodec codec;
    std::size_t kept = 0;
    std::size_t dated = 0;
    std::size_t refused = 0;
    for (const auto& [file, stored] : pages) {
        SCOPED_TRACE(file + " " + stored.page.title);
        const Page& source = stored.page;
        // `before` collects the source's identities while `matched` builds the form to compare.
        // Both are made once per page, because the copy and the move are held against the same
        // source.
        std::set<std::string> before;
        const auto expected = matched(source, &before);
        for (const bool move : {false, true}) {
            auto op = move ? moved(source, "Ann") : copied(source, "Ann");
            if (!op) {
                // The one page shape a copy refuses, by its sentence: outlines that hold
                // outline groups.
                EXPECT_EQ(op.error().to_string(), "Outline groups cannot be copied");
                // Counted on the copying pass alone, so a page refused both ways adds one to
                // `refused`, not two.
                refused += move ? 0 : 1;
                continue;
            }
            // `std::get` throws when the operation is not an import, which ends the test as a
            // failure.
            const auto& import = std::get<SectionOp::Import>(op->value);
            EXPECT_TRUE(import.creation.validate().has_value());
            EXPECT_EQ(import.creation.author, "Ann");
            EXPECT_EQ(import.creation.title, std::optional<std::string>(source.title));
            // The new page's space is the creation's guid with number 1, so that pair is looked
            // for among the source's identities.
            EXPECT_FALSE(
                before.contains(onestore::revisions::ExGuid{import.creation.guid, 1}.to_string()));
            std::set<std::string> after;
            // `matched` has to run before the next loop, since it fills `after`. Equal matched
            // forms show that the content is the same; the loop then shows that no identity was
            // carried over.
            EXPECT_EQ(matched(import.page, &after), expected);
            for (const auto& identity : after) EXPECT_FALSE(before.contains(identity)) << identity;
            if (source.identity) {
                EXPECT_NE(import.page.identity, source.identity);
            }
            // A move records the page's own identity and creation time as a pair, so both must be
            // there. The page inside the import still gets a fresh identity, as checked just
            // above.
            if (move && source.identity && source.created) {
                ASSERT_TRUE(import.creation.kept.has_value());
                EXPECT_EQ(import.creation.kept->first, *source.identity);
                EXPECT_EQ(import.creation.kept->second, *source.created);
                ++kept;
            }
            // Counted for moves alone, so a page adds at most one.
            if (move && import.creation.date) ++dated;
            if (!move) {
                EXPECT_FALSE(import.creation.kept.has_value());
            }
            // What the cache queues is what was made.
            onestore::op::Edit edit;
            // The operation is wrapped in an edit because the codec writes whole edits. Comparing
            // the edit read back with the one written covers the page's content, the creation
            // record and the time together.
            edit.at = 1;
            edit.ops.push_back(onestore::op::Op{onestore::op::Op::Section{*op}});
            auto text = codec.write(edit);
            ASSERT_TRUE(text.has_value()) << text.error().to_string();
            auto back = codec.read(text->span());
            ASSERT_TRUE(back.has_value()) << back.error().to_string();
            EXPECT_EQ(*back, edit);
        }
    }
    // The real pages carry their identities and creation times, and titles their dates.
    EXPECT_GT(kept, 0U);
    // Together with the check on `kept`, this proves that the conditional branches above ran at
    // least once on real pages.
    EXPECT_GT(dated, 0U);
    // Fewer than a quarter of the pages may be refused. With 24 pages, 5 refusals pass (20 < 24)
    // and 6 fail (24 < 24); multiplying avoids the rounding of an integer division.
    EXPECT_LT(refused * 4, pages.size()) << "most real pages copy";
    std::cout << "page copies: " << pages.size() << " pages, " << refused
              << " refused as outline groups, " << kept << " moves kept their identity, " << dated
              << " their title date\n";
}

TEST(PageCopies, AnImportedPageGoesToASectionOfAnotherNotebook) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    testing::Book from;
    testing::Book to;
    ASSERT_TRUE(testing::Book::study(from));
    ASSERT_TRUE(testing::Book::study(to));
    Notebook source = from.open();
    Notebook target = to.open();
    auto pages = stored_pages(from.bytes("Notes/Study List.one"));
    ASSERT_TRUE(pages.has_value() && !pages->empty());
    // A reference into `pages`, which therefore has to stay alive and unchanged to the end of the
    // test.
    const Page& page = pages->front().page;

    // The test keeps its own pointer to the applier, so what it recorded can still be read after
    // the services have been moved into the section.
    auto taking = std::make_shared<notebook::testing::RecordingApplier>();
    Opening opening{section_thread::Services{std::make_shared<queue::JsonCodec>(), taking, nullptr},
                    std::nullopt, std::make_shared<notebook::testing::ScriptedPass>(), true, [] {}};
    auto section = target.open_section("Quick Notes.one", std::move(opening));
    ASSERT_TRUE(section.has_value()) << section.error();
    auto imported = task::complete(section->import_page_async(page, "Ann"));
    ASSERT_TRUE(imported.has_value()) << imported.error();
    // The import returns the new page's space: the creation's guid, compared further down, with
    // number 1.
    EXPECT_EQ(imported->n, 1U);

    const auto seen = taking->seen();
    // Fatal, because the lines below index the first element; it also shows that the import
    // reached the applier as a single edit.
    ASSERT_EQ(seen.size(), 1U);
    ASSERT_EQ(seen[0].second.ops.size(), 1U);
    // These references point into the local `seen`, which has to outlive them.
    const auto& op = std::get<onestore::op::Op::Section>(seen[0].second.ops[0].value).op;
    const auto& import = std::get<SectionOp::Import>(op.value);
    EXPECT_EQ(import.creation.guid, imported->guid);
    // No identity sets are passed here: the contents are compared, and the freshness of identities
    // is left to the test above.
    EXPECT_EQ(matched(import.page), matched(page));
    // Queued in the other notebook's cache as applied.
    auto replica = section->replica();
    ASSERT_TRUE(replica.has_value());
    auto pending = (*replica)->pending();
    ASSERT_TRUE(pending.has_value()) << pending.error();
    ASSERT_EQ(pending->size(), 1U);
    // The cached edit equals the one the applier received, so applying and queueing worked from
    // the same operation and the same page.
    EXPECT_EQ(pending->front().edit, seen[0].second);
    EXPECT_EQ(pending->front().author, "Ann");
    // Assigning an error destroys the replica handle held here, so the test has let go of it by
    // the time the section is closed.
    replica = std::unexpected(Error::io(Sentence::SectionClosed));
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());
}

// The texts of a page's paragraphs in page order, date and time fields left out.
std::vector<std::string> texts_of(const Page& page) {
    // Walks the paragraph lists found in the page's objects and keeps plain text. Paragraphs with
    // other content give a null pointer and are skipped, so an empty result means a page without
    // such text.
    std::vector<std::string> out;
    for (const auto& location : onestore::op::model::lists(page.objects)) {
        for (const auto& paragraph : *location.list) {
            const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
            if (text != nullptr && !text->date_field) out.push_back(text->text.text);
        }
    }
    return out;
}

TEST(PageCopies, AnImportedPageIsWrittenIntoTheOtherNotebooksSectionAndReopens) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    testing::Book from;
    testing::Book to;
    ASSERT_TRUE(testing::Book::study(from));
    ASSERT_TRUE(testing::Book::study(to));
    Notebook source = from.open();
    Notebook target = to.open();
    auto pages = stored_pages(from.bytes("Notes/Study List.one"));
    ASSERT_TRUE(pages.has_value() && !pages->empty());
    const Page& page = pages->front().page;
    // Two empty lists would compare equal below, so the source must have some text for the
    // comparison to mean anything.
    ASSERT_FALSE(texts_of(page).empty());

    // The sections' own writer: the copy is written, not only queued.
    const auto opening = [] {
        // A function rather than a value, because an `Opening` is handed over to the section it
        // opens and this test opens three.
        return Opening{section_thread::Services{}, std::nullopt,
                       std::make_shared<notebook::testing::ScriptedPass>(), true, [] {}};
    };
    auto section = target.open_section("Quick Notes.one", opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    // Takes a fresh replica on each call and releases it on return, so no handle is left over when
    // the section closes. `section` is captured by reference, which makes the same lambda work
    // after the section has been reopened.
    auto listed = [&]() -> std::vector<onestore::section::PageEntry> {
        auto replica = section->replica();
        // The empty list cannot hide a failure after the import: `read_back` expects `before + 1`
        // entries, which is at least 1.
        if (!replica) return {};
        auto entries = (*replica)->pages();
        EXPECT_TRUE(entries.has_value()) << entries.error();
        return entries.value_or(std::vector<onestore::section::PageEntry>{});
    };
    // Has to be counted before the import, as the baseline for the one page it adds.
    const std::size_t before = listed().size();
    auto imported = task::complete(section->import_page_async(page, "Ann"));
    ASSERT_TRUE(imported.has_value()) << imported.error();

    // Shared by the check right after writing and the one after reopening. A fatal assertion in
    // here leaves just the lambda, so the test goes on to close the section.
    const auto read_back = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(listed().size(), before + 1);
        auto replica = section->replica();
        ASSERT_TRUE(replica.has_value());
        // The page is looked up by the space the import returned, not by title, so a page with the
        // same title cannot be taken for the copy.
        auto copy = (*replica)->page(*imported);
        ASSERT_TRUE(copy.has_value()) << copy.error();
        EXPECT_EQ(copy->title, page.title);
        EXPECT_EQ(texts_of(*copy), texts_of(page));
        EXPECT_NE(copy->identity, page.identity);
        // The whole section image is checked, not just the new page, so damage done to its
        // neighbours or to the file's structure by the import would show as well.
        auto image = (*replica)->snapshot();
        ASSERT_TRUE(image.has_value()) << image.error();
        EXPECT_TRUE(onestore::write::check(*image).has_value()) << "the copy's section validates";
    };
    read_back("written");
    ASSERT_TRUE(Section::close(std::move(*section)).has_value());
    // Assigned to the same variable on purpose: `listed` and `read_back` refer to it and now read
    // the section opened anew.
    section = target.open_section("Quick Notes.one", opening());
    ASSERT_TRUE(section.has_value()) << section.error();
    read_back("reopened");
    EXPECT_TRUE(Section::close(std::move(*section)).has_value());

    // A move within the first notebook keeps the page's own identity.
    auto move = moved(page, "Ann");
    ASSERT_TRUE(move.has_value()) << move.error();
    // Read before the operation is moved into the edit below; afterwards `*move` no longer
    // reliably holds the guid.
    const auto space =
        onestore::revisions::ExGuid{std::get<SectionOp::Import>(move->value).creation.guid, 1};
    auto other = source.open_section("Quick Notes.one", opening());
    ASSERT_TRUE(other.has_value()) << other.error();
    auto replica = other->replica();
    ASSERT_TRUE(replica.has_value());
    onestore::op::Edit edit;
    edit.at = 133'800'000'000'000'000;  // 2025
    edit.ops.push_back(onestore::op::Op{onestore::op::Op::Section{std::move(*move)}});
    // `import_page_async` gives the page a new identity, as seen above. To test a move, the
    // prepared operation is applied straight to the replica instead.
    auto applied = (*replica)->apply("Ann", std::move(edit));
    ASSERT_TRUE(applied.has_value()) << applied.error();
    auto copy = (*replica)->page(space);
    ASSERT_TRUE(copy.has_value()) << copy.error();
    EXPECT_EQ(copy->title, page.title);
    EXPECT_EQ(texts_of(*copy), texts_of(page));
    // The counterpart of the inequality in `read_back`: the content matches both times, but a
    // written move has its source's identity again.
    EXPECT_EQ(copy->identity, page.identity);
    auto image = (*replica)->snapshot();
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_TRUE(onestore::write::check(*image).has_value()) << "the moved page's section validates";
    replica = std::unexpected(Error::io(Sentence::SectionClosed));
    EXPECT_TRUE(Section::close(std::move(*other)).has_value());
}

}  // namespace
}  // namespace notebook::session

namespace notebook::session {
namespace {

// What a written page shows of its stored shape: whether it has a title block, every paragraph's
// level in document order (table cells included), how many paragraphs outline groups hold, and
// the handwritten words stored inline in its texts.
struct Shape {
    bool titled = false;
    std::vector<std::uint32_t> levels;
    std::size_t grouped = 0;
    std::vector<onestore::page::InlineInk> words;

    // Compares all four fields, so a missing title block, a shifted level, a lost group or a
    // changed handwritten word each makes the shapes differ.
    friend bool operator==(const Shape&, const Shape&) = default;
    // Lets the test framework print both shapes when they differ, with the levels as a row of
    // numbers.
    friend std::ostream& operator<<(std::ostream& out, const Shape& shape) {
        out << (shape.titled ? "titled" : "untitled") << ", " << shape.grouped << " grouped, "
            << shape.words.size() << " inline handwritten words, levels";
        for (const auto level : shape.levels) out << ' ' << level;
        return out;
    }
};

// Adds a paragraph's own level first and then goes into its table, row by row and cell by cell. A
// table paragraph at level 1 with two cells, holding levels 2 and then 3 and 2, gives 1 2 3 2.
// Nested tables are reached by the same recursion.
void levels_of(const std::vector<onestore::page::PageParagraph>& paragraphs, Shape& shape) {
    for (const auto& paragraph : paragraphs) {
        shape.levels.push_back(paragraph.level);
        if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
            shape.words.insert(shape.words.end(), text->inline_ink.begin(),
                               text->inline_ink.end());
        }
        if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) levels_of(cell.paragraphs, shape);
            }
        }
    }
}

// Titles and outlines are what count here. Objects of other kinds on the page leave no trace, so
// equal shapes do not prove equal pages. Levels from several outlines run on in one list, in the
// order of the objects.
Shape shape_of(const Page& page) {
    Shape shape;
    for (const auto& object : page.objects) {
        if (std::holds_alternative<onestore::page::Title>(object.value)) shape.titled = true;
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
            levels_of(outline->paragraphs, shape);
            shape.grouped += outline->grouped.size();
        }
    }
    return shape;
}

// A page moved back into a section is written as it was stored: the writer is asked first
// (`importable`), and the page it writes reads back with the source's shape.
TEST(PageCopies, AMovedPageIsWrittenBackInTheShapeItWasStored) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const fs::path sections = base::testing::real_fixtures().parent_path() / "sections";
    const struct {
        const char* file;
        const char* title;
        const char* shows;
        // The writer's refusal, when it does not take the page.
        std::optional<std::string_view> refused;
    } cases[] = {
        {"mixed-content.one", "", "a page stored without a title block", std::nullopt},
        {"table-cell-indents.one", "Brcc training topics ",
         "a cell's only paragraph at level 3, one deeper than its cell", std::nullopt},
        {"tables.one", "Forms, Form Sections, Views",
         "one cell holding paragraphs at levels 3 and 2", std::nullopt},
        {"pictures-and-ink.one", "Big O Notation Concepts",
         "paragraphs at level 23 right in the outline, held by no outline group", std::nullopt},
        {"pictures-and-ink.one", "Data Structures", "an inline handwritten word",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.shows);
        // Declared before the section opened in it, so it is destroyed after it.
        onestore::section::Arena arena;
        auto section =
            onestore::section::Section::open(arena, base::testing::read_file(sections / c.file));
        ASSERT_TRUE(section.has_value());
        auto listing = section->pages();
        ASSERT_TRUE(listing.has_value());
        // Titles are compared exactly, including the trailing space in one of the cases; the empty
        // title finds the page without a title block. The first match is taken.
        const auto entry = std::find_if(listing->begin(), listing->end(),
                                        [&](const auto& page) { return page.title == c.title; });
        ASSERT_NE(entry, listing->end());
        auto source = section->page(entry->space);
        ASSERT_TRUE(source.has_value());
        auto move = moved(*source, "Ann");
        ASSERT_TRUE(move.has_value()) << move.error();
        // The operation is passed on unchanged, because the same one is applied below: the
        // writer's answer has to hold for exactly what is then written.
        auto taken = importable(*move, "Ann");
        if (c.refused) {
            ASSERT_FALSE(taken.has_value());
            EXPECT_EQ(taken.error().to_string(), *c.refused);
            continue;
        }
        ASSERT_TRUE(taken.has_value()) << taken.error();
        const onestore::revisions::ExGuid space{
            std::get<SectionOp::Import>(move->value).creation.guid, 1};
        const onestore::op::Edit edit{133'800'000'000'000'000,
                                      {onestore::op::Op{onestore::op::Op::Section{*move}}}};
        // Applied to the open section directly, without a notebook, cache or replica, so the
        // result depends on the writer alone. The page is then read back from that same section.
        auto applied = onestore::op::apply::apply(*section, "Ann", edit);
        ASSERT_TRUE(applied.has_value()) << applied.error().to_string();
        auto written = section->page(space);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->title, source->title);
        EXPECT_EQ(written->identity, source->identity);
        const Shape expected = shape_of(*source);
        EXPECT_EQ(shape_of(*written), expected);
        // Ties the case table to the files: the case with an empty title must have no title block,
        // and the others must have one. Otherwise two equally wrong shapes could agree.
        EXPECT_EQ(expected.titled, std::string_view(c.title) != "");
        // The case is recognised by its `shows` text, so a change to that wording in the table has
        // to be made here too.
        const bool inked = std::string_view(c.shows) == "an inline handwritten word";
        EXPECT_EQ(expected.words.empty(), !inked);
    }
}

}  // namespace
}  // namespace notebook::session
