// A paragraph split and then joined again on copies of every real section that opens: each step
// sealed, committed, checked and read back, the other pages unchanged.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/lookup.hpp"
#include "onestore/edit/rewrite.hpp"
#include "onestore/paragraph/split_join.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/write/stamps.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::paragraph {
namespace {

using document::Kind;

constexpr std::uint64_t EDIT_FILETIME = 133'500'000'000'000'000;

// Pairs a new GUID with the number 1. It uses EXPECT because gtest's ASSERT macros need a void
// function; on failure the test is already marked failed and a default GUID lets the caller go on.
ExGuid fresh_id() {
    auto guid = write::fresh_guid();
    EXPECT_TRUE(guid.has_value());
    return ExGuid{guid.value_or(revisions::Guid{}), 1};
}

// What a split made and what the page must read after it.
struct Split {
    ExGuid space;
    // Keeps its id through both edits: it holds `left` after the split and `whole` again after the
    // join.
    ExGuid text;
    ExGuid content;
    ExGuid paragraph;
    ExGuid new_paragraph;
    ExGuid container;
    std::string whole;
    std::string left;
    std::string right;
};

// The middle of `text` on a character boundary, in UTF-16 code units.
std::uint32_t middle_of(const std::string& text) {
    // Half the length can fall between the two units of a surrogate pair, where byte_offset gives
    // nothing, so the loop steps down. An "a", an emoji and a "b" have length 4; half is 2, inside
    // the pair, and the result is 1. A text of one unit gives 0, which leaves the left half empty.
    auto at = static_cast<std::uint32_t>(edit::utf16_length(text) / 2);
    while (at > 0 && !edit::byte_offset(text, at)) --at;
    return at;
}

// Splits the first body text that takes it, on the first page that has one; counts refusals.
std::optional<Split> split_first_text(section::Section& section,
                                      std::map<std::string, int>& refusals) {
    auto listed = section.pages();
    if (!listed) return std::nullopt;
    for (const auto& entry : *listed) {
        auto live = section.editable(entry.space);
        if (!live) {
            // Counted and passed over, so one such page does not stop the search. The prefix keeps
            // the sentence apart from the plain read-only refusal by which the test may excuse a
            // section.
            ++refusals["not editable: " + std::string(live.error().message())];
            continue;
        }
        const active::ActivePage& view = (*live)->page;
        for (const auto& [id, element] : view.document.elements) {
            const auto* text = element.kind.get<Kind::RichText>();
            if (text == nullptr || text->text.empty() || view.titles.contains(id) ||
                !view.parents.contains(id)) {
                // Left out without a count: `refusals` holds only pages that would not open for
                // editing and splits that were turned down.
                continue;
            }
            // The middle, or the end where the middle falls inside a hyperlink.
            for (const std::uint32_t position :
                 {middle_of(text->text),
                  static_cast<std::uint32_t>(edit::utf16_length(text->text))}) {
                auto request = ParagraphSplit::create(id, position, "Quillmere Test");
                EXPECT_TRUE(request.has_value()) << request.error();
                if (!request) return std::nullopt;
                // A text whose paragraph or container the page does not hold is not one to split.
                const auto up = view.parents.find(id);
                if (up == view.parents.end() || up->second.empty()) continue;
                const auto container = view.parents.find(up->second.front());
                const auto paragraph = view.document.elements.find(up->second.front());
                if (container == view.parents.end() || container->second.empty() ||
                    paragraph == view.document.elements.end()) {
                    continue;
                }
                // Filled by position, so the order must follow the fields of Split. The new text
                // and the new paragraph get their ids here, before the split, so that the reopened
                // file can be searched for them.
                Split made{entry.space, id, fresh_id(), up->second.front(), fresh_id(), {},
                           text->text,  {}, {}};
                made.container = container->second.front();
                const auto* kind = paragraph->second.kind.get<Kind::Paragraph>();
                std::vector<ExGuid> lists;
                if (kind != nullptr) {
                    for (std::size_t i = 0; i < kind->lists.size(); ++i)
                        lists.push_back(fresh_id());
                }
                auto changes = request->changes_as(view, made.new_paragraph, made.content, lists);
                if (!changes) {
                    // Counted per position, not per text: a text refused at both its middle and
                    // its end adds two, and the search goes on to the next element.
                    ++refusals[std::string(changes.error().message())];
                    continue;
                }
                // `position` counts UTF-16 units but substr counts bytes, so it has to be
                // converted. For "éab" the middle is 1 unit and the cut is 2 bytes, giving "é" and
                // "ab".
                const std::size_t cut = *edit::byte_offset(text->text, position);
                made.left = text->text.substr(0, cut);
                made.right = text->text.substr(cut);
                // The section changes here, so the function returns straight after: one split for
                // each section, and `view` is not read again.
                auto applied = section.apply_changes(entry.space, {}, std::move(*changes));
                EXPECT_TRUE(applied.has_value()) << applied.error();
                if (!applied) return std::nullopt;
                return made;
            }
        }
    }
    return std::nullopt;
}

// Seals what `section` applied and commits it to a copy of `bytes`, checked.
std::optional<std::vector<std::uint8_t>> committed(section::Section& section,
                                                   const std::vector<std::uint8_t>& bytes) {
    // Two layers: the outer one may hold an error, the inner one may be empty. Both give the
    // caller nullopt, and the caller's own ASSERT turns the empty case into a failure.
    auto transaction = section.seal_as({});
    EXPECT_TRUE(transaction.has_value()) << transaction.error();
    if (!transaction || !transaction->has_value()) return std::nullopt;
    // `bytes` must be those `section` was opened from, since the transaction goes onto a copy of
    // them. After the join the test therefore passes the split bytes, not the fixture's.
    auto on_disk = testing::commit_to_copy(bytes, **transaction);
    EXPECT_TRUE(on_disk.has_value()) << on_disk.error();
    if (!on_disk) return std::nullopt;
    auto valid = write::check(*on_disk);
    // A failed check is recorded but the bytes are still returned, so the read-back runs as well.
    EXPECT_TRUE(valid.has_value()) << valid.error();
    return std::move(*on_disk);
}

std::vector<ExGuid> children_of(const document::Revision& revision, const ExGuid& id) {
    const auto* element = base::testing::found(revision.elements, id, "element");
    // An absent element gives an empty list. A check that some child is gone would pass on that,
    // so it needs another beside it that a child is present.
    if (element == nullptr) return {};
    return {element->children.begin(), element->children.end()};
}

TEST(RewriteRealFiles, SplitThenJoinSurvivesSealCommitAndReopen) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const create::EditTime clock(EDIT_FILETIME);
    std::size_t edited_sections = 0;
    std::map<std::string, int> refusals;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        // Declared before the section opened on it, so it is destroyed after it; the two reopened
        // copies below keep the same order with arenas of their own.
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        // Read before the split, because split_first_text alters this same section. A page that
        // cannot be read is left out and is not compared at the end.
        std::map<ExGuid, page::Page> before;
        auto listed = section->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        for (const auto& entry : *listed) {
            if (auto page = section->page(entry.space)) before.emplace(entry.space, *page);
        }
        std::map<std::string, int> here;
        auto split = split_first_text(*section, here);
        for (const auto& [sentence, count] : here) refusals[sentence] += count;
        if (!split) {
            // A section is passed over only when it holds nothing a split may take: no pages,
            // or body texts that are all read-only (the date and time under a page's title).
            const std::string read_only = "This page or its content is read-only";
            if (listed->empty()) {
                std::cout << path.filename().string() << ": nothing split, it lists no pages\n";
            } else if (here.size() == 1 && here.contains(read_only)) {
                std::cout << path.filename().string()
                          << ": nothing split, every body text is read-only (" << here[read_only]
                          << " refusal(s))\n";
            } else {
                // Reached also when pages are listed but `here` is empty, so a section with pages
                // and no text to try is a failure, as is one with some other refusal beside the
                // read-only one.
                ADD_FAILURE() << path.filename().string() << ": no body text took a split";
            }
            continue;
        }
        ++edited_sections;

        // The split read back: two paragraphs, the new one right after the old.
        auto split_bytes = committed(*section, bytes);
        ASSERT_TRUE(split_bytes.has_value());
        section::Arena split_arena;
        auto reopened = section::Section::open(split_arena, *split_bytes);
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        {
            auto revision = reopened->document_revision(split->space);
            ASSERT_TRUE(revision.has_value()) << revision.error();
            EXPECT_EQ(testing::text_in(*revision, split->text),
                      split->left);
            EXPECT_EQ(testing::text_in(*revision, split->content),
                      split->right);
            const auto listing = children_of(*revision, split->container);
            const auto at = std::ranges::find(listing, split->paragraph);
            // Both asserts have to come before the dereference: the first shows the paragraph is
            // listed, the second that something follows it.
            ASSERT_NE(at, listing.end());
            ASSERT_NE(at + 1, listing.end());
            EXPECT_EQ(*(at + 1), split->new_paragraph);
            EXPECT_TRUE(reopened->page(split->space).has_value());
        }

        // The join on the reopened copy gives the one paragraph back.
        {
            auto live = reopened->editable(split->space);
            ASSERT_TRUE(live.has_value()) << live.error();
            // The earlier text goes first: it takes in the other's characters and keeps its id,
            // which the checks after the join rely on.
            auto request = ParagraphJoin::create(split->text, split->content, "Quillmere Test");
            ASSERT_TRUE(request.has_value()) << request.error();
            auto changes = request->changes((*live)->page);
            ASSERT_TRUE(changes.has_value()) << changes.error();
            auto applied = reopened->apply_changes(split->space, {}, std::move(*changes));
            ASSERT_TRUE(applied.has_value()) << applied.error();
        }
        auto joined_bytes = committed(*reopened, *split_bytes);
        ASSERT_TRUE(joined_bytes.has_value());
        section::Arena joined_arena;
        auto joined = section::Section::open(joined_arena, *joined_bytes);
        ASSERT_TRUE(joined.has_value()) << joined.error();
        auto revision = joined->document_revision(split->space);
        ASSERT_TRUE(revision.has_value()) << revision.error();
        EXPECT_EQ(testing::text_in(*revision, split->text),
                  split->whole);
        const auto listing = children_of(*revision, split->container);
        EXPECT_NE(std::ranges::find(listing, split->paragraph), listing.end());
        EXPECT_EQ(std::ranges::find(listing, split->new_paragraph), listing.end());
        EXPECT_TRUE(joined->page(split->space).has_value());
        auto relisted = joined->pages();
        ASSERT_TRUE(relisted.has_value());
        for (const auto& entry : *relisted) {
            // The edited page is left out because two edits have passed over it. The others are
            // compared by value with what was read before the first edit; a page unread at that
            // time has nothing to compare with.
            if (entry.space == split->space || !before.contains(entry.space)) continue;
            auto other = joined->page(entry.space);
            ASSERT_TRUE(other.has_value()) << other.error();
            EXPECT_EQ(*other, before.at(entry.space));
        }
    }
    std::cout << edited_sections << " of " << testing::open_sections().size()
              << " sections split and joined\n";
    for (const auto& [sentence, count] : refusals) {
        std::cout << "refused " << count << " time(s): " << sentence << "\n";
    }
    // With no sections to open, or none that took a split, the loop could pass without testing
    // anything; this makes that a failure.
    EXPECT_GT(edited_sections, 0u);
}

}  // namespace
}  // namespace onestore::paragraph
