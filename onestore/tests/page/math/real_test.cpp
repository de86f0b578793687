/*
 * Runs the equation reader and writer over the section files among the test fixtures. Each file
 * passes through store, revision index and document, and neighbouring runs with run data are
 * gathered into zones. The test parses each zone, writes the tree back and compares text, span
 * ends and run data with what was stored. A file or text that cannot be read is recorded as a
 * failure and skipped, so the rest are still checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/math/math.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/refusals.hpp"

namespace onestore::page::math {
namespace {

using document::Kind;

// One equation zone: consecutive runs that carry run data.
struct Zone {
    // File name and element id, used only to say in a failure message which equation it was.
    std::string where;
    std::vector<text::Run> runs;
};

// The equation zones of every rich text of every revision of every section file.
std::vector<Zone> zones(std::size_t& texts) {
    std::vector<Zone> found;
    for (const auto& path : testing::store_files(".one")) {
        auto store = store::Store::parse(store::make_image(base::testing::read_file(path)));
        if (!store) {
            ADD_FAILURE() << path << ": " << store.error();
            continue;
        }
        const auto index = revisions::RevisionIndex::parse(*store);
        if (!index) {
            ADD_FAILURE() << path << ": " << index.error();
            continue;
        }
        const auto document = document::Document::parse(*index);
        if (!document) {
            ADD_FAILURE() << path << ": " << document.error();
            continue;
        }
        for (const auto& [space_id, space] : document->spaces) {
            for (const auto& [revision_id, revision] : space.revisions) {
                for (const auto& [id, element] : revision.elements) {
                    if (element.kind.get<Kind::RichText>() == nullptr) continue;
                    // Adds to the caller's count, which must start at zero, and does so before the
                    // runs are read, so a text whose runs fail still counts.
                    ++texts;
                    const auto runs = revision.text_runs(id);
                    if (!runs) {
                        ADD_FAILURE() << path << " " << id << ": " << runs.error();
                        continue;
                    }
                    // True while the previous run of this text had run data. Runs with, with,
                    // without, with give two zones, of two runs and one; starting at false for
                    // each text keeps a zone from crossing into the next.
                    bool open = false;
                    for (const auto& run : *runs) {
                        if (!run.format.math_object) {
                            open = false;
                            continue;
                        }
                        if (!open) {
                            std::ostringstream where;
                            where << path.filename().string() << " " << id;
                            found.push_back(Zone{where.str(), {}});
                        }
                        open = true;
                        found.back().runs.push_back(text::Run{std::string(run.text), run.format});
                    }
                }
            }
        }
    }
    return found;
}

TEST(MathRealFiles, EveryStoredEquationReadsAndWritesBackToItsRuns) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t texts = 0;
    const std::vector<Zone> found = zones(texts);
    // Without this check, finding no files would pass with nothing compared.
    EXPECT_GT(texts, 0u) << "no rich text was read at all";
    for (const Zone& zone : found) {
        const text::Paragraph stored = text::Paragraph::from_runs(zone.runs);
        const auto parsed = Math::parse(stored);
        ASSERT_TRUE(parsed.has_value()) << zone.where << ": " << parsed.error();
        // A zone is created together with its first run, so front() is valid. That one format is
        // the base for the whole equation, so only ends and run data are compared below.
        const text::Paragraph written = Math::paragraph(*parsed, zone.runs.front().format);
        EXPECT_EQ(written.text, stored.text) << zone.where;
        // Equal sizes are required before the loop indexes both lists.
        ASSERT_EQ(written.spans.size(), stored.spans.size()) << zone.where;
        for (std::size_t i = 0; i < written.spans.size(); ++i) {
            EXPECT_EQ(written.spans[i].end, stored.spans[i].end) << zone.where;
            EXPECT_EQ(written.spans[i].format->math_object, stored.spans[i].format->math_object)
                << zone.where;
        }
    }
    // The shipped sections hold no equation; the count is reported so that a notebook folder
    // given through QUILLMERE_NOTEBOOKS shows what it held.
    RecordProperty("equation_zones", static_cast<int>(found.size()));
    std::printf("equation zones: %zu in %zu rich texts\n", found.size(), texts);
}

}  // namespace
}  // namespace onestore::page::math
