// Paragraph styles: a text pointed at a style, the style taken away, and a style replaced across
// the page. The style's values may stand again on the text and its runs; those copies are cleared
// first, each clear its own applied change, so these operations run under the rollback journal.

#include <algorithm>
#include <array>
#include <memory>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/formatting/formatted.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/op/content/content.hpp"
#include "onestore/op/model/styles.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;
using store::WriteKind;
using store::EditKind;

// High bit of a property identifier, where a Boolean keeps its value. Masking it off gives true
// and false one lookup key: Bold set, stored as 0x88001C04, and Bold cleared, stored as
// 0x08001C04, are both found under 0x08001C04.
constexpr std::uint32_t VALUE_BIT = 0x80000000;
// Paragraph spacing is held in points by the page model and in half inches by the store, so 18
// points are written as 0.5 and 72 points as 2.0.
constexpr float POINTS_PER_HALF_INCH = 36.0F;

// The paragraph values a text may repeat from its style. `restyle_plan` compares these four alone,
// so any other property of the text object stays when its style is replaced or taken away.
constexpr std::array<std::uint32_t, 4> PARAGRAPH_IDS{
    property::PARAGRAPH_ALIGNMENT, property::PARAGRAPH_SPACE_BEFORE,
    property::PARAGRAPH_SPACE_AFTER, property::PARAGRAPH_LINE_SPACING_EXACT};
// Pairs the stored identifier, without the value bit, with the name the formatting code clears it
// by. The table's order is also the order of every `RunClear::clear` list, which lets
// `restyle_plan` compare two lists directly when it joins neighbouring runs.
constexpr std::array<std::pair<std::uint32_t, TextProperty>, 10> CHARACTER_IDS{{
    {0x08001C04, TextProperty::Bold},
    {0x08001C05, TextProperty::Italic},
    {0x08001C06, TextProperty::Underline},
    {0x08001C07, TextProperty::Strike},
    {0x08001C08, TextProperty::Superscript},
    {0x08001C09, TextProperty::Subscript},
    {0x1C001C0A, TextProperty::Font},
    {0x10001C0B, TextProperty::FontSize},
    {0x14001C0C, TextProperty::Color},
    {0x14001C0D, TextProperty::Highlight},
}};

constexpr std::string_view RESTYLE_A_STYLE = "Restyle a paragraph style";
const std::string_view KEEPS_ITS_NAME = store::sentence(store::EditKind::RestyledStyleKeepsItsName);

// Properties by identifier without the Boolean bit: the stored identifier and the value bytes.
using Stored = std::map<std::uint32_t, std::pair<std::uint32_t, create::ByteVector>>;

// Reads the object's first property set into a map. An object that is absent or holds no
// properties is an error, while one with no sets gives an empty map.
[[nodiscard]] std::expected<Stored, store::Error> stored_properties(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& id) {
    const auto found = objects.find(id);
    const auto* plain =
        found == objects.end() ? nullptr : std::get_if<objects::Properties>(&found->second.data);
    if (plain == nullptr)
        return std::unexpected(store::Error{EditKind::StyleHoldsNoProperties, 0});
    ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(plain->bytes));
    Stored out;
    if (sets.sets.empty()) return out;
    for (const properties::Property& property : sets.sets.front()) {
        // A value of another form than plain bytes is kept with an empty byte vector, so a lookup
        // by identifier still finds the property.
        create::ByteVector bytes;
        if (const auto* value = std::get_if<properties::ByteValue>(&property.value)) {
            bytes.assign(value->bytes.begin(), value->bytes.end());
        }
        // The key has the value bit removed but the stored pair keeps the full identifier, so
        // comparing two pairs also compares Boolean values.
        out.insert_or_assign(property.id & ~VALUE_BIT, std::make_pair(property.id, bytes));
    }
    return out;
}

// True when both objects hold the property with the same value. A property missing on either side
// is no copy, and neither is Bold on against Bold off: they share a key, but their full
// identifiers differ.
bool same(const Stored& a, const Stored& b, std::uint32_t id) {
    const auto x = a.find(id & ~VALUE_BIT);
    const auto y = b.find(id & ~VALUE_BIT);
    return x != a.end() && y != b.end() && x->second == y->second;
}

template <class Points>
void add_f32(create::PropertyList& out, std::uint32_t id, const Points& points) {
    // An unset value writes nothing, which keeps "not given by the style" apart from a stored
    // zero.
    if (points) out.push_back({id, edit::f32_value(*points / POINTS_PER_HALF_INCH)});
}

const Kind::RichText* rich_text(const active::ActivePage& view, const ExGuid& id) {
    const auto found = view.document.elements.find(id);
    return found == view.document.elements.end() ? nullptr
                                                 : found->second.kind.get<Kind::RichText>();
}

std::optional<ExGuid> style_of(const Kind::RichText& text) {
    if (!text.paragraph_style) return std::nullopt;
    return *text.paragraph_style;
}

// Where a style operation changes a text: the text must be open to edits.
[[nodiscard]] Result editable(const active::ActivePage& view, const ExGuid& text) {
    if (auto checked = edit::check_editable(view.document.elements, view.parents, view.pages, text);
        !checked) {
        return store_refusal(checked.error());
    }
    return {};
}

// The identifiers of the removal planned for `text`, if any.
std::span<const std::uint32_t> removal_of(const RestylePlan& plan, const ExGuid& text) {
    // `restyle_plan` adds at most one removal for a text, so the first match is the whole answer.
    // The span points into `plan`, which must outlive it; with no entry it is empty and the caller
    // removes nothing.
    const auto found = std::ranges::find(plan.removals, text, &ParagraphRemoval::text);
    if (found == plan.removals.end()) return {};
    return found->ids;
}

// The paragraph's rich text and the paragraph style the text names.
struct StyledText {
    ExGuid text;
    // Empty when the text names no style, and also when the page does not hold the object as rich
    // text.
    std::optional<ExGuid> style;
};

// Checks the paragraph as an edit target before looking up its text. The result holds identities
// and no pointers into the page, so callers can keep it across the writes that follow.
[[nodiscard]] std::expected<StyledText, OpError> styled_text(Writer& writer,
                                                             const ExGuid& paragraph) {
    RETURN_IF_ERROR(writer.target(paragraph));
    ASSIGN_OR_RETURN(auto text, writer.text_of(paragraph));
    auto state = writer.section.editable(writer.space);
    if (!state) return store_refusal(state.error());
    const auto* rich = rich_text((*state)->page, text);
    return StyledText{text, rich != nullptr ? style_of(*rich) : std::nullopt};
}

// A copy of the text object's own properties.
[[nodiscard]] std::expected<write::PropertyObject, store::Error> text_copy(
    const std::map<ExGuid, objects::Object>& objects, const ExGuid& text) {
    const auto stored = objects.find(text);
    if (stored == objects.end() ||
        !std::holds_alternative<objects::Properties>(stored->second.data)) {
        return std::unexpected(store::Error{WriteKind::ObjectLacksEditableProperties, 0});
    }
    // Callers change this copy and hand it back in their `Changes`; the object in the revision is
    // not touched here.
    return write::PropertyObject::from_object(stored->second);
}

// Whether the stored object `id` is byte for byte the style object `definition` makes.
[[nodiscard]] std::expected<bool, OpError> makes(const std::map<ExGuid, objects::Object>& objects,
                                                 const ExGuid& id,
                                                 const page::Definition& definition) {
    // Encodes the definition from the same value list `style_changes` uses for a new style object,
    // then compares bytes. A stored style with the same meaning but other bytes gives false, as
    // does a missing object; only a failed encoding is an error.
    auto values = style_object_values(definition);
    if (!values) return store_refusal(values.error());
    auto bytes = create::properties(*values);
    if (!bytes) return store_refusal(bytes.error());
    const auto stored = objects.find(id);
    const auto* plain = stored == objects.end()
                            ? nullptr
                            : std::get_if<objects::Properties>(&stored->second.data);
    return plain != nullptr && std::ranges::equal(plain->bytes, *bytes);
}

// The styles the page's texts name, in identity order.
std::vector<ExGuid> page_styles(const active::ActivePage& view) {
    std::vector<ExGuid> out;
    for (const auto& [id, element] : view.document.elements) {
        const auto* rich = element.kind.get<Kind::RichText>();
        // A text without an entry in `parents` is off the page, so its style does not count as one
        // the page names.
        if (rich == nullptr || !rich->paragraph_style || !view.parents.contains(id)) continue;
        out.push_back(*rich->paragraph_style);
    }
    // Sorting serves both the removal of duplicates and `kept_style`, which searches the list by
    // halves and takes the first match as the lowest.
    std::ranges::sort(out);
    const auto [first, last] = std::ranges::unique(out);
    out.erase(first, last);
    return out;
}

// The style a new identity of `definition` stands for: the lowest style the page names that reads
// as that definition, as the page model takes it. Its stored bytes may differ from the new
// object's (another writer's order or extra properties), where the store alone would keep both.
ExGuid kept_style(const active::ActivePage& view, const ExGuid& proposed,
                  const page::Definition& definition) {
    const auto styles = page_styles(view);
    // A proposed style the page already names wins, even over a lower one that reads the same.
    // With A and B both reading as the definition, proposing B gives B, while proposing an unused
    // C gives A.
    if (std::ranges::binary_search(styles, proposed)) return proposed;
    const page::Definition stored = model::as_stored(definition);
    for (const ExGuid& id : styles) {
        const auto found = view.document.elements.find(id);
        if (found == view.document.elements.end() || !found->second.kind.is<Kind::Style>()) {
            continue;
        }
        if (page::Definition{found->second.kind, *found->second.format} == stored) return id;
    }
    return proposed;
}

}  // namespace

// Only plans; nothing is written here. For each text naming `style`, or just for `only`, it finds
// the values that repeat the style's own: paragraph values become removals, run values become
// ranges to clear. If the style stores Bold and a font size, a run with Bold and another size
// loses Bold and keeps its size.
std::expected<RestylePlan, store::Error> restyle_plan(const active::ActivePage& view,
                                                      const ExGuid& style,
                                                      const std::optional<ExGuid>& only) {
    const auto& objects = view.revision.objects;
    ASSIGN_OR_RETURN(auto sp, stored_properties(objects, style));
    RestylePlan plan;
    for (const auto& [id, element] : view.document.elements) {
        const auto* rich = element.kind.get<Kind::RichText>();
        // Boilerplate texts get no removals or clears, though `restyle` still points them at the
        // new style.
        if (rich == nullptr || style_of(*rich) != style || rich->boilerplate) continue;
        if (only && id != *only) continue;
        ASSIGN_OR_RETURN(auto tp, stored_properties(objects, id));
        // Runs with data objects hold more than formatting; they are left as they are.
        if (tp.contains(property::TEXT_RUN_DATA_OBJECT)) continue;

        std::vector<std::uint32_t> removed;
        for (const std::uint32_t property : PARAGRAPH_IDS) {
            if (same(tp, sp, property)) removed.push_back(property);
        }
        if (!removed.empty()) plan.removals.push_back({id, std::move(removed)});

        // Neighbouring runs that lose the same properties are joined into one clear, so they cost
        // one write. Runs 0 to 4 and 4 to 9 that both lose Bold become the single range 0 to 9.
        std::optional<RunClear> pending;
        for (const document::TextRun& run : rich->runs) {
            std::vector<TextProperty> clear;
            // A run without a format object carries no values of its own, so its clear list stays
            // empty.
            if (run.format) {
                ASSIGN_OR_RETURN(auto fp, stored_properties(objects, *run.format));
                for (const auto& [property, name] : CHARACTER_IDS) {
                    if (same(fp, sp, property)) clear.push_back(name);
                }
            }
            // In an empty text every run is taken as 0 to 0, whatever its stored bounds, so no
            // range reaches past the text.
            const std::uint32_t start = rich->text.empty() ? 0 : run.start;
            const std::uint32_t end = rich->text.empty() ? 0 : run.end;
            if (pending && pending->clear == clear && pending->end == start) {
                pending->end = end;
                continue;
            }
            if (pending) plan.runs.push_back(std::move(*pending));
            pending = RunClear{id, start, end, std::move(clear)};
        }
        if (pending) plan.runs.push_back(std::move(*pending));
    }
    // Runs with nothing to clear were kept until now as ordinary entries, which separated the
    // ranges on either side of them; they need no write.
    std::erase_if(plan.runs, [](const RunClear& entry) { return entry.clear.empty(); });
    return plan;
}

// Lists the properties of a new style object, leaving out whatever the definition does not set.
// Both `style_changes` and `makes` encode this list, so a change to its content also changes which
// stored styles `makes` recognises.
std::expected<create::PropertyList, store::Error> style_object_values(
    const page::Definition& definition) {
    const auto* style = definition.kind.get<Kind::Style>();
    if (style == nullptr) {
        return std::unexpected(store::Error{EditKind::ParagraphStyleMustBeStyleDefinition, 0});
    }
    const document::Format& format = *definition.format;
    create::PropertyList out;
    if (style->next) out.push_back({property::NEXT_STYLE, create::string(*style->next)});
    for (auto& value : content::style_values(format)) out.push_back(std::move(value));
    if (style->name) out.push_back({property::PARAGRAPH_STYLE_ID, create::string(*style->name)});
    if (format.alignment) out.push_back({property::PARAGRAPH_ALIGNMENT, {*format.alignment}});
    add_f32(out, property::PARAGRAPH_SPACE_BEFORE, format.space_before);
    add_f32(out, property::PARAGRAPH_SPACE_AFTER, format.space_after);
    add_f32(out, property::PARAGRAPH_LINE_SPACING_EXACT, format.line_spacing);
    return out;
}

// Builds the change that points `text` at `style`, adding the style object when the revision has
// none. A style object already there is used as it stands and `definition` is ignored, so callers
// must have settled beforehand that the two agree.
std::expected<Changes, store::Error> style_changes(const std::map<ExGuid, objects::Object>& objects,
                                                   const ExGuid& text, const ExGuid& style,
                                                   const page::Definition& definition) {
    Changes out;
    if (!objects.contains(style)) {
        ASSIGN_OR_RETURN(auto values, style_object_values(definition));
        ASSIGN_OR_RETURN(auto bytes, create::properties(values));
        write::PropertyObject made(std::move(bytes),
                                   std::make_shared<const revisions::GlobalIdTable>(),
                                   create::PARAGRAPH_STYLE_JCID);
        // The number returned for the style's own identity is not needed here, only whether the
        // call succeeded; for the text below, the number becomes the property's value.
        RETURN_IF_ERROR(made.reference(style));
        out.emplace(style, std::move(made));
    }
    ASSIGN_OR_RETURN(auto copy, text_copy(objects, text));
    // The reference number must come from the same copy that will hold it, so this step precedes
    // `set` and cannot be shared between texts.
    ASSIGN_OR_RETURN(auto reference, copy.reference(style));
    RETURN_IF_ERROR(copy.set({{property::PARAGRAPH_STYLE, edit::u32_value(reference)}}));
    out.insert_or_assign(text, std::move(copy));
    return out;
}

// Applies the planned clears one write at a time, each against the page as the previous one left
// it. The ranges planned earlier still fit because clearing formatting does not move characters.
// The first failure returns at once, with the earlier clears already applied.
Result Writer::clear_runs(std::span<const RunClear> clears) {
    for (const RunClear& entry : clears) {
        if (entry.clear.empty()) continue;
        auto cleared =
            write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                auto changes = formatting::formatted(view, entry.text, entry.start, entry.end, {},
                                                     entry.clear, true);
                if (!changes) return store_refusal(changes.error());
                return std::move(*changes);
            });
        if (!cleared) return cleared;
    }
    return {};
}

// Settles which style identity to use, plans the clearing of the old style's copies, clears the
// runs, then points the text at the new style and drops its paragraph copies in one write.
Result Writer::style(const PageOp::Style& op) {
    ASSIGN_OR_RETURN(auto styled, styled_text(*this, op.paragraph));
    const ExGuid text = styled.text;
    RestylePlan plan;
    ExGuid style = op.style;
    {
        // The view is used for checks and planning within this block. What passes on to the writes
        // is the chosen identity and the plan, and each write receives a view of its own.
        ASSIGN_OR_RETURN(auto view, live());
        // A new style object needs an identity; an existing one must be a style.
        if (op.style.guid == revisions::Guid{}) {
            return std::unexpected(OpError::duplicate_identity(op.style));
        }
        const auto held = (view)->document.elements.find(op.style);
        const auto& revision = (view)->revision;
        if (revision.objects.contains(op.style) &&
            (held == (view)->document.elements.end() || !held->second.kind.is<Kind::Style>())) {
            // A style that left the page with its last paragraph is taken again (an undo) when
            // it still reads as the definition: its object cannot change, being read-only.
            const bool gone =
                !revision.is_reachable(op.style) && held == (view)->document.elements.end();
            // A style off the page is not among the document's elements, so it is read from the
            // revision. When the object is not in that state, the placeholder error sends it into
            // the same refusal below.
            const auto stored = gone ? (view)->element(op.style)
                                     : std::expected<document::Element, store::Error>(
                                           std::unexpected(store::Error{}));
            if (!stored || !stored->kind.is<Kind::Style>() ||
                !(page::Definition{stored->kind, *stored->format} == op.definition)) {
                return std::unexpected(OpError::duplicate_identity(op.style));
            }
        }
        if (auto open = editable(*view, text); !open) return open;
        style = kept_style(*view, op.style, op.definition);
        // Copies of the old style's values would remain as the text's own formatting and cover
        // what the new style sets. When the style stays the same there is nothing to clear, and
        // the plan remains empty.
        if (styled.style && *styled.style != style) {
            auto planned = restyle_plan(*view, *styled.style, text);
            if (!planned) return store_refusal(planned.error());
            plan = std::move(*planned);
        }
    }
    if (auto cleared = clear_runs(plan.runs); !cleared) return cleared;
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        // The text is copied from this write's view, after the runs were cleared; a copy taken
        // before that would bring the old run formatting back.
        auto changes = style_changes(view.revision.objects, text, style, op.definition);
        if (!changes) return store_refusal(changes.error());
        const auto entry = changes->find(text);
        quillmere_invariant(entry != changes->end(), "the text is restyled");
        if (auto removed = entry->second.remove(removal_of(plan, text)); !removed) {
            return store_refusal(removed.error());
        }
        return std::move(*changes);
    });
}

// Removes the style reference together with the values that repeated the style, so the text does
// not keep the style's look as its own formatting. A text that names no style succeeds without a
// write.
Result Writer::unstyle(const PageOp::Unstyle& op) {
    ASSIGN_OR_RETURN(auto styled, styled_text(*this, op.paragraph));
    if (!styled.style) return {};
    const ExGuid text = styled.text;
    RestylePlan plan;
    {
        ASSIGN_OR_RETURN(auto view, live());
        if (auto open = editable(*view, text); !open) return open;
        auto planned = restyle_plan(*view, *styled.style, text);
        if (!planned) return store_refusal(planned.error());
        plan = std::move(*planned);
    }
    if (auto cleared = clear_runs(plan.runs); !cleared) return cleared;
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto copy = text_copy(view.revision.objects, text);
        if (!copy) return store_refusal(copy.error());
        // The plan was made for this one text, so every removal in it belongs to this object and
        // can join the style reference in a single call.
        std::vector<std::uint32_t> ids{property::PARAGRAPH_STYLE};
        for (const auto& removal : plan.removals) {
            ids.insert(ids.end(), removal.ids.begin(), removal.ids.end());
        }
        if (auto removed = copy->remove(ids); !removed) return store_refusal(removed.error());
        Changes changes;
        changes.emplace(text, std::move(*copy));
        return changes;
    });
}

// Replaces `op.style` by `into` on the texts that name it. All checks and the whole plan come
// before the first write, so a refusal there changes nothing; the old style object itself is not
// edited.
Result Writer::restyle(const PageOp::Restyle& op) {
    if (auto found = target(op.style); !found) return found;
    RestylePlan plan;
    ExGuid into = op.into;
    {
        ASSIGN_OR_RETURN(auto view, live());
        const auto* held = (view)->document.elements.at(op.style).kind.get<Kind::Style>();
        const auto* wanted = op.definition.kind.get<Kind::Style>();
        if (held == nullptr || wanted == nullptr) {
            return std::unexpected(OpError::unsupported(RESTYLE_A_STYLE));
        }
        // Both styles need a name and the names must match, so an unnamed style is refused even
        // when the definition is unnamed too.
        if (!held->name || !wanted->name || *held->name != *wanted->name) {
            return std::unexpected(OpError::unsupported(KEEPS_ITS_NAME));
        }
        if ((view)->revision.is_reachable(op.into)) {
            // An existing object is taken only when it already is the new definition.
            ASSIGN_OR_RETURN(auto same, makes((view)->revision.objects, op.into, op.definition));
            if (!same) return std::unexpected(OpError::duplicate_identity(op.into));
        } else if (op.into.guid == revisions::Guid{}) {
            return std::unexpected(OpError::duplicate_identity(op.into));
        }
        for (const auto& [id, element] : (view)->document.elements) {
            const auto* rich = element.kind.get<Kind::RichText>();
            // Texts off the page are restyled as they are; those on it must be open to edits.
            if (rich == nullptr || style_of(*rich) != op.style || !(view)->parents.contains(id)) {
                continue;
            }
            // One closed text refuses the whole operation, which keeps the page from ending up
            // with some paragraphs restyled and others not.
            if (auto open = editable(*view, id); !open) return open;
        }
        into = kept_style(*view, op.into, op.definition);
        // Restyled into itself: its paragraphs show what they showed.
        if (into == op.style) return {};
        // No single text is named, so the plan covers the style's texts on and off the page, as
        // the write below does.
        auto planned = restyle_plan(*view, op.style, std::nullopt);
        if (!planned) return store_refusal(planned.error());
        plan = std::move(*planned);
    }
    if (auto cleared = clear_runs(plan.runs); !cleared) return cleared;
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        Changes merged;
        for (const auto& [id, element] : view.document.elements) {
            const auto* rich = element.kind.get<Kind::RichText>();
            if (rich == nullptr || style_of(*rich) != op.style) continue;
            auto changes = style_changes(view.revision.objects, id, into, op.definition);
            if (!changes) return store_refusal(changes.error());
            if (auto removed = changes->at(id).remove(removal_of(plan, id)); !removed) {
                return store_refusal(removed.error());
            }
            // The view does not change during the loop, so when the new style is missing, every
            // text's change brings its own equal copy of it. Merging by identity leaves one: three
            // texts and a new style give four objects.
            for (auto& [changed, object] : *changes) {
                merged.insert_or_assign(changed, std::move(object));
            }
        }
        return merged;
    });
}

}  // namespace onestore::op::apply
