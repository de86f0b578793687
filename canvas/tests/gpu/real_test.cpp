// Real sections as scenes: every page of the fixtures (and of QUILLMERE_NOTEBOOKS) must build
// one, and the pictures of the picture section must decode at the size they are shown.

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "canvas/tests/support/page_engine.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/tests/support/sections.hpp"

namespace canvas::gpu::page {
namespace {

// Counts the read-only entries that carry the image-unavailable message. It dereferences
// scene.content unchecked, so it suits scenes from PageScene::create and not those from from_page,
// whose content is empty.
std::size_t unavailable(const PageScene& scene) {
    std::size_t n = 0;
    for (const auto& entry : *scene.content)
        if (const auto* r = std::get_if<Content::ReadOnly>(&entry.value))
            n += r->object->message == editor::page::IMAGE_UNAVAILABLE_MESSAGE;
    return n;
}

// Takes each page through two routes: PageScene::create, which builds a scene with its own content
// list, and PageScene::from_page, which returns a scene together with an editor. Errors are
// gathered by sentence and reported after the loop, so one bad page does not hide the others and a
// shared cause appears once with its page count.
TEST(GpuRealFiles, EveryPageBuildsAScene) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto& engine = canvas::testing::page_engine();
    std::size_t pages = 0, pictures = 0, failed = 0, placeholders = 0, entries = 0;
    std::map<std::string, std::vector<std::string>> failures;
    // Per section file: pictures with a record, and image placeholders.
    std::map<std::string, std::pair<std::size_t, std::size_t>> per_file;
    // Pages whose editor failed, by sentence; outlines shown read-only, by sentence.
    std::map<std::string, std::vector<std::string>> editor_failures;
    std::map<std::string, std::vector<std::string>> read_only;
    std::size_t editors = 0;
    for (auto& real : onestore::testing::real_pages()) {
        // create consumes the page, so this copy serves from_page and the round-trip comparison
        // further down.
        auto stored = real.page;
        auto scene = PageScene::create(std::move(real.page), engine);
        if (!scene) {
            failures[scene.error().message()].push_back(real.name);
            continue;
        }
        // `over` stays in scope in the else branch, where its first half is the scene and its
        // second half the editor.
        if (auto over = PageScene::from_page(stored, engine); !over) {
            editor_failures[over.error().message()].push_back(real.name);
        } else {
            ++editors;
            auto& editor = over->second;
            for (const auto& r : editor.read_only) read_only[r.sentence].push_back(real.name);
            // On this route the content belongs to the editor, so the scene must not hold a second
            // list, though it still records the same number of pictures.
            EXPECT_FALSE(over->first.content) << real.name;
            EXPECT_EQ(over->first.picture_map.size(), scene->picture_map.size()) << real.name;
            auto written = editor.page();
            ASSERT_TRUE(written) << real.name << ": " << written.error().message();
            // An editor nobody has typed into must write back the stored page as prune leaves it.
            // The comparison therefore prunes a copy instead of using the stored page as it is.
            auto pruned = stored;
            onestore::op::model::prune(pruned);
            EXPECT_TRUE(*written == pruned) << real.name;
        }
        // Reached only when create succeeded, which is what makes the later comparison of editors
        // with pages meaningful.
        ++pages;
        ASSERT_TRUE(scene->content) << real.name;
        entries += scene->content->size();
        pictures += scene->picture_map.size();
        placeholders += unavailable(*scene);
        // Cuts the page part off the name: "pictures.one page 3" is counted under "pictures.one".
        // A name without " page " is kept whole, since substr accepts the npos that find returns.
        auto& file = per_file[real.name.substr(0, real.name.find(" page "))];
        file.first += scene->picture_map.size();
        file.second += unavailable(*scene);
        for (const auto& [id, p] : scene->picture_map) {
            // Adds one for each picture flagged as failed. Such pictures are only counted and
            // printed here, whereas one without bytes fails the test.
            failed += p.failed;
            EXPECT_TRUE(p.bytes) << real.name;
            EXPECT_FALSE(p.raster || p.job) << real.name;  // nothing is decoded while collecting
        }
        EXPECT_EQ(scene->raster_bytes(), 0u) << real.name;
    }
    std::cout << "pages " << pages << ", entries " << entries << ", pictures " << pictures
              << " (header gave a side of 0: " << failed << "), image placeholders " << placeholders
              << "\n";
    for (const auto& [file, counts] : per_file)
        std::cout << file << ": pictures " << counts.first << ", image placeholders "
                  << counts.second << "\n";
    // What the fixtures' own list says these sections hold; every picture of theirs has data.
    for (const auto& [file, want] : std::map<std::string, std::size_t>{
             {"pictures.one", 18}, {"pictures-many-pages.one", 14}}) {
        // Checked before the lookups because at would throw for a missing section, and the message
        // names the file.
        ASSERT_TRUE(per_file.contains(file)) << file;
        EXPECT_EQ(per_file.at(file).first, want) << file;
        EXPECT_EQ(per_file.at(file).second, 0u) << file;
    }
    for (const auto& [error, names] : failures)
        ADD_FAILURE() << error << " on " << names.size() << " pages, first " << names.front();
    for (const auto& [error, names] : editor_failures)
        ADD_FAILURE() << "editor: " << error << " on " << names.size() << " pages, first "
                      << names.front();
    std::cout << "editors " << editors << "\n";
    for (const auto& [sentence, names] : read_only)
        std::cout << "read-only outlines: " << sentence << ": " << names.size() << ", first "
                  << names.front() << "\n";
    // Both counts start from pages whose scene was built, so they differ exactly when the editor
    // route failed on one of them.
    EXPECT_EQ(editors, pages);
    // Without these lower bounds an empty fixture folder would pass, since the loop would have
    // checked nothing.
    EXPECT_GT(pages, 0u);
    EXPECT_GT(pictures, 0u);
}

// Settles each page of one section and compares the decoded rasters with the placed rectangles.
// The rasters are read straight after settle with no polling, so settle has to finish its decoding
// before it returns.
TEST(GpuRealFiles, ThePictureSectionSettlesAtZoomOneAtMostAtNaturalSize) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    QUILLMERE_REQUIRE_TEST_FONTS();
    auto& engine = canvas::testing::page_engine();
    std::size_t settled = 0;
    for (auto& real : onestore::testing::real_pages()) {
        // The prefix includes the file extension, so pages of "pictures-many-pages.one" are left
        // out and the total at the end covers a single section.
        if (!real.name.starts_with("pictures.one page")) continue;
        auto scene = PageScene::create(std::move(real.page), engine);
        ASSERT_TRUE(scene) << real.name << ": " << scene.error().message();
        EXPECT_EQ(unavailable(*scene), 0u) << real.name;
        scene->settle(nullptr, 1, Paper{});
        std::map<ExGuid, Rect> placed;
        // If an id is placed more than once, the last rectangle is the one compared.
        for (const auto& [id, rect] : scene->placements(nullptr)) placed.insert_or_assign(id, rect);
        for (const auto& [id, p] : scene->picture_map) {
            ASSERT_TRUE(placed.contains(id)) << real.name << " " << id;
            ASSERT_FALSE(p.failed) << real.name << " " << id;
            ASSERT_TRUE(p.raster) << real.name << " " << id;
            // Rectangles are left, top, right, bottom. A picture placed 120.4 wide must decode to
            // 121 pixels when its natural width is 300, but to 100 when its natural width is 100.
            const auto& r = placed.at(id);
            EXPECT_LE(p.raster->width(), p.natural[0]);
            EXPECT_LE(p.raster->height(), p.natural[1]);
            // At zoom 1 a picture is decoded at its placed size, rounded up, unless it is
            // smaller than that.
            EXPECT_EQ(p.raster->width(),
                      std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(r[2] - r[0])),
                                              p.natural[0]));
            EXPECT_EQ(p.raster->height(),
                      std::min<std::uint32_t>(static_cast<std::uint32_t>(std::ceil(r[3] - r[1])),
                                              p.natural[1]));
            ++settled;
        }
        // The budget is checked for each page's scene separately, not for the section as a whole.
        EXPECT_LE(scene->raster_bytes(), static_cast<std::uint64_t>(picture::PICTURE_BUDGET));
    }
    // The same number the other test expects for this section; it also catches a name filter that
    // matches no page.
    EXPECT_EQ(settled, 18u);
}

}  // namespace
}  // namespace canvas::gpu::page
