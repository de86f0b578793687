#include "ui/lib/ui.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>

#include "base/invariant/invariant.hpp"

namespace ui {

namespace {

bool inside(const Rect& rect, Point point) {
    return rect.x0 <= point.x && point.x < rect.x1 && rect.y0 <= point.y && point.y < rect.y1;
}

// Moves `value` toward `goal` by the frame's fraction `k`; lands on it within `epsilon`.
bool ease_pair(float& value, float goal, float k, float epsilon) {
    const float distance = goal - value;
    if (std::fabs(distance) < epsilon) {
        value = goal;
        return false;
    }
    value = value + k * distance;
    return true;
}

// The light style under the system's default accent colour, #0078D7.
theme::Theme default_theme() {
    const Colour accent = draw::render::srgb(0x00, 0x78, 0xD7);
    return theme::Theme::light(theme::Rgb{accent[0], accent[1], accent[2]});
}

}  // namespace

Ui::Ui(Instant time, Clock::duration double_click,
       std::shared_ptr<const draw::text::FontSystem> fonts)
    : now(time),
      theme(default_theme()),
      texts(fonts ? std::move(fonts) : draw::text::system_fonts()) {
    clicks.interval = double_click;
}

void Ui::event(Event event) {
    if (const auto* bits = std::get_if<Event::Modifiers>(&event.kind)) modifiers = bits->bits;
    queue_.push_back(std::move(event));
}

void Ui::begin(float w, float h, float scale_factor, Instant time) {
    ++frame;
    states_used_ = 0;
    const float elapsed = time > now ? std::chrono::duration<float>(time - now).count() : 0.0f;
    now = time;
    scale = scale_factor;

    // Keys move the focus over the stops of the frame just shown, and actions do only what its
    // nodes offer: both are gathered now, while its boxes are still here, and only when such an
    // event is queued. The nodes come from the boxes, not from what an adapter was last sent:
    // a replay run acts with no adapter attached.
    bool keys = false;
    bool actions = false;
    for (const Event& e : queue_) {
        keys |= std::holds_alternative<Event::Key>(e.kind);
        actions |= std::holds_alternative<Event::Action>(e.kind);
    }
    if (keys) gather_stops();
    stops_due_ = false;
    if (actions) gather_offers();

    // One pass over last frame's records, last first: each leaves its Id and state and gives up
    // its node and list, but for those of a kept run, which this frame may take as they lie. They
    // stay until this frame writes over them; what lay past them goes now.
    const std::size_t last = boxes.size();
    boxes.restart();
    std::vector<bool> in_run;
    for (KeptRun* run : runs_)
        if (run != nullptr) run->held = Boxes::NONE;
    for (KeptRun* run : runs_) {
        // Once each: a run opened twice in a frame is listed twice.
        if (run == nullptr || run->frame != frame - 1 || run->held != Boxes::NONE) continue;
        run->held = boxes.hold(run->first, run->count);
        if (run->held == Boxes::NONE) continue;
        in_run.resize(last);
        std::fill_n(in_run.begin() + static_cast<std::ptrdiff_t>(run->first), run->count, true);
    }
    last_states.resize(last);
    for (std::size_t i = last; i-- > 0;) {
        Built& b = boxes[i];
        last_states[i] = {b.id, b.kept};
        if (i < in_run.size() && in_run[i]) continue;
        if (b.node) spare_nodes.push_back(std::move(b.node));
        if (b.children.capacity() > 0) {
            b.children.clear();
            spare_children.push_back(std::move(b.children));
        }
    }
    kept_taken = 0;
    kept_built = 0;
    paint_taken = 0;
    paint_built = 0;
    laid_taken = 0;
    runs_.clear();
    open_stack.clear();
    ids_may_repeat_ = false;
    Built root;
    root.spec.width = Size::fixed(w);
    root.spec.height = Size::fixed(h);
    root.spec.vertical = true;
    root.text_colour = theme.text;
    root.icon_colour = theme.text;
    // The window's state is used like any box's, so that a frame using every state it has can
    // tell so by their count.
    root.kept = &state(Id{0});
    use(*root.kept);
    boxes.push_back(std::move(root));
    open_stack.push_back(0);

    signals.clear();

    moved = false;
    wake.reset();
    had_events = !queue_.empty();
    std::vector<Event> queue = std::move(queue_);
    queue_.clear();
    bool pointer_moved = false;
    for (Event& event : queue) route(std::move(event), pointer_moved);
    offered_.clear();

    // Boxes move under a still pointer: hover what is under it now.
    if (!pointer_moved && !held && pointer) {
        const std::optional<Id> found = topmost(*pointer, POINTER | EVENTS);
        if (found != hovered) {
            if (hovered) custom_event(hovered, Event{Event::PointerLeft{}});
            hovered = found;
        }
    }

    ease(elapsed);
}

void Ui::route(Event event, bool& pointer_moved) {
    std::visit(
        [&](auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, Event::PointerMoved>) {
                pointer_moved = true;
                pointer = Point{kind.x, kind.y};
                moved = true;
                const std::optional<Id> now_hovered = topmost(*pointer, POINTER | EVENTS);
                if (now_hovered != hovered && hovered && hovered != held)
                    custom_event(hovered, Event{Event::PointerLeft{}});
                hovered = now_hovered;
                custom_event(held ? held : hovered, std::move(event));
            } else if constexpr (std::is_same_v<Kind, Event::Pressure>) {
                custom_event(held ? held : hovered, std::move(event));
            } else if constexpr (std::is_same_v<Kind, Event::PointerLeft>) {
                pointer.reset();
                if (!held && hovered) {
                    custom_event(hovered, std::move(event));
                    hovered.reset();
                }
            } else if constexpr (std::is_same_v<Kind, Event::Button>) {
                if (kind.pressed) {
                    quiet_tooltip();
                    if (!pointer) return;
                    focus_visible = false;
                    popup_press(*pointer);
                    const std::optional<Id> target = topmost(*pointer, POINTER | EVENTS);
                    if (!target) return;
                    if (kind.button == 0) {
                        held = target;
                        Signal& signal = signals[*target];
                        signal.pressed = true;
                        signal.clicks = clicks.press(kind.time, pointer->x, pointer->y, CLICK_SLOP);
                        const Hit* hit = first_hit(*target);
                        if (hit && (hit->flags & FOCUSABLE)) focused = target;
                    } else if (kind.button == 1) {
                        signals[*target].secondary = *pointer;
                    }
                    custom_event(target, std::move(event));
                } else if (held) {
                    const Id h = *held;
                    const std::optional<Id> under =
                        pointer ? topmost(*pointer, POINTER | EVENTS) : std::nullopt;
                    if (under == h) signals[h].clicked = true;
                    custom_event(h, std::move(event));
                    held.reset();
                    hovered = under;
                    if (under != h) custom_event(h, Event{Event::PointerLeft{}});
                } else {
                    custom_event(hovered, std::move(event));
                }
            } else if constexpr (std::is_same_v<Kind, Event::Wheel>) {
                quiet_tooltip();
                if (!pointer) return;
                const std::optional<Id> target = topmost(*pointer, SCROLL | EVENTS);
                if (!target) return;
                const Hit* hit = first_hit(*target);
                if (hit && (hit->flags & EVENTS)) {
                    custom_event(target, std::move(event));
                    return;
                }
                State& scrolled = state(*target);
                const float visible = scrolled.laid ? scrolled.laid->y1 - scrolled.laid->y0 : 0.0f;
                const float most = std::max(scrolled.content_height - visible, 0.0f);
                scrolled.scroll = std::min(std::max(scrolled.scroll - kind.dy, 0.0f), most);
                scrolled.scroll_target = scrolled.scroll;
                signals[*target].events.push_back(std::move(event));
            } else if constexpr (std::is_same_v<Kind, Event::Key>) {
                // Escape closes the top popup before any box sees it; other named keys move the
                // focus first; the rest reach the focused box whether or not it takes raw events.
                if (kind.key.named()) {
                    if (*kind.key.named() == NamedKey::Escape && !popups.empty()) {
                        close_from(popups.size() - 1);
                        return;
                    }
                    if (traverse(kind.key)) return;
                }
                if (focused) signals[*focused].events.push_back(std::move(event));
            } else if constexpr (std::is_same_v<Kind, Event::Text>) {
                if (focused) signals[*focused].events.push_back(std::move(event));
            } else if constexpr (std::is_same_v<Kind, Event::Action>) {
                act(kind);
            } else if constexpr (std::is_same_v<Kind, Event::Modifiers>) {
                modifiers = kind.bits;
                for (std::size_t i = 0; i < hits.size(); ++i)
                    if (hits[i].flags & EVENTS) signals[hits[i].id].events.push_back(event);
            }
        },
        event.kind);
}

std::optional<Id> Ui::topmost(Point point, BoxFlags mask) const {
    for (std::size_t i = hits.size(); i > hits_from; --i) {
        const Hit& hit = hits[i - 1];
        if ((hit.flags & mask) && inside(hit.rect, point)) return hit.id;
    }
    return std::nullopt;
}

const Hit* Ui::first_hit(Id id) const {
    for (const Hit& hit : hits)
        if (hit.id == id) return &hit;
    return nullptr;
}

// A press or a wheel turn hides a tracked tooltip until its control stops asking.
void Ui::quiet_tooltip() {
    if (tooltip.tracked()) tooltip.show = TooltipState::Dismissed{};
    tooltip.last_shown.reset();
}

void Ui::ease(float elapsed) {
    dt = std::min(elapsed, 0.1f);
    const float k = 1.0f - std::exp2(-dt / 0.03f);
    bool moving = false;
    // The one Id that is eased toward hover: the hovered box, unless another box is held.
    const bool goal_set = hovered && (!held || held == hovered);
    const Id goal_id = goal_set ? *hovered : Id{};
    for (auto& [id, s] : states) {
        const float goal = goal_set && goal_id == id ? 1.0f : 0.0f;
        if (!s.hover_fade) s.hover = goal;
        // Most states are settled: nothing to ease, no steps taken.
        if (s.hover == goal && s.scroll == s.scroll_target && !(s.value && s.target)) continue;
        moving |= ease_pair(s.hover, goal, k, 0.002f);
        moving |= ease_pair(s.scroll, s.scroll_target, k, 0.25f);
        if (s.value && s.target) {
            float value = *s.value;
            moving |= ease_pair(value, *s.target, k, 0.005f);
            s.value = value;
        }
    }
    animating = moving;
}

Id Ui::open_as(Id id, const BoxSpec& spec) {
    boxes.emplace_back(spec);
    return opened(id);
}

Id Ui::open_as(Id id, BoxSpec&& spec) {
    boxes.emplace_back(std::move(spec));
    return opened(id);
}

namespace {

// Callers compute sizes and colours; one NaN or infinity would spread through the layout to
// every box after it, and the renderer refuses a frame that holds one. Such a number counts as
// 0. One sum tells whether anything needs looking at: boxes are opened by the thousand.
void make_finite(BoxSpec& spec) {
    const auto colour_sum = [](const std::optional<Colour>& c) {
        return c ? ((*c)[0] + (*c)[1]) + ((*c)[2] + (*c)[3]) : 0.0f;
    };
    // Summed in four independent runs, not one chain of fifty additions each waiting on the last.
    const float sizes = (spec.width.value + spec.width.strictness) +
                        (spec.height.value + spec.height.strictness) + (spec.gap + spec.radius) +
                        (spec.slant + spec.font_size.value_or(0));
    const float places = (spec.padding.x + spec.padding.y) + (spec.offset.x + spec.offset.y) +
                         (spec.nudge.x + spec.nudge.y) + (spec.fades.x + spec.fades.y) +
                         (spec.anchor ? spec.anchor->x + spec.anchor->y : 0.0f);
    const float edges = (spec.margin[0] + spec.margin[1]) + (spec.margin[2] + spec.margin[3]) +
                        (colour_sum(spec.fill) + colour_sum(spec.gradient_end));
    const float colours = (colour_sum(spec.shadow) + colour_sum(spec.fill_target)) +
                          (colour_sum(spec.border) + colour_sum(spec.border_target)) +
                          (colour_sum(spec.text_colour) + colour_sum(spec.icon_colour));
    const float sum = (sizes + places) + (edges + colours);
    if (sum - sum == 0) return;  // finite, so is every term
    const auto fix = [](float& v) {
        if (!std::isfinite(v)) v = 0;
    };
    const auto fix_colour = [&](std::optional<Colour>& c) {
        if (c)
            for (float& channel : *c) fix(channel);
    };
    for (float* v :
         {&spec.width.value, &spec.width.strictness, &spec.height.value, &spec.height.strictness,
          &spec.gap, &spec.padding.x, &spec.padding.y, &spec.offset.x, &spec.offset.y,
          &spec.nudge.x, &spec.nudge.y, &spec.margin[0], &spec.margin[1], &spec.margin[2],
          &spec.margin[3], &spec.radius, &spec.slant, &spec.fades.x, &spec.fades.y})
        fix(*v);
    if (spec.font_size) fix(*spec.font_size);
    if (spec.anchor) {
        fix(spec.anchor->x);
        fix(spec.anchor->y);
    }
    for (auto* c : {&spec.fill, &spec.gradient_end, &spec.shadow, &spec.fill_target, &spec.border,
                    &spec.border_target, &spec.text_colour, &spec.icon_colour})
        fix_colour(*c);
}

}  // namespace

Id Ui::opened(Id id) {
    // The record was made in place, its spec written, copied or moved once: a box record is
    // large, and frames open thousands.
    const std::size_t index = boxes.size() - 1;
    Built& built = boxes.back();
    std::size_t parent = 0;
    if (!built.spec.anchor) {
        quillmere_invariant(!open_stack.empty(), "a box is opened inside an open box");
        parent = open_stack.back();
    }
    State& kept = index < last_states.size() && last_states[index].first == id &&
                          last_states[index].second != nullptr
                      ? *last_states[index].second
                      : state(id);
    // Boxes of one Id share its state: a state already used tells of a possible second box.
    if (kept.last_used == frame) {
        ids_may_repeat_ = true;
    } else {
        kept.last_used = frame;
        ++states_used_;
    }

    make_finite(built.spec);
    const BoxSpec& spec = built.spec;
    built.kept = &kept;
    if (spec.text) {
        const float size = spec.font_size.value_or(theme.text_size);
        // The label of the last frame when nothing about it changed: no lookup, still kept.
        const auto& last = kept.label;
        if (last && last->generation() == texts.generation() && !last->wrapping() &&
            text::same_text(last->text(), *spec.text) &&
            std::bit_cast<std::uint32_t>(last->size()) == std::bit_cast<std::uint32_t>(size) &&
            last->bold() == spec.strong && last->italic() == spec.italic &&
            last->family() == spec.family) {
            last->touch(frame);
            built.label = last;
        } else {
            built.label =
                texts.styled(*spec.text, size, spec.strong, spec.italic, spec.family, frame);
            kept.label = built.label;
        }
    }
    built.id = id;
    built.parent = parent;
    if (spec.anchor && spec.anchor->kind == Anchor::Over &&
        theme.menu().motion != theme::Motion::None)
        built.opening = opening(id, Anchor::Over).value_or(1.0f);
    built.text_colour = spec.text_colour.value_or(theme.text);
    built.icon_colour = spec.icon_colour.value_or(built.text_colour);
    if (spec.shared_icon) {
        built.icon = spec.shared_icon;
        kept.icon = spec.shared_icon;
    } else if (spec.icon) {
        // Last frame's copy while the documents are the same: an icon is kilobytes of text.
        if (!kept.icon || *kept.icon != *spec.icon)
            kept.icon = std::make_shared<const std::vector<std::string>>(*spec.icon);
        built.icon = kept.icon;
    }
    if (spec.role != NO_ROLE) {
        if (spare_nodes.empty()) {
            built.node = std::make_unique<access::Node>();
        } else {
            // Made anew where it stands, when it is taken: cheaper than assigning a fresh node
            // over it, and no pass over every node when the frame begins. Default-made, not
            // value-made: every member has its initializer, and 320 bytes are not zeroed first.
            built.node = std::move(spare_nodes.back());
            spare_nodes.pop_back();
            std::destroy_at(built.node.get());
            std::uninitialized_default_construct_n(built.node.get(), 1);
        }
        built.node->role = static_cast<access::Role>(spec.role);
    }
    std::vector<std::size_t>& siblings = boxes[parent].children;
    if (siblings.capacity() == 0 && !spare_children.empty()) {
        siblings = std::move(spare_children.back());
        spare_children.pop_back();
    }
    siblings.push_back(index);
    open_stack.push_back(index);
    return id;
}

bool Ui::take_kept(Id id, bool unchanged) {
    const auto found = kept_runs_.find(id);
    if (found == kept_runs_.end()) return false;
    KeptRun& run = found->second;
    if (run.frame + 1 != frame || !boxes.available(run.held)) return false;
    const auto touched = [&](Id box) {
        return hovered == box || held == box || focused == box ||
               (!signals.empty() && signals.contains(box));
    };
    bool takes = unchanged && !open_stack.empty() && !run.easing && popups.empty() &&
                 run.scale == scale && run.generation == texts.generation();
    for (std::size_t i = 0; i < run.count && takes; ++i) {
        const Built& b = boxes.held(run.held, i);
        takes = b.kept != nullptr && !touched(b.id);
    }
    for (State* s : run.calls) {
        // A state a call used, easing since: built again to read it.
        if (takes && s->value && s->target && *s->value != *s->target) takes = false;
    }
    if (!takes) {
        boxes.release(run.held);  // built anew: the old records' place may be written over
        return false;
    }

    // Where the run lay last frame, its records stay as they are: only those at its top change
    // parent. Elsewhere they are moved in, renumbered.
    const std::size_t parent = open_stack.back();
    const bool in_place = boxes.in_place(run.held);
    const std::size_t first = in_place ? boxes.adopt(run.held) : boxes.move_in(run.held);
    const std::size_t shift = first - run.first;  // modulo: a run may move either way
    std::vector<std::size_t>& siblings = boxes[parent].children;
    if (siblings.capacity() == 0 && !spare_children.empty()) {
        siblings = std::move(spare_children.back());
        spare_children.pop_back();
    }
    for (std::size_t i = first; i < first + run.count; ++i) {
        Built& b = boxes[i];
        b.run = 0;
        if (b.parent == run.parent) {
            b.parent = parent;
            siblings.push_back(i);
        } else if (!in_place) {
            b.parent += shift;
        }
        if (!in_place)
            for (std::size_t& child : b.children) child += shift;
        State& kept = *b.kept;
        if (kept.last_used == frame) {
            ids_may_repeat_ = true;
        } else {
            kept.last_used = frame;
            ++states_used_;
        }
        // As opened: layout cuts labels and folds forms. Most are not cut: no count changed.
        if (b.spec.text && b.label != kept.label) b.label = kept.label;
        if (b.label) b.label->touch(frame);
        b.measured = {};
        b.position = {};
        b.rect = {};
        b.content_height = 0;
        b.hidden = false;
        b.flowing = false;
        b.opening = 1;
        b.transform.reset();
        b.anchor_rect = {};
    }
    for (State* s : run.calls) use(*s);
    // As when built: a box shared an Id with another box or with a call's state.
    ids_may_repeat_ |= run.repeated;
    run.frame = frame;
    run.first = first;
    run.parent = parent;
    run.taken = true;
    runs_.push_back(&run);
    boxes[first].run = static_cast<std::uint32_t>(runs_.size());
    ++kept_taken;
    return true;
}

std::optional<Ui::LaidRun> Ui::laid_run(std::uint32_t run) {
    if (run == 0 || run > runs_.size() || runs_[run - 1] == nullptr) return std::nullopt;
    KeptRun& kept = *runs_[run - 1];
    return LaidRun{kept.first, kept.count, kept.taken, &kept.laid_valid, &kept.laid};
}

void Ui::forget_run(Id id) {
    const auto found = kept_runs_.find(id);
    if (found == kept_runs_.end()) return;
    std::ranges::replace(runs_, &found->second, nullptr);
    kept_runs_.erase(found);
}

void Ui::keep_run(Id id, std::size_t first, std::size_t depth, std::vector<State*>&& calls) {
    ++kept_built;
    // A label is put back from its box's state: two boxes of one Id with text cannot be kept.
    bool keepable = open_stack.size() == depth && !open_stack.empty();
    for (std::size_t i = first; i < boxes.size() && keepable; ++i) {
        const Built& b = boxes[i];
        keepable = !b.spec.anchor && b.kept != nullptr && (!b.spec.text || b.label == b.kept->label);
    }
    if (!keepable) {
        forget_run(id);
        return;
    }
    KeptRun& run = kept_runs_[id];
    run.frame = frame;
    run.first = first;
    run.count = boxes.size() - first;
    run.parent = open_stack.back();
    run.calls = std::move(calls);
    run.held = Boxes::NONE;
    run.scale = scale;
    run.generation = texts.generation();
    run.easing = animating;
    run.repeated = ids_may_repeat_;
    // New records: what the last ones painted is not theirs.
    run.taken = false;
    run.painted.reset();
    if (run.count > 0) {
        runs_.push_back(&run);
        boxes[first].run = static_cast<std::uint32_t>(runs_.size());
    }
}

void Ui::mark(Rect rect, Colour colour, float radius) {
    quillmere_invariant(!open_stack.empty(), "a box is open while the frame is built");
    // A mark the caller computed from nothing finite shows nothing.
    const float sum = rect.x0 + rect.y0 + rect.x1 + rect.y1 + colour[0] + colour[1] + colour[2] +
                      colour[3] + radius;
    if (!(sum - sum == 0)) return;
    boxes[open_stack.back()].marks.push_back(Mark{rect, colour, radius});
}

void Ui::take_signal(Id id, Signal& taken) {
    if (const auto found = signals.find(id); found != signals.end()) {
        taken = std::move(found->second);
        signals.erase(found);
    }
}

void Ui::custom_event(std::optional<Id> target, Event event) {
    if (!target) return;
    const Hit* hit = first_hit(*target);
    if (hit && (hit->flags & EVENTS)) signals[*target].events.push_back(std::move(event));
}

void Ui::press(Id id) {
    Signal& signal = signals[id];
    signal.pressed = true;
    signal.clicked = true;
}

State& Ui::state(Id id) {
    return states[id];
}

float Ui::animate(Id id, float target) {
    State& s = state(id);
    use(s);
    if (!s.value) s.value = target;
    s.target = target;
    if (*s.value != *s.target || std::isnan(*s.value) || std::isnan(*s.target)) animating = true;
    return *s.value;
}

void Ui::hold(Id id, float x) {
    State& s = state(id);
    use(s);
    s.value = x;
    s.target = x;
}

Clock::duration Ui::lasted(Id id, bool condition) {
    State& s = state(id);
    use(s);
    if (!condition) {
        s.since.reset();
        return Clock::duration::zero();
    }
    if (!s.since) s.since = now;
    return now > *s.since ? now - *s.since : Clock::duration::zero();
}

void Ui::wake_after_nanoseconds(long double nanoseconds) {
    // A duration past the clock's range wakes at its end, never wraps around.
    using Limits = std::numeric_limits<Clock::rep>;
    const long double at =
        static_cast<long double>(now.time_since_epoch().count()) + std::trunc(nanoseconds);
    Clock::rep ticks;
    if (std::isnan(at) || at >= static_cast<long double>(Limits::max()))
        ticks = Limits::max();
    else if (at <= static_cast<long double>(Limits::min()))
        ticks = Limits::min();
    else
        ticks = static_cast<Clock::rep>(at);
    static_assert(std::is_same_v<Clock::period, std::nano>);
    const Instant when{Clock::duration(ticks)};
    wake = wake ? std::min(*wake, when) : when;
}

void Ui::focus_all(Id id) {
    State& s = state(id);
    use(s);
    s.field.request = std::pair<std::size_t, std::size_t>{0, widgets::FieldArea::END};
    focused = id;
}

float Ui::measure(std::string_view text) {
    return texts.styled(text, theme.text_size, false, false, std::nullopt, frame)->width();
}

bool Ui::shows(std::string_view text) {
    const std::optional<draw::render::text::FontBlob> last_resort = texts.last_resort();
    const auto label = texts.styled(text, 16, false, false, std::nullopt, frame);
    bool seen = false;
    bool missing = false;
    label->runs([&](const draw::render::text::GlyphRun& run) {
        if (last_resort && run.font.bytes && last_resort->bytes &&
            *run.font.bytes == *last_resort->bytes)
            missing = true;
        for (const auto& glyph : run.glyphs) {
            seen = true;
            if (glyph.id == 0) missing = true;
        }
    });
    return seen && !missing;
}

void Ui::preview_font(const draw::text::FontBytes& bytes, const std::string& family) {
    texts.preview_font(bytes, family);
}

std::optional<Rect> Ui::laid_out(Id id) const {
    const auto found = states.find(id);
    if (found == states.end()) return std::nullopt;
    return found->second.laid;
}

std::optional<Id> Ui::box_at(Point point) const {
    return topmost(point, POINTER | EVENTS);
}

}  // namespace ui
