/*
 * Resolves the runs of a rich text element into views of its text with complete formats and
 * hyperlink targets, and maps the elements under given starting points to their parents. Runs
 * carry UTF-16 offsets while the text is UTF-8, so `text_runs` walks the text once, advancing both
 * counts together and cutting a view at each run's end. Equation objects come from the data set a
 * run points to. The first inconsistency ends the call with an error, and no partial list is
 * returned.
 */
#include "onestore/document/text_runs.hpp"

#include <limits>
#include <set>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/document/document.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"

namespace onestore::document {

namespace {

namespace property = store::property;

using store::Error;
using store::ModelKind;

using store::fail;

// Equation object properties of a run's data set.
namespace math_property {
inline constexpr std::uint32_t SYMBOLS[] = {0x10003453, 0x10003454, 0x10003455};
}  // namespace math_property

// The format of the style element `id`.
[[nodiscard]] std::expected<const Format*, Error> style_format(const ElementMap& elements,
                                                               const ExGuid& id) {
    const auto found = elements.find(id);
    if (found == elements.end()) return fail(ModelKind::MissingTextStyle);
    if (!found->second.kind.is<Kind::Style>()) {
        return fail(ModelKind::TextFormattingDoesNotReferenceAStyle);
    }
    // The pointer leads into `elements` and is valid as long as that entry is.
    return &*found->second.format;
}

// The bytes of the first field of `fields` with exactly `id` that holds bytes.
std::optional<std::span<const std::uint8_t>> field_bytes(std::span<const Field> fields,
                                                         std::uint32_t id) {
    for (const auto& field : fields) {
        if (field.id != id) continue;
        // A field with the right id but another type of value is passed over, and the search goes
        // on.
        if (const auto* bytes = std::get_if<Field::Bytes>(&field.value)) return bytes->bytes;
    }
    return std::nullopt;
}

// The equation object a run's data set describes; none when it names no object type.
[[nodiscard]] std::expected<std::optional<MathObject>, Error> math_object(
    std::span<const Field> fields) {
    const auto kind = field_bytes(fields, property::MATH_KIND);
    // Without a type there is no equation, and the other equation fields are not looked at.
    if (!kind) return std::nullopt;
    if (kind->size() != 4) return fail(ModelKind::MathObjectTypeHasAnInvalidLength);
    MathObject math;
    math.kind = bytes::load_u32(kind->data());
    if (const auto arguments = field_bytes(fields, property::MATH_ARGUMENTS)) {
        if (arguments->size() != 4) return fail(ModelKind::MathArgumentCountHasAnInvalidLength);
        math.arguments = bytes::load_u32(arguments->data());
    }
    if (const auto columns = field_bytes(fields, property::MATH_COLUMNS)) {
        if (!columns->empty()) math.columns = (*columns)[0];
    }
    // Missing symbols leave no gap: if just the last two ids are present, their symbols land at
    // positions 0 and 1.
    for (const auto id : math_property::SYMBOLS) {
        const auto symbol = field_bytes(fields, id);
        if (!symbol) continue;
        if (symbol->size() != 2) return fail(ModelKind::MathSymbolIsNotACharacter);
        // The low byte comes first: 2B 22 gives U+222B. Half of a surrogate pair is no character
        // by itself, so it is refused.
        const char32_t unit = char32_t{(*symbol)[0]} | char32_t{(*symbol)[1]} << 8;
        if (unit >= 0xD800 && unit <= 0xDFFF) return fail(ModelKind::MathSymbolIsNotACharacter);
        math.symbols.push_back(unit);
    }
    return math;
}

// Bytes of the UTF-8 sequence that `lead` starts and its UTF-16 code units. Element text is well
// formed; a stray byte still counts as one character so that the walk never overreads.
std::pair<std::size_t, std::uint32_t> character(unsigned char lead) {
    // The highest lead bytes are tested first because each test is just a lower bound. Four-byte
    // sequences encode characters above U+FFFF, which take two UTF-16 units.
    if (lead >= 0xF0) return {4, 2};
    if (lead >= 0xE0) return {3, 1};
    if (lead >= 0xC0) return {2, 1};
    return {1, 1};
}

bool is_set(const std::optional<bool>& flag) {
    return flag.value_or(false);
}

}  // namespace

std::expected<std::vector<ResolvedTextRun>, store::Error> Revision::text_runs(
    const ExGuid& id) const {
    const auto found = elements.find(id);
    if (found == elements.end()) return fail(ModelKind::MissingTextObject);
    const Element& element = found->second;
    const auto* rich = element.kind.get<Kind::RichText>();
    if (rich == nullptr) return fail(ModelKind::ExpectedARichTextObject);

    // The base format of all runs. `inherit` is called on the more specific format with the more
    // general one as its argument: run style, then paragraph, then paragraph style.
    Format paragraph = *element.format;
    if (rich->paragraph_style) {
        ASSIGN_OR_RETURN(auto style, style_format(elements, *rich->paragraph_style));
        paragraph = element.format->inherit(*style);
    }

    const std::string_view text = rich->text;
    std::vector<ResolvedTextRun> runs;
    runs.reserve(rich->runs.size());
    std::uint32_t units = 0;
    std::size_t at = 0;
    // Outlives a single run, since the hidden field code and the visible label it belongs to are
    // separate runs.
    std::optional<std::string_view> pending_target;
    for (const auto& run : rich->runs) {
        // Each run must start where the previous one ended, and the first at 0, so gaps and
        // overlaps are refused.
        if (run.start != units || run.end < run.start) {
            return fail(ModelKind::TextRunsDoNotPartitionTheText);
        }
        const std::size_t begin = at;
        while (units < run.end) {
            if (at >= text.size()) return fail(ModelKind::TextRunExceedsText);
            const auto [size, width] = character(static_cast<unsigned char>(text[at]));
            // Written as a subtraction so that the test itself cannot wrap.
            if (units > std::numeric_limits<std::uint32_t>::max() - width) {
                return fail(ModelKind::TextExceedsUtf16OffsetRange);
            }
            units += width;
            // A sequence cut off by the end of the text would move past it; the clamp keeps the
            // later `substr` in range.
            at = std::min(at + size, text.size());
        }
        // A character of two units can overshoot the end. If it starts at 1 and the run ends at 2,
        // the count reaches 3.
        if (units != run.end) return fail(ModelKind::TextRunBoundarySplitsASurrogatePair);

        ResolvedTextRun resolved;
        resolved.text = text.substr(begin, at - begin);
        if (run.format) {
            ASSIGN_OR_RETURN(auto style, style_format(elements, *run.format));
            resolved.format = (style)->inherit(paragraph);
        } else {
            resolved.format = paragraph;
        }
        // An index outside the element's data sets gives a run without an equation, not an error.
        if (run.extra_set && *run.extra_set < element.extra.size()) {
            ASSIGN_OR_RETURN(auto math,
                             math_object(element.extra[static_cast<std::size_t>(*run.extra_set)]));
            if (math) resolved.format.math_object = std::move(*math);
        }

        const Format& format = resolved.format;
        // Leaving the hyperlink drops the target, so a later link cannot pick it up.
        if (!is_set(format.hyperlink)) {
            pending_target.reset();
        } else if (is_set(format.hidden)) {
            // The field code: the prefix, the target and a closing quote.
            const std::string_view code = resolved.text;
            pending_target.reset();
            // The prefix itself ends in a quote. Without the size test, a bare prefix would pass
            // with its own quote taken as the closing one.
            if (code.starts_with(HYPERLINK_FIELD_PREFIX) &&
                code.size() > HYPERLINK_FIELD_PREFIX.size() && code.back() == '"') {
                pending_target = code.substr(HYPERLINK_FIELD_PREFIX.size(),
                                             code.size() - HYPERLINK_FIELD_PREFIX.size() - 1);
            }
        } else {
            // A label takes the target of the field code before it, or none if that code was
            // malformed. Several label runs in a row share it, as it is not cleared here. Link
            // text that is no label is its own target.
            resolved.target = is_set(format.hyperlink_label) ? pending_target : resolved.text;
        }
        runs.push_back(std::move(resolved));
    }
    if (at != text.size()) return fail(ModelKind::TextRunsDoNotCoverTheText);
    return runs;
}

// A depth-first walk that expands each element once but records each link it meets, so an element
// listed by two parents gets both. A start has no entry unless some element reached lists it.
std::expected<ParentMap, store::Error> Revision::parents(std::span<const ExGuid> starts) const {
    std::vector<ExGuid> stack(starts.begin(), starts.end());
    std::set<ExGuid> visited;
    ParentMap result;
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // An element can be on the stack several times; skipping repeats also ends the walk when
        // links form a cycle.
        if (!visited.insert(id).second) continue;
        const auto found = elements.find(id);
        // One reachable id without an element fails the whole call, so the ids in a returned map
        // all have elements.
        if (found == elements.end()) return fail(ModelKind::PageContentIsUnavailable);
        for (const auto* list :
             {&found->second.children, &found->second.contents, &found->second.structure}) {
            for (const auto& child : *list) {
                result[child].push_back(id);
                stack.push_back(child);
            }
        }
    }
    return result;
}

}  // namespace onestore::document
