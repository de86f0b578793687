// New pages and conflict pages written into sections: an empty one and copies of the real ones,
// sealed, committed and read back.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "onestore/create/create.hpp"
#include "onestore/document/element.hpp"
#include "onestore/pages/creation.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/section/live.hpp"
#include "onestore/section/section.hpp"
#include "onestore/tests/support/hex.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::pages {
namespace {

namespace property = store::property;

using document::Kind;
using store::Error;

// A count of 100-nanosecond steps, so one second is 10'000'000. The value is a whole number of
// seconds, which matters for the kept stamp that is derived from it below.
constexpr std::uint64_t EDIT_FILETIME = 133'500'000'000'000'000;
// Passed to each request as its creation time. In the stored bytes it appears with the low byte
// first, as 12ab005f.
constexpr std::uint32_t CREATED = 0x5F00AB12;

// Bytes 7 and 8 carry the version 4 and variant bits, so the result has the form of a random GUID
// although the rest is fixed. The first two bytes tell the identities of the tests apart.
Guid guid_of(std::uint8_t first, std::uint8_t second = 0) {
    Guid out{};
    out[0] = first;
    out[1] = second;
    out[7] = 0x40;
    out[8] = 0x80;
    return out;
}

// The number n goes into both the page's and the series' GUID, so requests with different n never
// share an identity, and 0xA0 against 0xB0 keeps page and series apart. Date, anchor and kept
// identity stay empty for the caller to set.
PageCreation request(std::uint8_t n, std::optional<std::string> title = std::nullopt) {
    PageCreation out;
    out.guid = guid_of(0xA0, n);
    out.series_guid = guid_of(0xB0, n);
    out.title = std::move(title);
    out.author = "Ann Lee";
    out.created = CREATED;
    return out;
}

using testing::hex;

// The value bytes of the root property `id` of an object being written; none when absent.
std::optional<std::vector<std::uint8_t>> value_of(const write::PropertyObject& object,
                                                  std::uint32_t id) {
    // The first set of the parsed data is the object's root; nested sets are not searched.
    // Failures are recorded with EXPECT and answered with no value, since a function that returns
    // a value cannot use ASSERT.
    auto sets = properties::PropertySets::parse(object.data);
    EXPECT_TRUE(sets.has_value());
    if (!sets || sets->sets.empty()) return std::nullopt;
    for (const auto& property : sets->sets.front()) {
        if (property.id != id) continue;
        // A property that is present but holds no bytes, such as a flag or a reference, gives an
        // empty vector. Only a missing property gives nullopt, so has_value() on the result tests
        // presence alone.
        if (const auto* data = std::get_if<properties::ByteValue>(&property.value)) {
            return std::vector<std::uint8_t>(data->bytes.begin(), data->bytes.end());
        }
        return std::vector<std::uint8_t>{};
    }
    return std::nullopt;
}

// The numbers come out in the map's key order, so the expected lists in the tests are written
// ascending.
std::vector<std::uint32_t> numbers_of(const std::map<ExGuid, write::PropertyObject>& objects) {
    std::vector<std::uint32_t> out;
    for (const auto& [id, object] : objects) out.push_back(id.n);
    return out;
}

// If creation fails, the failure is recorded and empty bytes are returned; the ASSERT on
// Section::open in the caller is then expected to stop the test.
std::vector<std::uint8_t> empty_section() {
    auto image = create::create_empty_section("Empty.one", std::nullopt);
    EXPECT_TRUE(image.has_value());
    return image.value_or(std::vector<std::uint8_t>{});
}

// Applies the page's section changes and creates its space, as the operation writer does.
[[nodiscard]] std::expected<void, Error> create_page(section::Section& section,
                                                     const PageCreation& page) {
    // changes works from the section as it stands and does not alter it. The section part is
    // applied to the root space first, then the page gets its own space, always with number 1
    // under the page's GUID. The three parts are moved out of the result, so it cannot be used
    // again afterwards.
    ASSIGN_OR_RETURN(auto made, page.changes(section));
    RETURN_IF_ERROR(section.apply_changes(section.root(), {}, std::move(made.section)));
    return section.create_space(ExGuid{page.guid, 1}, std::move(made.roots),
                                std::move(made.objects));
}

// The section sealed, committed to a copy of `original`, checked and read back.
std::optional<std::vector<std::uint8_t>> committed(section::Section& section,
                                                   const std::vector<std::uint8_t>& original) {
    // The sealed result has two layers: an error, or an optional transaction that is empty when
    // there is none to commit. Both must hold a value before the double dereference below. An
    // empty transaction returns nullopt without a recorded failure, so callers have to assert on
    // the result.
    auto transaction = section.seal_as({});
    EXPECT_TRUE(transaction.has_value()) << transaction.error();
    if (!transaction || !transaction->has_value()) return std::nullopt;
    auto on_disk = testing::commit_to_copy(original, **transaction);
    EXPECT_TRUE(on_disk.has_value()) << on_disk.error();
    if (!on_disk) return std::nullopt;
    // A file that fails the check is recorded as a failure but still returned, so the caller goes
    // on to reopen it and may show further what is wrong.
    auto valid = write::check(*on_disk);
    EXPECT_TRUE(valid.has_value()) << valid.error();
    return *on_disk;
}

// title is what the request asks for and listed_title what readers show; they differ where leading
// spaces are dropped. numbers are the identity numbers of the objects expected in the page's own
// space.
struct KindCase {
    std::string name;
    std::optional<std::string> title;
    std::optional<std::pair<std::string, std::string>> date;
    bool kept = false;
    std::vector<std::uint32_t> numbers;
    // The page list's title and the page reader's.
    std::string listed_title;
};

TEST(PageCreationChanges, EachKindOfPageReopensWithItsTitleAndDate) {
    // Nothing refers to clock again, but it has to be a named object: a temporary would be
    // destroyed at the end of this statement instead of at the end of the test.
    const create::EditTime clock(EDIT_FILETIME);
    // Each kind of page extends the one before. Untitled pages have 10 to 12, with the metadata at
    // 11. A title adds 13 to 19, with the title element at 13 and its text at 16. A date adds 20
    // to 25, with the date's text at 22 and the time's at 25. The checks below rely on these fixed
    // numbers.
    const std::vector<std::uint32_t> bare{10, 11, 12};
    const std::vector<std::uint32_t> titled{10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    const std::vector<std::uint32_t> dated{10, 11, 12, 13, 14, 15, 16, 17,
                                           18, 19, 20, 21, 22, 23, 24, 25};
    const Guid kept_guid = guid_of(0xCC, 1);
    // Not a whole second: the kept stamp is written unrounded.
    const std::uint64_t kept_time = EDIT_FILETIME - 1'234'567;
    // An empty title still gets the full set of title objects; only a missing title gives the bare
    // page. The wide case uses U+0101, which does not fit into one byte, and pairs it with an
    // empty date so that an empty text is covered too.
    const std::vector<KindCase> cases{
        {"untitled", std::nullopt, std::nullopt, false, bare, ""},
        {"titled", "Shopping list", std::nullopt, false, titled, "Shopping list"},
        {"empty title", "", std::nullopt, false, titled, ""},
        {"leading spaces", "  Spaced", std::nullopt, false, titled, "Spaced"},
        {"dated", "Trip", std::pair<std::string, std::string>{"2026-12-19", "20:30"}, false, dated,
         "Trip"},
        {"dated, wide time", "Trip", std::pair<std::string, std::string>{"", "20\u0101"}, false,
         dated, "Trip"},
        {"kept identity", "Kept", std::nullopt, true, titled, "Kept"},
    };
    // Each case has its own section, and i + 1 gives it its own page identity, so no case depends
    // on what an earlier one created.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const KindCase& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> original = empty_section();
        // Declared before the section that is opened with it, so it is destroyed after that
        // section.
        section::Arena arena;
        auto section = section::Section::open(arena, original);
        ASSERT_TRUE(section.has_value()) << section.error();
        PageCreation page = request(static_cast<std::uint8_t>(i + 1), c.title);
        page.date = c.date;
        if (c.kept) page.kept.emplace(kept_guid, kept_time);
        ASSERT_TRUE(page.validate().has_value());

        // This result is only inspected. create_page further down computes the changes again from
        // the same unaltered section, so the objects checked here match those that are stored.
        auto made = page.changes(*section);
        ASSERT_TRUE(made.has_value()) << made.error();
        EXPECT_EQ(numbers_of(made->objects), c.numbers);
        const auto& metadata = made->objects.at(ExGuid{page.guid, 11});
        // The entity identity is compared with what the page reports for itself, so this check
        // covers both the ordinary and the kept case.
        EXPECT_EQ(value_of(metadata, property::NOTEBOOK_MANAGEMENT_ENTITY_GUID),
                  std::vector<std::uint8_t>(page.entity_guid().begin(), page.entity_guid().end()));
        std::vector<std::uint8_t> stamp(8);
        const std::uint64_t filetime = c.kept ? kept_time : page.creation_filetime();
        // The stamp is stored with the low byte first. For the kept case the time is
        // 133'499'999'998'765'433, whose low eight bits make the first byte 0x79.
        for (int b = 0; b < 8; ++b) stamp[b] = static_cast<std::uint8_t>(filetime >> (8 * b));
        EXPECT_EQ(value_of(metadata, property::TOPOLOGY_CREATION_TIME_STAMP), stamp);
        // The copy in the section's root space says what the page's own metadata says.
        const ExGuid copy{metadata_copy_guid(page.guid), 1};
        // The copy has an identity derived from the page's GUID, so it can stand in the root space
        // next to the page's other objects there without a clash. Only the data is compared, not
        // the table of GUIDs.
        ASSERT_TRUE(made->section.contains(copy));
        EXPECT_EQ(made->section.at(copy).data, metadata.data);
        if (c.date) {
            // A shortcut that fits this table only: "20:30" is five bytes long, while "20"
            // followed by U+0101 is four in UTF-8. A new case with a narrow time of another length
            // needs a different test here.
            const bool narrow = c.date->second.size() == 5;
            EXPECT_EQ(
                value_of(made->objects.at(ExGuid{page.guid, 22}), property::TEXT_EXTENDED_ASCII),
                std::vector<std::uint8_t>(c.date->first.begin(), c.date->first.end()));
            // A time is stored under one of two properties and not both: the extended ASCII one
            // when its characters fit into a byte each, the Unicode one otherwise. Number 25 is
            // checked for the presence of one and the absence of the other.
            EXPECT_EQ(
                value_of(made->objects.at(ExGuid{page.guid, 25}), property::TEXT_EXTENDED_ASCII)
                    .has_value(),
                narrow);
            EXPECT_EQ(
                value_of(made->objects.at(ExGuid{page.guid, 25}), property::RICH_EDIT_TEXT_UNICODE)
                    .has_value(),
                !narrow);
        }

        ASSERT_TRUE(create_page(*section, page).has_value());
        // The transaction is written onto the bytes the section was opened from. Bytes of any
        // other section would not match what was sealed.
        auto on_disk = committed(*section, original);
        ASSERT_TRUE(on_disk.has_value());
        section::Arena reopened_arena;
        auto reopened = section::Section::open(reopened_arena, *on_disk);
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        const ExGuid space{page.guid, 1};
        auto listed = reopened->pages();
        ASSERT_TRUE(listed.has_value()) << listed.error();
        ASSERT_EQ(listed->size(), 1u);
        // The entry is compared whole: the space, the title as listed, and level 1, which a new
        // page gets.
        EXPECT_EQ(listed->front(), (section::PageEntry{space, c.listed_title, 1}));
        auto identity = reopened->page_identity(space);
        ASSERT_TRUE(identity.has_value());
        // A kept identity replaces the page's GUID only as the identity that is reported. The
        // space and the objects are still named by page.guid, which is why the lookups around this
        // line use it in both cases.
        EXPECT_EQ(*identity, std::optional<Guid>(c.kept ? kept_guid : page.guid));
        auto read = reopened->page(space);
        ASSERT_TRUE(read.has_value()) << read.error();
        EXPECT_EQ(read->title, c.listed_title);
        auto revision = reopened->document_revision(space);
        ASSERT_TRUE(revision.has_value()) << revision.error();
        if (c.title) {
            // The stored text keeps what the request said: "  Spaced" still has its two spaces
            // here, although the page list shows "Spaced".
            EXPECT_EQ(testing::text_in(*revision, ExGuid{page.guid, 16}), *c.title);
        }
        if (c.date) {
            EXPECT_EQ(testing::text_in(*revision, ExGuid{page.guid, 22}), c.date->first);
            EXPECT_EQ(testing::text_in(*revision, ExGuid{page.guid, 25}), c.date->second);
            const auto& title = revision->elements.at(ExGuid{page.guid, 13});
            // The title element holds its text's element first and the date's second. Without a
            // date, 20 is not created at all.
            EXPECT_EQ(std::vector<ExGuid>(title.children.begin(), title.children.end()),
                      (std::vector<ExGuid>{{page.guid, 14}, {page.guid, 20}}));
        }
    }
}

// The spaces of the section's page list, in order.
std::vector<ExGuid> page_order(section::Section& section) {
    // A list that cannot be read is recorded as a failure and then treated as empty, so the
    // caller's comparison fails as well instead of reading a missing value.
    auto listed = section.pages();
    EXPECT_TRUE(listed.has_value());
    std::vector<ExGuid> out;
    for (const auto& entry : listed.value_or(std::vector<section::PageEntry>{})) {
        out.push_back(entry.space);
    }
    return out;
}

// The first page space of each page series, in the section node's order.
std::vector<ExGuid> series_heads(section::Section& section) {
    std::vector<ExGuid> out;
    for (const auto& spaces : testing::series_of(section)) {
        // A series without pages has no head and is left out, so an index into the result counts
        // only series that have pages.
        if (!spaces.empty()) out.push_back(spaces.front());
    }
    return out;
}

// On a copy of every real section that opens: one page before the first series' page and one at
// the end, the second before the first; the other pages read as they did.
TEST(PageCreationChanges, RealSectionsTakeNewPagesAtTheirPlace) {
    // The test needs the real section files and does not run its body without them.
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const create::EditTime clock(EDIT_FILETIME);
    // Each section may refuse as read-only, and a run in which all of them did would otherwise
    // pass without testing anything. The check after the loop demands at least one success.
    std::size_t created_in = 0;
    for (const auto& [path, bytes] : testing::open_sections()) {
        SCOPED_TRACE(path.string());
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        std::map<ExGuid, page::Page> before;
        const std::vector<ExGuid> order = page_order(*section);
        for (const ExGuid& space : order) {
            // A page that cannot be read beforehand is left out of the later comparison, but it
            // stays in order and must keep its place in the list.
            if (auto read = section->page(space)) before.emplace(space, *read);
        }
        const std::vector<ExGuid> heads = series_heads(*section);
        PageCreation first = request(1, "Made first");
        // In a section without pages there is no anchor, so this page is appended. The expected
        // order still holds, because the second page is appended after it.
        if (!heads.empty()) first.before = heads.front();
        PageCreation last = request(2, "Made last");
        last.date.emplace("19/12/2026", "20:30");
        auto made_first = create_page(*section, first);
        // Refusal is accepted for one reason only, and the error must match exactly. The second
        // page is then not tried and the file is not written.
        if (!made_first) {
            // A read-only section refuses; nothing else may.
            EXPECT_EQ(made_first.error(),
                      (Error{store::EditKind::ChooseEditableSectionForNewPage, 0}));
            std::cout << path.filename().string() << ": refused, " << made_first.error() << "\n";
            continue;
        }
        // The second page is computed from the section as the first one left it, before anything
        // is sealed, so both go into one commit.
        ASSERT_TRUE(create_page(*section, last).has_value());
        ++created_in;
        // A section listing A and B must list the first page, A, B and then the last page. The old
        // pages are taken over as one block, so a change in their order is noticed too.
        std::vector<ExGuid> expected{ExGuid{first.guid, 1}};
        expected.insert(expected.end(), order.begin(), order.end());
        expected.push_back(ExGuid{last.guid, 1});

        auto on_disk = committed(*section, bytes);
        ASSERT_TRUE(on_disk.has_value());
        section::Arena reopened_arena;
        auto reopened = section::Section::open(reopened_arena, *on_disk);
        ASSERT_TRUE(reopened.has_value()) << reopened.error();
        EXPECT_EQ(page_order(*reopened), expected);
        auto listed = reopened->pages();
        ASSERT_TRUE(listed.has_value());
        EXPECT_EQ(listed->front().title, "Made first");
        EXPECT_EQ(listed->back().title, "Made last");
        EXPECT_EQ(listed->back().level, 1u);
        auto revision = reopened->document_revision(ExGuid{last.guid, 1});
        ASSERT_TRUE(revision.has_value()) << revision.error();
        EXPECT_EQ(testing::text_in(*revision, ExGuid{last.guid, 22}), "19/12/2026");
        // The whole page is compared with its reading from before the edit, so content that
        // changed by accident fails even when the list is right.
        for (const auto& [space, page] : before) {
            auto other = reopened->page(space);
            ASSERT_TRUE(other.has_value()) << other.error();
            EXPECT_EQ(*other, page);
        }
    }
    EXPECT_GT(created_in, 0u);
}

TEST(PageCreationChanges, TwoCopiesOfOneStateGetTheSameBytes) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto bytes = base::testing::read_file(base::testing::real_fixtures().parent_path() /
                                                "sections" / "many-pages.one");
    const create::EditTime clock(EDIT_FILETIME);
    PageCreation page = request(3, "Twice");
    page.date.emplace("19/12/2026", "20:30");
    // Keeps the computed changes and the finished file of each run, so that a difference can be
    // placed: in the changes themselves or only in how they were sealed and written.
    std::vector<std::pair<CreatedPage, std::vector<std::uint8_t>>> runs;
    for (int run = 0; run < 2; ++run) {
        section::Arena arena;
        auto section = section::Section::open(arena, bytes);
        ASSERT_TRUE(section.has_value()) << section.error();
        const auto heads = series_heads(*section);
        ASSERT_GE(heads.size(), 3u);
        // Inserting before the third head gives the new series index 2 and moves the old one to
        // index 3.
        page.before = heads[2];
        auto made = page.changes(*section);
        ASSERT_TRUE(made.has_value()) << made.error();
        ASSERT_TRUE(create_page(*section, page).has_value());
        // The new series is the section's third.
        const auto after = series_heads(*section);
        ASSERT_GE(after.size(), 3u);
        EXPECT_EQ(after[2], (ExGuid{page.guid, 1}));
        // The seal's own identities come from a counter, the same on both copies.
        std::uint8_t next = 0;
        // The first draw fills all sixteen bytes with 1, the second with 2, and so on. next is
        // declared inside the loop, so both runs start from the same value; declared outside, the
        // second run would continue counting and the files would differ.
        const write::RandomSource counted = [&next](std::span<std::uint8_t, 16> out) {
            std::ranges::fill(out, ++next);
            return true;
        };
        auto transaction = section->seal_as({}, counted);
        ASSERT_TRUE(transaction.has_value()) << transaction.error();
        ASSERT_TRUE(transaction->has_value());
        auto on_disk = testing::commit_to_copy(bytes, **transaction);
        ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
        EXPECT_TRUE(write::check(*on_disk).has_value());
        // Both values are moved out here, after the last use of either in this run.
        runs.emplace_back(std::move(*made), std::move(*on_disk));
    }
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first.section, runs[1].first.section);
    EXPECT_EQ(runs[0].first.objects, runs[1].first.objects);
    EXPECT_EQ(runs[0].first.roots, runs[1].first.roots);
    // Guards against a commit that changed nothing, for which the two files would also be equal.
    EXPECT_NE(runs[0].second, bytes);
    // Comparing inside EXPECT_TRUE reports only the message, not the contents of two whole files.
    EXPECT_TRUE(runs[0].second == runs[1].second) << "the committed files differ";
}

// The objects' stored bytes: reference streams first (count, bit 31 where no further stream
// follows), then the property count, the ids in their written order and the values.
TEST(PageCreationChanges, ObjectsAreStoredByteForByte) {
    const create::EditTime clock(EDIT_FILETIME);
    const std::vector<std::uint8_t> original = empty_section();
    section::Arena arena;
    auto section = section::Section::open(arena, original);
    ASSERT_TRUE(section.has_value()) << section.error();
    // Number 4 shows up in the expected bytes as a004 in the page's GUID and b004 in the series'.
    // The title is one letter, which takes four bytes: two for the character and two for the
    // terminator.
    PageCreation page = request(4, "T");
    // The date fits into one byte for each character and the time does not, so one page covers
    // both ways of storing text.
    page.date.emplace("1/2", "\u0101");
    auto made = page.changes(*section);
    ASSERT_TRUE(made.has_value()) << made.error();
    const auto& objects = made->objects;
    // References in the objects name a GUID by its entry in this table. Entry 0 with number 12 is
    // stored as 0c000000 and entry 1 with number 1 as 01010000, so swapping the two entries would
    // change what the references mean.
    const revisions::GlobalIdTable table{{0, page.guid}, {1, metadata_copy_guid(page.guid)}};
    EXPECT_EQ(*objects.at(ExGuid{page.guid, 10}).table, table);
    // One reference to (guid, 12), no space stream; ContentChildNodes; padded to 8 bytes.
    EXPECT_EQ(hex(objects.at(ExGuid{page.guid, 10}).data),
              "01000080"
              "0c000000"
              "0100"
              "1f1c0024"
              "01000000"
              "000000000000");
    // The metadata references nothing: the entity GUID, the title, both schema revisions (40),
    // level 1 and the creation stamp.
    EXPECT_EQ(hex(objects.at(ExGuid{page.guid, 11}).data),
              "00000080"
              "0600"
              "301c001cf31c001c821d00148b340014ff1d0014651c0018"
              "10000000a0040000000000408000000000000000"
              "0400000054000000"
              "28000000"
              "28000000"
              "01000000"
              "00951759df87e101"
              "0000");
    // The date: references to its style (23) and the run format (19); twelve ids, the Booleans
    // without bytes; the creation time, the language, the five fixed bytes, the three characters
    // one byte each without a terminator, and the one run format.
    EXPECT_EQ(hex(objects.at(ExGuid{page.guid, 22}).data),
              "02000080"
              "1700000013000000"
              "0c00"
              "7a1d00142c340020de1c0088001c0088881c00880c1d0088b51c0088fe1c0010c81c001c9834001c"
              "131e0024dd340088"
              "12ab005f"
              "0904"
              "050000000000000003"
              "03000000312f32"
              "01000000");
    // The time holds U+0101: IsTitleTime, and the text as UTF-16 with its terminator.
    EXPECT_EQ(hex(objects.at(ExGuid{page.guid, 25}).data),
              "02000080"
              "1700000013000000"
              "0c00"
              "7a1d00142c340020de1c0088001c0088881c00880c1d0088871c0088fe1c0010c81c001c221c001c"
              "131e0024dd340088"
              "12ab005f"
              "0904"
              "050000000000000003"
              "0400000001010000"
              "01000000"
              "00000000000000");
    // The series: the metadata copy (table entry 1, number 1) in the object stream, the page's
    // space in the space stream; its identity, the creation stamp and the two list counts.
    EXPECT_EQ(hex(made->section.at(ExGuid{page.guid, 2}).data),
              "0100000001010000"
              "0100000001000000"
              "0400"
              "301c001c651c0018631d002c42340024"
              "10000000b0040000000000408000000000000000"
              "00951759df87e101"
              "01000000"
              "01000000"
              "0000");
    // The data alone does not say what type the object has, so the type number is checked
    // separately.
    EXPECT_EQ(made->section.at(ExGuid{page.guid, 2}).jcid, 0x00060008u);
    // The conflict metadata references nothing: eight ids, then the title, the entity GUID, the
    // level, both schema revisions, the stamp, the user and the initials.
    auto conflict = page.conflict(*section, "C", 2);
    // The page asks for no anchor, which conflict requires, and its title "T" is not used: the
    // metadata holds the "C" passed here, and level 2 instead of 1.
    ASSERT_TRUE(conflict.has_value()) << conflict.error();
    // Text lengths count bytes with the terminator: "Ann Lee" has seven characters, so 7 * 2 + 2 =
    // 16, and its initials take 2 * 2 + 2 = 6. The fields add up to 116 bytes, and four zeros
    // bring them to 120, a multiple of 8.
    EXPECT_EQ(hex(conflict->metadata.data),
              "00000080"
              "0800"
              "f31c001c301c001cff1d0014821d00148b340014651c00189e1d001c9f1d001c"
              "0400000043000000"
              "10000000a0040000000000408000000000000000"
              "02000000"
              "28000000"
              "28000000"
              "00951759df87e101"
              "1000000041006e006e0020004c00650065000000"
              "0600000041004c000000"
              "00000000");
}

// damage receives copies made for its case and may change the document, the stored objects or the
// request. The refusal must then be exactly the kind given here.
struct ShapeCase {
    std::string name;
    // Breaks the root space's document or stored objects, or the request.
    std::function<void(document::Revision&, std::map<ExGuid, objects::Object>&, PageCreation&)>
        damage;
    store::Kind refusal;
};

// Section shapes that other programs may leave are refused, never trusted.
TEST(PageCreationChanges, MalformedSectionsAreRefused) {
    const create::EditTime clock(EDIT_FILETIME);
    const std::vector<std::uint8_t> original = empty_section();
    section::Arena arena;
    auto section = section::Section::open(arena, original);
    ASSERT_TRUE(section.has_value()) << section.error();
    // Gives access to the root space's parsed document and stored objects. The two references
    // below point into this state, so they are only read and copied.
    auto live = section->editable(section->root());
    ASSERT_TRUE(live.has_value()) << live.error();
    const document::Revision& document = (*live)->page.document;
    const auto& stored = (*live)->page.revision.objects;
    // The identity of the section node, found through its role. Most of the damage is aimed at it,
    // and its stored object also serves as a filler where a case needs an identity to be taken.
    const ExGuid node = document.roots.at(revisions::CONTENT_ROLE);
    const ExGuid missing{guid_of(0xEE), 1};
    using Stored = std::map<ExGuid, objects::Object>;
    const std::vector<ShapeCase> cases{
        {"no section node root",
         [](document::Revision& d, Stored&, PageCreation&) {
             d.roots.erase(revisions::CONTENT_ROLE);
         },
         store::ModelKind::SectionRootIsUnavailable},
        {"section node without element",
         [&](document::Revision& d, Stored&, PageCreation&) { d.elements.erase(node); },
         store::EditKind::SectionPageListIsDamaged},
        {"section node without stored object",
         [&](document::Revision&, Stored& s, PageCreation&) { s.erase(node); },
         store::EditKind::SectionPageListIsDamaged},
        {"root is a page series",
         [&](document::Revision& d, Stored&, PageCreation&) {
             // The element is still there and only its kind is wrong, so the answer is to choose
             // another section and not that the list is damaged.
             d.elements.at(node).kind = Kind{Kind::PageSeries{}};
         },
         store::EditKind::ChooseEditableSectionForNewPage},
        {"read-only section node",
         [&](document::Revision& d, Stored&, PageCreation&) {
             // The node's remaining fields are replaced by a single flag, which is enough to make
             // the section count as read-only.
             d.elements.at(node).extra = document::Remainder{document::VectorBox<document::Field>{
                 document::Field{0x88001CDE, document::Field::Flag{}}}};
         },
         store::EditKind::ChooseEditableSectionForNewPage},
        {"listed series without element",
         [&](document::Revision& d, Stored&, PageCreation& r) {
             // The list now names a series that has no element. The request also asks for an
             // anchor that does not exist, so the search has to go through the listed series, and
             // the damage must be reported instead of the missing anchor.
             d.elements.at(node).children = document::VectorBox<ExGuid>{missing};
             r.before = ExGuid{guid_of(0xEF), 1};
         },
         store::EditKind::SectionPageListIsDamaged},
        {"before names no page",
         [](document::Revision&, Stored&, PageCreation& r) {
             // The same missing anchor with an intact list: nothing is damaged, so the request
             // itself is refused.
             r.before = ExGuid{guid_of(0xEF), 1};
         },
         store::EditKind::InsertBeforeFirstPageOfSeries},
        {"series identity taken",
         [&](document::Revision&, Stored& s, PageCreation& r) {
             // Number 2 under the page's GUID is where the new series goes. Any object there
             // blocks the creation, whatever its content.
             s.emplace(ExGuid{r.guid, 2}, s.at(node));
         },
         store::EditKind::NewPageSectionIdentitiesExist},
        {"metadata copy identity taken",
         [&](document::Revision&, Stored& s, PageCreation& r) {
             // The identity of the metadata copy is derived from the page's GUID, and it has to be
             // free as well.
             s.emplace(ExGuid{metadata_copy_guid(r.guid), 1}, s.at(node));
         },
         store::EditKind::NewPageSectionIdentitiesExist},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Document and objects are copied afresh for each case, so one case's damage does not
        // reach the next.
        document::Revision damaged = document.clone();
        Stored objects = stored;
        PageCreation page = request(9, "Title");
        c.damage(damaged, objects, page);
        // creation takes the document and the objects directly, so damaged shapes can be tried
        // without writing a damaged file and opening it.
        auto made = page.creation(damaged, objects);
        ASSERT_FALSE(made.has_value());
        EXPECT_EQ(made.error(), (Error{c.refusal, 0})) << made.error();
    }
}

TEST(PageCreationChanges, RequestsAndRepeatsAreRefused) {
    const create::EditTime clock(EDIT_FILETIME);
    const std::vector<std::uint8_t> original = empty_section();
    section::Arena arena;
    auto section = section::Section::open(arena, original);
    ASSERT_TRUE(section.has_value()) << section.error();
    // Generic so that it serves the results of both changes and conflict. A result that was
    // accepted by mistake shows up as "accepted" against the expected message.
    const auto refusal = [](const auto& result) {
        return result ? std::string("accepted") : std::string(result.error().message());
    };

    PageCreation zero = request(1, "Zero");
    zero.guid = Guid{};
    EXPECT_EQ(
        refusal(zero.changes(*section)),
        "Use a new page identity, an existing page anchor, and ordinary single-line title text");

    PageCreation head = request(2, "Head");
    ASSERT_TRUE(create_page(*section, head).has_value());
    // The first creation has only been applied to the open section and not written out, yet it
    // already counts: identities are checked against the current state.
    EXPECT_EQ(refusal(head.changes(*section)),
              "This page identity already exists; reconcile the original creation");

    // A subpage: the second page of the head's series.
    auto subpage = testing::add_page_space(*section, 7, "Subpage");
    ASSERT_TRUE(subpage.has_value()) << subpage.error();
    ASSERT_TRUE(testing::list_page(*section, *subpage).has_value());
    PageCreation before_subpage = request(3, "Before");
    before_subpage.before = *subpage;
    // The subpage is a listed page, but not the first of its series, and a new series cannot be
    // placed inside another.
    EXPECT_EQ(refusal(before_subpage.changes(*section)),
              "Insert before the first page of an existing series, or append");
    // The head of the same series is accepted, so it was the anchor's place that was refused and
    // not the rest of the request.
    before_subpage.before = ExGuid{head.guid, 1};
    EXPECT_EQ(refusal(before_subpage.changes(*section)), "accepted");

    // The request still has its anchor, and that alone is refused: a conflict page has no place in
    // the list that the anchor could mark.
    EXPECT_EQ(refusal(before_subpage.conflict(*section, "Copy", 1)),
              "A conflict page is not placed in the page list");
}

TEST(PageCreationChanges, AConflictPageHasItsOwnSpaceAndMetadata) {
    const create::EditTime clock(EDIT_FILETIME);
    const std::vector<std::uint8_t> original = empty_section();
    section::Arena arena;
    auto section = section::Section::open(arena, original);
    ASSERT_TRUE(section.has_value()) << section.error();
    PageCreation page = request(5, "Original");
    auto conflict = page.conflict(*section, "Ann's copy", 2);
    ASSERT_TRUE(conflict.has_value()) << conflict.error();
    const ExGuid metadata_id = conflict->roots.at(revisions::METADATA_ROLE);
    // The metadata is handed out twice, as an object of the space and on its own, and the two must
    // be the same.
    EXPECT_EQ(conflict->objects.at(metadata_id), conflict->metadata);
    EXPECT_EQ(conflict->metadata.jcid, 0x00020038u);
    // The table needs only the page's GUID, as the metadata refers to no other object.
    EXPECT_EQ(*conflict->metadata.table, (revisions::GlobalIdTable{{0, page.guid}}));
    // The title comes from the argument and not from the request, whose title is "Original".
    EXPECT_EQ(value_of(conflict->metadata, property::CACHED_TITLE_STRING),
              create::string("Ann's copy"));
    EXPECT_EQ(value_of(conflict->metadata, 0x14001DFF), (std::vector<std::uint8_t>{2, 0, 0, 0}));
    // The initials are taken from the author, so "Ann Lee" gives "AL".
    EXPECT_EQ(value_of(conflict->metadata, 0x1C001D9F), create::string("AL"));

    // Its space is made; the page list does not show it.
    const ExGuid space{page.guid, 1};
    // Only the space is created. No changes are applied to the root space, which is why the list
    // below stays empty. The roots and objects are passed without a move, as metadata_id is still
    // looked up afterwards in what was made from them.
    ASSERT_TRUE(section->create_space(space, conflict->roots, conflict->objects).has_value());
    auto listed = section->pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    EXPECT_TRUE(listed->empty());
    auto revision = section->document_revision(space);
    ASSERT_TRUE(revision.has_value()) << revision.error();
    // get gives a null pointer when the element is of another kind, so the type number written
    // above must also be recognised as conflict metadata on reading.
    const auto* metadata = revision->elements.at(metadata_id).kind.get<Kind::ConflictMetadata>();
    ASSERT_NE(metadata, nullptr);
    EXPECT_EQ(metadata->level, 2u);
}

}  // namespace
}  // namespace onestore::pages
