#pragma once

// The window renderer: turns layers of primitives into one vertex list, batches and groups for
// the back end, keeping the glyph atlas between frames. UI thread only.
//
// A frame either builds whole or fails with a `RenderError` and draws nothing; the atlas keeps
// what it held, so the next frame starts from the same state.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "draw/render/atlas.hpp"
#include "draw/render/damage.hpp"
#include "draw/render/error.hpp"
#include "draw/render/frame.hpp"
#include "draw/render/image_cache.hpp"
#include "draw/render/primitive.hpp"
#include "draw/render/text/scaler.hpp"

namespace draw::render {

namespace dual {
class Gpu;
struct Target;
}  // namespace dual

// A uv rectangle: left, top, right, bottom.
struct UvRect {
    float left = 0;
    float top = 0;
    float right = 0;
    float bottom = 0;
};

// The pixels a layer may draw in; nothing when it shows none.
std::optional<Scissor> layer_scissor(const Layer& layer, std::uint32_t width, std::uint32_t height);

// A glyph a frame would rasterise into the atlas: its key and its font.
struct GlyphWork {
    GlyphKey key;
    text::FontBlob font;
};

// A glyph rasterised for the atlas off the UI thread, its coverage corrected as a frame corrects
// it; none when it draws nothing.
struct PreparedGlyph {
    GlyphKey key;
    std::optional<text::GlyphBitmap> bitmap;
};

// The bitmap a frame puts in the atlas for `key`: rasterised, brought to the key's size and its
// coverage corrected for the key's lightness.
[[nodiscard]] std::expected<std::optional<text::GlyphBitmap>, RenderError> rasterised(
    text::GlyphScaler& scaler, const GlyphKey& key, const text::FontBlob& font);

// `work` rasterised with `scaler` on any thread, each as a frame would; what the scaler refuses
// is left out, for the frame that draws it to meet.
[[nodiscard]] std::vector<PreparedGlyph> prepare_glyphs(text::GlyphScaler& scaler,
                                                        std::span<const GlyphWork> work);

class Renderer {
  public:
    // Starts with empty lists; the caller then clears the glyph cache (which writes the white
    // texel).
    Renderer(std::unique_ptr<AtlasTexture> atlas, std::unique_ptr<ImageUploader> images);

    // Builds one frame from `layers` for a target of width × height pixels: checks the layers,
    // the images' frame budget, then builds (clearing or growing the atlas when it fills). On
    // success `vertices`, `batches` and `groups` hold the frame for the back end.
    [[nodiscard]] std::expected<void, RenderError> frame(std::span<const Layer> layers,
                                                         std::uint32_t width, std::uint32_t height);

    // One axis-aligned quad; `rect` in pixels.
    [[nodiscard]] std::expected<void, RenderError> quad(std::uint32_t width, std::uint32_t height,
                                                        Bounds rect, UvRect uv, Color color);
    // `rect` and radii in points.
    [[nodiscard]] std::expected<void, RenderError> rounded_rect(const DrawState& state, Bounds rect,
                                                                float rx, float ry, Border border,
                                                                float border_width, Color top,
                                                                Color bottom);
    // `from`, `to` and widths in points.
    [[nodiscard]] std::expected<void, RenderError> segment(const DrawState& state, Point from,
                                                           Point to, float start_width,
                                                           float end_width, bool round,
                                                           Color color);
    // Closes a group: moves batches start.. into a new group and draws it as one `Layer` batch.
    [[nodiscard]] std::expected<void, RenderError> group(GroupStyle style, std::size_t start,
                                                         std::uint32_t width, std::uint32_t height);
    // Places a bitmap in the atlas.
    [[nodiscard]] std::expected<AtlasGlyph, RenderError> upload(const Bitmap& bitmap);
    // Adds one primitive's vertices (no batch: the frame loop merges or pushes it).
    [[nodiscard]] std::expected<void, RenderError> primitive(const DrawState& state,
                                                             const Primitive& primitive);
    // Empties the atlas: only the white texel at (0, 0) stays.
    void clear_glyph_cache();

    // The glyphs a frame of `layers` in width × height pixels would rasterise: in view, not in
    // the atlas and not prepared, each once.
    [[nodiscard]] std::vector<GlyphWork> missing_glyphs(std::span<const Layer> layers,
                                                        std::uint32_t width,
                                                        std::uint32_t height) const;
    // Glyphs rasterised elsewhere for the next frame, which uploads them instead of rasterising;
    // what that frame does not draw is dropped with it.
    void take_prepared(std::vector<PreparedGlyph> glyphs);
    std::size_t prepared_glyphs() const { return prepared_.size(); }
    // The glyphs this renderer rasterised itself since it was made.
    std::uint64_t glyphs_rasterised() const { return glyphs_rasterised_; }

    // A frame target of the window's size on `gpu` (the back end the renderer's atlas and images
    // belong to), or the error's text; then `present` shows it once it is drawn.
    [[nodiscard]] static std::expected<dual::Target, std::string> target(
        const dual::Gpu& gpu, std::array<std::uint32_t, 2> size);
    static void present(dual::Gpu& gpu, const dual::Target& target, bool translucent,
                        const std::optional<Scissor>& region = std::nullopt);
    // Counts the atlas's clears and growths: a frame that saw another count may find other
    // texels under the same places.
    std::uint64_t atlas_generation() const { return atlas_generation_; }

    std::uint32_t max_texture_dimension() const { return atlas_->max_texture_dimension(); }
    std::uint32_t atlas_side() const { return atlas_->side(); }
    const AtlasTexture& atlas() const { return *atlas_; }

    // The last frame's marks, as `draw::render::marks` finds them in its lists, kept as the frame
    // was built (a kept run brings its own); none where that finds none.
    std::optional<std::span<const Mark>> marks() const;
    // The kept runs built, not reused, since the renderer was made.
    std::uint64_t kept_builds() const { return kept_builds_; }
    // The texts of stamped glyphs built, and those reused as an earlier frame built them, since
    // the renderer was made.
    std::uint64_t text_builds() const { return text_builds_; }
    std::uint64_t text_reuses() const { return text_reuses_; }
    // The vertices the kept runs hold at the start of the vertex list, those no frame draws any
    // more among them, and the times they were moved together since the renderer was made.
    std::size_t arena_vertices() const { return arena_end_; }
    std::size_t arena_unused() const { return arena_unused_; }
    std::uint64_t arena_compactions() const { return arena_compactions_; }

    const VertexList& vertices() const { return vertices_; }
    const std::vector<Batch>& batches() const { return batches_; }
    const std::vector<Group>& groups() const { return groups_; }
    std::size_t merge_floor() const { return merge_floor_; }
    // Atlas entries (an entry may hold no bitmap: rasterised and empty).
    std::size_t atlas_entries() const { return glyphs_.size(); }
    const ImageCache& images() const { return images_; }
    // Where the next bitmap would go on the current shelf.
    std::uint32_t shelf_x() const { return shelf_x_; }
    std::uint32_t shelf_y() const { return shelf_y_; }

    // Empties batches, groups and the vertices past the kept runs' and sets the merge floor to 0:
    // a new frame attempt.
    void begin_attempt();
    // After a primitive added vertices first..: extends the last batch or pushes a new one.
    void merge_or_push(BatchKind kind, std::uint64_t key, std::uint32_t first, Scissor scissor);

  private:
    // Tests reach the vertex list to stand at the frame's size limits.
    friend struct RendererTestAccess;

    [[nodiscard]] std::expected<void, RenderError> attempt(std::span<const Layer> layers,
                                                           std::uint32_t width,
                                                           std::uint32_t height);
    [[nodiscard]] std::expected<void, RenderError> path(const DrawState& state,
                                                        const Primitive::Path& path);
    [[nodiscard]] std::expected<void, RenderError> icon(const DrawState& state,
                                                        const Primitive::Icon& icon);
    [[nodiscard]] std::expected<void, RenderError> text(const DrawState& state,
                                                        const Primitive::Text& text);
    // One run of a text primitive whose origin lies at `origin` pixels.
    [[nodiscard]] std::expected<void, RenderError> glyph_run(const DrawState& state,
                                                             const Primitive::Text& primitive,
                                                             Point origin,
                                                             const text::GlyphRun& run);
    // What a run's glyphs are keyed and drawn by; none when the run lies outside the target.
    struct RunKeys {
        float line_top = 0;
        float line_height = 0;
        float pixel_size = 0;
        Color color{};
        std::uint8_t lightness = 0;
        std::vector<std::int16_t> coordinates;
    };
    [[nodiscard]] std::expected<std::optional<RunKeys>, RenderError> run_keys(
        const DrawState& state, const Primitive::Text& primitive, Point origin,
        const text::GlyphRun& run) const;
    // A glyph's whole pixel and quarter phases; none far beyond any target.
    [[nodiscard]] static std::expected<std::optional<QuarterSplit>, RenderError> glyph_place(
        const DrawState& state, Point origin, const text::Glyph& glyph);
    [[nodiscard]] std::expected<void, RenderError> image(const DrawState& state,
                                                         const Primitive::Image& image);
    [[nodiscard]] std::expected<void, RenderError> shadow(const DrawState& state,
                                                          const Primitive::Shadow& shadow);
    // The frame's image pre-pass: visible images within the frame budget.
    [[nodiscard]] std::expected<void, RenderError> check_images(std::span<const Layer> layers,
                                                                std::uint32_t width,
                                                                std::uint32_t height);
    // A text primitive's own scissor: its clip within the layer's, or nothing when it shows
    // nothing.
    [[nodiscard]] std::expected<std::optional<Scissor>, RenderError> text_scissor(
        const DrawState& state, const Primitive::Text& text, Scissor layer) const;
    // Builds, at the end of the kept vertices, each kept run of `layers` not built as it is
    // placed now.
    [[nodiscard]] std::expected<void, RenderError> prepare_kept(std::span<const Layer> layers,
                                                                std::uint32_t width,
                                                                std::uint32_t height);
    // A layer's kept run: its batches over what `prepare_kept` built of it, else built now among
    // the frame's own vertices.
    [[nodiscard]] std::expected<void, RenderError> kept(const DrawState& state, const Kept& run,
                                                        Scissor scissor);
    // The vertices of `run`'s primitives from the end of the list on, with their runs and marks.
    struct Built;
    [[nodiscard]] std::expected<void, RenderError> build_kept(const DrawState& state,
                                                              const Kept& run, Scissor scissor,
                                                              Built& built);
    // The batches and marks of a built run, drawn where its vertices lie.
    void draw_built(const Built& built);
    // Extends the last batch by first..end when it draws alike and ends at first, else pushes one;
    // a batch of known reach stands alone.
    void push_range(BatchKind kind, std::uint64_t key, std::uint32_t first, std::uint32_t end,
                    Scissor scissor, std::optional<Scissor> reach = std::nullopt);
    // Moves the kept runs' vertices together, leaving out what no run holds any more.
    void compact_arena();
    // Forgets every kept run and empties the lists: a frame that failed draws nothing.
    void drop_kept();
    // A primitive's vertices from `first` on, in the layer's clip.
    void clip_vertices(const DrawState& state, std::size_t first);
    // Merges or pushes the batch of the vertices from `first` on and marks them.
    void close_primitive(const DrawState& state, BatchKind kind, std::uint64_t key,
                         std::size_t first, Scissor scissor);
    // The largest side the atlas may reach in this renderer.
    std::uint32_t atlas_limit() const;
    // Whether the atlas may take another entry.
    bool entry_room() const;
    // The uv rectangle of the white texel.
    UvRect white() const;

    std::unique_ptr<AtlasTexture> atlas_;
    std::unique_ptr<ImageUploader> uploader_;
    ImageCache images_;
    // The images the current frame shows.
    FrameImages frame_images_;
    VertexList vertices_;
    std::vector<Batch> batches_;
    std::vector<Group> groups_;
    std::unordered_map<AtlasKey, std::optional<AtlasGlyph>, AtlasKeyHash> glyphs_;
    // Paths that reach past the target or that no atlas could hold, with their whole pixel box
    // (left, top, right, bottom): they are rasterised only where they meet the target. Cleared
    // with the atlas.
    std::unordered_map<AtlasKey, std::array<std::int64_t, 4>, AtlasKeyHash> windowed_;
    // Made with the first glyph rasterised; its faces live as long as the renderer.
    std::unique_ptr<text::GlyphScaler> scaler_;
    // Rasterised off the UI thread for the next frame; emptied as it ends.
    std::unordered_map<AtlasKey, std::optional<text::GlyphBitmap>, AtlasKeyHash> prepared_;
    std::uint64_t glyphs_rasterised_ = 0;
    std::vector<Mark> marks_;
    bool marks_whole_ = true;

    // Where and how a kept run was built: the same placing builds the same vertices.
    struct Placing {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        float scale = 1;
        Point offset;
        std::optional<RoundedClip> clip;
        std::optional<Rgb> paper;
        Scissor scissor;
        std::uint32_t atlas_side = 0;
        // Of the atlas its texts, icons and paths were put in; 0 for a run of shapes alone.
        std::uint64_t atlas_generation = 0;
        friend bool operator==(const Placing&, const Placing&) = default;
    };
    struct Run {
        BatchKind kind = BatchKind::Atlas;
        std::uint64_t key = 0;
        Scissor scissor;
        std::uint32_t end = 0;  // past its last vertex, from the built run's first
        Scissor reach;          // the pixels its quads can touch
    };
    struct Built {
        // Held, so that no other list takes its address while this is kept.
        std::shared_ptr<const std::vector<Primitive>> source;
        Placing placing;
        // Its vertices at the start of the list: first..first + count.
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        std::vector<Run> runs;
        std::vector<Mark> marks;
        bool whole = true;
        std::uint64_t frame = 0;
    };
    // By the kept list's address; what no frame drew goes at the end of the next.
    std::unordered_map<const void*, Built> kept_;
    // How a run is placed now; with `atlas`, over the atlas as it is now.
    Placing placing_of(const DrawState& state, Scissor scissor, bool atlas) const;
    bool placed_alike(const Built& built, const DrawState& state, Scissor scissor) const;

    // Where a text of stamped glyphs was built, over which atlas: the same placing builds the
    // same vertices.
    struct TextPlacing {
        DrawState state;
        Point origin;
        Color color{};
        std::optional<Bounds> clip;
        Scissor scissor;
        std::uint64_t atlas_generation = 0;
        std::uint32_t atlas_side = 0;
        friend bool operator==(const TextPlacing&, const TextPlacing&) = default;
    };
    struct BuiltText {
        TextPlacing placing;
        std::vector<Vertex> vertices;
        std::vector<Mark> marks;
        bool whole = true;
        std::uint64_t frame = 0;
    };
    // A text primitive drawn with the frame's own vertices from `first` on, in its scissor
    // `own`: its stamped glyphs' vertices as an earlier frame built them where placed alike.
    [[nodiscard]] std::expected<void, RenderError> stamped_text(const DrawState& state,
                                                                const Primitive& primitive,
                                                                Scissor own);
    // By stamp; what no frame drew goes at the end of the next.
    std::unordered_map<std::uint64_t, BuiltText> texts_;
    std::uint64_t text_builds_ = 0;
    std::uint64_t text_reuses_ = 0;
    std::uint64_t frames_ = 0;
    std::uint64_t kept_builds_ = 0;
    // The kept runs' vertices are vertices_[0, arena_end_), of which arena_unused_ belong to no
    // run any more; `vertices_.arena` names them until they move.
    std::size_t arena_end_ = 0;
    std::size_t arena_unused_ = 0;
    std::uint64_t arena_compactions_ = 0;

    std::size_t merge_floor_ = 0;
    std::uint64_t atlas_generation_ = 0;
    std::uint32_t shelf_x_ = 0;
    std::uint32_t shelf_y_ = 0;
    std::uint32_t shelf_height_ = 0;
};

}  // namespace draw::render
