/*
 * Applies one page operation at a time to a live section. `apply` picks the handler by the
 * operation's type; a handler reads the current page through `live`, builds changed copies of
 * stored objects in a `Changes` map and hands it to `commit`, which applies the map and then
 * attributes the touched paragraphs to the author. An operation that needs several commits, such
 * as a link or a move, reads the page again after a commit, because the next step depends on the
 * new state. Indentation is split between a paragraph's depth in its container, made by group
 * objects, and its own child level; the level and move handlers convert between the two.
 */
#include "onestore/op/apply/writer.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <set>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/edit/rewrite.hpp"
#include "onestore/formatting/formatted.hpp"
#include "onestore/op/lower/attributes.hpp"
#include "onestore/op/model/link.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/page/inline_ink.hpp"
#include "onestore/page/text_of.hpp"
#include "onestore/pages/references.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/section/live.hpp"
#include "onestore/tree/tree_edit.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/write.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/properties.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;
using ErrorKind = store::Kind;
using store::WriteKind;
using store::EditKind;

// The largest child level written by the code here, for a group as for a paragraph's own indent.
// `regroup`, `set_level` and `move_to` check against it before a level is narrowed to one byte.
constexpr std::uint32_t MAX_GROUP_LEVEL = 31;

constexpr std::string_view ONE_PARENT = "Page content must have one parent";
constexpr std::string_view NOT_WRITTEN = "This kind of page operation cannot be written yet";

// Refuses a NUL, a line feed and the bytes EF BF BC, the UTF-8 form of U+FFFC. That character
// stands for an embedded object in a run, so typed text holding it would look like an object with
// no data behind it.
bool ordinary_text(std::string_view text) {
    return text.find('\0') == std::string_view::npos && text.find('\n') == std::string_view::npos &&
           text.find("\xEF\xBF\xBC") == std::string_view::npos;
}

// The handwritten words of the text object `id` when they are all the run data it holds: every
// run with data, an embedded object, an equation or a link target is one of their object
// characters. Empty otherwise, and for a title's generated text.
std::vector<page::InlineInk> handwritten_words(const active::ActivePage& view, const ExGuid& id) {
    // Each early empty return means the text cannot be treated as handwriting, and
    // `over_handwriting` then leaves the edit to the ordinary rewrite.
    const auto found = view.document.elements.find(id);
    if (found == view.document.elements.end()) return {};
    const document::Element& element = found->second;
    const auto* rich = element.kind.get<Kind::RichText>();
    if (rich == nullptr || rich->boilerplate) return {};
    auto words = page::inline_ink(view.document, element);
    if (words.empty()) return {};
    const auto resolved = view.document.text_runs(id);
    // The loop below reads stored and resolved runs by the same index, so the two lists must have
    // the same length.
    if (!resolved || resolved->size() != rich->runs.size()) return {};
    for (std::size_t k = 0; k < rich->runs.size(); ++k) {
        const document::TextRun& run = rich->runs[k];
        const document::ResolvedTextRun& seen = (*resolved)[k];
        // `extra_set` is an index into the element's extra data. It is checked against the size
        // first, and an index out of range or an empty entry counts as no data.
        const bool data = run.extra_set.has_value() && *run.extra_set < element.extra.size() &&
                          !element.extra[*run.extra_set].empty();
        const bool held = data || seen.format.embedded_object.value_or(false) ||
                          seen.format.math.value_or(false) || seen.target.has_value();
        // One run that carries something but is not a lone object character voids the whole
        // answer. A linked run reading "abc" does so; plain text without data or link does not.
        if (held && seen.text != "\xEF\xBF\xBC") return {};
    }
    return words;
}

create::ByteVector byte_value(std::uint8_t value) {
    return {value};
}

// The single page node of the page's manifest, or `none` as a store-level refusal.
[[nodiscard]] std::expected<ExGuid, OpError> page_node(const active::ActivePage& view,
                                                       ErrorKind none) {
    // The caller supplies the refusal, so colouring and ruling a page without exactly one page
    // node report different reasons.
    if (view.pages.size() != 1) return store_refusal(none);
    return view.pages.front();
}

}  // namespace

// Handlers change the returned copy and put it into `Changes` under the same id; the stored object
// stays as it is until `commit`. An absent object and one that cannot be copied are both store
// refusals.
std::expected<write::PropertyObject, OpError> editable_copy(const active::ActivePage& view,
                                                            const ExGuid& id) {
    const auto stored = view.revision.objects.find(id);
    if (stored == view.revision.objects.end()) {
        return store_refusal(WriteKind::ObjectLacksEditableProperties);
    }
    auto copy = write::PropertyObject::from_object(stored->second);
    if (!copy) return store_refusal(copy.error());
    return std::move(*copy);
}

// Lists the container's direct paragraphs in page order with their depths. Groups are entered but
// not listed; nested paragraphs are listed by their own parent, not here. With a container level
// of 1, a direct child lies at 1, and a child of a group of level 2 inside it at 1 + 2 = 3. A
// paragraph's own child level is not counted.
Depths stored_depths(const active::ActivePage& view, const ExGuid& container, std::uint32_t start) {
    Depths out;
    // The lambda receives itself as an argument because it cannot name itself in its own body.
    const auto walk = [&](const auto& self, const ExGuid& node, std::uint32_t from) -> void {
        const auto& element = view.document.elements.at(node);
        const std::uint32_t d = from + element.level.value_or(0);
        for (const ExGuid& child : element.children) {
            // A child missing from the document is listed like a paragraph rather than dropped, so
            // a child list rebuilt from these depths keeps its link.
            const auto found = view.document.elements.find(child);
            if (found != view.document.elements.end() &&
                found->second.kind.is<Kind::OutlineGroup>()) {
                self(self, child, d);
            } else {
                out.emplace_back(child, d);
            }
        }
    };
    walk(walk, container, start);
    return out;
}

// Swaps the lowest and third bytes, keeps the second and sets the top byte to 0xFF, discarding
// what was there: 0x00112233 becomes 0xFF332211.
std::uint32_t stored_rule_color(std::uint32_t c) {
    return 0xFF000000U + ((c & 0xFFU) << 16) + (c & 0xFF00U) + ((c >> 16) & 0xFFU);
}

std::expected<ExGuid, OpError> fresh(const write::RandomSource& random) {
    auto guid = write::fresh_guid(random);
    if (!guid) return store_refusal(guid.error());
    return ExGuid{*guid, 1};
}

// Sets the values on the text object, keeps two layout properties in step when the alignment is
// among them, then stamps the text and passes the map on for its ancestors. The caller commits the
// map.
std::expected<Changes, store::Error> paragraph_format_changes(
    const active::ActivePage& view, const ExGuid& text,
    const std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>>& values) {
    RETURN_IF_ERROR(edit::check_editable(view.document.elements, view.parents, view.pages, text));
    ASSIGN_OR_RETURN(auto now, create::current_timestamps());
    const auto stored = view.revision.objects.find(text);
    if (stored == view.revision.objects.end()) {
        return std::unexpected(store::Error{WriteKind::ObjectLacksEditableProperties, 0});
    }
    ASSIGN_OR_RETURN(auto object, write::PropertyObject::from_object(stored->second));
    create::PropertyList list;
    for (const auto& [id, bytes] : values) list.push_back({id, bytes});
    RETURN_IF_ERROR(object.set(list));

    const auto alignment = std::ranges::find_if(
        values, [](const auto& value) { return value.first == property::PARAGRAPH_ALIGNMENT; });
    if (alignment != values.end() && !alignment->second.empty()) {
        // The layout properties count alignments from 1 where the paragraph's own value counts
        // from 0, so 0 becomes 1 and 2 becomes 3. Only the first byte of the value is read.
        const std::uint32_t a = alignment->second.front() + 1U;
        for (const std::uint32_t layout :
             {property::LAYOUT_ALIGNMENT_IN_PARENT, property::LAYOUT_ALIGNMENT_SELF}) {
            // Parsed anew for each of the two properties, because `object.set` in the previous
            // round has changed `object.data`.
            ASSIGN_OR_RETURN(auto sets, properties::PropertySets::parse(object.data));
            std::uint32_t value = a;
            // Matched by number: a value of another type is as damaged as one of another size.
            const properties::Property* held = nullptr;
            if (!sets.sets.empty()) {
                for (const auto& property : sets.sets.front()) {
                    // The low 26 bits of a property id are its number; the bits above hold its
                    // type and flag. Comparing numbers alone also finds an entry stored with an
                    // unexpected type, which is then refused instead of being taken for absent.
                    if (property.number() == (layout & 0x3FFFFFFU)) {
                        held = &property;
                        break;
                    }
                }
            }
            if (held != nullptr) {
                const auto* bytes = std::get_if<properties::ByteValue>(&held->value);
                if (bytes == nullptr || bytes->bytes.size() != 4) {
                    return std::unexpected(
                        store::Error{WriteKind::InvalidParagraphLayoutAlignment, 0});
                }
                std::uint32_t old = 0;
                std::memcpy(&old, bytes->bytes.data(), 4);
                // The low three bits hold the alignment and are replaced; the higher bits are
                // kept. A stored 0x12 with `a` = 3 becomes 0x13. Without a stored value, `a` is
                // written alone.
                value = (old & ~0x7U) | a;
            }
            RETURN_IF_ERROR(object.set({{layout, edit::u32_value(value)}}));
        }
    }
    RETURN_IF_ERROR(object.set({{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now.time32)}}));
    Changes changes;
    changes.emplace(text, std::move(object));
    RETURN_IF_ERROR(formatting::touch_ancestors(view.revision.objects, view.parents, text,
                                                now.time32, changes));
    return changes;
}

// Returns a pointer into the section's current state, which the caller does not own. Handlers ask
// for it again after a commit instead of keeping the old one, so that they see the page as it now
// is.
std::expected<const active::ActivePage*, OpError> Writer::live() {
    auto space_state = section.editable(space);
    if (!space_state) return store_refusal(space_state.error());
    return &(*space_state)->page;
}

Result Writer::commit(Changes changes, Files files) {
    std::vector<ExGuid> paragraphs;
    // The paragraph ids must be gathered before `changes` is moved into the section, after which
    // the map can no longer be relied on.
    for (const auto& [id, object] : changes) {
        if (object.jcid == PARAGRAPH_JCID) paragraphs.push_back(id);
    }
    auto changed = section.apply_changes(space, std::move(files), std::move(changes));
    if (!changed) return store_refusal(changed.error());
    // Attribution follows only when the section reports a change, so an edit without effect does
    // not put the author's name on paragraphs.
    if (*changed) {
        if (auto stamped = section.attribute(space, author, paragraphs, random); !stamped) {
            return store_refusal(stamped.error());
        }
    }
    return {};
}

// Runs the computation once on the live page and commits its result. An error from the computation
// returns before the commit, so nothing has been applied at that point.
Result Writer::write(const Computation& compute) {
    ASSIGN_OR_RETURN(auto view, live());
    ASSIGN_OR_RETURN(auto changes, compute(*view));
    return commit(std::move(changes));
}

Result Writer::target(const ExGuid& id) {
    ASSIGN_OR_RETURN(auto view, live());
    // Both sides must know the id: the revision holds the object to copy, the document the element
    // to read. Handlers call this first, since several of them later use `at`, which throws on a
    // missing element.
    if (!(view)->revision.objects.contains(id) || !(view)->document.elements.contains(id)) {
        return std::unexpected(OpError::target_unavailable(id));
    }
    return {};
}

// Accepts a paragraph with exactly one content object that is rich text. An empty paragraph, one
// holding a table and one with two contents get the same refusal.
std::expected<ExGuid, OpError> Writer::text_of(const ExGuid& paragraph) {
    ASSIGN_OR_RETURN(auto view, live());
    const auto& elements = (view)->document.elements;
    const auto found = elements.find(paragraph);
    if (found != elements.end() && found->second.contents.size() == 1) {
        const ExGuid text = found->second.contents.front();
        const auto content = elements.find(text);
        if (content != elements.end() && content->second.kind.is<Kind::RichText>()) return text;
    }
    return std::unexpected(
        OpError::unsupported(store::sentence(store::EditKind::SelectAParagraphHoldingText)));
}

Result Writer::free(const ExGuid& id, std::optional<std::uint32_t> jcid) {
    // The zero GUID is refused before the lookup, so it cannot pass as unused.
    if (id.guid == revisions::Guid{}) return std::unexpected(OpError::duplicate_identity(id));
    ASSIGN_OR_RETURN(auto view, live());
    const auto& revision = (view)->revision;
    const auto held = revision.objects.find(id);
    if (held == revision.objects.end()) return {};
    // The store keeps an unreachable object's declaration; a revision may declare it anew as it
    // edits any object, provided its kind stays and it holds plain properties.
    const bool gone = !revision.is_reachable(id) && !(view)->document.elements.contains(id);
    if (jcid && gone && held->second.jcid == *jcid &&
        std::holds_alternative<objects::Properties>(held->second.data)) {
        return {};
    }
    return std::unexpected(OpError::duplicate_identity(id));
}

// The direct parent, which may be a group. `container` skips groups: for a paragraph in a group of
// an outline, this returns the group and `container` the outline.
std::expected<ExGuid, OpError> Writer::parent(const ExGuid& id) {
    ASSIGN_OR_RETURN(auto view, live());
    const auto up = (view)->parents.find(id);
    if (up == (view)->parents.end() || up->second.size() != 1) {
        return std::unexpected(OpError::structure_changed(ONE_PARENT));
    }
    return up->second.front();
}

std::expected<ExGuid, OpError> Writer::container(const ExGuid& id) {
    ASSIGN_OR_RETURN(auto view, live());
    ExGuid current = id;
    // Groups never nest deeper than the elements of the page; the bound stops a damaged cycle.
    for (std::size_t step = 0; step <= (view)->document.elements.size(); ++step) {
        const auto up = (view)->parents.find(current);
        if (up == (view)->parents.end() || up->second.size() != 1) {
            return std::unexpected(OpError::structure_changed(ONE_PARENT));
        }
        const ExGuid next = up->second.front();
        if (!(view)->document.elements.at(next).kind.is<Kind::OutlineGroup>()) return next;
        current = next;
    }
    return std::unexpected(OpError::structure_changed(ONE_PARENT));
}

// Adds the depths from the paragraph up to the first container that is not a paragraph. A
// paragraph at depth 1 under one at depth 2 in an outline gives 1 + 2 = 3. Its own child level is
// left out, and for an object that is not a paragraph the result is 0.
std::expected<std::uint32_t, OpError> Writer::level(const ExGuid& id) {
    std::uint32_t total = 0;
    ExGuid current = id;
    // Each step climbs one paragraph; a cycle of paragraphs would be refused by its one-parent
    // check long before the bound.
    for (std::size_t step = 0;; ++step) {
        ASSIGN_OR_RETURN(auto view, live());
        if (step > (view)->document.elements.size()) {
            return std::unexpected(OpError::structure_changed(ONE_PARENT));
        }
        const auto& element = (view)->document.elements.at(current);
        if (!element.kind.is<Kind::Paragraph>()) return total;
        ASSIGN_OR_RETURN(auto holder, container(current));
        const Depths depths = stored_depths(*view, holder, 0);
        const auto at = std::ranges::find(depths, current, &Depths::value_type::first);
        if (at == depths.end()) {
            return std::unexpected(OpError::structure_changed("A paragraph left its container"));
        }
        total += at->second;
        current = holder;
    }
}

// Gives paragraphs new depths by rebuilding the holder's child list. The present depths are read,
// those in `wanted` replaced, and the list is cut into direct children and new groups. Entries in
// `wanted` that the holder does not list have no effect.
Result Writer::regroup(const ExGuid& holder,
                       std::span<const std::pair<ExGuid, std::uint32_t>> wanted) {
    ASSIGN_OR_RETURN(auto view, live());
    const Depths listed = stored_depths(*view, holder, 0);
    const bool cell = (view)->document.elements.at(holder).kind.is<Kind::Cell>();
    Depths depths = listed;
    for (auto& [paragraph, depth] : depths) {
        const auto entry =
            std::ranges::find(wanted, paragraph, &std::pair<ExGuid, std::uint32_t>::first);
        if (entry != wanted.end()) depth = entry->second;
    }
    // Returning on equal depths avoids a write and a stamp for nothing. It also covers the holder
    // without children, whose list is empty on both sides, so `front` below has an element.
    if (depths == listed) return {};
    std::uint32_t m = depths.front().second;
    std::uint32_t deepest = m;
    for (const auto& [paragraph, depth] : depths) {
        m = std::min(m, depth);
        deepest = std::max(deepest, depth);
    }
    // A paragraph's own child level is part of its level as the page reads it: children deeper
    // than it go into groups rather than moving the paragraph itself, also when it has none.
    const auto& own = (view)->document.elements.at(holder);
    const bool in_paragraph = own.kind.is<Kind::Paragraph>();
    if (in_paragraph) m = std::min<std::uint32_t>(m, own.level.value_or(0));
    // An outline or cell needs its shallowest child at 1 or deeper, while a paragraph may have
    // children at 0. The distance from there to the deepest child becomes a group's level, so it
    // is bounded as well.
    if ((m < 1 && !in_paragraph) || m > MAX_GROUP_LEVEL || deepest - m > MAX_GROUP_LEVEL) {
        return store_refusal(WriteKind::OutlineLevelsLieOneTo31Deeper);
    }
    // With groups barred from cells, the cell's own child level is the sole source of depth, so
    // its paragraphs must share one.
    if (cell && deepest != m) return store_refusal(WriteKind::TableCellsHoldNoOutlineGroups);

    // Runs: a paragraph at depth m stands alone; deeper neighbours at one depth share a group.
    std::vector<std::pair<std::uint32_t, std::vector<ExGuid>>> runs;
    for (const auto& [paragraph, depth] : depths) {
        // For depths 1, 2, 2, 3, 1 with m = 1 the runs are 1, then 2 2, then 3, then 1, which
        // gives two groups between two direct children. Neighbours at m are not joined, because
        // the loop below takes one direct child from such a run.
        if (depth != m && !runs.empty() && runs.back().first == depth) {
            runs.back().second.push_back(paragraph);
        } else {
            runs.push_back({depth, {paragraph}});
        }
    }

    if (auto editable = edit::check_editable((view)->document.elements, (view)->parents,
                                             (view)->pages, holder);
        !editable) {
        return store_refusal(editable.error());
    }
    auto now = create::current_timestamps();
    if (!now) return store_refusal(now.error());
    const auto stamp = edit::u32_value(now->time32);
    ASSIGN_OR_RETURN(auto object, editable_copy(*view, holder));

    Changes changes;
    std::vector<ExGuid> children;
    for (const auto& [depth, members] : runs) {
        if (depth == m) {
            children.push_back(members.front());
            continue;
        }
        // Groups are made anew with fresh ids. Those the holder had before are not reused; they
        // drop out because the rebuilt child list does not name them.
        ASSIGN_OR_RETURN(auto group_id, fresh(random));
        // The group stores its distance from the holder's level, not its full depth: depth 3 with
        // m = 1 is stored as 2. Depth differs from m here, so the value lies between 1 and 31 and
        // fits the byte.
        auto bytes = create::properties({{create::stamp::LAST_MODIFIED_TIME, stamp},
                                         {property::OUTLINE_ELEMENT_CHILD_LEVEL,
                                          byte_value(static_cast<std::uint8_t>(depth - m))}});
        if (!bytes) return store_refusal(bytes.error());
        // The group's id table starts with its own GUID at index 0, which gives `set_references` a
        // table to work from when it links the members.
        write::PropertyObject group(std::move(*bytes),
                                    std::make_shared<const revisions::GlobalIdTable>(
                                        revisions::GlobalIdTable{{0, group_id.guid}}),
                                    OUTLINE_GROUP_JCID);
        if (auto set = pages::set_references(group, property::ELEMENT_CHILD_NODES, members); !set) {
            return store_refusal(set.error());
        }
        changes.emplace(group_id, std::move(group));
        children.push_back(group_id);
    }
    if (auto set = pages::set_references(object, property::ELEMENT_CHILD_NODES, children); !set) {
        return store_refusal(set.error());
    }
    create::PropertyList values{{create::stamp::LAST_MODIFIED_TIME, stamp}};
    // The holder takes the shallowest depth as its child level where that differs. If the children
    // of an outline at level 1 all move to 2, the outline itself gets 2 and no group is needed.
    if (own.level.value_or(0) != m) {
        values.push_back(
            {property::OUTLINE_ELEMENT_CHILD_LEVEL, byte_value(static_cast<std::uint8_t>(m))});
    }
    if (auto set = object.set(values); !set) return store_refusal(set.error());
    changes.insert_or_assign(holder, std::move(object));
    if (auto touched = formatting::touch_ancestors((view)->revision.objects, (view)->parents,
                                                   holder, now->time32, changes);
        !touched) {
        return store_refusal(touched.error());
    }
    // New groups, holder and ancestors go in one commit, so the page does not pass through a state
    // where a paragraph has lost its place.
    return commit(std::move(changes));
}

// The shared path for settings kept on the page node: find it, copy it, let `change` edit the
// copy, commit. An error from `change` returns before the commit.
Result Writer::page_property(
    store::Kind none,
    const std::function<std::expected<void, store::Error>(write::PropertyObject&)>& change) {
    ASSIGN_OR_RETURN(auto view, live());
    ASSIGN_OR_RETURN(auto node, page_node(*view, none));
    ASSIGN_OR_RETURN(auto object, editable_copy(*view, node));
    if (auto changed = change(object); !changed) return store_refusal(changed.error());
    Changes changes;
    changes.emplace(node, std::move(object));
    return commit(std::move(changes));
}

// No value removes the property rather than storing a default colour.
Result Writer::color(const std::optional<std::uint32_t>& value) {
    return page_property(
        WriteKind::PageHasNoPageNodeToColor,
        [&](write::PropertyObject& object) -> std::expected<void, store::Error> {
            if (value) return object.set({{property::PAGE_COLOR, edit::u32_value(*value)}});
            const std::uint32_t ids[] = {property::PAGE_COLOR};
            return object.remove(ids);
        });
}

Result Writer::rule_lines(const std::optional<page::RuleLines>& value) {
    return page_property(
        WriteKind::PageHasNoPageNodeToRule,
        [&](write::PropertyObject& object) -> std::expected<void, store::Error> {
            // Lines without a positive spacing between them read as none, so none are stored.
            if (!value || !(value->spacing > 0.0F)) {
                const std::uint32_t ids[] = {
                    property::RULE_LINES_COLOR,        property::RULE_LINES_KIND,
                    property::RULE_LINES_SPACING,      property::RULE_LINES_VERTICAL_KIND,
                    property::RULE_LINES_GRID_SPACING, property::RULE_LINES_VERTICAL_COLOR};
                return object.remove(ids);
            }
            const auto* grid = std::get_if<page::Grid>(&value->vertical);
            const std::uint32_t vertical_color =
                grid != nullptr ? grid->color : std::get<page::MarginLine>(value->vertical).color;
            // The same six properties are set for a grid and for a margin line, so a change from
            // one to the other overwrites each old value. A margin line has no grid spacing and
            // stores 0, whose integer bits equal those of 0.0F.
            return object.set(
                {{property::RULE_LINES_COLOR, edit::u32_value(stored_rule_color(value->color))},
                 {property::RULE_LINES_KIND, edit::u32_value(grid != nullptr ? 1U : 2U)},
                 {property::RULE_LINES_SPACING, edit::f32_value(value->spacing)},
                 {property::RULE_LINES_VERTICAL_KIND, edit::u32_value(grid != nullptr ? 1U : 3U)},
                 {property::RULE_LINES_GRID_SPACING,
                  grid != nullptr ? edit::f32_value(grid->spacing) : edit::u32_value(0)},
                 {property::RULE_LINES_VERTICAL_COLOR,
                  edit::u32_value(stored_rule_color(vertical_color))}});
        });
}

Result Writer::paragraph(const PageOp::Paragraph& op) {
    if (auto found = target(op.paragraph); !found) return found;
    // The format properties live on the text object, not on the paragraph named by the operation,
    // so the one text it holds is looked up first.
    ASSIGN_OR_RETURN(auto text, text_of(op.paragraph));
    const lower::ParagraphFields fields{op.alignment,   op.rtl,          op.space_before,
                                        op.space_after, op.line_spacing, op.language};
    auto values = fields.values();
    if (!values) return store_refusal(values.error());
    // An operation that sets nothing ends here, without a stamp or a commit.
    if (values->empty()) return {};
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto changes = paragraph_format_changes(view, text, *values);
        if (!changes) return store_refusal(changes.error());
        return std::move(*changes);
    });
}

Result Writer::link(const PageOp::Link& op) {
    if (auto found = target(op.text); !found) return found;
    ASSIGN_OR_RETURN(auto view, live());
    auto rich = page::text_of((view)->document, (view)->parents, op.text);
    if (!rich) return store_refusal(rich.error());
    // The link is broken down into ordinary page operations worked out from a single reading of
    // the text. They run in order through `apply`, each with its own commit, and the first refusal
    // ends the list.
    auto ops = link_ops(*rich, op.text, op.range.start, op.range.end, op.target);
    if (!ops) return store_refusal(ops.error());
    for (const PageOp& next : *ops) {
        if (auto done = apply(next); !done) return done;
    }
    return {};
}

// Turns the wanted level into a depth in the container or an own indent. The level shown is the
// holder's level `c`, plus the paragraph's depth in the holder, plus its own child level;
// `op.level` names that sum, so one part is changed and the others are subtracted.
Result Writer::set_level(const PageOp::Level& op) {
    if (auto found = target(op.paragraph); !found) return found;
    ASSIGN_OR_RETURN(auto holder, container(op.paragraph));
    ASSIGN_OR_RETURN(auto c, level(holder));
    // The level is the page model's, which counts the paragraph's own child level too (the
    // indent of its children): the paragraph's depth is what is left of it.
    ASSIGN_OR_RETURN(auto view, live());
    const auto& elements = (view)->document.elements;
    const std::uint32_t own = elements.at(op.paragraph).level.value_or(0);
    const auto deeper = [] {
        return std::unexpected(OpError::unsupported(
            store::sentence(store::EditKind::ParagraphLiesDeeperThanItsParent)));
    };
    // A parent's level counts its own indent, which the levels above it leave out.
    const auto& above = elements.at(holder);
    const std::uint32_t parent =
        c + (above.kind.is<Kind::Paragraph>() ? above.level.value_or(0) : 0);
    // Past this test `op.level` is greater than `c`, so the unsigned subtractions of `c` below
    // cannot wrap.
    if (op.level <= parent) return deeper();
    // The top paragraphs outside groups show the outline's own level, which no paragraph of
    // the outline or cell goes above.
    if (!above.kind.is<Kind::Paragraph>()) {
        const Depths depths = stored_depths(*view, holder, 0);
        // `std::ranges::min` needs a range with at least one element, hence the test. The loop
        // then finds the lowest shown level among the paragraphs at the least depth: with depth 1
        // and own levels 2 and 0, the floor is 1.
        if (!depths.empty()) {
            const std::uint32_t outside =
                std::ranges::min(depths, {}, &Depths::value_type::second).second;
            std::optional<std::uint32_t> top;
            for (const auto& [id, depth] : depths) {
                if (depth != outside) continue;
                const std::uint32_t at = depth + elements.at(id).level.value_or(0);
                top = std::min(top.value_or(at), at);
            }
            if (top && op.level < *top) return deeper();
        }
    }
    // Groups set a paragraph deeper than its own indent, never shallower, and a cell holds
    // none: there the paragraph's own indent changes, its depth in the container stays.
    if (op.level - c <= own || elements.at(holder).kind.is<Kind::Cell>()) {
        const Depths depths = stored_depths(*view, holder, 0);
        const auto at = std::ranges::find(depths, op.paragraph, &Depths::value_type::first);
        if (at == depths.end()) {
            return std::unexpected(OpError::structure_changed("A paragraph left its container"));
        }
        if (op.level - c <= at->second || op.level - c - at->second > MAX_GROUP_LEVEL) {
            return deeper();
        }
        return set_indent(op.paragraph, op.level - c - at->second);
    }
    // Here the own indent stays and the depth moves: level 4 with `c` = 0 and an own indent of 1
    // asks `regroup` for depth 3.
    const std::pair<ExGuid, std::uint32_t> entry{op.paragraph, op.level - c - own};
    return regroup(holder, std::span(&entry, 1));
}

// Changes the paragraph's own child level and leaves its place in the container alone. The value
// is narrowed to a byte below; `set_level` and `move_to` hold it to 31 before calling. An indent
// equal to the stored one, with absent read as 0, writes nothing.
Result Writer::set_indent(const ExGuid& paragraph, std::uint32_t indent) {
    ASSIGN_OR_RETURN(auto view, live());
    if ((view)->document.elements.at(paragraph).level.value_or(0) == indent) return {};
    if (auto editable = edit::check_editable((view)->document.elements, (view)->parents,
                                             (view)->pages, paragraph);
        !editable) {
        return store_refusal(editable.error());
    }
    auto now = create::current_timestamps();
    if (!now) return store_refusal(now.error());
    ASSIGN_OR_RETURN(auto object, editable_copy(*view, paragraph));
    // The store takes no child level of 0: no indent is the property left out.
    if (indent == 0) {
        const std::uint32_t ids[] = {property::OUTLINE_ELEMENT_CHILD_LEVEL};
        if (auto removed = object.remove(ids); !removed) return store_refusal(removed.error());
    }
    create::PropertyList values{{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}};
    if (indent != 0) {
        values.push_back({property::OUTLINE_ELEMENT_CHILD_LEVEL,
                          byte_value(static_cast<std::uint8_t>(indent))});
    }
    if (auto set = object.set(values); !set) return store_refusal(set.error());
    Changes changes;
    changes.emplace(paragraph, std::move(object));
    if (auto touched = formatting::touch_ancestors((view)->revision.objects, (view)->parents,
                                                   paragraph, now->time32, changes);
        !touched) {
        return store_refusal(touched.error());
    }
    return commit(std::move(changes));
}

// The edit is built from the ids and the author before the write, so a bad request is refused
// before the page is read. Its changes are then worked out from the live page.
Result Writer::tree_edit(const ExGuid& object, const tree::TreeTarget& where) {
    auto edit = tree::TreeEdit::create(object, where, author);
    if (!edit) return store_refusal(edit.error());
    return write([&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
        auto changes = edit->changes(view);
        if (!changes) return store_refusal(changes.error());
        return std::move(*changes);
    });
}

// Checks that the anchor belongs to `holder` and returns two ids: the container the anchor lies in
// and the object that directly lists it. They differ when the anchor is in a group, and a new
// neighbour must go into the lister to stand beside it.
std::expected<Writer::Anchored, OpError> Writer::anchored(const ExGuid& holder,
                                                          const ExGuid& anchor,
                                                          const std::optional<ExGuid>& within) {
    RETURN_IF_ERROR(target(anchor));
    ASSIGN_OR_RETURN(auto anchor_holder, container(anchor));
    const auto no_child = [] {
        return std::unexpected(
            OpError::structure_changed("The anchor is no child of the container"));
    };
    if (anchor_holder != holder) {
        // A paragraph nested under a paragraph of the outline: the page model lists it in the
        // outline, and a new paragraph naming the anchor's parent lies beside it.
        if (!within || *within != anchor_holder) return no_child();
        ASSIGN_OR_RETURN(auto view, live());
        ExGuid at = anchor_holder;
        // Climbs from the anchor's container through paragraphs until the next container is
        // `holder`. Meeting something other than a paragraph means the anchor lies elsewhere, and
        // the step bound ends a cycle.
        for (std::size_t step = 0;; ++step) {
            const auto element = (view)->document.elements.find(at);
            if (step > (view)->document.elements.size() ||
                element == (view)->document.elements.end() ||
                !element->second.kind.is<Kind::Paragraph>()) {
                return no_child();
            }
            ASSIGN_OR_RETURN(auto up, container(at));
            if (up == holder) break;
            at = up;
        }
    }
    ASSIGN_OR_RETURN(auto lister, parent(anchor));
    return Anchored{anchor_holder, lister};
}

// Returns the first title among the page node's children, or nothing when there is no title or not
// exactly one page.
std::optional<ExGuid> Writer::listed_title(const active::ActivePage& view) {
    if (view.pages.size() != 1) return std::nullopt;
    const auto& elements = view.document.elements;
    const auto page = elements.find(view.pages.front());
    if (page == elements.end()) return std::nullopt;
    for (const auto& child : page->second.children) {
        const auto found = elements.find(child);
        if (found != elements.end() && found->second.kind.is<Kind::Title>()) return child;
    }
    return std::nullopt;
}

// Without `into` the object goes onto the page itself and no levels are involved. Otherwise the
// move takes two commits: the tree edit changes the parent, then `set_indent` or `regroup` gives
// the paragraph its level in the new place. What depends on the old place is read before the first
// commit.
Result Writer::move_to(const ExGuid& object, const std::optional<ExGuid>& into,
                       const std::optional<ExGuid>& before) {
    if (!into) {
        ASSIGN_OR_RETURN(auto view, live());
        if ((view)->pages.size() != 1) {
            return std::unexpected(OpError::unsupported("Choose a page space holding one page"));
        }
        const ExGuid page = (view)->pages.front();
        // The end of the page's objects is in front of its title, where the page lists the title
        // among them, as the page model reads the end.
        if (!before) {
            if (const auto title = listed_title(*view)) {
                return tree_edit(object, tree::TreeTarget{tree::TreeTarget::Move{page, title}});
            }
        } else {
            const auto up = (view)->parents.find(*before);
            if (up == (view)->parents.end() || up->second.size() != 1) {
                return std::unexpected(OpError::structure_changed(ONE_PARENT));
            }
            // The anchor's parent has to be the page node itself; an anchor inside an outline is
            // on the page but not among the objects listed there.
            if (up->second.front() != page) {
                return std::unexpected(OpError::structure_changed("The anchor is not on the page"));
            }
        }
        return tree_edit(object, tree::TreeTarget{tree::TreeTarget::Move{page, before}});
    }
    const ExGuid holder = *into;
    if (auto found = target(holder); !found) return found;
    {
        ASSIGN_OR_RETURN(auto view, live());
        // Upward from the destination while each step has one parent; a cycle ends the walk.
        std::set<ExGuid> seen;
        // Starting at the holder itself also catches a move of an object into itself. A failed
        // insertion into `seen` means the walk has come round to an object it has already passed.
        for (ExGuid at = holder; seen.insert(at).second;) {
            if (at == object) {
                return std::unexpected(
                    OpError::structure_changed("A subtree cannot move inside itself"));
            }
            const auto up = (view)->parents.find(at);
            if (up == (view)->parents.end() || up->second.size() != 1) break;
            at = up->second.front();
        }
    }
    ExGuid destination = holder;
    if (before) {
        // The object lands in the anchor's group, if any.
        ASSIGN_OR_RETURN(auto anchor_parent, anchored(holder, *before));
        destination = anchor_parent.lister;
    }
    // Read before the move, because afterwards the paragraph's level comes from its new container.
    ASSIGN_OR_RETURN(auto old, level(object));
    // In a cell, which holds no groups, the paragraph's own indent gives it the level the page
    // model gives it: the level of the cell's first top paragraph, or 1; under a paragraph, its
    // own where that is deeper, else one below.
    std::optional<std::uint32_t> in_cell_level;
    {
        ASSIGN_OR_RETURN(auto view, live());
        const auto found = (view)->document.elements.find(holder);
        if (found != (view)->document.elements.end() && found->second.kind.is<Kind::Cell>()) {
            in_cell_level = 1;
            for (const auto& [top, depth] : stored_depths(*view, holder, 0)) {
                // The moved paragraph may already be in this cell; it is passed over so that it
                // does not set its own level.
                if (top == object) continue;
                ASSIGN_OR_RETURN(auto at, shown_level(top));
                in_cell_level = at;
                break;
            }
        } else if (found != (view)->document.elements.end() &&
                   found->second.kind.is<Kind::Paragraph>()) {
            ASSIGN_OR_RETURN(auto cell, in_cell(holder));
            if (cell) {
                ASSIGN_OR_RETURN(auto was, shown_level(object));
                ASSIGN_OR_RETURN(auto under, shown_level(holder));
                // With the holder shown at 2, a paragraph shown at 4 keeps 4, and one shown at 2
                // becomes 3.
                in_cell_level = was > under ? was : under + 1;
            }
        }
    }
    if (auto moved =
            tree_edit(object, tree::TreeTarget{tree::TreeTarget::Move{destination, before}});
        !moved) {
        return moved;
    }
    if (in_cell_level) {
        // Measured again after the move: `above` is what the new place contributes, and the rest
        // must come from the own indent. A wanted 3 with `above` = 1 gives an indent of 2; a
        // difference of 0 removes the property.
        ASSIGN_OR_RETURN(auto above, level(object));
        if (*in_cell_level < above || *in_cell_level - above > MAX_GROUP_LEVEL) {
            return store_refusal(WriteKind::OutlineLevelsLieOneTo31Deeper);
        }
        return set_indent(object, *in_cell_level - above);
    }
    ASSIGN_OR_RETURN(auto view, live());
    const auto element = (view)->document.elements.find(holder);
    // If the holder is no longer in the document, `target` supplies the refusal for it.
    if (element == (view)->document.elements.end()) return target(holder);
    ASSIGN_OR_RETURN(auto c, level(holder));
    // The moved paragraph keeps its level where it can, else lies one step below the container.
    std::uint32_t depth = old > c ? old - c : 1U;
    if (element->second.kind.is<Kind::Paragraph>()) {
        // Under a paragraph outside cells, levels as the page model counts them: each
        // paragraph's own child level is part of its level, the parent's and the moved one's.
        const auto& elements = (view)->document.elements;
        const std::uint32_t own = elements.at(object).level.value_or(0);
        const std::uint32_t indent = element->second.level.value_or(0);
        const std::uint32_t was = old + own;
        const std::uint32_t wanted = was > c + indent ? was : c + indent + 1;
        // The holder's own child level is the least depth a child of it can have.
        depth = std::max(wanted - c > own ? wanted - c - own : 0U, indent);
    }
    const std::pair<ExGuid, std::uint32_t> entry{object, depth};
    return regroup(holder, std::span(&entry, 1));
}

// Climbs through the enclosing paragraphs to the first container that is not one and reports
// whether it is a cell. `move_to` asks this for a paragraph holder, since the ban on groups in
// cells reaches nested paragraphs as well.
std::expected<bool, OpError> Writer::in_cell(const ExGuid& paragraph) {
    ExGuid at = paragraph;
    // Each step climbs one paragraph, bounded as `level` is.
    for (std::size_t step = 0;; ++step) {
        ASSIGN_OR_RETURN(auto view, live());
        const auto& elements = (view)->document.elements;
        if (step > elements.size()) return std::unexpected(OpError::structure_changed(ONE_PARENT));
        const auto& element = elements.at(at);
        if (!element.kind.is<Kind::Paragraph>()) return element.kind.is<Kind::Cell>();
        ASSIGN_OR_RETURN(auto holder, container(at));
        at = holder;
    }
}

// No value means the text is not purely handwritten and the caller goes on with a plain rewrite. A
// value means the edit has been dealt with here, whether it succeeded or was refused.
std::optional<Result> Writer::over_handwriting(const PageOp::Text& op) {
    ASSIGN_OR_RETURN(auto view, live());
    const auto words = handwritten_words(*view, op.text);
    if (words.empty()) return std::nullopt;
    auto stored = page::text_of((view)->document, (view)->parents, op.text);
    if (!stored) return store_refusal(stored.error());
    auto replaced = model::replace_text(*stored, op.range.start, op.range.end, op.with);
    if (!replaced) return store_refusal(replaced.error());
    // The range is known to lie in the text once it has been replaced.
    const auto from = page::text::Paragraph::byte_offset(stored->text, op.range.start);
    const auto to = page::text::Paragraph::byte_offset(stored->text, op.range.end);
    if (!from || !to) return store_refusal(EditKind::EditRangeExceedsTheText);
    const document::VectorBox<page::InlineInk> all(words);
    // The words that survive the edit are worked out first and passed along with the new text,
    // because the text object is written again as a whole and would otherwise lose its ink.
    const auto kept = model::words_kept(stored->text, all, *from, *to, op.with);
    const std::vector<page::InlineInk> left(kept.begin(), kept.end());
    return equation(op.text, *replaced, left);
}

// Selects one arm at compile time for each operation type. Arms that use the named object directly
// check it with `target` first; the others leave that to their handler. A type without an arm
// still compiles and is refused when it is applied.
Result Writer::apply(const PageOp& op) {
    return std::visit(
        [&](const auto& arm) -> Result {
            using T = std::decay_t<decltype(arm)>;
            if constexpr (std::is_same_v<T, PageOp::Text>) {
                if (auto found = target(arm.text); !found) return found;
                if (!ordinary_text(arm.with)) {
                    return std::unexpected(OpError::unsupported("Use ordinary paragraph text"));
                }
                // Tried before the plain rewrite, since handwritten words carry ink that has to be
                // kept together with the text. Only a missing value lets the edit go on.
                if (auto typed = over_handwriting(arm)) return std::move(*typed);
                return write(
                    [&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                        auto changes = edit::rewrite(view, arm.text, arm.range.start, arm.range.end,
                                                     arm.with, false);
                        if (!changes) return store_refusal(changes.error());
                        return std::move(*changes);
                    });
            } else if constexpr (std::is_same_v<T, PageOp::Format>) {
                if (auto found = target(arm.text); !found) return found;
                return write(
                    [&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                        auto changes =
                            formatting::formatted(view, arm.text, arm.range.start, arm.range.end,
                                                  arm.set, arm.clear, true);
                        if (!changes) return store_refusal(changes.error());
                        return std::move(*changes);
                    });
            } else if constexpr (std::is_same_v<T, PageOp::Link>) {
                return link(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Move>) {
                if (auto found = target(arm.object); !found) return found;
                return move_to(arm.object, arm.parent, arm.before);
            } else if constexpr (std::is_same_v<T, PageOp::Delete>) {
                if (auto found = target(arm.object); !found) return found;
                return tree_edit(arm.object, tree::TreeTarget{tree::TreeTarget::Delete{}});
            } else if constexpr (std::is_same_v<T, PageOp::Color>) {
                return color(arm.value);
            } else if constexpr (std::is_same_v<T, PageOp::RuleLines>) {
                return rule_lines(arm.value);
            } else if constexpr (std::is_same_v<T, PageOp::Level>) {
                return set_level(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Outline>) {
                if (auto found = target(arm.object); !found) return found;
                return write(
                    [&](const active::ActivePage& view) -> std::expected<Changes, OpError> {
                        // The outline edit computes its own changes; this arm merely supplies the
                        // live page and the commit around it.
                        auto changes = arm.edit.changes(view, arm.object);
                        if (!changes) return store_refusal(changes.error());
                        return std::move(*changes);
                    });
            } else if constexpr (std::is_same_v<T, PageOp::Paragraph>) {
                return paragraph(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Insert>) {
                if (auto found = target(arm.container); !found) return found;
                return insert(arm.container, arm.before, arm.paragraphs);
            } else if constexpr (std::is_same_v<T, PageOp::Split>) {
                return split(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Join>) {
                return join(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Style>) {
                return style(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Unstyle>) {
                return unstyle(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Restyle>) {
                return restyle(arm);
            } else if constexpr (std::is_same_v<T, PageOp::List>) {
                return list(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Tags>) {
                return tags(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Media>) {
                return media(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Date>) {
                return date(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Add>) {
                return add(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Table>) {
                // `table` reads the element with `at`, so the id has to be checked before the
                // call.
                if (auto found = target(arm.table); !found) return found;
                return table(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Picture>) {
                return picture(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Attachment>) {
                return attachment(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Strokes>) {
                return strokes(arm);
            } else if constexpr (std::is_same_v<T, PageOp::Equation>) {
                return equation(arm.text, arm.math);
            } else {
                return std::unexpected(OpError::unsupported(NOT_WRITTEN));
            }
        },
        op.value);
}

}  // namespace onestore::op::apply
