#include "onestore/page/rich_text.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "onestore/invariant/invariant.hpp"

namespace onestore::page {

namespace {

using document::Element;
using document::Format;
using document::Kind;

const Format EMPTY_FORMAT{};

// Bytes and UTF-16 code units of the character `lead` starts, counted as the run resolver counts
// them: a stray byte is one character.
std::pair<std::size_t, std::uint32_t> character(unsigned char lead) {
    if (lead >= 0xF0) return {4, 2};
    if (lead >= 0xE0) return {3, 1};
    if (lead >= 0xC0) return {2, 1};
    return {1, 1};
}

// Moves `at` and `units` over the characters of `text` up to UTF-16 offset `end`; false where the
// run resolver refuses: the text ends first, the count passes 32 bits or `end` splits a character.
bool advance(std::string_view text, std::size_t& at, std::uint32_t& units, std::uint32_t end) {
    while (units < end) {
        if (at >= text.size()) return false;
        const auto lead = static_cast<unsigned char>(text[at]);
        if (lead < 0x80) {
            // Below `end`, so one more unit always fits.
            ++at;
            ++units;
            continue;
        }
        const auto [size, width] = character(lead);
        if (units > std::numeric_limits<std::uint32_t>::max() - width) return false;
        units += width;
        at = std::min(at + size, text.size());
    }
    return units == end;
}

}  // namespace

std::size_t Layers::KeyHash::operator()(const Key& key) const noexcept {
    const auto address = reinterpret_cast<std::uintptr_t>(key.layer);
    return std::hash<std::uint64_t>{}((std::uint64_t{address} * 0x9E3779B97F4A7C15ull) ^ key.under);
}

Layers::Id Layers::root(const Format& format) {
    formats_.push_back(&format);
    reflexive_.push_back(format == format);
    return static_cast<Id>(formats_.size() - 1);
}

Layers::Id Layers::over(const Format& layer, Id under) {
    if (layer == EMPTY_FORMAT) return under;
    const auto [found, added] = made_from_.try_emplace(Key{&layer, under}, 0);
    if (added) {
        made_.push_back(layer.inherit(*formats_[under]));
        found->second = root(made_.back());
    }
    return found->second;
}

bool Layers::equal(Id a, Id b) const {
    if (a == b) return reflexive_[a];
    return *formats_[a] == *formats_[b];
}

const Element* RichTextReader::find(const revisions::ExGuid& id) {
    if (const auto* known = found_.find(id)) return *known;
    const auto found = revision_.elements.find(id);
    if (found == revision_.elements.end()) return nullptr;
    return *found_.try_emplace(id, &found->second).first;
}

std::expected<text::Paragraph, store::Error> RichTextReader::read(const revisions::ExGuid& id,
                                                                  const Element& element,
                                                                  Layers::Id under) {
    if (auto text = quick(element, under)) return std::move(*text);
    return resolved(id, element, under);
}

std::optional<Layers::Id> RichTextReader::base(const Element& element, Layers::Id under) {
    const auto* rich = element.kind.get<Kind::RichText>();
    quillmere_invariant(rich != nullptr, "rich text is read from a rich-text element");
    Layers::Id format = under;
    if (rich->paragraph_style) {
        const Element* style = find(*rich->paragraph_style);
        if (style == nullptr || !style->kind.is<Kind::Style>()) return std::nullopt;
        format = layers_.over(style->format, format);
    }
    return layers_.over(element.format, format);
}

std::optional<text::Paragraph> RichTextReader::quick(const Element& element, Layers::Id under) {
    const auto base_format = base(element, under);
    if (!base_format) return std::nullopt;
    const auto& rich = *element.kind.get<Kind::RichText>();
    const std::string_view text = rich.text;
    spans_.clear();
    std::uint32_t units = 0;
    std::size_t at = 0;
    for (const auto& run : rich.runs) {
        if (run.start != units || run.end < run.start) return std::nullopt;
        if (run.extra_set && *run.extra_set < element.extra.size()) return std::nullopt;
        const std::size_t begin = at;
        if (!advance(text, at, units, run.end)) return std::nullopt;
        Layers::Id format = *base_format;
        if (run.format) {
            const Element* style = find(*run.format);
            if (style == nullptr || !style->kind.is<Kind::Style>()) return std::nullopt;
            format = layers_.over(style->format, format);
        }
        add_span(begin, at, format);
    }
    if (at != text.size()) return std::nullopt;
    // Without runs the text is empty and its one span has the format typed text takes.
    if (spans_.empty()) spans_.push_back(PendingSpan{0, *base_format});

    text::Paragraph out;
    out.text = text;
    out.spans.reserve(spans_.size());
    for (const PendingSpan& span : spans_) {
        out.spans.push_back(text::Span{span.end, layers_[span.format]});
    }
    return out;
}

void RichTextReader::add_span(std::size_t begin, std::size_t end, Layers::Id format) {
    if (spans_.empty()) {
        spans_.push_back(PendingSpan{end, format});
    } else if (layers_.equal(format, spans_.back().format)) {
        spans_.back().end = end;
    } else if (begin == end && end != 0) {
        // An empty run leaves no span once text has arrived.
    } else if (spans_.back().end == 0) {
        // While the text is empty the latest format wins.
        spans_.clear();
        spans_.push_back(PendingSpan{end, format});
    } else {
        spans_.push_back(PendingSpan{end, format});
    }
}

std::expected<text::Paragraph, store::Error> RichTextReader::resolved(const revisions::ExGuid& id,
                                                                      const Element& element,
                                                                      Layers::Id under) {
    auto runs = revision_.text_runs(id);
    if (!runs) return std::unexpected(runs.error());
    if (runs->empty()) {
        const auto base_format = base(element, under);
        quillmere_invariant(base_format.has_value(),
                            "the run resolver refuses a paragraph style that is not a style");
        return text::Paragraph::create(std::string{}, layers_[*base_format]);
    }
    const Format& inherited = layers_[under];
    std::vector<text::Run> pieces;
    pieces.reserve(runs->size());
    for (const auto& run : *runs) {
        pieces.push_back(text::Run{std::string(run.text), run.format.inherit(inherited)});
    }
    return text::Paragraph::from_runs(std::move(pieces));
}

}  // namespace onestore::page
