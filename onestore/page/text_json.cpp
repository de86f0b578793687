/*
 * Converts rich text, span lists, media indexes and date fields between JSON and the page model.
 * One template per value does the reading, whether the source is a streaming reader or a parsed
 * tree, so both go by the same rules. The writers spell out by hand the keys and names that the
 * tables here give the readers, so the two sides have to change together. Rich text is checked as
 * a whole once it is read, because its spans mean nothing without the text; a span list read on
 * its own gets no such check.
 */
#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/page/optional_json.hpp"

namespace onestore::page {

using json::Error;
using json::Presence;
using namespace document::json_values;

namespace {

// The read callbacks know a field by its position in its table, so a reordered table needs its `i
// == 0` test changed as well.
constexpr json::Field STORED_FIELDS[] = {{"text"}, {"spans"}};
constexpr json::Record STORED{"Stored", STORED_FIELDS};

constexpr json::Field SPAN_FIELDS[] = {{"end"}, {"format"}};
constexpr json::Record SPAN{"Span", SPAN_FIELDS};

constexpr json::Field MEDIA_FIELDS[] = {{"recordings"}, {"time_ms", Presence::Optional}};
constexpr json::Record MEDIA{"MediaIndex", MEDIA_FIELDS};

// The position of a name is cast straight to DateField, so the names must stand in the order of
// its enumerator values.
constexpr json::Variant DATE_VARIANTS[] = {{"Date"}, {"Time"}};
constexpr json::Enumeration DATE_FIELD{DATE_VARIANTS};

template <class In>
[[nodiscard]] std::expected<text::Span, Error> span_of(In& in) {
    text::Span span;
    auto done = json::read_record(in, SPAN, [&](std::size_t i, auto& v) {
        if (i == 0) return into(span.end, INTEGER<std::uint64_t>(v));
        return into(span.format, document::read_format(v));
    });
    if (!done) return std::unexpected(done.error());
    return span;
}

template <class In>
auto spans_of(In& in) {
    return json::read_list(in, [](auto& e) { return span_of(e); });
}

template <class In>
[[nodiscard]] std::expected<text::Paragraph, Error> rich_text_of(In& in) {
    text::Paragraph paragraph;
    auto done = json::read_record(in, STORED, [&](std::size_t i, auto& v) {
        if (i == 0) return into(paragraph.text, STRING(v));
        return into(paragraph.spans, spans_of(v));
    });
    if (!done) return std::unexpected(done.error());
    // Ends can be judged against the text once both fields are in, so the test waits for the whole
    // record.
    if (!spans_partition(paragraph)) {
        // The check's error stands where the rich text ends.
        return std::unexpected(positioned(in, Error::check(std::string(RICH_TEXT_CHECK))));
    }
    return paragraph;
}

template <class In>
[[nodiscard]] std::expected<MediaIndex, Error> media_index_of(In& in) {
    MediaIndex media;
    auto done = json::read_record(in, MEDIA, [&](std::size_t i, auto& v) {
        if (i == 0) {
            return into(media.recordings,
                        json::read_list(v, [](auto& e) { return document::read_guid_bytes(e); }));
        }
        return into(media.time_ms, optional(INTEGER<std::uint32_t>)(v));
    });
    if (!done) return std::unexpected(done.error());
    return media;
}

template <class In>
[[nodiscard]] std::expected<std::optional<DateField>, Error> date_field_of(In& in) {
    return json::read_optional(in, [](auto& v) -> std::expected<DateField, Error> {
        // Neither name carries a payload, so the callback succeeds without reading anything.
        auto index = json::read_enum(v, DATE_FIELD, [](std::size_t, auto&) {
            return std::expected<void, Error>{};
        });
        if (!index) return std::unexpected(index.error());
        return static_cast<DateField>(*index);
    });
}

}  // namespace

// Ends are byte offsets that may repeat but not fall, so empty spans pass. For "é", the bytes C3
// A9, a single end of 2 passes, while ends 1 and 2 fail: byte 1 is A9, a continuation byte. Empty
// text still needs a span, ending at 0.
bool spans_partition(const text::Paragraph& paragraph) {
    const std::string& text = paragraph.text;
    if (paragraph.spans.empty()) return false;
    std::uint64_t previous = 0;
    for (const auto& span : paragraph.spans) {
        const std::uint64_t end = span.end;
        if (end < previous) return false;
        // An end beyond the text is refused here, before it could index the string.
        if (end >= text.size()) {
            if (end != text.size()) return false;
        } else if (end != 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
            return false;
        }
        previous = end;
    }
    // Text after the last span would have no format: "abc" with ends 1 and 2 fails.
    return previous == text.size();
}

std::expected<text::Paragraph, Error> read_rich_text(json::Reader& in) {
    return rich_text_of(in);
}
std::expected<text::Paragraph, Error> read_rich_text(const json::Tree& value) {
    return rich_text_of(value);
}
std::expected<std::vector<text::Span>, Error> read_spans(json::Reader& in) {
    return spans_of(in);
}
std::expected<std::vector<text::Span>, Error> read_spans(const json::Tree& value) {
    return spans_of(value);
}

void write_rich_text(json::Writer& out, const text::Paragraph& paragraph) {
    out.begin_object();
    out.key("text");
    out.string(paragraph.text);
    out.key("spans");
    out.begin_array();
    for (const auto& span : paragraph.spans) {
        out.begin_object();
        out.key("end");
        out.unsigned_integer(span.end);
        out.key("format");
        document::write_format(out, span.format);
        out.end_object();
    }
    out.end_array();
    out.end_object();
}

std::expected<MediaIndex, Error> read_media_index(json::Reader& in) {
    return media_index_of(in);
}
std::expected<MediaIndex, Error> read_media_index(const json::Tree& value) {
    return media_index_of(value);
}

void write_media_index(json::Writer& out, const MediaIndex& media) {
    out.begin_object();
    out.key("recordings");
    out.begin_array();
    for (const auto& id : media.recordings) document::write_guid_bytes(out, id);
    out.end_array();
    out.key("time_ms");
    write_optional_unsigned(out, std::optional<std::uint32_t>(media.time_ms));
    out.end_object();
}

std::expected<std::optional<DateField>, Error> read_date_field(json::Reader& in) {
    return date_field_of(in);
}
std::expected<std::optional<DateField>, Error> read_date_field(const json::Tree& value) {
    return date_field_of(value);
}

// Whatever is not Date is written as "Time", so a further enumerator needs its own case here and
// an entry in DATE_VARIANTS.
void write_date_field(json::Writer& out, const std::optional<DateField>& field) {
    if (!field) {
        out.null();
    } else {
        out.string(*field == DateField::Date ? "Date" : "Time");
    }
}

}  // namespace onestore::page
