/*
 * Builds a two-space section, a root space that leads to one page space, and opens it for editing
 * so tests can change it and look at the result. page_section gathers the page's objects in a map,
 * lets the test alter them through `change`, and only then has doc::store_of write the bytes, so
 * reference counts follow the altered objects. Opened takes those bytes, opens the section and
 * holds a pointer to the editable page, through which its readers look. Its apply sends a change
 * set through the section and compares the page with one opened again from the same revision.
 */
#pragma once

// A small section of one page space for the tests of the store-level page edits, built object by
// object, and the editable view of it opened the way the program opens it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "onestore/active/active.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/document_builder.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::testing::edit_page {

using document::Kind;
using edit::CACHED_TITLE;
using edit::CACHED_TITLE_FROM_PAGE;
using edit::ChangeSet;
using edit::LAST_MODIFIED_TIME;
using revisions::ExGuid;

// JCIDs.
inline constexpr std::uint32_t SECTION_NODE = store::object_kind::SECTION;
inline constexpr std::uint32_t PAGE_SERIES_NODE = store::object_kind::PAGE_SERIES;
inline constexpr std::uint32_t SECTION_METADATA = store::object_kind::SECTION_METADATA;
inline constexpr std::uint32_t MANIFEST_NODE = store::object_kind::PAGE_MANIFEST;
inline constexpr std::uint32_t PAGE_NODE = store::object_kind::PAGE;
inline constexpr std::uint32_t PAGE_METADATA = store::object_kind::PAGE_METADATA;
// Passed to page_section as `metadata_jcid`, this turns the page's metadata into the conflict
// form, which cached_title also reads.
inline constexpr std::uint32_t CONFLICT_METADATA = store::object_kind::CONFLICT_METADATA;
inline constexpr std::uint32_t TITLE_NODE = store::object_kind::TITLE;
inline constexpr std::uint32_t OUTLINE_NODE = store::object_kind::OUTLINE;
inline constexpr std::uint32_t PARAGRAPH_NODE = store::object_kind::OUTLINE_ELEMENT;
inline constexpr std::uint32_t RICH_TEXT_NODE = store::object_kind::RICH_TEXT;
inline constexpr std::uint32_t STYLE_NODE = store::object_kind::PARAGRAPH_STYLE;
// Properties.
inline constexpr std::uint32_t CHILDREN = store::property::ELEMENT_CHILD_NODES;
inline constexpr std::uint32_t CONTENTS = store::property::CONTENT_CHILD_NODES;
inline constexpr std::uint32_t CHILD_SPACES = store::property::CHILD_GRAPH_SPACE_ELEMENT_NODES;
inline constexpr std::uint32_t SECTION_NAME = store::property::SECTION_DISPLAY_NAME;
inline constexpr std::uint32_t TEXT_UNICODE = store::property::RICH_EDIT_TEXT_UNICODE;
inline constexpr std::uint32_t TEXT_ASCII = store::property::TEXT_EXTENDED_ASCII;
inline constexpr std::uint32_t RUN_INDEX = store::property::TEXT_RUN_INDEX;
inline constexpr std::uint32_t RUN_FORMATTING = store::property::TEXT_RUN_FORMATTING;
inline constexpr std::uint32_t RUN_DATA = store::property::TEXT_RUN_DATA;
inline constexpr std::uint32_t RUN_DATA_OBJECT = store::property::TEXT_RUN_DATA_OBJECT;
inline constexpr std::uint32_t TITLE_TEXT = store::property::IS_TITLE_TEXT;
inline constexpr std::uint32_t IS_READ_ONLY = store::property::IS_READ_ONLY;
inline constexpr std::uint32_t BOILER_TEXT = store::property::IS_BOILER_TEXT;
inline constexpr std::uint32_t OFFSET_X = store::property::OFFSET_FROM_PARENT_HORIZ;
inline constexpr std::uint32_t OFFSET_Y = store::property::OFFSET_FROM_PARENT_VERT;
inline constexpr std::uint32_t RTL = store::property::EDIT_ROOT_RTL;
inline constexpr std::uint32_t STYLE_NAME = store::property::PARAGRAPH_STYLE_ID;

// A fixed time given to the page, its paragraphs and its texts, so that a test can tell an object
// whose time was renewed from one left alone.
inline constexpr std::uint32_t OLD_TIME = 1000;
inline constexpr std::uint64_t EDIT_FILETIME = 133'000'000'000'000'000;

// The numbers must stay distinct: page_section keys the page's objects by identity, and a second
// object with the same one would be dropped silently.
inline const ExGuid ROOT = exguid_of(1);
inline const ExGuid ROOT_REV = exguid_of(2);
inline const ExGuid SPACE = exguid_of(3);
inline const ExGuid PAGE_REV = exguid_of(4);
inline const ExGuid SECTION = exguid_of(10);
inline const ExGuid SERIES = exguid_of(11);
inline const ExGuid SECTION_META = exguid_of(12);
inline const ExGuid MANIFEST = exguid_of(13);
inline const ExGuid PAGE = exguid_of(14);
inline const ExGuid META = exguid_of(15);
inline const ExGuid TITLE = exguid_of(20);
inline const ExGuid TITLE_OUTLINE = exguid_of(21);
inline const ExGuid TITLE_PARAGRAPH = exguid_of(22);
inline const ExGuid TITLE_TEXT_ID = exguid_of(23);
inline const ExGuid DATE = exguid_of(24);
inline const ExGuid DATE_PARAGRAPH = exguid_of(25);
inline const ExGuid OUTLINE = exguid_of(30);
inline const ExGuid P1 = exguid_of(31);
inline const ExGuid T1 = exguid_of(32);
inline const ExGuid P2 = exguid_of(33);
inline const ExGuid T2 = exguid_of(34);
inline const ExGuid OUTLINE_B = exguid_of(35);
inline const ExGuid P3 = exguid_of(36);
inline const ExGuid T3 = exguid_of(37);
inline const ExGuid STYLE_A = exguid_of(40);
inline const ExGuid STYLE_B = exguid_of(41);
// Declared in the page space but referred to by nothing there, so its reference count is 0 until
// `change` makes something use it.
inline const ExGuid STYLE_C = exguid_of(42);
// A text the manifest lists beside the page: reachable, under no page.
inline const ExGuid LOOSE = exguid_of(50);

// Stores the float's bit pattern as a four-byte property: 2.0f becomes 0x40000000.
inline doc::Prop f32(std::uint32_t id, float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    return doc::u32(id, bits);
}

// Lists the ends of all runs but the last, which reaches to the end of the text. {5} is stored as
// the length 4 and then 05 00 00 00; over the 11 units of "Hello world" it makes the runs 0 to 5
// and 5 to 11.
inline doc::Prop run_ends(std::vector<std::uint32_t> ends) {
    std::vector<std::uint8_t> bytes;
    for (const auto end : ends) {
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<std::uint8_t>(end >> (8 * b)));
    }
    return doc::bytes(RUN_INDEX, bytes);
}

// One page space: a title "Trip" (a title element, its outline, the paragraph of the title text
// and one of a generated date text), an outline at (0, 2) with "Hello world" in two runs (styles A
// and B) and "Second", a second outline at (0, 4) with "Third". Page, paragraphs and texts carry an
// edit time; the outlines do not. `change` adjusts the objects before the store is made.
using Objects = std::map<ExGuid, doc::Object>;
inline std::vector<std::uint8_t> page_section(const std::function<void(Objects&)>& change = {},
                                              std::uint32_t metadata_jcid = PAGE_METADATA) {
    // The path from the section to the page: the section lists the series, and the series names
    // the page's space.
    const doc::Revision root{ROOT_REV,
                             {{SECTION, SECTION_NODE, {doc::refs(CHILDREN, {SERIES})}},
                              {SERIES, PAGE_SERIES_NODE, {doc::refs(CHILD_SPACES, {SPACE})}},
                              {SECTION_META, SECTION_METADATA, {doc::text(SECTION_NAME, "Notes")}}},
                             {{1, SECTION}, {2, SECTION_META}}};
    const auto stamp = doc::u32(LAST_MODIFIED_TIME, OLD_TIME);
    Objects objects;
    // Keyed by identity so that `change` can find, alter, add or erase any object by name. The
    // order of these calls has no effect on the store.
    const auto add = [&objects](doc::Object object) { objects.emplace(object.id, object); };
    add({MANIFEST, MANIFEST_NODE, {doc::refs(CONTENTS, {PAGE})}});
    // The title taken from the page is stored but empty, which cached_title_from_page tells apart
    // from a missing one.
    add({PAGE,
         PAGE_NODE,
         {doc::refs(CHILDREN, {TITLE, OUTLINE, OUTLINE_B}), doc::text(CACHED_TITLE_FROM_PAGE, ""),
          stamp}});
    add({META, metadata_jcid, {doc::text(CACHED_TITLE, "Trip")}});
    // The title element reaches its text through an outline and a paragraph, and the generated
    // date hangs under the same outline as a second paragraph.
    add({TITLE, TITLE_NODE, {doc::refs(CHILDREN, {TITLE_OUTLINE})}});
    add({TITLE_OUTLINE, OUTLINE_NODE, {doc::refs(CHILDREN, {TITLE_PARAGRAPH, DATE_PARAGRAPH})}});
    add({TITLE_PARAGRAPH, PARAGRAPH_NODE, {doc::refs(CONTENTS, {TITLE_TEXT_ID}), stamp}});
    add({DATE_PARAGRAPH, PARAGRAPH_NODE, {doc::refs(CONTENTS, {DATE}), stamp}});
    add({TITLE_TEXT_ID,
         RICH_TEXT_NODE,
         {doc::text(TEXT_UNICODE, "Trip"), doc::boolean(TITLE_TEXT, true), stamp}});
    add({DATE,
         RICH_TEXT_NODE,
         {doc::text(TEXT_UNICODE, "Monday"), doc::boolean(BOILER_TEXT, true), stamp}});
    // Only the vertical offset is stored; the horizontal one is left out.
    add({OUTLINE, OUTLINE_NODE, {doc::refs(CHILDREN, {P1, P2}), f32(OFFSET_Y, 2)}});
    add({P1, PARAGRAPH_NODE, {doc::refs(CONTENTS, {T1}), stamp}});
    // One run end goes with two formats: STYLE_A covers "Hello" and STYLE_B the rest. Changing the
    // number of runs means changing both properties together.
    add({T1,
         RICH_TEXT_NODE,
         {doc::text(TEXT_UNICODE, "Hello world"), run_ends({5}),
          doc::refs(RUN_FORMATTING, {STYLE_A, STYLE_B}), stamp}});
    add({P2, PARAGRAPH_NODE, {doc::refs(CONTENTS, {T2}), stamp}});
    add({T2, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "Second"), stamp}});
    add({OUTLINE_B, OUTLINE_NODE, {doc::refs(CHILDREN, {P3}), f32(OFFSET_Y, 4)}});
    add({P3, PARAGRAPH_NODE, {doc::refs(CONTENTS, {T3}), stamp}});
    add({T3, RICH_TEXT_NODE, {doc::text(TEXT_UNICODE, "Third"), stamp}});
    add({STYLE_A, STYLE_NODE, {doc::text(STYLE_NAME, "a")}});
    add({STYLE_B, STYLE_NODE, {doc::text(STYLE_NAME, "b")}});
    add({STYLE_C, STYLE_NODE, {doc::text(STYLE_NAME, "c")}});
    // Has to come before the objects are copied into the revision, since later changes to the map
    // would not reach the store.
    if (change) change(objects);
    // The manifest is the root in role 1 and the metadata in role 2, so the metadata is reachable
    // without any reference from the page.
    doc::Revision page{PAGE_REV, {}, {{1, MANIFEST}, {2, META}}};
    // Objects are declared in the order of their identities, as the map yields them.
    for (auto& [id, object] : objects) page.objects.push_back(object);
    // The root space goes first because store_of is given no explicit root and takes the first
    // space.
    return doc::store_of({doc::Space{ROOT, {root}}, doc::Space{SPACE, {page}}});
}

// Replaces (or adds) the property `id` of `object`.
inline void set_prop(Objects& objects, const ExGuid& object, doc::Prop prop) {
    auto& props = objects.at(object).props;
    // Bit 31 is ignored because it holds a Boolean's value: setting a flag to false has to replace
    // the one stored as true. The new property goes to the end, whatever place the old one had.
    // The object must be in the map, or at() throws.
    std::erase_if(
        props, [&](const doc::Prop& p) { return (p.id & 0x7FFFFFFF) == (prop.id & 0x7FFFFFFF); });
    props.push_back(std::move(prop));
}
// A property the object does not have is no error, but the object itself must exist.
inline void drop_prop(Objects& objects, const ExGuid& object, std::uint32_t id) {
    std::erase_if(objects.at(object).props,
                  [&](const doc::Prop& p) { return (p.id & 0x7FFFFFFF) == (id & 0x7FFFFFFF); });
}

// An open section and the editable view of its page space.
struct Opened {
    // Declared before the section so that it is destroyed after it, as members go in reverse
    // order.
    section::Arena arena;
    std::optional<section::Section> section;
    // Points to a page this struct does not own. It stays null when the section or its page could
    // not be opened, and the readers below need it set.
    const active::ActivePage* view = nullptr;

    explicit Opened(std::vector<std::uint8_t> bytes) {
        auto opened = section::Section::open(arena, std::move(bytes));
        // EXPECT rather than ASSERT, because the fatal form returns from the function and cannot
        // be used in a constructor. The error is only read when the check fails.
        EXPECT_TRUE(opened.has_value()) << opened.error();
        if (!opened) return;
        section.emplace(std::move(*opened));
        auto live = section->editable(SPACE);
        // Here too a failure is recorded without stopping the test, and `view` stays null.
        EXPECT_TRUE(live.has_value()) << live.error();
        if (live) view = &(*live)->page;
    }

    const document::Element& element(const ExGuid& id) const {
        return view->document.elements.at(id);
    }
    // `id` must name a rich text element; the same holds for runs and formats.
    std::string text(const ExGuid& id) const {
        return element(id).kind.get<Kind::RichText>()->text;
    }
    // Pairs of start and end in text order: T1 as built gives (0, 5) and (5, 11).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs(const ExGuid& id) const {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
        for (const auto& run : element(id).kind.get<Kind::RichText>()->runs) {
            out.emplace_back(run.start, run.end);
        }
        return out;
    }
    // A run without a format gives an empty entry instead of being skipped, so the positions match
    // those of runs().
    std::vector<std::optional<ExGuid>> formats(const ExGuid& id) const {
        std::vector<std::optional<ExGuid>> out;
        for (const auto& run : element(id).kind.get<Kind::RichText>()->runs) {
            out.push_back(run.format.has_value() ? std::optional(*run.format) : std::nullopt);
        }
        return out;
    }
    // Reads either form of metadata, as page_section can make both. A missing title and an empty
    // one both read as "".
    std::string cached_title() const {
        const auto& kind = element(META).kind;
        if (const auto* plain = kind.get<Kind::Metadata>()) return plain->title.value_or("");
        return kind.get<Kind::ConflictMetadata>()->title.value_or("");
    }
    std::string cached_title_from_page() const {
        return element(PAGE).kind.get<Kind::Page>()->alternate_title.value_or("<none>");
    }
    // Whether the stored object `id` holds the property `property` in its own set.
    bool stores(const ExGuid& id, std::uint32_t property) const {
        // Looks at the stored bytes rather than the parsed document. Data of another form, bytes
        // that do not parse and an object without sets all answer false.
        const auto* plain = std::get_if<objects::Properties>(&view->revision.objects.at(id).data);
        if (plain == nullptr) return false;
        auto sets = properties::PropertySets::parse(plain->bytes);
        if (!sets || sets->sets.empty()) return false;
        // Only the first set is searched, not the sets nested in it, and a Boolean is found
        // whether it is stored as true or false.
        return std::ranges::any_of(sets->sets.front(), [property](const auto& p) {
            return (p.id & 0x7FFFFFFF) == (property & 0x7FFFFFFF);
        });
    }
    // Applies `changes` and checks that the view reads as if opened afresh.
    void apply(ChangeSet changes) {
        // A failed ASSERT leaves only this method; the calling test goes on unless it checks for
        // the failure itself.
        auto applied = section->apply_changes(SPACE, {}, std::move(changes));
        ASSERT_TRUE(applied.has_value()) << applied.error();
        // Opens a clone, so the view keeps its own revision. Comparing the elements shows whether
        // the updated page matches what a full read of the same revision gives.
        auto fresh = active::ActivePage::open(view->revision.clone(), view->resolver);
        ASSERT_TRUE(fresh.has_value()) << fresh.error();
        EXPECT_EQ(fresh->document.elements, view->document.elements);
    }
};

// Reads the clock on each call, so two results may differ; a test should compare against a bound,
// not for equality. A failed read marks the test as failed and gives 0.
inline std::uint32_t edit_time() {
    auto now = create::current_timestamps();
    EXPECT_TRUE(now.has_value());
    return now ? now->time32 : 0;
}

}  // namespace onestore::testing::edit_page
