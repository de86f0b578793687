#pragma once

// One page shown in one pane: the page's editor with the pane's text engine, the scroll offset,
// the zoom, the display scale and the pane size, the moves that change them, what lies under a
// point, and the page's drawing primitives in page points. A page whose editor could not be
// built is shown read-only over a standalone page scene. The caller applies `offset` and
// `pixels_per_point` when it draws the list. Only the UI thread touches a view.
//
// View pixels = page points × `pixels_per_point` + `offset`, per axis.

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "canvas/editor/editor.hpp"
#include "canvas/gpu/page/primitives.hpp"
#include "canvas/gpu/page/scene.hpp"
#include "canvas/gpu/paper.hpp"
#include "canvas/gpu/tag_art.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/interaction/error.hpp"
#include "canvas/interaction/ink.hpp"
#include "draw/edit/clicks.hpp"
#include "draw/edit/keys.hpp"

namespace canvas::interaction {

using Vec2 = std::array<float, 2>;
using Viewport = std::array<std::uint32_t, 2>;

// View pixels per page point at zoom 1 and display scale 1.
inline constexpr float POINT_PIXELS = 96.0F / 72.0F;
// Room kept below and, on left-to-right pages, right of the content, in points.
inline constexpr float CONTENT_TAIL = 36.0F;
// Scaled pixels around content that shows selection chrome.
inline constexpr float CHROME_MARGIN = 11.0F;

using onestore::page::ExGuid;
using Clock = std::chrono::steady_clock;

// Something the application does for the view: it queues it as a command.
struct Request {
    // Which of the title's date or time fields.
    struct EditDate {
        std::uint8_t field = 0;
        friend bool operator==(const EditDate&, const EditDate&) = default;
    };
    struct SetClipboard {
        std::vector<onestore::page::PageParagraph> paragraphs;
        std::map<ExGuid, onestore::page::Definition> definitions;
        friend bool operator==(const SetClipboard&, const SetClipboard&) = default;
    };
    struct Paste {
        friend bool operator==(const Paste&, const Paste&) = default;
    };
    struct OpenLink {
        std::string target;
        friend bool operator==(const OpenLink&, const OpenLink&) = default;
    };
    struct OpenAttachment {
        onestore::page::Attachment attachment;
        friend bool operator==(const OpenAttachment&, const OpenAttachment&) = default;
    };
    struct PlayRecording {
        onestore::page::Attachment recording;
        std::uint32_t start = 0;
        friend bool operator==(const PlayRecording&, const PlayRecording&) = default;
    };
    std::variant<EditDate, SetClipboard, Paste, OpenLink, OpenAttachment, PlayRecording> value;
    friend bool operator==(const Request&, const Request&) = default;
};

// What the application does after an operation.
struct Response {
    std::optional<Request> request = std::nullopt;
    bool edited = false;
    bool moved = false;
    friend bool operator==(const Response&, const Response&) = default;
};

// The page object that has focus instead of text.
struct ObjectFocus {
    // The read-only placeholder at this index among the content list's placeholders.
    struct ReadOnly {
        std::size_t index = 0;
        friend bool operator==(const ReadOnly&, const ReadOnly&) = default;
    };
    struct Picture {
        ExGuid id;
        friend bool operator==(const Picture&, const Picture&) = default;
    };
    struct Attachment {
        ExGuid id;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };
    std::variant<ReadOnly, Picture, Attachment> value;
    friend bool operator==(const ObjectFocus&, const ObjectFocus&) = default;
};

struct PageHit;
enum class PageCursor : std::uint8_t;

// A drag in progress; the pointer operations start and end them.
struct Drag {
    struct Select {
        std::uint8_t unit = 0;  // 0 a single click, else the double- or triple-click unit
        editor::Selection selection;
    };
    struct OutlineWidth {
        float grab = 0;
        std::optional<editor::TextOutline> preview;
    };
    struct TableColumn {
        ExGuid table;
        std::uint64_t column = 0;
        float width = 0;
        float pointer_x = 0;
        float previewed = 0;
        std::optional<editor::TextOutline> preview;
    };
    struct OutlineMove {
        ExGuid outline;
        Vec2 grab{};
        bool pending = true;
        Vec2 press{};
    };
    struct Object {
        std::array<std::int8_t, 2> handle{};
        ExGuid id;
        Vec2 press_point{};
        bool pending = true;
        Vec2 press{};
    };
    struct Space {
        float start = 0;
        std::uint8_t axis = 0;  // 0 horizontal, 1 vertical
    };
    std::variant<Select, OutlineWidth, TableColumn, OutlineMove, Object, Space> value;
};

// The text geometry of one outline: its state, the layout to measure against, and the page
// point its layout coordinates count from.
struct TextGeometry {
    const editor::TextOutline* outline = nullptr;
    const outline::OutlineLayout* layout = nullptr;
    Vec2 origin{};
};

// The four colours of a drawing: the paper and ink, the caret, and the selection the caller
// picks by whether the pane has the keyboard focus.
struct Colours {
    gpu::Paper paper;
    gpu::Rgba caret{0, 0, 0, 1};
    gpu::Rgba selection{0.5F, 0.7F, 1.0F, 0.45F};
};

// Where the user was on a page, for coming back to it: the scroll offsets, the focused outline
// and its selection (none on a page shown read-only).
struct Place {
    Vec2 offset{};
    std::optional<ExGuid> outline;
    std::optional<editor::Selection> selection;
    friend bool operator==(const Place&, const Place&) = default;
};

// The caret shows this long of every blink period, and stops blinking after this long without
// input.
inline constexpr auto CARET_ON = std::chrono::milliseconds(530);
inline constexpr auto CARET_PERIOD = std::chrono::milliseconds(1060);
inline constexpr auto CARET_REST = std::chrono::seconds(5);

struct Modifiers {
    bool shift = false;
    bool control = false;
    bool alt = false;
    bool command = false;
};

// A find-on-page hit: a range of one outline's text.
struct Match {
    ExGuid outline;
    editor::Selection range;
    friend bool operator==(const Match&, const Match&) = default;
};

// `text` without its control characters (below U+0020, U+007F to U+009F).
std::string printable(std::string_view text);

class PageView {
  public:
    // Absent while the page is shown read-only.
    std::optional<editor::CanvasEditor> editor;
    // The pane's text engine, which the editor lays out with; it outlives the view.
    layout::TextEngine* engine = nullptr;
    std::optional<gpu::page::PageScene> scene;
    std::optional<ObjectFocus> object_focus;
    // The find-on-page hits, marked on every outline they fall in.
    std::vector<Match> matches;
    // The lasso's selection and the ink gesture under way.
    ink::State ink;
    // The pen's pressure, while it reports one.
    std::optional<float> pressure;
    Tool tool;
    Clock::time_point caret_since = Clock::now();
    draw::edit::Clicks clicks;
    std::optional<Drag> drag;
    std::shared_ptr<const gpu::tag_art::TagArt> tag_art;
    Vec2 pointer{};  // view pixels
    // Every page area that was in view just before a zoom step; stays reachable by scrolling.
    std::optional<gpu::page::Rect> zoomed_area;
    Modifiers modifiers;
    Viewport viewport{};
    Vec2 offset{};
    float pixels_per_point = POINT_PIXELS;
    float scale_factor = 1;
    bool right_to_left = false;
    float caret_alpha = 1;
    // The pointer is inside the pane.
    bool hovered = false;
    bool space_armed = false;
    // The pane has the keyboard focus.
    bool focused = true;
    bool snap_to_grid = true;

    // Starts at the top-left corner of the scroll range, the top-right on a right-to-left page.
    static PageView create(std::optional<gpu::page::PageScene> scene, Viewport viewport,
                           float scale_factor, bool right_to_left);
    // The view of a page's editor, laid out with `engine`; a view without an engine only shows
    // the page.
    static PageView create(editor::CanvasEditor editor, layout::TextEngine* engine,
                           std::optional<gpu::page::PageScene> scene, Viewport viewport,
                           float scale_factor);

    // min x, min y, max x, max y in view pixels; the negated offset lies in it.
    std::array<float, 4> scroll() const;
    // 1 is 100 %.
    float zoom() const;
    // The page area in view, in points.
    gpu::page::Rect visible() const;

    // Scales about `anchor` (view pixels) within 25 % to 400 %, the page point under it fixed.
    void zoom_about(float factor, Vec2 anchor);
    Response set_zoom(float zoom);
    // Zooms about the pointer while command is held, else scrolls.
    Response wheel(Vec2 delta);
    // `axis` 0 is horizontal; `position` is the scroll bar's value.
    Response scroll_to(int axis, float position);
    Response resized(Viewport size);
    Response scale_factor_changed(float scale);
    // Brings the offset back into the scroll range.
    void clamp();
    Place place() const;
    // Back at `place`: its offsets clamped into the page's range now; its outline focused with
    // its selection where both still fit, else the selection in the focused outline where it
    // fits, else the page's own.
    void restore(const Place& place);
    // A page point snapped to the 18-point grid from the margin origin, unless snapping is off
    // or alt is held.
    Vec2 grid(Vec2 point) const;
    // Scrolls so that `rect` (page points) is in view, and `wider` too where it fits.
    void reveal(const std::array<double, 4>& rect,
                const std::optional<std::array<double, 4>>& wider = std::nullopt);
    // The page point under a view pixel.
    Vec2 page_point(Vec2 view) const;

    // The finishing steps of every change. After a change of view state only:
    Response changed();
    // After a change of the page through the editor: what has focus comes into view.
    [[nodiscard]] std::expected<Response, editor::EditorError> edited();
    // Clamps, shows the caret solid and restarts its blink.
    Response finish_change();
    void set_object_focus(std::optional<ObjectFocus> focus);
    [[nodiscard]] std::expected<Response, editor::EditorError> focus_text();
    [[nodiscard]] std::expected<TextGeometry, onestore::page::text::EditError> text_geometry(
        const ExGuid& id) const;
    // Refreshes the scene when the page uses a picture it has not decoded.
    [[nodiscard]] std::expected<void, gpu::page::SceneError> follow_pictures();
    // Replaces the editor (undo, a reload) and drops a focus whose object went with it.
    void replace_editor(editor::CanvasEditor next);
    // Follows the newer stored page `built` was made from (its base), or `after` when given (that
    // page with later edits replayed over it): the editor refreshes in place, keeping what the
    // change did not touch; whether anything was rebuilt. A view shown read-only takes `built` as
    // it is.
    [[nodiscard]] std::expected<bool, editor::EditorError> resume(
        editor::CanvasEditor built, std::optional<onestore::page::Page> after = std::nullopt);
    // The caret's opacity at `now`: solid for 530 ms of every 1,060 ms while the pane has the
    // focus and the selection is a caret, steady after 5 s without input; and the next instant
    // it changes, none while it stays.
    std::pair<float, std::optional<Clock::time_point>> blink(Clock::time_point now) const;

    // What lies under a page point, the focused picture's resize handles first (hit.hpp).
    std::optional<PageHit> hit_test(Vec2 point) const;
    // The link target under a point relative to outline `id`'s origin.
    std::optional<std::string> link_under(const ExGuid& id, Vec2 at) const;
    // The cursor for the pointer.
    PageCursor cursor() const;

    // Where an object has its rectangle on the page: a picture, or a file's icon box.
    std::optional<gpu::page::Rect> picture_placement(const ExGuid& id) const;
    std::optional<gpu::page::Rect> attachment_rect(const ExGuid& id) const;
    // The box of the content list's read-only placeholder at `index`.
    std::optional<gpu::page::Rect> read_only_box(std::size_t index) const;
    // The rectangle of the focused object; none without one, or when its object is gone.
    std::optional<gpu::page::Rect> focused_box() const;
    // The content list drawn: the standalone scene's, else the editor's.
    std::span<const gpu::page::Content> content() const;

    // The page in stacking order, then the tags of page objects; page points. An editor's page
    // is drawn as it is stored: no chrome, selection or caret.
    [[nodiscard]] std::expected<gpu::page::Primitives, gpu::page::SceneError> primitives(
        const gpu::Paper& paper) const;
    // The same with the editor's outlines, their chrome, selection and caret, the rule lines
    // and the frame of the focused object.
    [[nodiscard]] std::expected<gpu::page::Primitives, gpu::page::SceneError> primitives(
        const Colours& colours) const;
    // The same page as the window draws it, each ink drawing a kept list of its own: a drawing
    // is built again only when it, where it stands or the paper changed since the last call.
    [[nodiscard]] std::expected<gpu::page::Drawn, gpu::page::SceneError> drawn(
        const Colours& colours) const;
    // The drawings' lists `drawn` keeps.
    const gpu::page::InkPieces& ink_pieces() const { return ink_pieces_; }
    // The pen stroke under way as `drawn` keeps it.
    const gpu::page::GrowingStroke& growing_stroke() const { return growing_; }

    // The marks beside paragraphs that have paragraphs under them: collapsed ones (a
    // right-pointing triangle) and those this view expanded (a down-pointing one); page points.
    struct CollapseMark {
        onestore::page::ExGuid paragraph;
        gpu::page::Rect rect{};
        bool collapsed = true;
    };
    std::vector<CollapseMark> collapse_marks() const;
    // A click at `at` (view pixels) on a collapse mark expands or collapses its paragraph in
    // this view only, laid out again with `engine`; the stored page is not changed.
    [[nodiscard]] std::expected<Response, gpu::page::SceneError> click_collapse(
        Vec2 at, layout::TextEngine& text_engine);

    // Input (input.cpp, keys.cpp). The application stores `pointer`, `modifiers`, `viewport`
    // and `focused` first. A press counts multi-clicks, follows links, places the caret, selects
    // words and paragraphs and starts drags; motion extends a selection drag; release ends it.
    [[nodiscard]] std::expected<Response, ViewError> pointer_pressed(Clock::time_point time);
    [[nodiscard]] std::expected<Response, ViewError> pointer_moved(Vec2 position);
    [[nodiscard]] std::expected<Response, ViewError> pointer_released();
    // One key press after the application's bindings, with the text the platform reported.
    [[nodiscard]] std::expected<Response, ViewError> key(const draw::edit::Key& key,
                                                         std::optional<std::string_view> text);
    // The input method's text: composed (its cursor in bytes of `text`), committed, withdrawn.
    [[nodiscard]] std::expected<Response, ViewError> compose(
        std::string_view text, std::optional<std::pair<std::size_t, std::size_t>> cursor);
    [[nodiscard]] std::expected<Response, ViewError> commit_text(std::string_view text);
    // Typed or pasted text outside the input method; control characters are left out.
    [[nodiscard]] std::expected<Response, ViewError> insert_text(std::string_view text);
    [[nodiscard]] std::expected<Response, ViewError> cancel_composition();
    // The next press starts the space tool.
    Response insert_space();
    // Ink (ink.cpp). A new tool ends the gesture under way and empties the ink selection.
    Response set_tool(Tool next);
    // Drops the gesture under way and the editor's ink move preview; the selection stays.
    void end_ink();
    // The caret's rectangle in view pixels (left, top, right, bottom), at least a pixel each way.
    [[nodiscard]] std::expected<std::array<float, 4>, ViewError> caret_area() const;
    // A click on empty page space at page point `point`: a new outline there, raised to the
    // caret's line and snapped to the grid.
    [[nodiscard]] std::expected<void, ViewError> place_caret(Vec2 point);
    // The unit at page point `point` in outline `id`: 0 a caret, 1 a word, 2 the paragraph.
    [[nodiscard]] std::expected<editor::Selection, ViewError> selection_at(
        const ExGuid& id, Vec2 point, std::uint8_t count) const;
    // Caret steps and paging; the caller finishes with `edited`.
    [[nodiscard]] std::expected<void, ViewError> move_selection(editor::Movement movement,
                                                                bool extend);
    [[nodiscard]] std::expected<void, ViewError> move_selection_prepared(
        editor::Movement movement, bool extend);
    [[nodiscard]] std::expected<void, ViewError> move_page(bool up, bool extend);
    // Brings the offset back into range after scrolling.
    Response moved();
    // The select-all command: paragraph, enclosing items, the outline, then the whole page.
    [[nodiscard]] std::expected<Response, ViewError> widen_selection();

  private:
    void start(Viewport size, float scale, bool rtl);
    // The standalone scene's page.
    [[nodiscard]] std::expected<gpu::page::Primitives, gpu::page::SceneError> read_only(
        const gpu::Paper& paper, std::vector<draw::render::Kept>* kept) const;
    // The colours every entry of a kind shares, mixed once per drawing.
    struct Shared {
        explicit Shared(const gpu::Paper& colours);
        gpu::Paper paper;
        draw::render::Color backdrop{}, printout_edge{}, label{};
    };
    // A content entry that is not an editable outline; an ink drawing goes to `kept` when
    // there is one.
    [[nodiscard]] std::expected<void, gpu::page::SceneError> append_entry(
        const gpu::page::Content& entry, const gpu::page::EditorView* of, const Shared& shared,
        gpu::page::Primitives& out, std::vector<draw::render::Kept>* kept = nullptr) const;
    void append_object_tags(const gpu::page::EditorView* of, gpu::page::Primitives& out) const;
    void append_focus_frame(gpu::page::Primitives& out) const;
    static void append_marks(std::span<const CollapseMark> marks, const gpu::Paper& paper,
                             gpu::page::Primitives& out);
    // The collapse marks of an editable outline at `origin`.
    void editor_marks(const editor::TextOutline& o, gpu::page::Point origin,
                      std::vector<CollapseMark>& out) const;
    [[nodiscard]] std::expected<gpu::page::Primitives, gpu::page::SceneError> draw(
        const Colours& colours, bool editable,
        std::vector<draw::render::Kept>* kept = nullptr) const;
    // What `drawn` built of the drawings: kept between frames, never part of the page.
    mutable gpu::page::InkPieces ink_pieces_;
    mutable gpu::page::GrowingStroke growing_;

    // Records an open composition as its own change before another edit or a move.
    void record_composition();
    // Before a caret step: the composition recorded, the select-all marker and the typing run
    // ended.
    void prepare_step();
    // Alt+ArrowUp and Alt+ArrowDown: the selected paragraphs past their neighbour.
    [[nodiscard]] std::expected<Response, ViewError> move_paragraphs(bool up);
    // Ctrl+Tab: the next outline or read-only placeholder takes the focus.
    [[nodiscard]] std::expected<Response, ViewError> cycle_focus(bool back);
    [[nodiscard]] std::expected<Response, ViewError> press_text(const ExGuid& outline, Vec2 at,
                                                                std::uint8_t count);

    // The ink steps of a press, a motion and a release: none when no ink gesture takes them.
    [[nodiscard]] std::optional<std::expected<Response, ViewError>> ink_pressed(Vec2 point);
    [[nodiscard]] std::optional<std::expected<Response, ViewError>> ink_moved(Vec2 point);
    [[nodiscard]] std::optional<std::expected<Response, ViewError>> ink_released();
    // The drawing under `point` within reach of its strokes, topmost first.
    std::optional<ExGuid> ink_at(Vec2 point) const;
    // The ink being drawn and the frame around the selected ink.
    // A pen stroke under way goes to `kept` as far as its closed segments, when there is one.
    void append_ink_overlays(const Colours& colours, gpu::page::Primitives& out,
                             std::vector<draw::render::Kept>* kept = nullptr) const;

    // Collapsed paragraphs this view shows expanded.
    std::set<onestore::page::ExGuid> expanded_;
};

// `edited` for the input operations, its error as theirs.
[[nodiscard]] std::expected<Response, ViewError> finished_edit(PageView& view);

}  // namespace canvas::interaction
