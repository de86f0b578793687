// The accessibility tree from the frame's boxes, its per-frame update, the focus stops and the
// keyboard focus movement over them.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <type_traits>

#include "base/unicode/unicode.hpp"
#include "ui/access/access.hpp"
#include "ui/lib/ui.hpp"
#include "ui/popup/popup.hpp"

namespace ui::access {

namespace {

// Indexed by the number of the role, so the names must stand in the order of the enum.
constexpr std::string_view ROLE_NAMES[] = {
    "Unknown",
    "TextRun",
    "Cell",
    "Label",
    "Image",
    "Link",
    "Row",
    "ListItem",
    "ListMarker",
    "TreeItem",
    "ListBoxOption",
    "MenuItem",
    "MenuListOption",
    "Paragraph",
    "GenericContainer",
    "CheckBox",
    "RadioButton",
    "TextInput",
    "Button",
    "DefaultButton",
    "Pane",
    "RowHeader",
    "ColumnHeader",
    "RowGroup",
    "List",
    "Table",
    "LayoutTableCell",
    "LayoutTableRow",
    "LayoutTable",
    "Switch",
    "Menu",
    "MultilineTextInput",
    "SearchInput",
    "DateInput",
    "DateTimeInput",
    "WeekInput",
    "MonthInput",
    "TimeInput",
    "EmailInput",
    "NumberInput",
    "PasswordInput",
    "PhoneNumberInput",
    "UrlInput",
    "Abbr",
    "Alert",
    "AlertDialog",
    "Application",
    "Article",
    "Audio",
    "Banner",
    "Blockquote",
    "Canvas",
    "Caption",
    "Caret",
    "Code",
    "ColorWell",
    "ComboBox",
    "EditableComboBox",
    "Complementary",
    "Comment",
    "ContentDeletion",
    "ContentInsertion",
    "ContentInfo",
    "Definition",
    "DescriptionList",
    "Details",
    "Dialog",
    "DisclosureTriangle",
    "Document",
    "EmbeddedObject",
    "Emphasis",
    "Feed",
    "FigureCaption",
    "Figure",
    "Footer",
    "Form",
    "Grid",
    "GridCell",
    "Group",
    "Header",
    "Heading",
    "Iframe",
    "IframePresentational",
    "ImeCandidate",
    "Keyboard",
    "Legend",
    "LineBreak",
    "ListBox",
    "Log",
    "Main",
    "Mark",
    "Marquee",
    "Math",
    "MenuBar",
    "MenuItemCheckBox",
    "MenuItemRadio",
    "MenuListPopup",
    "Meter",
    "Navigation",
    "Note",
    "PluginObject",
    "ProgressIndicator",
    "RadioGroup",
    "Region",
    "RootWebArea",
    "Ruby",
    "RubyAnnotation",
    "ScrollBar",
    "ScrollView",
    "Search",
    "Section",
    "SectionFooter",
    "SectionHeader",
    "Slider",
    "SpinButton",
    "Splitter",
    "Status",
    "Strong",
    "Suggestion",
    "SvgRoot",
    "Tab",
    "TabList",
    "TabPanel",
    "Term",
    "Time",
    "Timer",
    "TitleBar",
    "Toolbar",
    "Tooltip",
    "Tree",
    "TreeGrid",
    "Video",
    "WebView",
    "Window",
    "PdfActionableHighlight",
    "PdfRoot",
    "GraphicsDocument",
    "GraphicsObject",
    "GraphicsSymbol",
    "DocAbstract",
    "DocAcknowledgements",
    "DocAfterword",
    "DocAppendix",
    "DocBackLink",
    "DocBiblioEntry",
    "DocBibliography",
    "DocBiblioRef",
    "DocChapter",
    "DocColophon",
    "DocConclusion",
    "DocCover",
    "DocCredit",
    "DocCredits",
    "DocDedication",
    "DocEndnote",
    "DocEndnotes",
    "DocEpigraph",
    "DocEpilogue",
    "DocErrata",
    "DocExample",
    "DocFootnote",
    "DocForeword",
    "DocGlossary",
    "DocGlossRef",
    "DocIndex",
    "DocIntroduction",
    "DocNoteRef",
    "DocNotice",
    "DocPageBreak",
    "DocPageFooter",
    "DocPageHeader",
    "DocPageList",
    "DocPart",
    "DocPreface",
    "DocPrologue",
    "DocPullquote",
    "DocQna",
    "DocSubtitle",
    "DocTip",
    "DocToc",
    "ListGrid",
    "Terminal",
};
// Catches a role added at the end without its name, but not two names in the wrong order: only the
// count is compared.
static_assert(std::size(ROLE_NAMES) == static_cast<std::size_t>(Role::Terminal) + 1);

void number(std::string& out, double value) {
    // Bounds are device pixels of snapped rectangles: whole or nearly, short either way.
    append_number(out, static_cast<float>(value));
}

// Writes " name=[1 2 3]", and " name=[]" for an empty list. Floating values take their own branch
// because std::to_string would print 1.5 as "1.500000".
template <class T>
void list(std::string& out, std::string_view name, const std::vector<T>& values) {
    out += ' ';
    out += name;
    out += "=[";
    for (std::size_t k = 0; k < values.size(); ++k) {
        if (k) out += ' ';
        if constexpr (std::is_floating_point_v<T>)
            append_number(out, values[k]);
        else
            out += std::to_string(values[k]);
    }
    out += ']';
}

// The text properties of a node, one line below it; nothing for a node without them.
void text_lines(std::string& out, const Node& node, std::size_t indent) {
    // A node without text properties adds no line, which keeps the dump of ordinary controls at
    // one line each.
    if (!node.text) return;
    const TextProperties& text = *node.text;
    std::string line;
    if (text.transform) {
        line += " transform=[";
        number(line, text.transform->scale);
        line += ' ';
        number(line, text.transform->x);
        line += ' ';
        number(line, text.transform->y);
        line += ']';
    }
    if (text.level) line += " level=" + std::to_string(*text.level);
    if (text.text_direction)
        line += *text.text_direction == TextDirection::RightToLeft ? " rtl" : " ltr";
    if (text.font_size) {
        line += " font-size=";
        append_number(line, *text.font_size);
    }
    // A text run shows its lists even when they are empty; another role shows them only when it
    // has character lengths.
    if (node.role == Role::TextRun || !text.character_lengths.empty()) {
        list(line, "lengths", text.character_lengths);
        list(line, "positions", text.character_positions);
        list(line, "widths", text.character_widths);
        list(line, "word-starts", text.word_starts);
    }
    if (text.previous_on_line) line += " previous=" + std::to_string(text.previous_on_line->value);
    if (text.next_on_line) line += " next=" + std::to_string(text.next_on_line->value);
    // The anchor comes before the focus, each as node:character. A selection of the first three
    // characters of node 5 reads "selection=5:0-5:3", and one made backwards reads
    // "selection=5:3-5:0".
    if (text.text_selection) {
        const auto& [anchor, focus] = *text.text_selection;
        line += " selection=" + std::to_string(anchor.node.value) + ":" +
                std::to_string(anchor.character) + "-" + std::to_string(focus.node.value) + ":" +
                std::to_string(focus.character);
    }
    // The properties can be there with nothing in them to print; a lone "|" is not written then.
    if (line.empty()) return;
    out.append(indent, ' ');
    out += '|';
    out += line;
    out += '\n';
}

}  // namespace

// A number past the table, as from a cast, reads as "Unknown" instead of indexing outside it.
std::string_view role_name(Role role) {
    const auto index = static_cast<std::size_t>(role);
    return index < std::size(ROLE_NAMES) ? ROLE_NAMES[index] : "Unknown";
}

// Walks from the root with a stack of its own, so depth costs no recursion. Only nodes in the
// update are printed: for an update that holds changes alone, a node whose parents were not sent
// is left out, and without the window's node the text is empty.
std::string dump(const TreeUpdate& update) {
    std::map<std::uint64_t, const Node*> nodes;
    // On a repeated Id the first node stays, since emplace does not replace.
    for (const auto& [id, node] : update.nodes) nodes.emplace(id.value, &node);
    std::string out;
    std::vector<std::pair<Id, int>> pending{{update.tree ? update.tree->root : Id{0}, 0}};
    std::unordered_set<Id, IdHash> shown;
    while (!pending.empty()) {
        const auto [id, depth] = pending.back();
        pending.pop_back();
        const auto found = nodes.find(id.value);
        // An Id listed as a child but not sent is passed over, and one already printed is not
        // printed again, so a loop in the children ends.
        if (found == nodes.end() || !shown.insert(id).second) continue;
        const Node& node = *found->second;
        out.append(static_cast<std::size_t>(depth) * 2, ' ');
        out += role_name(node.role);
        if (node.label) {
            out += ' ';
            base::unicode::append_quoted(out, *node.label);
        }
        if (node.value) {
            out += " value=";
            base::unicode::append_quoted(out, *node.value);
        }
        if (node.placeholder) {
            out += " placeholder=";
            base::unicode::append_quoted(out, *node.placeholder);
        }
        if (node.description) {
            out += " description=";
            base::unicode::append_quoted(out, *node.description);
        }
        if (node.shortcut) {
            out += " shortcut=";
            base::unicode::append_quoted(out, *node.shortcut);
        }
        if (node.actions & CLICK) out += " click";
        if (node.actions & FOCUS) out += " focus";
        if (node.actions & SET_VALUE) out += " set-value";
        if (node.disabled) out += " disabled";
        if (node.toggled) out += *node.toggled ? " toggled" : " untoggled";
        if (node.expanded) out += *node.expanded ? " expanded" : " collapsed";
        // Only a true selection is printed, while toggled and expanded print both of their states
        // and stay silent only when absent.
        if (node.selected && *node.selected) out += " selected";
        if (node.has_popup) out += " has-popup";
        if (node.orientation)
            out += *node.orientation == Orientation::Horizontal ? " horizontal" : " vertical";
        if (node.actions & REPLACE_SELECTED_TEXT) out += " replace-selected-text";
        if (node.actions & SET_TEXT_SELECTION) out += " set-text-selection";
        if (node.read_only) out += " read-only";
        if (update.focus == id) out += " focused";
        if (node.bounds) {
            out += " [";
            for (int k = 0; k < 4; ++k) {
                if (k) out += ' ';
                number(out, (*node.bounds)[static_cast<std::size_t>(k)]);
            }
            out += ']';
        }
        out += '\n';
        text_lines(out, node, static_cast<std::size_t>(depth + 1) * 2);
        // Pushed last to first, because the stack gives back the latest entry: the first child is
        // then printed next, with its whole subtree before its sibling.
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child)
            pending.emplace_back(*child, depth + 1);
    }
    return out;
}

}  // namespace ui::access

namespace ui {

using access::Node;
using access::Role;

namespace {

// A rectangle of no width or no height counts as empty, and so does one whose edges are reversed.
bool empty(const Rect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

// Layout units to device pixels, worked out in double: at a scale of 1.5 an edge at 10 becomes 15.
std::array<double, 4> bounds(const Rect& r, double s) {
    return {r.x0 * s, r.y0 * s, r.x1 * s, r.y1 * s};
}

// The Id is derived from the control the tooltip is for, without a search for the box. None means
// that the walk has no tooltip to leave out.
std::optional<Id> tooltip_box(const TooltipState& tooltip) {
    if (!tooltip.tracked()) return std::nullopt;
    return Id::child(tooltip.target, "tooltip");
}

// Floats in total order: what a sort of positions needs when one is NaN.
bool before(float a, float b) {
    // For a negative value the shift gives all ones, halved to 0x7FFFFFFF, and the xor turns every
    // bit but the sign, so larger magnitudes sort lower: -2 (0xC0000000) becomes 0xBFFFFFFF, below
    // -1 (0xBF800000), which becomes 0xC07FFFFF. Positive values keep their bits, and -0 comes
    // just before 0. A plain < would break the strict ordering that std::stable_sort requires once
    // a NaN is present.
    const auto key = [](float v) {
        std::int32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    };
    return key(a) < key(b);
}

}  // namespace

// One walk over the boxes: where its nodes go, the Ids already given a node, the tooltip's box
// (described by its control, not as a node) and lists of children kept for each depth.
// When it diffs, `nodes` holds the nodes last sent: each node is written over last frame's node
// of its Id, field by field where a field differs, and the nodes that changed are copied to
// `changes`. A still window so neither copies nor compares a node twice.
struct Ui::Described {
    // A walk diffs when `changed` is given, and then it needs `rest` as well, because diverge()
    // moves nodes there. With neither it writes the tree whole.
    Described(double s, std::optional<Id> tooltip, std::vector<std::pair<Id, access::Node>>& out,
              IdSet& ids, std::vector<std::pair<Id, access::Node>>* changed,
              std::vector<std::pair<Id, access::Node>>* rest)
        : scale(s), tip(tooltip), nodes(out), seen(ids), changes(changed), tail(rest) {
        // The set belongs to the caller and may still hold the Ids of an earlier walk, which would
        // make boxes look like repeats.
        seen.clear();
    }

    double scale = 1;
    std::optional<Id> tip;
    std::vector<std::pair<Id, access::Node>>& nodes;
    // Nodes below this position belong to this walk; those from it on are left from an earlier
    // one. It is also the count the caller cuts the list to.
    std::size_t used = 0;
    IdSet& seen;  // kept only when two boxes may share an Id (`unique` false)
    bool unique = false;
    Id focus{};  // when `unique`: the focused box's Id, and whether the walk reached it
    bool focus_reached = false;
    std::deque<std::vector<std::pair<Id, Rect>>> own;  // growing moves no list a caller holds
    // The list in `own` that the next box with children uses. It is raised while children are
    // described, so a nested box does not overwrite the list its parent is filling.
    std::size_t depth = 0;
    // A label may point into this string until its node is written, so nothing may gather another
    // name between the two.
    std::string name;  // a name gathered from several texts

    std::vector<std::pair<Id, access::Node>>* changes = nullptr;
    // From the first place where the order differs from last frame's, last frame's remaining
    // nodes, looked up by Id.
    std::vector<std::pair<Id, access::Node>>* tail = nullptr;
    std::unordered_map<Id, std::size_t, IdHash> tail_at;
    // Stays set for the rest of the walk: from then on nodes are looked up by Id and no subtree is
    // stepped over.
    bool diverged = false;

    // When diffing: the records of the last diffing walk, compared with the boxes (`compare`)
    // and kept for the next; and the focused boxes reached so far.
    std::vector<Walked>* walked = nullptr;
    std::uint32_t focus_hits = 0;
    void compare(const Boxes& boxes, std::optional<WalkedWith>& with);

    // Steps over the nodes of box `index`'s subtree when it reads as in the last walk and they
    // stand next in the nodes sent; gives whether it did.
    bool step_over(std::size_t index, Id id) {
        const Walked& w = (*walked)[index];
        if (!w.same || w.given == 0 || diverged) return false;
        // A subtree's own node is written after those of its children, so it must be the last of
        // the run: with `used` at 10 and 4 nodes given, the node at 13 has to carry the box's Id.
        const std::size_t end = used + w.given;
        if (end > nodes.size() || nodes[end - 1].first != id) return false;
        used = end;
        // The boxes inside are not visited, so a focus found among them last time is counted from
        // the record.
        focus_hits += w.focused;
        focus_reached |= w.focused > 0;
        return true;
    }

    struct Slot {
        // Points into `nodes`, so it must be filled before another node is placed: growing the
        // list would move the entry.
        access::Node& node;
        bool same;  // it holds last frame's node of the Id
    };

    // The next node's place: last frame's node of the Id when diffing finds one, otherwise an
    // entry of an earlier walk (its strings are reused) or a new one.
    Slot next(Id id) {
        // While the order matches last frame's, the node wanted is simply the next one and no
        // lookup is made. The first Id that differs ends this for good.
        if (changes && !diverged) {
            if (used < nodes.size() && nodes[used].first == id) return {nodes[used++].second, true};
            diverge();
        }
        return placed(id);
    }

    // Last frame's nodes from here on are put aside, to be found by Id.
    void diverge();
    Slot placed(Id id);

    // Whether last frame's node in `slot` already is what `write` would make of a box without
    // children: most boxes of most frames. Inline, cheapest fields first, so such a box costs no
    // call and no field-by-field write; any difference leaves it to `write`.
    [[gnu::always_inline]] static bool holds(const Slot& slot, const Node& from,
                                             access::Actions actions,
                                             const std::array<double, 4>& box,
                                             const std::string* label, const std::string* value) {
#if defined(__GLIBCXX__) && __SIZEOF_POINTER__ == 8
        // The size is known for this library and pointer width alone, so it is checked only there.
        // When it fails, extend the comparison below before changing the number.
        static_assert(sizeof(Node) == 328, "a new field of a node is compared here too");
#endif
        const Node& to = slot.node;
        // An entry that is not last frame's node of this Id is refused even if its fields happen
        // to match, since the node still has to be reported as new. Children must be absent
        // because this is asked only for boxes without any.
        if (!slot.same || to.role != from.role || to.actions != actions ||
            to.disabled != from.disabled || to.has_popup != from.has_popup ||
            !to.children.empty() || !to.bounds)
            return false;
        if (*to.bounds != box) return false;
        const auto text_is = [](const std::optional<std::string>& field,
                                const std::string* wanted) {
            // No text wanted means that the field must be absent: an empty string there is a
            // difference.
            return wanted ? field && text::same_text(*field, *wanted) : !field;
        };
        return text_is(to.label, label) && text_is(to.value, value) &&
               to.description == from.description && to.placeholder == from.placeholder &&
               to.shortcut == from.shortcut && to.active_descendant == from.active_descendant &&
               to.orientation == from.orientation && to.toggled == from.toggled &&
               to.expanded == from.expanded && to.selected == from.selected &&
               to.subtree == from.subtree && to.read_only == from.read_only &&
               to.text == from.text;
    }

    // Writes a node: `from` but for its actions, bounds, name, value and children.
    void write(Id id, Slot slot, const Node& from, access::Actions actions,
               const std::array<double, 4>* box, const std::string* label, const std::string* value,
               const std::vector<Id>* ids, std::span<const std::pair<Id, Rect>> kids) {
#if defined(__GLIBCXX__) && __SIZEOF_POINTER__ == 8
        static_assert(sizeof(Node) == 328, "a new field of a node is written here too");
#endif
        Node& to = slot.node;
        // A node new to the tree counts as changed from the start, even when a reused entry
        // already holds equal fields.
        bool changed = !slot.same;
        const auto put = [&](auto& field, const auto& wanted) {
            if (slot.same && field == wanted) return;
            field = wanted;
            changed = true;
        };
        // Null clears the field. Otherwise an existing string is assigned into, which lets it
        // reuse its storage instead of allocating.
        const auto put_text = [&](std::optional<std::string>& field, const std::string* wanted) {
            if (!wanted) {
                if (field) changed = true;
                field.reset();
                return;
            }
            if (slot.same && field && *field == *wanted) return;
            if (field)
                *field = *wanted;
            else
                field.emplace(*wanted);
            changed = true;
        };
        // Most of a node's texts are absent in both: no call then.
        const auto put_own = [&](std::optional<std::string>& field,
                                 const std::optional<std::string>& wanted) {
            if (!field && !wanted) return;
            put_text(field, wanted ? &*wanted : nullptr);
        };
        put(to.role, from.role);
        put(to.actions, actions);
        put(to.disabled, from.disabled);
        put(to.read_only, from.read_only);
        if (to.text || from.text) put(to.text, from.text);
        if (label || to.label) put_text(to.label, label);
        put_own(to.description, from.description);
        if (value || to.value) put_text(to.value, value);
        put_own(to.placeholder, from.placeholder);
        put_own(to.shortcut, from.shortcut);
        // Only the window's node can come without bounds, when the frame has no boxes.
        if (!box) {
            if (to.bounds) changed = true;
            to.bounds.reset();
        } else if (!slot.same || !to.bounds || *to.bounds != *box) {
            to.bounds = *box;
            changed = true;
        }
        // A node with a subtree brings its own list of children; for any other the Ids come from
        // `kids`, whose rectangles served only for sorting and are not compared.
        if (ids) {
            put(to.children, *ids);
        } else if (!slot.same || to.children.size() != kids.size() ||
                   !std::equal(kids.begin(), kids.end(), to.children.begin(),
                               [](const auto& kid, Id child) { return kid.first == child; })) {
            to.children.clear();
            for (const auto& [child, rect] : kids) to.children.push_back(child);
            changed = true;
        }
        // These are assigned like the fields above: an entry reused from another Id must not keep
        // a state that its new box does not have.
        put(to.active_descendant, from.active_descendant);
        put(to.orientation, from.orientation);
        put(to.toggled, from.toggled);
        put(to.expanded, from.expanded);
        put(to.selected, from.selected);
        put(to.has_popup, from.has_popup);
        put(to.subtree, from.subtree);
        // The node itself stays in `nodes` to be compared next frame, and a copy goes into the
        // update. It is copied once, after the last field, so the update holds the finished node.
        if (changed && changes) changes->emplace_back(id, to);
    }
};

// If 7, 8, 9 were sent and the boxes now give 7, 20, 8, 9, the walk diverges at 20 with `used` at
// 1. Nodes 8 and 9 go to the tail and are found there by Id, so only 20 and the parent with its
// new list of children are reported.
void Ui::Described::diverge() {
    diverged = true;
    // The nodes are moved out before the resize below, which destroys what is left in their
    // places.
    tail->assign(std::make_move_iterator(nodes.begin() + static_cast<std::ptrdiff_t>(used)),
                 std::make_move_iterator(nodes.end()));
    nodes.resize(used);
    tail_at.reserve(tail->size());
    // Positions are stored, not pointers, and the tail keeps its size for the rest of the walk, so
    // they stay right while nodes are moved out of it.
    for (std::size_t j = 0; j < tail->size(); ++j) tail_at.emplace((*tail)[j].first, j);
}

// Gives a place without relying on order. In a walk that does not diff, entries of an earlier walk
// are overwritten one by one and the list grows only past its end.
Ui::Described::Slot Ui::Described::placed(Id id) {
    if (used == nodes.size()) nodes.emplace_back();
    std::pair<Id, access::Node>& slot = nodes[used++];
    slot.first = id;
    if (diverged) {
        if (const auto found = tail_at.find(id); found != tail_at.end()) {
            // The whole node moves over, so its strings are not copied and the writer can still
            // compare it field by field with the box.
            slot.second = std::move((*tail)[found->second].second);
            return {slot.second, true};
        }
    }
    // Whatever the entry holds is from another node or is blank; `same` being false makes the
    // writer set each field.
    return {slot.second, false};
}

// Runs before the walk, while `nodes` still holds last frame's nodes in the order sent. It marks
// each record whose box reads as before and refreshes the others, and the marks then tell
// step_over what can be skipped.
void Ui::Described::compare(const Boxes& boxes, std::optional<WalkedWith>& with) {
    // The flags the walk reads. A flag that the walk starts to use must be added here, or a change
    // of it would go unnoticed.
    constexpr BoxFlags READ = CLIP | FOCUSABLE | POINTER;
    // Records hold for a walk with the same settings over the nodes it sent; with two boxes of
    // one Id, which the walk gives one node, none is stepped over.
    const bool usable = unique && with && with->unique && with->scale == scale &&
                        with->tip == tip && with->focus == focus && !nodes.empty();
    // Replaced only after `usable` has read the old settings, and also when they did not match, so
    // that the next walk has something to compare with.
    with = WalkedWith{scale, tip, focus, unique};
    std::vector<Walked>& records = *walked;
    records.resize(boxes.size());
    for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Built& b = boxes[i];
        Walked& w = records[i];
        const Node* from = b.node.get();
        // Most nodes as opened hold a role and at most actions and two flags: no text is compared.
        const bool plain =
            from &&
            !(from->label.has_value() | from->description.has_value() | from->value.has_value() |
              from->placeholder.has_value() | from->shortcut.has_value() |
              from->active_descendant.has_value() | from->orientation.has_value() |
              from->toggled.has_value() | from->expanded.has_value() | from->selected.has_value() |
              from->subtree.has_value());
        // The rectangle is compared by its bytes: an unchanged NaN then counts as equal, which ==
        // would deny. The number of children is part of the test because a removed last child
        // leaves no changed box behind.
        bool same = usable && w.id == b.id && w.parent == b.parent &&
                    w.children == b.children.size() && w.hidden == b.hidden &&
                    w.flags == (b.spec.flags & READ) && w.has_node == (from != nullptr) &&
                    w.label == b.label && std::memcmp(&w.rect, &b.rect, sizeof(Rect)) == 0;
        if (same && from) {
            same = w.plain == plain && w.role == from->role && w.actions == from->actions &&
                   w.disabled == from->disabled && w.has_popup == from->has_popup;
            if (same && !plain) {
                // The rest of the node against the node sent, which holds those fields as given.
                const Node* sent = w.at < nodes.size() && nodes[w.at].first == b.id
                                       ? &nodes[w.at].second
                                       : nullptr;
                // The sent label may have been made from a placeholder or from gathered text, so
                // it is compared only when the box has a label of its own; `own_label` notes a
                // change between the two cases. A box with a subtree never counts as unchanged.
                same = sent && !from->subtree && w.own_label == from->label.has_value() &&
                       (!from->label || sent->label == from->label) && sent->value == from->value &&
                       sent->description == from->description &&
                       sent->placeholder == from->placeholder && sent->shortcut == from->shortcut &&
                       sent->active_descendant == from->active_descendant &&
                       sent->orientation == from->orientation && sent->toggled == from->toggled &&
                       sent->expanded == from->expanded && sent->selected == from->selected;
            }
        }
        // A changed box also clears the marks of the boxes above it. The climb stops at the first
        // one already cleared, because everything above that was cleared along with it, and this
        // also ends it at the root.
        w.same = same;
        if (same) continue;  // the record holds already
        // A subtree reads the same only when each of its boxes does; parents come first.
        for (std::size_t up = b.parent; records[up].same; up = boxes[up].parent)
            records[up].same = false;
        // Only what the box itself shows is stored here. How many nodes it gave and where its own
        // stands are known after the walk has been through it.
        w.id = b.id;
        w.parent = b.parent;
        w.children = b.children.size();
        w.hidden = b.hidden;
        w.flags = b.spec.flags & READ;
        w.has_node = from != nullptr;
        w.label = b.label;
        w.rect = b.rect;
        // Without a node these fields keep old values, which are not read as long as `has_node` is
        // false.
        if (from) {
            w.plain = plain;
            w.own_label = from->label.has_value();
            w.disabled = from->disabled;
            w.has_popup = from->has_popup;
            w.role = from->role;
            w.actions = from->actions;
        }
    }
}

// Describes the children of box `index`, not the box. Each node goes into the walk after those of
// the boxes below it, and its Id and rectangle are added to `children` for the node above to list.
// A box without a node is looked through, so what lies below it is listed one level higher. With a
// `collector`, the texts of such boxes become part of a control's name instead of nodes.
void Ui::describe(std::size_t index, Described& walk, std::vector<std::string_view>* collector,
                  std::vector<std::pair<Id, Rect>>& children) const {
    static const Node LABEL = [] {
        Node label;
        label.role = Role::Label;
        return label;
    }();
    const double s = walk.scale;
    const auto text_of = [](const std::optional<std::string>& t) { return t ? &*t : nullptr; };
    for (const std::size_t ci : boxes[index].children) {
        const Built& c = boxes[ci];
        // Leaves out the whole subtree. An empty box that does not clip is kept, since its
        // children can still be seen outside it.
        if (c.hidden || ((c.spec.flags & CLIP) && empty(c.rect)) || (walk.tip && c.id == *walk.tip))
            continue;
        // A role's box whose subtree reads as last walk: its nodes stand sent already.
        const bool recorded = walk.walked && c.node;
        if (recorded && !collector && walk.step_over(ci, c.id)) {
            // The node above is compared with its full list of children, so a subtree stepped over
            // must still be listed.
            children.emplace_back(c.id, c.rect);
            continue;
        }
        // Both counts are taken before the descent, so their difference afterwards covers the box
        // together with its subtree.
        const std::size_t first = walk.used;
        const std::uint32_t hits_before = walk.focus_hits;
        // A second box of an Id is not described again.
        if (walk.unique) {
            // With unique Ids one comparison for each box is enough to learn whether the focus is
            // in the tree, and the set stays unused.
            walk.focus_reached |= c.id == walk.focus;
            walk.focus_hits += c.id == walk.focus;
        } else if (!walk.seen.insert(c.id)) {
            continue;
        }
        // A label with empty text counts as no text: it gives no node and does not name a control.
        const std::string* text = c.label && !c.label->text().empty() ? &c.label->text() : nullptr;
        // What this walk gave for the box, for the next to step over.
        const auto record = [&] {
            if (!recorded) return;
            Walked& w = (*walk.walked)[ci];
            // With `first` at 10 and `used` at 14 the box gave 4 nodes, its own being the last, at
            // 13.
            w.given = static_cast<std::uint32_t>(walk.used - first);
            w.focused = walk.focus_hits - hits_before;
            w.at = walk.used - 1;
        };

        if (!c.node) {
            // Inside a control that is named by its contents, plain text is handed up and gets no
            // node, or a reader would meet it twice.
            if (collector) {
                if (text) collector->push_back(*text);
                describe(ci, walk, collector, children);
            } else if (text) {
                // The text is the value of the label's node, not its name. Boxes below a text box
                // are listed after it as siblings.
                const auto box = bounds(c.rect, s);
                const Described::Slot slot = walk.next(c.id);
                if (!Described::holds(slot, LABEL, 0, box, nullptr, text))
                    walk.write(c.id, slot, LABEL, 0, &box, nullptr, text, nullptr, {});
                children.emplace_back(c.id, c.rect);
                if (!c.children.empty()) describe(ci, walk, nullptr, children);
            } else if (!c.children.empty()) {
                describe(ci, walk, nullptr, children);
            }
            continue;
        }

        children.emplace_back(c.id, c.rect);
        const Node& from = *c.node;
        const auto box = bounds(c.rect, s);
        if (from.subtree) {
            // The children here are those named by the node itself. Boxes found below are listed
            // beside it, as the node's own list has no place for them.
            walk.write(c.id, walk.next(c.id), from, from.actions, &box, text_of(from.label),
                       text_of(from.value), &from.children, {});
            describe(ci, walk, collector, children);
            if (recorded) (*walk.walked)[ci].given = 0;  // its node comes before its children
            continue;
        }
        // The node's own children and gathered texts; boxes without children need neither.
        const bool gathers = !access::container(from.role);  // and offers actions
        std::vector<std::string_view> gathered;
        std::vector<std::pair<Id, Rect>>* own = nullptr;
        if (!c.children.empty()) {
            // Grown by one list when a depth is first reached. The lists stay for the whole walk,
            // so later boxes at that depth reuse their memory.
            if (walk.own.size() <= walk.depth) walk.own.resize(walk.depth + 1);
            own = &walk.own[walk.depth];
            own->clear();
            ++walk.depth;
            describe(ci, walk, gathers ? &gathered : nullptr, *own);
            --walk.depth;
        }

        // A field is never named by the text typed into it; without a label of its own its
        // placeholder names it.
        const std::string* label = text_of(from.label);
        if (!label && access::text_entry(from.role) && from.placeholder &&
            !from.placeholder->empty())
            label = &*from.placeholder;
        if (!label && !access::text_entry(from.role) && (text || !gathered.empty())) {
            // Most named boxes are named by their own text alone: no joining then.
            if (gathered.empty()) {
                label = text;
            } else {
                // "Save" with "as" and "copy" gathered gives "Save as copy". Without a text of its
                // own the name starts at the first gathered one, with no space before it.
                walk.name.assign(text ? *text : std::string());
                for (std::size_t k = 0; k < gathered.size(); ++k) {
                    if (text || k > 0) walk.name += ' ';
                    walk.name += gathered[k];
                }
                label = &walk.name;
            }
        }

        // Groups list their children in reading order; a box without children has none to list.
        std::optional<access::Orientation> order;
        // Radio groups and trees run downwards and tab lists and toolbars across unless the node
        // says otherwise. collect_stops uses the same defaults, so the order read out matches the
        // order the arrow keys follow.
        if (own) {
            if (from.role == Role::RadioGroup || from.role == Role::Tree)
                order = from.orientation == access::Orientation::Horizontal
                            ? access::Orientation::Horizontal
                            : access::Orientation::Vertical;
            else if (from.role == Role::TabList || from.role == Role::Toolbar)
                order = from.orientation == access::Orientation::Vertical
                            ? access::Orientation::Vertical
                            : access::Orientation::Horizontal;
        }
        if (order) {
            const bool across = *order == access::Orientation::Horizontal;
            // Compares left edges across and top edges downwards. The sort is stable, so children
            // with equal edges keep the order they were built in.
            const auto earlier = [across](const auto& a, const auto& b) {
                return across ? before(a.second.x0, b.second.x0) : before(a.second.y0, b.second.y0);
            };
            // Rows and columns are usually laid out in order already: no sort buffer then.
            if (!std::is_sorted(own->begin(), own->end(), earlier))
                std::stable_sort(own->begin(), own->end(), earlier);
        }

        // Starts from the actions set on the node. A container or a disabled control keeps those
        // alone and gains none from its flags.
        access::Actions actions = from.actions;
        if (gathers && !from.disabled) {
            // A focusable box handles its own keys and is offered only the focus, unless it is a
            // text entry or a pressable button. A box that is merely pressed offers both the click
            // and the focus.
            if (c.spec.flags & FOCUSABLE) {
                actions |= access::FOCUS;
                if (access::text_entry(from.role)) actions |= access::SET_VALUE;
                // A focusable button the pointer presses is pressed by a reader too.
                if ((c.spec.flags & POINTER) && (from.role == access::Role::Button ||
                                                 from.role == access::Role::DefaultButton)) {
                    actions |= access::CLICK;
                }
            } else if (c.spec.flags & POINTER) {
                actions |= access::CLICK | access::FOCUS;
            }
        }
        // Asked for only after the children are written: step_over relies on a box's node being
        // the last of its run, and the slot would not survive the list growing.
        const Described::Slot slot = walk.next(c.id);
        // Boxes with children always go to write(), which alone compares the list of children.
        if (!own && Described::holds(slot, from, actions, box, label, text_of(from.value))) {
            record();
            continue;
        }
        walk.write(c.id, slot, from, actions, &box, label, text_of(from.value), nullptr,
                   own ? std::span<const std::pair<Id, Rect>>(*own)
                       : std::span<const std::pair<Id, Rect>>());
        record();
    }
}

// Gives the number of nodes written and the Id to report as focused. With `changes` the list must
// hold the nodes last sent; without it the entries are just storage to write over. The walk uses
// sets and records kept in the Ui, so two walks must not overlap.
std::pair<std::size_t, Id> Ui::tree_nodes(std::string_view title, double s,
                                          std::vector<std::pair<Id, access::Node>>& nodes,
                                          std::vector<std::pair<Id, access::Node>>* changes,
                                          std::vector<std::pair<Id, access::Node>>* tail) const {
    static const Node WINDOW = [] {
        Node window;
        window.role = Role::Window;
        return window;
    }();
    Described walk(s, tooltip_box(tooltip), nodes, described_ids, changes, tail);
    walk.unique = !ids_may_repeat_;
    if (walk.unique) {
        // Id 0 is the window's own node. With nothing focused it stands for the focus and counts
        // as reached from the start.
        walk.focus = focused.value_or(Id{0});
        walk.focus_reached = walk.focus == Id{0};
    } else {
        // Reserves Id 0 for the window, so a box carrying it gets no node.
        walk.seen.insert(Id{0});
        walk.seen.reserve(boxes.size() + 1);
    }
    if (changes) {
        // Only a diffing walk reads or writes the records. A whole tree asked for in between
        // leaves them matching the nodes last sent.
        walk.walked = &walked_;
        walk.compare(boxes, walked_with_);
    }
    std::vector<std::pair<Id, Rect>> children;
    // Box 0 gets no node of its own: its children are listed by the window, which takes its
    // rectangle.
    if (!boxes.empty()) describe(0, walk, nullptr, children);
    const auto box = boxes.empty() ? std::array<double, 4>{} : bounds(boxes[0].rect, s);
    walk.name.assign(title);
    // The window comes last because its children are known only now. That also puts it at the end
    // of the list, after all the boxes.
    walk.write(Id{0}, walk.next(Id{0}), WINDOW, 0, boxes.empty() ? nullptr : &box, &walk.name,
               nullptr, nullptr, children);
    // The focus must name a node in the tree. If the focused box is hidden or gone, the window is
    // reported instead.
    const bool reached = walk.unique ? walk.focus_reached : focused && walk.seen.contains(*focused);
    const Id focus = focused && reached ? *focused : Id{0};
    // Entries past `used` can be left from a longer earlier walk, so callers cut the list to this
    // count.
    return {walk.used, focus};
}

// Gives only the nodes that differ from the last call and keeps the full list in `access_nodes`
// for the next one. Each update has to reach the reader, as a later one does not repeat what a
// lost one held.
access::TreeUpdate Ui::accessibility(std::string_view title, double s) {
    access::TreeUpdate update;
    // Tested before the walk fills the list: only the first update, or the first after
    // deactivation, names the root.
    if (access_nodes.empty()) update.tree = access::Tree{Id{0}};
    const auto [count, focus] = tree_nodes(title, s, access_nodes, &update.nodes, &fresh_nodes);
    access_nodes.resize(count);
    update.focus = focus;
    return update;
}

// Builds the whole tree in the update itself and leaves `access_nodes` alone, so it can be called
// between two updates without upsetting the next difference.
access::TreeUpdate Ui::accessibility_tree(std::string_view title, double s) const {
    access::TreeUpdate update;
    const auto [count, focus] = tree_nodes(title, s, update.nodes, nullptr, nullptr);
    update.nodes.resize(count);
    update.tree = access::Tree{Id{0}};
    update.focus = focus;
    return update;
}

void Ui::deactivate_accessibility() {
    // An empty list makes the next update a whole one. The settings go with it, since the records
    // describe positions in a list that no longer exists.
    access_nodes.clear();
    walked_with_.reset();
}

// Searches from the end, which is quick for a box just opened and takes the latest when an Id
// repeats. A plain box is given a node by the call, so even a lookup can put it in the tree. Null
// means that no box has the Id.
access::Node* Ui::access(Boxes& boxes, Id id) {
    for (std::size_t i = boxes.size(); i > 0; --i) {
        Built& b = boxes[i - 1];
        if (b.id != id) continue;
        if (!b.node) b.node = std::make_unique<Node>();
        return &*b.node;
    }
    return nullptr;
}

// Collects in the order the boxes were built, which is the order Tab follows. `group` is the
// innermost group around the box, and `popup_id` the nearest popup.
void Ui::collect_stops(std::size_t index, const access::Stop::Group& group, bool in_popup,
                       Id popup_id, std::vector<access::Stop>& out) const {
    for (const std::size_t ci : boxes[index].children) {
        const Built& c = boxes[ci];
        if (c.hidden || ((c.spec.flags & CLIP) && empty(c.rect))) continue;
        // An anchor marks a popup's box. Everything below counts as inside, and a popup within a
        // popup replaces the outer one as the owner.
        const bool inside = in_popup || c.spec.anchor.has_value();
        const Id around = c.spec.anchor ? c.id : popup_id;
        if (!c.node) {
            collect_stops(ci, group, inside, around, out);
            continue;
        }
        const Role role = c.node->role;
        // Nothing inside a menu or a list box becomes a stop, so Tab and the arrow keys of
        // traverse pass over their items.
        if (role == Role::Menu || role == Role::ListBox) continue;
        if (role == Role::RadioGroup || role == Role::Tree || role == Role::TabList ||
            role == Role::Toolbar) {
            // The group's box is no stop itself. It hands its Id and direction down, and a group
            // within it replaces it for the boxes below.
            const bool rows = role == Role::RadioGroup || role == Role::Tree;
            const auto orientation = c.node->orientation.value_or(
                rows ? access::Orientation::Vertical : access::Orientation::Horizontal);
            collect_stops(ci, access::Stop::Group{c.id, role, orientation}, inside, around, out);
            continue;
        }
        const BoxFlags flags = c.spec.flags;
        // A container becomes a stop only when it takes events itself; pointer or focus flags
        // alone do not make it one.
        if ((flags & (POINTER | FOCUSABLE)) && !c.node->disabled &&
            (!access::container(role) || (flags & EVENTS))) {
            access::Stop& stop = out.emplace_back();
            stop.in_popup = inside;
            stop.popup = around;
            stop.group = group;
            stop.id = c.id;
            stop.rect = {c.rect.x0, c.rect.y0, c.rect.x1, c.rect.y1};
            // A radio button shows its choice as toggled, so that counts as selected and lets Tab
            // enter the group at the chosen button.
            stop.selected = c.node->selected.value_or(false) ||
                            (role == Role::RadioButton && c.node->toggled.value_or(false));
            // For such a box traverse leaves Enter, Space and the arrow keys alone. A box with the
            // pointer flag only has traverse press it.
            stop.takes_keys = flags & (FOCUSABLE | EVENTS);
            stop.remembers_focus = flags & EVENTS;
        }
        // The children of a stop are searched as well, since a control can hold another.
        if (!c.children.empty()) collect_stops(ci, group, inside, around, out);
    }
}

namespace {

// One step of Tab or F6: a single stop, or a whole group.
struct Entry {
    std::size_t first = 0;   // the position of its first stop
    std::size_t chosen = 0;  // the stop that stands for it
    Id key{};
};

// Runs of stops with one group key become one entry each, entered at a selected stop if any.
std::vector<Entry> entries(const std::vector<access::Stop>& stops,
                           const std::vector<std::size_t>& positions) {
    std::vector<Entry> out;
    for (const std::size_t p : positions) {
        const Id key = stops[p].group_key();
        // Only neighbours are joined. Keys 1, 2, 2, 3 give three entries; if the stop at position
        // 2 is selected, the second entry has `first` 1 and `chosen` 2.
        if (!out.empty() && out.back().key == key) {
            // The first selected stop is kept when several in a run are selected.
            if (stops[p].selected && !stops[out.back().chosen].selected) out.back().chosen = p;
            continue;
        }
        out.push_back(Entry{p, p, key});
    }
    return out;
}

}  // namespace

// Walks the boxes only when the stops are due and otherwise keeps the last list, so several keys
// handled on one frame cost one walk.
void Ui::gather_stops() {
    if (!stops_due_) return;
    stops.clear();
    collect_stops(0, access::Stop::Group{}, false, Id{0}, stops);
    stops_due_ = false;
}

// True means the key was used here; false leaves it to the focused box. Boxes that handle keys
// themselves are mostly left alone, so the order of the tests in each case matters.
bool Ui::traverse(const Key& key) {
    const NamedKey* named = key.named();
    if (!named) return false;
    gather_stops();
    const bool shift = modifiers & SHIFT;
    // Null both when nothing is focused and when the focus is on a box that is no stop; the cases
    // below tell the two apart by `focused`.
    const access::Stop* current = nullptr;
    std::size_t current_at = 0;
    if (focused)
        for (std::size_t k = 0; k < stops.size(); ++k)
            if (stops[k].id == *focused) {
                current = &stops[k];
                current_at = k;
                break;
            }
    const auto move_to = [this](Id id) {
        focused = id;
        focus_visible = true;
    };

    switch (*named) {
        case NamedKey::Escape:
            // Closes one popup for each press, the latest first, before the focus is considered at
            // all.
            if (!popups.empty()) {
                close_from(popups.size() - 1);
                return true;
            }
            // A box that handles keys gets Escape itself, and so does a focused box that is no
            // stop. From any other place the focus returns to where it was before Tab or F6 took
            // it.
            if (current && current->takes_keys) return false;
            if (!current && focused) return false;
            focused = saved_focus;
            saved_focus.reset();
            focus_visible = false;
            return true;
        case NamedKey::Enter:
        case NamedKey::Space:
            // A box that handles keys receives Enter and Space itself; pressing it here as well
            // would act twice.
            if (!current || current->takes_keys) return false;
            press(current->id);
            return true;
        case NamedKey::ArrowLeft:
        case NamedKey::ArrowRight:
        case NamedKey::ArrowUp:
        case NamedKey::ArrowDown:
        case NamedKey::Home:
        case NamedKey::End: {
            if (!current || current->takes_keys || !current->group.orientation) return false;
            const bool across = *current->group.orientation == access::Orientation::Horizontal;
            // The group's stops are ordered by where they lie on screen, not by how they were
            // built, so an arrow key moves to the neighbour the user sees.
            std::vector<const access::Stop*> members;
            for (const access::Stop& stop : stops)
                if (stop.group.orientation && stop.group.id == current->group.id)
                    members.push_back(&stop);
            std::stable_sort(members.begin(), members.end(), [across](auto* a, auto* b) {
                return across ? before(a->rect[0], b->rect[0]) : before(a->rect[1], b->rect[1]);
            });
            const std::size_t n = members.size();
            std::size_t at = 0;
            while (at < n && members[at]->id != current->id) ++at;
            if (at == n) return false;
            const NamedKey back = across ? NamedKey::ArrowLeft : NamedKey::ArrowUp;
            const NamedKey ahead = across ? NamedKey::ArrowRight : NamedKey::ArrowDown;
            // Movement wraps at both ends: with four members, going back from 0 gives (0 + 4 - 1)
            // % 4 = 3. Adding n first keeps the unsigned value from running below zero.
            std::size_t to;
            if (*named == NamedKey::Home)
                to = 0;
            else if (*named == NamedKey::End)
                to = n - 1;
            else if (*named == back)
                to = (at + n - 1) % n;
            else if (*named == ahead)
                to = (at + 1) % n;
            else
                return false;  // the other axis is the box's own
            move_to(members[to]->id);
            return true;
        }
        case NamedKey::Tab:
        case NamedKey::F6: {
            const bool f6 = *named == NamedKey::F6;
            // An open popup keeps the focus inside, so F6 does not leave it for another part of
            // the window.
            if (f6 && !popups.empty()) return false;
            // Tab belongs to a box that remembers the focus, as it may have a use for the key. F6
            // is the way out of it.
            if (!f6 && current && current->remembers_focus) return false;
            std::vector<std::size_t> positions;
            for (std::size_t k = 0; k < stops.size(); ++k) {
                const access::Stop& stop = stops[k];
                // With popups open only the stops of the latest one count, which makes Tab go
                // round inside it.
                const bool candidate = popups.empty()
                                           ? !stop.in_popup
                                           : stop.in_popup && stop.popup == popups.back().id;
                if (!candidate) continue;
                // F6 goes between groups and boxes that remember the focus, passing over single
                // controls.
                if (f6 && !stop.group.orientation && !stop.remembers_focus) continue;
                positions.push_back(k);
            }
            const std::vector<Entry> list = entries(stops, positions);
            if (list.empty()) return false;
            const std::size_t n = list.size();
            // The focus enters from outside: nothing is focused, the popup's own box is, or F6
            // starts from a box that is no stop. It then begins at the first entry, or at the last
            // with Shift.
            const bool fresh =
                !focused || (!popups.empty() && *focused == popups.back().id) || (f6 && !current);
            if (!current && !fresh) return false;  // the focus is on a box that is no stop
            std::size_t to;
            if (fresh) {
                // Kept so that Escape can put the focus back; nothing focused is stored as such.
                saved_focus = focused;
                to = shift ? n - 1 : 0;
            } else {
                if (f6 && current->remembers_focus) saved_focus = focused;
                const Id own_key = current->group_key();
                // The whole group of the current stop is one entry, so Tab leaves it in a single
                // step whichever member has the focus. With three entries, forward from 2 gives 0.
                std::size_t at = 0;
                while (at < n && list[at].key != own_key) ++at;
                if (at < n) {
                    to = shift ? (at + n - 1) % n : (at + 1) % n;
                } else {
                    // The current stop has no entry, as when F6 is pressed on a single control.
                    // With entries starting at 2, 5 and 9 and the focus at 6, `after` is 2:
                    // forward goes to the one at 9 and Shift to the one at 5. Past the last entry,
                    // forward wraps to the first.
                    std::size_t after = 0;
                    while (after < n && list[after].first <= current_at) ++after;
                    to = shift ? (after + n - 1) % n : after % n;
                }
            }
            // Enters a group at its selected stop, or at its first when none is selected.
            move_to(stops[list[to].chosen].id);
            return true;
        }
        default:
            return false;
    }
}

// Kept apart from `access_nodes`, which must go on holding what was last sent. This walk does not
// diff, so it leaves the records of the update alone.
void Ui::gather_offers() {
    // Neither title nor scale changes what a node offers.
    offered_.resize(tree_nodes("", 1, offered_, nullptr, nullptr).first);
}

// Requests are checked against the nodes of the last gather_offers, which therefore has to run
// after the boxes change. One that is not offered is dropped without effect.
void Ui::act(const Event::Action& request) {
    // Only what the node offers: a disabled control offers nothing, a box gone offers nothing.
    const auto node = std::find_if(offered_.begin(), offered_.end(), [&](const auto& entry) {
        return entry.first == request.target;
    });
    const auto offers = [&](access::Actions action) {
        return node != offered_.end() && (node->second.actions & action);
    };
    switch (request.action) {
        case access::Action::Click:
            if (!offers(access::CLICK)) return;
            // A target among the first `hits_from` hits closes all popups before it is pressed.
            // One further on, or not in the list, leaves them open.
            for (std::size_t k = 0; k < hits_from && k < hits.size(); ++k)
                if (hits[k].id == request.target) {
                    close_from(0);
                    break;
                }
            press(request.target);
            break;
        case access::Action::Focus:
            if (!offers(access::FOCUS)) return;
            focused = request.target;
            break;
        case access::Action::SetValue:
            // A request without a value is dropped before the focus moves, so it has no side
            // effect.
            if (!request.value || !offers(access::SET_VALUE)) return;
            focus_all(request.target);
            // The value reaches the field as typed text, by the same path as the keyboard, so no
            // second way of changing a field is needed.
            signals[request.target].events.push_back(
                Event{Event::Text{Event::Text::Typed{*request.value}}});
            break;
        default:
            break;
    }
}

}  // namespace ui

namespace ui::shell {

// None returns before the lookup, which would otherwise give a plain box a node. An unpressed
// toggle gets false and not an absent state, so a reader can tell it from an ordinary button.
void press_state(Boxes& boxes, Id id, PressState state) {
    if (state == PressState::None) return;
    if (access::Node* node = Ui::access(boxes, id)) node->toggled = state == PressState::Pressed;
}

// The control's box must have been opened already, or nothing is set. A closed popup sets
// `expanded` to false, which a reader announces as collapsed.
void opens(Ui& ui, Id control, Id popup) {
    access::Node* node = Ui::access(ui.boxes, control);
    if (!node) return;
    node->has_popup = true;
    node->expanded = ui.popup(popup) != nullptr;
}

}  // namespace ui::shell
