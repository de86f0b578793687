// Equations: a rich-text object rewritten whole to hold an equation's text, its runs, one style
// object per distinct run format and each run's equation object data.

#include <algorithm>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/op/apply/ink.hpp"
#include "onestore/op/apply/objects.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/page/inline_ink.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using store::ModelKind;
using store::WriteKind;
using store::EditKind;

// Three bytes in UTF-8 but one unit in UTF-16, which is why the span code below moves by
// `OBJECT_MARK.size()` in the text and converts each end separately.
constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";  // U+FFFC
constexpr std::uint16_t MATH_LANGUAGE = 0x007F;
// Given to a run whose format names no language, so that each stored style carries one.
constexpr std::uint32_t TYPED_LANGUAGE = 0x409;

// Property ids for an equation object's symbols by position; their number is also the limit on how
// many symbols `math_values` stores.
constexpr std::uint32_t MATH_SYMBOLS[] = {0x10003453, 0x10003454, 0x10003455};

using store::fail;

// A run's equation object as the run data stores it; empty without one.
[[nodiscard]] std::expected<create::PropertyList, store::Error> math_values(
    const document::Format& format) {
    create::PropertyList out;
    // An empty list means that the run has no equation object. `equation_changes` relies on this
    // to decide whether run data is written at all.
    if (!format.math_object) return out;
    const document::MathObject& math = *format.math_object;
    out.push_back({property::MATH_KIND, edit::u32_value(math.kind)});
    if (math.arguments) out.push_back({property::MATH_ARGUMENTS, edit::u32_value(*math.arguments)});
    if (math.columns) out.push_back({property::MATH_COLUMNS, {*math.columns}});
    for (std::size_t i = 0; i < math.symbols.size(); ++i) {
        const char32_t symbol = math.symbols[i];
        // A surrogate is no character of its own: the reader refuses it like a wider one.
        if (symbol >= 0x10000 || (symbol >= 0xD800 && symbol <= 0xDFFF)) {
            return fail(EditKind::MathSymbolsAreSingleUtf16Units);
        }
        // Symbols beyond the table have no property to go into and are not stored, but they have
        // passed the check above, so an unfit character is refused at any position.
        if (i >= std::size(MATH_SYMBOLS)) continue;
        create::ByteVector unit;
        bytes::append_u16(unit, static_cast<std::uint16_t>(symbol));
        out.push_back({MATH_SYMBOLS[i], std::move(unit)});
    }
    return out;
}

// One span as it is stored: its UTF-16 end, its style values and its run data.
struct StoredSpan {
    std::uint32_t end = 0;
    create::PropertyList style;
    create::PropertyList math;
};

}  // namespace

// Works out the changes that turn a stored text object into an equation, without writing them. The
// paragraph is cut into runs first, then styles are made for them, and last the text object is
// rewritten from these. Positions in `math` are UTF-8 byte offsets and the stored ones are UTF-16
// offsets. Errors found while cutting come before any object is built.
std::expected<Changes, store::Error> equation_changes(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& text,
    const page::text::Paragraph& math, const write::RandomSource& random,
    std::span<const page::InlineInk> inks) {
    // Each object character needs the handwritten word it stands for.
    const std::string_view all{math.text};
    std::size_t marks = 0;
    for (std::size_t at = all.find(OBJECT_MARK); at != std::string_view::npos;
         at = all.find(OBJECT_MARK, at + OBJECT_MARK.size())) {
        ++marks;
    }
    // Equal counts keep `next_ink` within `inks` below, as each mark takes one entry in text
    // order. A text without marks therefore has to come without inks.
    if (marks != inks.size()) return fail(EditKind::EquationsHoldNoEmbeddedObjects);
    create::ByteVector unicode;
    base::unicode::append_utf16le(unicode, math.text);

    const auto utf16_end = [&](std::uint64_t at) -> std::expected<std::uint32_t, store::Error> {
        auto end = page::text::Paragraph::utf16_offset(math.text, at);
        if (!end) {
            return fail(end.error().kind == page::text::EditError::Kind::TextTooLong
                            ? EditKind::TextExceedsTheUtf16OffsetRange
                            : EditKind::TextRangeIsOutsideTheParagraph);
        }
        return *end;
    };
    std::vector<StoredSpan> spans;
    // A mark adds at most two runs to its span, the plain text before it and the mark itself, so
    // this is an upper limit.
    spans.reserve(math.spans.size() + 2 * marks);
    std::uint64_t previous = 0;
    std::size_t next_ink = 0;
    for (const auto& span : math.spans) {
        // Run ends only rise: a stored run index that falls does not read back.
        if (span.end > math.text.size() || span.end < previous) {
            return fail(EditKind::TextRangeIsOutsideTheParagraph);
        }
        // A copy, because the language filled in below is meant for the stored style only and the
        // caller's paragraph stays as it was.
        document::Format format = *span.format;
        if (!format.language) format.language = TYPED_LANGUAGE;
        // Every object character is a run of its own, whose data is its word's.
        std::uint64_t from = previous;
        // Cuts one span at its object characters. Take "a", U+FFFC, "b" as one span ending at byte
        // 5: the first round stores runs ending at UTF-16 offsets 1 and 2 and goes on from byte 4,
        // and the second finds no mark and stores the rest with end 3.
        while (from < span.end) {
            // The search is limited to the part before the span's end but keeps offsets from the
            // start of the text, so `mark` compares directly with `from` and `span.end`.
            const std::size_t mark = all.substr(0, span.end).find(OBJECT_MARK, from);
            const std::uint64_t plain_end = mark == std::string_view::npos ? span.end : mark;
            // False when a mark opens the span or follows another mark directly; no empty run is
            // stored between them.
            if (plain_end > from) {
                ASSIGN_OR_RETURN(auto end, utf16_end(plain_end));
                ASSIGN_OR_RETURN(auto run_data, math_values(format));
                spans.push_back(
                    StoredSpan{end, content::style_values(format), std::move(run_data)});
            }
            if (mark == std::string_view::npos) break;
            ASSIGN_OR_RETURN(auto end, utf16_end(mark + OBJECT_MARK.size()));
            create::PropertyList data;
            // A mark's run carries the data of its handwritten word in place of the format's
            // equation object, while its style still comes from the surrounding span.
            for (const auto& property : inks[next_ink++].data) {
                data.push_back({property.id, property.value});
            }
            spans.push_back(StoredSpan{end, content::style_values(format), std::move(data)});
            from = mark + OBJECT_MARK.size();
        }
        // An empty span never enters the loop above, so its run is made here. An empty text thus
        // still gets one run with its style, ending at 0.
        if (span.end == previous) {
            // The one empty span of an empty text.
            ASSIGN_OR_RETURN(auto end, utf16_end(span.end));
            ASSIGN_OR_RETURN(auto run_data, math_values(format));
            spans.push_back(StoredSpan{end, content::style_values(format), std::move(run_data)});
        }
        previous = span.end;
    }
    create::ByteVector run_index;
    // Only the boundaries between runs are stored, as the last run reaches to the end of the text.
    // Ends 1, 2 and 3 give the index 1, 2; a single run gives an empty index.
    for (std::size_t i = 0; i + 1 < spans.size(); ++i) bytes::append_u32(run_index, spans[i].end);

    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const auto stored = objects.find(text);
    if (stored == objects.end()) return fail(WriteKind::ObjectLacksEditableProperties);
    ASSIGN_OR_RETURN(auto object, write::PropertyObject::from_object(stored->second));

    Changes changes;
    // Spans with equal style values share the style object the first of them made.
    std::vector<std::pair<const create::PropertyList*, ExGuid>> made;
    create::ByteVector formatting;
    for (const StoredSpan& span : spans) {
        const auto same = std::ranges::find_if(
            made, [&](const auto& entry) { return *entry.first == span.style; });
        ExGuid style;
        if (same != made.end()) {
            style = same->second;
        } else {
            ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
            style = ExGuid{guid, 1};
            ASSIGN_OR_RETURN(auto created,
                             new_object(style, span.style, create::PARAGRAPH_STYLE_JCID));
            changes.emplace(style, std::move(created));
            made.emplace_back(&span.style, style);
        }
        // One reference per run, also when the style is shared, so that the n-th entry of the
        // formatting belongs to the n-th run.
        ASSIGN_OR_RETURN(auto reference, object.reference(style));
        bytes::append_u32(formatting, reference);
    }

    // The objects the old text's object characters stood for go with them; handwritten words
    // written with this text name their own afterwards.
    const std::uint32_t dropped[] = {property::TEXT_EXTENDED_ASCII, property::TEXT_RUN_DATA,
                                     page::RUN_DATA_OBJECTS};
    // Removed before the new values are set, so that the old text form, run data and object list
    // do not remain beside the new text. Run data is put back below only if a run has some.
    RETURN_IF_ERROR(object.remove(dropped));
    RETURN_IF_ERROR(object.set({{property::RICH_EDIT_TEXT_UNICODE, std::move(unicode)},
                                {property::TEXT_RUN_INDEX, std::move(run_index)},
                                {property::TEXT_RUN_FORMATTING, std::move(formatting)},
                                {create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now.time32)}}));
    // When a single run has data, a set is written for every run, empty ones included, because the
    // sets are matched to runs by position. If none has any, the property stays absent.
    if (std::ranges::any_of(spans, [](const StoredSpan& s) { return !s.math.empty(); })) {
        std::vector<create::PropertyList> sets;
        sets.reserve(spans.size());
        for (StoredSpan& span : spans) sets.push_back(std::move(span.math));
        RETURN_IF_ERROR(object.set_sets(property::TEXT_RUN_DATA, sets));
    }
    // Language and alignment of the whole object change only if each span is mathematics. One
    // ordinary span among them leaves both as they were stored.
    if (std::ranges::all_of(math.spans, [](const auto& s) { return s.format->math == true; })) {
        create::ByteVector language;
        bytes::append_u16(language, MATH_LANGUAGE);
        RETURN_IF_ERROR(object.set({{property::RICH_EDIT_TEXT_LANG_ID, std::move(language)},
                                    {property::LAYOUT_ALIGNMENT_IN_PARENT, edit::u32_value(1)},
                                    {property::LAYOUT_ALIGNMENT_SELF, edit::u32_value(1)}}));
    }
    changes.insert_or_assign(text, std::move(object));
    return changes;
}

// Replaces a text object's content by an equation in a single write, together with its handwritten
// words and, where the text names the page, the cached title.
Result Writer::equation(const ExGuid& text, const page::text::Paragraph& math,
                        std::span<const page::InlineInk> inks) {
    if (auto found = target(text); !found) return found;
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        // The target check comes first because `at` throws for an id that the view does not hold.
        if (!view.document.elements.at(text).kind.is<document::Kind::RichText>()) {
            return store_refusal(ModelKind::SelectARichTextObject);
        }
        if (auto editable =
                edit::check_editable(view.document.elements, view.parents, view.pages, text);
            !editable) {
            return store_refusal(editable.error());
        }
        auto changes = equation_changes(view.revision.objects, text, math, random, inks);
        if (!changes) return store_refusal(changes.error());
        // Has to follow `equation_changes`: the ink step looks up the text in the change set and
        // refuses if it is not there, and it sets the object list that the rewrite has just
        // removed.
        if (!inks.empty()) {
            if (auto inked = inline_ink_changes(view, *changes, text, inks, random); !inked) {
                return store_refusal(inked.error());
            }
        }
        // The page's cached names follow the text when it is what names the page, as they follow
        // any other rewritten text; the equation's own characters name nothing.
        const std::string named = model::named_text(math);
        auto name = view.title({}, edit::Replacement{text, named});
        if (!name) return store_refusal(name.error());
        if (*name) {
            // The page object is copied only if the change set does not hold it yet, so that edits
            // already gathered for it are not overwritten.
            if (!changes->contains((*name)->page)) {
                ASSIGN_OR_RETURN(auto page, editable_copy(view, (*name)->page));
                changes->emplace((*name)->page, std::move(page));
            }
            if (auto cached = edit::cache_title(view, **name, *changes); !cached) {
                return store_refusal(cached.error());
            }
        }
        return std::move(*changes);
    });
}

}  // namespace onestore::op::apply
