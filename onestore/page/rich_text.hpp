#pragma once

// The rich text of stored rich-text objects as the page reader resolves it, and the handed-down
// formats it is layered over. One page names a handful of styles and repeats them in every
// paragraph and run, so a style over a context is layered once and each run's text is a slice of
// the stored text, resolved in one pass.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <unordered_map>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/document/format.hpp"
#include "onestore/page/id_table.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/revisions/exguid.hpp"
#include "onestore/store/error.hpp"

namespace onestore::page {

// Formats handed down through one read, each made once: a layer over a format made before. The
// same layer over the same format is one entry however often it is asked for, and a layer that
// sets nothing gives back the format under it.
class Layers {
  public:
    using Id = std::uint32_t;

    // `format` must live as long as the table.
    Id root(const document::Format& format);
    // `layer` over `under`, as `Format::inherit` makes it; `layer` must live as long as the table
    // (elements' formats do), since it is remembered by its address.
    Id over(const document::Format& layer, Id under);

    const document::Format& operator[](Id id) const { return *formats_[id]; }
    // Compares as the formats do: a format that holds a NaN equals nothing, not even itself.
    bool equal(Id a, Id b) const;

  private:
    struct Key {
        const document::Format* layer;
        Id under;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    std::vector<const document::Format*> formats_;
    // Whether each format equals itself.
    std::vector<bool> reflexive_;
    // What `over` made; a deque keeps them in place as it grows.
    std::deque<document::Format> made_;
    std::unordered_map<Key, Id, KeyHash> made_from_;
};

// Reads rich-text objects of one revision. Styles looked up once stay found for the next run.
class RichTextReader {
  public:
    explicit RichTextReader(const document::Revision& revision) : revision_(revision) {}

    Layers& layers() { return layers_; }

    // The element `id` names, looked up once per reader; null when there is none.
    const document::Element* find(const revisions::ExGuid& id);

    // The rich text of the rich-text element `element` (identity `id`): the runs that
    // `Revision::text_runs` resolves, each run's format layered over `under`, as
    // `Paragraph::from_runs` joins them; without runs, the empty text in the element's own
    // format over its style and `under`. Refuses what `text_runs` refuses, with its error.
    std::expected<text::Paragraph, store::Error> read(const revisions::ExGuid& id,
                                                      const document::Element& element,
                                                      Layers::Id under);

  private:
    struct PendingSpan {
        std::uint64_t end;
        Layers::Id format;
    };

    // The format of the element's text before its runs' own styles; none when its paragraph
    // style is not a style.
    std::optional<Layers::Id> base(const document::Element& element, Layers::Id under);
    // The text in one pass over the runs; none when a run carries data that may describe an
    // equation object, or when `text_runs` would refuse the runs.
    std::optional<text::Paragraph> quick(const document::Element& element, Layers::Id under);
    // Through `text_runs`: for equation objects, and for its errors.
    std::expected<text::Paragraph, store::Error> resolved(const revisions::ExGuid& id,
                                                          const document::Element& element,
                                                          Layers::Id under);
    // One run's span, joined as `Paragraph::from_runs` joins runs.
    void add_span(std::size_t begin, std::size_t end, Layers::Id format);

    const document::Revision& revision_;
    Layers layers_;
    IdTable<const document::Element*> found_;
    std::vector<PendingSpan> spans_;
};

}  // namespace onestore::page
