// Every real unprotected section, seeded and opened as a replica: the section thread answers as
// the section itself does, a snapshot with nothing queued is the file, and colour edits sealed and
// committed to a copy leave it valid with the last colour, which the reopened cache replays to.
// Page edits as the editor sends them and page list edits go through the queue's JSON and the
// store's operation writer: the replica shows each page as the page model edits it and the pages
// in their new order, and so do the committed copy and the cache opened again.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/now.hpp"
#include "notebook/open.hpp"
#include "notebook/replica.hpp"
#include "notebook/tests/support/colors.hpp"
#include "notebook/tests/support/typing.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/section.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/write/verify.hpp"

namespace notebook {
namespace {

using Bytes = std::vector<std::uint8_t>;
using onestore::section::Arena;
using onestore::section::Section;

// Opening for output without append or in truncates what stood at the path, so the copy holds
// exactly these bytes. The stream closes on return, so a commit that follows finds the bytes
// written out.
void write_file(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Holds a replica's answer against what the section itself gives for the same question, failures
// included. A failed ASSERT in here returns only from this helper, so the calling test goes on to
// its next comparison.
template <class T>
void same(const Result<T>& answered, const std::expected<T, onestore::store::Error>& own) {
    // The section's own result picks the branch: where it fails, the replica must fail too, and
    // its error must carry an equal document error rather than one of another kind.
    if (!own) {
        ASSERT_FALSE(answered.has_value());
        ASSERT_NE(answered.error().document_error(), nullptr) << answered.error();
        EXPECT_EQ(*answered.error().document_error(), own.error());
        return;
    }
    ASSERT_TRUE(answered.has_value()) << answered.error();
    EXPECT_EQ(*answered, *own);
}

TEST(ReplicaRealFiles, AnswersSnapshotsAndCommittedColours) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& sections = onestore::testing::open_sections();
    ASSERT_FALSE(sections.empty());
    for (const auto& [path, bytes] : sections) {
        SCOPED_TRACE(path.string());
        base::testing::ScratchFolder folder;
        const auto cache = folder / "s.sqlite";
        ASSERT_TRUE(Replica::seed(cache, bytes, std::nullopt).has_value());
        auto replica = Replica::open_with(cache, std::nullopt, section_thread::Services{});
        ASSERT_TRUE(replica.has_value()) << replica.error();
        // Every request below goes through this reference, which holds only until the replica is
        // reset.
        const Replica& r = **replica;

        Arena arena;
        // The same bytes opened directly, without cache or thread, are the yardstick for the
        // replica's answers. The arena is declared first so that it outlives the section opened on
        // it.
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value());
        EXPECT_EQ(r.id(), section->root());
        same(r.pages(), section->pages());
        same(r.conflicts(), section->conflicts());
        same(r.versions(), section->versions());
        auto identities = r.identities();
        ASSERT_TRUE(identities.has_value()) << identities.error();
        const auto series = section->series();
        ASSERT_TRUE(series.has_value()) << series.error();
        // Only the number of identities is held against the section's series, not their contents.
        EXPECT_EQ(identities->size(), series->size());
        const auto own_pages = section->pages();
        ASSERT_TRUE(own_pages.has_value());
        for (const auto& entry : *own_pages) {
            same(r.page(entry.space), section->page(entry.space));
        }
        // A few stored versions per section: each answer parses the whole image.
        const auto own_versions = section->versions();
        ASSERT_TRUE(own_versions.has_value());
        std::size_t read_here = 0;
        // The limit of two counts over the whole section, not per page. The break leaves only the
        // inner list, so later pages stop at their first version: with lists of 1, 3 and 2
        // versions, one is read from the first page, one from the second and none from the third.
        for (const auto& [page, list] : *own_versions) {
            for (const auto& version : list) {
                if (read_here == 2) break;
                auto stored = section->stored_version(page, version.version);
                ASSERT_TRUE(stored.has_value());
                Arena earlier_arena;
                // The expected page comes from the section's current revisions with this one page
                // set back to the stored version's revision. The other entries stay current, and
                // the image is then opened at that mixed state.
                auto state = section->revisions();
                state[page] = stored->revision;
                auto earlier = Section::open_at(earlier_arena, {bytes}, state);
                ASSERT_TRUE(earlier.has_value());
                same(r.version(page, version.version), earlier->page(page));
                ++read_here;
            }
        }

        auto snapshot = r.snapshot();
        ASSERT_TRUE(snapshot.has_value()) << snapshot.error();
        EXPECT_EQ(*snapshot, bytes);
        auto fresh = r.recovery_summary();
        ASSERT_TRUE(fresh.has_value()) << fresh.error();
        // Before the first edit the size of the base image is the only number in the summary that
        // is not zero.
        EXPECT_EQ(*fresh, (RecoverySummary{0, 0, 0, bytes.size(), 0, 0, 0}));

        // Colour edits, sealed and committed to a copy of the file.
        const auto copy = folder / "s.one";
        // The copy starts from the bytes the cache was seeded with, because the transaction sealed
        // below is made against that base.
        write_file(copy, bytes);
        // Three different colours, so that a lost or reordered edit shows: only the last,
        // 0x00FF8800, may be left in the committed file and in the replayed cache.
        const std::uint32_t colors[] = {0x00A1B2C3, 0x00102030, 0x00FF8800};
        for (const auto color : colors) {
            auto id = r.apply("Tester", testing::color_edit(color));
            ASSERT_TRUE(id.has_value()) << id.error();
        }
        // The answer has three layers, checked in turn: whether the request succeeded, whether
        // there was a batch to seal, and whether that batch came with a transaction to write.
        auto sealed = r.ask<std::optional<section_thread::Sealed>>(
            [](auto reply) { return section_thread::Request::Seal{std::move(reply)}; });
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        ASSERT_TRUE(sealed->has_value() && (*sealed)->transaction.has_value());
        ASSERT_TRUE(onestore::commit::commit_file(copy, *(*sealed)->transaction).has_value());
        auto summary = r.recovery_summary();
        ASSERT_TRUE(summary.has_value()) << summary.error();
        // A seal with a transaction marks its batch attempted.
        EXPECT_EQ(summary->edits, 3U);
        EXPECT_EQ(summary->attempted, 3U);
        // The commit went straight to the copy and the replica was not told of it, so its base is
        // still the seeded image and the three edits still count as queued.
        EXPECT_EQ(summary->base, bytes.size());
        const Bytes committed = base::testing::read_file(copy);
        EXPECT_TRUE(onestore::write::check(committed).has_value());
        EXPECT_EQ(testing::image_color(committed), colors[2]);

        // The cache, opened again, replays to the same colour.
        replica->reset();
        // The first replica is closed before its cache is opened again, so the colour can come
        // only from what the cache stored.
        auto reopened = Replica::open_with(cache, std::nullopt, section_thread::Services{});
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        auto again = (*reopened)->snapshot();
        ASSERT_TRUE(again.has_value()) << again.error();
        EXPECT_EQ(testing::image_color(*again), colors[2]);
        // Stronger than the colour check: replaying the queue onto the base must give the very
        // bytes that the sealed transaction gave the copy.
        EXPECT_EQ(*again, committed);
    }
}

// The edits of one page, each one edit as the editor sends it: text typed at the end of the first
// paragraph, two paragraphs inserted before it, the first of them deleted again, and a picture
// inserted in a paragraph of its own.
std::vector<std::vector<onestore::op::PageOp>> editor_edits(const testing::Typed& at) {
    using onestore::op::PageOp;
    using onestore::testing::sample_id;
    // Paragraph and text ids come in pairs: 4700 and 4701 for the first, 4702 and 4703 for the
    // second. The later delete names 4700, and the picture's 4710 and 4711 stay clear of them.
    std::vector<onestore::page::PageParagraph> made;
    for (std::uint32_t n = 0; n < 2; ++n) {
        auto paragraph = testing::text_paragraph(sample_id(4700 + 2 * n), sample_id(4701 + 2 * n),
                                                 n == 0 ? "Typed first" : "Typed second");
        // Taking parent and level from the paragraph typed in makes the new ones its siblings at
        // the same depth.
        paragraph.parent = at.parent;
        paragraph.level = at.level;
        made.push_back(std::move(paragraph));
    }
    auto picture = testing::picture_paragraph(sample_id(4710), sample_id(4711), 4711, "A picture");
    picture.parent = at.parent;
    picture.level = at.level;
    // The order matters, since the delete needs the paragraph the insert before it made. The
    // typing replaces an empty range at the text's end, so nothing is overwritten. Afterwards
    // "Typed second", the picture and the longer original paragraph follow one another.
    return {{testing::typing(at, at.length, at.length, " and more")},
            {PageOp{PageOp::Insert{at.outline, at.paragraph, std::move(made)}}},
            {PageOp{PageOp::Delete{sample_id(4700)}}},
            {PageOp{PageOp::Insert{at.outline, at.paragraph, {std::move(picture)}}}}};
}

onestore::op::Edit section_edit(onestore::op::SectionOp op) {
    return onestore::op::Edit{notebook::now(),
                              {onestore::op::Op{onestore::op::Op::Section{std::move(op)}}}};
}

// Both pages are ungrouped and turned to JSON before they are compared, so a difference in
// grouping alone does not count. EXPECT_TRUE with a computed difference keeps two whole pages out
// of the failure message.
void same_page(const Result<onestore::page::Page>& got, const onestore::page::Page& wanted) {
    ASSERT_TRUE(got.has_value()) << got.error();
    const auto shown = onestore::testing::op_apply::json_of(testing::ungrouped(*got));
    const auto modelled = onestore::testing::op_apply::json_of(testing::ungrouped(wanted));
    EXPECT_TRUE(shown == modelled) << onestore::testing::op_apply::difference(modelled, shown);
}

TEST(ReplicaRealFiles, EditorPageEditsAreWrittenSealedCommittedAndReplayed) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // A few pages of each section: each edit is its own cache transaction.
    constexpr std::size_t PAGES = 3;
    std::size_t sections_edited = 0;
    std::size_t pages_edited = 0;
    std::size_t edits = 0;
    std::size_t section_edits = 0;
    std::map<std::string, int> refused;
    for (const auto& [path, bytes] : onestore::testing::open_sections()) {
        SCOPED_TRACE(path.string());
        auto pages = testing::typed_pages(bytes);
        if (pages.empty()) continue;
        base::testing::ScratchFolder folder;
        const auto cache = folder / "s.sqlite";
        ASSERT_TRUE(Replica::seed(cache, bytes, std::nullopt).has_value());
        auto replica = Replica::open_with(cache, std::nullopt, section_thread::Services{});
        ASSERT_TRUE(replica.has_value()) << replica.error();
        const Replica& r = **replica;

        // The expected state of each page whose edits were all taken. It also tells the page list
        // edits below which pages to leave alone.
        std::map<ExGuid, onestore::page::Page> modelled;
        for (const auto& at : pages) {
            // Pages the writer refuses are not entered in the map, so they do not use up the
            // limit.
            if (modelled.size() == PAGES) break;
            SCOPED_TRACE(at.space.to_string());
            auto page = r.page(at.space);
            ASSERT_TRUE(page.has_value()) << page.error();
            onestore::page::Page model = *page;
            bool typed = true;
            bool first = true;
            for (auto& ops : editor_edits(at)) {
                // The operations go to a trial copy first. It becomes the model only once the
                // replica has taken the same edit, so the model does not run ahead of the replica.
                onestore::page::Page trial = model;
                for (const auto& op : ops) {
                    auto taken = onestore::op::model::apply(trial, op);
                    ASSERT_TRUE(taken.has_value()) << taken.error();
                }
                auto id = r.apply("Quillmere Tester", testing::page_edit(at.space, std::move(ops)));
                // Only the first edit, the typing, may be refused. Once it is taken, a refusal of
                // any later edit fails the test.
                if (!id && first) {
                    // Text the editor cannot type into (a field, an equation, embedded data): the
                    // writer refuses it and the page stays as it was.
                    ASSERT_NE(id.error().rejected_error(), nullptr) << id.error();
                    EXPECT_EQ(id.error().rejected_error()->kind,
                              onestore::op::OpError::Kind::Unsupported);
                    same_page(r.page(at.space), *page);
                    ++refused[id.error().to_string()];
                    typed = false;
                    break;
                }
                ASSERT_TRUE(id.has_value()) << id.error();
                model = std::move(trial);
                first = false;
                ++edits;
            }
            if (!typed) continue;
            same_page(r.page(at.space), model);
            modelled.emplace(at.space, std::move(model));
            ++pages_edited;
        }
        // A section where typing was refused on every page tried is left out whole, page list
        // edits included.
        if (modelled.empty()) continue;

        // The page list: the last page moved to the front, then a page no edit touched deleted.
        const std::size_t section_edits_before = section_edits;
        auto listed = r.pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        std::vector<ExGuid> order;
        for (const auto& entry : *listed) order.push_back(entry.space);
        // Moving needs a second page, and a page with modelled edits stays where it is. The
        // expected order is changed by hand alongside: A, B, C becomes C, A, B.
        if (order.size() >= 2 && !modelled.contains(order.back())) {
            auto moved = onestore::pages::PageEdit::move_to(
                // The first page stands at the top level.
                order.back(), {onestore::pages::PagePosition::Before{order.front()}}, 1);
            ASSERT_TRUE(moved.has_value()) << moved.error();
            auto id = r.apply(
                "Quillmere Tester",
                section_edit(onestore::op::SectionOp{onestore::op::SectionOp::Pages{{*moved}}}));
            ASSERT_TRUE(id.has_value()) << id.error();
            order.insert(order.begin(), order.back());
            order.pop_back();
            ++section_edits;
        }
        // Searches from the back for a page without modelled edits and deletes just that one.
        // Index 0 is not tried, so the page just moved to the front survives: with C, A, B and
        // only A edited, B goes and C, A remain. A list of one page or none skips the loop.
        for (std::size_t k = order.size(); k-- > 1;) {
            if (modelled.contains(order[k])) continue;
            auto id = r.apply(
                "Quillmere Tester",
                section_edit(onestore::op::SectionOp{onestore::op::SectionOp::Delete{{order[k]}}}));
            ASSERT_TRUE(id.has_value()) << id.error();
            order.erase(order.begin() + static_cast<std::ptrdiff_t>(k));
            ++section_edits;
            break;
        }
        // Generic because the replica and the section return different result types. It reads the
        // expected order by reference, so each call compares with the order as it then stands.
        const auto same_order = [&](const auto& entries) {
            ASSERT_TRUE(entries.has_value());
            std::vector<ExGuid> spaces;
            for (const auto& entry : *entries) spaces.push_back(entry.space);
            EXPECT_EQ(spaces, order);
        };
        same_order(r.pages());
        const std::size_t queued_section_edits = section_edits - section_edits_before;
        ++sections_edited;

        const auto copy = folder / "s.one";
        // The copy is written from the unedited bytes, so all that the checks below find changed
        // in it came through the sealed transaction.
        write_file(copy, bytes);
        auto sealed = r.ask<std::optional<section_thread::Sealed>>(
            [](auto reply) { return section_thread::Request::Seal{std::move(reply)}; });
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        ASSERT_TRUE(sealed->has_value() && (*sealed)->transaction.has_value());
        ASSERT_TRUE(onestore::commit::commit_file(copy, *(*sealed)->transaction).has_value());
        const Bytes committed = base::testing::read_file(copy);
        auto valid = onestore::write::check(committed);
        EXPECT_TRUE(valid.has_value()) << valid.error();
        Arena arena;
        auto reread = Section::open(arena, committed);
        ASSERT_TRUE(reread.has_value()) << reread.error();

        // The queue, read back through the codec and written again, gives the same pages.
        replica->reset();
        auto reopened = Replica::open_with(cache, std::nullopt, section_thread::Services{});
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        auto queued = (*reopened)->pending();
        ASSERT_TRUE(queued.has_value()) << queued.error();
        // Each modelled page queued the four edits of editor_edits, and refused typing queued
        // nothing. Three pages with both a move and a delete give 4 * 3 + 2 = 14. Committing the
        // copy took none of them out of the queue.
        EXPECT_EQ(queued->size(), 4 * modelled.size() + queued_section_edits);
        for (const auto& [space, model] : modelled) {
            SCOPED_TRACE(space.to_string());
            auto in_copy = reread->page(space);
            // The section's error is wrapped as a document error so that its answer has the type
            // same_page takes, and a failed read is reported there.
            same_page(in_copy ? Result<onestore::page::Page>(std::move(*in_copy))
                              : std::unexpected(Error::document(in_copy.error())),
                      model);
            same_page((*reopened)->page(space), model);
        }
        same_order(reread->pages());
        same_order((*reopened)->pages());
        auto again = (*reopened)->snapshot();
        ASSERT_TRUE(again.has_value()) << again.error();
        // Pages and order could agree while the files differ, so the replayed image must also
        // equal the committed copy byte for byte.
        EXPECT_EQ(*again, committed);
    }
    std::cout << section_edits << " page list edits, " << edits << " editor edits on "
              << pages_edited << " page(s) of " << sections_edited << " section(s)\n";
    for (const auto& [sentence, count] : refused) {
        std::cout << "typing refused " << count << " time(s): " << sentence << "\n";
    }
    // Sections without a page to type in are skipped, so without this the test could pass having
    // edited nothing.
    EXPECT_GT(sections_edited, 0U);
}

}  // namespace
}  // namespace notebook
