/*
 * Resolves stored rich text into paragraphs by layering formats. RichTextReader::read first tries
 * `quick`, which walks the runs once, turns their UTF-16 offsets into byte offsets and gathers
 * spans of equal format; where that gives up, `resolved` starts again through the revision's own
 * run resolver and brings back its error if it refuses. Layers owns the formats made on the way
 * and names them by ids, which lets the caches and comparisons work on small integers. The output
 * is filled just once the whole text has passed.
 */
#include "onestore/page/rich_text.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"

namespace onestore::page {

namespace {

using document::Element;
using document::Format;
using document::Kind;

// True when `format` sets nothing. Flattened, the comparison with a fresh format comes down to
// looking whether each member is there.
[[gnu::flatten]] bool sets_nothing(const Format& format) {
    return format == Format{};
}

// Bytes and UTF-16 code units of the character `lead` starts, counted as the run resolver counts
// them: a stray byte is one character.
std::pair<std::size_t, std::uint32_t> character(unsigned char lead) {
    if (lead >= 0xF0) return {4, 2};
    if (lead >= 0xE0) return {3, 1};
    if (lead >= 0xC0) return {2, 1};
    return {1, 1};
}

// Moves `at` and `units` over the ASCII characters ahead, one byte and one unit each, as far as
// `end` lets them: 32 bytes at a time while they last, then 8.
void skip_ascii(std::string_view text, std::size_t& at, std::uint32_t& units, std::uint32_t end) {
    constexpr std::uint64_t HIGH_BITS = 0x8080808080808080ull;
    const char* const from = text.data() + at;
    // `end` must not be below `units`, or the unsigned difference would wrap; `quick` checks this
    // before it calls `advance`. With 45 ASCII characters left, the loops take 32 and then 8,
    // leaving 5 to the caller's loop.
    const std::size_t room = std::min<std::size_t>(end - units, text.size() - at);
    std::size_t ascii = 0;
    while (room - ascii >= 32) {
        std::uint64_t words[4];
        std::memcpy(words, from + ascii, sizeof words);
        if (((words[0] | words[1] | words[2] | words[3]) & HIGH_BITS) != 0) break;
        ascii += 32;
    }
    while (room - ascii >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, from + ascii, sizeof word);
        if ((word & HIGH_BITS) != 0) break;
        ascii += 8;
    }
    at += ascii;
    units += static_cast<std::uint32_t>(ascii);
}

// Moves `at` and `units` over the characters of `text` up to UTF-16 offset `end`; false where the
// run resolver refuses: the text ends first, the count passes 32 bits or `end` splits a character.
bool advance(std::string_view text, std::size_t& at, std::uint32_t& units, std::uint32_t end) {
    skip_ascii(text, at, units, end);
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
        // Only a two-unit character can trip this: at 0xFFFFFFFE it would wrap `units` to 0 and
        // the loop would run on.
        if (units > std::numeric_limits<std::uint32_t>::max() - width) return false;
        units += width;
        // A character cut short by the end of the text counts its full units, but `at` stops at
        // the end so that later offsets stay inside.
        at = std::min(at + size, text.size());
    }
    // An `end` of 1 before a four-byte character leaves `units` at 2, which is how a split is
    // noticed.
    return units == end;
}

}  // namespace

std::size_t Layers::KeyHash::operator()(const Key& key) const noexcept {
    std::uint64_t h = key.first * 0x9E3779B97F4A7C15ull;
    h ^= key.second * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return static_cast<std::size_t>(h);
}

// A page layers a few dozen formats; room for some up front spares growing.
constexpr std::size_t EXPECTED_FORMATS = 32;

Layers::Layers(std::pmr::memory_resource* memory)
    : entries_(memory), made_(memory), compared_(memory) {
    entries_.reserve(EXPECTED_FORMATS);
    made_.reserve(EXPECTED_FORMATS);
    compared_.reserve(EXPECTED_FORMATS);
}

Layers::~Layers() {
    std::pmr::polymorphic_allocator<Format> allocator(made_.get_allocator());
    // Only formats made here are deleted; those handed to `root` belong to the caller. Over an
    // arena, giving memory back may do nothing, but the destructors must still run for what the
    // formats own.
    for (Format* made : made_) allocator.delete_object(made);
}

Layers::Id Layers::root(const Format& format) {
    // The id is the entry's index, so it stays good while the vector grows, which a reference to
    // the entry would not.
    entries_.push_back(Entry{&format, Equal::Unknown, {}});
    return static_cast<Id>(entries_.size() - 1);
}

Layers::Id Layers::make(const Format& layer, Id under) {
    // Room comes first so that the push_back below cannot throw and leave a finished format that
    // nothing deletes.
    made_.reserve(made_.size() + 1);
    std::pmr::polymorphic_allocator<Format> allocator(made_.get_allocator());
    Format* made = allocator.allocate(1);
    // Made where it stays, without a move.
    ::new (static_cast<void*>(made)) Format(layer.inherit((*this)[under]));
    made_.push_back(made);
    return root(*made);
}

Layers::Id Layers::over(const Format& layer, Id under) {
    return sets_nothing(layer) ? under : make(layer, under);
}

bool Layers::equal(Id a, Id b) {
    if (a == b) {
        Equal& reflexive = entries_[a].reflexive;
        if (reflexive == Equal::Unknown) {
            reflexive = (*this)[a] == (*this)[a] ? Equal::Yes : Equal::No;
        }
        return reflexive == Equal::Yes;
    }
    // Two ids can hold equal formats, since each `make` gives a new one. The smaller id goes first
    // so that (7, 3) and (3, 7) share one stored answer.
    const Key key{std::min(a, b), std::max(a, b)};
    if (const bool* known = compared_.find(key)) return *known;
    const bool same = (*this)[a] == (*this)[b];
    compared_.try_emplace(key, same);
    return same;
}

std::size_t RichTextReader::StyledHash::operator()(const Styled& key) const noexcept {
    return revisions::ExGuidHash{}(key.style) ^ (std::size_t{key.under} * 0x9E3779B97F4A7C15ull);
}

RichTextReader::RichTextReader(const document::Revision& revision,
                               std::pmr::memory_resource* memory)
    : revision_(revision), layers_(memory), found_(memory), styled_(memory), spans_(memory) {
    found_.reserve(EXPECTED_FORMATS);
    styled_.reserve(EXPECTED_FORMATS);
    spans_.reserve(EXPECTED_FORMATS);
}

std::optional<Layers::Id> RichTextReader::look_up(const revisions::ExGuid& style, Layers::Id under,
                                                  Site site) {
    const Styled key{style, under};
    Last& last = last_[static_cast<std::size_t>(site)];
    Layers::Id id = 0;
    if (const Layers::Id* known = styled_.find(key)) {
        id = *known;
    } else {
        const Element* found = find(style);
        // A failure leaves the site's last answer as it was, and the same bad name goes through
        // this lookup again each time.
        if (found == nullptr || !found->kind.is<Kind::Style>()) return std::nullopt;
        id = layers_.over(*found->format, under);
        styled_.try_emplace(key, id);
    }
    last = Last{key, id, true};
    return id;
}

const Element* RichTextReader::find(const revisions::ExGuid& id) {
    if (const auto* known = found_.find(id)) return *known;
    const auto found = revision_.elements.find(id);
    if (found == revision_.elements.end()) return nullptr;
    return *found_.try_emplace(id, &found->second).first;
}

std::expected<void, store::Error> RichTextReader::read(const revisions::ExGuid& id,
                                                       const Element& element, Layers::Id under,
                                                       text::Paragraph& out) {
    if (quick(element, under, out)) return {};
    ASSIGN_OR_RETURN(auto text, resolved(id, element, under));
    out = std::move(text);
    return {};
}

std::optional<Layers::Id> RichTextReader::base(const Element& element, Layers::Id under) {
    const auto* rich = element.kind.get<Kind::RichText>();
    quillmere_invariant(rich != nullptr, "rich text is read from a rich-text element");
    Layers::Id format = under;
    if (rich->paragraph_style) {
        const auto style = styled(*rich->paragraph_style, format, Site::Text);
        if (!style) return std::nullopt;
        format = *style;
    }
    return layers_.over(*element.format, format);
}

bool RichTextReader::quick(const Element& element, Layers::Id under, text::Paragraph& out) {
    const auto base_format = base(element, under);
    if (!base_format) return false;
    const auto& rich = *element.kind.get<Kind::RichText>();
    const std::string_view text = rich.text;
    spans_.clear();
    std::uint32_t units = 0;
    std::size_t at = 0;
    for (const auto& run : rich.runs) {
        // Runs must follow on from each other without gaps, starting at 0. For a text of `a`, `é`
        // and a four-byte emoji (7 bytes, 4 units), runs 0 to 2 and 2 to 4 end at bytes 3 and 7; a
        // run ending at 3 would split the emoji and is refused.
        if (run.start != units || run.end < run.start) return false;
        if (run.extra_set && *run.extra_set < element.extra.size()) return false;
        const std::size_t begin = at;
        if (!advance(text, at, units, run.end)) return false;
        // Each run starts from the paragraph's base format, so nothing carries over from the run
        // before.
        Layers::Id format = *base_format;
        if (run.format) {
            const auto style = styled(*run.format, format, Site::Run);
            if (!style) return false;
            format = *style;
        }
        add_span(begin, at, format);
    }
    // Text left over after the last run, including any text when there are no runs, goes to
    // `resolved`.
    if (at != text.size()) return false;
    // Without runs the text is empty and its one span has the format typed text takes.
    if (spans_.empty()) spans_.push_back(PendingSpan{0, *base_format});

    out.text = text;
    out.spans.reserve(spans_.size());
    for (const PendingSpan& span : spans_) {
        out.spans.emplace_back(span.end, layers_.shared(span.format));
    }
    return true;
}

// Takes byte offsets. Bold 0 to 0, plain 0 to 5, plain 5 to 5, bold 5 to 9 gives plain to 5 and
// bold to 9: the first plain run replaces the empty bold one, and the empty plain run joins its
// neighbour. A format holding a NaN never joins, even with itself.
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
    ASSIGN_OR_RETURN(auto runs, revision_.text_runs(id));
    if (runs.empty()) {
        const auto base_format = base(element, under);
        quillmere_invariant(base_format.has_value(),
                            "the run resolver refuses a paragraph style that is not a style");
        return text::Paragraph::create(std::string{}, layers_[*base_format]);
    }
    const Format& inherited = layers_[under];
    std::vector<text::Run> pieces;
    pieces.reserve(runs.size());
    for (const auto& run : runs) {
        // The run's format is layered straight over `under`: no style is looked up here, unlike in
        // `quick`.
        pieces.push_back(text::Run{std::string(run.text), run.format.inherit(inherited)});
    }
    return text::Paragraph::from_runs(std::move(pieces));
}

}  // namespace onestore::page
