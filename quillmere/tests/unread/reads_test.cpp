// The read state: the file's exact bytes, its tolerant reader, the changes that make pages
// unread or read, and a cache folder that cannot be written.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "base/tests/support/processes.hpp"
#include "quillmere/unread/reads.hpp"

namespace quillmere::unread {
namespace {

namespace fs = std::filesystem;

ExGuid id(std::string_view text) {
    auto made = ExGuid::from_str(text);
    EXPECT_TRUE(made) << text;
    return made.value_or(ExGuid{});
}

// Text order and identity order differ: the first GUID's stored bytes begin 00 01, the second's
// 01 00.
const ExGuid P1 = id("{00000100-0000-0000-0000-000000000000},1");
const ExGuid P2 = id("{00000001-0000-0000-0000-000000000000},1");
const ExGuid P3 = id("{00000001-0000-0000-0000-000000000000},2");
const Identity S1{0xAB, 0x01};
const Identity S2{0x0F};

std::string text_of(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Time fixed() {
    return EPOCH_1970 + 1'000;
}

TEST(ReadFile, BytesInKeyAndIdentityOrder) {
    Notebooks notebooks;
    Section& section = notebooks["/b/Notes"].sections[hex(S1)];
    section.read = 133'000'000'000'000'000;
    section.pages[P2] = 133'000'000'000'000'007;
    section.pages[P1] = 133'000'000'000'000'009;
    section.unread = {P2, P1};
    notebooks["/a/\"Quoted\""].hidden = true;
    notebooks["/a/\"Quoted\""].sections[hex(S2)].read = 5;  // read back as seconds since 1970
    // Pages in identity order: P1 (stored bytes 00 01 ...) before P2 (01 00 ...), which is not
    // the order of their texts.
    EXPECT_LT(P1, P2);
    const std::string expected =
        R"({"notebooks":{"/a/\"Quoted\"":{"hidden":true,"sections":{)"
        R"("0f000000000000000000000000000000":{"read":5,"pages":{},"unread":[]}}},)"
        R"("/b/Notes":{"hidden":false,"sections":{"ab010000000000000000000000000000":)"
        R"({"read":133000000000000000,"pages":{"{00000100-0000-0000-0000-000000000000},1":133000000000000009,)"
        R"("{00000001-0000-0000-0000-000000000000},1":133000000000000007},"unread":[)"
        R"("{00000100-0000-0000-0000-000000000000},1","{00000001-0000-0000-0000-000000000000},1"]}}}}})";
    const std::string written = text_of(serialize(notebooks));
    EXPECT_EQ(written, expected);
    Notebooks back = notebooks;
    back["/a/\"Quoted\""].sections[hex(S2)].read = EPOCH_1970 + 5 * 10'000'000ull;
    EXPECT_EQ(parse(written), back);
}

TEST(ReadFile, TheReaderIsTolerantWhereItMayBe) {
    const std::string s = hex(S1);
    const std::string p = P1.to_string();
    Notebooks plain;
    plain["n"].sections[s].read = 133'000'000'000'000'000;
    plain["n"].sections[s].pages[P1] = 133'000'000'000'000'001;
    plain["n"].sections[s].unread = {P1};
    struct Case {
        const char* what;
        std::string text;
        std::optional<Notebooks> read;
    };
    const std::vector<Case> cases = {
        {"objects", R"({"notebooks":{"n":{"hidden":false,"sections":{")" + s +
                        R"(":{"read":133000000000000000,"pages":{")" + p +
                        R"(":133000000000000001},"unread":[")" + p + R"("]}}}}})",
         plain},
        {"arrays of field values", R"({"notebooks":{"n":[false,{")" + s +
                                       R"(":[133000000000000000,{")" + p +
                                       R"(":133000000000000001},[")" + p + R"("]]}]}})",
         plain},
        {"unknown fields, no hidden", R"({"v":2,"notebooks":{"n":{"x":[1,{}],"sections":{")" + s +
                                          R"(":{"read":133000000000000000,"pages":{")" + p +
                                          R"(":133000000000000001},"more":null,"unread":[")" + p +
                                          R"("]}}}}})",
         plain},
        {"seconds since 1970", R"({"notebooks":{"n":{"sections":{")" + s +
                                   R"(":{"read":1000,"unread":[]}}}}})",
         [] {
             Notebooks n;
             n["n"].sections[hex(S1)].read = EPOCH_1970 + 1000 * 10'000'000ull;
             return n;
         }()},
        {"no pages", R"({"notebooks":{"n":{"sections":{")" + s + R"(":{"read":5000000000,"unread":[]}}}}})",
         [] {
             Notebooks n;
             n["n"].sections[hex(S1)].read = 5'000'000'000;
             return n;
         }()},
        {"no notebooks", R"({"sections":{}})", std::nullopt},
        {"a duplicated field", R"({"notebooks":{"n":{"hidden":true,"hidden":false,"sections":{}}}})",
         std::nullopt},
        {"no unread", R"({"notebooks":{"n":{"sections":{")" + s + R"(":{"read":1}}}}})",
         std::nullopt},
        {"no read", R"({"notebooks":{"n":{"sections":{")" + s + R"(":{"unread":[]}}}}})",
         std::nullopt},
        {"a short array", R"({"notebooks":{"n":[false]}})", std::nullopt},
        {"a page that is no identity", R"({"notebooks":{"n":{"sections":{")" + s +
                                           R"(":{"read":1,"unread":["page"]}}}}})",
         std::nullopt},
        {"a negative time", R"({"notebooks":{"n":{"sections":{")" + s +
                                R"(":{"read":-1,"unread":[]}}}}})",
         std::nullopt},
        {"cut short", R"({"notebooks":{"n":)", std::nullopt},
        {"trailing text", R"({"notebooks":{}} x)", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text), c.read) << c.what;

    // What the reader cannot take starts an empty state, silently.
    const base::testing::ScratchFolder scratch;
    std::ofstream(scratch / "read.json") << R"({"sections":{}})";
    EXPECT_TRUE(Reads::load(scratch.path()).notebooks.empty());
    EXPECT_TRUE(Reads::load(scratch / "missing").notebooks.empty());
}

TEST(Reads, ChangesMakePagesUnreadAndTheUserReadsThem) {
    const base::testing::ScratchFolder scratch;
    Reads reads = Reads::load(scratch.path());
    reads.clock = fixed;
    const std::string n = "/Notes";
    const Time read = fixed();
    EXPECT_EQ(reads.section_mut(n, S1).read, read);

    struct Step {
        const char* what;
        std::vector<Change> changes;
        std::set<ExGuid> unread;
    };
    const std::vector<Step> steps = {
        {"older than the section's read time", {{P1, read - 1, false}}, {}},
        {"without a time", {{P1, std::nullopt, false}}, {}},
        {"by someone else", {{P1, read + 10, false}}, {P1}},
        {"the same change again", {{P1, read + 10, false}}, {P1}},
        {"then by the user", {{P1, read + 20, true}}, {}},
        {"two pages, one mine", {{P2, read + 30, false}, {P3, read + 30, true}}, {P2}},
    };
    for (const Step& step : steps) {
        reads.arrived(n, S1, step.changes);
        ASSERT_NE(reads.pages(n, S1), nullptr) << step.what;
        EXPECT_EQ(*reads.pages(n, S1), step.unread) << step.what;
    }
    EXPECT_EQ(reads.notebooks[n].sections[hex(S1)].pages[P1], read + 20);

    // Marked unread while shown: it stays unread as the user leaves it.
    reads.current = Current{n, S1, P1, false};
    reads.toggle_read();
    EXPECT_TRUE(reads.pages(n, S1)->contains(P1));
    EXPECT_TRUE(reads.current->kept_unread);
    reads.toggle_read();
    EXPECT_FALSE(reads.pages(n, S1)->contains(P1));
    EXPECT_FALSE(reads.current->kept_unread);

    // Hidden marks: nothing counts as unread, so "Mark as Read" marks the page unread.
    reads.notebooks[n].hidden = true;
    EXPECT_EQ(reads.pages(n, S1), nullptr);
    reads.current = Current{n, S1, P2, false};
    reads.toggle_read();
    EXPECT_TRUE(reads.notebooks[n].sections[hex(S1)].unread.contains(P2));
    EXPECT_TRUE(reads.current->kept_unread);
    reads.notebooks[n].hidden = false;

    // The whole section read.
    reads.mark_read(n, S1, std::nullopt);
    EXPECT_TRUE(reads.pages(n, S1)->empty());
    EXPECT_FALSE(reads.current->kept_unread);

    reads.keeper()->wait();
    EXPECT_EQ(parse(file_text(scratch / "read.json")), reads.notebooks);
}

// A snapshot shares its records with the state: whichever side changes a record afterwards, in
// whichever way, the other keeps what it had.
TEST(Reads, ASnapshotKeepsWhatItHadAsEitherSideChanges) {
    const auto seeded = [] {
        Notebooks n;
        n["/Notes"].sections[hex(S1)].unread = {P1};
        n["/Notes"].sections[hex(S2)].pages[P2] = 7;
        return n;
    };
    struct Case {
        const char* what;
        void (*change)(Notebooks&);
    };
    const std::vector<Case> cases = {
        {"through the key", [](Notebooks& n) { n["/Notes"].sections[hex(S1)].unread.clear(); }},
        {"through try_emplace",
         [](Notebooks& n) { n["/Notes"].sections.try_emplace(hex(S2)).first.pages[P2] = 8; }},
        {"while walking every record",
         [](Notebooks& n) {
             for (auto& [key, section] : n["/Notes"].sections) section.read = 99;
         }},
        {"a new record beside them", [](Notebooks& n) { n["/Notes"].sections[hex(S1) + "x"]; }},
    };
    for (const Case& c : cases) {
        Notebooks state = seeded();
        const Notebooks snapshot = state;
        c.change(state);
        EXPECT_EQ(snapshot, seeded()) << c.what;
        EXPECT_NE(state, seeded()) << c.what;

        // The other way round, and through a copy of a copy.
        Notebooks kept = seeded();
        Notebooks copy = kept;
        Notebooks again;
        again = copy;
        c.change(copy);
        EXPECT_EQ(kept, seeded()) << c.what;
        EXPECT_EQ(again, seeded()) << c.what;
        c.change(again);
        EXPECT_EQ(kept, seeded()) << c.what;
        EXPECT_EQ(again, copy) << c.what;
    }

    // What the keeper was handed is written as it was when handed, though the state moved on.
    const base::testing::ScratchFolder scratch;
    Reads reads = Reads::load(scratch.path());
    reads.clock = fixed;
    reads.arrived("/Notes", S1, {{P1, fixed() + 10, false}});
    reads.keeper()->wait();
    const Notebooks handed = reads.notebooks;
    reads.keeper()->hand(handed);
    reads.section_mut("/Notes", S1).unread.clear();
    reads.keeper()->wait();
    EXPECT_EQ(parse(file_text(scratch / "read.json")), handed);
    EXPECT_TRUE(reads.pages("/Notes", S1)->empty());
}

TEST(Reads, ACacheFolderThatCannotBeWrittenSaysSoAndKeepsWhatWasRead) {
    const base::testing::ScratchFolder scratch;
    // A file where the cache folder should be: no user, not even root, can write below it.
    std::ofstream(scratch / "cache") << "x";
    Reads reads = Reads::load(scratch / "cache");
    testing::internal::CaptureStderr();
    reads.arrived("/Notes", S1, {{P1, now() + 1'000'000'000, false}});
    reads.keeper()->wait();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("Keeping what was read failed: ")) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    ASSERT_NE(reads.pages("/Notes", S1), nullptr);
    EXPECT_TRUE(reads.pages("/Notes", S1)->contains(P1));
}

}  // namespace
}  // namespace quillmere::unread
