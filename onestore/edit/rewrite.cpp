#include "onestore/edit/rewrite.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/bytes/append.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/revisions/roles.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::edit {

namespace {

namespace property = store::property;

using document::Element;
using document::Kind;
using store::Error;
using store::ModelKind;
using store::WriteKind;
using store::EditKind;

constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";  // U+FFFC
constexpr std::uint64_t OFFSET_LIMIT = std::numeric_limits<std::uint32_t>::max();
// Stands in the kept runs for a run the edit adds.
constexpr std::size_t NEW_RUN = std::numeric_limits<std::size_t>::max();

using store::fail;

// The object's own stored properties, as the reader checks them.
struct Stored {
    properties::PropertySets sets;

    const properties::Property* find(std::uint32_t id) const { return own_property(sets, id); }
    bool holds(std::uint32_t id) const { return find(id) != nullptr; }
    bool holds_true(std::uint32_t id) const {
        const auto* property = find(id);
        return property != nullptr && property->id == id;
    }
};

[[nodiscard]] std::expected<Stored, Error> stored_of(const objects::Object& object) {
    const auto* plain = std::get_if<objects::Properties>(&object.data);
    if (plain == nullptr) return fail(WriteKind::ObjectLacksEditableProperties);
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(plain->bytes));
    return Stored{std::move(sets)};
}

bool latin1(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        if (base::unicode::decode_utf8(text, at) > 0xFF) return false;
    }
    return true;
}

create::ByteVector latin1_bytes(std::string_view text) {
    create::ByteVector out;
    for (std::size_t at = 0; at < text.size();) {
        out.push_back(static_cast<std::uint8_t>(base::unicode::decode_utf8(text, at)));
    }
    return out;
}

std::size_t marks_in(std::string_view text) {
    std::size_t marks = 0;
    for (auto at = text.find(OBJECT_MARK); at != std::string_view::npos;
         at = text.find(OBJECT_MARK, at + OBJECT_MARK.size())) {
        ++marks;
    }
    return marks;
}

// Whether the run objects are one per object character: an edit that neither removes nor adds
// one leaves each object standing for its character.
bool one_object_per_mark(const Stored& stored, std::string_view text) {
    const auto* objects = stored.find(property::TEXT_RUN_DATA_OBJECT);
    const auto* references =
        objects == nullptr ? nullptr : std::get_if<properties::References>(&objects->value);
    return references != nullptr && references->count() == marks_in(text);
}

// The run data sets as property lists with an empty one inserted at `at`; none when a set holds
// what a property list cannot carry.
std::optional<std::vector<create::PropertyList>> run_data_with(const Stored& stored,
                                                               std::size_t runs,
                                                               std::size_t at) {
    const auto* data = stored.find(property::TEXT_RUN_DATA);
    const auto* range =
        data == nullptr ? nullptr : std::get_if<properties::SetRange>(&data->value);
    if (range == nullptr || range->size() != runs || range->last > stored.sets.sets.size()) {
        return std::nullopt;
    }
    std::vector<create::PropertyList> out;
    for (std::size_t k = 0; k <= runs; ++k) {
        if (k == at) out.emplace_back();
        if (k == runs) break;
        create::PropertyList list;
        for (const properties::Property& property : stored.sets.sets[range->first + k]) {
            if (std::holds_alternative<properties::NoValue>(property.value)) {
                list.push_back({property.id, {}});
            } else if (const auto* value = std::get_if<properties::ByteValue>(&property.value)) {
                list.push_back(
                    {property.id, create::ByteVector(value->bytes.begin(), value->bytes.end())});
            } else {
                return std::nullopt;
            }
        }
        out.push_back(std::move(list));
    }
    return out;
}

// The run of its own that text typed at the in-line object `beside` goes into, at `at` of the
// runs: a style of its own (the object's, without the object flag), its reference, the run ends
// and an empty run data set.
[[nodiscard]] std::expected<void, Error> with_own_run(const active::ActivePage& view,
                                                      const Stored& stored,
                                                      std::span<const document::TextRun> runs,
                                                      std::span<const std::size_t> kept,
                                                      std::span<const std::uint64_t> ends,
                                                      std::size_t beside, std::size_t at,
                                                      const ExGuid& target, ChangeSet& changes) {
    const ExGuid& object_style = *runs[beside].format;
    const auto stored_style = view.revision.objects.find(object_style);
    if (stored_style == view.revision.objects.end()) {
        return fail(WriteKind::ObjectLacksEditableProperties);
    }
    ASSIGN_OR_RETURN(auto style, write::PropertyObject::from_object(stored_style->second));
    const std::uint32_t flag[] = {property::TEXT_RUN_IS_EMBEDDED_OBJECT};
    RETURN_IF_ERROR(style.remove(flag));
    ASSIGN_OR_RETURN(auto guid, write::fresh_guid());
    const ExGuid id{guid, 1};
    // A stored object's table holds its own identity.
    RETURN_IF_ERROR(style.reference(id));

    write::PropertyObject& edited = changes.at(target);
    create::ByteVector formatting;
    create::ByteVector index;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        ASSIGN_OR_RETURN(auto reference,
                         edited.reference(kept[i] == NEW_RUN ? id : *runs[kept[i]].format));
        bytes::append_u32(formatting, reference);
        if (i + 1 < ends.size()) bytes::append_u32(index, static_cast<std::uint32_t>(ends[i]));
    }
    RETURN_IF_ERROR(edited.set({{property::TEXT_RUN_FORMATTING, std::move(formatting)},
                                {property::TEXT_RUN_INDEX, std::move(index)}}));
    if (stored.holds(property::TEXT_RUN_DATA)) {
        const auto data = run_data_with(stored, runs.size(), at);
        if (!data) return fail(EditKind::TextRunHoldsFieldOrEmbeddedData);
        RETURN_IF_ERROR(edited.set_sets(property::TEXT_RUN_DATA, *data));
    }
    changes.insert_or_assign(id, std::move(style));
    return {};
}

// Replaced where the object holds `id`, added otherwise.
void put(write::ObjectEdit& edit, bool held, std::uint32_t id, create::ByteVector value) {
    (held ? edit.replacements : edit.additions).push_back({id, std::move(value)});
}

}  // namespace

std::uint64_t utf16_length(std::string_view text) {
    std::uint64_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        units += base::unicode::decode_utf8(text, at) > 0xFFFF ? 2 : 1;
    }
    return units;
}

std::optional<std::size_t> byte_offset(std::string_view text, std::uint64_t unit) {
    std::uint64_t units = 0;
    std::size_t at = 0;
    while (units < unit && at < text.size()) {
        units += base::unicode::decode_utf8(text, at) > 0xFFFF ? 2 : 1;
    }
    if (units != unit) return std::nullopt;
    return at;
}

std::expected<ChangeSet, Error> rewrite(const active::ActivePage& view, const ExGuid& target,
                                        std::uint32_t start, std::uint32_t end,
                                        std::string_view replacement, bool title_field) {
    // 1 to 4: the target, the gate, the kind of text.
    if (!view.revision.is_reachable(target)) {
        return fail(EditKind::ObjectNotReachableInActiveRevision);
    }
    if (!title_field) {
        RETURN_IF_ERROR(check_editable(view.document.elements, view.parents, view.pages, target));
    }
    const auto found = view.document.elements.find(target);
    if (found == view.document.elements.end()) return fail(EditKind::TextObjectUnavailable);
    const Element& element = found->second;
    const auto* text = element.kind.get<Kind::RichText>();
    if (text == nullptr) return fail(ModelKind::SelectARichTextObject);
    if (text->boilerplate != title_field) {
        return fail(title_field ? EditKind::SelectTheTitleDateOrTime
                                : EditKind::TitleFieldsAreGenerated);
    }
    if (end < start) return fail(EditKind::EditRangeEndsBeforeItStarts);

    // 5 and 6: the run the edit starts in, and no run it touches holds what a rewrite would break.
    const std::span<const document::TextRun> runs = text->runs;
    std::optional<std::size_t> start_run;
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (runs[k].start <= start && start <= runs[k].end) start_run = k;
    }
    if (!start_run) return fail(EditKind::EditRangeExceedsTheText);
    ASSIGN_OR_RETURN(auto resolved, view.document.text_runs(target));
    const auto object_run = [&](std::size_t k) {
        return k < resolved.size() &&
               ((resolved)[k].format.embedded_object.value_or(false) ||
                (resolved)[k].text.find(OBJECT_MARK) != std::string_view::npos);
    };
    // Text inserted at an in-line object's edge is never more of the object: it goes into the
    // plain run before the object, or else into a run of its own at `own_run`.
    std::optional<std::size_t> own_run;
    const std::size_t beside = *start_run;
    if (start == end && object_run(beside)) {
        const document::TextRun& run = runs[beside];
        if (start == run.start && beside > 0 && !object_run(beside - 1)) {
            start_run = beside - 1;
        } else if (start == run.start) {
            own_run = beside;
        } else if (start == run.end) {
            own_run = beside + 1;
        }
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
        const bool touched = (k == *start_run && !own_run) ||
                             (runs[k].start < end && start < runs[k].end);
        if (!touched) continue;
        const bool embedded = k < resolved.size() &&
                              ((resolved)[k].format.math.value_or(false) || object_run(k));
        const bool run_data = runs[k].extra_set.has_value() &&
                              *runs[k].extra_set < element.extra.size() &&
                              !element.extra[*runs[k].extra_set].empty();
        if (embedded || run_data) return fail(EditKind::TextRunHoldsFieldOrEmbeddedData);
    }
    // A run of its own takes the object's style without the object flag, so every run has one.
    if (own_run && std::ranges::any_of(runs, [](const document::TextRun& run) {
            return !run.format.has_value();
        })) {
        return fail(EditKind::TextRunHoldsFieldOrEmbeddedData);
    }

    // 7: the stored marks.
    const objects::Object& object = view.revision.objects.at(target);
    ASSIGN_OR_RETURN(auto stored, stored_of(object));
    // Run objects stand for the object characters in order, so ordinary text edited beside them
    // (no object character removed, as the runs checked above hold none, or added) keeps them.
    const bool objects_kept = !title_field && one_object_per_mark(stored, text->text) &&
                              replacement.find(OBJECT_MARK) == std::string_view::npos;
    if ((stored.holds(property::TEXT_RUN_DATA_OBJECT) && !objects_kept) ||
        (!title_field && stored.holds_true(READ_ONLY))) {
        return fail(EditKind::TextObjectReadOnlyOrHasRunData);
    }

    // 8 to 10: the byte range, an unchanged range, the limits.
    const std::string& old_text = text->text;
    const auto from = byte_offset(old_text, start);
    const auto to = byte_offset(old_text, end);
    if (!from || !to) return fail(EditKind::EditRangeSplitsASurrogatePair);
    if (std::string_view(old_text).substr(*from, *to - *from) == replacement) return ChangeSet{};
    const std::uint64_t added = utf16_length(replacement);
    if (added > OFFSET_LIMIT) return fail(EditKind::ReplacementExceedsUtf16Range);
    const std::uint64_t old_length = runs.back().end;
    if (old_length - (end - start) + added > OFFSET_LIMIT) {
        return fail(EditKind::EditedTextExceedsUtf16Range);
    }

    // 11: the runs that stay and where they end now.
    std::vector<std::size_t> kept;
    std::vector<std::uint64_t> ends;
    std::uint64_t total = 0;
    const auto add_own_run = [&] {
        total += added;
        kept.push_back(NEW_RUN);
        ends.push_back(total);
    };
    for (std::size_t k = 0; k < runs.size(); ++k) {
        if (own_run == k) add_own_run();
        const std::int64_t s = runs[k].start;
        const std::int64_t e = runs[k].end;
        const std::int64_t length =
            std::max<std::int64_t>(0, std::min<std::int64_t>(e, start) - s) +
            (k == *start_run && !own_run ? static_cast<std::int64_t>(added) : 0) +
            std::max<std::int64_t>(0, e - std::max<std::int64_t>(end, s));
        // The last run stays to give an emptied text its format; emptied by an edit that leaves
        // text before it, it would linger unseen (the page reads no empty run after text) and
        // pass its format to a later deletion or to text typed at the end. Run data is counted
        // per run, so a text holding it keeps every run.
        const bool last = k + 1 == runs.size() &&
                          (kept.empty() || length != 0 || stored.holds(property::TEXT_RUN_DATA));
        const bool keep = k == *start_run ? (length != 0 || last)
                                          : (e <= start || length != 0 || s >= end || last);
        if (!keep) continue;
        total += static_cast<std::uint64_t>(length);
        kept.push_back(k);
        ends.push_back(total);
    }
    if (own_run == runs.size()) add_own_run();
    if (kept.size() - (own_run ? 1 : 0) < runs.size() && stored.holds(property::TEXT_RUN_DATA)) {
        return fail(EditKind::TextEditRemovesRunData);
    }
    for (std::size_t i = 1; i + 1 < ends.size(); ++i) {
        if (ends[i] <= ends[i - 1]) return fail(EditKind::TextRunBoundsNotIncreasing);
    }

    // 12 and 13: the target's own edit.
    std::string new_text = old_text.substr(0, *from);
    new_text += replacement;
    new_text += std::string_view(old_text).substr(*to);
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const create::ByteVector stamp = u32_value(now.time32);

    std::vector<write::ObjectEdit> edits;
    write::ObjectEdit own{{}, {}, target};
    if (stored.holds(property::RICH_EDIT_TEXT_UNICODE)) {
        own.replacements.push_back({property::RICH_EDIT_TEXT_UNICODE, create::string(new_text)});
    } else if (stored.holds(property::TEXT_EXTENDED_ASCII) && latin1(new_text)) {
        own.replacements.push_back({property::TEXT_EXTENDED_ASCII, latin1_bytes(new_text)});
    } else {
        own.additions.push_back({property::RICH_EDIT_TEXT_UNICODE, create::string(new_text)});
    }
    if (stored.holds(property::TEXT_RUN_INDEX) && !own_run) {
        create::ByteVector index;
        for (std::size_t i = 0; i + 1 < ends.size(); ++i) {
            const auto bytes = u32_value(static_cast<std::uint32_t>(ends[i]));
            index.insert(index.end(), bytes.begin(), bytes.end());
        }
        own.replacements.push_back({property::TEXT_RUN_INDEX, std::move(index)});
    }
    if (const auto* formatting = stored.find(property::TEXT_RUN_FORMATTING);
        formatting && !own_run) {
        const auto* references = std::get_if<properties::References>(&formatting->value);
        create::ByteVector entries;
        if (references != nullptr) {
            for (const std::size_t k : kept) {
                if (4 * k + 4 > references->ids.size()) continue;
                entries.insert(entries.end(), references->ids.begin() + 4 * k,
                               references->ids.begin() + 4 * k + 4);
            }
        }
        own.replacements.push_back({property::TEXT_RUN_FORMATTING, std::move(entries)});
    }
    own.replacements.push_back({LAST_MODIFIED_TIME, stamp});
    edits.push_back(std::move(own));

    // 14: every ancestor that keeps an edit time.
    std::set<ExGuid> visited;
    std::vector<ExGuid> stack;
    if (const auto up = view.parents.find(target); up != view.parents.end()) {
        stack.assign(up->second.begin(), up->second.end());
    }
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        if (!visited.insert(id).second) continue;
        const auto ancestor = view.document.elements.find(id);
        if (ancestor != view.document.elements.end() && ancestor->second.modified.has_value()) {
            edits.push_back({{{LAST_MODIFIED_TIME, stamp}}, {}, id});
        }
        if (const auto up = view.parents.find(id); up != view.parents.end()) {
            stack.insert(stack.end(), up->second.begin(), up->second.end());
        }
    }

    // 15: the page's cached titles, when its name follows this text.
    // The new text as the page's name reads it: the kept equation runs, which the edit cannot
    // touch, left out where they now lie.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> equations;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        const std::uint64_t run_start = i == 0 ? 0 : ends[i - 1];
        if (kept[i] != NEW_RUN && kept[i] < resolved.size() &&
            (resolved)[kept[i]].format.math.value_or(false) && run_start < ends[i]) {
            equations.emplace_back(run_start, ends[i]);
        }
    }
    const std::string named = equations.empty() ? std::string{} : outside(new_text, equations);
    ASSIGN_OR_RETURN(
        auto name, view.title({}, Replacement{target, equations.empty() ? std::string_view(new_text)
                                                                        : named}));
    if (name) {
        // A page name read from text holding run objects would cache their object characters.
        if (stored.holds(property::TEXT_RUN_DATA_OBJECT))
            return fail(EditKind::TextObjectReadOnlyOrHasRunData);
        const ExGuid& page = name->page;
        const auto root = view.revision.roots.find(revisions::METADATA_ROLE);
        const auto metadata = root == view.revision.roots.end()
                                  ? view.document.elements.end()
                                  : view.document.elements.find(root->second);
        if (metadata == view.document.elements.end() ||
            !(metadata->second.kind.is<Kind::Metadata>() ||
              metadata->second.kind.is<Kind::ConflictMetadata>())) {
            return fail(EditKind::PageTitleMetadataUnavailable);
        }
        ASSIGN_OR_RETURN(auto metadata_stored, stored_of(view.revision.objects.at(root->second)));
        write::ObjectEdit titled{{}, {}, root->second};
        put(titled, metadata_stored.holds(CACHED_TITLE), CACHED_TITLE,
            create::string(name->text));

        const auto page_element = view.document.elements.find(page);
        ASSIGN_OR_RETURN(auto page_stored, stored_of(view.revision.objects.at(page)));
        write::ObjectEdit page_edit{{}, {}, page};
        put(page_edit, page_stored.holds(CACHED_TITLE_FROM_PAGE), CACHED_TITLE_FROM_PAGE,
            create::string(name->automatic ? std::string_view(name->text) : ""));
        if (page_element != view.document.elements.end() &&
            page_element->second.modified.has_value()) {
            page_edit.replacements.push_back({LAST_MODIFIED_TIME, stamp});
        }
        std::erase_if(edits,
                      [&page](const write::ObjectEdit& edit) { return edit.object == page; });
        edits.push_back(std::move(titled));
        edits.push_back(std::move(page_edit));
    }

    // 16.
    auto changes = write::patched(view.revision.objects, edits);
    if (!changes || !own_run) return changes;
    RETURN_IF_ERROR(
        with_own_run(view, stored, runs, kept, ends, beside, *own_run, target, *changes));
    return changes;
}

}  // namespace onestore::edit
