/*
 * Drives `new_id_with` with a state held by the test and a scripted random source, then the
 * process-wide `new_id`. Counting the draws of the scripted source shows when a cached guid is
 * reused and when a new one is fetched. The bytes behind `new_id` cannot be foretold, so its tests
 * check the form, the number range and the uniqueness of what it returns.
 */
#include "onestore/page/text/identity.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace onestore::page::text {
namespace {

using revisions::ExGuid;
using revisions::Guid;

// Hands out 16 bytes of `fill`, then `fill + 1`, ...; counts its draws; fails while `failing`.
struct FakeSource {
    std::uint8_t fill = 0;
    int draws = 0;
    bool failing = false;

    // The returned function points back at this object, so the object must outlive it and stay in
    // place. In return, setting `failing` later also affects a source already made.
    RandomSource source() {
        return [this](std::span<std::uint8_t, 16> out) {
            // Counted before the failure check, so a failed draw counts too.
            ++draws;
            if (failing) return false;
            std::fill(out.begin(), out.end(), fill++);
            return true;
        };
    }
};

bool has_version_digits(const ExGuid& id) {
    // "{XXXXXXXX-XXXX-4XXX-[89AB]XXX-XXXXXXXXXXXX},n"
    const auto text = id.to_string();
    // Position 15 is the first digit of the third group and position 20 the first of the fourth,
    // counting the brace and the dashes. The digits are expected in upper case.
    const std::string variants = "89AB";
    return text[15] == '4' && variants.find(text[20]) != std::string::npos;
}

TEST(IdentityTest, OneGuidServesTheNumbersOneTo255) {
    IdentityState state;
    FakeSource random;
    const auto source = random.source();

    const auto first = new_id_with(state, source);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->n, 1u);
    for (std::uint32_t n = 2; n <= 255; ++n) {
        const auto id = new_id_with(state, source);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->guid, first->guid);
        EXPECT_EQ(id->n, n);
    }
    EXPECT_EQ(random.draws, 1);

    // The 256th call: the numbers of the first guid are used up, so a second draw is due and
    // counting restarts at 1.
    const auto next = new_id_with(state, source);
    ASSERT_TRUE(next.has_value());
    EXPECT_NE(next->guid, first->guid);
    EXPECT_EQ(next->n, 1u);
    EXPECT_EQ(random.draws, 2);
}

TEST(IdentityTest, VersionAndVariantBitsAreSet) {
    // Between them the fills put both 0 and 1 in every bit, so forced bits and kept bits can be
    // told apart. A fill of 0xA5 gives 0x45 in byte 7, and 0xFF gives 0xBF in byte 8.
    for (const std::uint8_t fill : {0x00, 0xFF, 0x5A, 0xA5}) {
        IdentityState state;
        FakeSource random{fill};
        const auto id = new_id_with(state, random.source());
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->guid[7] & 0xF0, 0x40) << int{fill};
        EXPECT_EQ(id->guid[8] & 0xC0, 0x80) << int{fill};
        EXPECT_EQ(id->guid[7] & 0x0F, fill & 0x0F);
        EXPECT_EQ(id->guid[8] & 0x3F, fill & 0x3F);
        EXPECT_EQ(id->guid[0], fill);
        EXPECT_EQ(id->guid[15], fill);
        EXPECT_TRUE(has_version_digits(*id)) << id->to_string();
    }
}

TEST(IdentityTest, AFailingSourceChangesNothingAndTheNextCallDrawsAgain) {
    IdentityState state;
    FakeSource random;
    random.failing = true;
    const auto source = random.source();

    const auto failed = new_id_with(state, source);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error(), EditError{EditError::Kind::Identity});
    EXPECT_EQ(failed.error().message(), "System random source failed");
    // The state must equal a new one, or the next call would number identities under a guid that
    // was never drawn.
    EXPECT_FALSE(state.cached);
    EXPECT_EQ(state.next, 0u);
    EXPECT_EQ(state.guid, Guid{});

    random.failing = false;
    const auto id = new_id_with(state, source);
    ASSERT_TRUE(id.has_value());
    EXPECT_EQ(id->n, 1u);
    // One failed draw and one good one.
    EXPECT_EQ(random.draws, 2);
}

TEST(IdentityTest, ACachedGuidNeverTouchesTheSource) {
    IdentityState state;
    FakeSource random;
    const auto source = random.source();
    ASSERT_TRUE(new_id_with(state, source).has_value());
    random.failing = true;
    for (std::uint32_t n = 2; n <= 255; ++n) {
        const auto id = new_id_with(state, source);
        ASSERT_TRUE(id.has_value());
        EXPECT_EQ(id->n, n);
    }
    EXPECT_EQ(random.draws, 1);
    // Number 255 is spent, so this call has to draw and meets the failing source.
    EXPECT_FALSE(new_id_with(state, source).has_value());
}

TEST(IdentityTest, ProcessGeneratorGivesVersionFourIdentities) {
    // More than twice 255, so the calls cannot all be served by one guid, or even by two.
    for (int i = 0; i < 600; ++i) {
        const auto id = new_id();
        ASSERT_TRUE(id.has_value());
        EXPECT_GE(id->n, 1u);
        EXPECT_LE(id->n, 255u);
        EXPECT_TRUE(has_version_digits(*id)) << id->to_string();
    }
}

TEST(IdentityTest, ThreadsNeverShareAnIdentity) {
    constexpr int THREADS = 8;
    constexpr int CALLS = 2000;
    // Sized before any thread starts; each thread appends to its own list, so the lists need no
    // lock.
    std::vector<std::vector<ExGuid>> made(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&made, t] {
            for (int i = 0; i < CALLS; ++i) {
                const auto id = new_id();
                // A failed call is left out here and shows up after the join as a list that is too
                // short.
                if (id) made[t].push_back(*id);
            }
        });
    }
    for (auto& thread : threads) thread.join();

    std::set<ExGuid> seen;
    for (const auto& ids : made) {
        EXPECT_EQ(ids.size(), static_cast<std::size_t>(CALLS));
        seen.insert(ids.begin(), ids.end());
    }
    // The set drops duplicates, so one identity given out twice would leave fewer than 8 × 2000 =
    // 16000.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(THREADS * CALLS));
}

}  // namespace
}  // namespace onestore::page::text
