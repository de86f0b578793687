#pragma once

// The drawable form of one page: everything that is not editable text (pictures, files, ink,
// placeholders) with the state of its decoded pictures. A standalone scene owns the page's
// content list and definitions; one over an editor reads the editor's instead, through
// `EditorView`. A scene is plain owned data: built on a loader or print thread, moved to its
// owner, never shared. Only picture jobs run elsewhere, and they reach it through result slots.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/editor/error.hpp"
#include "canvas/editor/page.hpp"
#include "canvas/gpu/page/picture.hpp"
#include "canvas/gpu/page/queue.hpp"
#include "canvas/gpu/paper.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/layout/error.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::gpu::page {

using editor::page::Content;
using onestore::page::ExGuid;
using Rect = std::array<float, 4>;
using Point = std::array<float, 2>;

struct SceneError {
    enum class Kind : std::uint8_t {
        Layout,
        Editor,
        MissingOutline,
        MissingImage,
        InvalidGeometry
    };

    Kind kind = Kind::InvalidGeometry;
    layout::LayoutError layout{};  // `Layout` only
    editor::EditorError editor{};  // `Editor` only

    // The editor's geometry error is the scene's; every other one is carried.
    [[nodiscard]] static SceneError of(const editor::EditorError& error);
    [[nodiscard]] static SceneError of(layout::LayoutError error) {
        return {Kind::Layout, error, {}};
    }

    std::string message() const;

    friend bool operator==(const SceneError&, const SceneError&) = default;
};

std::ostream& operator<<(std::ostream& out, const SceneError& error);

// What a scene reads of a page editor. The editor substitutes a moved or resized outline's
// preview for it in `text_outlines`.
class EditorView {
  public:
    struct TextOutline {
        ExGuid id;
        std::optional<float> x;
        std::optional<float> y;
        float height = 0;  // laid out
        std::optional<float> max_height;
        bool stored_height_applies = false;
        std::span<const onestore::page::PageParagraph> paragraphs;
        const outline::OutlineLayout* layout = nullptr;
    };
    struct Title {
        std::optional<float> x;
        std::optional<float> y;
        float width = 0;
        float height = 0;
        // One per title paragraph.
        std::vector<std::optional<onestore::page::DateField>> marks;
        std::span<const outline::ParagraphLayout> paragraphs;
    };

    virtual ~EditorView() = default;
    virtual std::span<const Content> content() const = 0;
    virtual std::vector<TextOutline> text_outlines() const = 0;
    virtual std::optional<Title> title() const = 0;
    virtual const onestore::page::Definitions& definitions() const = 0;
};

// A page editor as scenes read it. It borrows the editor: make one where it is used.
class EditorOf final : public EditorView {
  public:
    explicit EditorOf(const editor::CanvasEditor& editor) : editor_(&editor) {}
    std::span<const Content> content() const override { return editor_->content; }
    // Every outline as shown.
    std::vector<TextOutline> text_outlines() const override;
    // The page date's area.
    std::optional<Title> title() const override;
    const onestore::page::Definitions& definitions() const override { return editor_->definitions; }

  private:
    const editor::CanvasEditor* editor_;
};

// An object's rectangle; `pad` for everything but pictures (callers give those extra room).
struct ContentBound {
    Rect rect{};
    bool pad = true;
    friend bool operator==(const ContentBound&, const ContentBound&) = default;
};

// The object being dragged or resized, drawn and tagged at its preview rectangle.
using ObjectPreview = std::optional<std::pair<ExGuid, Rect>>;

// `position` measured from the bottom of the outline `anchor` names, when it names one.
[[nodiscard]] std::expected<Point, SceneError> outline_origin(Point position,
                                                              const std::optional<ExGuid>& anchor,
                                                              const EditorView* editor);

class PageScene {
  public:
    // Present only in a standalone scene.
    std::optional<std::vector<Content>> content;
    onestore::page::Definitions definitions;
    std::map<ExGuid, picture::Picture> picture_map;

    // The standalone scene of a stored page; the caller holds the engine.
    [[nodiscard]] static std::expected<PageScene, SceneError> create(onestore::page::Page page,
                                                                     layout::TextEngine& engine);

    // The scene over the editor of `page`, and that editor.
    [[nodiscard]] static std::expected<std::pair<PageScene, editor::CanvasEditor>, SceneError>
    from_page(const onestore::page::Page& page, layout::TextEngine& engine);
    // Renews this scene over `editor` after its content changed, keeping the state of every
    // picture whose bytes did not change. On failure this scene stays as it was.
    [[nodiscard]] std::expected<void, SceneError> refresh(editor::CanvasEditor& editor,
                                                          layout::TextEngine& engine);

    // A scene of the decodable pictures of `content` and the editor's outlines; only image
    // headers are read. Two decodable pictures with one identity are refused.
    [[nodiscard]] static std::expected<PageScene, SceneError> pictures(
        std::span<const Content> content, const EditorView* editor);

    // Replaces each picture this scene has no record of with an "Image unavailable" placeholder.
    // The list changes only when every placeholder could be made.
    [[nodiscard]] std::expected<void, SceneError> mark_unavailable(
        std::vector<Content>& entries, layout::TextEngine& engine) const;

    std::vector<ContentBound> content_bounds(const EditorView* editor) const;
    // At most a date and a time field of the title.
    std::vector<std::pair<onestore::page::DateField, Rect>> date_fields(
        const EditorView* editor) const;
    std::vector<std::pair<ExGuid, outline::ParagraphTag>> object_tags(
        const EditorView* editor, const ObjectPreview& preview) const;
    // RGBA bytes of the rasters held; those in flight are not counted.
    std::uint64_t raster_bytes() const;

    // Takes finished decodes and asks for what the zoom wants within the budgets; true when
    // every visible wanted picture shows a raster of its wanted size.
    bool update_pictures(const EditorView* editor, const Rect& visible, float zoom,
                         const Paper& paper, const WakerHandle& waker);
    // The same with `now` given, for owners that keep their own clock.
    bool update_pictures_at(const EditorView* editor, const Rect& visible, float zoom,
                            const Paper& paper, const WakerHandle& waker, Instant now);
    // Updates the whole page until everything is ready, polling every millisecond.
    void settle(const EditorView* editor, float zoom, const Paper& paper);

    // Where everything with an identity is placed: the content list's, then the editor's.
    std::vector<picture::Placement> placements(const EditorView* editor) const;

  private:
    std::span<const Content> content_of(const EditorView* editor) const;
};

}  // namespace canvas::gpu::page
