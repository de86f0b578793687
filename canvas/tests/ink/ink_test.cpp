// Every pen stroke of the real sections, as path data stroked through the renderer at page zoom
// and far beyond it: every frame builds, every stroke inside the target is drawn.

#include <gtest/gtest.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "draw/render/path/path.hpp"
#include "draw/tests/render/support.hpp"
#include "onestore/page/page.hpp"
#include "onestore/tests/support/sections.hpp"

namespace draw::render {
namespace {

using onestore::page::ink::Ink;
using onestore::page::ink::InkStroke;

void append(std::string& out, float value) {
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

struct Stroke {
    std::string data;
    float width = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the points' bounds, in points
};

void collect(const Ink& ink, std::vector<Stroke>& out) {
    for (const InkStroke& stroke : ink.strokes) {
        if (stroke.points.empty()) continue;
        Stroke s{"",
                 std::max(stroke.width, 0.5f),
                 stroke.points[0].x,
                 stroke.points[0].y,
                 stroke.points[0].x,
                 stroke.points[0].y};
        for (std::size_t i = 0; i < stroke.points.size(); ++i) {
            const auto& p = stroke.points[i];
            s.data += i == 0 ? "M" : " L";
            append(s.data, p.x);
            s.data += ' ';
            append(s.data, p.y);
            s.x0 = std::min(s.x0, p.x);
            s.y0 = std::min(s.y0, p.y);
            s.x1 = std::max(s.x1, p.x);
            s.y1 = std::max(s.y1, p.y);
        }
        out.push_back(std::move(s));
    }
    for (const auto& group : ink.groups) collect(group, out);
}

void collect(const std::vector<onestore::page::PageParagraph>& paragraphs,
             std::vector<Stroke>& out) {
    for (const auto& paragraph : paragraphs) {
        if (const auto* ink = paragraph.content.get_if<Ink>()) {
            collect(*ink, out);
        } else if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) collect(cell.paragraphs, out);
            }
        }
    }
}

std::vector<Stroke> strokes_of(const onestore::document::Document& document) {
    std::vector<Stroke> out;
    const auto pages = document.pages();
    if (!pages) return out;
    for (const auto& [space, element] : *pages) {
        const auto* revision = document.spaces.at(space).active();
        if (revision == nullptr) continue;
        const auto page = onestore::page::Page::from_revision(*revision, element);
        if (!page) continue;
        for (const auto& object : page->objects) {
            if (const auto* ink = std::get_if<Ink>(&object.value)) {
                collect(*ink, out);
            } else if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value)) {
                collect(outline->paragraphs, out);
            }
        }
    }
    return out;
}

struct Section {
    std::filesystem::path path;
    std::expected<onestore::document::Document, onestore::store::Error> document;
};

// Every section of the fixtures (real/, sections/, notebooks/) and of QUILLMERE_NOTEBOOKS.
std::vector<Section> every_section() {
    std::vector<std::filesystem::path> folders;
    const std::filesystem::path fixtures(QUILLMERE_FIXTURES_DIR);
    for (const char* name : {"real", "sections", "notebooks"}) folders.push_back(fixtures / name);
    if (const char* own = std::getenv("QUILLMERE_NOTEBOOKS"); own != nullptr && *own != '\0') {
        folders.emplace_back(own);
    }
    std::vector<Section> out;
    for (const auto& folder : folders) {
        std::error_code ec;
        for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            if (!it->is_regular_file(ec) || it->path().extension() != ".one") continue;
            out.push_back(
                {it->path(), onestore::testing::document_of(base::testing::read_file(it->path()))});
        }
    }
    return out;
}

TEST(RealInk, EveryStrokeDrawsAtEveryZoom) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    std::size_t total = 0;
    constexpr std::uint32_t SIDE = 800;
    for (const auto& section : every_section()) {
        if (!section.document) continue;
        const auto strokes = strokes_of(*section.document);
        if (strokes.empty()) continue;
        SCOPED_TRACE(section.path.string());
        total += strokes.size();
        for (const auto& stroke : strokes) {
            ASSERT_FALSE(path::parse(stroke.data).error.has_value()) << stroke.data;
        }
        for (const float scale : {1.0f, 6.0f, 40.0f}) {
            SCOPED_TRACE(scale);
            Renderer renderer = test_renderer();
            // A view onto the top left of the drawings, at this zoom.
            float left = strokes[0].x0, top = strokes[0].y0;
            for (const auto& s : strokes) {
                left = std::min(left, s.x0);
                top = std::min(top, s.y0);
            }
            for (std::size_t from = 0; from < strokes.size(); from += 2000) {
                Layer layer;
                layer.scale = scale;
                layer.offset = {-left * scale, -top * scale};
                std::size_t inside = 0;
                std::size_t count = 0;
                for (std::size_t i = from; i < std::min(strokes.size(), from + 2000); ++i) {
                    const auto& s = strokes[i];
                    layer.primitives.push_back(Primitive::Path{
                        PathMode::Stroke, s.width, s.data, {0, 0}, {0, 0, 0, 1}, {0, 0, 0, 1}});
                    ++count;
                    const float reach = s.width;
                    if ((s.x1 - left + reach) * scale < SIDE &&
                        (s.y1 - top + reach) * scale < SIDE) {
                        ++inside;
                    }
                }
                const auto built = renderer.frame(std::span(&layer, 1), SIDE, SIDE);
                ASSERT_TRUE(built.has_value()) << built.error().message();
                EXPECT_GE(renderer.vertices().size(), inside * 6);
                EXPECT_LE(renderer.vertices().size(), count * 6);
            }
        }
    }
    if (total == 0) GTEST_SKIP() << "no ink in the real sections";
    RecordProperty("strokes", static_cast<int>(total));
}

}  // namespace
}  // namespace draw::render
