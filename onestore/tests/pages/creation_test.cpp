/*
 * Tests the request for a new page: how it gets its identities and creation time, which texts and
 * anchors it accepts, and how later steps change it. create draws two random GUIDs and stamps a
 * time; dated, keeping and in_space each consume a request and return a changed one or an error.
 * validate applies the content rules to a request as it stands. counting_source and EditTime
 * replace the random source and the clock where exact values are compared.
 */
#include "onestore/pages/creation.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "onestore/tests/support/op_samples.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/write/stamps.hpp"

namespace {

using onestore::pages::PageCreation;
using onestore::revisions::ExGuid;
using onestore::revisions::Guid;
using onestore::store::Error;

// Broken rules for identities, anchors, titles, date texts, authors and fonts share this sentence,
// so a case that expects it shows that the input was refused, but not by which rule.
const std::string REFUSED =
    "Use a new page identity, an existing page anchor, and ordinary single-line title text";

// FILETIME of 1980-01-01 00:00:00 UTC and the ticks of one second.
constexpr std::uint64_t EPOCH_1980 = 119'600'064'000'000'000;
// A FILETIME tick is 100 nanoseconds.
constexpr std::uint64_t SECOND = 10'000'000;
// FILETIME of 2116-02-07 06:28:15 UTC, the last Time32 second.
constexpr std::uint64_t LAST_SECOND = EPOCH_1980 + 4'294'967'295ULL * SECOND;

// Hands out 0x11 bytes, then 0x22 bytes, ...; fails from the draw `fail_at` on (0: never).
onestore::write::RandomSource counting_source(int fail_at = 0) {
    // The count is shared, so a copy of the returned function goes on counting instead of starting
    // again at 0x11.
    auto draws = std::make_shared<int>(0);
    return [draws, fail_at](std::span<std::uint8_t, 16> out) {
        ++*draws;
        // The draw is counted first, so fail_at 2 lets the first identity through and fails the
        // second. On failure the output bytes are left untouched.
        if (fail_at != 0 && *draws >= fail_at) return false;
        std::ranges::fill(out, static_cast<std::uint8_t>(0x11 * *draws));
        return true;
    };
}

// Success becomes the word "accepted", so a case table can hold either outcome as one string.
std::string message_of(const std::expected<PageCreation, Error>& result) {
    return result ? std::string("accepted") : std::string(result.error().message());
}

// validate returns no value on success, hence the second overload.
std::string message_of(const std::expected<void, Error>& result) {
    return result ? std::string("accepted") : std::string(result.error().message());
}

Guid guid_of(std::uint8_t byte) {
    Guid guid{};
    guid.fill(byte);
    return guid;
}

TEST(PageCreationNew, DrawsTwoVersion4IdentitiesAndStampsTheThreadsEditTime) {
    // create has no time argument and takes the time from this object, which is therefore built
    // first. It stands one day and 1,234 ticks after the start of 1980.
    const onestore::create::EditTime time(EPOCH_1980 + 86'400 * SECOND + 1234);
    const auto request = PageCreation::create(std::nullopt, "Plans", "Ada", counting_source());
    ASSERT_TRUE(request) << request.error();

    Guid first = guid_of(0x11);
    // A version 4 GUID has 4 in the high half of byte 7 and the bits 10 at the top of byte 8; the
    // other bits stay as drawn. So 0x11 becomes 0x41 and 0x91, and 0x22 becomes 0x42 and 0xA2.
    first[7] = 0x41;
    first[8] = 0x91;
    Guid second = guid_of(0x22);
    second[7] = 0x42;
    second[8] = 0xA2;
    EXPECT_EQ(request->guid, first);
    EXPECT_EQ(request->series_guid, second);
    // Counted in whole seconds since 1980, so the 1,234 ticks are dropped.
    EXPECT_EQ(request->created, 86'400U);
    EXPECT_EQ(request->title, "Plans");
    EXPECT_EQ(request->author, "Ada");
    EXPECT_EQ(request->before, std::nullopt);
    EXPECT_EQ(request->date, std::nullopt);
    EXPECT_EQ(request->kept, std::nullopt);
    EXPECT_EQ(request->title_font, std::nullopt);
    EXPECT_EQ(request->title_color, std::nullopt);
    // Without a kept time the creation FILETIME is the whole second.
    EXPECT_EQ(request->creation_filetime(), EPOCH_1980 + 86'400 * SECOND);
    // With no kept identity the page goes by its own GUID; the keeping test covers the other case.
    EXPECT_EQ(request->entity_guid(), request->guid);
}

TEST(PageCreationNew, TitleAbsentOrEmptyIsKeptAsGiven) {
    const auto untitled = PageCreation::create(std::nullopt, std::nullopt, "");
    ASSERT_TRUE(untitled) << untitled.error();
    // No title and an empty title have to stay distinct, because dated refuses a request whose
    // title is absent.
    EXPECT_EQ(untitled->title, std::nullopt);
    const auto empty = PageCreation::create(std::nullopt, "", "");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(empty->title, std::optional<std::string>(""));
    EXPECT_NE(empty->guid, untitled->guid) << "each request draws its own identities";
}

struct NewCase {
    const char* name;
    std::optional<std::uint64_t> edit_time;
    std::optional<std::string> title;
    std::optional<ExGuid> before;
    // The draw from which the random source fails, 0 for never: 1 hits the page's GUID, 2 the
    // series GUID.
    int fail_draw;
    std::string expected;
};

TEST(PageCreationNew, RefusesWithItsSentences) {
    const ExGuid anchor{guid_of(0x33), 1};
    // A time before 1970 has a sentence of its own, while times between 1970 and 1980 and after
    // the last second share the Time32 one. Titles refuse line breaks, NUL, U+FDDF and U+FFFC, but
    // a tab, the nearby U+FDD0 and an emoji pass, so the check has to match those marks exactly.
    // The NUL title is given an explicit length, because a plain literal would end at the NUL.
    const NewCase cases[] = {
        {"plain", EPOCH_1980, "Title", anchor, 0, "accepted"},
        {"first draw fails", EPOCH_1980, "Title", {}, 1, "System random source failed"},
        {"second draw fails", EPOCH_1980, "Title", {}, 2, "System random source failed"},
        {"edit time before 1970",
         116'444'736'000'000'000 - 1,
         "Title",
         {},
         0,
         "An edit time precedes the Unix epoch"},
        {"edit time before 1980",
         EPOCH_1980 - SECOND,
         "Title",
         {},
         0,
         "System time exceeds the OneNote Time32 range"},
        {"edit time after 2116",
         LAST_SECOND + SECOND,
         "Title",
         {},
         0,
         "System time exceeds the OneNote Time32 range"},
        {"last second", LAST_SECOND, "Title", {}, 0, "accepted"},
        {"line feed", EPOCH_1980, "Two\nlines", {}, 0, REFUSED},
        {"carriage return", EPOCH_1980, "Two\rlines", {}, 0, REFUSED},
        {"NUL", EPOCH_1980, std::string("a\0b", 3), {}, 0, REFUSED},
        {"field mark U+FDDF", EPOCH_1980, "\xEF\xB7\x9FHYPERLINK \"x\"y", {}, 0, REFUSED},
        {"object mark U+FFFC", EPOCH_1980, "x\xEF\xBF\xBC", {}, 0, REFUSED},
        {"tab and other marks are fine",
         EPOCH_1980,
         "a\tb \xEF\xB7\x90 \xF0\x9F\x8E\x89",
         {},
         0,
         "accepted"},
        {"anchor with a zero GUID, whatever its number", EPOCH_1980, "Title", ExGuid{Guid{}, 7}, 0,
         REFUSED},
    };
    for (const auto& c : cases) {
        // Lives for one turn of the loop and is set before create reads the time.
        std::optional<onestore::create::EditTime> time;
        if (c.edit_time) time.emplace(*c.edit_time);
        const auto result =
            PageCreation::create(c.before, c.title, "Ada", counting_source(c.fail_draw));
        EXPECT_EQ(message_of(result), c.expected) << c.name;
        if (!result) {
            // A refused request carries offset 0, whichever rule it broke.
            EXPECT_EQ(result.error().offset, 0U) << c.name;
        }
    }
}

struct ValidateCase {
    const char* name;
    std::function<void(PageCreation&)> change;
    bool accepted;
};

TEST(PageCreationValidate, RefusesEveryBrokenRuleAndNothingElse) {
    // Each change touches one thing in a fresh valid sample, so a refusal can come from that
    // change alone. The rules differ by field: a line feed is refused in a title but allowed in an
    // author, an empty title passes but an empty font does not, and an anchor may have the number
    // 0 but not a zero GUID.
    const ValidateCase cases[] = {
        {"the sample", [](PageCreation&) {}, true},
        {"zero guid", [](PageCreation& r) { r.guid = {}; }, false},
        {"zero series", [](PageCreation& r) { r.series_guid = {}; }, false},
        {"series equals guid", [](PageCreation& r) { r.series_guid = r.guid; }, false},
        {"author with a NUL", [](PageCreation& r) { r.author = std::string("A\0B", 3); }, false},
        {"empty author", [](PageCreation& r) { r.author.clear(); }, true},
        {"author with a line feed", [](PageCreation& r) { r.author = "A\nB"; }, true},
        {"anchor with zero GUID and a number",
         [](PageCreation& r) {
             r.before = ExGuid{{}, 3};
         },
         false},
        {"anchor numbered 0",
         [](PageCreation& r) {
             r.before = ExGuid{guid_of(9), 0};
         },
         true},
        {"no anchor", [](PageCreation& r) { r.before.reset(); }, true},
        {"title with a line feed", [](PageCreation& r) { r.title = "a\n"; }, false},
        {"empty title", [](PageCreation& r) { r.title = ""; }, true},
        {"date text with a carriage return",
         [](PageCreation& r) {
             r.date = std::pair<std::string, std::string>{"a\r", "b"};
         },
         false},
        {"time text with U+FFFC",
         [](PageCreation& r) {
             r.date = std::pair<std::string, std::string>{"a", "\xEF\xBF\xBC"};
         },
         false},
        {"empty date texts",
         [](PageCreation& r) {
             r.date = std::pair<std::string, std::string>{"", ""};
         },
         true},
        {"empty title font", [](PageCreation& r) { r.title_font = ""; }, false},
        {"title font with a NUL", [](PageCreation& r) { r.title_font = std::string("A\0", 2); },
         false},
        {"no title font", [](PageCreation& r) { r.title_font.reset(); }, true},
        {"kept identity is not checked here",
         [](PageCreation& r) {
             // validate lets a zero kept GUID and a kept time of 0 pass; keeping is the step that
             // refuses both.
             r.kept = std::pair<Guid, std::uint64_t>{Guid{}, 0};
         },
         true},
    };
    for (const auto& c : cases) {
        auto request = onestore::testing::sample_creation(1);
        c.change(request);
        EXPECT_EQ(message_of(request.validate()), c.accepted ? "accepted" : REFUSED) << c.name;
    }
}

TEST(PageCreationDated, SetsTheDateOfATitledPageOnly) {
    auto titled = PageCreation::create(std::nullopt, "Title", "Ada");
    ASSERT_TRUE(titled);
    // dated works on an rvalue and takes the request over, so titled is not used again. The second
    // call below has to replace the date, not refuse it.
    auto dated = std::move(*titled).dated("Monday", "09:00");
    ASSERT_TRUE(dated) << dated.error();
    auto again = std::move(*dated).dated("Tuesday", "10:00");
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->date, (std::pair<std::string, std::string>{"Tuesday", "10:00"}));

    auto untitled = PageCreation::create(std::nullopt, std::nullopt, "Ada");
    ASSERT_TRUE(untitled);
    EXPECT_EQ(message_of(std::move(*untitled).dated("Monday", "09:00")),
              "Only a titled page shows its date");

    // The first pair names its type, which the bare braces after it need in order to be read as
    // pairs. Date and time are each tried with a line break and with one of the two marks.
    for (const auto& [date, time] : {std::pair<std::string, std::string>{"Mon\nday", "09:00"},
                                     {"Monday", "09\r00"},
                                     {"Monday", "\xEF\xB7\x9F"},
                                     {"Mon\xEF\xBF\xBC", "09:00"}}) {
        auto request = PageCreation::create(std::nullopt, "Title", "Ada");
        ASSERT_TRUE(request);
        EXPECT_EQ(message_of(std::move(*request).dated(date, time)), REFUSED)
            << date << " " << time;
    }
}

struct KeepingCase {
    const char* name;
    Guid guid;
    std::uint64_t filetime;
    std::string expected;
    // Expected whole seconds since 1980. In refused cases it is not looked at, and 0 is only a
    // filler.
    std::uint32_t created;
};

TEST(PageCreationKeeping, KeepsTheIdentityAndTheTickExactTime) {
    const Guid kept = guid_of(0x5A);
    // The range is closed at its last tick: LAST_SECOND + SECOND - 1 still rounds down to
    // 4,294,967,295, and one tick more would need a second count of 2^32, which does not fit in 32
    // bits. 5 seconds and 1,234 ticks give created 5, while creation_filetime has to return the
    // full value, ticks included.
    const KeepingCase cases[] = {
        {"1980-01-01 00:00:00", kept, EPOCH_1980, "accepted", 0},
        {"2116-02-07 06:28:15", kept, LAST_SECOND, "accepted", 4'294'967'295U},
        {"the last tick of the range", kept, LAST_SECOND + SECOND - 1, "accepted", 4'294'967'295U},
        {"a fraction of a second is rounded down", kept, EPOCH_1980 + 5 * SECOND + 1234, "accepted",
         5},
        {"one tick before 1980", kept, EPOCH_1980 - 1,
         "The kept creation time is outside OneNote's range", 0},
        {"one second after the end", kept, LAST_SECOND + SECOND,
         "The kept creation time is outside OneNote's range", 0},
        {"FILETIME 0", kept, 0, "The kept creation time is outside OneNote's range", 0},
        {"zero GUID", Guid{}, EPOCH_1980, "Keep an existing page identity", 0},
    };
    for (const auto& c : cases) {
        auto request = onestore::testing::sample_creation(1);
        // The sample comes with a kept value. Once it is cleared, the identity and time found
        // afterwards can only come from keeping.
        request.kept.reset();
        const auto result = std::move(request).keeping(c.guid, c.filetime);
        ASSERT_EQ(message_of(result), c.expected) << c.name;
        if (!result) continue;
        EXPECT_EQ(result->created, c.created) << c.name;
        EXPECT_EQ(result->creation_filetime(), c.filetime) << c.name;
        EXPECT_EQ(result->entity_guid(), c.guid) << c.name;
        EXPECT_NE(result->guid, c.guid) << c.name << ": the space keeps its own identity";
    }
}

TEST(PageCreationInSpace, TheSameSpaceGivesTheSameIdentities) {
    const Guid space = guid_of(0x42);
    auto first = PageCreation::create(std::nullopt, "A", "Ada");
    auto second = PageCreation::create(std::nullopt, "B", "Grace");
    ASSERT_TRUE(first && second);
    // The requests differ in title, author and drawn GUIDs, so equal identities afterwards can
    // come only from the space.
    const auto a = std::move(*first).in_space(space);
    const auto b = std::move(*second).in_space(space);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->guid, space);
    EXPECT_EQ(a->guid, b->guid);
    EXPECT_EQ(a->series_guid, b->series_guid);
    // The series GUID derived from the space still has to obey the rules validate applies: not
    // equal to guid and not zero.
    EXPECT_NE(a->series_guid, a->guid);
    EXPECT_NE(a->series_guid, Guid{});

    auto zero = PageCreation::create(std::nullopt, "A", "Ada");
    ASSERT_TRUE(zero);
    EXPECT_EQ(message_of(std::move(*zero).in_space(Guid{})), REFUSED);
    // A space whose GUID is the series constant itself would give a zero series.
    auto masked = PageCreation::create(std::nullopt, "A", "Ada");
    ASSERT_TRUE(masked);
    EXPECT_EQ(message_of(std::move(*masked).in_space(onestore::pages::SERIES_MASK)), REFUSED);
}

TEST(PageCreationEquality, ComparesAllTenFields) {
    using Change = std::function<void(PageCreation&)>;
    // One change for each compared field. The sample must have before, date, kept and title_font
    // set: date and kept are dereferenced, and resetting an empty optional would change nothing.
    // For the same reason its title must not be empty and its color must not be 0. The list is
    // written by hand, so a new field of PageCreation needs its own line here.
    const std::pair<const char*, Change> changes[] = {
        {"guid", [](PageCreation& r) { r.guid[0] ^= 1; }},
        {"series_guid", [](PageCreation& r) { r.series_guid[15] ^= 1; }},
        {"before", [](PageCreation& r) { r.before.reset(); }},
        {"title", [](PageCreation& r) { r.title = ""; }},
        {"author", [](PageCreation& r) { r.author += " "; }},
        {"created", [](PageCreation& r) { r.created += 1; }},
        {"date", [](PageCreation& r) { r.date->second += "!"; }},
        {"kept", [](PageCreation& r) { r.kept->second += 1; }},
        {"title_font", [](PageCreation& r) { r.title_font.reset(); }},
        {"title_color", [](PageCreation& r) { r.title_color = 0; }},
    };
    const auto base = onestore::testing::sample_creation(1);
    // A comparison that always answered "not equal" would pass the loop below; this line rules
    // that out.
    EXPECT_EQ(base, onestore::testing::sample_creation(1));
    for (const auto& [field, change] : changes) {
        auto other = base;
        change(other);
        EXPECT_NE(other, base) << field;
    }
}

}  // namespace
