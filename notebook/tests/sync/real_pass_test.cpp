// Every unprotected real section (the fixtures' sections and notebooks, and QUILLMERE_NOTEBOOKS):
// text typed through the section thread reaches a copy of the file through the real pass, batch
// after batch, each edit with one receipt and the file valid throughout.

#include <gtest/gtest.h>

#include "notebook/tests/sync/passing.hpp"
#include "notebook/sync_thread/engine.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/tests/support/open_sections.hpp"

namespace notebook {
namespace {

// The text of the typed paragraph in the section as it was.
std::string text_before(const testing::Bytes& bytes, const testing::Typed& at) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, bytes);
    if (!section) return "(no section)";
    auto page = section->page(at.space);
    if (!page) return "(no page)";
    return testing::text_on(*page, at.text).value_or("(no text)");
}

TEST(PassRealFiles, TypedTextReachesEveryFileOnce) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto& sections = onestore::testing::open_sections();
    ASSERT_FALSE(sections.empty());
    int typed_into = 0;
    for (const auto& [path, bytes] : sections) {
        SCOPED_TRACE(path.string());
        auto b = testing::bench(bytes);
        ASSERT_NE(b, nullptr);
        if (!b->at) continue;
        ++typed_into;
        sync_thread::EnginePass engine;
        std::vector<std::int64_t> ids;
        for (const auto& round :
             {std::vector<std::string>{" alpha", " beta"}, std::vector<std::string>{" gamma"}}) {
            for (const auto& words : round) ids.push_back(b->type(words));
            auto passed = engine.run(b->r(), *b->remote);
            ASSERT_TRUE(passed.has_value()) << passed.error();
            ASSERT_TRUE(passed->published.has_value());
            EXPECT_EQ(b->batches(), 0);
            auto file = onestore::section::ReadOnly::parse(b->file_bytes());
            ASSERT_TRUE(file.has_value()) << file.error().to_string();
            EXPECT_TRUE(file->mismatches().empty());
            EXPECT_TRUE(file->validate().has_value());
        }
        for (const std::int64_t id : ids) EXPECT_EQ(b->receipts_of(id), 1) << id;
        // The paragraph typed into is the one the first edit settled on.
        EXPECT_EQ(b->file_text(), text_before(bytes, *b->at) + " alpha beta gamma");
        EXPECT_EQ(b->base_stamp(), b->file_stamp());
        EXPECT_EQ(b->remote->reads, 0);
    }
    EXPECT_GT(typed_into, 0);
}

}  // namespace
}  // namespace notebook
