/*
 * Turns list definitions, note tags and recording links into stored properties and puts them on
 * elements of the active page. The three Writer methods share one course: resolve the target,
 * check the request against a live view, then give write() a callback that checks editability on
 * the page it receives, edits copies of the stored objects and returns them as Changes.
 * list_values and tag_plan do the encoding without changing a page, and they run before write(),
 * so a request they refuse gets no further. Each callback reads the clock once and uses that time
 * for the edited objects and for their ancestors.
 */
#include "onestore/op/apply/marks.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <string_view>

#include "base/result/try.hpp"
#include "base/unicode/unicode.hpp"
#include "onestore/formatting/formatted.hpp"
#include "onestore/op/apply/writer.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"
#include "onestore/vocabulary/kinds/model.hpp"
#include "onestore/vocabulary/property_ids.hpp"
#include "onestore/write/stamps.hpp"

namespace onestore::op::apply {

namespace {

namespace property = store::property;

using document::Kind;
using store::ModelKind;
using store::EditKind;
using create::ByteVector;

// Everything a list node may hold of its definition, cleared before a node is rewritten.
constexpr std::uint32_t LIST_PROPERTIES[] = {property::NUMBER_LIST_FORMAT,
                                             property::LIST_FONT,
                                             property::LIST_RESTART,
                                             property::LIST_MSAA_INDEX,
                                             property::LIST_BULLET_MARK,
                                             property::FONT,
                                             property::FONT_SIZE,
                                             property::FONT_COLOR,
                                             property::LANGUAGE_ID,
                                             property::BOLD,
                                             property::ITALIC};

// A mask on a tag's status, not a value to compare with: status 5 (binary 101) has the bit and
// makes a task tag, status 3 does not.
constexpr std::uint16_t TASK_TAG = 4;
// The reader takes no more on one element.
constexpr std::size_t MAX_TAGS = 9;

constexpr std::string_view ONE_PARAGRAPH = "A list node belongs to one paragraph";
constexpr std::string_view NEEDS_DEFINITION = "A note tag must reference a tag definition";
constexpr std::string_view ONE_PER_TYPE = "An element holds one note tag per action type";
constexpr std::string_view TEXT_OR_FILE = "Link a paragraph of text or a file to a recording";

// Low byte first: 0x1234 becomes 34 12.
ByteVector u16_value(std::uint16_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

// Text ends with a two-byte zero, so "A" becomes 41 00 00 00 and empty text is just 00 00. The
// list format does not go through here, because it carries a count in place of a terminator.
ByteVector utf16_z(std::string_view text) {
    ByteVector out;
    base::unicode::append_utf16le(out, text);
    out.push_back(0);
    out.push_back(0);
    return out;
}

// A new object of `jcid` under `id` holding `values`, its identity in its own table.
[[nodiscard]] std::expected<write::PropertyObject, OpError> new_object(
    const ExGuid& id, std::uint32_t jcid, const create::PropertyList& values) {
    auto bytes = create::properties(values);
    if (!bytes) return store_refusal(bytes.error());
    write::PropertyObject object(std::move(*bytes),
                                 std::make_shared<const revisions::GlobalIdTable>(), jcid);
    // Called for what it adds to the object's table; the index it returns is not needed here.
    if (auto own = object.reference(id); !own) return store_refusal(own.error());
    return object;
}

// The one paragraph element `id` of the page; anything else is no paragraph of it.
[[nodiscard]] std::expected<const document::Element*, OpError> paragraph_element(
    const active::ActivePage& view, const ExGuid& id) {
    const auto found = view.document.elements.find(id);
    if (found == view.document.elements.end() || !found->second.kind.is<Kind::Paragraph>()) {
        return store_refusal(EditKind::ParagraphIsNotOnThePage);
    }
    // Points into the view's element map, so the caller must keep the view for as long as it uses
    // the result.
    return &found->second;
}

}  // namespace

// A field the definition leaves out yields no entry. When a stored node is rewritten, Writer::list
// first removes LIST_PROPERTIES, so leaving a field out clears it. A property newly written here
// must therefore also join that array, or its old value would outlive a definition that no longer
// names it.
std::expected<create::PropertyList, OpError> list_values(const page::Definition& definition) {
    const auto* list = definition.kind.get<Kind::List>();
    if (list == nullptr) {
        return std::unexpected(
            OpError::unsupported("A paragraph list must reference a list definition"));
    }
    // A bullet's glyph font is the list font or, where the file gives none, the ordinary font.
    const bool font_named = list->font || definition.format->font;
    // Only bullets are held to this; a numbered list may leave out its format or font. The test is
    // for presence, so an empty format still counts as given.
    if (list->bullet && (!list->format || !font_named)) {
        return std::unexpected(
            OpError::unsupported("A bullet definition names its glyph and font"));
    }
    create::PropertyList out;
    if (list->format) {
        ByteVector units;
        base::unicode::append_utf16le(units, *list->format);
        // Counts UTF-16 units, not characters: a character outside the basic plane takes two. The
        // count leads the value and no terminator follows, so "1." is stored as 02 00 31 00 2E 00.
        const std::size_t count = units.size() / 2;
        // The count has 16 bits; without this test 65536 units would be stored as a count of 0.
        if (count > std::numeric_limits<std::uint16_t>::max()) {
            return std::unexpected(OpError::unsupported("List format exceeds the document range"));
        }
        ByteVector value = u16_value(static_cast<std::uint16_t>(count));
        value.insert(value.end(), units.begin(), units.end());
        out.push_back({property::NUMBER_LIST_FORMAT, std::move(value)});
    }
    if (list->font) out.push_back({property::LIST_FONT, utf16_z(*list->font)});
    if (list->restart) out.push_back({property::LIST_RESTART, edit::u32_value(*list->restart)});
    // The bullet's number goes into LIST_MSAA_INDEX, while the mark is one zero byte whatever the
    // bullet is.
    if (list->bullet) {
        out.push_back({property::LIST_MSAA_INDEX, u16_value(*list->bullet)});
        out.push_back({property::LIST_BULLET_MARK, {0}});
    }
    const document::Format& format = *definition.format;
    if (format.font) out.push_back({property::FONT, utf16_z(*format.font)});
    if (format.font_size) {
        // Half points, halves away from zero; NaN fails the range test.
        const double halves = std::round(static_cast<double>(*format.font_size) * 2.0);
        // Tested after rounding: 11.25 points is 22.5 halves and becomes 23. The highest stored
        // value, 65535, stands for 32767.5 points. The test must come before the cast, since
        // converting an out-of-range double to an integer is undefined.
        if (!(halves >= 0.0 && halves <= 65535.0)) {
            return std::unexpected(
                OpError::unsupported("List font size is outside the document range"));
        }
        out.push_back({property::FONT_SIZE, u16_value(static_cast<std::uint16_t>(halves))});
    }
    if (format.color) out.push_back({property::FONT_COLOR, edit::u32_value(*format.color)});
    if (format.language) out.push_back({property::LANGUAGE_ID, edit::u32_value(*format.language)});
    // A boolean has no data bytes: its value is the top bit of the property ID. An explicit false
    // is still written, without the bit, and so differs from a definition that says nothing about
    // bold.
    if (format.bold)
        out.push_back({*format.bold ? property::BOLD | 0x80000000U : property::BOLD, {}});
    if (format.italic)
        out.push_back({*format.italic ? property::ITALIC | 0x80000000U : property::ITALIC, {}});
    return out;
}

// Tags come in two forms. A task tag keeps everything in its own state, while any other tag refers
// to a definition object that is either on the page already or has to be created. The plan holds
// one state per tag, in the order of `tags`, and names definitions by identity, because a
// reference index exists only once Writer::tags has an object to take it from.
std::expected<TagPlan, OpError> tag_plan(
    std::span<const document::Tag> tags, const Definitions& definitions,
    const std::function<std::optional<std::uint32_t>(const ExGuid&)>& stored) {
    // Nine tags pass and ten are refused.
    if (tags.size() > MAX_TAGS) return store_refusal(ModelKind::AnElementHasMoreThanNineNoteTags);
    TagPlan plan;
    // Shared by both forms, so a task tag and a defined tag of the same action type also clash.
    std::set<std::uint16_t> used;
    std::set<ExGuid> listed;
    for (const document::Tag& tag : tags) {
        TagPlan::State state;
        auto& values = state.values;
        if ((tag.status & TASK_TAG) != 0) {
            // These three are required; the dates and the task identity below are written only
            // when present. A definition named by a task tag is not read, and its state leaves
            // `definition` empty.
            if (!tag.action_type || !tag.property_status || !tag.shape) {
                return std::unexpected(OpError::unsupported(
                    "A task tag stores its action type, icon and property status"));
            }
            if (!used.insert(*tag.action_type).second) {
                return std::unexpected(OpError::unsupported(ONE_PER_TYPE));
            }
            // With no definition to point to, the state itself carries the action type, shape and
            // property status that a definition would hold.
            values.push_back({property::NOTE_TAG_FIRST, {0}});
            values.push_back({property::ACTION_ITEM_TYPE, u16_value(*tag.action_type)});
            values.push_back({property::NOTE_TAG_SHAPE, u16_value(*tag.shape)});
            values.push_back(
                {property::NOTE_TAG_PROPERTY_STATUS, edit::u32_value(*tag.property_status)});
            if (tag.task_id)
                values.push_back(
                    {property::NOTE_TAG_TASK_ID, {tag.task_id->begin(), tag.task_id->end()}});
            if (tag.start)
                values.push_back({property::NOTE_TAG_START, edit::u32_value(*tag.start)});
            if (tag.due) values.push_back({property::TASK_TAG_DUE_DATE, edit::u32_value(*tag.due)});
            if (tag.created)
                values.push_back({property::NOTE_TAG_CREATED, edit::u32_value(*tag.created)});
            if (tag.completed)
                values.push_back({property::NOTE_TAG_COMPLETED, edit::u32_value(*tag.completed)});
            values.push_back({property::ACTION_ITEM_STATUS, u16_value(tag.status)});
            plan.states.push_back(std::move(state));
            continue;
        }
        // Stays null if the tag names no definition or `definitions` has no entry for it. Those
        // cases and an entry of another kind end in the same refusal below, and after it
        // tag.definition is known to be set, which the later dereference relies on. The entry is
        // needed even for a definition the page already stores, since the action type is read from
        // it.
        const page::Definition* pair = nullptr;
        if (tag.definition) {
            const auto found =
                std::ranges::find(definitions, *tag.definition, &Definitions::value_type::first);
            if (found != definitions.end()) pair = &found->second;
        }
        const auto* defined = pair != nullptr ? pair->kind.get<Kind::TagDefinition>() : nullptr;
        if (defined == nullptr) return std::unexpected(OpError::unsupported(NEEDS_DEFINITION));
        // A missing action type counts as 0, so two definitions without one clash with each other,
        // and either clashes with an explicit 0.
        if (!used.insert(defined->action_type.value_or(0)).second) {
            return std::unexpected(OpError::unsupported(ONE_PER_TYPE));
        }
        const ExGuid& id = *tag.definition;
        if (listed.insert(id).second) {
            // A definition the page already holds is left as it is: the values supplied in
            // `definitions` are not written, even if they differ from the stored ones.
            if (const auto jcid = stored(id)) {
                // Referenced as stored; any other object there would leave the tag unreadable.
                if (*jcid != TAG_DEFINITION_JCID) {
                    return std::unexpected(OpError::unsupported(NEEDS_DEFINITION));
                }
            } else {
                // One bit for each part the definition has. A label and shape 13 without colors
                // give 1 + 8 = 9. Colors count by presence, so a color of value 0 still sets its
                // bit, but shape 0 counts as no shape, although the shape property is written all
                // the same.
                const std::uint32_t status =
                    (defined->label ? 1U : 0U) + (defined->color ? 2U : 0U) +
                    (defined->highlight ? 4U : 0U) + (defined->shape.value_or(0) != 0 ? 8U : 0U);
                create::PropertyList made{
                    {property::NOTE_TAG_FIRST, {0}},
                    {property::ACTION_ITEM_TYPE, u16_value(defined->action_type.value_or(0))},
                    {property::NOTE_TAG_SHAPE, u16_value(defined->shape.value_or(0))},
                    {property::NOTE_TAG_PROPERTY_STATUS, edit::u32_value(status)}};
                if (defined->label)
                    made.push_back({property::NOTE_TAG_LABEL, utf16_z(*defined->label)});
                if (defined->color)
                    made.push_back(
                        {property::NOTE_TAG_TEXT_COLOR, edit::u32_value(*defined->color)});
                if (defined->highlight) {
                    made.push_back(
                        {property::NOTE_TAG_HIGHLIGHT_COLOR, edit::u32_value(*defined->highlight)});
                }
                plan.created.emplace_back(id, std::move(made));
            }
        }
        state.definition = id;
        // The state records an action type only when the tag itself carries one; otherwise it is
        // left to the definition.
        if (tag.action_type)
            values.push_back({property::ACTION_ITEM_TYPE, u16_value(*tag.action_type)});
        if (tag.created)
            values.push_back({property::NOTE_TAG_CREATED, edit::u32_value(*tag.created)});
        if (tag.completed)
            values.push_back({property::NOTE_TAG_COMPLETED, edit::u32_value(*tag.completed)});
        if (tag.start) values.push_back({property::NOTE_TAG_START, edit::u32_value(*tag.start)});
        if (tag.due) values.push_back({property::TASK_TAG_DUE_DATE, edit::u32_value(*tag.due)});
        // Written for every tag, also when the status is 0.
        values.push_back({property::ACTION_ITEM_STATUS, u16_value(tag.status)});
        if (tag.task_id)
            values.push_back(
                {property::NOTE_TAG_TASK_ID, {tag.task_id->begin(), tag.task_id->end()}});
        plan.states.push_back(std::move(state));
    }
    return plan;
}

// Replaces the paragraph's list references as a whole: op.lists has to name every list the
// paragraph is to keep, in order, and an empty one takes it out of its lists. Ownership of each
// node is checked and its values encoded first; the callback then rewrites or creates the nodes
// and points the paragraph at them.
Result Writer::list(const PageOp::List& op) {
    if (auto found = target(op.paragraph); !found) return found;
    ASSIGN_OR_RETURN(auto view, live());
    RETURN_IF_ERROR(paragraph_element(*view, op.paragraph));
    // A list node is rewritten in place under its identity, so if another element used it too,
    // this edit would change that element's list as well. An identity the page does not know
    // passes both checks and leads to a new node.
    for (const auto& [id, definition] : op.lists) {
        const auto up = (view)->parents.find(id);
        if (up != (view)->parents.end() &&
            std::ranges::any_of(up->second, [&](const ExGuid& p) { return p != op.paragraph; })) {
            return std::unexpected(OpError::unsupported(ONE_PARAGRAPH));
        }
        // List references are no child links, so the parent map does not hold them.
        for (const auto& [other, element] : (view)->document.elements) {
            // The paragraph itself is left out of the search, so it can be given again a list it
            // already has.
            const auto* paragraph = element.kind.get<Kind::Paragraph>();
            if (other != op.paragraph && paragraph != nullptr &&
                std::ranges::find(paragraph->lists, id) != paragraph->lists.end()) {
                return std::unexpected(OpError::unsupported(ONE_PARAGRAPH));
            }
        }
    }
    // Every definition is encoded before the write starts, so one that cannot be stored refuses
    // the whole operation.
    std::vector<std::pair<ExGuid, create::PropertyList>> nodes;
    for (const auto& [id, definition] : op.lists) {
        ASSIGN_OR_RETURN(auto values, list_values(definition));
        nodes.emplace_back(id, std::move(values));
    }
    // Captures `nodes` and `op` by reference, so it must run before this method returns.
    return write([&](const active::ActivePage& page) -> std::expected<Changes, OpError> {
        // Asked of the page handed to the callback, which is also the one the copies below are
        // taken from.
        if (auto editable = edit::check_editable(page.document.elements, page.parents, page.pages,
                                                 op.paragraph);
            !editable) {
            return store_refusal(editable.error());
        }
        auto now = create::current_timestamps();
        if (!now) return store_refusal(now.error());
        const auto stamp = edit::u32_value(now->time32);
        ASSIGN_OR_RETURN(auto paragraph, editable_copy(page, op.paragraph));
        Changes changes;
        ByteVector references;
        for (const auto& [id, values] : nodes) {
            write::PropertyObject node;
            if (const auto stored = page.revision.objects.find(id);
                stored != page.revision.objects.end()) {
                // A matching identity does not prove that the object is a list node. Without this
                // test, list properties would be written into an object of another kind.
                if (stored->second.jcid != LIST_NODE_JCID) {
                    return std::unexpected(OpError::unsupported(
                        "A list definition identity belongs to another object"));
                }
                ASSIGN_OR_RETURN(auto copy, editable_copy(page, id));
                node = std::move(copy);
                // Clearing comes before setting: if the old node was italic and the new definition
                // does not mention it, set alone would leave the old italic in place.
                if (auto removed = node.remove(LIST_PROPERTIES); !removed) {
                    return store_refusal(removed.error());
                }
                if (auto set = node.set(values); !set) return store_refusal(set.error());
            } else {
                ASSIGN_OR_RETURN(auto made, new_object(id, LIST_NODE_JCID, values));
                node = std::move(made);
            }
            if (auto set = node.set({{create::stamp::LAST_MODIFIED_TIME, stamp}}); !set) {
                return store_refusal(set.error());
            }
            // For a copied node this does what new_object has already done for a fresh one: it
            // puts the node's own identity in its table.
            if (auto own = node.reference(id); !own) return store_refusal(own.error());
            // Reference indexes belong to the object that holds them, so this one is taken from
            // the paragraph and not from the node. Each list adds four bytes: two lists make an
            // eight-byte value, in the order of op.lists.
            auto index = paragraph.reference(id);
            if (!index) return store_refusal(index.error());
            const auto bytes = edit::u32_value(*index);
            references.insert(references.end(), bytes.begin(), bytes.end());
            changes.insert_or_assign(id, std::move(node));
        }
        // With no lists the property is removed instead of being stored empty. Only the paragraph
        // lets go; the list nodes it pointed to are not touched here.
        if (nodes.empty()) {
            const std::uint32_t ids[] = {property::LIST_NODES};
            if (auto removed = paragraph.remove(ids); !removed) {
                return store_refusal(removed.error());
            }
        } else if (auto set = paragraph.set({{property::LIST_NODES, std::move(references)}});
                   !set) {
            return store_refusal(set.error());
        }
        if (auto set = paragraph.set({{create::stamp::LAST_MODIFIED_TIME, stamp}}); !set) {
            return store_refusal(set.error());
        }
        changes.insert_or_assign(op.paragraph, std::move(paragraph));
        // Gets the same time the nodes and the paragraph were stamped with, so one edit carries
        // one moment up the tree.
        if (auto touched = formatting::touch_ancestors(page.revision.objects, page.parents,
                                                       op.paragraph, now->time32, changes);
            !touched) {
            return store_refusal(touched.error());
        }
        return changes;
    });
}

// Replaces all tag states of the element, so op.tags must hold every tag it is to keep. With no
// tags, set_sets still runs and gets an empty list. Unlike list and media, this method asks for no
// particular kind of element itself.
Result Writer::tags(const PageOp::Tags& op) {
    if (auto found = target(op.target); !found) return found;
    ASSIGN_OR_RETURN(auto view, live());
    const auto& objects = (view)->revision.objects;
    // Tells tag_plan what the view holds under an identity: nothing means the definition has to be
    // created, and a JCID lets it refuse an object of another kind.
    auto plan =
        tag_plan(op.tags, op.definitions, [&](const ExGuid& id) -> std::optional<std::uint32_t> {
            const auto stored = objects.find(id);
            if (stored == objects.end()) return std::nullopt;
            return stored->second.jcid;
        });
    if (!plan) return std::unexpected(plan.error());
    return write([&](const active::ActivePage& page) -> std::expected<Changes, OpError> {
        if (auto editable =
                edit::check_editable(page.document.elements, page.parents, page.pages, op.target);
            !editable) {
            return store_refusal(editable.error());
        }
        auto now = create::current_timestamps();
        if (!now) return store_refusal(now.error());
        Changes changes;
        // These are the definitions the view had no object for; one that it did hold is only
        // referenced.
        for (const auto& [id, values] : plan->created) {
            ASSIGN_OR_RETURN(auto made, new_object(id, TAG_DEFINITION_JCID, values));
            changes.insert_or_assign(id, std::move(made));
        }
        ASSIGN_OR_RETURN(auto object, editable_copy(page, op.target));
        std::vector<create::PropertyList> sets;
        // Each state becomes one property set, with the definition reference first if there is
        // one. The index comes from the tagged element's own table, so it can be made only now
        // that the editable copy exists.
        for (const auto& state : plan->states) {
            create::PropertyList set;
            if (state.definition) {
                auto index = object.reference(*state.definition);
                if (!index) return store_refusal(index.error());
                set.push_back({property::NOTE_TAG_DEFINITION_OID, edit::u32_value(*index)});
            }
            set.insert(set.end(), state.values.begin(), state.values.end());
            sets.push_back(std::move(set));
        }
        if (auto set = object.set_sets(property::NOTE_TAG_STATES, sets); !set)
            return store_refusal(set.error());
        if (auto set =
                object.set({{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}});
            !set) {
            return store_refusal(set.error());
        }
        changes.insert_or_assign(op.target, std::move(object));
        if (auto touched = formatting::touch_ancestors(page.revision.objects, page.parents,
                                                       op.target, now->time32, changes);
            !touched) {
            return store_refusal(touched.error());
        }
        return changes;
    });
}

// The request names a paragraph, but the link is stored on the one content element inside it, and
// that element is what gets checked, copied and stamped.
Result Writer::media(const PageOp::Media& op) {
    if (auto found = target(op.paragraph); !found) return found;
    ASSIGN_OR_RETURN(auto view, live());
    ASSIGN_OR_RETURN(auto p, paragraph_element(*view, op.paragraph));
    const auto& contents = (p)->contents;
    // No contents, or more than one, gives end() and so the same refusal as content of an
    // unsuitable kind: there would be no telling which element to link.
    const auto content = contents.size() == 1 ? (view)->document.elements.find(contents.front())
                                              : (view)->document.elements.end();
    if (content == (view)->document.elements.end() ||
        !(content->second.kind.is<Kind::RichText>() ||
          content->second.kind.is<Kind::Attachment>())) {
        return std::unexpected(OpError::unsupported(TEXT_OR_FILE));
    }
    // Recordings and a time go together. Both present compares false with true and passes as a
    // link; both absent compares true with false and passes as a request to unlink. Recordings
    // without a time, or a time without recordings, make the two sides equal and are refused.
    if (op.media.recordings.empty() == op.media.time_ms.has_value()) {
        return std::unexpected(
            OpError::unsupported("A recording link names recordings and a moment in them"));
    }
    // Only the identity goes on to the callback, which looks the element up again in the page it
    // is given.
    const ExGuid linked = content->first;
    return write([&](const active::ActivePage& page) -> std::expected<Changes, OpError> {
        if (auto editable =
                edit::check_editable(page.document.elements, page.parents, page.pages, linked);
            !editable) {
            return store_refusal(editable.error());
        }
        auto now = create::current_timestamps();
        if (!now) return store_refusal(now.error());
        ASSIGN_OR_RETURN(auto object, editable_copy(page, linked));
        // After the check above, a time means that there is at least one recording, and no time
        // means that the link is to be cleared.
        if (op.media.time_ms) {
            ByteVector recordings;
            // The GUIDs are joined with no count or separator, 16 bytes each, so two recordings
            // give 32 bytes.
            for (const auto& guid : op.media.recordings) {
                recordings.insert(recordings.end(), guid.begin(), guid.end());
            }
            if (auto set =
                    object.set({{property::MEDIA_RECORDINGS, std::move(recordings)},
                                 {property::MEDIA_TIME, edit::u32_value(*op.media.time_ms)}});
                !set) {
                return store_refusal(set.error());
            }
        } else {
            // Both go at once, as they were written, so that no time stays behind without its
            // recordings.
            const std::uint32_t ids[] = {property::MEDIA_RECORDINGS, property::MEDIA_TIME};
            if (auto removed = object.remove(ids); !removed) return store_refusal(removed.error());
        }
        if (auto set =
                object.set({{create::stamp::LAST_MODIFIED_TIME, edit::u32_value(now->time32)}});
            !set) {
            return store_refusal(set.error());
        }
        Changes changes;
        changes.emplace(linked, std::move(object));
        // Starts at the content element, so the paragraph around it is one of the ancestors.
        if (auto touched = formatting::touch_ancestors(page.revision.objects, page.parents, linked,
                                                       now->time32, changes);
            !touched) {
            return store_refusal(touched.error());
        }
        return changes;
    });
}

}  // namespace onestore::op::apply
