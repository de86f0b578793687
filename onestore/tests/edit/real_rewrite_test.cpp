// Text rewrites on copies of every real section that opens: the title and a body paragraph of the
// first page with text are rewritten, applied, sealed, committed and read back.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/lookup.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/edit/rewrite.hpp"
#include "onestore/formatting/formatted.hpp"
#include "onestore/insertion/insertion.hpp"
#include "onestore/outline/outline_edit.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/tree/tree_edit.hpp"
#include "onestore/write/stamps.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::edit {
namespace {

using document::Kind;

constexpr std::uint64_t EDIT_FILETIME = 133'500'000'000'000'000;
const std::string NEW_TITLE = "Quillmere title";
const std::string APPENDED = " (edited)";

// The end of the last run is the length of the text in UTF-16 units, because the runs cover the
// text without gaps. The element must be rich text with at least one run.
std::uint32_t length_of(const document::Element& element) {
    return element.kind.get<Kind::RichText>()->runs.back().end;
}

// What one page is expected to hold after its edits. It is filled while the edits are applied and
// read against the reopened file, so it has to own its ids and strings and must not refer to the
// live view.
struct Edited {
    ExGuid space;
    // Text object to the text it must read.
    std::map<ExGuid, std::string> texts;
    std::string title;
    // Outline (or paragraph) to the children it must list.
    std::map<ExGuid, std::vector<ExGuid>> children;
    std::optional<ExGuid> collapsed;
    std::optional<ExGuid> moved;
    // A text made bold from its start to `bold_end` (UTF-16), and the bold of the runs that
    // begin at or after it, by byte offset, which must not change.
    std::optional<ExGuid> bold;
    std::uint32_t bold_end = 0;
    std::map<std::size_t, std::optional<bool>> bold_after;
    std::string bold_over;
};

// Run texts are views of the element's text: their byte offsets in it.
std::size_t offset_in(const std::string& text, std::string_view run) {
    return static_cast<std::size_t>(run.data() - text.data());
}

// When no GUID can be made, the test is marked as failed but goes on with a default one, so the
// caller always gets an id to use.
ExGuid fresh_id() {
    auto guid = write::fresh_guid();
    EXPECT_TRUE(guid.has_value());
    return ExGuid{guid.value_or(revisions::Guid{}), 1};
}

// Returns a copy of the list, because later edits change the element it comes from. A missing
// element gives an empty list.
std::vector<ExGuid> children_of(const active::ActivePage& view, const ExGuid& id) {
    const auto* element = base::testing::found(view.document.elements, id, "element");
    if (element == nullptr) return {};
    return {element->children.begin(), element->children.end()};
}

// Paragraphs inserted at the end of the outline holding `text` and before its paragraph, a new
// outline placed on the page and then moved, and the paragraph collapsed.
void structure_edits(section::Section& section, const ExGuid& space, const ExGuid& text,
                     Edited& edited) {
    auto live = section.editable(space);
    ASSERT_TRUE(live.has_value()) << live.error();
    // A reference to the live page, so each change set below is worked out against the page as the
    // edits before it left it.
    const active::ActivePage& view = (*live)->page;
    const auto up = view.parents.find(text);
    ASSERT_TRUE(up != view.parents.end() && !up->second.empty())
        << "the rewritten text " << text << " lost its parent";
    // The parent map is climbed twice: from the text to its paragraph, and from the paragraph to
    // the element that holds it. The ids are copied, since applying changes alters the map they
    // are read from.
    const ExGuid paragraph = up->second.front();
    const auto above = view.parents.find(paragraph);
    ASSERT_TRUE(above != view.parents.end() && !above->second.empty())
        << "the paragraph " << paragraph << " has no parent";
    const ExGuid holder = above->second.front();
    ASSERT_FALSE(view.pages.empty()) << "the page space holds no page";
    const ExGuid page = view.pages.front();
    // Applies one change set at once, so the next one can build on it. A failed ASSERT in here
    // leaves only the lambda: the failure is recorded and the remaining edits are still tried.
    const auto apply = [&](std::expected<ChangeSet, store::Error> changes) {
        ASSERT_TRUE(changes.has_value()) << changes.error();
        auto applied = section.apply_changes(space, {}, std::move(*changes));
        ASSERT_TRUE(applied.has_value()) << applied.error();
    };
    // The text object of each inserted paragraph.
    std::map<ExGuid, ExGuid> text_of;
    // The ids are chosen here and not by the insertion, so that later steps and the checks can
    // name the new elements. For a plain paragraph, inserted and new_paragraph are the same id;
    // for a new outline, inserted is the outline and new_paragraph the paragraph inside it.
    const auto insert = [&](const ExGuid& parent, const insertion::InsertionAnchor& anchor,
                            const std::string& words, const ExGuid& inserted,
                            const ExGuid& new_paragraph) {
        auto made = insertion::Insertion::create(parent, anchor, words, "Quillmere Test");
        ASSERT_TRUE(made.has_value()) << made.error();
        const ExGuid content = fresh_id();
        apply(made->changes_as(view, new_paragraph, content, inserted));
        edited.texts.emplace(content, words);
        text_of.emplace(new_paragraph, content);
    };

    // Bold over the first two runs of a body paragraph that has two, else over all the runs of
    // the rewritten text, unless it holds content formatting leaves alone.
    const auto make_bold = [&](const ExGuid& target, std::uint32_t end) {
        const auto* element = base::testing::found(view.document.elements, target, "text");
        const auto* rich = element ? element->kind.get<Kind::RichText>() : nullptr;
        if (rich == nullptr) return false;
        // end counts UTF-16 units while the run positions are byte offsets, so it is converted
        // before the two are compared. In a text that starts with a two-byte character, an end of
        // 1 becomes byte 2.
        const auto cut = edit::byte_offset(rich->text, end);
        auto runs = view.document.text_runs(target);
        if (!cut || !runs) return false;
        // Collected before the change is applied, while the run views still match the text. Only
        // runs that begin at or after the cut are kept, as the ones before it are about to change.
        std::map<std::size_t, std::optional<bool>> after;
        for (const auto& run : *runs) {
            const std::size_t at = offset_in(rich->text, run.text);
            if (at >= *cut) after.emplace(at, run.format.bold);
        }
        auto bold = formatting::formatted(
            view, target, 0, end,
            std::vector{formatting::TextAttribute{formatting::TextAttribute::Bold{true}}}, {},
            false);
        // A refusal is allowed here: it is printed, nothing is applied, and the caller can try
        // another paragraph.
        if (!bold) {
            std::cout << "bold refused: " << bold.error() << "\n";
            return false;
        }
        apply(std::move(bold));
        edited.bold = target;
        edited.bold_end = end;
        edited.bold_after = std::move(after);
        return true;
    };
    bool two_runs = false;
    for (const auto& [id, element] : view.document.elements) {
        const auto* rich = element.kind.get<Kind::RichText>();
        // Skips boilerplate, titles, texts without a parent and texts that may not be edited, and
        // asks for two runs so that the bold crosses a run boundary.
        if (rich == nullptr || rich->boilerplate || rich->runs.size() < 2 ||
            view.titles.contains(id) || !view.parents.contains(id) ||
            !check_editable(view.document.elements, view.parents, view.pages, id)) {
            continue;
        }
        // The end of the second run makes the range cover exactly two runs: with runs 0 to 3 and 3
        // to 7, units 0 to 7 become bold. On success the loop has to stop, because the change
        // alters the map being iterated; a false result has applied nothing, so going on is fine.
        if (make_bold(id, rich->runs[1].end)) {
            two_runs = true;
            edited.bold_over = "over two runs";
            break;
        }
    }
    const auto* rewritten = base::testing::found(view.document.elements, text, "rewritten text");
    if (!two_runs && rewritten != nullptr && make_bold(text, length_of(*rewritten))) {
        edited.bold_over =
            "over all the runs of the rewritten text (no paragraph with two runs took it)";
    }

    // A model of the child list, changed by hand in step with each edit. With P as the only child,
    // L added at the end and B added before P, it goes from P to P L, then B P L, then P L B after
    // the move, and ends as P B after the delete.
    std::vector<ExGuid> listed = children_of(view, holder);
    const ExGuid last = fresh_id();
    insert(holder, {insertion::InsertionAnchor::End{}}, "Added at the end", last, last);
    listed.push_back(last);
    const ExGuid before = fresh_id();
    insert(holder, {insertion::InsertionAnchor::Before{paragraph}}, "Added before", before, before);
    listed.insert(std::ranges::find(listed, paragraph), before);
    // The paragraph added before moves to the end; the one added at the end is deleted.
    auto moved = tree::TreeEdit::create(before, {tree::TreeTarget::Move{holder, std::nullopt}},
                                        "Quillmere Test");
    ASSERT_TRUE(moved.has_value()) << moved.error();
    apply(moved->changes(view));
    std::erase(listed, before);
    listed.push_back(before);
    auto deleted = tree::TreeEdit::create(last, {tree::TreeTarget::Delete{}}, "Quillmere Test");
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    apply(deleted->changes(view));
    std::erase(listed, last);
    // The deleted paragraph takes its text with it, so that text must no longer be expected in the
    // reopened file.
    edited.texts.erase(text_of.at(last));
    edited.children.insert_or_assign(holder, listed);

    // Placed at 300, 400 and then moved to 320, 420. The two positions differ so that the final
    // check can only pass if the move was kept too.
    const ExGuid new_outline = fresh_id();
    insert(page, {insertion::InsertionAnchor::NewOutline{300, 400}}, "A new outline", new_outline,
           fresh_id());
    apply(
        outline::OutlineEdit{outline::OutlineEdit::Position{320, 420}}.changes(view, new_outline));
    edited.moved = new_outline;
    // Comes after the list edits, which still used this paragraph as the anchor for an insertion.
    apply(outline::OutlineEdit{outline::OutlineEdit::Collapsed{true}}.changes(view, paragraph));
    edited.collapsed = paragraph;
}

// The first page of `section` whose title (when it has one) and a body text take a rewrite; the
// edits are applied. Every refusal met on the way is counted in `refusals`.
std::optional<Edited> edit_first_page(section::Section& section,
                                      std::map<std::string, int>& refusals) {
    // Gives nothing when the pages cannot be listed, when a change set that was built could not be
    // applied, or when no page takes a rewrite. Only the second of these fails the test by itself.
    auto listed = section.pages();
    if (!listed) return std::nullopt;
    for (const auto& entry : *listed) {
        auto live = section.editable(entry.space);
        if (!live) {
            ++refusals["not editable: " + std::string(live.error().message())];
            continue;
        }
        const active::ActivePage& view = (*live)->page;
        // Starts afresh for each page, so nothing is carried over from a page that took no
        // rewrite.
        Edited edited;
        edited.space = entry.space;
        // Applied when built: true; refused, and counted: false; none when applying failed.
        const auto take =
            [&](std::expected<ChangeSet, store::Error> changes) -> std::optional<bool> {
            // The message serves as the key, so equal refusals from different pages and sections
            // add up in the summary printed at the end.
            if (!changes) {
                ++refusals[std::string(changes.error().message())];
                return false;
            }
            auto applied = section.apply_changes(entry.space, {}, std::move(*changes));
            EXPECT_TRUE(applied.has_value()) << applied.error();
            if (!applied) return std::nullopt;
            return true;
        };
        bool titled = false;
        // Ids are copied out: applying a change set changes the view they come from.
        const std::vector<ExGuid> title_ids(view.titles.begin(), view.titles.end());
        // A page can list several title ids. The first that is rich text, has a parent and accepts
        // the rewrite is used, and a refused one only moves the search on to the next.
        for (const ExGuid id : title_ids) {
            if (!view.parents.contains(id)) continue;
            const auto held = view.document.elements.find(id);
            if (held == view.document.elements.end()) continue;
            const auto& element = held->second;
            if (!element.kind.is<Kind::RichText>()) continue;
            // Replaces the range from 0 to the end, that is the whole title.
            const auto taken = take(rewrite(view, id, 0, length_of(element), NEW_TITLE, false));
            if (!taken) return std::nullopt;
            if (!*taken) continue;
            edited.texts.emplace(id, NEW_TITLE);
            titled = true;
            break;
        }
        std::vector<ExGuid> ids;
        for (const auto& held : view.document.elements) ids.push_back(held.first);
        for (const ExGuid id : ids) {
            const auto held = view.document.elements.find(id);
            if (held == view.document.elements.end()) continue;
            const auto& element = held->second;
            const auto* text = element.kind.get<Kind::RichText>();
            if (text == nullptr || text->boilerplate || text->text.empty() ||
                view.titles.contains(id) || !view.parents.contains(id)) {
                continue;
            }
            // Copied before the rewrite, because the element's text changes once the change set is
            // applied.
            const std::string expected = text->text + APPENDED;
            const std::uint32_t end = length_of(element);
            // Start and end are the same, so nothing is replaced and the words are inserted at the
            // end: "abc" has an end of 3 and becomes "abc (edited)".
            const auto taken = take(rewrite(view, id, end, end, APPENDED, false));
            if (!taken) return std::nullopt;
            if (!*taken) continue;
            edited.texts.emplace(id, expected);
            // Runs after the rewrite, so the structure edits start from a page that already
            // carries a change.
            structure_edits(section, entry.space, id, edited);
            break;
        }
        // A page is also accepted when only its title took a rewrite; it then has no structure
        // edits to check, and the optional fields stay empty.
        if (edited.texts.empty()) continue;
        // Read after all edits. When no title was rewritten, the name the live page now gives is
        // what the reopened file must show, or an empty string when it gives none.
        auto name = view.title({}, std::nullopt);
        EXPECT_TRUE(name.has_value());
        edited.title = titled ? NEW_TITLE : (name && *name ? (*name)->text : std::string());
        return edited;
    }
    return std::nullopt;
}

TEST(RewriteRealFiles, TitleAndBodyRewritesSurviveSealCommitAndReopen) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const create::EditTime clock(EDIT_FILETIME);
    std::size_t edited_sections = 0;
    std::map<std::string, int> refusals;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        // Pages as they read before any edit, kept to show later that the others were left alone.
        // A page that cannot be read is left out, and the comparison at the end then skips it.
        std::map<ExGuid, page::Page> before;
        auto listed = section->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        for (const auto& entry : *listed) {
            if (auto page = section->page(entry.space)) before.emplace(entry.space, *page);
        }

        auto edited = edit_first_page(*section, refusals);
        // A section where nothing could be edited is reported and passed over; it does not fail
        // the test.
        if (!edited) {
            std::cout << path.filename().string() << ": " << listed->size()
                      << " page(s), none with body text\n";
            continue;
        }
        ++edited_sections;
        auto transaction = section->seal_as({});
        ASSERT_TRUE(transaction.has_value()) << transaction.error();
        // Sealing can succeed with no transaction to write, so both layers are checked. After the
        // edits above there has to be one.
        ASSERT_TRUE(transaction->has_value());
        auto on_disk = testing::commit_to_copy(bytes, **transaction);
        ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
        // EXPECT and not ASSERT, so a file that fails this check is still reopened and the
        // differences are reported as well.
        auto valid = write::check(*on_disk);
        EXPECT_TRUE(valid.has_value()) << valid.error();

        // The reopened section gets an arena of its own, apart from the one the edits were made
        // in, and is parsed from the committed bytes alone.
        section::Arena reopened_arena;
        auto reopened = section::Section::open(reopened_arena, *on_disk);
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        auto revision = reopened->document_revision(edited->space);
        ASSERT_TRUE(revision.has_value()) << revision.error();
        // Covers the rewritten title and body together with the inserted paragraphs that were not
        // deleted.
        for (const auto& [id, text] : edited->texts) {
            EXPECT_EQ(testing::text_in(*revision, id), text) << id;
        }
        for (const auto& [id, children] : edited->children) {
            const auto* element = base::testing::found(revision->elements, id, "container");
            if (element == nullptr) continue;
            // Compares order as well as membership, so a paragraph moved to the wrong place fails.
            EXPECT_EQ(std::vector<ExGuid>(element->children.begin(), element->children.end()),
                      children);
        }
        if (edited->bold) {
            std::cout << path.filename().string() << ": bold " << edited->bold_over << "\n";
            const auto whole = testing::text_in(*revision, *edited->bold);
            const auto cut = byte_offset(whole, edited->bold_end);
            ASSERT_TRUE(cut.has_value());
            auto runs = revision->text_runs(*edited->bold);
            ASSERT_TRUE(runs.has_value()) << runs.error();
            for (const auto& run : *runs) {
                const std::size_t at = offset_in(whole, run.text);
                if (at < *cut) {
                    EXPECT_EQ(run.format.bold, std::optional<bool>(true)) << "run at " << at;
                } else if (edited->bold_after.contains(at)) {
                    EXPECT_EQ(run.format.bold, edited->bold_after.at(at)) << "run at " << at;
                }
            }
        }
        // The lookup is made only when an outline was moved, since reading an empty optional is
        // not allowed. A page where only the title changed has none.
        if (const auto* moved = edited->moved ? base::testing::found(revision->elements,
                                                                     *edited->moved, "outline")
                                              : nullptr) {
            EXPECT_EQ(moved->layout->x, 320.0f);
            EXPECT_EQ(moved->layout->y, 420.0f);
        }
        if (edited->collapsed) {
            const auto* held =
                base::testing::found(revision->elements, *edited->collapsed, "paragraph");
            const auto* paragraph = held ? held->kind.get<Kind::Paragraph>() : nullptr;
            ASSERT_NE(paragraph, nullptr);
            // The edit was given as true and is stored as the number 1.
            EXPECT_EQ(paragraph->collapse_state, std::optional<std::uint8_t>(1));
        }
        auto page = reopened->page(edited->space);
        ASSERT_TRUE(page.has_value()) << page.error();
        // The title is checked in two places, on the page itself and, below, in the section's list
        // of pages, as both have to follow the edit.
        EXPECT_EQ(page->title, edited->title);
        auto relisted = reopened->pages();
        ASSERT_TRUE(relisted.has_value());
        for (const auto& entry : *relisted) {
            if (entry.space == edited->space) {
                EXPECT_EQ(entry.title, edited->title);
                continue;
            }
            if (!before.contains(entry.space)) continue;
            auto other = reopened->page(entry.space);
            ASSERT_TRUE(other.has_value()) << other.error();
            // Editing one page must leave every other page that could be read before exactly as it
            // was.
            EXPECT_EQ(*other, before.at(entry.space));
        }
    }
    std::cout << edited_sections << " of " << testing::open_sections().size()
              << " sections edited\n";
    for (const auto& [sentence, count] : refusals) {
        std::cout << "refused " << count << " time(s): " << sentence << "\n";
    }
    // Sections without an edit are skipped above, so without this check the test would pass when
    // nothing was edited at all.
    EXPECT_GT(edited_sections, 0u);
}

}  // namespace
}  // namespace onestore::edit
