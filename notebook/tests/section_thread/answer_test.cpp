/*
 * Checks how Working answers questions about a section, by calling answer directly and reading the
 * reply from its channel. The first test puts the same questions to Working and to a Section
 * opened separately from the same bytes, and expects equal results, including equal failures.
 * Stored versions are compared with a section opened at the earlier state. The second test covers
 * a version asked of the wrong page, a page that does not exist, and a request that answer must
 * hand back instead of handling.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/section_thread/section_thread.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"

namespace notebook::section_thread {
namespace {

using onestore::section::Arena;
using onestore::section::Section;

// Builds a Working from an image with default Services and nothing else replayed, so a test can
// call answer itself and need not start a thread.
Working working_of(const std::vector<std::uint8_t>& bytes) {
    auto opened = open(bytes, std::nullopt);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    return Working(Replayed{std::move(*opened), std::nullopt, {}}, Services{});
}

// Both limits apply to each section, not to each page, and keep the costly questions few.
constexpr std::size_t VERSIONS_PER_SECTION = 3;
constexpr std::size_t MOVING_PER_SECTION = 3;

// Asks `working` one question and returns the answer its reply received.
template <class T, class Build>
[[nodiscard]] Result<T> ask(Working& working, Build build) {
    // The reply moves into the request that `build` makes, while the receiver stays here to
    // collect the answer. An empty `left` means that answer took the request; a request handed
    // back would still hold its reply.
    auto [reply, receiver] = Reply<T>::channel();
    auto left = working.answer(Request(build(std::move(reply))));
    EXPECT_FALSE(left.has_value()) << "a question is answered, not handed back";
    auto answer = receiver.receive();
    EXPECT_TRUE(answer.has_value()) << "the reply was called at once";
    // A missing answer becomes an ordinary error, so callers handle it like a refused question and
    // never dereference an empty one.
    if (!answer) return std::unexpected(Error::io(Sentence::ThreadStopped));
    return std::move(*answer);
}

// The answers of every real section are those of the section itself, read on a second copy.
TEST(AnswerRealFiles, AnswersAreTheSectionsOwn) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t versions_read = 0;
    std::size_t identities_found = 0;
    for (const auto& [path, bytes] : onestore::testing::open_sections()) {
        SCOPED_TRACE(path.string());
        Working working = working_of(bytes);
        Arena arena;
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value());

        auto pages = ask<std::vector<onestore::section::PageEntry>>(
            working, [](auto reply) { return Request::Pages{std::move(reply)}; });
        ASSERT_TRUE(pages.has_value()) << pages.error();
        const auto own_pages = section->pages();
        ASSERT_TRUE(own_pages.has_value()) << own_pages.error();
        // Whole lists are compared, so order counts as well as content.
        EXPECT_EQ(*pages, *own_pages);
        auto conflicts = ask<std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>>>(
            working, [](auto reply) { return Request::Conflicts{std::move(reply)}; });
        ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
        const auto own_conflicts = section->conflicts();
        ASSERT_TRUE(own_conflicts.has_value()) << own_conflicts.error();
        EXPECT_EQ(*conflicts, *own_conflicts);
        auto versions = ask<std::vector<std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>>>(
            working, [](auto reply) { return Request::Versions{std::move(reply)}; });
        ASSERT_TRUE(versions.has_value()) << versions.error();
        const auto own_versions = section->versions();
        ASSERT_TRUE(own_versions.has_value()) << own_versions.error();
        EXPECT_EQ(*versions, *own_versions);

        auto identities = ask<std::vector<std::pair<ExGuid, Identity>>>(
            working, [](auto reply) { return Request::Identities{std::move(reply)}; });
        ASSERT_TRUE(identities.has_value()) << identities.error();
        const auto own_series = section->series();
        ASSERT_TRUE(own_series.has_value()) << own_series.error();
        const auto& series = *own_series;
        // This must stop the test on a mismatch: the loop below advances an iterator over `series`
        // in step with the identities and would run past its end if there were more of them.
        ASSERT_EQ(identities->size(), series.size());
        auto listed = series.begin();
        for (const auto& [page, identity] : *identities) {
            // Identities must come in the order of the section's series. A page without one still
            // has its entry, with an empty identity, and only the filled ones are counted.
            EXPECT_EQ(page, listed++->first);
            if (identity) ++identities_found;
        }

        // The first pages: each moving record reads every page's conflicts and versions.
        for (std::size_t n = 0; n < pages->size() && n < MOVING_PER_SECTION; ++n) {
            const auto& entry = (*pages)[n];
            auto page = ask<onestore::page::Page>(working, [&](auto reply) {
                return Request::Page{entry.space, std::move(reply)};
            });
            auto moving = ask<Moving>(working, [&](auto reply) {
                return Request::Moving{entry.space, std::move(reply)};
            });
            auto own = section->page(entry.space);
            // A page that the section itself cannot read must fail through Working as well, with
            // the same document error; the moving record, which contains the page, must fail too.
            if (!own) {
                ASSERT_FALSE(page.has_value());
                EXPECT_EQ(*page.error().document_error(), own.error());
                EXPECT_FALSE(moving.has_value());
                continue;
            }
            ASSERT_TRUE(page.has_value()) << page.error();
            EXPECT_EQ(*page, *own);
            ASSERT_TRUE(moving.has_value()) << moving.error();
            EXPECT_EQ(moving->id, entry.space);
            EXPECT_EQ(moving->page, *own);
        }

        // Stored versions read as the page did in the section opened at that state; a few per
        // section, since each answer parses the whole image.
        std::size_t read_here = 0;
        for (const auto& [page, list] : *versions) {
            for (const auto& version : list) {
                // The break leaves only the inner loop, but the count is kept across pages, so
                // later lists stop at once. With lists of 2 and 4 versions, both of the first and
                // one of the second are read.
                if (read_here == VERSIONS_PER_SECTION) break;
                auto stored = section->stored_version(page, version.version);
                ASSERT_TRUE(stored.has_value()) << stored.error();
                // Declared before the section opened in it, and so destroyed after it. Each
                // version gets a fresh arena.
                Arena earlier_arena;
                // Every other space stands where it stands now.
                auto state = section->revisions();
                // `state` is a copy of the current revisions, so replacing this page's entry
                // affects only the section opened next, not the one being compared.
                state[page] = stored->revision;
                auto earlier = Section::open_at(earlier_arena, {bytes}, state);
                ASSERT_TRUE(earlier.has_value()) << earlier.error();
                auto answered = ask<onestore::page::Page>(working, [&](auto reply) {
                    return Request::Version{page, version.version, std::move(reply)};
                });
                ASSERT_TRUE(answered.has_value()) << answered.error();
                const auto read = earlier->page(page);
                ASSERT_TRUE(read.has_value()) << read.error();
                EXPECT_EQ(*answered, *read);
                ++read_here;
                ++versions_read;
            }
        }
    }
    // Without these two totals the test would pass even if no section had a version or an
    // identity, since the loops above would have nothing to compare.
    EXPECT_GT(versions_read, 0U) << "no real page lists a version";
    EXPECT_GT(identities_found, 0U) << "no real page has a metadata identity";
}

// Runs on the first section that fits and returns from there. Reaching the end of the loop means
// that nothing was checked, which counts as a failure.
TEST(AnswerRealFiles, Refusals) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    // A section whose pages list versions: a version of one page is not one of another's.
    for (const auto& [path, bytes] : onestore::testing::open_sections()) {
        Working working = working_of(bytes);
        auto versions = working.section.versions();
        ASSERT_TRUE(versions.has_value());
        auto pages = working.section.pages();
        ASSERT_TRUE(pages.has_value());
        // Two pages are needed so that a version's owner and some other page can both be named.
        if (versions->empty() || pages->size() < 2) continue;
        SCOPED_TRACE(path.string());
        const auto& [owner, list] = versions->front();
        // Takes the first page unless it owns the version, and the last one then. For pages A, B,
        // C, owner A gives C and owner B gives A.
        const ExGuid other = pages->front().space == owner ? pages->back().space
                                                           : pages->front().space;
        auto answered = ask<onestore::page::Page>(working, [&](auto reply) {
            return Request::Version{other, list.front().version, std::move(reply)};
        });
        ASSERT_FALSE(answered.has_value());
        EXPECT_EQ(answered.error().to_string(), "The page has no such version at byte 0x0");

        // An id made up for this test. Both questions about it must still receive an answer, a
        // document error, instead of being handed back.
        const ExGuid missing{{0xEE, 0xEE}, 9};
        auto page = ask<onestore::page::Page>(
            working, [&](auto reply) { return Request::Page{missing, std::move(reply)}; });
        ASSERT_FALSE(page.has_value());
        EXPECT_EQ(page.error().kind(), Error::Kind::Document);
        auto moving = ask<Moving>(
            working, [&](auto reply) { return Request::Moving{missing, std::move(reply)}; });
        ASSERT_FALSE(moving.has_value());
        EXPECT_EQ(moving.error().kind(), Error::Kind::Document);

        // Anything else is handed back with its reply untouched.
        auto [reply, receiver] = Reply<void>::channel();
        // Written is not a question about the section's content, so answer must return the whole
        // request for its caller to deal with.
        auto left = working.answer(Request(Request::Written{std::move(reply)}));
        ASSERT_TRUE(left.has_value());
        ASSERT_TRUE(left->is<Request::Written>());
        // The returned request must still hold a usable reply, and the receiver must have got
        // nothing. The zero timeout makes this a check without waiting, as no answer is going to
        // come.
        EXPECT_TRUE(static_cast<bool>(left->get<Request::Written>()->reply));
        EXPECT_FALSE(receiver.receive_for(std::chrono::nanoseconds(0)).first.has_value());
        return;
    }
    FAIL() << "no real section lists versions and has two pages";
}

}  // namespace
}  // namespace notebook::section_thread
