// Pages sent to another section of the same notebook or of a second one and called back, on
// copies of the real study notes: identity and creation time travel with the page each time,
// the way back finds the page's old neighbour or keeps it at the end, a section a pane shows is
// reused, and a call back to a closed notebook says why.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <utility>

#include "notebook/session/notebook.hpp"
#include "notebook/section_thread/applier.hpp"
#include "quillmere/plain.hpp"
#include "quillmere/rename/retitled.hpp"
#include "quillmere/tests/undo/sites.hpp"

namespace quillmere::undo {
namespace {

using namespace testing;
using base::testing::ScratchFolder;

constexpr std::string_view FROM = "Quick Notes.one";
constexpr std::string_view TO = "Overview.one";

// Two copies of the study notes, the first with two of its sections open.
struct Two {
    ScratchFolder scratch;
    fs::path first;
    fs::path second;
    LibraryHandle library;
    LibraryHandle other;
    std::optional<Opened> from;

    // `from` is the first section that `wanted` accepts, else Quick Notes.
    explicit Two(const std::function<bool(const notebook::Replica&)>& wanted = {}) {
        first = quillmere::testing::writable_copy(
            base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes",
            scratch / "First");
        second = quillmere::testing::writable_copy(
            base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes",
            scratch / "Second");
        library = notebook_at(first, scratch / "cache");
        other = notebook_at(second, scratch / "cache");
        if (!wanted) {
            from = open_section(library, std::string(FROM));
            return;
        }
        for (const auto* section : library->session()->root().all_sections()) {
            if (section->readable() == nullptr || section->path.starts_with("OneNote_RecycleBin/") ||
                section->path == TO) {
                continue;
            }
            auto candidate = open_section(library, section->path);
            if (!candidate) continue;
            if (wanted(*candidate->replica)) {
                from = std::move(candidate);
                return;
            }
            static_cast<void>(notebook::session::Section::close(std::move(*candidate->section)));
        }
    }
    ~Two() {
        if (from && from->section) {
            static_cast<void>(notebook::session::Section::close(std::move(*from->section)));
        }
    }
    Site site() const {
        Site made = site_on(*from);
        made.others = {other};
        return made;
    }
    Identity section(const LibraryHandle& in, std::string_view path) const {
        return in->section_identity(path).value_or(Identity{});
    }
    // The rows of a section as its file holds them once its sessions let go.
    static std::vector<Row> section_rows(const LibraryHandle& in, std::string_view path) {
        auto opened = open_section(in, std::string(path));
        if (!opened) return {};
        auto found = rows(*opened->replica);
        static_cast<void>(notebook::session::Section::close(std::move(*opened->section)));
        return found;
    }
};

TEST(UndoMove, APageSentAndCalledBackKeepsItsIdentityAtEachCrossing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two;
    ASSERT_TRUE(two.from.has_value());
    const auto count = listing(*two.from->replica).size();
    ASSERT_GE(count, 2U);
    const auto start = rows(*two.from->replica);
    struct Case {
        std::string name;
        bool other_notebook;
        std::size_t page;
    };
    for (const Case& c : std::vector<Case>{{"same notebook, first page", false, 0},
                                           {"second notebook, last page", true, count - 1},
                                           {"second notebook, first page", true, 0}}) {
        SCOPED_TRACE(c.name);
        // A page called back is a new page of the section: ids are read again each time.
        const auto before = listing(*two.from->replica);
        const auto& into = c.other_notebook ? two.other : two.library;
        const auto target = two.section(into, TO);
        const auto target_before = Two::section_rows(into, TO);
        Site site = two.site();
        const Row moving = start[c.page];
        auto sent = take(site, Send{into->address(), target, before[c.page].space});
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->gone, std::vector<ExGuid>{before[c.page].space});
        const auto recall = std::get<Recall>(inverse(*sent));
        EXPECT_EQ(recall.next, c.page + 1 < before.size()
                                   ? std::optional<ExGuid>(before[c.page + 1].space)
                                   : std::nullopt);
        EXPECT_EQ(recall.level, before[c.page].level);
        // There: the same page under the same identity and creation time, at the end.
        const auto there = Two::section_rows(into, TO);
        ASSERT_EQ(there.size(), target_before.size() + 1);
        EXPECT_EQ(there.back(), moving);
        EXPECT_EQ(listing(*two.from->replica).size(), before.size() - 1);

        auto back = take(site, recall);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(rows(*two.from->replica), start);
        EXPECT_EQ(Two::section_rows(into, TO), target_before);
        // And again, as redo does.
        const auto send = std::get<Send>(inverse(*back));
        EXPECT_EQ(send.page, back->show);
        auto again = take(site, send);
        ASSERT_TRUE(again.has_value());
        ASSERT_TRUE(take(site, inverse(*again)).has_value());
        EXPECT_EQ(rows(*two.from->replica), start);
    }
}

// A subpage after a section's first page takes level 1 when that page is sent away, and gets its
// level back when the page is called back before it.
TEST(UndoMove, ASubpageAfterASentFirstPageGetsItsLevelBack) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two([](const notebook::Replica& replica) {
        const auto pages = listing(replica);
        if (pages.size() < 2 || pages[1].level == 1) return false;
        auto first = replica.page(pages[0].space);
        return first && notebook::session::moved(*first, AUTHOR).has_value();
    });
    ASSERT_TRUE(two.from.has_value()) << "a section whose second page is a subpage";
    const auto start = rows(*two.from->replica);
    for (const bool other_notebook : {false, true}) {
        SCOPED_TRACE(other_notebook ? "second notebook" : "same notebook");
        const auto before = listing(*two.from->replica);
        const auto& into = other_notebook ? two.other : two.library;
        Site site = two.site();
        auto sent = take(site, Send{into->address(), two.section(into, TO), before[0].space});
        ASSERT_TRUE(sent.has_value());
        const auto during = listing(*two.from->replica);
        ASSERT_FALSE(during.empty());
        EXPECT_EQ(during.front().space, before[1].space);
        EXPECT_EQ(during.front().level, 1U) << "a section's first page has level 1";
        auto back = take(site, inverse(*sent));
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(rows(*two.from->replica), start);
        // Redo and undo again.
        auto again = take(site, inverse(*back));
        ASSERT_TRUE(again.has_value());
        ASSERT_TRUE(take(site, inverse(*again)).has_value());
        EXPECT_EQ(rows(*two.from->replica), start);
    }
    // Moved to the end since, at level 1: the page comes back before it, and it keeps level 1.
    const auto before = listing(*two.from->replica);
    Site site = two.site();
    auto sent = take(site, Send{two.library->address(), two.section(two.library, TO),
                                before[0].space});
    ASSERT_TRUE(sent.has_value());
    ASSERT_TRUE(take(site, Arrange{{{before[1].space, 1}}, {before[1].space}}).has_value());
    ASSERT_TRUE(take(site, inverse(*sent)).has_value());
    const auto after = listing(*two.from->replica);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(after.back().space, before[1].space);
    EXPECT_EQ(after.back().level, 1U);
    EXPECT_EQ(after[after.size() - 2].title, before[0].title);
}

TEST(UndoMove, ThePageComesBackAtTheEndWhenItsNeighbourMovedAway) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two;
    ASSERT_TRUE(two.from.has_value());
    const auto before = listing(*two.from->replica);
    ASSERT_GE(before.size(), 3U);
    Site site = two.site();
    const auto target = two.section(two.library, TO);
    auto sent = take(site, Send{two.library->address(), target, before[0].space});
    ASSERT_TRUE(sent.has_value());
    // The page that followed it goes elsewhere too.
    ASSERT_TRUE(take(site, Send{two.other->address(), two.section(two.other, TO), before[1].space})
                    .has_value());
    ASSERT_TRUE(take(site, inverse(*sent)).has_value());
    const auto after = listing(*two.from->replica);
    ASSERT_EQ(after.size(), before.size() - 1);
    EXPECT_EQ(after.back().title, before[0].title);
}

TEST(UndoMove, SendAndRecallWithNothingToDoOrNowhereToGo) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two;
    ASSERT_TRUE(two.from.has_value());
    const auto before = listing(*two.from->replica);
    const auto target = two.section(two.other, TO);
    const Identity gone{7, 7, 7};
    const ExGuid absent{onestore::revisions::Guid{5}, 1};
    Site site = two.site();
    struct Case {
        std::string name;
        Change change;
    };
    for (const auto& c : std::vector<Case>{
             {"send of a page no longer listed", Send{two.other->address(), target, absent}},
             {"send to a section gone", Send{two.other->address(), gone, before[0].space}},
             {"send to a notebook not open", Send{"/nowhere", target, before[0].space}},
             {"recall from a section gone",
              Recall{two.other->address(), std::nullopt, std::nullopt, gone, absent, 1}},
             {"recall of a page that left the other section",
              Recall{two.other->address(), std::nullopt, std::nullopt, target, absent, 1}},
         }) {
        SCOPED_TRACE(c.name);
        auto result = site.change(c.change, before[0].space);
        ASSERT_TRUE(result.has_value()) << result.error().to_string();
        EXPECT_FALSE(result->has_value());
        EXPECT_EQ(listing(*two.from->replica), before);
        EXPECT_TRUE(two.other->kept().empty()) << "a section opened for the call is let go of";
    }
    // Sent to the second notebook, which then closes: the page stays there.
    auto sent = take(site, Send{two.other->address(), target, before[0].space});
    ASSERT_TRUE(sent.has_value());
    site.others.clear();
    auto refused = site.change(inverse(*sent), {});
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), DESTINATION_CLOSED);
}

TEST(UndoMove, ASectionAPaneShowsIsReachedThroughItsReplica) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two;
    ASSERT_TRUE(two.from.has_value());
    auto shown = open_section(two.other, std::string(TO));
    ASSERT_TRUE(shown.has_value());
    Site site = two.site();
    site.reached.push_back({two.other->address(), std::string(TO), shown->replica});
    auto reached = site.reach(two.other, TO);
    ASSERT_TRUE(reached.has_value()) << reached.error().to_string();
    EXPECT_EQ(reached->replica, shown->replica);
    EXPECT_FALSE(reached->session.has_value()) << "no session opened";
    // Not listed there: opened for the call.
    auto opened = site.reach(two.other, "Tools/Acronyms.one");
    ASSERT_TRUE(opened.has_value()) << opened.error().to_string();
    EXPECT_TRUE(opened->session.has_value());
    release(two.other, "Tools/Acronyms.one", std::move(*opened->session));

    const auto before = listing(*two.from->replica);
    const auto count = listing(*shown->replica).size();
    auto sent = take(site, Send{two.other->address(), two.section(two.other, TO), before[0].space});
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(listing(*shown->replica).size(), count + 1) << "the pane's replica took it";
    EXPECT_TRUE(two.other->kept().empty());
    ASSERT_TRUE(take(site, inverse(*sent)).has_value());
    EXPECT_EQ(listing(*shown->replica).size(), count);
    static_cast<void>(notebook::session::Section::close(std::move(*shown->section)));
}

TEST(UndoMove, ASectionLetGoOfKeepsItsEditsInItsCache) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two;
    ASSERT_TRUE(two.from.has_value());
    auto opened = open_section(two.other, std::string(TO));
    ASSERT_TRUE(opened.has_value());
    const auto before = listing(*opened->replica);
    {
        Site there = site_on(*opened);
        ASSERT_TRUE(there
                        .apply({onestore::op::Op{onestore::op::Op::Section{onestore::op::SectionOp{
                            onestore::op::SectionOp::Delete{{before.front().space}}}}}})
                        .has_value());
    }
    const auto expected = rows(*opened->replica);
    auto replica = opened->replica;
    opened->replica.reset();
    replica.reset();
    release(two.other, std::string(TO), std::move(*opened->section));
    EXPECT_TRUE(two.other->kept().empty()) << "written, so closed";
    // Opened again, from its cache: nothing lost.
    EXPECT_EQ(Two::section_rows(two.other, TO), expected);
}

// The destination's writer: before it writes the import it is handed, the page is retitled at
// its source, between the source's `moving` and the removal.
class RetitlesTheSourceFirst final : public notebook::section_thread::Applier {
  public:
    RetitlesTheSourceFirst(ReplicaHandle source, ExGuid page)
        : source_(std::move(source)), page_(page) {}

    [[nodiscard]] std::expected<void, onestore::op::OpError> apply(
        onestore::section::Section& section, std::string_view author,
        const onestore::op::Edit& edit) const override {
        const bool import = std::any_of(edit.ops.begin(), edit.ops.end(), [](const auto& op) {
            const auto* held = std::get_if<onestore::op::Op::Section>(&op.value);
            return held != nullptr &&
                   std::holds_alternative<onestore::op::SectionOp::Import>(held->op.value);
        });
        if (import && !retitled.exchange(true)) {
            if (auto page = source_->page(page_)) {
                if (auto op = rename::retitled(page->objects, page_, "Edited while it moved")) {
                    edited = source_->apply(author, {filetime(), {std::move(*op)}}).has_value();
                }
            }
        }
        return notebook::section_thread::OperationWriter{}.apply(section, author, edit);
    }

    mutable std::atomic<bool> retitled = false;
    mutable std::atomic<bool> edited = false;

  private:
    ReplicaHandle source_;
    ExGuid page_;
};

TEST(UndoMove, APageEditedWhileItMovesStandsInBothSectionsWithTheSentence) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two;
    ASSERT_TRUE(two.from.has_value());
    const auto before = listing(*two.from->replica);
    const ExGuid page = before.front().space;
    // The destination as a pane holds it, written by the writer above.
    auto notebook = notebook::session::Notebook::open(two.second, two.scratch / "pane cache");
    ASSERT_TRUE(notebook.has_value()) << notebook.error();
    auto writer = std::make_shared<RetitlesTheSourceFirst>(two.from->replica, page);
    notebook::session::Opening opening;
    opening.services.applier = notebook::section_thread::Writer(writer);
    opening.paused = true;
    auto shown = notebook->open_section(TO, std::move(opening));
    ASSERT_TRUE(shown.has_value()) << shown.error();
    auto replica = shown->replica();
    ASSERT_TRUE(replica.has_value());
    const auto there = listing(**replica).size();

    Site site = two.site();
    site.reached.push_back({two.other->address(), std::string(TO), *replica});
    auto sent = take(site, Send{two.other->address(), two.section(two.other, TO), page});
    ASSERT_TRUE(sent.has_value());
    EXPECT_TRUE(writer->edited) << "the source page was retitled in between";
    // Nothing left the source: gone is empty, the page shown is the page itself, and the undo
    // is the sentence of the refused removal.
    EXPECT_TRUE(sent->gone.empty());
    EXPECT_EQ(sent->show, page);
    const auto* sentence = std::get_if<std::string>(&sent->undo);
    ASSERT_NE(sentence, nullptr);
    EXPECT_EQ(*sentence, "The page changed while it moved.");
    // In both sections: the source keeps it with its new title, the destination holds the copy.
    const auto source = listing(*two.from->replica);
    ASSERT_EQ(source.size(), before.size());
    EXPECT_EQ(source.front().space, page);
    EXPECT_EQ(source.front().title, "Edited while it moved");
    const auto held = listing(**replica);
    ASSERT_EQ(held.size(), there + 1);
    EXPECT_EQ(held.back().title, before.front().title);
    EXPECT_TRUE(notebook::session::Section::close(std::move(*shown)).has_value());
}

// A section let go of while its cache cannot take its edit (the cache is full) stays open among
// the notebook's kept sessions, and the edit reaches the file once the cache has room.
TEST(UndoMove, ASectionWhoseEditsCannotBeWrittenIsKeptWhenLetGoOf) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    Two two;
    ASSERT_TRUE(two.from.has_value());
    auto opened = open_section(two.other, std::string(TO));
    ASSERT_TRUE(opened.has_value());
    auto replica = std::exchange(opened->replica, nullptr);
    const auto before = rows(*replica);
    // The largest page of the first section, brought in: an edit far larger than a cache page.
    std::optional<onestore::page::Page> largest;
    std::size_t most = 0;
    for (const auto& entry : listing(*two.from->replica)) {
        auto page = two.from->replica->page(entry.space);
        ASSERT_TRUE(page.has_value());
        if (!notebook::session::moved(*page, AUTHOR)) continue;
        const auto size = notebook::testing::tree_of(*page).dump().size();
        if (size > most) {
            most = size;
            largest = std::move(*page);
        }
    }
    ASSERT_TRUE(largest.has_value());
    auto import = notebook::session::moved(*largest, AUTHOR);
    ASSERT_TRUE(import.has_value());
    // The cache may grow by no page.
    const auto limit = [&](std::optional<std::int64_t> pages) {
        auto lent = replica->lock();
        ASSERT_TRUE(lent.has_value());
        auto count = (*lent)->query_integer("PRAGMA page_count");
        ASSERT_TRUE(count.has_value());
        const auto most_pages = std::to_string(pages.value_or(*count));
        ASSERT_TRUE((*lent)->execute("PRAGMA max_page_count = " + most_pages).has_value());
    };
    limit(std::nullopt);
    opened->section->apply_with(
        {filetime(), {onestore::op::Op{onestore::op::Op::Section{std::move(*import)}}}},
        "Bring in a page", std::string(AUTHOR));
    release(two.other, std::string(TO), std::move(*opened->section));
    EXPECT_EQ(two.other->kept(), std::vector<std::string>{std::string(TO)})
        << "kept open, not closed over an unwritten edit";
    EXPECT_EQ(listing(*replica).size(), before.size() + 1) << "the edit waits in memory";

    limit(1'073'741'823);
    ASSERT_TRUE(replica->written().has_value()) << "written once the cache has room";
    replica.reset();
    two.other->close_kept();
    EXPECT_TRUE(two.other->kept().empty());
    const auto after = Two::section_rows(two.other, TO);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(std::vector<Row>(after.begin(), after.end() - 1), before) << "nothing else changed";
    EXPECT_EQ(after.back().identity, largest->identity);
}

}  // namespace
}  // namespace quillmere::undo
