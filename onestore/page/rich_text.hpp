#pragma once

// The rich text of stored rich-text objects as the page reader resolves it, and the handed-down
// formats it is layered over. One page names a handful of styles and repeats them in every
// paragraph and run, so a style over a context is layered once and each run's text is a slice of
// the stored text, resolved in one pass.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory_resource>
#include <optional>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/document/format.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/page/id_table.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::page {

// Formats handed down through one read, each a layer over a format made before; a layer that sets
// nothing gives back the format under it.
class Layers {
  public:
    using Id = std::uint32_t;

    // Scratch of a read comes from its arena.
    explicit Layers(std::pmr::memory_resource* memory = std::pmr::get_default_resource());
    ~Layers();
    Layers(const Layers&) = delete;
    Layers& operator=(const Layers&) = delete;

    // `format` must live as long as the table.
    Id root(const document::Format& format);
    // `layer` over `under`, as `Format::inherit` makes it; `under` itself when the layer sets
    // nothing. Each call makes a format of its own: callers remember what they ask for again.
    Id over(const document::Format& layer, Id under);

    const document::Format& operator[](Id id) const { return *entries_[id].format; }
    // The format `id` as the page keeps it: every paragraph and span of the one format shares
    // one copy of it.
    const SharedFormat& shared(Id id) {
        Entry& entry = entries_[id];
        if (!entry.shared.held()) entry.shared = *entry.format;
        return entry.shared;
    }
    // Compares as the formats do: a format that holds a NaN equals nothing, not even itself.
    bool equal(Id a, Id b);

  private:
    enum class Equal : std::uint8_t { Unknown, Yes, No };
    struct Entry {
        const document::Format* format;
        // Whether it equals itself, once asked.
        Equal reflexive;
        // Made when a paragraph or span first takes it.
        SharedFormat shared;
    };
    struct Key {
        std::uint64_t first;
        std::uint64_t second;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    Id make(const document::Format& layer, Id under);

    std::pmr::vector<Entry> entries_;
    // What `over` made, each in a place of its own that does not move.
    std::pmr::vector<document::Format*> made_;
    // Pairs of formats compared before.
    FlatTable<Key, bool, KeyHash> compared_;
};

// Reads rich-text objects of one revision. Styles looked up once stay found for the next run.
class RichTextReader {
  public:
    explicit RichTextReader(const document::Revision& revision,
                            std::pmr::memory_resource* memory = std::pmr::get_default_resource());

    Layers& layers() { return layers_; }

    // The element `id` names, looked up once per reader; null when there is none.
    const document::Element* find(const revisions::ExGuid& id);
    // Where a style is asked for; each place remembers its last answer, since paragraphs in a row
    // mostly repeat the styles of the one before at each place.
    enum class Site : std::uint8_t { Paragraph, Text, Run };

    // The format of the style `style` over `under`; none when `style` names no style element.
    std::optional<Layers::Id> styled(const revisions::ExGuid& style, Layers::Id under,
                                     Site site = Site::Paragraph) {
        const Last& last = last_[static_cast<std::size_t>(site)];
        if (last.known && last.key.under == under && last.key.style == style) return last.layered;
        return look_up(style, under, site);
    }

    // Sets `out` (an empty paragraph) to the rich text of the rich-text element `element`
    // (identity `id`): the runs that `Revision::text_runs` resolves, each run's format layered
    // over `under`, as `Paragraph::from_runs` joins them; without runs, the empty text in the
    // element's own format over its style and `under`. Refuses what `text_runs` refuses, with its
    // error, and then `out` may hold part of the text.
    [[nodiscard]] std::expected<void, store::Error> read(const revisions::ExGuid& id,
                                                         const document::Element& element,
                                                         Layers::Id under, text::Paragraph& out);

  private:
    struct PendingSpan {
        std::uint64_t end;
        Layers::Id format;
    };
    struct Styled {
        revisions::ExGuid style;
        Layers::Id under = 0;
        friend bool operator==(const Styled&, const Styled&) = default;
    };
    struct StyledHash {
        std::size_t operator()(const Styled& key) const noexcept;
    };

    // `styled` past the last answer at `site`.
    std::optional<Layers::Id> look_up(const revisions::ExGuid& style, Layers::Id under, Site site);
    // The format of the element's text before its runs' own styles; none when its paragraph
    // style is not a style.
    std::optional<Layers::Id> base(const document::Element& element, Layers::Id under);
    // The text in one pass over the runs; false, with `out` untouched, when a run carries data
    // that may describe an equation object, or when `text_runs` would refuse the runs.
    bool quick(const document::Element& element, Layers::Id under, text::Paragraph& out);
    // Through `text_runs`: for equation objects, and for its errors.
    [[nodiscard]] std::expected<text::Paragraph, store::Error> resolved(
        const revisions::ExGuid& id, const document::Element& element, Layers::Id under);
    // One run's span, joined as `Paragraph::from_runs` joins runs.
    void add_span(std::size_t begin, std::size_t end, Layers::Id format);

    const document::Revision& revision_;
    Layers layers_;
    FlatTable<revisions::ExGuid, const document::Element*, revisions::ExGuidHash> found_;
    // A style over a format, by the style's identity; a name that is no style is not kept.
    FlatTable<Styled, Layers::Id, StyledHash> styled_;
    struct Last {
        Styled key;
        Layers::Id layered = 0;
        bool known = false;
    };
    // The last answer of `styled` at each site.
    std::array<Last, 3> last_{};
    std::pmr::vector<PendingSpan> spans_;
};

}  // namespace onestore::page
