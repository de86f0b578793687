/*
 * Works out which objects must change to format a character range of one rich text object, without
 * touching the stored page. `formatted` validates the request, cuts the runs at the range's ends
 * into a plan of pieces, finds or makes a style for each piece, and then rewrites the target's run
 * properties. Styles are never edited in place: an altered copy gets a new identity, so other text
 * using the old style keeps its look. `touch_ancestors` finally stamps everything above the target
 * with the same time.
 */
#include "onestore/formatting/formatted.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/active/active.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/edit/editable.hpp"
#include "onestore/edit/rewrite.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/property_object.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::formatting {

namespace {

namespace property = store::property;

using document::Kind;
using store::Error;
using store::ModelKind;
using store::WriteKind;
using store::EditKind;
using create::ByteVector;

constexpr std::uint32_t LANGUAGE = create::stamp::LANGUAGE;
// A Boolean property carries its value in the top bit of its id, so 0x08001C04 is bold off and
// 0x88001C04 bold on, with no value bytes in either case.
constexpr std::uint32_t BOOLEAN_TRUE = 0x80000000;
// Cannot collide with a real colour, because the three channels fill only the low 24 bits.
constexpr std::uint32_t AUTOMATIC_COLOUR = 0xFF000000;
constexpr std::uint32_t ENGLISH_US = 1033;
constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";  // U+FFFC

// Property ids by attribute index, Booleans without their value bit.
constexpr std::array<std::uint32_t, TextAttribute::COUNT> ATTRIBUTE_IDS{
    0x08001C04, 0x08001C05, 0x08001C06, 0x08001C07, 0x08001C08, 0x08001C09, 0x1C001C0A, 0x10001C0B,
    0x14001C0C, 0x14001C0D, 0x14001C3B, 0x08001E16, 0x08001E14, 0x08001E19, 0x08003401};
// Property ids by `op::TextProperty`.
constexpr std::array<std::uint32_t, op::TEXT_PROPERTY_COUNT> CLEARED_IDS{
    0x08001C04, 0x08001C05, 0x08001C06, 0x08001C07, 0x08001C08, 0x08001C09, 0x08001E16,
    0x08001E14, 0x08001E19, 0x08003401, 0x1C001C0A, 0x10001C0B, 0x14001C0C, 0x14001C0D};

using store::fail;

// Channels {1, 2, 3} give 0x00030201.
std::uint32_t colour(const std::optional<Channels>& channels) {
    if (!channels) return AUTOMATIC_COLOUR;
    return std::uint32_t{(*channels)[0]} | std::uint32_t{(*channels)[1]} << 8 |
           std::uint32_t{(*channels)[2]} << 16;
}

// One attribute as the property it writes.
[[nodiscard]] std::expected<create::PropertyEntry, Error> pair_of(const TextAttribute& attribute) {
    // The id table follows the order of the alternatives in `TextAttribute::Value`; reordering
    // either one alone would write the wrong property.
    const std::uint32_t id = ATTRIBUTE_IDS[attribute.value.index()];
    const auto flag = [id](bool value) {
        return create::PropertyEntry{value ? id | BOOLEAN_TRUE : id, {}};
    };
    return std::visit(
        [&](const auto& held) -> std::expected<create::PropertyEntry, Error> {
            using Held = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<Held, TextAttribute::Font>) {
                if (held.value.empty() || held.value.find('\0') != std::string::npos) {
                    return fail(EditKind::FontNameNonemptyWithoutNul);
                }
                return create::PropertyEntry{id, create::string(held.value)};
            } else if constexpr (std::is_same_v<Held, TextAttribute::FontSize>) {
                // Sizes are stored in half points, so 10.5 becomes 21, while 10.25 would need 20.5
                // and is refused. The limits of 6 and 130 points give 12 to 260, which fits 16
                // bits.
                const float half_points = held.value * 2.0f;
                if (!std::isfinite(held.value) || held.value < 6.0f || held.value > 130.0f ||
                    half_points != std::floor(half_points)) {
                    return fail(EditKind::FontSizeOutOfRange);
                }
                ByteVector value;
                bytes::append_u16(value, static_cast<std::uint16_t>(half_points));
                return create::PropertyEntry{id, std::move(value)};
            } else if constexpr (std::is_same_v<Held, TextAttribute::Color> ||
                                 std::is_same_v<Held, TextAttribute::Highlight>) {
                return create::PropertyEntry{id, edit::u32_value(colour(held.value))};
            } else if constexpr (std::is_same_v<Held, TextAttribute::Language>) {
                return create::PropertyEntry{id, edit::u32_value(held.value)};
            } else if constexpr (std::is_same_v<Held, TextAttribute::Math>) {
                // An equation cannot be switched on by formatting; only the false value is
                // written.
                if (held.value) return fail(EditKind::EquationsThroughPageModel);
                return flag(false);
            } else {
                return flag(held.value);
            }
        },
        attribute.value);
}

// Converts the requested attributes and settles how they interact: no property may appear twice,
// and superscript and subscript exclude each other.
[[nodiscard]] std::expected<create::PropertyList, Error> pairs_of(
    std::span<const TextAttribute> set) {
    create::PropertyList pairs;
    std::set<std::uint32_t> named;
    for (const TextAttribute& attribute : set) {
        ASSIGN_OR_RETURN(auto pair, pair_of(attribute));
        // The value bit is masked off, so Bold(true) together with Bold(false) counts as naming
        // one property twice.
        if (!named.insert(pair.id & ~BOOLEAN_TRUE).second) {
            return fail(EditKind::AttributeSpecifiedTwice);
        }
        pairs.push_back(std::move(pair));
    }
    const auto holds = [&](std::uint32_t id) {
        return std::ranges::any_of(pairs, [id](const auto& p) { return p.id == id; });
    };
    // Only the true forms matter here: switching both off in one request is allowed.
    const bool superscript = holds(property::SUPERSCRIPT | BOOLEAN_TRUE);
    const bool subscript = holds(property::SUBSCRIPT | BOOLEAN_TRUE);
    if (superscript && subscript) return fail(EditKind::SuperscriptAndSubscript);
    // Turning one on also writes the other as off, so a run that was subscript does not end up
    // with both. Nothing is added when the request already names the other.
    if (superscript && !named.contains(property::SUBSCRIPT))
        pairs.push_back({property::SUBSCRIPT, {}});
    if (subscript && !named.contains(property::SUPERSCRIPT))
        pairs.push_back({property::SUPERSCRIPT, {}});
    return pairs;
}

// One piece of the split plan.
struct Piece {
    // Index into the runs that `formatted` collects, which match the stored runs except for the
    // one added to an empty text.
    std::size_t run = 0;
    // Exclusive end. A piece has no stored start: it begins where the previous piece ends.
    std::uint32_t end = 0;
    // Whether the piece lies in the range to format; pieces outside keep the look of their run.
    bool inside = false;
};

// A run as the plan reads it: its range, style and resolved language.
struct Run {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Empty when the run names no style object of its own.
    std::optional<ExGuid> style;
    // Written into a newly made style that has no language of its own.
    std::optional<std::uint32_t> language;
    // Set for math, for an embedded object and for text that contains an object character.
    bool embedded = false;
};

// Whether the run objects are one per object character: then splitting plain runs leaves each
// standing for its character. Any other count ties them to runs in a way a split cannot follow.
bool one_object_per_mark(const properties::Property& objects, std::string_view text) {
    const auto* references = std::get_if<properties::References>(&objects.value);
    if (references == nullptr) return false;
    std::size_t marks = 0;
    for (auto at = text.find(OBJECT_MARK); at != std::string_view::npos;
         at = text.find(OBJECT_MARK, at + OBJECT_MARK.size())) {
        ++marks;
    }
    return references->count() == marks;
}

// The run data of each piece of `plan`: its run's set as stored. A split run repeats its set for
// each piece only when the set is empty (data tied to a run, an equation's, cannot be shared);
// none when that is not so, or a set holds what a property list cannot carry.
std::optional<std::vector<create::PropertyList>> pieces_data(const properties::PropertySets& sets,
                                                             const properties::Property& data,
                                                             std::span<const Piece> plan,
                                                             std::size_t runs) {
    // The property must hold exactly one set for each stored run, and its range must lie within
    // the parsed sets, before the indexing below is valid.
    const auto* range = std::get_if<properties::SetRange>(&data.value);
    if (range == nullptr || range->size() != runs || range->last > sets.sets.size()) {
        return std::nullopt;
    }
    // Pieces are counted in a pass of their own, because whether a set may be repeated depends on
    // how many pieces its run has in all.
    std::vector<std::size_t> pieces_of(runs, 0);
    for (const Piece& piece : plan) {
        // An empty text without stored runs has a plan of one piece but `runs` of 0, and ends
        // here.
        if (piece.run >= runs) return std::nullopt;
        ++pieces_of[piece.run];
    }
    std::vector<create::PropertyList> out;
    out.reserve(plan.size());
    for (const Piece& piece : plan) {
        const auto& set = sets.sets[range->first + piece.run];
        // A run left whole keeps its set even when that is not empty.
        if (pieces_of[piece.run] > 1 && !set.empty()) return std::nullopt;
        create::PropertyList list;
        for (const properties::Property& property : set) {
            if (std::holds_alternative<properties::NoValue>(property.value)) {
                list.push_back({property.id, {}});
            } else if (const auto* value = std::get_if<properties::ByteValue>(&property.value)) {
                list.push_back({property.id, ByteVector(value->bytes.begin(), value->bytes.end())});
            } else {
                return std::nullopt;
            }
        }
        out.push_back(std::move(list));
    }
    return out;
}

// An empty list skips its step. The caller compares the data before and after to see whether the
// request had any effect.
[[nodiscard]] std::expected<void, Error> change(write::PropertyObject& style,
                                                const create::PropertyList& pairs,
                                                const std::vector<std::uint32_t>& cleared) {
    if (!pairs.empty()) {
        RETURN_IF_ERROR(style.set(pairs));
    }
    if (!cleared.empty()) {
        RETURN_IF_ERROR(style.remove(cleared));
    }
    return {};
}

}  // namespace

std::expected<void, Error> touch_ancestors(const std::map<ExGuid, objects::Object>& objects,
                                           const std::map<ExGuid, std::vector<ExGuid>>& parents,
                                           const ExGuid& target, std::uint32_t time,
                                           Changes& changes) {
    // A target without recorded parents has nothing above it to stamp, which is a success.
    const auto up = parents.find(target);
    if (up == parents.end()) return {};
    // Walks upwards with an explicit stack, in no particular order among ancestors, since all of
    // them get the same time.
    std::vector<ExGuid> stack(up->second.begin(), up->second.end());
    std::set<ExGuid> visited;
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // An object can be reached by several paths; this stamps it once and also ends the walk if
        // the parent links form a loop.
        if (!visited.insert(id).second) continue;
        // An ancestor the caller already changed keeps those changes.
        auto held = changes.find(id);
        if (held == changes.end()) {
            const auto stored = objects.find(id);
            // A parent missing from the stored objects fails the whole call, and `changes` may by
            // then hold ancestors already stamped.
            if (stored == objects.end()) return fail(WriteKind::ObjectLacksEditableProperties);
            ASSIGN_OR_RETURN(auto copy, write::PropertyObject::from_object(stored->second));
            held = changes.emplace(id, std::move(copy)).first;
        }
        RETURN_IF_ERROR(
            held->second.set({{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(time)}}));
        if (const auto next = parents.find(id); next != parents.end()) {
            stack.insert(stack.end(), next->second.begin(), next->second.end());
        }
    }
    return {};
}

// The result maps each new or altered object to its full properties. An empty result is a success
// and means that the text already looks as requested. The range is half-open, and it may be empty
// only when the text is.
std::expected<Changes, Error> formatted(const active::ActivePage& view, const ExGuid& target,
                                        std::uint32_t start, std::uint32_t end,
                                        std::span<const TextAttribute> set,
                                        std::span<const op::TextProperty> clear,
                                        bool allow_embedded, const write::RandomSource& random) {
    // 1 to 3: the request.
    if (end < start || (set.empty() && clear.empty())) {
        return fail(EditKind::SelectRangeAndAttribute);
    }
    // Attribute values are checked before the target is looked up, so a bad value is reported
    // first.
    ASSIGN_OR_RETURN(auto pairs, pairs_of(set));
    std::vector<std::uint32_t> cleared;
    for (const op::TextProperty property : clear) {
        // This table has its own order, that of `op::TextProperty`, and no entry for the language,
        // so a language can be replaced but not cleared.
        cleared.push_back(CLEARED_IDS[static_cast<std::size_t>(property)]);
    }

    // 4 to 8: the target and its runs.
    RETURN_IF_ERROR(edit::check_editable(view.document.elements, view.parents, view.pages, target));
    const auto found = view.document.elements.find(target);
    const auto* text =
        found == view.document.elements.end() ? nullptr : found->second.kind.get<Kind::RichText>();
    if (text == nullptr) return fail(ModelKind::SelectARichTextObject);
    if (text->boilerplate) return fail(EditKind::TitleFieldsCannotBeFormatted);
    // Both ends must map to a byte offset in the text, which fails for a position in the middle of
    // a surrogate pair.
    if (!edit::byte_offset(text->text, start) || !edit::byte_offset(text->text, end)) {
        return fail(EditKind::FormatRangeSplitsASurrogatePair);
    }
    // An empty range in a text with characters selects nothing; in an empty text it addresses the
    // insertion style.
    if (start == end && !text->text.empty())
        return fail(EditKind::SelectCharactersOrInsertionStyle);
    // The stored runs give style identities, while the resolved runs give the language and
    // embedding flags. The two lists are matched by index.
    ASSIGN_OR_RETURN(auto resolved, view.document.text_runs(target));
    std::vector<Run> runs;
    for (std::size_t i = 0; i < text->runs.size(); ++i) {
        const document::TextRun& run = text->runs[i];
        Run out{run.start, run.end, std::nullopt, std::nullopt, false};
        if (run.format.has_value()) out.style = *run.format;
        // A run without a resolved counterpart keeps no language and is not taken as embedded.
        if (i < resolved.size()) {
            const auto& format = (resolved)[i].format;
            if (format.language.has_value()) out.language = *format.language;
            out.embedded = format.math.value_or(false) || format.embedded_object.value_or(false) ||
                           (resolved)[i].text.find(OBJECT_MARK) != std::string_view::npos;
        }
        runs.push_back(out);
    }
    // An empty text stores no run; its insertion style is that of one empty run.
    if (runs.empty()) runs.push_back(Run{});

    // 9: the split plan.
    std::vector<Piece> plan;
    // A run over 0 to 10 with a range of 3 to 7 becomes three pieces ending at 3, 7 and 10, of
    // which only the middle one is inside. Runs that do not meet the range stay whole.
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Run& run = runs[i];
        // Ranges that only touch do not overlap. An empty text skips this test, because its run of
        // 0 to 0 would otherwise count as outside and never be formatted.
        if (!text->text.empty() && (run.start >= end || start >= run.end)) {
            plan.push_back({i, run.end, false});
            continue;
        }
        // Only runs that meet the range are refused; embedded data elsewhere in the text does not
        // matter.
        if (!allow_embedded && run.embedded) {
            return fail(EditKind::FormatRangeHoldsFieldOrEmbeddedData);
        }
        if (run.start < start) plan.push_back({i, start, false});
        plan.push_back({i, std::min(run.end, end), true});
        if (end < run.end) plan.push_back({i, run.end, false});
    }

    // 10 and 11: the time and the target's own properties.
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const auto stored_target = view.revision.objects.find(target);
    if (stored_target == view.revision.objects.end()) {
        return fail(WriteKind::ObjectLacksEditableProperties);
    }
    ASSIGN_OR_RETURN(auto edited, write::PropertyObject::from_object(stored_target->second));
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(edited.data));
    // Run objects and run data stay with their runs: a run keeps its data set and the objects
    // keep standing for the object characters in order. Only a split of a run changes them.
    const bool splits = plan.size() > text->runs.size();
    const auto* run_objects = edit::own_property(sets, property::TEXT_RUN_DATA_OBJECT);
    if (splits && run_objects != nullptr && !one_object_per_mark(*run_objects, text->text)) {
        return fail(EditKind::TextObjectHasRunObjects);
    }
    std::optional<std::vector<create::PropertyList>> split_data;
    // Without a split the stored run data still matches the runs one to one, so it is neither read
    // nor rewritten.
    if (const auto* run_data = edit::own_property(sets, property::TEXT_RUN_DATA);
        splits && run_data) {
        split_data = pieces_data(sets, *run_data, plan, text->runs.size());
        if (!split_data) return fail(EditKind::FormatBoundariesSplitRunData);
    }

    // 12: a style for every piece, shared by the pieces of one (style, inside) key.
    Changes out;
    // Runs that share a style also share its replacement: three runs of one style, all inside the
    // range, lead to a single new object.
    std::map<std::pair<std::optional<ExGuid>, bool>, ExGuid> styles;
    ByteVector formatting;
    ByteVector index;
    bool changed = false;
    for (const Piece& piece : plan) {
        const Run& run = runs[piece.run];
        const auto key = std::make_pair(run.style, piece.inside);
        auto known = styles.find(key);
        if (known == styles.end()) {
            // Each branch below fills either `result`, when an existing style serves, or `made`,
            // when a new object is needed.
            std::optional<ExGuid> result;
            std::optional<write::PropertyObject> made;
            if (run.style && !piece.inside) {
                result = *run.style;
            } else if (run.style) {
                const auto stored = view.revision.objects.find(*run.style);
                if (stored == view.revision.objects.end()) {
                    return fail(WriteKind::ObjectLacksEditableProperties);
                }
                ASSIGN_OR_RETURN(auto copy, write::PropertyObject::from_object(stored->second));
                // Kept to detect a request without effect, such as bold on a style that is already
                // bold: if the bytes come out the same, the old style is reused and no object is
                // added.
                const ByteVector before = copy.data;
                RETURN_IF_ERROR(change(copy, pairs, cleared));
                if (copy.data == before) {
                    result = *run.style;
                } else {
                    // The copied data keeps the identity table of its source, since references in
                    // the data are resolved through that table.
                    made.emplace(std::move(copy.data), copy.table, create::PARAGRAPH_STYLE_JCID);
                }
            } else {
                // A run without a style starts from an empty one. This applies outside the range
                // as well, because every piece has to refer to some style, but only inside pieces
                // get the requested changes.
                ASSIGN_OR_RETURN(auto empty, create::properties({}));
                made.emplace(std::move(empty), std::make_shared<const revisions::GlobalIdTable>(),
                             create::PARAGRAPH_STYLE_JCID);
                if (piece.inside) {
                    RETURN_IF_ERROR(change(*made, pairs, cleared));
                }
            }
            if (made) {
                ASSIGN_OR_RETURN(auto made_sets, properties::PropertySets::parse(made->data));
                // A language already in the style, copied or just requested, is left alone.
                // Otherwise the run's resolved language is written out, with US English when none
                // is known.
                if (edit::own_property(made_sets, LANGUAGE) == nullptr) {
                    const std::uint32_t language = run.language.value_or(ENGLISH_US);
                    RETURN_IF_ERROR(made->set({{LANGUAGE, edit::u32_value(language)}}));
                }
                ASSIGN_OR_RETURN(auto guid, write::fresh_guid(random));
                result = ExGuid{guid, 1};
                // A stored object's table holds its own identity.
                RETURN_IF_ERROR(made->reference(*result));
                out.insert_or_assign(*result, std::move(*made));
            }
            known = styles.emplace(key, *result).first;
        }
        const ExGuid& style = known->second;
        // Only inside pieces count. One whose run had no style always does, because it has just
        // been given a new object.
        if (piece.inside && (!run.style || *run.style != style)) changed = true;
        ASSIGN_OR_RETURN(auto reference, edited.reference(style));
        // One reference and one end are added for each piece, so the two lists stay in step.
        bytes::append_u32(formatting, reference);
        bytes::append_u32(index, piece.end);
    }

    // 13 and 14: nothing changes, or the target's runs and stamps.
    if (!changed) return Changes{};
    // The end of the last piece is implied by the end of the text and is not stored: pieces ending
    // at 3, 7 and 10 give three style references but only the ends 3 and 7. The plan holds at
    // least one piece, so there are always four bytes to drop.
    index.resize(index.size() - 4);
    if (split_data) {
        RETURN_IF_ERROR(edited.set_sets(property::TEXT_RUN_DATA, *split_data));
    }
    // References and ends are replaced in one call, because a style list from one plan with the
    // ends of another would shift the formatting.
    RETURN_IF_ERROR(edited.set({{property::TEXT_RUN_FORMATTING, std::move(formatting)},
                                {property::TEXT_RUN_INDEX, std::move(index)},
                                {create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now.time32)}}));
    out.insert_or_assign(target, std::move(edited));
    // Runs once the target is in `out`, with the target's own time, so the target and its
    // ancestors carry equal stamps and an object already in `out` is stamped in place.
    RETURN_IF_ERROR(touch_ancestors(view.revision.objects, view.parents, target, now.time32, out));
    return out;
}

}  // namespace onestore::formatting
