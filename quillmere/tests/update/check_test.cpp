#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>

#include "base/tests/support/processes.hpp"
#include "quillmere/tests/update/site.hpp"
#include "quillmere/update/check.hpp"
#include "quillmere/update/stage.hpp"

namespace quillmere::update {
namespace {

using testing::bytes_of;
using testing::Site;

const Version RUNNING = *Version::parse("2026-10-19-r52");
const Version NEWER = *Version::parse("2026-10-20-r53");
const std::vector<std::uint8_t> PROGRAM = bytes_of("#!/bin/sh\necho new build\n");

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The outcome of a check and what it wrote to standard error.
struct Looked {
    std::expected<Status, std::string> outcome;
    std::string said;
};

Looked look_at(const Check& c) {
    ::testing::internal::CaptureStderr();
    auto outcome = check(c);
    return {std::move(outcome), ::testing::internal::GetCapturedStderr()};
}

class UpdateCheck : public ::testing::Test {
  protected:
    void SetUp() override {
        site.latest(NEWER.build_text());
        site.history({RUNNING.build_text(), NEWER.build_text()});
        site.publish(NEWER.build_text(),
                     {{NEWER.build_text(), "Faster search", Kind::Feature},
                      {NEWER.build_text(), "No crash on empty pages", Kind::Fix}},
                     PROGRAM);
    }
    std::filesystem::path install() const { return scratch.path() / "quillmere"; }

    Site site;
    base::testing::ScratchFolder scratch;
};

TEST_F(UpdateCheck, UpToDateWhenNothingNewerIsNamedForThisMachine) {
    site.put("latest.json", bytes_of("{\"windows-x86_64\": \"2030-01-01-r1\"}"));
    EXPECT_EQ(check(site.look(RUNNING, install())), Status(UpToDate{}));
    for (const std::string latest : {"2026-10-19-r52", "2026-10-18-r99"}) {
        site.latest(latest);
        EXPECT_EQ(check(site.look(RUNNING, install())), Status(UpToDate{})) << latest;
    }
    EXPECT_EQ(site.manifests_fetched(), 0u);
}

TEST_F(UpdateCheck, RejectionsNameTheirReasonOnStandardError) {
    const std::string folder = NEWER.folder();
    const std::vector<std::uint8_t> manifest = site.file(folder + "build.json");
    const std::vector<std::uint8_t> signature = site.file(folder + "build.json.sig");
    std::vector<std::uint8_t> tampered = manifest;
    tampered[tampered.size() / 2] ^= 0x01;
    std::vector<std::uint8_t> odd = signature;
    odd.erase(odd.begin());
    const std::string other = Site::manifest("2026-10-21-r54", {}, PROGRAM);
    const std::string windows_only =
        "{\"version\": \"2026-10-20-r53\", \"archives\": {\"windows-x86_64\": {\"file\": "
        "\"q.exe\", "
        "\"size\": 1, \"sha256\": \"00\"}}}";
    const std::string twice =
        "{\"version\": \"2026-10-20-r53\", \"version\": \"2026-10-20-r53\", "
        "\"archives\": {}}";
    const struct {
        const char* name;
        std::function<void()> damage;
        std::string reason;
    } cases[] = {
        {"manifest changed by one byte", [&] { site.put(folder + "build.json", tampered); },
         "The signature doesn\u2019t match the release key"},
        {"odd number of digits", [&] { site.put(folder + "build.json.sig", odd); },
         "The signature isn\u2019t hex"},
        {"another build's manifest", [&] { site.publish_text("2026-10-20-r53", other, PROGRAM); },
         "build.json describes 2026-10-21-r54"},
        {"no archive for this machine",
         [&] { site.publish_text("2026-10-20-r53", windows_only, PROGRAM); },
         "2026-10-20-r53 has no linux-x86_64 archive"},
        {"a key given twice", [&] { site.publish_text("2026-10-20-r53", twice, PROGRAM); },
         "build.json: duplicate field `version`"},
        {"latest.json not an object", [&] { site.put("latest.json", bytes_of("[1]")); },
         "latest.json: invalid type"},
        {"latest.json naming no build",
         [&] { site.put("latest.json", bytes_of("{\"linux-x86_64\": \"tomorrow\"}")); },
         "latest.json names tomorrow"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.damage();
        const Looked looked = look_at(site.look(RUNNING, install()));
        EXPECT_EQ(looked.outcome, std::unexpected(std::string(REJECTED)));
        EXPECT_TRUE(looked.said.starts_with("Rejecting the update: " + c.reason)) << looked.said;
        EXPECT_FALSE(std::filesystem::exists(*staging(install())));
    }
}

TEST_F(UpdateCheck, UpperCaseSignatureWithALineFeedVerifies) {
    const std::string folder = NEWER.folder();
    std::vector<std::uint8_t> signature = site.file(folder + "build.json.sig");
    std::transform(signature.begin(), signature.end(), signature.begin(),
                   [](std::uint8_t c) { return static_cast<std::uint8_t>(std::toupper(c)); });
    signature.insert(signature.begin(), {' ', '\t'});
    site.put(folder + "build.json.sig", signature);
    auto outcome = check(site.look(RUNNING, std::nullopt));
    ASSERT_TRUE(outcome) << outcome.error();
    const auto* available = std::get_if<Available>(&*outcome);
    ASSERT_TRUE(available);
    EXPECT_EQ(available->version, NEWER);
    EXPECT_EQ(available->changes.list.size(), 2u);
    EXPECT_FALSE(available->changes.more);
}

TEST_F(UpdateCheck, FetchFailuresAreUnreachable) {
    for (const std::string& path : {std::string("latest.json"), NEWER.folder() + "build.json",
                                    NEWER.folder() + "build.json.sig"}) {
        SCOPED_TRACE(path);
        SetUp();
        site.remove(path);
        const Looked looked = look_at(site.look(RUNNING, install()));
        EXPECT_EQ(looked.outcome, std::unexpected(std::string(UNREACHABLE)));
        EXPECT_EQ(looked.said, "Cannot fetch https://updates.test/shr/quillmere/" + path +
                                   ": the server answered 404\n");
    }
}

TEST_F(UpdateCheck, WithoutHistoryTheLatestManifestAloneCountsAndMoreIsSet) {
    site.remove("history.json");
    site.publish(NEWER.build_text(), {{NEWER.build_text(), "Only", Kind::Other}}, PROGRAM);
    const Looked looked = look_at(site.look(RUNNING, std::nullopt));
    ASSERT_TRUE(looked.outcome);
    const auto& available = std::get<Available>(*looked.outcome);
    EXPECT_EQ(available.changes.list.size(), 1u);
    EXPECT_TRUE(available.changes.more);
    EXPECT_NE(looked.said.find("Cannot fetch https://updates.test/shr/quillmere/history.json"),
              std::string::npos);
}

TEST_F(UpdateCheck, AManifestWithoutChangesHasNone) {
    site.publish_text(NEWER.build_text(),
                      "[\"2026-10-20-r53\", {\"linux-x86_64\": {\"file\": \"quillmere-linux\", "
                      "\"size\": 1, \"sha256\": \"00\"}}]",
                      PROGRAM);
    auto outcome = check(site.look(RUNNING, std::nullopt));
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(std::get<Available>(*outcome).changes, Changes{});
}

// 25 builds between the running one and the latest: the 19 greatest below the latest are read,
// all at once, and the list says there is more.
TEST_F(UpdateCheck, ManyBuildsFetchNineteenOlderManifestsAtOnce) {
    std::vector<std::string> history{RUNNING.build_text()};
    for (int r = 1; r <= 26; ++r) {
        const std::string version = "2026-11-01-r" + std::to_string(r);
        history.push_back(version);
        site.publish(version, {{version, "Change of r" + std::to_string(r), Kind::Fix}}, PROGRAM);
    }
    site.history(history);
    site.latest("2026-11-01-r26");
    std::mutex lock;
    std::condition_variable arrived;
    std::size_t waiting = 0;
    std::size_t most = 0;
    site.on_fetch([&](std::string_view path) {
        if (!path.ends_with("build.json") || path.starts_with("2026-11-01.r26/")) return;
        std::unique_lock hold(lock);
        most = std::max(most, ++waiting);
        arrived.notify_all();
        // Each waits for the others, so that only fetches made side by side get through quickly.
        arrived.wait_for(hold, std::chrono::seconds(10), [&] { return most >= 19; });
        --waiting;
    });
    auto outcome = check(site.look(RUNNING, std::nullopt));
    ASSERT_TRUE(outcome) << outcome.error();
    const auto& available = std::get<Available>(*outcome);
    EXPECT_EQ(most, 19u);
    EXPECT_EQ(site.manifests_fetched(), 20u);
    EXPECT_EQ(site.fetched("2026-11-01.r6/build.json"), 0u);
    EXPECT_EQ(site.fetched("2026-11-01.r7/build.json"), 1u);
    EXPECT_TRUE(available.changes.more);
    ASSERT_EQ(available.changes.list.size(), 20u);
    // Oldest manifest first.
    EXPECT_EQ(available.changes.list.front().title, "Change of r7");
    EXPECT_EQ(available.changes.list.back().title, "Change of r26");
}

TEST_F(UpdateCheck, AChangeListedTwiceIsTakenFromTheNewerManifest) {
    const std::string middle = "2026-10-19-r60";
    site.history({RUNNING.build_text(), middle, NEWER.build_text()});
    site.publish(NEWER.build_text(),
                 {{NEWER.build_text(), "New in 53", Kind::Fix},
                  {middle, "Restated in 53", Kind::Feature},
                  {RUNNING.build_text(), "Already running", Kind::Feature}},
                 PROGRAM);
    site.publish(middle,
                 {{middle, "First said in 60", Kind::Feature},
                  {"2026-10-19-r59", "Also in 60", Kind::Other},
                  {"not a build", "Dropped", Kind::Other}},
                 PROGRAM);
    auto outcome = check(site.look(RUNNING, std::nullopt));
    ASSERT_TRUE(outcome) << outcome.error();
    const Changes& changes = std::get<Available>(*outcome).changes;
    std::vector<std::string> titles;
    for (const Change& c : changes.list) titles.push_back(c.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"Restated in 53", "New in 53", "Also in 60"}));
    EXPECT_FALSE(changes.more);
}

TEST_F(UpdateCheck, ABrokenOlderManifestIsLeftOutAndSetsMore) {
    const std::string middle = "2026-10-19-r60";
    site.history({middle, NEWER.build_text()});
    site.publish(middle, {{middle, "Lost", Kind::Feature}}, PROGRAM);
    site.put(Version::parse(middle)->folder() + "build.json.sig", bytes_of("00"));
    const Looked looked = look_at(site.look(RUNNING, std::nullopt));
    ASSERT_TRUE(looked.outcome);
    const Changes& changes = std::get<Available>(*looked.outcome).changes;
    EXPECT_EQ(changes.list.size(), 2u);
    EXPECT_TRUE(changes.more);
    EXPECT_NE(looked.said.find("The signature doesn\u2019t match"), std::string::npos);
}

TEST_F(UpdateCheck, DownloadsChecksAndStagesThenFindsItStaged) {
    std::vector<Status> reported;
    auto first = check(site.look(RUNNING, install(), &reported));
    ASSERT_TRUE(first) << first.error();
    const auto* ready = std::get_if<Ready>(&*first);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->version, NEWER);
    EXPECT_EQ(ready->program, *staging(install()) / "quillmere");
    EXPECT_EQ(read_file(ready->program), PROGRAM);
    EXPECT_EQ(reported, std::vector<Status>{Downloading{NEWER}});
    EXPECT_EQ(site.fetched(NEWER.folder() + "quillmere-linux"), 1u);

    reported.clear();
    auto second = check(site.look(RUNNING, install(), &reported));
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, *first);
    EXPECT_TRUE(reported.empty());
    EXPECT_EQ(site.fetched(NEWER.folder() + "quillmere-linux"), 1u);

    // A staged program changed afterwards is not vouched for: fetched again.
    std::vector<std::uint8_t> changed = PROGRAM;
    changed.back() ^= 1;
    {
        std::ofstream out(ready->program, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(changed.data()),
                  static_cast<std::streamsize>(changed.size()));
    }
    auto third = check(site.look(RUNNING, install(), &reported));
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, *first);
    EXPECT_EQ(reported, std::vector<Status>{Downloading{NEWER}});
    EXPECT_EQ(site.fetched(NEWER.folder() + "quillmere-linux"), 2u);
    EXPECT_EQ(read_file(ready->program), PROGRAM);
}

TEST_F(UpdateCheck, ArchivesOfTheWrongSizeOrDigest) {
    const std::string path = NEWER.folder() + "quillmere-linux";
    std::vector<std::uint8_t> one = PROGRAM;
    one.push_back('x');
    std::vector<std::uint8_t> two = one;
    two.push_back('y');
    std::vector<std::uint8_t> swapped = PROGRAM;
    swapped[0] = '?';
    const struct {
        std::vector<std::uint8_t> served;
        std::string_view sentence;
        std::string said;
    } cases[] = {
        {one, REJECTED,
         "Rejecting the update: quillmere-linux is " + std::to_string(one.size()) + " bytes, not " +
             std::to_string(PROGRAM.size()) + "\n"},
        {two, UNREACHABLE,
         "Cannot fetch https://updates.test/shr/quillmere/" + path +
             ": the answer is longer than " + std::to_string(PROGRAM.size() + 1) + " bytes\n"},
        {swapped, REJECTED,
         "Rejecting the update: quillmere-linux\u2019s SHA-256 doesn\u2019t match\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        site.put(path, c.served);
        const Looked looked = look_at(site.look(RUNNING, install()));
        EXPECT_EQ(looked.outcome, std::unexpected(std::string(c.sentence)));
        EXPECT_EQ(looked.said, c.said);
        EXPECT_FALSE(std::filesystem::exists(*staging(install())));
    }
}

TEST_F(UpdateCheck, AStagingFailureLeavesTheBuildAvailable) {
    const std::filesystem::path nowhere = scratch.path() / "missing" / "quillmere";
    const Looked looked = look_at(site.look(RUNNING, nowhere));
    ASSERT_TRUE(looked.outcome);
    EXPECT_TRUE(std::holds_alternative<Available>(*looked.outcome));
    EXPECT_TRUE(
        looked.said.starts_with("Cannot stage the update in " + staging(nowhere)->string() + ": "))
        << looked.said;
    // Nor is a path without a file name given a staging folder.
    auto bare = check(site.look(RUNNING, std::filesystem::path("/")));
    ASSERT_TRUE(bare);
    EXPECT_TRUE(std::holds_alternative<Available>(*bare));
}

TEST(UpdateUnhex, Table) {
    const struct {
        std::string_view text;
        std::optional<std::vector<std::uint8_t>> bytes;
    } cases[] = {
        {"00ff10Ab", std::vector<std::uint8_t>{0x00, 0xff, 0x10, 0xab}},
        {" \u00a0ab\n", std::vector<std::uint8_t>{0xab}},
        {"", std::vector<std::uint8_t>{}},
        {"abc", std::nullopt},
        {"0g", std::nullopt},
        {"0 a0", std::nullopt},
        {"\xff\xfe", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(unhex(c.text), c.bytes);
    }
}

}  // namespace
}  // namespace quillmere::update
