// The window title of a shown page, the colour mix of the locked notice's fill, and when a page
// laid out is shown: once its pictures are ready, or 200 ms after it was asked for.

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "canvas/gpu/page/queue.hpp"
#include "canvas/layout/engine.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/session/session.hpp"
#include "quillmere/state.hpp"

namespace quillmere {
namespace {

TEST(PaneTitle, PageSectionFileAndTheRecycleBin) {
    struct Case {
        std::string page;
        std::string path;
        std::string title;
    };
    const Case cases[] = {
        {"Links", "Quick Notes.one", "Links \u00B7 Quick Notes.one"},
        {"Acronyms", "Tools/Acronyms.one", "Acronyms \u00B7 Acronyms.one"},
        {"Old", "OneNote_RecycleBin/QnA.one", "Old (Read-Only - Recycle Bin) \u00B7 QnA.one"},
        // Only the notebook's own recycle bin marks the title.
        {"Kept", "Tools/OneNote_RecycleBin/QnA.one", "Kept \u00B7 QnA.one"},
        // An untitled page is named as its row in the page list is.
        {"", "Empty.one", "Untitled page \u00B7 Empty.one"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(page_window_title(c.page, c.path), c.title) << c.path;
    }
}

TEST(LockedNotice, FillIsMixedWithPremultipliedAlpha) {
    struct Case {
        ui::theme::Colour from;
        ui::theme::Colour to;
        float amount;
        ui::theme::Colour mixed;
    };
    const Case cases[] = {
        // Opaque ends mix linearly.
        {{1, 1, 1, 1}, {0, 0, 0, 1}, 0.6f, {0.4f, 0.4f, 0.4f, 1}},
        // A transparent end lends no colour, only its lack of alpha.
        {{1, 0, 0, 1}, {0, 0, 1, 0}, 0.5f, {1, 0, 0, 0.5f}},
        // Half-covered blue over opaque white: weighted by each end's alpha.
        {{1, 1, 1, 1}, {0, 0, 1, 0.5f}, 0.5f, {2.0f / 3, 2.0f / 3, 1, 0.75f}},
        // Nothing covers: no fill at all.
        {{1, 1, 1, 0}, {0, 0, 0, 0}, 0.6f, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const ui::theme::Colour got = premultiplied_mix(c.from, c.to, c.amount);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.mixed[i], 1e-5) << i;
    }
}

// The first page of a writable copy of the section file `path` in `home`, read through a lone
// section's library.
onestore::page::Page first_page(const std::filesystem::path& path,
                                const std::filesystem::path& home) {
    namespace fs = std::filesystem;
    const fs::path copy = home / path.filename();
    fs::copy_file(path, copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    auto library =
        std::make_shared<library::Library>(library::Library::section(copy, home / "cache"));
    const std::string section = library->first_section().value_or("");
    auto opened = library::Library::open_by(library, section, std::make_shared<library::Wake>(),
                                            library::Clock::now() + std::chrono::seconds(30));
    EXPECT_TRUE(opened) << opened.error().to_string();
    if (!opened) return {};
    std::optional<onestore::revisions::ExGuid> wanted;
    auto read = read_session(std::move(*opened), library, section, wanted);
    EXPECT_TRUE(read) << read.error().to_string();
    if (!read) return {};
    onestore::page::Page model = std::move(read->model);
    release(std::move(read->session), {}, true);
    return model;
}

// On a clock of the test's own: a page of pictures is not shown while they decode, but is at
// 200 ms without them; shown before that once they are ready; a page without pictures at once.
TEST(PendingPage, ShownWhenItsPicturesAreReadyOrAt200Ms) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    using namespace std::chrono_literals;
    const base::testing::ScratchFolder home;
    const auto fixtures = base::testing::real_fixtures();
    auto engine = canvas::layout::TextEngine::create();
    const auto laid = [&](onestore::page::Page page) {
        Laid made;
        auto scene = canvas::gpu::page::PageScene::create(std::move(page), engine);
        EXPECT_TRUE(scene) << scene.error().message();
        if (scene) made.scene = std::move(*scene);
        made.requested = ui::Instant{} + 1000s;
        return made;
    };
    constexpr float INF = std::numeric_limits<float>::infinity();
    const canvas::gpu::page::Rect everywhere{-INF, -INF, INF, INF};
    const auto waker = canvas::gpu::page::silent_waker();
    const onestore::page::Page pictures =
        first_page(fixtures.parent_path() / "sections" / "pictures.one", home.path());
    ASSERT_FALSE(pictures.objects.empty());

    Laid waiting = laid(pictures);
    ASSERT_FALSE(waiting.scene.picture_map.empty()) << "the page has pictures";
    // The first update only starts the decodes: nothing is ready yet.
    EXPECT_FALSE(pictures_or_due(waiting, everywhere, 1, waker, waiting.requested + 199ms));
    EXPECT_TRUE(pictures_or_due(waiting, everywhere, 1, waker, waiting.requested + 200ms));

    Laid decoding = laid(pictures);
    bool ready = false;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!ready && std::chrono::steady_clock::now() < until) {
        // The test's clock stands still: only the pictures can make the page due.
        ready = pictures_or_due(decoding, everywhere, 1, waker, decoding.requested);
        if (!ready) std::this_thread::sleep_for(1ms);
    }
    EXPECT_TRUE(ready) << "the pictures never became ready";

    Laid plain = laid(first_page(fixtures / "no-file-data.one", home.path()));
    EXPECT_TRUE(plain.scene.picture_map.empty());
    EXPECT_TRUE(pictures_or_due(plain, everywhere, 1, waker, plain.requested));
}

}  // namespace
}  // namespace quillmere
