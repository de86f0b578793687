/*
 * Checks how the local side of a page is kept when a merge cannot put it into the page itself: as
 * a conflict page under a page that still stands, folded into an earlier conflict page, made again
 * in the list after a deletion, or appended at the end. The tests open the same section bytes
 * several times, as target and source, change a page value in memory and make the call. The calls
 * apply their edit to the target and also return it, so both the returned operations and the
 * target's lists are compared. The later tests do the same with the pages of real sections, up to
 * sealing, committing and reopening the result.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/merge/conflict.hpp"
#include "notebook/merge/index.hpp"
#include "notebook/now.hpp"
#include "notebook/tests/support/page_texts.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/write/verify.hpp"

namespace notebook::merge {
namespace {

using onestore::op::Op;
using onestore::op::SectionOp;
using onestore::page::Page;
using onestore::section::Arena;
using onestore::section::Section;

// One time for the whole run, handed to the calls under test. The returned edit must carry exactly
// this value, which shows that the time is passed through and not taken again inside.
const std::uint64_t AT = notebook::now();

// The same number gives the same identity, so a test can name an element again without carrying it
// along. Numbers in one test must differ where the identities must, and the tests count on none of
// them occurring in the real files.
ExGuid numbered(std::uint8_t n) {
    ExGuid id;
    id.guid[0] = 0xA0;
    id.guid[1] = n;
    id.n = 1;
    return id;
}

// The expected page is the anchor itself when a series starts there, otherwise the next page after
// it where one starts. A start is a page whose series differs from that of the page before it, and
// the first page is one too. Anchor 1 shares its series with page 0, page 2 does as well, and page
// 3 has another, so the answer is 3. Page 6 has no entry while page 5 has one, so 6 counts as a
// start; 7 follows 6 with no entry either, so nothing is left and the answer is none.
TEST(ConflictPages, StartingNeverSplitsASeries) {
    Order order;
    for (std::uint8_t n = 0; n < 8; ++n) order.push_back({numbered(n), 1});
    // Pages 0-2 in one series, 3-4 in a second, 5 in a third; 6 and 7 without
    // one.
    SeriesMap series;
    for (std::uint8_t n = 0; n < 6; ++n) {
        series[numbered(n)] = numbered(n < 3 ? 100 : n < 5 ? 101 : 102);
    }
    // The order and the map are held by pointer so that a case can pass no map at all. Without a
    // map no two pages differ in series, which leaves the first page as the only start.
    struct Case {
        std::string name;
        const Order* order;
        const SeriesMap* series;
        std::optional<ExGuid> anchor;
        std::optional<ExGuid> expected;
    };
    const Order empty;
    const std::vector<Case> cases = {
        {"no anchor", &order, &series, std::nullopt, std::nullopt},
        {"an anchor off the list", &order, &series, numbered(50), std::nullopt},
        {"an empty list", &empty, &series, numbered(0), std::nullopt},
        {"the first page", &order, &series, numbered(0), numbered(0)},
        {"inside a series: the next series", &order, &series, numbered(1), numbered(3)},
        {"a series start", &order, &series, numbered(3), numbered(3)},
        {"the last of a series", &order, &series, numbered(4), numbered(5)},
        {"a series after one without entries", &order, &series, numbered(6), numbered(6)},
        {"pages without entries to the end", &order, &series, numbered(7), std::nullopt},
        {"no series map, the first page", &order, nullptr, numbered(0), numbered(0)},
        {"no series map, a later page", &order, nullptr, numbered(4), std::nullopt},
    };
    // Each case only reads the shared order and map, so the cases do not depend on their sequence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(starting(*c.order, c.series, c.anchor), c.expected);
    }
}

using notebook::testing::texts;

// None means that the page has no such text, which differs from a text that is there and empty.
// The test of recreated pages uses this to ask whether an identity occurs at all.
std::optional<std::string> text_of(const Page& page, const ExGuid& id) {
    for (const auto& [text, content] : texts(page)) {
        if (text == id) return content;
    }
    return std::nullopt;
}

// Looks at the page's own objects only. Unsupported content inside an outline's paragraph is not
// found here.
bool holds_unsupported(const Page& page) {
    return std::ranges::any_of(page.objects, [](const auto& object) {
        return std::holds_alternative<onestore::page::Unsupported>(object.value);
    });
}

bool holds_title(const Page& page) {
    return std::ranges::any_of(page.objects, [](const auto& object) {
        return std::holds_alternative<onestore::page::Title>(object.value);
    });
}

// An unsupported object at page level is left out of a copy and the copy still succeeds. That
// makes it the counterpart of unsupported content inside a paragraph, which makes the copy fail.
onestore::page::PageObject unsupported_object() {
    onestore::page::Unsupported object;
    object.id = numbered(77);
    object.jcid = 0x00060099;
    return {object};
}

// The first outline of the page; the tests' pages have one.
onestore::page::Outline& first_outline(Page& page) {
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<onestore::page::Outline>(&object.value)) return *outline;
    }
    // The failure is recorded without ending the test, so a reference still has to be returned.
    // The static outline outlives the call and serves for that.
    ADD_FAILURE() << "the page has an outline";
    static onestore::page::Outline none;
    return none;
}

// Content outside the page model, which no page copy carries.
void make_uncopyable(Page& page) {
    // The place decides the outcome: here the content replaces that of the first paragraph, and
    // the copy is refused with an error instead of leaving it out. A first outline without
    // paragraphs leaves the page as it was, and a test built on it would then see no refusal.
    auto& outline = first_outline(page);
    if (outline.paragraphs.empty()) return;
    onestore::page::Unsupported content;
    content.id = numbered(78);
    content.jcid = 0x00060098;
    outline.paragraphs.front().content.value = content;
}

// Returns a reference into the operation, so the edit that holds it must stay alive while the
// result is used. An operation of another kind throws from std::get and so fails the test.
const SectionOp& section_op(const Op& op) {
    return std::get<Op::Section>(op.value).op;
}

// The first page of `section` with a title object and at least `count` texts of its own.
std::optional<std::pair<ExGuid, Page>> titled_page(Section& section, std::size_t count) {
    // Pages that cannot be read are passed over like those that do not fit. None comes back when
    // the list itself cannot be read or no page qualifies, and callers assert on that before going
    // on.
    auto listing = section.pages();
    if (!listing) return std::nullopt;
    for (const auto& entry : *listing) {
        auto read = section.page(entry.space);
        if (read && texts(*read).size() >= count && holds_title(*read)) {
            return std::pair{entry.space, std::move(*read)};
        }
    }
    return std::nullopt;
}

// While the page still stands in the target, its local side must come back as a single Conflict
// operation. The cases vary what was touched, what the page holds and which page space is asked
// for. The checks after the call are the same for all of them, so an added case must satisfy every
// one.
TEST(ConflictPages, APageStillThereGetsAConflictPageOffTheList) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto probe = Section::open(arena, bytes);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    // A page with at least three texts of its own.
    auto found = titled_page(*probe, 3);
    ASSERT_TRUE(found.has_value());
    const std::optional<ExGuid> id = found->first;
    Page local = std::move(found->second);
    const auto local_texts = texts(local);
    // Stands for an element that was touched and has since left the page. It must drop out of the
    // marked objects without making the call fail.
    const ExGuid gone = numbered(99);

    struct Case {
        std::string name;
        std::function<void(Page&)> change;
        // A set, so the order in which a case lists the identities has no effect. The first case
        // names text 2 before text 0, and the expected objects still follow identity order.
        std::set<ExGuid> touched;
        // The page space asked for, as a merge names its conflict pages.
        std::optional<onestore::revisions::Guid> space;
    };
    const std::vector<Case> cases = {
        {"touched elements, one of them no longer on the page",
         [](Page&) {},
         {local_texts[2].first, local_texts[0].first, gone},
         std::nullopt},
        {"nothing touched is left", [](Page&) {}, {gone}, std::nullopt},
        {"an unsupported page object stays behind",
         [](Page& page) { page.objects.push_back(unsupported_object()); },
         {local_texts[1].first},
         std::nullopt},
        {"in the page space asked for", [](Page&) {}, {local_texts[0].first}, numbered(42).guid},
        {"outline groups are dropped, their text kept",
         [](Page& page) {
             // Grouping the first paragraph gives the copy something to drop. The shared check for
             // an empty group list would pass without this case even if groups were carried over.
             auto& outline = first_outline(page);
             outline.grouped = {outline.paragraphs.front().id};
         },
         {local_texts[0].first},
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case gets its own sections because the call changes its target. A conflict page
        // left by one case would break the count of one in the next.
        auto target = Section::open(arena, bytes);
        auto source = Section::open(arena, bytes);
        ASSERT_TRUE(target.has_value() && source.has_value());
        const auto listed_before = target->pages().value();
        Page page = local;
        c.change(page);

        // No skip set is passed, as the page is still in the target and no place in the list has
        // to be found.
        auto edit =
            conflict_page(*target, *source, nullptr, *id, page, "Ada", c.touched, AT, c.space);
        ASSERT_TRUE(edit.has_value()) << edit.error();
        EXPECT_EQ(edit->at, AT);
        ASSERT_EQ(edit->ops.size(), 1U);
        const auto* conflict = std::get_if<SectionOp::Conflict>(&section_op(edit->ops[0]).value);
        ASSERT_NE(conflict, nullptr);
        EXPECT_EQ(conflict->of, *id);
        EXPECT_EQ(conflict->creation.before, std::nullopt);
        if (c.space) {
            EXPECT_EQ(conflict->creation.guid, *c.space);
        }
        // Compared with the title of the unchanged page, so a case that changes the title would
        // need another expectation.
        EXPECT_EQ(conflict->creation.title, std::optional<std::string>(local.title));
        EXPECT_FALSE(holds_unsupported(conflict->page));
        // The number of texts must stay the same even in the case whose unsupported object is
        // dropped: only that object may be missing.
        EXPECT_EQ(texts(conflict->page).size(), local_texts.size());
        // The outline accessor needs a page it may change, and the one inside the operation is
        // const, so a copy is looked at.
        Page shown = conflict->page;
        EXPECT_TRUE(first_outline(shown).grouped.empty());

        // The touched elements still on the page, in identity order, under their
        // new identities.
        std::vector<ExGuid> kept;
        // Walking the set gives the order in which the marked objects are expected, which lets the
        // loop below pair them by position. With three touched elements of which one is gone, two
        // remain.
        for (const ExGuid& each : c.touched) {
            if (each != gone) kept.push_back(each);
        }
        ASSERT_EQ(conflict->objects.size(), kept.size());
        const Index copied = Index::of(conflict->page);
        const Index original = Index::of(page);
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // Three checks for each pair: the new identity is not used on the original page, it is
            // on the copy, and it holds the text of the element it stands for. The last one also
            // catches marks that are right as a set but in the wrong order.
            EXPECT_FALSE(original.nodes.contains(conflict->objects[i]));
            EXPECT_TRUE(copied.nodes.contains(conflict->objects[i]));
            EXPECT_EQ(text_of(conflict->page, conflict->objects[i]), text_of(page, kept[i]));
        }

        // Off the page list, listed under its page with its author.
        EXPECT_EQ(target->pages().value(), listed_before);
        const auto conflicts = target->conflicts();
        ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
        const auto of =
            std::ranges::find_if(*conflicts, [&](const auto& entry) { return entry.first == *id; });
        ASSERT_NE(of, conflicts->end());
        ASSERT_EQ(of->second.size(), 1U);
        // A new page's space is the GUID of its creation with the number 1. The other tests build
        // the identity the same way to find the page that was made.
        EXPECT_EQ(of->second.front().space, (ExGuid{conflict->creation.guid, 1}));
        EXPECT_EQ(of->second.front().author, "Ada");
    }
}

// Sets the text of the text object `id` of the page's outlines.
void set_text(Page& page, const ExGuid& id, std::string text) {
    // Reaches texts in outlines that are objects of the page, not those inside a title object. An
    // identity that is not found changes nothing and reports nothing. The paragraph is rebuilt
    // from the new words and the format at offset 0 of the old ones.
    for (auto& object : page.objects) {
        auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (auto& paragraph : outline->paragraphs) {
            auto* held = paragraph.content.get_if<onestore::page::TextObject>();
            if (held == nullptr || held->id != id) continue;
            held->text = onestore::page::text::Paragraph::create(
                std::move(text), held->text.format_at(0).value().get());
        }
    }
}

// A second collision on a page folds into the conflict page this side made at the first: the
// earlier one goes, the new one holds the newest page and every earlier text it lacks, marked,
// before the paragraph it copied; when that paragraph is gone nothing is folded.
TEST(ConflictPages, ALaterCollisionFoldsIntoTheEarlierConflictPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto probe = Section::open(arena, bytes);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    auto found = titled_page(*probe, 3);
    ASSERT_TRUE(found.has_value());
    const ExGuid id = found->first;
    const Page local = std::move(found->second);
    // The one paragraph that both collisions touch. The first and the second version of the page
    // are each made from the same local page and differ from it in this text only.
    const ExGuid typed = texts(local)[1].first;
    Page first = local;
    set_text(first, typed, "typed first");

    struct Case {
        std::string name;
        std::function<void(Page&)> change;
        // The texts of the folded page, in order, that the fold marks; none: nothing folds.
        std::optional<std::vector<std::string>> marked;
    };
    const std::vector<Case> cases = {
        {"the newest text holds the earlier one",
         [&](Page& page) { set_text(page, typed, "typed first, then more"); },
         std::vector<std::string>{"typed first, then more"}},
        {"an earlier text the newest lacks is put back before it",
         [&](Page& page) { set_text(page, typed, "typed second"); },
         std::vector<std::string>{"typed first", "typed second"}},
        {"the paragraph it copied is gone",
         [&](Page& page) {
             for (auto& object : page.objects) {
                 auto* outline = std::get_if<onestore::page::Outline>(&object.value);
                 if (outline == nullptr) continue;
                 for (auto& paragraph : outline->paragraphs) {
                     auto* held = paragraph.content.get_if<onestore::page::TextObject>();
                     // Only the identity changes and the words stay. The fold therefore has to
                     // miss the paragraph by its identity, even though an equal text is still on
                     // the page.
                     if (held != nullptr && held->id == typed) held->id = numbered(98);
                 }
             }
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Section::open(arena, bytes);
        auto source = Section::open(arena, bytes);
        ASSERT_TRUE(target.has_value() && source.has_value());
        // The earlier conflict page is made by the real call, so the fold meets a page as the
        // target stores it and not one put together by hand.
        auto made = conflict_page(*target, *source, nullptr, id, first, "Ada", {typed}, AT,
                                  std::nullopt);
        ASSERT_TRUE(made.has_value()) << made.error();
        const auto& conflict = std::get<SectionOp::Conflict>(section_op(made->ops[0]).value);
        const ExGuid space{conflict.creation.guid, 1};
        // Maps each marked element of the copy to the element it was copied from. It needs the
        // page that was copied, here the first version, since the second one may no longer hold
        // the element. With one touched text the map has one entry, and its value is that text's
        // identity.
        const auto copied = origins(first, {typed}, conflict);
        ASSERT_EQ(copied.size(), 1U);
        EXPECT_EQ(copied.begin()->second, typed);
        auto stored = target->page(space);
        ASSERT_TRUE(stored.has_value()) << stored.error();
        const Earlier earlier{space, std::move(*stored), copied};
        const auto conflicts_before = target->conflicts().value();

        Page second = local;
        c.change(second);
        // The result has two layers. The outer one holds an error, the inner one is empty when
        // there is nothing to fold into, which is no error and must leave the target's conflict
        // pages as they were.
        auto folded = fold(*target, id, second, "Ada", {typed}, AT, earlier);
        ASSERT_TRUE(folded.has_value()) << folded.error();
        if (!c.marked) {
            EXPECT_FALSE(folded->has_value());
            EXPECT_EQ(target->conflicts().value(), conflicts_before);
            continue;
        }
        ASSERT_TRUE(folded->has_value());
        // The order counts: the earlier conflict page is deleted first, then the folded one is
        // made. Replaying both leaves one conflict page under the page.
        const auto& ops = (*folded)->edit.ops;
        ASSERT_EQ(ops.size(), 2U);
        EXPECT_EQ(std::get<SectionOp::Delete>(section_op(ops[0]).value).pages,
                  std::vector<ExGuid>{space});
        const auto& now = std::get<SectionOp::Conflict>(section_op(ops[1]).value);
        const ExGuid made_space{now.creation.guid, 1};
        // One conflict page under the page: the folded one.
        const auto conflicts = target->conflicts().value();
        const auto of =
            std::ranges::find_if(conflicts, [&](const auto& entry) { return entry.first == id; });
        ASSERT_NE(of, conflicts.end());
        ASSERT_EQ(of->second.size(), 1U);
        EXPECT_EQ(of->second.front().space, made_space);
        // The marked texts in page order, each copying the typed paragraph.
        auto shown = target->page(made_space);
        ASSERT_TRUE(shown.has_value()) << shown.error();
        std::vector<std::string> marked;
        // Picks the marked texts in page order and not in the order of the marks, because the case
        // is about where the earlier text stands: before the newest one.
        for (const auto& [text, content] : texts(*shown)) {
            if (std::ranges::find(of->second.front().objects, text) !=
                of->second.front().objects.end()) {
                marked.push_back(content);
            }
        }
        EXPECT_EQ(marked, *c.marked);
        // Each marked text beyond the first is an earlier one that was put back. One mark leaves
        // the number of texts as it was on the local page, and two marks make it one higher.
        EXPECT_EQ(texts(*shown).size(), texts(local).size() + c.marked->size() - 1);
        ASSERT_EQ((*folded)->origins.size(), c.marked->size());
        // The put-back text also points to the typed paragraph, not to the copy it came from. A
        // further fold can then find the paragraph from any of the marks.
        for (const auto& [element, origin] : (*folded)->origins) EXPECT_EQ(origin, typed);
    }
}

// A conflict copy of a page without title text, as OneNote leaves untitled pages, goes in like
// one of a titled page: its body whole, and no title text made up for it.
TEST(ConflictPages, AnUntitledPageGetsItsConflictCopy) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto probe = Section::open(arena, bytes);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    auto found = titled_page(*probe, 1);
    ASSERT_TRUE(found.has_value());
    const std::optional<ExGuid> id = found->first;
    Page local = std::move(found->second);
    const auto without_title_objects = [](Page& page) {
        std::erase_if(page.objects, [](const auto& object) {
            return std::holds_alternative<onestore::page::Title>(object.value);
        });
    };
    struct Case {
        std::string name;
        std::function<void(Page&)> change;
        // The title text the copy's title block holds; none: it has no title block.
        std::optional<std::string> title;
    };
    // The first two cases have the same empty page title and still expect different results. A
    // title block without words gives an empty title, while a page without the block gives none,
    // so the copy must look at the block and not just at the title string.
    const std::vector<Case> cases = {
        {"an empty title", [](Page& page) { page.title.clear(); }, ""},
        {"no title block",
         [&](Page& page) {
             page.title.clear();
             without_title_objects(page);
         },
         std::nullopt},
        {"a title of spaces", [](Page& page) { page.title = "   "; }, "   "},
        {"titled", [](Page&) {}, local.title},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Section::open(arena, bytes);
        auto source = Section::open(arena, bytes);
        ASSERT_TRUE(target.has_value() && source.has_value());
        Page page = local;
        c.change(page);
        // Nothing is marked as touched, and the body must arrive whole all the same.
        auto edit = conflict_page(*target, *source, nullptr, *id, page, "Ada", {}, AT, {});
        ASSERT_TRUE(edit.has_value()) << edit.error();
        ASSERT_EQ(edit->ops.size(), 1U);
        const auto* conflict = std::get_if<SectionOp::Conflict>(&section_op(edit->ops[0]).value);
        ASSERT_NE(conflict, nullptr);
        EXPECT_EQ(conflict->creation.title, c.title);

        auto copy = target->page(ExGuid{conflict->creation.guid, 1});
        ASSERT_TRUE(copy.has_value()) << copy.error();
        std::vector<std::string> wanted;
        std::vector<std::string> got;
        // Both lists are compared as sequences, so a text that is lost, repeated or moved fails
        // the case.
        for (const auto& [text, content] : texts(page)) wanted.push_back(content);
        for (const auto& [text, content] : texts(*copy)) got.push_back(content);
        EXPECT_EQ(got, wanted);
        std::vector<std::string> title_texts;
        for (const auto& object : copy->objects) {
            const auto* title = std::get_if<onestore::page::Title>(&object.value);
            if (title == nullptr) continue;
            for (const auto& outline : title->outlines) {
                // The outline that the title names as its date is left out, since its text is no
                // title text and would add an entry to the comparison below.
                if (title->date && outline.id == *title->date) continue;
                for (const auto& p : outline.paragraphs) {
                    if (const auto* t = p.content.get_if<onestore::page::TextObject>()) {
                        title_texts.push_back(t->text.text);
                    }
                }
            }
        }
        if (c.title) {
            EXPECT_EQ(title_texts, std::vector<std::string>{*c.title});
        } else {
            EXPECT_TRUE(title_texts.empty());
        }
    }
}

// Once the target has lost the page, the same call must return an Import into the page list and
// not a Conflict. The place comes from the source's list: the next page there that the target
// still has and that is not in the skip set. That anchor then goes through the series rule, so the
// page may land further on but does not split a series.
TEST(ConflictPages, APageGoneIsRecreatedWhereItStood) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/many-pages.one");
    Arena arena;
    auto probe = Section::open(arena, bytes);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    const auto listing = probe->pages().value();
    ASSERT_GE(listing.size(), 8U);
    const auto at = [&](std::size_t i) { return listing[i].space; };
    const std::size_t last = listing.size() - 1;

    struct Case {
        std::string name;
        std::size_t page;
        // Deleted from the target besides the page.
        std::vector<ExGuid> also_gone;
        // Pages after the lost one that must not serve as its anchor although the target has them.
        // With page 2 in the set, page 1 is placed by page 3.
        std::set<ExGuid> skip;
        // The page the local side placed it before, as the target still has it;
        // none: the end.
        std::optional<ExGuid> anchor;
        // The level the page has in the source, which the recreated page must get back. Where the
        // file has another level, the test sets it in the source first.
        std::uint32_t level;
        std::optional<onestore::revisions::Guid> space;
    };
    const std::vector<Case> cases = {
        {"the next page was moved: the one after it", 1, {}, {at(2)}, at(3), 1, std::nullopt},
        {"the next page is there", 4, {}, {}, at(5), 1, std::nullopt},
        {"the last page goes at the end", last, {}, {}, std::nullopt, 1, std::nullopt},
        {"no later page left in the target",
         last - 2,
         {at(last - 1), at(last)},
         {},
         std::nullopt,
         1,
         std::nullopt},
        {"a subpage keeps its level", 6, {}, {}, at(7), 2, std::nullopt},
        {"in the page space asked for", 4, {}, {}, at(5), 1, numbered(43).guid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Section::open(arena, bytes);
        auto source = Section::open(arena, bytes);
        ASSERT_TRUE(target.has_value() && source.has_value());
        const ExGuid id = at(c.page);
        if (c.level != listing[c.page].level) {
            // Only the source is indented, as the level is to be read from the local side. The
            // target loses the page altogether and has no level to offer.
            const onestore::op::Edit indent{
                notebook::now(),
                {Op{Op::Section{SectionOp{SectionOp::Pages{
                    {onestore::pages::PageEdit::set_level(id, c.level).value()}}}}}}};
            ASSERT_TRUE(onestore::op::apply::apply(*source, "Ada", indent).has_value());
        }
        std::vector<ExGuid> gone = c.also_gone;
        // The page goes together with the case's other deletions in one edit. When pages last - 1
        // and last go as well, no later page is left and the copy belongs at the end.
        gone.push_back(id);
        const onestore::op::Edit deletion{notebook::now(),
                                          {Op{Op::Section{SectionOp{SectionOp::Delete{gone}}}}}};
        ASSERT_TRUE(onestore::op::apply::apply(*target, "Bob", deletion).has_value());
        auto page = source->page(id);
        ASSERT_TRUE(page.has_value()) << page.error();
        page->objects.push_back(unsupported_object());

        // Taken after the deletion and before the call. The call adds its own page to the order,
        // so a later reading would no longer show the list in which the place was chosen.
        const auto order_before = order(*target).value();
        const auto series = target->series().value();
        const auto before = starting(order_before, &series, c.anchor);

        auto edit = conflict_page(*target, *source, &c.skip, id, *page, "Ada", {}, AT, c.space);
        ASSERT_TRUE(edit.has_value()) << edit.error();
        // An imported page comes in at level 1. A deeper level needs a second operation that
        // follows the import, because it names the page that the import makes.
        ASSERT_EQ(edit->ops.size(), c.level >= 2 ? 2U : 1U);
        const auto* imported = std::get_if<SectionOp::Import>(&section_op(edit->ops[0]).value);
        ASSERT_NE(imported, nullptr);
        EXPECT_EQ(imported->creation.before, before);
        EXPECT_FALSE(holds_unsupported(imported->page));
        EXPECT_EQ(texts(imported->page).size(), texts(*page).size());
        // The copy may not reuse any text identity of the page it was made from, while the number
        // of texts has to match.
        EXPECT_TRUE(std::ranges::none_of(texts(imported->page), [&](const auto& text) {
            return text_of(*page, text.first).has_value();
        }));
        const ExGuid made{imported->creation.guid, 1};
        if (c.space) {
            EXPECT_EQ(made, (ExGuid{*c.space, 1}));
        }
        if (c.level >= 2) {
            const auto* leveled = std::get_if<SectionOp::Pages>(&section_op(edit->ops[1]).value);
            ASSERT_NE(leveled, nullptr);
            ASSERT_EQ(leveled->edits.size(), 1U);
            EXPECT_EQ(leveled->edits[0].space, made);
            EXPECT_EQ(leveled->edits[0].level, c.level);
        }

        const auto after = order(*target).value();
        ASSERT_EQ(after.size(), order_before.size() + 1);
        const auto placed =
            std::ranges::find_if(after, [&](const OrderEntry& e) { return e.page == made; });
        ASSERT_NE(placed, after.end());
        EXPECT_EQ(placed->level, c.level);
        if (before) {
            // The new page must stand directly before the chosen one. Without such a page it must
            // be the last entry, so nothing may follow it.
            ASSERT_NE(std::next(placed), after.end());
            EXPECT_EQ(std::next(placed)->page, *before);
        } else {
            EXPECT_EQ(std::next(placed), after.end());
        }
    }
}

// A refusal can come from the copying, before the section is asked, or from the section itself. In
// both cases the target must keep its lists and remain usable without being opened again.
TEST(ConflictPages, AFailureLeavesTheTargetAsItWas) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto probe = Section::open(arena, bytes);
    ASSERT_TRUE(probe.has_value()) << probe.error();
    const auto listing = probe->pages().value();
    ASSERT_FALSE(listing.empty());
    const ExGuid id = listing[0].space;
    const Page local = probe->page(id).value();

    struct Case {
        std::string name;
        std::function<void(Page&)> change;
        // Run on the target first; the page space to ask for, if any.
        std::function<std::optional<onestore::revisions::Guid>(Section&)> prepare;
        // The kind tells the two sources apart: Io for a copy that cannot be made, Rejected for an
        // operation that the section turns down.
        Error::Kind kind;
        // An empty sentence means that the wording is not compared, only the kind.
        std::string sentence;
    };
    const auto nothing = [](Section&) -> std::optional<onestore::revisions::Guid> {
        return std::nullopt;
    };
    const std::vector<Case> cases = {
        {"a copy that cannot be made", make_uncopyable, nothing, Error::Kind::Io,
         "Content outside the page model cannot be copied"},
        {"the section refuses a page space that is taken", [](Page&) {},
         [](Section& target) -> std::optional<onestore::revisions::Guid> {
             // Another page is really created in the target and its GUID handed back. The call
             // then asks for that same GUID as its page space and has to be turned down.
             auto made = onestore::pages::PageCreation::create(std::nullopt, "Made", "Bob");
             EXPECT_TRUE(made.has_value());
             const onestore::op::Edit create{
                 notebook::now(), {Op{Op::Section{SectionOp{SectionOp::Create{*made}}}}}};
             EXPECT_TRUE(onestore::op::apply::apply(target, "Bob", create).has_value());
             return made->guid;
         },
         Error::Kind::Rejected, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto target = Section::open(arena, bytes);
        auto source = Section::open(arena, bytes);
        ASSERT_TRUE(target.has_value() && source.has_value());
        const auto space = c.prepare(*target);
        // Read after the preparation, which may itself add a page. Taken earlier, the list would
        // differ even though the refused call changed nothing.
        const auto pages_before = target->pages().value();
        const auto conflicts_before = target->conflicts().value();
        Page page = local;
        c.change(page);
        auto edit = conflict_page(*target, *source, nullptr, id, page, "Ada", {}, AT, space);
        ASSERT_FALSE(edit.has_value());
        EXPECT_EQ(edit.error().kind(), c.kind) << edit.error();
        if (!c.sentence.empty()) {
            EXPECT_EQ(edit.error().to_string(), c.sentence);
        }
        EXPECT_FALSE(target->needs_reopen());
        EXPECT_EQ(target->pages().value(), pages_before);
        EXPECT_EQ(target->conflicts().value(), conflicts_before);
        // Sealing shows whether any change is pending. It is asked only where the preparation
        // changed nothing, since in the other case the created page is pending and would be
        // sealed.
        if (!space) {
            auto sealed = target->seal_as({});
            ASSERT_TRUE(sealed.has_value()) << sealed.error();
            EXPECT_FALSE(sealed->has_value()) << "nothing was applied";
        }
    }
}

// What keeps the local side when the section refuses its conflict copy: the page made again at
// the end of the page list, whatever stands after the page it copies.
TEST(ConflictPages, ARefusedCopyIsKeptAsAPageAtTheEnd) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/many-pages.one");
    Arena arena;
    auto target = Section::open(arena, bytes);
    auto source = Section::open(arena, bytes);
    ASSERT_TRUE(target.has_value() && source.has_value());
    const auto listing = target->pages().value();
    ASSERT_GE(listing.size(), 2U);
    const ExGuid id = listing[0].space;
    Page page = source->page(id).value();
    page.objects.push_back(unsupported_object());

    // A page space another page took makes the section refuse the copy.
    auto made = onestore::pages::PageCreation::create(std::nullopt, "Made", "Bob").value();
    // Creating the page first takes its space, so the copy asked for below with the same GUID is
    // refused. This puts the target into the state in which the fallback is needed.
    const onestore::op::Edit create{notebook::now(),
                                    {Op{Op::Section{SectionOp{SectionOp::Create{made}}}}}};
    ASSERT_TRUE(onestore::op::apply::apply(*target, "Bob", create).has_value());
    auto refused = conflict_page(*target, *source, nullptr, id, page, "Ada", {}, AT, made.guid);
    ASSERT_FALSE(refused.has_value());
    ASSERT_EQ(refused.error().kind(), Error::Kind::Rejected);

    // Read after the refusal, so the list already includes the page that was created and the
    // fallback must add exactly one more.
    const auto before = order(*target).value();
    // Takes neither a page space nor a place. The space that caused the refusal is not asked for
    // again, and the page goes to the end even though its original is the first in the list.
    auto kept = appended(*target, page, "Ada", AT);
    ASSERT_TRUE(kept.has_value()) << kept.error();
    EXPECT_EQ(kept->at, AT);
    ASSERT_EQ(kept->ops.size(), 1U);
    const auto* imported = std::get_if<SectionOp::Import>(&section_op(kept->ops[0]).value);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->creation.before, std::nullopt);
    EXPECT_EQ(imported->creation.title, std::optional<std::string>(page.title));
    EXPECT_FALSE(holds_unsupported(imported->page));
    const auto after = order(*target).value();
    ASSERT_EQ(after.size(), before.size() + 1);
    // The last entry is the new page at level 1, whatever the level of the page it copies.
    EXPECT_EQ(after.back(), (OrderEntry{ExGuid{imported->creation.guid, 1}, 1}));
    EXPECT_EQ(texts(target->page(after.back().page).value()).size(), texts(page).size());
}

TEST(ConflictPages, ImportIsAFreshCopyOrItsCopysFailure) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = onestore::testing::fixture("sections/long-text.one");
    Arena arena;
    auto section = Section::open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    Page page = section->page(section->pages().value().front().space).value();
    const auto creation =
        onestore::pages::PageCreation::create(std::nullopt, "Kept", "Ada").value();
    // Added before the copy so that the success below also shows that the object is left out. The
    // copy must have exactly one object fewer than the page.
    page.objects.push_back(unsupported_object());

    auto made = import(page, creation);
    ASSERT_TRUE(made.has_value()) << made.error();
    const auto* imported = std::get_if<SectionOp::Import>(&made->value);
    ASSERT_NE(imported, nullptr);
    EXPECT_EQ(imported->creation, creation);
    EXPECT_FALSE(holds_unsupported(imported->page));
    EXPECT_EQ(imported->page.objects.size(), page.objects.size() - 1);
    const Index copied = Index::of(imported->page);
    // Goes through every node of the original, not just the texts, so a kept identity on any
    // indexed element is found.
    for (const auto& [id, node] : Index::of(page).nodes) EXPECT_FALSE(copied.nodes.contains(id));

    // The same page was copied a moment ago, so the refusal can only come from this change. The
    // creation is reused as well, because the copy fails before any section sees it.
    make_uncopyable(page);
    auto refused = import(page, creation);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind(), Error::Kind::Io);
    EXPECT_EQ(refused.error().io_error()->kind, IoKind::InvalidData);
    EXPECT_EQ(refused.error().to_string(), "Content outside the page model cannot be copied");
}

}  // namespace
}  // namespace notebook::merge

namespace notebook::merge {
namespace {

// Whether `error` is one of the two refusals some real pages still meet below the merge: a page
// whose paragraph levels the copy cannot carry, or content the writer cannot make again.
bool refused_below(const Error& error) {
    // Any rejection by the section is accepted, but an Io error only with this exact sentence.
    // Other failures of the copy, including unsupported content in a paragraph, still fail the
    // test.
    if (error.kind() == Error::Kind::Rejected) return true;
    return error.kind() == Error::Kind::Io &&
           error.to_string() == "Outline groups cannot be copied";
}

// Every real section keeps the local side of its first pages both ways: as a conflict page while
// the page stands, and made again where it stood once the other side deleted it. A page that the
// copy or the writer refuses leaves the section untouched, and is named on the output.
constexpr std::size_t PAGES_PER_SECTION = 2;

// The first pages of the section kept both ways, each counted as kept or refused below the merge.
void keep_first_pages(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
                      std::size_t& kept, std::size_t& refused) {
    {
        // The counts go out through references because the ASSERT macros need a function that
        // returns nothing. A failed ASSERT leaves only this function, and the caller goes on with
        // the next section.
        SCOPED_TRACE(path.string());
        Arena arena;
        auto probe = Section::open(arena, bytes);
        ASSERT_TRUE(probe.has_value()) << probe.error();
        const auto listing = probe->pages();
        ASSERT_TRUE(listing.has_value()) << listing.error();
        for (std::size_t n = 0; n < listing->size() && n < PAGES_PER_SECTION; ++n) {
            const ExGuid id = (*listing)[n].space;
            SCOPED_TRACE(id.to_string());
            auto page = probe->page(id);
            // A page that cannot be read counts neither as kept nor as refused, so the two counts
            // may add up to less than the number of pages visited.
            if (!page) continue;
            std::set<ExGuid> touched;
            for (const auto& [text, content] : texts(*page)) touched.insert(text);

            // The probe, only read, holds the local page list.
            auto target = Section::open(arena, bytes);
            // Two targets from the same bytes: one keeps the page and must take a conflict page,
            // the other loses it first and must take it back into the list. The probe is the
            // source for both.
            auto gone = Section::open(arena, bytes);
            ASSERT_TRUE(target.has_value() && gone.has_value());
            const onestore::op::Edit deletion{
                notebook::now(), {Op{Op::Section{SectionOp{SectionOp::Delete{{id}}}}}}};
            ASSERT_TRUE(onestore::op::apply::apply(*gone, "Bob", deletion).has_value());
            const auto gone_listing = gone->pages().value();

            auto copy = conflict_page(*target, *probe, nullptr, id, *page, "Ada", touched, AT,
                                      std::nullopt);
            auto made =
                conflict_page(*gone, *probe, nullptr, id, *page, "Ada", touched, AT, std::nullopt);
            // A page counts as kept only when both ways work. The list that lost one page and got
            // one back must then have its first length again.
            if (copy && made) {
                EXPECT_EQ(gone->pages().value().size(), listing->size());
                ++kept;
                continue;
            }
            // Either way may have failed or both, so each failure is checked and printed by
            // itself, while the page adds only one to the refused count.
            for (const auto* failed : {&copy, &made}) {
                if (*failed) continue;
                EXPECT_TRUE(refused_below(failed->error())) << failed->error();
                std::cout << path.filename().string() << " page " << id << ": " << failed->error()
                          << "\n";
            }
            EXPECT_FALSE(target->needs_reopen() || gone->needs_reopen());
            // Only the target whose call failed must be unchanged. The other one took its copy,
            // and its list is not compared.
            if (!copy) {
                EXPECT_EQ(target->pages().value(), *listing);
            }
            if (!made) {
                EXPECT_EQ(gone->pages().value(), gone_listing);
            }
            ++refused;
        }
    }
}

// The parameter, a path from the instantiation at the end, is all the suite needs, so it adds no
// state of its own.
class ConflictPagesRealFiles : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(ConflictPagesRealFiles, TheFirstPagesOfEverySectionAreKept) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t kept = 0;
    std::size_t refused = 0;
    const auto opened = onestore::testing::open_sections(GetParam());
    // A case without sections to open is skipped with the reason it was given, so that it does not
    // pass as if pages had been checked.
    if (opened.sections.empty()) GTEST_SKIP() << opened.none;
    for (const auto& [path, bytes] : opened.sections) keep_first_pages(path, bytes, kept, refused);
    std::cout << kept << " pages kept both ways, " << refused << " refused below the merge\n";
}

// Of the real sections' first pages as a whole, more are kept than refused: read until the pages
// left could no longer change that.
TEST(ConflictPagesRealFiles, MoreOfTheFirstPagesAreKeptThanRefused) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t kept = 0;
    std::size_t refused = 0;
    const auto& sections = onestore::testing::open_sections();
    for (std::size_t k = 0; k < sections.size(); ++k) {
        keep_first_pages(sections[k].first, sections[k].second, kept, refused);
        // The most pages the remaining sections can add. The loop stops when even all of them
        // could not change the result in either direction. With ten sections and every page kept,
        // it goes on after the fifth, 10 kept against 10 left, and stops after the sixth, 12
        // against 8.
        const std::size_t left = (sections.size() - k - 1) * PAGES_PER_SECTION;
        if (kept > refused + left || kept + left <= refused) break;
    }
    std::cout << kept << " pages kept both ways, " << refused << " refused below the merge\n";
    EXPECT_GT(kept, refused);
}

}  // namespace
}  // namespace notebook::merge

namespace notebook::merge {
namespace {

// The section with everything it took sealed, committed to a copy of `bytes`, checked and opened
// again; none (and a failure) when any step refuses.
std::optional<Section> sealed_and_reopened(Section& section, const std::vector<std::uint8_t>& bytes,
                                           Arena& arena, std::vector<std::uint8_t>& on_disk) {
    // Each step reports with EXPECT and then returns, as ASSERT cannot be used in a function that
    // returns a value.
    auto transaction = section.seal_as({});
    EXPECT_TRUE(transaction.has_value()) << transaction.error();
    // A section with nothing to seal also ends here. It is no error of the sealing, but the caller
    // asserts on the missing result.
    if (!transaction || !transaction->has_value()) return std::nullopt;
    auto committed = onestore::testing::commit_to_copy(bytes, **transaction);
    EXPECT_TRUE(committed.has_value()) << committed.error();
    if (!committed) return std::nullopt;
    // The bytes are written to the caller's vector, which is declared before the reopened section
    // and so outlives it.
    on_disk = std::move(*committed);
    // A failed check is recorded but does not stop the step, so the output also shows whether the
    // file can still be opened.
    auto valid = onestore::write::check(on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    auto reopened = Section::open(arena, on_disk);
    EXPECT_TRUE(reopened.has_value()) << reopened.error();
    if (!reopened) return std::nullopt;
    return std::move(*reopened);
}

// Every page of every real section is kept both ways through the real writer: as a conflict page
// under itself, and as a plain page at the end of the list. Each file is sealed, committed and
// read again, and holds every copy.
TEST_P(ConflictPagesRealFiles, EveryPageOfEverySectionCopiesBothWays) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t copied = 0;
    // Refusals are gathered by name and reported at the end, so one refused page does not keep the
    // others, or the sealing of the file, from being tried.
    std::vector<std::string> failed;
    const auto opened = onestore::testing::open_sections(GetParam());
    if (opened.sections.empty()) GTEST_SKIP() << opened.none;
    std::size_t with_pages = 0;
    for (const auto& [path, bytes] : opened.sections) {
        SCOPED_TRACE(path.string());
        Arena arena;
        auto probe = Section::open(arena, bytes);
        ASSERT_TRUE(probe.has_value()) << probe.error();
        const auto listing = probe->pages();
        ASSERT_TRUE(listing.has_value()) << listing.error();
        if (listing->empty()) continue;
        ++with_pages;
        // These two sections stay open for the whole file and gather the copies of all its pages,
        // one the conflict pages and one the plain pages. Each copy therefore meets a section that
        // already holds the earlier ones, and each file is sealed twice in all.
        auto conflicted = Section::open(arena, bytes);
        auto plain = Section::open(arena, bytes);
        ASSERT_TRUE(conflicted.has_value() && plain.has_value());
        std::size_t made = 0;
        for (std::size_t n = 0; n < listing->size(); ++n) {
            const ExGuid id = (*listing)[n].space;
            auto page = probe->page(id);
            ASSERT_TRUE(page.has_value()) << page.error();
            std::set<ExGuid> touched;
            for (const auto& [text, content] : texts(*page)) touched.insert(text);
            const std::string name = path.filename().string() + " page " + std::to_string(n + 1);
            auto copy = conflict_page(*conflicted, *probe, nullptr, id, *page, "Ada", touched, AT,
                                      std::nullopt);
            auto again = appended(*plain, *page, "Ada", AT);
            // Counted only when both ways worked, which makes it a lower bound for either of the
            // two files below.
            if (copy && again) {
                ++made;
                continue;
            }
            if (!copy) failed.push_back(name + " as a conflict page: " + copy.error().to_string());
            if (!again) failed.push_back(name + " as a plain page: " + again.error().to_string());
        }
        copied += made;

        Arena reopened_arena;
        std::vector<std::uint8_t> conflicted_bytes, plain_bytes;
        auto with_conflicts =
            sealed_and_reopened(*conflicted, bytes, reopened_arena, conflicted_bytes);
        auto with_copies = sealed_and_reopened(*plain, bytes, reopened_arena, plain_bytes);
        ASSERT_TRUE(with_conflicts.has_value() && with_copies.has_value());
        // After a full round through the writer, the conflict pages must still be off the page
        // list, which has to equal the first one exactly.
        EXPECT_EQ(with_conflicts->pages().value(), *listing);
        std::size_t conflict_pages = 0;
        const auto conflicts = with_conflicts->conflicts();
        ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
        for (const auto& [of, pages] : *conflicts) {
            conflict_pages += pages.size();
            for (const auto& conflict : pages) {
                EXPECT_TRUE(with_conflicts->page(conflict.space).has_value()) << conflict.space;
            }
        }
        // At least, not exactly: the section may have had conflict pages before, and a page that
        // was copied this way only is not in the count.
        EXPECT_GE(conflict_pages, made);
        const auto copies = with_copies->pages().value();
        EXPECT_GE(copies.size(), listing->size() + made);
        // Walks the whole list, so the original pages must still be readable next to their copies.
        for (const auto& entry : copies) {
            EXPECT_TRUE(with_copies->page(entry.space).has_value()) << entry.space;
        }
    }
    // Reported before the skip below, so failures gathered on the way are not lost when the test
    // ends early.
    for (const auto& failure : failed) ADD_FAILURE() << failure;
    std::cout << copied << " pages copied both ways, sealed and reopened\n";
    // Sections whose page list is empty were passed over above. If that was true of all of them
    // nothing was tried, and the final check for at least one copy would fail for no reason.
    if (with_pages == 0) GTEST_SKIP() << "no section of the case has pages";
    EXPECT_GT(copied, 0u);
}

// TEST_P bodies run only for instantiated parameters. This one line supplies them to both
// parameterized tests of the suite.
QUILLMERE_INSTANTIATE_SECTION_CASES(ConflictPagesRealFiles);

}  // namespace
}  // namespace notebook::merge
