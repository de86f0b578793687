#pragma once

// Toolkit text: one style per label, shaped once through the shared text layer and shared by
// reference. `Texts` owns the toolkit's font collection, the shaping state and the label cache,
// which serves a (text, size, weight, style, family) for as long as it is asked for every frame
// and one frame more.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "draw/render/text/glyphs.hpp"
#include "draw/text/font_system.hpp"
#include "draw/text/fonts.hpp"
#include "draw/text/layout.hpp"

namespace ui::text {

// Whether two texts are equal. Every frame compares each box's text with last frame's, and most
// are short: up to 16 bytes they are compared in two overlapping loads each, where a call to
// memcmp costs several times that.
inline bool same_text(std::string_view a, std::string_view b) {
    const std::size_t n = a.size();
    if (n != b.size()) return false;
    const char* x = a.data();
    const char* y = b.data();
    const auto word = [](const char* p, auto width) {
        decltype(width) v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    if (n > 16) return std::memcmp(x, y, n) == 0;
    if (n >= 8)
        return word(x, std::uint64_t{}) == word(y, std::uint64_t{}) &&
               word(x + n - 8, std::uint64_t{}) == word(y + n - 8, std::uint64_t{});
    if (n >= 4)
        return word(x, std::uint32_t{}) == word(y, std::uint32_t{}) &&
               word(x + n - 4, std::uint32_t{}) == word(y + n - 4, std::uint32_t{});
    // 1 to 3 bytes: the first, middle and last cover them all.
    return n == 0 || (x[0] == y[0] && x[n / 2] == y[n / 2] && x[n - 1] == y[n - 1]);
}

class Label final : public draw::render::text::Glyphs {
  public:
    // `width` replaces the longest line's width: a wrapped label is as wide as its room.
    Label(std::shared_ptr<const draw::text::Layout> layout, std::string text, float size, bool bold,
          bool italic, std::optional<std::string> family,
          std::optional<float> width = std::nullopt);

    // Null for a size no font can be set at: such a label shows nothing.
    const std::shared_ptr<const draw::text::Layout>& layout() const { return layout_; }
    const std::string& text() const { return text_; }
    float size() const { return size_; }
    bool bold() const { return bold_; }
    bool italic() const { return italic_; }
    const std::optional<std::string>& family() const { return family_; }
    float width() const { return width_; }  // the longest line
    float height() const { return height_; }
    // The cache's generation it was made in, and the last frame it was asked for.
    std::uint64_t generation() const { return generation_; }
    std::uint64_t used() const { return used_; }
    void touch(std::uint64_t frame) const { used_ = frame; }
    bool wrapping() const { return wrapping_; }

    // Line by line, with the label's top-left corner as the origin; runs carry no colour.
    void runs(const std::function<void(const draw::render::text::GlyphRun&)>& run) const override;
    // A label's runs never change once made.
    std::uint64_t stamp() const override { return stamp_; }

  private:
    std::shared_ptr<const draw::text::Layout> layout_;
    std::string text_;
    float size_ = 0;
    bool bold_ = false;
    bool italic_ = false;
    std::optional<std::string> family_;
    float width_ = 0;
    float height_ = 0;
    std::uint64_t generation_ = 0;
    bool wrapping_ = false;
    mutable std::uint64_t used_ = 0;
    std::uint64_t stamp_ = draw::render::text::next_stamp();
    // The handles sharing it; a copy of a label starts unshared.
    struct Count {
        mutable std::uint32_t n = 0;
        Count() = default;
        Count(const Count&) {}
        Count& operator=(const Count&) { return *this; }
    } refs_;

    friend class Texts;
    friend class SharedLabel;
};

// A label shared within the UI thread, counted without atomic operations: every box with text
// hands its label to painting each frame, and atomic counting cost four locked operations a
// label a frame. Labels never leave the UI thread.
class SharedLabel {
  public:
    SharedLabel() = default;
    SharedLabel(std::nullptr_t) {}
    SharedLabel(const SharedLabel& other) noexcept : label_(other.label_) {
        if (label_) ++label_->refs_.n;
    }
    SharedLabel(SharedLabel&& other) noexcept : label_(std::exchange(other.label_, nullptr)) {}
    SharedLabel& operator=(const SharedLabel& other) noexcept {
        if (other.label_) ++other.label_->refs_.n;
        release();
        label_ = other.label_;
        return *this;
    }
    SharedLabel& operator=(SharedLabel&& other) noexcept {
        if (this != &other) {
            release();
            label_ = std::exchange(other.label_, nullptr);
        }
        return *this;
    }
    ~SharedLabel() { release(); }

    // Takes the first handle on a label made with `new`.
    static SharedLabel adopt(const Label* made) {
        SharedLabel shared;
        shared.label_ = made;
        if (made) made->refs_.n = 1;
        return shared;
    }

    const Label* get() const { return label_; }
    const Label& operator*() const { return *label_; }
    const Label* operator->() const { return label_; }
    explicit operator bool() const { return label_ != nullptr; }
    std::uint32_t use_count() const { return label_ ? label_->refs_.n : 0; }
    friend bool operator==(const SharedLabel& a, const SharedLabel& b) {
        return a.label_ == b.label_;
    }
    friend bool operator==(const SharedLabel& a, std::nullptr_t) { return a.label_ == nullptr; }

  private:
    // The count is checked inline: a handle is dropped for every box with text every frame,
    // and almost never the last one.
    void release() {
        if (label_ && --label_->refs_.n == 0) destroy(label_);
    }
    [[gnu::noinline]] static void destroy(const Label* label);
    const Label* label_ = nullptr;
};

class Texts {
  public:
    explicit Texts(std::shared_ptr<const draw::text::FontSystem> system);
    ~Texts();
    Texts(Texts&&) noexcept;
    Texts& operator=(Texts&&) noexcept;

    // The label of the text in this style, from the cache when it was made before.
    SharedLabel styled(std::string_view text, float size, bool bold, bool italic,
                       const std::optional<std::string>& family, std::uint64_t frame);
    // The label's text broken into lines at `width` (centred lines with `centred`), as wide as
    // `width`; cached like the labels it comes from.
    SharedLabel wrapped(const Label& label, float width, bool centred, std::uint64_t frame);
    // Forgets labels asked for in neither this frame nor the previous one.
    void trim(std::uint64_t frame);
    // Registers a font file's faces under `family` and lays every label out again.
    void preview_font(const draw::text::FontBytes& bytes, const std::string& family);
    // The bytes of the last-resort font when the collection has one, looked up once.
    const std::optional<draw::render::text::FontBlob>& last_resort();

    std::size_t cached() const { return cache_.size(); }
    // Grows whenever the cache is emptied: a label of an older generation is stale.
    std::uint64_t generation() const { return generation_; }
    draw::text::FontCollection& fonts() { return fonts_; }

  private:
    struct Key {
        std::string text;
        std::uint32_t size_bits = 0;  // bit for bit: 13 and 13.000001 are two labels
        bool bold = false;
        bool italic = false;
        std::optional<std::string> family;
        bool wrapping = false;
        std::uint32_t width_bits = 0;  // the wrapping width
        bool centred = false;
        friend bool operator==(const Key&, const Key&) = default;
    };
    // A key looked up without copying its text: labels are asked for every frame.
    struct KeyView {
        std::string_view text;
        std::uint32_t size_bits = 0;
        bool bold = false;
        bool italic = false;
        const std::optional<std::string>* family = nullptr;
        bool wrapping = false;
        std::uint32_t width_bits = 0;
        bool centred = false;
    };
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(const Key& key) const noexcept;
        std::size_t operator()(const KeyView& key) const noexcept;
    };
    struct KeyEqual {
        using is_transparent = void;
        bool operator()(const Key& a, const Key& b) const { return a == b; }
        bool operator()(const KeyView& a, const Key& b) const;
        bool operator()(const Key& a, const KeyView& b) const { return (*this)(b, a); }
    };
    struct Entry {
        SharedLabel label;  // its last use is the label's own
    };

    draw::text::FontCollection fonts_;
    std::unique_ptr<draw::text::Shaper> shaper_;
    SharedLabel shape(const KeyView& key, std::uint64_t frame);

    std::unordered_map<Key, Entry, KeyHash, KeyEqual> cache_;
    std::uint64_t generation_ = 0;
    std::optional<std::optional<draw::render::text::FontBlob>> last_resort_;
};

}  // namespace ui::text
