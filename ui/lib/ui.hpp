#pragma once

// The toolkit context. The application describes its whole window again every frame as a tree of
// boxes; nothing of the tree outlives the frame except what is kept per box Id (state, signals).
// One frame: `begin` routes the queued input through the previous frame's hit regions into
// per-box signals and eases the per-box values; the application opens its boxes and reads their
// signals; layout and painting follow and leave the hit regions the next frame routes through.
// The toolkit reads no clock: every time it knows is a frame time handed to `begin`.

#include <concepts>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "draw/edit/clicks.hpp"
#include "draw/render/geometry.hpp"
#include "ui/access/node.hpp"
#include "ui/lib/event.hpp"
#include "ui/lib/id.hpp"
#include "ui/lib/id_set.hpp"
#include "ui/list/state.hpp"
#include "ui/paint/display.hpp"
#include "ui/popup/stack.hpp"
#include "ui/text/label.hpp"
#include "ui/theme/theme.hpp"
#include "ui/widgets/support.hpp"

namespace ui {

using Colour = draw::render::Color;
using Rect = draw::render::Bounds;
using Point = draw::render::Point;

// One axis's sizing rule.
struct Size {
    enum Rule : std::uint32_t { Fixed = 0, Content = 1, Share = 2, Children = 3 };
    std::uint32_t rule = Fixed;
    float value = 0;
    float strictness = 1;  // the least fraction of its size the box keeps when squeezed

    static Size fixed(float units) { return {Fixed, units, 1}; }
    static Size content() { return {Content, 0, 1}; }
    static Size share(float fraction) { return {Share, fraction, 0}; }
    static Size children() { return {Children, 0, 1}; }
    friend bool operator==(const Size&, const Size&) = default;
};

// Where a box outside the normal flow is placed.
struct Anchor {
    enum Kind : std::uint32_t {
        Below = 0,
        Side = 1,
        Over = 2,
        BelowCentre = 3,
        Point = 4,
        Modal = 5,
        Floating = 6,
        Corner = 7,
    };
    std::uint32_t kind = Modal;
    Id id{};             // the anchor box, for the kinds placed at one
    float x = 0, y = 0;  // the point of `Anchor::Point`

    // The position on `axis` (0 x, 1 y) of a box of size `size` (measured now at `measured`)
    // placed by `kind` at the anchor rectangle, in a window `extent` long on that axis.
    static float place(std::uint32_t kind, const Rect& anchor, int axis, float size, float measured,
                       float extent);

    friend bool operator==(const Anchor&, const Anchor&) = default;
};

using BoxFlags = std::uint32_t;
inline constexpr BoxFlags POINTER = 0x01;
inline constexpr BoxFlags FOCUSABLE = 0x02;
inline constexpr BoxFlags SCROLL = 0x04;
inline constexpr BoxFlags CLIP = 0x08;
inline constexpr BoxFlags DETACHED = 0x10;
inline constexpr BoxFlags EVENTS = 0x20;
inline constexpr BoxFlags OVERLAY = 0x40;

enum Overflow : std::uint8_t { Keep = 0, Wrap = 1, Ellipsis = 2 };

inline constexpr std::uint8_t NO_ROLE = 255;

// An icon's SVG documents held by the caller across frames.
using SharedIcon = std::shared_ptr<const std::vector<std::string>>;
// Documents that live as long as the program, shared without an owner: nothing to copy or free.
inline SharedIcon lasting(const std::vector<std::string>& documents) {
    return SharedIcon(SharedIcon(), &documents);
}
inline constexpr std::uint8_t DEFAULT_CURSOR = 255;

// The description of one box; a field left alone keeps its default.
struct BoxSpec {
    Size width{};
    Size height{};
    bool vertical = false;
    float gap = 0;
    Point padding{};
    Point offset{};                 // of a DETACHED box inside its parent
    Point nudge{};                  // added after layout, moving nothing else
    std::array<float, 4> margin{};  // left, top, right, bottom
    // Read by layout and painting on every pass: kept near the start.
    BoxFlags flags = 0;
    bool centred = false;
    std::uint8_t overflow = Keep;
    std::uint8_t cursor = DEFAULT_CURSOR;
    std::uint8_t role = NO_ROLE;
    float radius = 0;
    std::uint32_t shape = 0;
    float slant = 0;
    Point fades{};  // start, end
    std::optional<std::uint32_t> fold;
    std::optional<Anchor> anchor;
    std::optional<float> font_size;
    bool strong = false;
    bool italic = false;
    std::optional<Colour> text_colour;
    std::optional<Colour> icon_colour;
    std::optional<Colour> fill, gradient_end, shadow, fill_target, border, border_target;
    // The members that own memory, last, after the plain values read on every pass.
    std::optional<std::string> text;
    std::optional<std::string> family;
    std::optional<std::vector<std::string>> icon;  // SVG documents
    // The same kept by the caller, taken as it is (`icon` is then left unset): a toolbar's
    // icons are kilobytes of text, opened every frame.
    SharedIcon shared_icon;
    std::optional<SharedImage> image;
};

struct Mark {
    Rect rect;  // relative to the box's top-left corner
    Colour colour{};
    float radius = 0;
};

struct State;

// One opened box of the frame being built. Layout and painting pass over every box many times
// a frame: what they read on each pass comes first, beside the first fields of its `BoxSpec`.
struct Built {
    // Provided, so that a record made in place (`emplace_back()`) is not first zeroed whole, 700
    // bytes, before its members are set: every member has its own initializer.
    Built() {}
    explicit Built(const BoxSpec& opened) : spec(opened) {}
    explicit Built(BoxSpec&& opened) : spec(std::move(opened)) {}
    // Inline where records go: a frame's records go every frame, thousands of them.
    [[gnu::always_inline]] inline ~Built() = default;
    Built(Built&&) = default;
    Built& operator=(Built&&) = default;

    Id id{};
    std::size_t parent = 0;  // 0 for the root and for every anchored box
    std::vector<std::size_t> children;
    State* kept = nullptr;    // its per-Id state: table entries do not move
    std::uint32_t run = 0;    // on the first box of a kept run: 1 + its place in the frame's runs
    text::SharedLabel label;  // of the box's text, as opened
    // Filled in by layout.
    Point measured{};
    Point position{};
    Rect rect{};
    float content_height = 0;  // of a scrolling box
    bool hidden = false;
    bool flowing = false;  // neither detached nor anchored (set by layout)
    float opening = 1;     // the opening progress of an `Anchor::Over` box
    BoxSpec spec;          // as opened; its colours are resolved below
    Colour text_colour{};
    Colour icon_colour{};
    std::shared_ptr<const std::vector<std::string>> icon;  // `spec.icon`, shared with painting
    std::vector<Mark> marks;
    std::unique_ptr<access::Node> node;  // when the box has a role
    std::optional<Transform> transform;  // of an open popup, set when it is painted
    Rect anchor_rect{};                  // filled in by layout
};

// The frame's box records, read like a vector of them. Last frame's records stay where they lay
// while this frame is built, until it writes over their place: a kept run of them opened at the
// place it lay is taken as it lies, no record moved. A held run about to be written over is moved
// aside first, whole, and taken from there.
class Boxes {
  public:
    static constexpr std::size_t NONE = static_cast<std::size_t>(-1);

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Built& operator[](std::size_t i) { return store_[i]; }
    const Built& operator[](std::size_t i) const { return store_[i]; }
    Built& front() { return store_[0]; }
    const Built& front() const { return store_[0]; }
    Built& back() { return store_[size_ - 1]; }
    const Built& back() const { return store_[size_ - 1]; }
    Built* begin() { return store_.data(); }
    Built* end() { return store_.data() + size_; }
    const Built* begin() const { return store_.data(); }
    const Built* end() const { return store_.data() + size_; }
    std::reverse_iterator<Built*> rbegin() { return std::reverse_iterator<Built*>(end()); }
    std::reverse_iterator<Built*> rend() { return std::reverse_iterator<Built*>(begin()); }
    std::reverse_iterator<const Built*> rbegin() const {
        return std::reverse_iterator<const Built*>(end());
    }
    std::reverse_iterator<const Built*> rend() const {
        return std::reverse_iterator<const Built*>(begin());
    }
    void reserve(std::size_t n) { store_.reserve(n); }

    // A record at the end, made from `args` over whatever lay there.
    template <typename... Args>
    Built& emplace_back(Args&&... args) {
        if (size_ >= guard_) move_aside_reached();
        if (size_ == store_.size()) {
            store_.emplace_back(std::forward<Args>(args)...);
        } else {
            Built* slot = &store_[size_];
            std::destroy_at(slot);
            try {
                std::construct_at(slot, std::forward<Args>(args)...);
            } catch (...) {
                std::construct_at(slot);  // the place holds a record whatever happens
                throw;
            }
        }
        return store_[size_++];
    }
    void push_back(Built&& record) { emplace_back(std::move(record)); }
    // The record stays until its place is written again or the next frame starts.
    void pop_back() { --size_; }

    // A new frame: this frame's records become the last frame's, all of them still in place;
    // what lay past them is dropped. The held runs follow, in order of place.
    void restart() {
        store_.resize(size_);
        aside_.clear();
        held_.clear();
        next_ = 0;
        guard_ = NONE;
        size_ = 0;
    }
    // Holds last frame's records [first, first + count) for a run; gives the run's handle, or
    // NONE when it overlaps one held before (runs are held in order of place).
    std::size_t hold(std::size_t first, std::size_t count) {
        if (count == 0 || first + count > store_.size() ||
            (!held_.empty() && first < held_.back().first + held_.back().count))
            return NONE;
        held_.push_back({first, count});
        if (held_.size() == 1) guard_ = first;
        return held_.size() - 1;
    }
    // Whether the held run lies where the next record goes, untouched: `adopt` takes it there.
    bool in_place(std::size_t h) const {
        return h < held_.size() && held_[h].state == Held::InPlace && held_[h].first == size_;
    }
    // Makes the held run, in place, this frame's records; gives the place of its first.
    std::size_t adopt(std::size_t h) {
        quillmere_invariant(in_place(h) && h == next_, "an adopted run lies at the end");
        held_[h].state = Held::Taken;
        size_ += held_[h].count;
        advance();
        return held_[h].first;
    }
    // Whether the held run's records are still to be had, and the i-th of them.
    bool available(std::size_t h) const {
        return h < held_.size() &&
               (held_[h].state == Held::InPlace || held_[h].state == Held::Aside);
    }
    Built& held(std::size_t h, std::size_t i) {
        const Held& run = held_[h];
        return run.state == Held::Aside ? aside_[run.first + i] : store_[run.first + i];
    }
    // Moves the held run's records to the end, one by one; gives the place of its first. What
    // held lies in the way goes aside before, so that nothing moves under the records moved.
    std::size_t move_in(std::size_t h) {
        put_aside(h);
        Held& run = held_[h];
        while (guard_ < size_ + run.count) put_aside(next_);
        const std::size_t first = size_;
        for (std::size_t i = 0; i < run.count; ++i) emplace_back(std::move(aside_[run.first + i]));
        run.state = Held::Taken;
        return first;
    }
    // The held run is taken, or no longer wanted: its records may be written over.
    void release(std::size_t h) {
        if (h >= held_.size()) return;
        held_[h].state = Held::Taken;
        if (h == next_) advance();
    }

  private:
    struct Held {
        enum : std::uint8_t { InPlace, Aside, Taken };
        std::size_t first = 0;  // in `store_`, or in `aside_` once aside
        std::size_t count = 0;
        std::uint8_t state = InPlace;
    };
    // Moves the held run out of the way of what is written next (a no-op once it is aside).
    void put_aside(std::size_t h) {
        Held& run = held_[h];
        if (run.state != Held::InPlace) return;
        const std::size_t at = aside_.size();
        for (std::size_t i = 0; i < run.count; ++i)
            aside_.push_back(std::move(store_[run.first + i]));
        run.first = at;
        run.state = Held::Aside;
        if (h == next_) advance();
    }
    void advance() {
        while (next_ < held_.size() && held_[next_].state != Held::InPlace) ++next_;
        guard_ = next_ < held_.size() ? held_[next_].first : NONE;
    }
    // The next record goes where a held run lies: that run is moved aside.
    void move_aside_reached() {
        while (size_ >= guard_) put_aside(next_);
    }

    std::vector<Built> store_;  // this frame's records, then last frame's past them
    std::size_t size_ = 0;
    std::vector<Built> aside_;
    std::vector<Held> held_;
    std::size_t next_ = 0;      // the first held run still in place
    std::size_t guard_ = NONE;  // where it starts
};

// A hit region, left by painting in paint order.
struct Hit {
    Id id{};
    Rect rect{};
    BoxFlags flags = 0;
    std::uint8_t cursor = DEFAULT_CURSOR;
};

// What happened to one box in this frame.
struct Signal {
    std::vector<Event> events;
    std::optional<Point> secondary;
    bool pressed = false;
    bool clicked = false;
    std::uint8_t clicks = 0;  // 0 single, 1 double, 2 triple
    bool hovered = false;
    bool held = false;
    bool focused = false;
};

// Per-Id values kept across frames.
struct State {
    std::uint64_t last_used = 0;
    std::optional<Rect> laid;
    std::optional<float> value;
    std::optional<float> target;
    float hover = 0;
    bool hover_fade = false;
    float scroll = 0;
    float scroll_target = 0;
    float content_height = 0;
    std::optional<Instant> since;
    // The label the box was last opened with, asked for again without a cache lookup.
    text::SharedLabel label;
    std::shared_ptr<const std::vector<std::string>> icon;  // likewise its icon's documents
    widgets::FieldArea field;
    widgets::BarArea bar;
};

class Ui {
  public:
    // `now` stands for the time of a previous frame; `double_click` is the system's interval;
    // labels are set in the fonts of `fonts` (the installed ones when none is given).
    explicit Ui(Instant now, Clock::duration double_click = std::chrono::milliseconds(500),
                std::shared_ptr<const draw::text::FontSystem> fonts = nullptr);

    // Input, queued for the next `begin`.
    void event(Event event);

    // Starts a frame of w × h units at `scale` device pixels per unit, at frame time `now`.
    void begin(float w, float h, float scale, Instant now);

    // Building. A spec is copied or moved once, straight into its box record: frames open
    // thousands of boxes and a spec is large.
    template <typename Key>
    Id open(const Key& key, const BoxSpec& spec) {
        return open_as(child_id(key), spec);
    }
    template <typename Key>
    Id open(const Key& key, BoxSpec&& spec) {
        return open_as(child_id(key), std::move(spec));
    }
    Id open_as(Id id, const BoxSpec& spec);
    Id open_as(Id id, BoxSpec&& spec);
    // The same with the `BoxSpec` written by `fill` straight into the box record, which starts
    // from a default `BoxSpec`: nothing is built aside and copied. `fill` only writes it; it opens
    // no box and reads none.
    template <typename Key, std::invocable<BoxSpec&> Fill>
    Id open(const Key& key, Fill&& fill) {
        return open_as(child_id(key), std::forward<Fill>(fill));
    }
    template <std::invocable<BoxSpec&> Fill>
    Id open_as(Id id, Fill&& fill) {
        Built& record = boxes.emplace_back();
        try {
            fill(record.spec);
        } catch (...) {
            boxes.pop_back();  // no half-made box is left in the frame
            throw;
        }
        return opened(id);
    }
    template <typename Key>
    Signal leaf(const Key& key, const BoxSpec& spec) {
        const Id id = open(key, spec);
        pop();
        return signal(id);
    }
    template <typename Key>
    Signal leaf(const Key& key, BoxSpec&& spec) {
        const Id id = open(key, std::move(spec));
        pop();
        return signal(id);
    }
    template <typename Key, std::invocable<BoxSpec&> Fill>
    Signal leaf(const Key& key, Fill&& fill) {
        const Id id = open(key, std::forward<Fill>(fill));
        pop();
        return signal(id);
    }
    // Inline: every box of every frame asks for its parent's Id and closes itself.
    Id current() const {
        quillmere_invariant(!open_stack.empty(), "a box is open while the frame is built");
        return boxes[open_stack.back()].id;
    }
    void pop() {
        if (!open_stack.empty()) open_stack.pop_back();
    }
    // The Id of the open box's child keyed `key`. An index key under the same parent as at this
    // place in an earlier frame gives the Id hashed then: lists key thousands of rows by index.
    template <typename Key>
    Id child_id(const Key& key) {
        const Id parent = current();
        if constexpr (std::is_same_v<Key, std::uint64_t>) {
            const std::size_t index = boxes.size();
            if (index >= indexed_ids_.size()) indexed_ids_.resize(index + 1);
            IndexedId& known = indexed_ids_[index];
            if (known.parent != parent || known.key != key || !known.id)
                known = {parent, key, Id::child(parent, key)};
            return *known.id;
        } else {
            return Id::child(parent, key);
        }
    }
    void mark(Rect rect, Colour colour, float radius);

    // What happened to a box in this frame (taken: a second call gets an empty signal). Inline:
    // every leaf of every frame asks, and most boxes of most frames have nothing.
    Signal signal(Id id) {
        Signal taken;
        if (!signals.empty()) take_signal(id, taken);
        taken.hovered = hovered == id;
        taken.held = held == id;
        taken.focused = focused == id;
        return taken;
    }
    void custom_event(std::optional<Id> target, Event event);
    void press(Id id);

    // Per-Id state.
    State& state(Id id);
    // Marks a state used in this frame, so that `finish` keeps it.
    void use(State& s) {
        if (s.last_used == frame) return;
        s.last_used = frame;
        ++states_used_;
        if (kept_calls_) kept_calls_->push_back(&s);
    }

    // The boxes `build` opens under the open box, built, or last frame's records of them taken
    // again as they were built when `unchanged` (what the caller built them from is as it was)
    // and nothing of theirs is hovered, held, focused, signalled or easing, no popup is open and
    // the scale and fonts are as they were: no spec is made and no state is looked up. Layout
    // still passes over them; a run taken again and laid out, clipped and hovered as in the last
    // frame paints as it did then, as one kept entry, whose vertices the renderer keeps. `build`
    // closes every box it opens; a run that opens an anchored box, or two boxes of one Id with
    // text, is not kept. True when taken again.
    template <typename Key, std::invocable<> Build>
    bool kept(const Key& key, bool unchanged, Build&& build) {
        const Id id = child_id(key);
        if (kept_calls_) {  // inside another kept run: built with it
            build();
            return false;
        }
        if (take_kept(id, unchanged)) return true;
        std::vector<State*> calls;
        kept_calls_ = &calls;
        const std::size_t first = boxes.size();
        const std::size_t depth = open_stack.size();
        const bool was_animating = animating;
        const bool repeated = ids_may_repeat_;
        animating = false;
        ids_may_repeat_ = false;
        try {
            build();
        } catch (...) {
            kept_calls_ = nullptr;
            forget_run(id);
            animating |= was_animating;
            ids_may_repeat_ |= repeated;
            throw;
        }
        kept_calls_ = nullptr;
        keep_run(id, first, depth, std::move(calls));
        animating |= was_animating;
        ids_may_repeat_ |= repeated;
        return false;
    }
    // How many kept runs this frame took again, and built; how many painted as the last frame
    // painted them, and how many painted anew.
    std::size_t kept_taken = 0;
    std::size_t kept_built = 0;
    std::size_t paint_taken = 0;
    std::size_t paint_built = 0;
    // How many were laid out as the last frame laid them out, every rectangle the same.
    std::size_t laid_taken = 0;
    // Off, every kept run paints anew: what keeping its painting saves, measured.
    bool keep_paint = true;
    // Off, every kept run is laid out anew: what keeping its layout saves, measured.
    bool keep_layout = true;
    // What the last layout left of one box of a kept run, and what it read from outside the run.
    struct RunBoxLaid {
        Point natural{};       // from its content and children, before any room was shared out
        Point given{};         // once the run's parent shared out its room (folds included)
        bool given_hidden = false;
        Point measured{};
        Point position{};
        bool hidden_across = false;  // after the widths
        Rect rect{};
        bool hidden = false;
        text::SharedLabel label;  // as fitted to its width
    };
    // This frame's kept runs: where their records lie, whether they were taken again, and what
    // the last layout left of them (`valid` when it holds a box for each record).
    struct LaidRun {
        std::size_t first = 0;
        std::size_t count = 0;
        bool taken = false;
        bool* valid = nullptr;
        std::vector<RunBoxLaid>* boxes = nullptr;
    };
    // The run whose first box is marked `run` (`Built::run`), if it still stands.
    std::optional<LaidRun> laid_run(std::uint32_t run);
    float animate(Id id, float target);
    void hold(Id id, float x);
    Clock::duration lasted(Id id, bool condition);
    template <typename Rep, typename Period>
    void wake_after(std::chrono::duration<Rep, Period> duration) {
        wake_after_nanoseconds(static_cast<long double>(
            std::chrono::duration<long double, std::nano>(duration).count()));
    }
    void focus_all(Id id);

    // Text: the width of a label in the theme's size; whether real fonts show every character
    // of a text; a font file's faces registered under a family of the caller's choosing.
    float measure(std::string_view text);
    bool shows(std::string_view text);
    void preview_font(const draw::text::FontBytes& bytes, const std::string& family);

    // Layout: sizes and places every box of the frame, snaps them to device pixels, records
    // their rectangles, applies the scroll requests and forgets the state of unused Ids.
    void finish();
    // Asks the next layout to scroll `scroller` so that `target`'s top edge is at its top.
    void scroll_to(Id scroller, Id target);

    // Painting: the window's boxes, then each anchored box (popups, dialogs, tooltips) as a
    // top-level layer with its opening transform; leaves the display list, its layers and the
    // hit regions the next frame routes through.
    // `over_window`, when given, adds what lies over the window's boxes and under the popups
    // (`border`, `round_corners`).
    void paint_window(const std::function<void()>& over_window = nullptr);
    void paint(std::size_t index, const std::optional<Rect>& clip,
               const std::optional<Transform>& transform);
    void paint_box(std::size_t index, const std::optional<Rect>& clip,
                   const std::optional<Transform>& transform);
    // A child of a painted box, unless it is anchored or hidden.
    void paint_child(std::size_t index, const std::optional<Rect>& clip,
                     const std::optional<Transform>& transform);
    // The kept run whose first box is `first`: its boxes painted, or what they painted in the
    // last frame when that still holds. Gives how many children of its parent it spans.
    std::size_t paint_run(std::size_t first, const std::optional<Rect>& clip,
                          const std::optional<Transform>& transform);
    // `colour` (a box's fill) over what the box's ancestors paint beneath it at height `y`.
    Colour beneath(std::size_t index, Colour colour, float y) const;
    // Outlines and rounded window corners, inserted above the window's content and below every
    // top-level layer; vertices are (x, y, radius).
    void border(std::span<const std::array<float, 3>> vertices, bool closed, Colour colour);
    void round_corners(std::span<const std::array<float, 3>> vertices, Colour colour,
                       const std::function<Colour(const Corner&)>& corner_colour);

    // The popup stack.
    void open_popup(Id id);
    void open_submenu(Id submenu, Id parent, Id opener_row);
    void push_popup(Id id, std::size_t position, std::optional<Id> opener_row);
    void close_popup(Id id);
    void close_from(std::size_t position);
    std::optional<float> opening(Id id, std::uint32_t anchor_kind);
    const PopupEntry* popup(Id id) const;
    PopupEntry* popup(Id id);

    // Accessibility: the frame's changed nodes; the whole tree; their common part.
    access::TreeUpdate accessibility(std::string_view title, double scale);
    access::TreeUpdate accessibility_tree(std::string_view title, double scale) const;
    // The frame's nodes, children before their parents and the window last, into `nodes` from
    // its start (its earlier entries are overwritten, so their strings are reused); gives the
    // count and the focus. With `changes`, `nodes` holds the nodes last sent and the nodes that
    // differ from them are added to `changes` (`tail` is room for the walk).
    std::pair<std::size_t, Id> tree_nodes(std::string_view title, double scale,
                                          std::vector<std::pair<Id, access::Node>>& nodes,
                                          std::vector<std::pair<Id, access::Node>>* changes,
                                          std::vector<std::pair<Id, access::Node>>* tail) const;
    struct Described;
    void describe(std::size_t index, Described& walk, std::vector<std::string_view>* collector,
                  std::vector<std::pair<Id, Rect>>& children) const;
    void deactivate_accessibility();
    // The node of the last box with the Id, made a GenericContainer when it has none.
    static access::Node* access(Boxes& boxes, Id id);
    void collect_stops(std::size_t index, const access::Stop::Group& group, bool in_popup, Id popup,
                       std::vector<access::Stop>& out) const;
    // Keyboard focus movement; true when the key was used.
    bool traverse(const Key& key);

    // Between frames.
    std::optional<Rect> laid_out(Id id) const;
    std::optional<Id> box_at(Point point) const;

    // The frame being built.
    Boxes boxes;
    std::vector<std::size_t> open_stack;
    // The last frame's role nodes for this frame's boxes, cleared as they are taken: one
    // allocation less a box.
    std::vector<std::unique_ptr<access::Node>> spare_nodes;
    // The last frame's lists of children, emptied, for this frame's containers.
    std::vector<std::vector<std::size_t>> spare_children;
    // The last frame's boxes' Ids and states by index: a box opened where it was last frame finds
    // its state without hashing. Those states outlive the frame: `finish` forgets only the states
    // of Ids that no box or call of that frame used.
    std::vector<std::pair<Id, State*>> last_states;
    // The hit regions painting left; below `hits_from` they ignore the pointer (a popup is open).
    std::vector<Hit> hits;
    std::size_t hits_from = 0;

    // Input and timing.
    std::uint32_t modifiers = 0;
    std::optional<Point> pointer;
    std::optional<Id> hovered, held, focused;
    std::optional<Id> saved_focus;
    bool focus_visible = false;
    bool moved = false;
    bool animating = false;
    bool had_events = false;
    std::uint64_t frame = 0;
    Instant now{};
    float dt = 0;  // seconds since the previous frame, at most 0.1
    float scale = 1;
    std::optional<Instant> wake;
    draw::edit::Clicks clicks;
    // Until the application sets its own: the light style under the default system accent.
    theme::Theme theme;
    text::Texts texts;

    // Painting.
    std::vector<Display> display;
    std::vector<Display> overlay;
    std::size_t display_cursor = 0;
    std::vector<Layer> layers;
    theme::IconPalette icon_palette;

    // Popups, tooltip, focus stops and the accessibility nodes as last sent.
    std::vector<PopupEntry> popups;
    TooltipState tooltip;
    // The focus stops of the last finished frame, once a key has needed them.
    std::vector<access::Stop> stops;
    // The nodes last sent, in tree order; each frame writes its nodes over them. `fresh_nodes`
    // holds last frame's nodes past the first place where the order changed.
    std::vector<std::pair<Id, access::Node>> access_nodes;
    std::vector<std::pair<Id, access::Node>> fresh_nodes;
    // The Ids the latest walk over the boxes gave a node, when two boxes may share one; kept for
    // the next walk's room.
    mutable IdSet described_ids;

    // Widget support, set by the application: whether the window has keyboard focus, whether
    // the system predates 6.2, the scroll-bar painter (none: overlay thumbs); the caret blink
    // all fields share and the popup lists' states.
    bool window_focused = true;
    bool older_system = false;
    std::optional<widgets::BarPainter> bar_painter;
    std::optional<widgets::Blink> blink;
    std::unordered_map<Id, list::State, IdHash> lists;

    // (scroller, target) pairs for the next layout.
    std::vector<std::pair<Id, Id>> scroll_requests;

    // Per-Id tables.
    std::unordered_map<Id, State, IdHash> states;
    std::unordered_map<Id, Signal, IdHash> signals;

    // Presses within this distance of the last, in units, count towards a double click.
    static constexpr float CLICK_SLOP = 4.0f;

  private:
    // Makes the last box record, whose spec is written, the open box `id`.
    Id opened(Id id);
    // Moves the box's queued signal, if any, into `taken`.
    void take_signal(Id id, Signal& taken);
    void route(Event event, bool& pointer_moved);
    std::optional<Id> topmost(Point point, BoxFlags mask) const;
    const Hit* first_hit(Id id) const;
    void ease(float elapsed);
    void wake_after_nanoseconds(long double nanoseconds);
    void popup_press(Point point);
    void quiet_tooltip();
    void act(const Event::Action& action);
    // Fills `stops` from the finished frame's boxes, once a frame.
    void gather_stops();
    // Fills `offered_` from the finished frame's boxes.
    void gather_offers();

    // Where a box of a painted run lay, and its hover progress: what its painting read.
    struct RunBox {
        Rect rect{};
        float hover = 0;
        bool hidden = false;
        friend bool operator==(const RunBox&, const RunBox&) = default;
    };
    // What a kept run painted, and under what: the same again paints the same.
    struct Painted {
        std::shared_ptr<const KeptPaint> paint;
        std::vector<Hit> hits;
        std::vector<RunBox> boxes;
        std::optional<Rect> clip;
        std::optional<Transform> transform;
        theme::IconPalette palette;
        float scale = 1;
        std::uint64_t frame = 0;
    };
    // Last frame's records of a run of boxes `kept` built or took again, and what they were
    // built under.
    struct KeptRun {
        std::uint64_t frame = 0;  // whose `boxes` hold them
        std::size_t first = 0;    // their place there
        std::size_t count = 0;
        std::size_t parent = 0;      // the box they were opened in, in that frame
        std::vector<State*> calls;   // the states the build used other than its boxes'
        float scale = 1;
        std::uint64_t generation = 0;  // of the fonts
        bool easing = false;           // a value the build read was still moving
        bool repeated = false;         // a box of it shared an Id with another or with a call
        bool taken = false;            // its records were taken again in that frame
        std::optional<Painted> painted;
        bool laid_valid = false;
        std::vector<RunBoxLaid> laid;
        std::size_t held = Boxes::NONE;  // its records' handle in `boxes`, in the next frame
    };
    // Makes last frame's records of `id`'s run this frame's, when `unchanged` and they may be
    // taken again; else lets their place be written over.
    bool take_kept(Id id, bool unchanged);
    // Drops the run's records, and its place among this frame's runs.
    void forget_run(Id id);
    // Records the run just built from `first`, if it can be kept.
    void keep_run(Id id, std::size_t first, std::size_t depth, std::vector<State*>&& calls);
    std::unordered_map<Id, KeptRun, IdHash> kept_runs_;
    // This frame's kept runs, by the place their first box names: map entries do not move.
    std::vector<KeptRun*> runs_;
    // While a kept run is built: the states its calls use.
    std::vector<State*>* kept_calls_ = nullptr;

    // By box index, the last index-keyed child opened there: its parent, key and Id.
    struct IndexedId {
        Id parent{};
        std::uint64_t key = 0;
        std::optional<Id> id;
    };
    std::vector<IndexedId> indexed_ids_;
    // 0, 1, 2 … as far as the largest frame so far: the window's group of a frame without
    // anchored boxes, whose group is every box in order.
    std::vector<std::size_t> every_index_;

    bool stops_due_ = false;  // the finished frame's stops are not gathered yet
    // Whether a box of this frame was opened with an Id whose state was already used in it: only
    // then can two boxes share an Id, and only then does the accessibility walk keep a set of the
    // Ids it has given a node.
    bool ids_may_repeat_ = false;
    // The states `use` marked in this frame: when it is all of them, none is forgotten.
    std::size_t states_used_ = 0;
    // The finished frame's nodes, while the queued actions are checked against what they offer.
    std::vector<std::pair<Id, access::Node>> offered_;

    // What the last walk that diffed against the nodes sent read of each box, by index, and what
    // it gave. A box whose whole subtree reads as it did then gives the nodes it gave then, which
    // are sent already: the walk steps over them. A still window so costs a compare a box.
    struct Walked {
        Id id{};
        std::size_t parent = 0;
        std::size_t children = 0;
        Rect rect{};
        text::SharedLabel label;  // held, so that an equal pointer is the same label
        BoxFlags flags = 0;       // those the walk reads
        bool hidden = false;
        bool has_node = false;
        // Of its node as opened: whether it was plain (its role, actions and the two flags below
        // alone), and those; the rest is compared with the node sent.
        bool plain = false;
        bool own_label = false;  // its own label was set
        bool disabled = false;
        bool has_popup = false;
        access::Role role = access::Role::GenericContainer;
        access::Actions actions = 0;
        bool same = false;          // in this walk: its subtree reads as in the last
        std::uint32_t given = 0;    // the nodes its subtree gave, its own last; 0 for none
        std::uint32_t focused = 0;  // the focused boxes its subtree reached
        std::size_t at = 0;         // where its own node was put
    };
    // The walk's settings the records hold for.
    struct WalkedWith {
        double scale = 1;
        std::optional<Id> tip;
        Id focus{};
        bool unique = false;  // no two boxes shared an Id: each one given was recorded
    };
    mutable std::vector<Walked> walked_;
    mutable std::optional<WalkedWith> walked_with_;

    std::vector<Event> queue_;
};

}  // namespace ui
