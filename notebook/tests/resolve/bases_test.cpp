/*
 * Checks how merge_bases finds the revision that a version and a remote copy of a section have in
 * common, space by space, and how named and merged derive the identities that search relies on. A
 * table of small hand-made histories states the expected result for each situation, and the last
 * two tests repeat the search on real sections whose copies were edited apart. The two halves
 * belong together: a merged revision carries a name computed from its inputs, so the search can
 * recognise it by computing the name again, even where no dependency leads back to the input.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "notebook/now.hpp"
#include "notebook/resolve/bases.hpp"
#include "notebook/tests/support/two_sides.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/section/section.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/shapes.hpp"

namespace notebook::resolve {
namespace {

using onestore::revisions::Guid;
using onestore::revisions::LabelKey;
using onestore::revisions::ObjectSpace;
using onestore::revisions::Revision;

// Identities of one test: GUID bytes `tag` then zeros, number 1.
ExGuid id(std::uint8_t tag) {
    Guid guid{};
    guid[0] = tag;
    return ExGuid{guid, 1};
}

Guid counting(std::uint8_t from) {
    Guid guid{};
    // counting(0xF0) gives 0xF0 up to 0xFF. The bytes all differ, so hashing them in another order
    // would change a pinned digest. The cast wraps values past 0xFF.
    for (std::size_t i = 0; i < guid.size(); ++i) guid[i] = static_cast<std::uint8_t>(from + i);
    return guid;
}

// An object space of (revision, dependency) pairs, `current` labelled current in the default
// context (none: no current revision).
ObjectSpace space(const std::vector<std::pair<ExGuid, std::optional<ExGuid>>>& revisions,
                  std::optional<ExGuid> current) {
    // Only the dependency of each revision is filled in, since it is what links a history
    // together; none marks a revision where the history begins.
    ObjectSpace out;
    for (const auto& [revision, dependency] : revisions) {
        Revision stored;
        stored.dependency = dependency;
        out.revisions.emplace(revision, stored);
    }
    if (current) out.labels.emplace(LabelKey{ExGuid{}, 1}, *current);
    return out;
}

// The digests are pinned: they hold only while every device hashes the same label and layout,
// so a change to either must fail here before it splits devices apart.
TEST(DerivedIdentities, AreTheSameOnEveryDevice) {
    const ExGuid base{counting(0x00), 7};
    const ExGuid other{counting(0xF0), 1};
    // The derived identity has number 1 even though the base has number 7; the base's number goes
    // into the hash instead.
    const ExGuid page = named(base, "page");
    EXPECT_EQ(page, (ExGuid{{0xC5, 0x0A, 0xA1, 0xBA, 0xE7, 0x14, 0x54, 0x54, 0x38, 0xBC, 0x8C, 0x4E,
                             0x6D, 0x49, 0x15, 0x03},
                            1}));
    EXPECT_EQ(named(base, "conflict"), (ExGuid{{0x7C, 0x6C, 0x92, 0xB5, 0x37, 0x37, 0x95, 0xD4,
                                                0x5B, 0xE8, 0x2E, 0x6E, 0xE8, 0x5B, 0x85, 0xE4},
                                               1}));
    EXPECT_EQ(merged(base, other), (ExGuid{{0x60, 0xA1, 0xE7, 0xBD, 0x75, 0x31, 0x02, 0xB8, 0x64,
                                            0xFD, 0x05, 0xC4, 0x8D, 0xB5, 0x6F, 0xD8},
                                           1}));
    // A merge without a second revision gets the same identity as the label "page" gives, so the
    // two ways of deriving it must stay in step.
    EXPECT_EQ(merged(base, std::nullopt), page);
}

TEST(DerivedIdentities, EveryInputByteCounts) {
    const ExGuid base{counting(0x10), 3};
    ExGuid other_guid = base;
    // Flips the lowest bit of the last byte, 0x1F to 0x1E, so a hash that stopped short of the end
    // of the GUID would show.
    other_guid.guid[15] ^= 0x01;
    ExGuid other_number = base;
    other_number.n = 4;
    // A set drops equal identities, so a size of eight proves that no two of these derivations
    // collide. The inputs differ as little as possible: one letter, one bit or one step in the
    // number.
    const std::set<ExGuid> derived = {
        named(base, "page"),       named(base, "pagf"),         named(base, "conflict"),
        named(other_guid, "page"), named(other_number, "page"), merged(base, base),
        merged(base, other_guid),  merged(other_number, base),
    };
    EXPECT_EQ(derived.size(), 8U);
    for (const ExGuid& each : derived) EXPECT_EQ(each.n, 1U);
    // A label longer than the merge's own is hashed whole.
    const std::string long_label(40, 'x');
    // Same length and same first 39 letters; only the last one differs, so cutting the label short
    // would make the two names equal.
    std::string longer = long_label;
    longer.back() = 'y';
    EXPECT_NE(named(base, long_label), named(base, longer));
    EXPECT_EQ(named(base, long_label), named(base, long_label));
}

// One row of the table. remote, version and root are the inputs, and the other fields are compared
// with the fields of the same name in the result. The rows are brace-initialised by position, so
// changing the order of the fields changes what the rows mean.
struct SearchCase {
    std::string name;
    Spaces remote;
    Spaces version;
    ExGuid root;
    // Version space to the revision it is compared against. An unrelated page that both sides hold
    // appears with its own head.
    std::map<ExGuid, ExGuid> bases;
    // Version spaces that have something to bring: the head is not the base, the histories share
    // nothing, or the remote lacks the page.
    std::set<ExGuid> changed;
    // Spaces both sides hold without a common revision. A page only the version has is not listed
    // here, nor among the related ones.
    std::set<ExGuid> unrelated;
    std::set<ExGuid> related;
    bool root_unrelated = false;
};

TEST(MergeBases, FindTheStateBothHistoriesShare) {
    const ExGuid root = id(0x01);
    const ExGuid page = id(0x02);
    const ExGuid other = id(0x03);
    const ExGuid h = id(0x10);
    const ExGuid h1 = id(0x11);
    const ExGuid h0 = id(0x12);
    const ExGuid r = id(0x20);
    const ExGuid r1 = id(0x21);
    const ExGuid k = id(0x22);
    const ExGuid v = id(0x30);
    // The root space shares its history in every case but the last two.
    const ObjectSpace shared_root = space({{id(0x40), std::nullopt}}, id(0x40));

    // With the shared root both sides have id(0x40) as current, so it is its own base, related and
    // unchanged in those rows.
    std::vector<SearchCase> cases;
    // The remote went on from h to r, so h lies in its history. The version has nothing newer, and
    // the page is not changed.
    cases.push_back({"a head the remote still holds is its own base",
                     {{root, shared_root}, {page, space({{h, std::nullopt}, {r, h}}, r)}},
                     {{root, shared_root}, {page, space({{h, std::nullopt}}, h)}},
                     root,
                     {{root, id(0x40)}, {page, h}},
                     {},
                     {},
                     {root, page}});
    // The merge result depends on r, and h is nowhere among the remote's revisions. Only the
    // derived name merged(h, r) shows that h was already taken in.
    cases.push_back(
        {"a remote merge result of the head, depending on its own base",
         {{root, shared_root}, {page, space({{r, std::nullopt}, {merged(h, r), r}}, merged(h, r))}},
         {{root, shared_root}, {page, space({{h, std::nullopt}}, h)}},
         root,
         {{root, id(0x40)}, {page, h}},
         {},
         {},
         {root, page}});
    // The remote space has no current revision here; holding a revision with the derived name is
    // enough for a match.
    cases.push_back({"the head named as a page the remote holds",
                     {{root, shared_root}, {page, space({{named(h, "page"), std::nullopt}}, {})}},
                     {{root, shared_root}, {page, space({{h, std::nullopt}}, h)}},
                     root,
                     {{root, id(0x40)}, {page, h}},
                     {},
                     {},
                     {root, page}});
    // The match is on the identity of a space, not of a revision: the conflict page is empty, and
    // its name alone shows that the remote has already dealt with h.
    cases.push_back({"a conflict page of the head, the page itself gone from the remote",
                     {{root, shared_root}, {named(h, "conflict"), space({}, {})}},
                     {{root, shared_root}, {page, space({{h, std::nullopt}}, h)}},
                     root,
                     {{root, id(0x40)}, {page, h}},
                     {},
                     {},
                     {root, page}});
    // The same recognition the other way round. The head depends on h0, which the remote does not
    // know, but its name was made from k, which the remote holds. The base is k, and the page
    // counts as changed because its head is not k.
    cases.push_back({"a version head merged from a remote revision",
                     {{root, shared_root}, {page, space({{k, std::nullopt}}, k)}},
                     {{root, shared_root},
                      {page, space({{h0, std::nullopt}, {merged(k, h0), h0}}, merged(k, h0))}},
                     root,
                     {{root, id(0x40)}, {page, k}},
                     {page},
                     {},
                     {root, page}});
    // The head has no dependency to follow, so its derived name is the only link to k.
    cases.push_back(
        {"a version head named from a remote revision",
         {{root, shared_root}, {page, space({{k, std::nullopt}}, k)}},
         {{root, shared_root}, {page, space({{named(k, "page"), std::nullopt}}, named(k, "page"))}},
         root,
         {{root, id(0x40)}, {page, k}},
         {page},
         {},
         {root, page}});
    // From h the walk passes h1, which the remote does not know either, and stops at h0, which
    // lies below the remote's r.
    cases.push_back(
        {"the walk goes back until the remote knows a revision",
         {{root, shared_root}, {page, space({{h0, std::nullopt}, {r, h0}}, r)}},
         {{root, shared_root}, {page, space({{h0, std::nullopt}, {h1, h0}, {h, h1}}, h)}},
         root,
         {{root, id(0x40)}, {page, h0}},
         {page},
         {},
         {root, page}});
    // Walking back from h finds nothing, as it has no dependency. The remote's own walk, r to r1
    // to v, ends at a revision the version stores, so v is the base although it is no ancestor of
    // h.
    cases.push_back(
        {"the remote's history reaches a revision the version holds off its head's",
         {{root, shared_root}, {page, space({{v, std::nullopt}, {r1, v}, {r, r1}}, r)}},
         {{root, shared_root}, {page, space({{h, std::nullopt}, {v, std::nullopt}}, h)}},
         root,
         {{root, id(0x40)}, {page, v}},
         {page},
         {},
         {root, page}});
    // h and h1 depend on each other, as do r and r1, so a walk that did not notice a repeat would
    // never finish. With nothing in common the page falls back to its own head and is unrelated.
    cases.push_back({"a looping hand-made history ends the walks",
                     {{root, shared_root}, {page, space({{r, r1}, {r1, r}}, r)}},
                     {{root, shared_root}, {page, space({{h, h1}, {h1, h}}, h)}},
                     root,
                     {{root, id(0x40)}, {page, h}},
                     {page},
                     {page},
                     {root}});
    // The page only the version holds is changed, but under a related root it gets no base.
    cases.push_back({"a page without common history is unrelated and keeps its head",
                     {{root, shared_root}, {page, space({{r, std::nullopt}}, r)}},
                     {{root, shared_root},
                      {page, space({{h, std::nullopt}}, h)},
                      {other, space({{k, std::nullopt}}, k)}},
                     root,
                     {{root, id(0x40)}, {page, h}},
                     {page, other},
                     {page},
                     {root}});
    // Here the page only the version holds does get a base, its own head k. An unrelated root does
    // not spoil the other spaces: both sides hold h for the page, so it stays related and
    // unchanged.
    cases.push_back({"an unrelated root gives every head without a base its own",
                     {{root, space({{r, std::nullopt}}, r)}, {page, space({{h, std::nullopt}}, h)}},
                     {{root, space({{v, std::nullopt}}, v)},
                      {page, space({{h, std::nullopt}}, h)},
                      {other, space({{k, std::nullopt}}, k)}},
                     root,
                     {{root, v}, {page, h}, {other, k}},
                     {root, other},
                     {root},
                     {page},
                     true});
    // Both sides store h for the page, yet without a current label on the version's side it has no
    // head to compare and is left out of each expected set.
    cases.push_back(
        {"a version space without a current revision takes no part",
         {{root, space({{r, std::nullopt}}, r)}, {page, space({{h, std::nullopt}}, h)}},
         {{root, space({{v, std::nullopt}}, v)}, {page, space({{h, std::nullopt}}, {})}},
         root,
         {{root, v}},
         {root},
         {root},
         {},
         true});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bases found = merge_bases(c.remote, c.version, c.root);
        EXPECT_EQ(found.bases, c.bases);
        EXPECT_EQ(found.changed, c.changed);
        EXPECT_EQ(found.unrelated, c.unrelated);
        EXPECT_EQ(found.related, c.related);
        EXPECT_EQ(found.root_unrelated, c.root_unrelated);
        // A reported head must be the revision the version labels current. at throws if the result
        // names a space the version does not have.
        for (const auto& [space_id, head] : found.heads) {
            EXPECT_TRUE(onestore::section::current(c.version.at(space_id)) == head);
        }
    }
}

// The first text object of a page, in page order.
std::optional<ExGuid> first_text(const onestore::page::Page& page) {
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        // Objects other than outlines are passed over, as are paragraphs whose content is not
        // text. A page without a text gives none, and the callers try the next page.
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
                return text->id;
            }
        }
    }
    return std::nullopt;
}

// The bytes are taken by value and moved into a shared read-only vector for the store, so the
// caller's image is not touched. EXPECT does not leave the function, and ASSERT cannot be used
// where a value is returned, so each failure is recorded and then returned as none.
std::optional<onestore::revisions::RevisionIndex> indexed(std::vector<std::uint8_t> bytes) {
    auto store = onestore::store::Store::parse(
        std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)));
    EXPECT_TRUE(store.has_value());
    if (!store) return std::nullopt;
    auto index = onestore::revisions::RevisionIndex::parse(*store);
    EXPECT_TRUE(index.has_value());
    if (!index) return std::nullopt;
    return std::move(*index);
}

// A real section and a copy of it whose one page another device changed: the page's base is
// the revision the change was made on, whichever side made it, and only that page is changed
// when the changed copy is the version.
TEST(MergeBases, RealSectionEditedOnOneSide) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    for (const std::string name : {"long-text.one", "many-revisions.one"}) {
        SCOPED_TRACE(name);
        const auto original = onestore::testing::fixture("sections/" + name);
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, original);
        ASSERT_TRUE(section.has_value()) << section.error();
        auto pages = section->pages();
        ASSERT_TRUE(pages.has_value());
        std::optional<ExGuid> page;
        std::optional<ExGuid> text;
        // Looks for the first page that can be read and has a text. page is set only after text
        // was found, so checking page alone afterwards covers both.
        for (const auto& entry : *pages) {
            auto read = section->page(entry.space);
            if (!read) continue;
            text = first_text(*read);
            if (!text) continue;
            page = entry.space;
            break;
        }
        ASSERT_TRUE(page.has_value());
        // Copied before the edit is applied and sealed, because this is the revision the searches
        // below must arrive at.
        const ExGuid head = section->revisions().at(*page);
        using onestore::op::Op;
        using onestore::op::PageOp;
        // The range {0, 0} is empty, so the words are inserted at the start of the text and
        // nothing is replaced.
        const onestore::op::Edit edit{
            notebook::now(), {Op{Op::Page{*page, PageOp{PageOp::Text{*text, {0, 0}, "Merged "}}}}}};
        ASSERT_TRUE(onestore::op::apply::apply(*section, "Ada", edit).has_value());
        // The revision takes a derived name, as a merge gives it.
        const ExGuid made = merged(head, std::nullopt);
        auto sealed = section->seal_as({{*page, made}});
        // Two checks are needed: one for an error while sealing, one that there is a change to
        // apply.
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        ASSERT_TRUE(sealed->has_value());
        // The change is applied to a copy, since the untouched bytes are indexed as the other
        // side.
        auto changed_bytes = original;
        ASSERT_TRUE((*sealed)->apply(changed_bytes).has_value());

        const auto before = indexed(original);
        const auto after = indexed(changed_bytes);
        ASSERT_TRUE(before && after);

        // An image compared with itself: each head is its own base and nothing is changed.
        const Bases same = merge_bases(*before, *before);
        EXPECT_TRUE(same.changed.empty());
        EXPECT_EQ(same.bases, same.heads);
        // Without this, the equality above could hold between two empty maps.
        EXPECT_FALSE(same.heads.empty());

        // The remote comes first and the version second. The remote does not know made, so the
        // search goes back to head, and the page is changed.
        const Bases newer = merge_bases(*before, *after);
        EXPECT_EQ(newer.changed, std::set<ExGuid>{*page});
        EXPECT_EQ(newer.heads.at(*page), made);
        EXPECT_EQ(newer.bases.at(*page), head);
        EXPECT_TRUE(newer.unrelated.empty());

        // With the sides swapped the version's head is already part of the remote's history, so it
        // is its own base and there is nothing to bring.
        const Bases older = merge_bases(*after, *before);
        EXPECT_TRUE(older.changed.empty());
        EXPECT_EQ(older.bases.at(*page), head);
    }
}

// `bytes` with `insert` put at the start of the text `text` of `page`, sealed with `names`; the
// image and the page's new revision.
std::pair<std::vector<std::uint8_t>, ExGuid> edited(const std::vector<std::uint8_t>& bytes,
                                                    const ExGuid& page, const ExGuid& text,
                                                    const std::string& insert,
                                                    const std::map<ExGuid, ExGuid>& names) {
    auto out = testing::after(bytes, {testing::typing(page, text, 0, 0, insert)}, names, "Ada");
    // The finished image is opened again, so the revision returned is the one its bytes really
    // hold and not one assumed from names.
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, out);
    EXPECT_TRUE(section.has_value());
    // On failure the image comes back empty; the caller tests for that before it uses the
    // revision.
    if (!section) return {};
    const ExGuid revision = section->revisions().at(page);
    return {std::move(out), revision};
}

// Two copies of a real section change one page apart; once the remote holds a merge of the
// version's revision, named as a merge names it, that revision is the page's base and the page
// is no longer changed: a second merge has nothing to bring.
TEST(MergeBases, AMergedRevisionIsRecognisedOnTheRemote) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto original = onestore::testing::fixture("sections/long-text.one");
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, original);
    ASSERT_TRUE(section.has_value()) << section.error();
    const auto pages = section->pages().value();
    std::optional<ExGuid> page;
    std::optional<ExGuid> text;
    for (const auto& entry : pages) {
        auto read = section->page(entry.space);
        // The condition also stores the text it finds, so when the loop breaks, text and page
        // belong together.
        if (!read || !(text = first_text(*read))) continue;
        page = entry.space;
        break;
    }
    ASSERT_TRUE(page.has_value());
    const ExGuid head = section->revisions().at(*page);

    // Both copies start from the same bytes, so their new revisions are two branches growing from
    // head.
    const auto [version, version_head] = edited(original, *page, *text, "Version ", {});
    const auto [remote, remote_head] = edited(original, *page, *text, "Remote ", {});
    ASSERT_FALSE(version.empty() || remote.empty());
    // The version's head goes first and the remote's second, the order the table uses in merged(h,
    // r).
    const ExGuid merge = merged(version_head, remote_head);
    // Stands in for a real merge: an ordinary edit on top of the remote copy, sealed under the
    // name a merge would give. The name, not the inserted words, is what ties it to the version.
    const auto [after_merge, merged_head] =
        edited(remote, *page, *text, "Merged ", {{*page, merge}});
    ASSERT_FALSE(after_merge.empty());
    EXPECT_EQ(merged_head, merge);

    const auto version_index = indexed(version);
    const auto remote_index = indexed(remote);
    const auto merged_index = indexed(after_merge);
    ASSERT_TRUE(version_index && remote_index && merged_index);

    // Neither side knows the other's new revision, so the common state is head and the version
    // still has a change to bring.
    const Bases apart = merge_bases(*remote_index, *version_index);
    EXPECT_EQ(apart.bases.at(*page), head);
    EXPECT_TRUE(apart.changed.contains(*page));

    // The version is the same as before; only the remote has moved on, and that shifts the base
    // from head to version_head.
    const Bases again = merge_bases(*merged_index, *version_index);
    EXPECT_EQ(again.bases.at(*page), version_head);
    EXPECT_FALSE(again.changed.contains(*page));
    EXPECT_TRUE(again.unrelated.empty());
}

}  // namespace
}  // namespace notebook::resolve
