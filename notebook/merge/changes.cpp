// Text change sets: a longest common subsequence over the characters with their formats, after
// the common prefix and suffix are trimmed, read back as the replaced ranges of the old text.

#include "notebook/merge/changes.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "base/unicode/unicode.hpp"

namespace notebook::merge {

namespace page = onestore::page;
using onestore::document::Format;

namespace {

// Past this many cells (16 MB of 32-bit entries) the middles are not matched.
constexpr std::uint64_t MAX_CELLS = 4'000'000;

// Calls `each(character, span)` for every character of `text` in order, `span` being the index
// of the span it lies in, or the span count when the spans ended before it.
template <class Each>
void walk(const page::text::Paragraph& text, Each&& each) {
    const std::string_view bytes = text.text;
    std::size_t span = 0;
    std::size_t at = 0;
    while (at < bytes.size()) {
        while (span < text.spans.size() && text.spans[span].end <= at) ++span;
        const char32_t character = base::unicode::decode_utf8(bytes, at);
        each(character, span);
    }
}

// A unit reduced to what its equality needs: the character and a number per class of equal
// formats, so that the matching compares two words where it would compare two whole formats.
struct Key {
    char32_t character = 0;
    std::uint32_t format = 0;
    std::uint32_t width() const { return character >= 0x10000 ? 2 : 1; }
    friend bool operator==(const Key&, const Key&) = default;
};

// Numbers formats by equality across both texts. A format that is unequal to itself (a NaN in a
// number) gets a number of its own at every character, as it equals nothing.
class Classes {
  public:
    Classes() { formats_.push_back(&DEFAULT); }

    std::vector<Key> keys(const page::text::Paragraph& text) {
        // The class of each span, or none for a span whose format equals nothing.
        std::vector<std::optional<std::uint32_t>> spans;
        spans.reserve(text.spans.size());
        for (const auto& span : text.spans) spans.push_back(class_of(*span.format));
        std::vector<Key> out;
        out.reserve(text.text.size());
        walk(text, [&](char32_t character, std::size_t span) {
            if (span >= spans.size()) {
                out.push_back(Key{character, 0});
            } else if (spans[span]) {
                out.push_back(Key{character, *spans[span]});
            } else {
                out.push_back(Key{character, fresh()});
            }
        });
        return out;
    }

  private:
    std::optional<std::uint32_t> class_of(const Format& format) {
        if (!(format == format)) return std::nullopt;
        for (std::size_t i = 0; i < formats_.size(); ++i) {
            if (formats_[i] != nullptr && *formats_[i] == format) {
                return static_cast<std::uint32_t>(i);
            }
        }
        formats_.push_back(&format);
        return static_cast<std::uint32_t>(formats_.size() - 1);
    }
    // A number that no other character has.
    std::uint32_t fresh() {
        formats_.push_back(nullptr);
        return static_cast<std::uint32_t>(formats_.size() - 1);
    }

    static inline const Format DEFAULT{};
    // Views into the two texts, which outlive this; null for a number given out alone.
    std::vector<const Format*> formats_;
};

std::uint64_t width_of(std::span<const Key> keys) {
    std::uint64_t sum = 0;
    for (const auto& key : keys) sum += key.width();
    return sum;
}

// The matched pairs of a longest common subsequence of `a` and `b`; none when the table would
// pass its bound or cannot be allocated, so that the middles become one region.
std::vector<std::pair<std::size_t, std::size_t>> matched(std::span<const Key> a,
                                                         std::span<const Key> b) {
    const std::size_t u = a.size();
    const std::size_t w = b.size();
    std::uint64_t product = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(u), static_cast<std::uint64_t>(w),
                               &product) ||
        product > MAX_CELLS) {
        return {};
    }
    const std::size_t stride = w + 1;
    std::vector<std::uint32_t> table;
    try {
        table.assign((u + 1) * stride, 0);
    } catch (const std::bad_alloc&) {
        return {};
    }
    const auto at = [&](std::size_t x, std::size_t y) -> std::uint32_t& {
        return table[x * stride + y];
    };
    for (std::size_t x = u; x-- > 0;) {
        for (std::size_t y = w; y-- > 0;) {
            at(x, y) = a[x] == b[y] ? at(x + 1, y + 1) + 1 : std::max(at(x + 1, y), at(x, y + 1));
        }
    }
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::size_t j = 0;
    std::size_t k = 0;
    while (j < u && k < w) {
        if (a[j] == b[k]) {
            pairs.emplace_back(j, k);
            ++j;
            ++k;
        } else if (at(j + 1, k) < at(j, k + 1)) {
            ++k;
        } else {
            // On a tie the old side moves on.
            ++j;
        }
    }
    return pairs;
}

}  // namespace

std::vector<Unit> units(const page::text::Paragraph& text) {
    static const Format DEFAULT{};
    std::vector<Unit> out;
    out.reserve(text.text.size());
    walk(text, [&](char32_t character, std::size_t span) {
        out.push_back(
            Unit{character, span < text.spans.size() ? *text.spans[span].format : DEFAULT});
    });
    return out;
}

Changes Changes::between(const page::TextObject& old, const page::TextObject& new_) {
    return between(old.text, new_.text);
}

Changes Changes::between(const page::text::Paragraph& old, const page::text::Paragraph& new_) {
    Classes classes;
    const std::vector<Key> a = classes.keys(old);
    const std::vector<Key> b = classes.keys(new_);

    const std::size_t shorter = std::min(a.size(), b.size());
    std::size_t prefix = 0;
    while (prefix < shorter && a[prefix] == b[prefix]) ++prefix;
    std::size_t suffix = 0;
    while (suffix < shorter - prefix && a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix]) {
        ++suffix;
    }
    const std::span<const Key> left(a.data() + prefix, a.size() - prefix - suffix);
    const std::span<const Key> right(b.data() + prefix, b.size() - prefix - suffix);

    auto pairs = matched(left, right);
    // The closing mark.
    pairs.emplace_back(left.size(), right.size());

    Changes changes;
    std::uint64_t pos = width_of(std::span<const Key>(a.data(), prefix));
    std::size_t g = 0;
    std::size_t h = 0;
    for (const auto& [k, l] : pairs) {
        if (k != g || l != h) {
            const std::uint64_t removed = width_of(left.subspan(g, k - g));
            const std::uint64_t added = width_of(right.subspan(h, l - h));
            changes.regions.push_back(
                Region{static_cast<std::int64_t>(added) - static_cast<std::int64_t>(removed),
                       static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(pos + removed)});
            pos += removed;
        }
        if (k < left.size()) pos += left[k].width();
        g = k + 1;
        h = l + 1;
    }
    return changes;
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> Changes::map(std::uint32_t start,
                                                                    std::uint32_t end) const {
    std::int64_t sum = 0;
    for (const auto& region : regions) {
        if (start == end) {
            if (region.start > end) break;
            // A caret inside a replaced range or at either edge of it.
            if (region.end >= start) return std::nullopt;
        } else {
            if (region.start >= end) break;
            // Ranges that only touch do not overlap.
            if (start < region.end) return std::nullopt;
        }
        sum += region.delta;
    }
    const std::int64_t mapped_start = static_cast<std::int64_t>(start) + sum;
    const std::int64_t mapped_end = static_cast<std::int64_t>(end) + sum;
    constexpr std::int64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
    if (mapped_start < 0 || mapped_end < 0 || mapped_start > LIMIT || mapped_end > LIMIT) {
        return std::nullopt;
    }
    return std::pair{static_cast<std::uint32_t>(mapped_start),
                     static_cast<std::uint32_t>(mapped_end)};
}

// The rebase cuts only where no region straddles `at`, so no offset here goes below zero.
Changes Changes::split(std::uint32_t at) {
    Changes later;
    std::vector<Region> kept;
    for (const auto& region : regions) {
        if (region.end > at) {
            later.regions.push_back(Region{region.delta, region.start - at, region.end - at});
        } else {
            kept.push_back(region);
        }
    }
    regions = std::move(kept);
    return later;
}

}  // namespace notebook::merge
