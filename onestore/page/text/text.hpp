#pragma once

// Rich text of the page model: UTF-8 text with runs and spans at UTF-16 offsets, and the
// replacements and projections that editing works through.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "onestore/document/format.hpp"
#include "onestore/page/text/inline_vector.hpp"
#include "onestore/page/text/shared_box.hpp"

namespace onestore::page {

// A format shared by the paragraphs and spans that carry the same one; written through edit().
using SharedFormat = SharedBox<document::Format>;

}  // namespace onestore::page

// Rich text of one paragraph. The store and every editing layer count characters in UTF-16 code
// units; the text itself is UTF-8, so offsets are converted at this interface.
namespace onestore::page::text {

// The error of rich-text edits, shared by the identity generator and the editor's text documents.
struct EditError {
    enum class Kind { InvalidRange, TextTooLong, InvalidStructure, UnsupportedContent, Identity };

    Kind kind = Kind::InvalidRange;

    // The fixed sentence shown to the user.
    std::string_view message() const;
    // The variant name ("InvalidRange").
    std::string_view debug() const;

    friend bool operator==(const EditError&, const EditError&) = default;
};

std::ostream& operator<<(std::ostream& out, const EditError& error);

// Formats `[start, end)` of the text, where start is the previous span's end (0 for the first).
// Ends are byte offsets into the UTF-8 text, never UTF-16 offsets.
struct Span {
    std::uint64_t end = 0;
    SharedFormat format;

    // Span { end: 2, format: Format { ... } }
    std::string debug() const;

    friend bool operator==(const Span&, const Span&) = default;
};

// One piece of text with its format, the input of `Paragraph::from_runs`.
struct Run {
    std::string text;
    document::Format format;

    friend bool operator==(const Run&, const Run&) = default;
};

struct TextReplacement;
struct TextProjection;

// UTF-16 length of UTF-8 text, counted over bytes without decoding.
std::uint64_t utf16_length(std::string_view text);

// Spans cover the text in order, at least one of them, ends on character boundaries; an empty
// paragraph has one span ending at 0 whose format is what typed text takes.
struct Paragraph {
    std::string text;
    // Nearly every paragraph has one span, which stays in place.
    InlineVector<Span, 1> spans;

    // One span over the whole text.
    static Paragraph create(std::string text, document::Format format);
    // Normal form: no empty span but the one of an empty paragraph, no equal neighbours.
    static Paragraph from_runs(std::span<const Run> runs);
    static Paragraph from_runs(std::vector<Run>&& runs);

    // Byte offset to UTF-16 offset in any text.
    [[nodiscard]] static std::expected<std::uint32_t, EditError> utf16_offset(
        std::string_view text, std::uint64_t byte_offset);
    // UTF-16 offset to byte offset in any text.
    [[nodiscard]] static std::expected<std::size_t, EditError> byte_offset(std::string_view text,
                                                                           std::uint32_t offset);

    // The format of the character before `offset` (of the first span at 0); a view into this
    // paragraph.
    [[nodiscard]] std::expected<std::reference_wrapper<const document::Format>, EditError>
    format_at(std::uint32_t offset) const;
    // A copy of [start, end); an empty range keeps the format in effect there.
    [[nodiscard]] std::expected<Paragraph, EditError> slice(std::uint32_t start,
                                                            std::uint32_t end) const;
    // The one splice of every text edit. Returns the replacement that undoes it; on failure the
    // paragraph is unchanged.
    [[nodiscard]] std::expected<TextReplacement, EditError> apply(TextReplacement replacement);
    [[nodiscard]] std::expected<TextReplacement, EditError> append(Paragraph other);
    // The text as shown: hidden spans left out, vertical tabs as line feeds.
    [[nodiscard]] std::expected<TextProjection, EditError> project() const;

    // Paragraph { text: "ab", spans: [Span { ... }] }
    std::string debug() const;

    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};

struct TextReplacement {
    Paragraph paragraph;
    std::uint32_t start = 0;
    std::uint32_t end = 0;

    std::string debug() const;

    friend bool operator==(const TextReplacement&, const TextReplacement&) = default;
};

// Maps the visible [visible_start, visible_end) onto the stored range of the same length that
// begins at source_start.
struct ProjectedSpan {
    std::uint32_t visible_start = 0;
    std::uint32_t visible_end = 0;
    std::uint32_t source_start = 0;

    std::string debug() const;

    friend bool operator==(const ProjectedSpan&, const ProjectedSpan&) = default;
};

struct TextProjection {
    Paragraph visible;
    // Tile the visible text from 0 in order; none when it is empty.
    std::vector<ProjectedSpan> spans;
    std::uint32_t source_length = 0;

    // Where hidden text sits at a visible boundary, `after` maps behind it, else in front of it.
    [[nodiscard]] std::expected<std::uint32_t, EditError> source_offset(std::uint32_t visible,
                                                                        bool after) const;
    // Stored offsets inside hidden text map to the visible boundary after it.
    [[nodiscard]] std::expected<std::uint32_t, EditError> visible_offset(
        std::uint32_t source) const;

    std::string debug() const;

    friend bool operator==(const TextProjection&, const TextProjection&) = default;
};

std::ostream& operator<<(std::ostream& out, const Span& span);
std::ostream& operator<<(std::ostream& out, const Run& run);
std::ostream& operator<<(std::ostream& out, const Paragraph& paragraph);
std::ostream& operator<<(std::ostream& out, const TextReplacement& replacement);
std::ostream& operator<<(std::ostream& out, const ProjectedSpan& span);
std::ostream& operator<<(std::ostream& out, const TextProjection& projection);

}  // namespace onestore::page::text
