// Shapes that real files hold and that everything past reading must carry: a section created but
// never given a revision, objects that reference what no revision declares, and pages that name
// object spaces. Each is opened, edited, sealed, committed and reopened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/put.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/tests/support/shapes.hpp"
#include "onestore/vocabulary/kinds/format.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::section {
namespace {

using store::Error;
using store::FormatKind;
using store::WriteKind;
using ByteVector = std::vector<std::uint8_t>;
namespace undeclared = testing::undeclared;

// Fills every draw with the number of the draw, so that two sections given the same edits seal
// to the same bytes.
write::RandomSource counting() {
    auto drawn = std::make_shared<std::uint32_t>(0);
    return [drawn](std::span<std::uint8_t, 16> out) {
        std::ranges::fill(out, std::uint8_t{0x5A});
        bytes::store_u32(out.data(), ++*drawn);
        return true;
    };
}

// The section sealed, the transaction committed to a copy of `original` and the file opened again.
struct Reopened {
    std::unique_ptr<Arena> arena = std::make_unique<Arena>();
    std::optional<Section> section;
    ByteVector bytes;
};
Reopened seal_and_reopen(Section& section, const ByteVector& original,
                         const write::RandomSource& random = write::system_random()) {
    Reopened out;
    auto sealed = section.seal_as({}, random);
    EXPECT_TRUE(sealed.has_value()) << sealed.error();
    if (!sealed || !sealed->has_value()) return out;
    auto on_disk = testing::commit_to_copy(original, **sealed);
    EXPECT_TRUE(on_disk.has_value()) << on_disk.error();
    if (!on_disk) return out;
    EXPECT_EQ(*on_disk, section.image());
    const auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    out.bytes = *on_disk;
    auto opened = Section::open(*out.arena, *on_disk);
    EXPECT_TRUE(opened.has_value()) << opened.error();
    if (opened) out.section.emplace(std::move(*opened));
    return out;
}

// The placeholder a notebook's first section is before anything is written into it: it opens as
// a section without pages, seals nothing until edited, and its first page gives its root space
// its first revision; the file then reopens with the page and takes a second one on top.
TEST(SectionPlaceholder, OpensEmptyAndTakesItsFirstPage) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ByteVector bytes = testing::placeholder_section();
    Arena arena;
    auto section = Section::open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    EXPECT_EQ(section->pages(), std::vector<PageEntry>{});
    EXPECT_EQ(section->series(), (std::map<ExGuid, ExGuid>{}));
    auto versions = section->versions();
    ASSERT_TRUE(versions.has_value()) << versions.error();
    EXPECT_TRUE(versions->empty());
    auto conflicts = section->conflicts();
    ASSERT_TRUE(conflicts.has_value()) << conflicts.error();
    EXPECT_TRUE(conflicts->empty());
    EXPECT_TRUE(section->revisions().empty());
    ASSERT_TRUE(section->spaces().contains(section->root()));

    auto nothing = section->seal_as({});
    ASSERT_TRUE(nothing.has_value()) << nothing.error();
    EXPECT_FALSE(nothing->has_value());
    EXPECT_EQ(section->image(), bytes);

    auto space = testing::add_page_space(*section, 0x51, "First page");
    ASSERT_TRUE(space.has_value()) << space.error();
    ASSERT_TRUE(testing::list_page(*section, *space).has_value());
    const std::vector<PageEntry> first{{*space, "First page", 1}};
    EXPECT_EQ(section->pages(), first);
    EXPECT_EQ(section->series()->size(), 1u);

    Reopened reopened = seal_and_reopen(*section, bytes);
    ASSERT_TRUE(reopened.section.has_value());
    EXPECT_EQ(reopened.section->pages(), first);
    EXPECT_TRUE(reopened.section->page(*space).has_value());
    EXPECT_TRUE(reopened.section->revisions().contains(reopened.section->root()));
    EXPECT_EQ(section->revisions(), reopened.section->revisions());

    auto second = testing::add_page_space(*reopened.section, 0x52, "Second page");
    ASSERT_TRUE(second.has_value()) << second.error();
    ASSERT_TRUE(testing::list_page(*reopened.section, *second).has_value());
    Reopened again = seal_and_reopen(*reopened.section, reopened.bytes);
    ASSERT_TRUE(again.section.has_value());
    EXPECT_EQ(again.section->pages(),
              (std::vector<PageEntry>{first.front(), {*second, "Second page", 1}}));
}

// The first page made in a batch that fails leaves the section holding nothing again.
TEST(SectionPlaceholder, ARolledBackFirstPageLeavesItEmpty) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ByteVector bytes = testing::placeholder_section();
    Arena arena;
    auto section = Section::open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    section->begin_batch();
    auto space = testing::add_page_space(*section, 0x53, "Gone");
    ASSERT_TRUE(space.has_value()) << space.error();
    ASSERT_TRUE(testing::list_page(*section, *space).has_value());
    ASSERT_EQ(section->pages()->size(), 1u);
    section->end_batch(false);
    EXPECT_EQ(section->pages(), std::vector<PageEntry>{});
    EXPECT_FALSE(section->spaces().contains(*space));
    auto nothing = section->seal_as({});
    ASSERT_TRUE(nothing.has_value()) << nothing.error();
    EXPECT_FALSE(nothing->has_value());

    // It takes a first page afterwards as if nothing had happened.
    auto kept = testing::add_page_space(*section, 0x53, "Kept");
    ASSERT_TRUE(kept.has_value()) << kept.error();
    ASSERT_TRUE(testing::list_page(*section, *kept).has_value());
    Reopened reopened = seal_and_reopen(*section, bytes);
    ASSERT_TRUE(reopened.section.has_value());
    EXPECT_EQ(reopened.section->pages(), (std::vector<PageEntry>{{*kept, "Kept", 1}}));
}

// A page's child-space list, as the reader follows it: a seal the reader of the new file would
// refuse is refused before anything is written and leaves the section as it was; one naming a
// space made in the same batch is sealed.
TEST(SectionSpaceReferences, ASealNamingWhatTheFileCannotHoldIsRefusedAndChangesNothing) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const ByteVector bytes = testing::fixture("real/no-file-data.one");
    const ExGuid absent{testing::made_guid(0x63, 0), 1};
    struct Case {
        const char* name;
        // Makes pages 0x61 and 0x62 (listed) and links them.
        std::function<std::expected<void, Error>(Section&, const ExGuid& a, const ExGuid& b)> link;
        std::optional<Error> refused;
    };
    const Case cases[] = {
        {"a page naming a space the section does not hold",
         [&](Section& s, const ExGuid& a, const ExGuid&) {
             return testing::link_spaces(s, a, {absent});
         },
         Error{WriteKind::ReferencesSpaceWithoutRevision, 0}},
        {"a page naming its own space",
         [](Section& s, const ExGuid& a, const ExGuid&) { return testing::link_spaces(s, a, {a}); },
         Error{FormatKind::OwnSpaceReference, 0}},
        {"two new pages naming each other",
         [](Section& s, const ExGuid& a, const ExGuid& b) -> std::expected<void, Error> {
             if (auto ok = testing::link_spaces(s, a, {b}); !ok) return ok;
             return testing::link_spaces(s, b, {a});
         },
         Error{FormatKind::SpaceCycle, 0}},
        {"a page naming a space made in the same batch",
         [](Section& s, const ExGuid& a, const ExGuid& b) {
             return testing::link_spaces(s, a, {b});
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Arena arena;
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        auto a = testing::add_page_space(*section, 0x61, "A");
        auto b = testing::add_page_space(*section, 0x62, "B");
        ASSERT_TRUE(a && b);
        ASSERT_TRUE(testing::list_page(*section, *a).has_value());
        ASSERT_TRUE(testing::list_page(*section, *b).has_value());
        ASSERT_TRUE(c.link(*section, *a, *b).has_value());
        const ByteVector image = section->image();
        auto sealed = section->seal_as({}, counting());
        if (!c.refused) {
            ASSERT_TRUE(sealed.has_value()) << sealed.error();
            EXPECT_TRUE(sealed->has_value());
            EXPECT_TRUE(write::check(section->image()).has_value());
            continue;
        }
        ASSERT_FALSE(sealed.has_value());
        EXPECT_EQ(sealed.error(), *c.refused);
        EXPECT_FALSE(section->needs_reopen());
        EXPECT_EQ(section->image(), image);
    }

    // Once the named space is made, the refused edits seal to the same file as edits that made
    // it first.
    const auto sealed_image = [&](bool absent_first) -> std::optional<ByteVector> {
        Arena arena;
        auto section = Section::open(arena, bytes);
        if (!section) return std::nullopt;
        auto a = testing::add_page_space(*section, 0x61, "A");
        if (!a || !testing::list_page(*section, *a)) return std::nullopt;
        if (!absent_first) {
            if (!testing::add_page_space(*section, 0x63, "Named")) return std::nullopt;
        }
        if (!testing::link_spaces(*section, *a, {absent})) return std::nullopt;
        if (absent_first) {
            EXPECT_FALSE(section->seal_as({}, counting()).has_value());
            if (!testing::add_page_space(*section, 0x63, "Named")) return std::nullopt;
        }
        auto sealed = section->seal_as({}, counting());
        EXPECT_TRUE(sealed.has_value()) << sealed.error();
        if (!sealed || !sealed->has_value()) return std::nullopt;
        return section->image();
    };
    const auto after_refusal = sealed_image(true);
    const auto straight = sealed_image(false);
    ASSERT_TRUE(after_refusal && straight);
    EXPECT_TRUE(*after_refusal == *straight);
    Arena arena;
    auto reopened = Section::open(arena, *after_refusal);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
}

ByteVector utf16(std::string_view text) {
    ByteVector out;
    base::unicode::append_utf16le(out, text);
    return out;
}

// How often an object's stored references name `target`.
std::size_t named(const objects::Object& object, const ExGuid& target) {
    const auto references = object.references();
    EXPECT_TRUE(references.has_value());
    if (!references) return 0;
    return static_cast<std::size_t>(std::ranges::count(references->objects, target));
}

// References to an identity no revision declares are carried as the reader takes them: kept in
// the stored bytes, never required to resolve. An edit of the object that holds them, or of
// another, seals and reopens; the page reads as edited and every untouched object keeps its bytes.
TEST(SectionUndeclaredReferences, AnEditedPageSealsAndKeepsThem) {
    const ByteVector bytes = undeclared::section();
    for (const ExGuid& edited : {undeclared::OTHER_TEXT, undeclared::TEXT}) {
        SCOPED_TRACE(edited == undeclared::TEXT ? "the text holding them" : "another text");
        Arena arena;
        auto section = Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto before = section->page(undeclared::PAGE_SPACE);
        ASSERT_TRUE(before.has_value()) << before.error();
        const auto stored = section->spaces().at(undeclared::PAGE_SPACE).state.objects();

        auto live = section->editable(undeclared::PAGE_SPACE);
        ASSERT_TRUE(live.has_value()) << live.error();
        auto edit = write::PropertyObject::from_object((*live)->page.revision.objects.at(edited));
        ASSERT_TRUE(edit.has_value());
        ASSERT_TRUE(edit->set({{undeclared::TEXT_UNICODE, utf16("Hallo")}}).has_value());
        std::map<ExGuid, write::PropertyObject> changes;
        changes.emplace(edited, std::move(*edit));
        ASSERT_EQ(section->apply_changes(undeclared::PAGE_SPACE, {}, std::move(changes)), true);
        auto shown = section->page(undeclared::PAGE_SPACE);
        ASSERT_TRUE(shown.has_value()) << shown.error();
        EXPECT_NE(*shown, *before);

        Reopened reopened = seal_and_reopen(*section, bytes);
        ASSERT_TRUE(reopened.section.has_value());
        EXPECT_EQ(reopened.section->page(undeclared::PAGE_SPACE), *shown);
        EXPECT_EQ(reopened.section->pages(), section->pages());
        const auto& now = reopened.section->spaces().at(undeclared::PAGE_SPACE).state.objects();
        ASSERT_EQ(now.size(), stored.size());
        for (const auto& [id, object] : stored) {
            if (id == edited) continue;
            EXPECT_TRUE(std::ranges::equal(objects::stored_bytes(now.at(id).data),
                                           objects::stored_bytes(object.data)))
                << id.to_string();
        }
        EXPECT_FALSE(now.contains(undeclared::NOWHERE));
        EXPECT_EQ(named(now.at(undeclared::PAGE), undeclared::NOWHERE), 1u);
        EXPECT_EQ(named(now.at(undeclared::TEXT), undeclared::NOWHERE), 2u);
    }
}

// Declaring the identity later counts every reference that named it while it was absent.
TEST(SectionUndeclaredReferences, DeclaringTheIdentityCountsThem) {
    const ByteVector bytes = undeclared::section();
    Arena arena;
    auto section = Section::open(arena, bytes);
    ASSERT_TRUE(section.has_value()) << section.error();
    ASSERT_EQ(undeclared::declare_nowhere(*section, "h1"), true);
    const auto& live = section->spaces().at(undeclared::PAGE_SPACE).live->page.revision;
    EXPECT_EQ(live.counts.at(undeclared::NOWHERE), 3u);
    EXPECT_TRUE(live.absent.empty());

    Reopened reopened = seal_and_reopen(*section, bytes);
    ASSERT_TRUE(reopened.section.has_value());
    const auto& now = reopened.section->spaces().at(undeclared::PAGE_SPACE).state.objects();
    ASSERT_TRUE(now.contains(undeclared::NOWHERE));
    EXPECT_EQ(now.at(undeclared::NOWHERE).ref_count, 3u);
    auto revision = reopened.section->document_revision(undeclared::PAGE_SPACE);
    ASSERT_TRUE(revision.has_value()) << revision.error();
    const auto* text = revision->elements.at(undeclared::TEXT).kind.get<document::Kind::RichText>();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->runs.size(), 3u);
    EXPECT_EQ(text->runs[0].format, undeclared::NOWHERE);
}

}  // namespace
}  // namespace onestore::section
