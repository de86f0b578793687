/*
 * Turns text and a style into measured labels that are shared through a cache, and hands their
 * glyphs to painting run by run. Plain and wrapped requests both become a key view and meet in one
 * shaping function, which returns the cached label or lays the text out and stores a new one. The
 * caller's frame number is written into a label on each request, and trimming compares against it,
 * so the numbers must grow from frame to frame. Registering a font empties the cache and starts a
 * new generation.
 */
#include "ui/text/label.hpp"

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace ui::text {

void SharedLabel::destroy(const Label* label) {
    // Reached from release() when the last handle goes, so a label must have been made with `new`
    // and must not be used through a plain pointer afterwards.
    delete label;
}

Label::Label(std::shared_ptr<const draw::text::Layout> layout, std::string text, float size,
             bool bold, bool italic, std::optional<std::string> family, std::optional<float> width)
    : layout_(std::move(layout)),
      text_(std::move(text)),
      size_(size),
      bold_(bold),
      italic_(italic),
      family_(std::move(family)) {
    // Without a layout both measures stay 0, even when a `width` was given.
    if (!layout_) return;
    for (const auto& line : layout_->lines()) {
        // Spaces at a line's end do not widen the label: an advance of 120 with 8 of trailing
        // space counts as 112.
        width_ = std::max(width_, static_cast<float>(line.advance - line.trailing_whitespace));
        height_ = std::max(height_, line.bottom);
    }
    if (width) width_ = *width;
}

void Label::runs(const std::function<void(const draw::render::text::GlyphRun&)>& visit) const {
    if (!layout_) return;
    // One pair of buffers serves all runs and is refilled before each visit.
    std::vector<draw::render::text::Glyph> glyphs;
    std::vector<draw::render::text::Cluster> clusters;
    for (const auto& line : layout_->lines()) {
        for (const auto& item : line.items) {
            // A line may hold items other than text runs. Only those that carry a run's index have
            // glyphs to give.
            const auto* index = std::get_if<std::uint32_t>(&item);
            if (index == nullptr) continue;
            const auto& run = layout_->runs()[*index];
            if (run.glyphs.empty()) continue;
            const auto& font = *layout_->fonts()[run.font];
            glyphs.clear();
            // Glyph offsets point up from the baseline while the label's y grows downwards, hence
            // the subtraction: baseline 20 and offset 3 give 17.
            for (const auto& glyph : run.glyphs)
                glyphs.push_back({glyph.id, run.x + glyph.x, line.baseline - glyph.y});
            // The byte range refers to the string that was laid out, so `text_` must be that same
            // string. shape() ensures it by passing the key's text to both.
            const auto [start, end] = layout_->run_bytes(run, clusters);
            draw::render::text::GlyphRun out;
            if (run.skew != 0) out.synthetic_oblique = float(run.skew);
            out.synthetic_bold = run.synthetic_bold;
            out.font = font.blob();
            out.font_index = font.index();
            out.font_size = run.size;
            out.glyphs = glyphs;
            out.text = std::string_view(text_).substr(start, end - start);
            out.clusters = clusters;
            out.line_top = line.top;
            out.line_height = line.bottom - line.top;
            visit(out);
        }
    }
}

Texts::Texts(std::shared_ptr<const draw::text::FontSystem> system)
    : fonts_(std::move(system)), shaper_(std::make_unique<draw::text::Shaper>()) {}
Texts::~Texts() = default;
Texts::Texts(Texts&&) noexcept = default;
Texts& Texts::operator=(Texts&&) noexcept = default;

namespace {

std::size_t hash_key(std::string_view text, std::uint32_t size_bits, bool bold, bool italic,
                     const std::optional<std::string>* family, bool wrapping,
                     std::uint32_t width_bits, bool centred) {
    // Both key types are hashed here, since a lookup by view only finds a stored key if equal
    // contents give equal hashes. The standard guarantees that a string and a view of it hash
    // alike.
    std::size_t h = std::hash<std::string_view>{}(text);
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
    mix(size_bits);
    mix(static_cast<std::size_t>(bold) | static_cast<std::size_t>(italic) << 1);
    // A null pointer and an empty optional both mean no family and must hash the same, as KeyEqual
    // treats them as equal.
    mix(family && *family ? std::hash<std::string>{}(**family) : 0x51ed27u);
    mix(wrapping);
    mix(width_bits);
    mix(centred);
    return h;
}

}  // namespace

std::size_t Texts::KeyHash::operator()(const Key& key) const noexcept {
    return hash_key(key.text, key.size_bits, key.bold, key.italic, &key.family, key.wrapping,
                    key.width_bits, key.centred);
}

std::size_t Texts::KeyHash::operator()(const KeyView& key) const noexcept {
    return hash_key(key.text, key.size_bits, key.bold, key.italic, key.family, key.wrapping,
                    key.width_bits, key.centred);
}

bool Texts::KeyEqual::operator()(const KeyView& a, const Key& b) const {
    const bool no_family = !a.family || !*a.family;
    return a.text == b.text && a.size_bits == b.size_bits && a.bold == b.bold &&
           a.italic == b.italic && (no_family ? !b.family : b.family == *a.family) &&
           a.wrapping == b.wrapping && a.width_bits == b.width_bits && a.centred == b.centred;
}

SharedLabel Texts::styled(std::string_view text, float size, bool bold, bool italic,
                          const std::optional<std::string>& family, std::uint64_t frame) {
    // The size is compared by its bits, so even a NaN finds its cached label again; compared as a
    // float it would never equal itself.
    return shape(KeyView{text, std::bit_cast<std::uint32_t>(size), bold, italic, &family}, frame);
}

SharedLabel Texts::wrapped(const Label& label, float width, bool centred, std::uint64_t frame) {
    return shape(KeyView{label.text(), std::bit_cast<std::uint32_t>(label.size()), label.bold(),
                         label.italic(), &label.family(), true, std::bit_cast<std::uint32_t>(width),
                         centred},
                 frame);
}

SharedLabel Texts::shape(const KeyView& view, std::uint64_t frame) {
    if (const auto found = cache_.find(view); found != cache_.end()) {
        // Marks the label as used in this frame, which keeps trim() from dropping it.
        found->second.label->touch(frame);
        return found->second.label;
    }
    // The text is copied only on a miss. The family pointer is dereferenced, so it must not be
    // null; both callers pass a real address.
    Key key{std::string(view.text), view.size_bits, view.bold,       view.italic,
            *view.family,           view.wrapping,  view.width_bits, view.centred};

    const float size = std::bit_cast<float>(key.size_bits);
    const bool wrapping = key.wrapping;
    const float width = std::bit_cast<float>(key.width_bits);
    std::shared_ptr<const draw::text::Layout> layout;
    // The shaping layer takes only sizes a font can be set at; any other shows nothing.
    if (std::isfinite(size) && size > 0) {
        fonts_.tick();
        draw::text::Style style;
        // The order is the preference: the requested family first, then the two generic ones as
        // fallbacks.
        if (key.family) style.families.push_back(*key.family);
        style.families.emplace_back("system-ui");
        style.families.emplace_back("sans-serif");
        style.size = size;
        style.weight = key.bold ? 600 : 400;
        style.italic = key.italic;
        draw::text::TextInput input;
        input.text = key.text;
        input.spans = {draw::text::StyleSpan{key.text.size(), style}};
        // Without a wrapping width lines end only at the text's own breaks.
        input.width = wrapping && std::isfinite(width) && width >= 0
                          ? width
                          : std::numeric_limits<float>::infinity();
        if (key.centred) input.alignment = draw::text::Alignment::Middle;
        layout = std::make_shared<const draw::text::Layout>(shaper_->layout(fonts_, input));
    }
    // A label is made and cached even without a layout, so an unusable size is not handled anew on
    // every request.
    auto made =
        std::make_unique<Label>(std::move(layout), key.text, size, key.bold, key.italic, key.family,
                                wrapping ? std::optional<float>(width) : std::nullopt);
    made->generation_ = generation_;
    made->wrapping_ = wrapping;
    made->used_ = frame;
    // The count starts at 1, and the copy in the cache makes it 2. The key is moved only now,
    // after the label has copied its text and family.
    SharedLabel label = SharedLabel::adopt(made.release());
    cache_.insert_or_assign(std::move(key), Entry{label});
    return label;
}

void Texts::trim(std::uint64_t frame) {
    // At frame 10 a label last used in frame 9 stays and one from frame 8 goes. Adding on the left
    // avoids wrapping below zero at frame 0. Only the cache's handle is dropped, so a label held
    // elsewhere lives on.
    std::erase_if(cache_,
                  [frame](const auto& entry) { return entry.second.label->used() + 1 < frame; });
}

void Texts::preview_font(const draw::text::FontBytes& bytes, const std::string& family) {
    fonts_.register_file(bytes, family);
    // Cached labels were shaped without the new font. Holders of older ones can tell by the
    // generation, which labels made from here on carry.
    cache_.clear();
    ++generation_;
}

const std::optional<draw::render::text::FontBlob>& Texts::last_resort() {
    // The outer optional records that the lookup was done and the inner one its result, so a
    // missing font is not searched for again.
    if (!last_resort_) {
        const auto match = fonts_.match(".LastResort", 400, false);
        last_resort_.emplace();
        if (match && match->font) *last_resort_ = match->font->blob();
    }
    return *last_resort_;
}

}  // namespace ui::text
