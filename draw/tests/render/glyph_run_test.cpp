// Glyph runs drawn from the atlas: keys by quarter-pixel phase, empty glyphs cached once, the
// run's failures, coverage by lightness, placement and decorations. Real glyphs of DejaVu Sans.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "draw/render/colour.hpp"
#include "draw/render/text/coverage.hpp"
#include "draw/render/text/scaler.hpp"
#include "draw/tests/render/support.hpp"

namespace draw::render {
namespace {

// Draws small runs through a renderer and checks what it leaves behind: vertices, atlas entries
// and pixels, and its counts of builds and rasterisations. The fixture loads one face and keeps a
// run that tests edit in place between draws; primitives point at that run, so the next frame sees
// the edit. Expected values come from a second route, such as the scaler called directly, a new
// renderer, or the same glyphs without a stamp. Entries outlive a frame, so tests that count them
// start from a new renderer. A missing font file skips its tests instead of failing them.
const std::filesystem::path DEJAVU = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr std::uint32_t W = 200;
constexpr std::uint32_t H = 100;

// The id, not the bytes, is what a glyph's atlas key carries, so two different fonts drawn by one
// renderer need different ids.
text::FontBlob font_blob(std::vector<std::uint8_t> bytes, std::uint64_t id) {
    return {std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)), id};
}

using Runs = TestRun;

// Tests change `runs` and then call draw(). Glyph ids are looked up in the loaded face, so no test
// hard-codes the id of a letter.
class GlyphRuns : public ::testing::Test {
  protected:
    void SetUp() override {
        // Skipping in SetUp also keeps the test body from running, so no test sees an empty font
        // or the zero ids below.
        if (!std::filesystem::exists(DEJAVU)) GTEST_SKIP() << "no " << DEJAVU;
        std::ifstream in(DEJAVU, std::ios::binary);
        // Stream-buffer iterators copy the raw bytes, whitespace included; the empty braces are
        // the end-of-stream iterator.
        runs.font = font_blob({std::istreambuf_iterator<char>(in), {}}, 1);
        text::GlyphScaler scaler;
        letter = **scaler.glyph_for(runs.font, 0, U'H');
        space = **scaler.glyph_for(runs.font, 0, U' ');
    }

    // Passes the frame's result on unchecked, so a test can assert success or look into the error.
    // The layer is local, but it points at the fixture's `runs`, which must stay unchanged until
    // frame() returns.
    [[nodiscard]] std::expected<void, RenderError> draw(Renderer& renderer,
                                                        Color color = {0, 0, 0, 1},
                                                        std::optional<Rgb> paper = std::nullopt) {
        Layer layer = layer_of({Primitive::Text{&runs, {0, 0}, color, std::nullopt}});
        layer.paper = paper;
        return renderer.frame({&layer, 1}, W, H);
    }

    Runs runs;
    std::uint32_t letter = 0;
    std::uint32_t space = 0;
};

TEST_F(GlyphRuns, PhasesQuantiseToQuarterPixels) {
    Renderer renderer = test_renderer();
    // In quarters the fractions are 0.05 * 4 = 0.2 and 0.1 * 4 = 0.4, which both round to phase 0,
    // so one bitmap serves both pens.
    runs.glyphs = {{letter, 10.05f, 30}, {letter, 10.1f, 30}};
    ASSERT_TRUE(draw(renderer));
    EXPECT_EQ(renderer.atlas_entries(), 1u);
    EXPECT_EQ(renderer.vertices().size(), 12u);  // both drawn, from one entry
    // 0.2 * 4 = 0.8 rounds to phase 1: a second entry, although the pen moved by only a tenth of a
    // pixel.
    runs.glyphs.push_back({letter, 10.2f, 30});
    ASSERT_TRUE(draw(renderer));
    EXPECT_EQ(renderer.atlas_entries(), 2u);
    // The size keys too.
    runs.size = 21;
    ASSERT_TRUE(draw(renderer));
    // The three glyphs need two phases at the new size. Those two entries join the two of size 20,
    // which stay.
    EXPECT_EQ(renderer.atlas_entries(), 4u);
}

TEST_F(GlyphRuns, ASpaceIsRasterisedOnceAndNeverUploaded) {
    Renderer renderer = test_renderer();
    runs.glyphs = {{space, 5, 30}};
    ASSERT_TRUE(draw(renderer));
    // The glyph without ink still gets an entry. That entry is what spares the second draw another
    // rasterisation.
    EXPECT_EQ(renderer.atlas_entries(), 1u);
    EXPECT_TRUE(renderer.vertices().empty());
    // Taken after the first draw, so the comparison below shows that drawing the space again takes
    // no room on the shelf.
    const std::uint32_t shelf = renderer.shelf_x();
    ASSERT_TRUE(draw(renderer));
    EXPECT_EQ(renderer.shelf_x(), shelf);
    EXPECT_EQ(renderer.atlas_entries(), 1u);
}

TEST_F(GlyphRuns, FailuresEndTheFrame) {
    struct Case {
        const char* what;
        // 0 stands for the fixture's letter, whose id is known only at run time.
        std::uint32_t glyph;
        // Empty keeps the fixture's font.
        std::optional<text::FontBlob> font;
        float size;
        RenderError::Kind want;
    };
    // Each row breaks one thing. 70,000 is past 65,535, the largest glyph id an OpenType font can
    // have; the WOFF row has the signature of a compressed web font and no usable tables; at size
    // 9000 the letter itself is fine but its bitmap finds no room.
    const Case cases[] = {
        {"glyph 70,000", 70'000, std::nullopt, 20, RenderError::Kind::UnsupportedGlyph},
        {"a WOFF font", 1, font_blob({'w', 'O', 'F', 'F', 0, 1, 0, 0}, 9), 20,
         RenderError::Kind::UnreadableFont},
        {"no font bytes", 1, text::FontBlob{nullptr, 10}, 20, RenderError::Kind::UnreadableFont},
        {"larger than any atlas", 0, std::nullopt, 9000, RenderError::Kind::AtlasFull},
    };
    for (const Case& c : cases) {
        // A new renderer for each case, so neither a cached glyph nor an earlier failed frame can
        // affect the result.
        Renderer renderer = test_renderer();
        // draw() reads the fixture's run, so the case overwrites it and the copy puts it back for
        // the next one.
        Runs saved = runs;
        if (c.font) runs.font = *c.font;
        runs.size = c.size;
        runs.glyphs = {{c.glyph ? c.glyph : letter, 10, 30}};
        const auto drawn = draw(renderer);
        // Must be an ASSERT: reading error() from a result that holds a value is undefined.
        ASSERT_FALSE(drawn) << c.what;
        EXPECT_EQ(drawn.error().kind, c.want) << c.what;
        runs = saved;
    }
    // A run whose line lies outside the target is left out before anything is checked.
    Renderer renderer = test_renderer();
    // The id that failed in the first case, now on a line that starts at 500 in a target 100
    // pixels high. Success shows that the line is tested before the glyph id.
    runs.glyphs = {{70'000, 10, 30}};
    runs.line_top = 500;
    EXPECT_TRUE(draw(renderer));
    EXPECT_TRUE(renderer.vertices().empty());
}

// Glyphs that never change, counting the walks of their runs.
struct StampedRun final : text::Glyphs {
    // Must not change once it has been drawn: the stamp stays the same, so the renderer would go
    // on using the vertices it built from the old glyphs.
    TestRun run;
    // Drawn once per object. A copy of this struct would carry the same number and so pass for the
    // same text.
    std::uint64_t number = text::next_stamp();
    // Mutable because runs() is const; it tells a reused build from one that walked the glyphs
    // again.
    mutable int walks = 0;
    void runs(const std::function<void(const text::GlyphRun&)>& visit) const override {
        ++walks;
        run.runs(visit);
    }
    std::uint64_t stamp() const override { return number; }
};

TEST_F(GlyphRuns, StampedTextIsBuiltOnceWhilePlacedAlikeAndDrawsAsBuiltAnew) {
    runs.glyphs = {{letter, 10, 30}, {letter, 24.3f, 30}};
    runs.decorations = {{std::nullopt, 10, 34, 20, 1}};
    StampedRun stamped;
    stamped.run = runs;
    // All that can change the vertices apart from the glyphs themselves. The defaults describe the
    // first placement, so `{}` means "back where it was first".
    struct Placing {
        Point origin;
        Color color{0, 0, 0, 1};
        std::optional<Rgb> paper;
        Point offset;
        std::optional<Bounds> clip;
        std::uint32_t width = W;
    };
    // Returns vertices and marks as copies, so the result of one frame can be compared with that
    // of a later one by the same renderer.
    const auto frame = [&](Renderer& renderer, const text::Glyphs& glyphs, const Placing& at) {
        Layer layer = layer_of({Primitive::Text{&glyphs, at.origin, at.color, at.clip}});
        layer.paper = at.paper;
        layer.offset = at.offset;
        EXPECT_TRUE(renderer.frame({&layer, 1}, at.width, H));
        const auto marks = renderer.marks();
        return std::pair(drawn_vertices(renderer),
                         marks ? std::vector<Mark>(marks->begin(), marks->end())
                               : std::vector<Mark>());
    };
    Renderer renderer = test_renderer();
    const auto first = frame(renderer, stamped, {});
    ASSERT_FALSE(first.first.empty());
    EXPECT_EQ(renderer.text_builds(), 1u);
    // Unchanged: neither walked nor built again, and drawn and marked as before.
    EXPECT_EQ(frame(renderer, stamped, {}), first);
    EXPECT_EQ(frame(renderer, stamped, {}), first);
    EXPECT_EQ(renderer.text_builds(), 1u);
    // One walk over three frames: the second and third frames did not even ask the text for its
    // glyphs.
    EXPECT_EQ(stamped.walks, 1);

    // Whatever moves a vertex builds again, as the same glyphs unstamped would draw.
    struct Case {
        const char* what;
        Placing at;
    };
    // Each row differs from the default placement in one field only, so a failure names the input
    // that the reuse check overlooks. The wider target counts because vertex positions depend on
    // the target's size.
    const Case cases[] = {
        {"moved", {{3.5f, 1}, {0, 0, 0, 1}, std::nullopt, {}, std::nullopt, W}},
        {"another colour", {{}, {0.8f, 0.1f, 0.1f, 1}, std::nullopt, {}, std::nullopt, W}},
        {"on paper", {{}, {0, 0, 0, 1}, Rgb{0.02f, 0.02f, 0.05f}, {}, std::nullopt, W}},
        {"the layer moved", {{}, {0, 0, 0, 1}, std::nullopt, {0, 7}, std::nullopt, W}},
        {"clipped", {{}, {0, 0, 0, 1}, std::nullopt, {}, Bounds{0, 0, 20, 100}, W}},
        {"a wider target", {{}, {0, 0, 0, 1}, std::nullopt, {}, std::nullopt, W + 40}},
    };
    // Running count of expected builds. Every case adds two: one for its own placement and one for
    // the return to the first.
    std::uint64_t builds = renderer.text_builds();
    for (const Case& c : cases) {
        const auto drawn = frame(renderer, stamped, c.at);
        EXPECT_EQ(renderer.text_builds(), ++builds) << c.what;
        EXPECT_EQ(frame(renderer, stamped, c.at), drawn) << c.what;
        EXPECT_EQ(renderer.text_builds(), builds) << c.what;
        // The plain run is the reference for the same placement. Its frame adds nothing to
        // text_builds(), and since it does not draw the stamped text, it also makes the renderer
        // drop what it kept for it.
        EXPECT_EQ(drawn, frame(renderer, runs, c.at)) << c.what;
        // A frame that did not draw it let it go: back where it was first, built again.
        EXPECT_EQ(frame(renderer, stamped, {}), first) << c.what;
        EXPECT_EQ(renderer.text_builds(), ++builds) << c.what;
    }
    // An emptied atlas holds none of the glyphs the kept vertices point into: built again, the
    // glyph goes back in.
    renderer.clear_glyph_cache();
    // The placement is the one just drawn, so only the emptied atlas can be the reason for this
    // build.
    EXPECT_EQ(frame(renderer, stamped, {}), first);
    EXPECT_EQ(renderer.text_builds(), ++builds);
    Renderer fresh = test_renderer();
    (void)frame(fresh, runs, {});
    // The pens 10 and 24.3 need phases 0 and 1 of the letter. Equal counts show that both went
    // back in and that nothing from the earlier placements remained.
    EXPECT_EQ(renderer.atlas_entries(), fresh.atlas_entries());

    // Drawn twice in one frame, at two places: each as built anew.
    Layer twice = layer_of({Primitive::Text{&stamped, {}, {0, 0, 0, 1}, std::nullopt},
                            Primitive::Text{&stamped, {0, 40}, {0, 0, 0, 1}, std::nullopt}});
    // The same two places with unstamped glyphs, as the reference for `twice`.
    Layer plain = layer_of({Primitive::Text{&runs, {}, {0, 0, 0, 1}, std::nullopt},
                            Primitive::Text{&runs, {0, 40}, {0, 0, 0, 1}, std::nullopt}});
    ASSERT_TRUE(renderer.frame({&twice, 1}, W, H));
    const auto both = drawn_vertices(renderer);
    // The second frame may reuse what the first one built. If the two placements shared one kept
    // build, one copy would land on the other.
    ASSERT_TRUE(renderer.frame({&twice, 1}, W, H));
    EXPECT_EQ(drawn_vertices(renderer), both);
    ASSERT_TRUE(renderer.frame({&plain, 1}, W, H));
    EXPECT_EQ(drawn_vertices(renderer), both);
    // Unstamped glyphs are never kept.
    const std::uint64_t stamped_builds = renderer.text_builds();
    ASSERT_TRUE(renderer.frame({&plain, 1}, W, H));
    EXPECT_EQ(renderer.text_builds(), stamped_builds);
}

TEST_F(GlyphRuns, MasksArePlacedOnThePenAndTintedByTheRun) {
    Renderer renderer = test_renderer();
    runs.glyphs = {{letter, 10.3f, 30}};  // phase 1
    ASSERT_TRUE(draw(renderer, {0.2f, 0.4f, 0.6f, 1}));
    text::GlyphScaler scaler;
    // Asks the scaler for the bitmap the renderer should have used: size 20 and, after it, phase
    // 1, from 0.3 * 4 = 1.2 rounded.
    text::GlyphRequest request{runs.font, 0, {}, letter, 20, 1, 0, false, std::nullopt};
    const text::GlyphBitmap mask = **scaler.rasterise(request);
    // The pen counts as the whole pixel 10, because its fraction is already drawn into the mask.
    // `left` runs to the right of the pen and `top` upwards from the baseline at 30, hence the
    // subtraction. The casts keep the sums signed, so an edge left of or above the target would
    // not wrap.
    const Bounds rect{float(10 + mask.left), float(30 - mask.top),
                      float(10 + mask.left + std::int32_t(mask.width)),
                      float(30 - mask.top + std::int32_t(mask.height))};
    expect_quad(renderer.vertices(), 0, rect, W, H);
    EXPECT_EQ(renderer.vertices()[0].color, (Color{0.2f, 0.4f, 0.6f, 1}));

    // A run colour of its own is made legible on a dark paper; stored black becomes the text
    // colour the paper gives the primitive.
    runs.color = Color{0.05f, 0, 0, 1};
    // The run's near-black red wins over the primitive's white, but its lightness is raised to
    // about 0.4 to show on black.
    ASSERT_TRUE(draw(renderer, {1, 1, 1, 1}, Rgb{0, 0, 0}));
    EXPECT_NEAR(oklab(renderer.vertices()[0].color).l, 0.4f, 0.02f);
    runs.color = Color{0, 0, 0, 1};
    ASSERT_TRUE(draw(renderer, {0.9f, 0.9f, 0.9f, 1}, Rgb{0, 0, 0}));
    EXPECT_EQ(renderer.vertices()[0].color, (Color{0.9f, 0.9f, 0.9f, 1}));
}

TEST_F(GlyphRuns, MasksHoldCoverageCorrectedForTheTextsLightness) {
    runs.glyphs = {{letter, 10, 30}};
    // The same glyph lands at the same place in a fresh atlas; white text keeps the scaler's
    // coverage, black text holds it through the black table.
    const auto alphas = [&](Color color) {
        Renderer fresh = test_renderer();
        EXPECT_TRUE(draw(fresh, color));
        EXPECT_EQ(fresh.atlas_entries(), 1u);
        std::vector<std::uint8_t> out;
        const auto pixels = RendererTestAccess::atlas(fresh).pixels();
        // Pixels are four bytes with alpha last, so the walk starts at byte 3.
        for (std::size_t i = 3; i < pixels.size(); i += 4) out.push_back(pixels[i]);
        return out;
    };
    const auto white = alphas({1, 1, 1, 1});
    const auto black = alphas({0, 0, 0, 1});
    ASSERT_EQ(white.size(), black.size());
    const text::CoverageTable table = text::coverage_table(0);
    std::size_t partial = 0;
    for (std::size_t i = 1; i < white.size(); ++i) {  // past the white texel
        ASSERT_EQ(black[i], table[white[i]]) << "pixel " << i;
        // Counts edge pixels. A glyph of only empty and full pixels would hardly exercise the
        // table, so the check below asks for more than ten.
        partial += white[i] > 0 && white[i] < 255;
    }
    EXPECT_GT(partial, 10u);
}

// Glyphs rasterised off the renderer's thread for a frame: the frame lists exactly what it would
// rasterise, and drawn with them prepared it rasterises none and builds the same atlas and
// vertices; what it does not draw is dropped with it.
TEST_F(GlyphRuns, PreparedGlyphsDrawAsRasterisedOnesAndOnlyForTheNextFrame) {
    struct Case {
        std::string name;
        // The ids are placeholders: 0 becomes the letter and anything else the space, since the
        // table cannot spell out ids looked up at run time.
        std::vector<text::Glyph> glyphs;
        Color color;
        std::optional<Rgb> paper;
        Point offset;
        float scale;
        std::optional<Bounds> clip;
        float line_top;
        // Distinct glyphs, not glyphs drawn. In the first row 10.05 is phase 0 and 10.3 is phase
        // 1, and the third glyph repeats phase 0 on another baseline, which makes 2.
        std::size_t listed;
    };
    const std::vector<Case> cases = {
        {"two phases and a repeat", {{0, 10.05f, 30}, {0, 10.3f, 30}, {0, 10.05f, 50}},
         {0, 0, 0, 1}, std::nullopt, {0, 0}, 1, std::nullopt, 0, 2},
        {"a space is listed, and stays out of the atlas", {{1, 5, 30}, {0, 20, 30}},
         {0, 0, 0, 1}, std::nullopt, {0, 0}, 1, std::nullopt, 0, 2},
        {"light text on dark paper", {{0, 10, 30}}, {0.9f, 0.9f, 0.9f, 1}, Rgb{0.1f, 0.1f, 0.1f},
         {0, 0}, 1, std::nullopt, 0, 1},
        {"moved and scaled by its layer", {{0, 10, 30}, {0, 30.5f, 30}}, {0, 0, 0, 1},
         std::nullopt, {3.25f, 7.5f}, 1.5f, std::nullopt, 0, 2},
        {"a line below the target lists nothing", {{0, 10, 30}}, {0, 0, 0, 1}, std::nullopt,
         {0, 0}, 1, std::nullopt, 500, 0},
        {"clipped out of view lists nothing", {{0, 10, 30}}, {0, 0, 0, 1}, std::nullopt,
         {0, 0}, 1, Bounds{300, 300, 310, 310}, 0, 0},
    };
    text::GlyphScaler scaler;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runs.glyphs = c.glyphs;
        for (text::Glyph& glyph : runs.glyphs) glyph.id = glyph.id == 0 ? letter : space;
        runs.line_top = c.line_top;
        Layer layer = layer_of({Primitive::Text{&runs, {0, 0}, c.color, c.clip}});
        layer.paper = c.paper;
        layer.offset = c.offset;
        layer.scale = c.scale;

        // The reference: it rasterises everything inside frame(), and its count confirms the
        // number in the table.
        Renderer direct = test_renderer();
        ASSERT_TRUE(direct.frame({&layer, 1}, W, H));
        EXPECT_EQ(direct.glyphs_rasterised(), c.listed);

        Renderer ahead = test_renderer();
        // The order matters: list the missing glyphs, rasterise them with a scaler outside the
        // renderer, hand them over, then draw the same layers at the same size.
        const std::vector<GlyphWork> work = ahead.missing_glyphs({&layer, 1}, W, H);
        EXPECT_EQ(work.size(), c.listed);
        ahead.take_prepared(prepare_glyphs(scaler, work));
        // Glyphs handed over count as present even before a frame has put them in the atlas, so
        // asking twice does not order the same work twice.
        EXPECT_TRUE(ahead.missing_glyphs({&layer, 1}, W, H).empty());
        ASSERT_TRUE(ahead.frame({&layer, 1}, W, H));
        EXPECT_EQ(ahead.glyphs_rasterised(), 0u);
        EXPECT_EQ(ahead.prepared_glyphs(), 0u);
        EXPECT_EQ(ahead.atlas_entries(), direct.atlas_entries());
        // Comparing every byte also catches a glyph placed elsewhere in the atlas, which equal
        // entry counts would miss.
        EXPECT_TRUE(std::ranges::equal(RendererTestAccess::atlas(ahead).pixels(),
                                       RendererTestAccess::atlas(direct).pixels()));
        // The casts pick the plain vector comparison, element by element.
        EXPECT_EQ(static_cast<const std::vector<Vertex>&>(ahead.vertices()),
                  static_cast<const std::vector<Vertex>&>(direct.vertices()));
        // In the atlas now: nothing more to prepare.
        EXPECT_TRUE(ahead.missing_glyphs({&layer, 1}, W, H).empty());
    }

    // Prepared for one frame, drawn in a later one: rasterised there after all.
    runs.glyphs = {{letter, 10, 30}};
    runs.line_top = 0;
    Layer layer = layer_of({Primitive::Text{&runs, {0, 0}, {0, 0, 0, 1}, std::nullopt}});
    Renderer late = test_renderer();
    late.take_prepared(prepare_glyphs(scaler, late.missing_glyphs({&layer, 1}, W, H)));
    Layer nothing;
    ASSERT_TRUE(late.frame({&nothing, 1}, W, H));
    // The empty frame used none of the prepared glyphs and still dropped them; they are good for
    // one frame only.
    EXPECT_EQ(late.prepared_glyphs(), 0u);
    ASSERT_TRUE(late.frame({&layer, 1}, W, H));
    EXPECT_EQ(late.glyphs_rasterised(), 1u);

    // Prepared at another phase than the frame draws: the frame rasterises its own.
    Renderer shifted = test_renderer();
    shifted.take_prepared(prepare_glyphs(scaler, shifted.missing_glyphs({&layer, 1}, W, H)));
    // Moved only after the work was listed. The pen goes from 10 to 10.5, so the frame wants phase
    // 2 while phase 0 was prepared.
    layer.offset = {0.5f, 0};
    ASSERT_TRUE(shifted.frame({&layer, 1}, W, H));
    EXPECT_EQ(shifted.glyphs_rasterised(), 1u);
    Renderer plain = test_renderer();
    ASSERT_TRUE(plain.frame({&layer, 1}, W, H));
    EXPECT_EQ(static_cast<const std::vector<Vertex>&>(shifted.vertices()),
              static_cast<const std::vector<Vertex>&>(plain.vertices()));
}

TEST_F(GlyphRuns, ColourGlyphsShrinkToTheirLineAndStayInIt) {
    // A 109-pixel emoji strike in a 20-pixel line, as an entry in the atlas.
    struct Case {
        const char* what;
        float line_top;
        std::int32_t top;
        Bounds want;
    };
    const float k = 20.0f / 109;
    // The pen 10 and the left bearing 2 put the full-size box at 12, with its middle at 66.5.
    // Shrunk to 20 pixels about that middle it starts at 12 + 44.5 = 56.5.
    const float x0 = 12 + (1 - k) * 109 / 2;  // centred on the box it would have had
    // The shrunken glyph is exactly as high as the line, so it fits at one height only: its top
    // must equal line_top. Unclamped, a top of 100 would start at 30 - 100 = -70 and a top of -50
    // at 80.
    const Case cases[] = {
        {"far above the line", 14, 100, {x0, 14, x0 + 20, 34}},
        {"below the line", 14, -50, {x0, 14, x0 + 20, 34}},
        {"line lower down", 40, 100, {x0, 40, x0 + 20, 60}},
    };
    for (const Case& c : cases) {
        Renderer renderer = test_renderer();
        const AtlasGlyph emoji{1, 0, 109, 109, 2, c.top, true};
        // Planted under the key the run will look up: glyph 7, size 20, phase 0. If any field
        // differed, the renderer would miss the entry and rasterise glyph 7 of the real font.
        RendererTestAccess::glyphs(renderer).emplace(
            GlyphKey{runs.font.id, 0, {}, 7, 20, 0, 0, false, std::nullopt, 0}, emoji);
        runs.glyphs = {{7, 10, 30}};
        runs.line_top = c.line_top;
        runs.line_height = 20;
        ASSERT_TRUE(draw(renderer)) << c.what;
        expect_quad(renderer.vertices(), 0, c.want, W, H);
        // The text is black, yet the vertices are white: a colour glyph keeps its own colours and
        // is not tinted.
        EXPECT_EQ(renderer.vertices()[0].color, (Color{1, 1, 1, 1})) << c.what;
    }
    // One that fits its line keeps its size and place.
    Renderer renderer = test_renderer();
    // The quad follows from the bearings: 10 + 1 = 11 across and 30 - 14 = 16 down, then 16 pixels
    // each way. Rows 16 to 32 lie inside the line's 14 to 34.
    RendererTestAccess::glyphs(renderer).emplace(
        GlyphKey{runs.font.id, 0, {}, 7, 20, 0, 0, false, std::nullopt, 0},
        AtlasGlyph{1, 0, 16, 16, 1, 14, true});
    // The last case above left the line at 40, which would push this glyph down.
    runs.line_top = 14;
    runs.line_height = 20;
    ASSERT_TRUE(draw(renderer));
    expect_quad(renderer.vertices(), 0, {11, 16, 27, 32}, W, H);
}

TEST_F(GlyphRuns, DecorationsFollowTheGlyphsAtLeastOnePixelThick) {
    Renderer renderer = test_renderer();
    runs.glyphs = {{letter, 10, 30}};
    runs.decorations = {{std::nullopt, 10, 32, 40, 0.25f}, {Color{0, 0, 1, 1}, 10, 20, 40, 3}};
    Layer layer = layer_of({Primitive::Text{&runs, {5, 0}, {1, 0, 0, 1}, std::nullopt}});
    layer.scale = 2;
    ASSERT_TRUE(renderer.frame({&layer, 1}, W, H));
    // Six vertices for each quad: the glyph first, then the two decorations in their order.
    ASSERT_EQ(renderer.vertices().size(), 18u);
    // The layer's scale applies after the origin is added: (5 + 10) * 2 = 30 and (5 + 50) * 2 =
    // 110. The thickness 0.25 * 2 = 0.5 is raised to one pixel.
    expect_quad(renderer.vertices(), 6, {30, 64, 110, 65}, W, H);
    // 3 * 2 = 6 is above the minimum and stays as it is.
    expect_quad(renderer.vertices(), 12, {30, 40, 110, 46}, W, H);
    // A decoration without a colour takes the text's.
    EXPECT_EQ(renderer.vertices()[6].color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(renderer.vertices()[12].color, (Color{0, 0, 1, 1}));
}

}  // namespace
}  // namespace draw::render

namespace draw::render {
namespace {

const std::filesystem::path EMOJI = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

TEST(ColourGlyphs, TheEmojiStrikeIsScaledToTheTextAndStandsOnThePen) {
    if (!std::filesystem::exists(EMOJI)) GTEST_SKIP() << "no " << EMOJI;
    std::ifstream in(EMOJI, std::ios::binary);
    Runs runs;
    runs.font = font_blob({std::istreambuf_iterator<char>(in), {}}, 9);
    text::GlyphScaler scaler;
    const auto grin = scaler.glyph_for(runs.font, 0, U'\U0001F600');
    ASSERT_TRUE(grin && *grin);

    // Its one strike (109 pixels per em) is what the scaler gives whatever the size, and comes
    // out straight: some half-covered pixel has a colour brighter than its alpha.
    text::GlyphBitmap strike;
    // One size below the strike's 109 and one above it, so the scaler is seen neither to shrink
    // nor to enlarge the bitmap.
    for (const float size : {20.0f, 200.0f}) {
        text::GlyphRequest request;
        request.font = runs.font;
        request.glyph = **grin;
        request.pixel_size = size;
        const auto drawn = scaler.rasterise(request);
        ASSERT_TRUE(drawn && *drawn) << size;
        const text::GlyphBitmap& bitmap = **drawn;
        EXPECT_TRUE(bitmap.colour);
        EXPECT_EQ(bitmap.height, 128u) << "the 109-pixel strike's bitmap";
        EXPECT_EQ(bitmap.ppem, 109.0f);
        bool straight = false;
        for (std::size_t i = 0; i + 3 < bitmap.pixels.size(); i += 4) {
            const auto a = bitmap.pixels[i + 3];
            // In premultiplied pixels no channel can exceed alpha, so a single one that does
            // proves the conversion. A channel of 180 at alpha 100, for example, would be stored
            // premultiplied as about 71.
            straight =
                straight ||
                (a > 0 && a < 200 &&
                 std::max({bitmap.pixels[i], bitmap.pixels[i + 1], bitmap.pixels[i + 2]}) > a);
        }
        EXPECT_TRUE(straight) << "premultiplied BGRA became straight RGBA";
        strike = bitmap;
    }

    // At 16 pixels per em the strike is brought to 16/109 of its size, bearings included, and
    // drawn where the pen stands, as any glyph is.
    const float k = 16.0f / 109;
    // A whole pen, a quarter and a half. The half tells rounding down, which gives 57, from
    // rounding to nearest, which gives 58.
    for (const float pen : {10.0f, 10.25f, 57.5f}) {
        SCOPED_TRACE(pen);
        Renderer renderer = test_renderer();
        runs.glyphs = {{**grin, pen, 30}};
        runs.size = 16;
        // The line is 20 pixels high and the scaled strike 128 * 16 / 109 = 18.8, rounded to 19,
        // so shrinking to the line does not come into play.
        runs.line_top = 14;
        runs.line_height = 20;
        Layer layer = layer_of({Primitive::Text{&runs, {0, 0}, {0, 0, 0, 1}, std::nullopt}});
        ASSERT_TRUE(renderer.frame({&layer, 1}, W, H));
        ASSERT_EQ(renderer.vertices().size(), 6u);
        const auto& entries = RendererTestAccess::glyphs(renderer);
        ASSERT_EQ(entries.size(), 1u);
        const auto& entry = entries.begin()->second;
        ASSERT_TRUE(entry.has_value());
        EXPECT_TRUE(entry->color);
        EXPECT_EQ(entry->width, std::uint32_t(std::lround(strike.width * k)));
        EXPECT_EQ(entry->height, std::uint32_t(std::lround(strike.height * k)));
        EXPECT_EQ(entry->left, std::lround(strike.left * k));
        EXPECT_EQ(entry->top, std::lround(strike.top * k));
        // Vertices 0 and 2 of a quad are opposite corners, which is enough to recover its place
        // and size in pixels.
        const Point top_left = pixel(renderer.vertices()[0], W, H);
        const Point bottom_right = pixel(renderer.vertices()[2], W, H);
        // The pen's fraction is dropped: 10.25 draws where 10 does.
        EXPECT_NEAR(top_left.x, std::floor(pen) + float(entry->left), 1e-3);
        EXPECT_NEAR(top_left.y, 30 - float(entry->top), 1e-3);
        EXPECT_NEAR(bottom_right.x - top_left.x, float(entry->width), 1e-3);
        EXPECT_NEAR(bottom_right.y - top_left.y, float(entry->height), 1e-3);
        EXPECT_EQ(renderer.vertices()[0].color, (Color{1, 1, 1, 1}));
    }
}

}  // namespace
}  // namespace draw::render
