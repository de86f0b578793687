// Text runs of the accessibility tree: one laid-out paragraph cut into nodes of at most 256
// characters of one line and one shaped run, with each character's byte length, position and
// width, and the way back and forth between editor positions and run positions.

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/format.hpp"
#include "canvas/interaction/accessibility.hpp"
#include "draw/text/editable.hpp"

namespace canvas::interaction::accessibility {

namespace {

using Kind = EditError::Kind;

// Every call here keeps the default kind, so a broken character boundary, an unknown paragraph and
// an unmatched position all reach the caller as InvalidRange.
[[nodiscard]] std::unexpected<EditError> failure(Kind kind = Kind::InvalidRange) {
    return std::unexpected(EditError{kind});
}

// Bytes of the form 10xxxxxx continue a UTF-8 character. An index at or past the end gives false,
// so the end of the text passes as a boundary and callers need no bounds test of their own.
bool continuation(std::string_view text, std::size_t at) {
    return at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// Takes the length from the lead byte alone, so the caller must stand at a character start in
// well-formed text. For example 0x61 gives 1, 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4.
std::size_t utf8_length(unsigned char lead) {
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

// (byte offset in the visible text, stored UTF-16 offset) for every character start and the end.
using OffsetMap = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// Walks the spans in order and takes the first one that ends after the offset, so the spans must
// ascend. With spans showing 0–5 from source 0 and 5–9 from source 12, visible 4 maps to 4, while
// visible 5 belongs to the second span and maps to 12.
std::uint32_t stored_of(const onestore::page::text::TextProjection& projection,
                        std::uint32_t visible) {
    for (const auto& span : projection.spans)
        if (visible < span.visible_end) return span.source_start + (visible - span.visible_start);
    // An offset past the last span, such as the end of the text, maps to the end of the stored
    // text, the same value offset_map gives its closing entry.
    return projection.source_length;
}

// Walks the visible text once, counting bytes and UTF-16 units side by side. For "aé😀" shown by a
// single span from source 0, the entries are (0,0), (1,1), (3,2) and (7,4). The bytes come out
// ascending, which lookup's binary search depends on, and the closing entry means that even an
// empty text gives a map that is not empty.
[[nodiscard]] std::expected<OffsetMap, EditError> offset_map(
    const outline::ParagraphLayout& paragraph) {
    const std::string_view text = paragraph.projection.visible.text;
    OffsetMap map;
    map.reserve(text.size() + 1);
    std::uint32_t units = 0;
    for (std::size_t at = 0; at < text.size();) {
        map.emplace_back(static_cast<std::uint32_t>(at), stored_of(paragraph.projection, units));
        const std::size_t length = utf8_length(static_cast<unsigned char>(text[at]));
        // A four-byte character lies outside the basic plane and takes a surrogate pair, hence two
        // units; the shorter forms take one.
        units += length == 4 ? 2 : 1;
        at += length;
    }
    map.emplace_back(static_cast<std::uint32_t>(text.size()), paragraph.projection.source_length);
    return map;
}

// Only an exact character start or the end of the text is found. A byte inside a character gives
// nullopt, which runs_of turns into a failure instead of rounding to a neighbour.
std::optional<std::uint32_t> lookup(const OffsetMap& map, std::size_t byte) {
    const auto found = std::ranges::lower_bound(map, byte, {}, &OffsetMap::value_type::first);
    if (found == map.end() || found->first != byte) return std::nullopt;
    return found->second;
}

// One unit of text as assistive technology steps through it: a cluster, a grapheme of a ligature,
// or a single code point of an oversized cluster. The bytes run from start up to but not including
// end, counted in the shaped text.
struct Character {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    float width = 0;
    bool word_start = false;
};

// Indexed by shape number minus one, so shape 1 is the first entry and shape 13 is "Yellow Star".
// The order is part of the data: inserting or dropping a name in the middle would rename every
// shape after it.
constexpr std::array<std::string_view, 143> SHAPE_NAMES = {
    "Green Check Box",
    "Yellow Check Box",
    "Blue Check Box",
    "Green Star Check Box",
    "Yellow Star Check Box",
    "Blue Star Check Box",
    "Green Exclamation Check Box",
    "Yellow Exclamation Check Box",
    "Blue Exclamation Check Box",
    "Green Arrow Check Box",
    "Yellow Arrow Check Box",
    "Blue Arrow Check Box",
    "Yellow Star",
    "Follow-up Flag",
    "Question",
    "Blue Right Arrow",
    "High Priority",
    "Telephone",
    "Calendar",
    "Clock",
    "Light Bulb",
    "Pushpin",
    "Home",
    "Comment",
    "Smiley",
    "Award Ribbon",
    "Key",
    "Blue Check Box 1",
    "Blue Circle 1",
    "Blue Check Box 2",
    "Blue Circle 2",
    "Blue Check Box 3",
    "Blue Circle 3",
    "Blue 8-Point Star",
    "Blue Check Mark",
    "Blue Circle",
    "Blue Down Arrow",
    "Blue Left Arrow",
    "Blue Solid Target",
    "Blue Star",
    "Blue Sun",
    "Blue Target",
    "Blue Triangle",
    "Blue Umbrella",
    "Blue Up Arrow",
    "Blue X with Dots",
    "Blue X",
    "Green Check Box 1",
    "Green Circle 1",
    "Green Check Box 2",
    "Green Circle 2",
    "Green Check Box 3",
    "Green Circle 3",
    "Green 8-Point Star",
    "Green Check Mark",
    "Green Circle",
    "Green Down Arrow",
    "Green Left Arrow",
    "Green Right Arrow",
    "Green Solid Target",
    "Green Star",
    "Green Sun",
    "Green Target",
    "Green Triangle",
    "Green Umbrella",
    "Green Up Arrow",
    "Green X with Dots",
    "Green X",
    "Yellow Check Box 1",
    "Yellow Circle 1",
    "Yellow Check Box 2",
    "Yellow Circle 2",
    "Yellow Check Box 3",
    "Yellow Circle 3",
    "Yellow 8-Point Star",
    "Yellow Check Mark",
    "Yellow Circle",
    "Yellow Down Arrow",
    "Yellow Left Arrow",
    "Yellow Right Arrow",
    "Yellow Solid Target",
    "Yellow Sun",
    "Yellow Target",
    "Yellow Triangle",
    "Yellow Umbrella",
    "Yellow Up Arrow",
    "Yellow X with Dots",
    "Yellow X",
    "Follow Up Today Flag",
    "Follow Up Tomorrow Flag",
    "Follow Up This Week Flag",
    "Follow Up Next Week Flag",
    "No Follow Up Date Flag",
    "To Do Blue Person",
    "To Do Yellow Person",
    "To Do Green Person",
    "To Do Blue Flag",
    "To Do Yellow Flag",
    "To Do Green Flag",
    "Red Square (Project A)",
    "Yellow Square (Project B)",
    "Blue Square (Project C)",
    "Green Square",
    "Orange Square",
    "Pink Square",
    "E-mail",
    "Envelope (Closed)",
    "Envelope (Opened)",
    "Mobile phone",
    "Telephone with Clock",
    "Question Balloon",
    "Paperclip",
    "Frowning",
    "IM contact",
    "Person",
    "Two People",
    "Reminder Bell",
    "Contact (like Outlook's)",
    "Flowers Bouquet",
    "Date",
    "Music Note",
    "Movie Clip",
    "Quote Mark",
    "Globe",
    "Link Globe",
    "Laptop",
    "Plane",
    "Car",
    "Binoculars",
    "Presentation",
    "Padlock",
    "Book (Open)",
    "Notebook Icon",
    "Paper (blank with lines)",
    "Research Icon",
    "Marker",
    "Dollar sign $",
    "Coins with window behind it",
    "Schedule Task",
    "Lighting Bolt",
    "Cloud",
    "Heart",
    "Flower",
};

// Builds the spoken description of a tag from its name followed by its states. The tag's own label
// wins over the names derived from its icon, and a shape of 0 or beyond the table falls back to
// "Tag". An unlabelled shape 13 that is completed and disabled reads "Yellow Star, completed,
// disabled".
std::string tag_text(const outline::ParagraphTag& tag) {
    const bool task = tag.icon.type == outline::TagIcon::Type::Task;
    const std::uint16_t shape = tag.icon.shape;
    std::string out;
    if (!tag.label.empty())
        out = tag.label;
    else if (task)
        out = "Outlook task";
    else if (shape >= 1 && shape <= SHAPE_NAMES.size())
        out = SHAPE_NAMES[shape - 1];
    else
        out = "Tag";
    // Completion is left out for tasks. Among the other tags a completed one says so whatever its
    // shape, but "incomplete" is kept for check boxes, since a star or a flag that is not
    // completed has nothing left to tick.
    if (!task) {
        if (tag.completed)
            out += ", completed";
        else if (editor::format::is_check_box(shape))
            out += ", incomplete";
    }
    if (tag.disabled) out += ", disabled";
    return out;
}

// The characters of one shaped run, in cluster order.
[[nodiscard]] std::expected<std::vector<Character>, EditError> characters_of(
    const draw::text::Layout& shaped, const draw::text::GlyphRun& run) {
    const std::string_view text = shaped.text();
    const auto& clusters = shaped.clusters();
    std::vector<Character> out;
    const std::size_t first = run.first_cluster;
    // A run that claims more clusters than the layout holds is cut at the end of the list, and one
    // that starts past it yields no characters.
    const std::size_t end = std::min<std::size_t>(first + run.clusters, clusters.size());
    for (std::size_t c = first; c < end; ++c) {
        const auto& cluster = clusters[c];
        // Clusters that cover no text, or start at or after its end, have nothing to read out and
        // are skipped without an error.
        if (cluster.start >= cluster.end || cluster.start >= text.size()) continue;
        // A cluster that cuts a UTF-8 character in two fails the whole paragraph, because neither
        // its text nor its offsets could be told correctly.
        if (cluster.end > text.size() || continuation(text, cluster.start) ||
            continuation(text, cluster.end))
            return failure();
        // A word starts at a character that is no space and follows a space or the start.
        const bool word_start = !cluster.whitespace && (c == 0 || clusters[c - 1].whitespace ||
                                                        clusters[c - 1].hard_break);
        // Byte lengths are later stored in eight bits, so only a cluster shorter than CHUNK may
        // stand as one character. Longer ones take the loop below, which splits them by code
        // point.
        if (cluster.end - cluster.start < CHUNK) {
            // A ligature of several letters is told letter by letter, each with its even share
            // of the advance, as the caret stops between them.
            if (!shaped.several_graphemes(static_cast<std::uint32_t>(c))) {
                out.push_back({cluster.start, cluster.end, cluster.advance, word_start});
                continue;
            }
            // Only the first letter of a ligature can begin a word. In "fi" drawn as one glyph,
            // the "f" may carry the flag and the "i" does not.
            bool first_piece = true;
            for (const auto& piece : shaped.graphemes(static_cast<std::uint32_t>(c))) {
                if (piece.start >= piece.end || continuation(text, piece.start)) return failure();
                out.push_back({piece.start, piece.end, piece.advance, first_piece && word_start});
                first_piece = false;
            }
            continue;
        }
        // The first code point of an oversized cluster takes the whole advance and the others get
        // width 0, so the widths still add up to what the cluster occupies on the line.
        bool first_character = true;
        for (std::uint32_t at = cluster.start; at < cluster.end;) {
            std::uint32_t next = at + 1;
            while (next < cluster.end && continuation(text, next)) ++next;
            out.push_back({at, next, first_character ? cluster.advance : 0.0F,
                           first_character && word_start});
            first_character = false;
            at = next;
        }
    }
    return out;
}

}  // namespace

// The smallest tree, a single page group with no children, where the same ROOT id names both the
// node and the root of the update.
TreeUpdate lone_root() {
    Node page;
    page.role = Role::Group;
    page.label = "Page";
    return TreeUpdate{{{ROOT, std::move(page)}}, ROOT};
}

// Hands out the current value and moves the caller's counter on. The largest NodeId is held back,
// so the increment cannot wrap round to ids already in use.
NodeId take_id(NodeId& next_id) {
    quillmere_invariant(next_id != std::numeric_limits<NodeId>::max(),
                        "Accessibility node IDs exhausted");
    return next_id++;
}

// The paragraph's origin goes into the transform, while runs_of leaves it out of the run bounds.
// Moving a paragraph therefore changes this node and not the bounds of its runs. The children keep
// the order of runs, which is reading order.
Node Paragraph::node() const {
    Node out;
    out.role = Role::GenericContainer;
    out.transform = Transform{1, origin[0], origin[1]};
    out.level = level;
    out.children.reserve(runs.size());
    for (const Run& run : runs) out.children.push_back(run.id);
    return out;
}

// Builds the runs line by line, then adds the paragraph break and tag description, then gives out
// ids, and last links neighbours. The order matters: the ids depend on the finished text, and the
// links copy the ids. The old runs are only compared against, so that unchanged text keeps its
// nodes. A successful result holds at least one run.
std::expected<std::vector<Run>, EditError> runs_of(const outline::ParagraphLayout& paragraph,
                                                   bool last, std::span<const Run> old,
                                                   NodeId& next_id) {
    ASSIGN_OR_RETURN(auto map, offset_map(paragraph));
    const auto& boxes = paragraph.text_layout.lines;
    const auto* shaped = paragraph.text_layout.layout.get();
    std::vector<Run> runs;
    if (shaped != nullptr) {
        const std::string_view text = shaped->text();
        const auto& lines = shaped->lines();
        // A line needs both its shaped content and its box, so the shorter of the two lists sets
        // how many are told.
        const std::size_t count = std::min(lines.size(), boxes.size());
        for (std::size_t l = 0; l < count; ++l) {
            const auto& line = lines[l];
            const auto& box = boxes[l];
            struct Placed {
                const draw::text::GlyphRun* run;
                float x;
            };
            std::vector<Placed> placed;
            for (const auto& item : line.items)
                if (const auto* index = std::get_if<std::uint32_t>(&item))
                    if (*index < shaped->runs().size()) {
                        const auto& run = shaped->runs()[*index];
                        placed.push_back({&run, run.x});
                    }
            // Sorting by the first byte of text puts the runs in reading order, which in
            // mixed-direction lines can differ from the order on screen. A run whose first cluster
            // does not exist gets the largest key and sorts last.
            const auto start_of = [&](const Placed& p) {
                const auto& clusters = shaped->clusters();
                return p.run->first_cluster < clusters.size()
                           ? clusters[p.run->first_cluster].start
                           : std::numeric_limits<std::uint32_t>::max();
            };
            std::ranges::stable_sort(placed, {}, start_of);
            // The run count before the line shows afterwards whether the line produced anything;
            // an unchanged count means it needs an empty run as its place.
            const std::size_t before = runs.size();
            for (const Placed& p : placed) {
                ASSIGN_OR_RETURN(auto characters, characters_of(*shaped, *p.run));
                // Odd embedding levels are right-to-left in the Unicode bidirectional algorithm,
                // so the lowest bit gives the direction.
                const bool rtl = (p.run->level & 1) != 0;
                float done = 0;
                // With a CHUNK of 256, a run of 600 characters becomes nodes of 256, 256 and 88.
                // The width already told is carried in done, so each later node starts where the
                // one before it ended.
                for (std::size_t c = 0; c < characters.size(); c += CHUNK) {
                    const std::span<const Character> chunk(characters.data() + c,
                                                           std::min(CHUNK, characters.size() - c));
                    Run out;
                    Node& node = out.node;
                    node.role = Role::TextRun;
                    node.direction = rtl ? Direction::RightToLeft : Direction::LeftToRight;
                    node.font_size = p.run->size;
                    float width = 0;
                    for (const Character& ch : chunk) {
                        node.character_lengths.push_back(
                            static_cast<std::uint8_t>(ch.end - ch.start));
                        // Positions count from the run's own start in reading direction, so the
                        // first is 0 and each later one is the sum of the widths before it.
                        node.character_positions.push_back(width);
                        node.character_widths.push_back(ch.width);
                        // The stored value is the character's index within this chunk, not within
                        // the run. It has to fit eight bits, which limits a chunk to 256
                        // characters.
                        if (ch.word_start)
                            node.word_starts.push_back(
                                static_cast<std::uint8_t>(&ch - chunk.data()));
                        width += ch.width;
                        const auto offset = lookup(map, ch.start);
                        if (!offset) return failure();
                        out.offsets.push_back(*offset);
                    }
                    // The end of the last character is stored too, so offsets holds one entry more
                    // than there are characters. This gives the caret a place behind the last one,
                    // and both position and selection rely on it.
                    const auto end = lookup(map, chunk.back().end);
                    if (!end) return failure();
                    out.offsets.push_back(*end);
                    // A right-to-left run is filled from its right edge. At x 10 with an advance
                    // of 100 and chunks 60 and 40 wide, the first covers 50 to 110 and the second
                    // 10 to 50; left-to-right they would cover 10 to 70 and 70 to 110.
                    const double x0 =
                        rtl ? double(p.x) + p.run->advance - done - width : double(p.x) + done;
                    node.bounds = std::array<double, 4>{x0, box.top, x0 + width,
                                                        double(box.top) + box.height};
                    node.value = std::string(
                        text.substr(chunk.front().start, chunk.back().end - chunk.front().start));
                    done += width;
                    runs.push_back(std::move(out));
                }
            }
            // A line without characters still needs a node for the caret to stand in. It gets a
            // box of zero width at the line's height and a single offset, that of the line's
            // start.
            if (runs.size() == before) {
                Run empty;
                empty.node.role = Role::TextRun;
                empty.node.direction = Direction::LeftToRight;
                empty.node.value = std::string();
                empty.node.bounds =
                    std::array<double, 4>{0, box.top, 0, double(box.top) + box.height};
                const auto offset = lookup(map, std::min(line.start, text.size()));
                if (!offset) return failure();
                empty.offsets.push_back(*offset);
                runs.push_back(std::move(empty));
            }
        }
    }
    if (runs.empty()) {
        // A paragraph with no line at all still has its place in the text.
        Run empty;
        empty.node.role = Role::TextRun;
        empty.node.direction = Direction::LeftToRight;
        empty.node.value = std::string();
        empty.offsets.push_back(map.front().second);
        runs.push_back(std::move(empty));
    }
    // Paragraphs other than the last end in a line break that counts as a character of their last
    // run. It adds a length but no offset, since the place behind it belongs to the next
    // paragraph; selection makes up for that missing entry.
    if (!last) {
        Node& node = runs.back().node;
        *node.value += '\n';
        node.character_lengths.push_back(1);
        // Position and width are added only where the run has bounds, as they describe a place on
        // the line. The break starts at the run's full width.
        if (node.bounds) {
            node.character_positions.push_back(
                static_cast<float>((*node.bounds)[2] - (*node.bounds)[0]));
            node.character_widths.push_back(BREAK_WIDTH);
        }
    }
    // The description of all tags goes on the first run alone, so it is read once per paragraph
    // however many runs follow.
    if (!paragraph.tags.empty()) {
        std::string description;
        for (const auto& tag : paragraph.tags) {
            if (!description.empty()) description += "; ";
            description += tag_text(tag);
        }
        runs.front().node.description = std::move(description);
    }
    // A run keeps its id only if the old run at the same index has the same offsets and the same
    // text. Typing a letter early in a paragraph shifts the offsets after it, so later runs get
    // new ids too. The text includes the added line break, so a paragraph that stops being the
    // last one gets a new id for its final run.
    for (std::size_t j = 0; j < runs.size(); ++j) {
        Run& run = runs[j];
        if (j < old.size() && old[j].offsets == run.offsets && old[j].node.value == run.node.value)
            run.id = old[j].id;
        else
            run.id = take_id(next_id);
    }
    // Runs of one line copy their top from the same box, so exact comparison is enough to tell
    // them from runs of the next line.
    for (std::size_t j = 1; j < runs.size(); ++j) {
        const auto& a = runs[j - 1].node.bounds;
        const auto& b = runs[j].node.bounds;
        if ((!a && !b) || (a && b && (*a)[1] == (*b)[1])) {
            runs[j - 1].node.next_on_line = runs[j].id;
            runs[j].node.previous_on_line = runs[j - 1].id;
        }
    }
    return runs;
}

// Turns an editor position into a run and a character index by way of stored offset, visible
// offset, byte and caret. The caret tells which line is meant where a wrapped line's end and the
// next line's start share one offset. laid must be sorted by paragraph number, and records must
// stand in the same order.
std::expected<RunPosition, EditError> position(std::span<const LaidParagraph> laid,
                                               std::span<const Paragraph> records,
                                               std::uint64_t paragraph, std::uint32_t offset,
                                               layout::TextAffinity affinity) {
    const auto found = std::ranges::lower_bound(laid, paragraph, {}, &LaidParagraph::first);
    if (found == laid.end() || found->first != paragraph) return failure();
    const auto at = static_cast<std::size_t>(found - laid.begin());
    if (at >= records.size()) return failure();
    const outline::ParagraphLayout& layout = *found->second;
    ASSIGN_OR_RETURN(auto visible, layout.projection.visible_offset(offset));
    const std::string_view text = layout.projection.visible.text;
    // Visible UTF-16 offset to byte index.
    std::size_t byte = 0;
    // In "a😀b" a visible offset of 3 stops at byte 5. An offset of 2 falls between the two
    // surrogates and fails, as no caret can stand there.
    for (std::uint32_t units = 0; units < visible;) {
        if (byte >= text.size()) return failure();
        const std::size_t length = utf8_length(static_cast<unsigned char>(text[byte]));
        units += length == 4 ? 2 : 1;
        if (units > visible) return failure();
        byte += length;
    }
    double top = 0;
    if (layout.text_layout.layout) {
        // The layout may move the cursor to a place where it can stop, so both the byte and the
        // affinity are read back from it before the run is looked up.
        const auto editable = layout.text_layout.editable();
        const auto cursor = editable.cursor_at(byte, affinity == layout::TextAffinity::Upstream
                                                         ? draw::edit::Affinity::Upstream
                                                         : draw::edit::Affinity::Downstream);
        if (cursor.index > text.size() || continuation(text, cursor.index)) return failure();
        byte = cursor.index;
        affinity = cursor.affinity == draw::edit::Affinity::Upstream
                       ? layout::TextAffinity::Upstream
                       : layout::TextAffinity::Downstream;
        top = editable.caret(cursor).y0;
    } else if (!layout.text_layout.lines.empty()) {
        top = layout.text_layout.lines.front().top;
    }
    // The byte may have moved, so it is mapped to a stored offset again through stored_of, as
    // runs_of did for its offsets, and the two can be compared for equality.
    ASSIGN_OR_RETURN(auto units, onestore::page::text::Paragraph::utf16_offset(text, byte));
    const std::uint32_t stored = stored_of(layout.projection, units);

    const auto& runs = records[at].runs;
    // A run matches when it lies on the caret's line, with exactly the same top, and lists the
    // stored offset. Without the test of the top, a wrap point would match the runs of both lines.
    const auto matches = [&](const Run& run) -> std::optional<RunPosition> {
        if (!run.node.bounds || (*run.node.bounds)[1] != top) return std::nullopt;
        const auto entry = std::ranges::find(run.offsets, stored);
        if (entry == run.offsets.end()) return std::nullopt;
        return RunPosition{run.id, static_cast<std::size_t>(entry - run.offsets.begin())};
    };
    // Where two runs of a line meet, both list the shared offset. With offsets {0,1,2} and
    // {2,3,4}, offset 2 upstream is character 2 of the first run, and downstream it is character 0
    // of the second, found by searching from the back.
    if (affinity == layout::TextAffinity::Upstream) {
        for (const Run& run : runs)
            if (auto hit = matches(run)) return *hit;
    } else {
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
            if (auto hit = matches(*run)) return *hit;
    }
    return failure();
}

// The way back from run positions to the editor. Both ends are looked up independently, and a
// missing outline, an unknown run id or an index that is too large at either end gives nullopt, so
// no half-valid selection gets out.
std::optional<EditorSelection> Accessibility::selection(const ExGuid& outline,
                                                        const TextSelection& request) const {
    const auto field = std::ranges::find(outlines, outline, &Field::outline);
    if (field == outlines.end()) return std::nullopt;
    struct Placed {
        std::uint64_t paragraph = 0;
        std::uint32_t offset = 0;
        layout::TextAffinity affinity = layout::TextAffinity::Downstream;
    };
    const auto place = [&](const RunPosition& at) -> std::optional<Placed> {
        const auto& paragraphs = field->paragraphs;
        for (std::size_t p = 0; p < paragraphs.size(); ++p) {
            const auto& runs = paragraphs[p].runs;
            for (std::size_t r = 0; r < runs.size(); ++r) {
                if (runs[r].id != at.node) continue;
                const std::size_t n = runs[r].offsets.size();
                // The last run of a paragraph that has a successor carries the line break and so
                // accepts one index more. For "ab" the offsets number 3 and the limit is 4:
                // indexes 0 to 2 stay in the paragraph, and 3 is the start of the next one.
                const bool breaks = r + 1 == runs.size() && p + 1 < paragraphs.size();
                const std::size_t limit = breaks ? n + 1 : n;
                if (at.character >= limit) return std::nullopt;
                // The last index of a run leans upstream, so the end of a wrapped line stays on
                // that line and does not jump to the start of the next. Index 0 stays downstream,
                // which also covers an empty run whose first and last index are the same.
                const auto affinity = at.character + 1 == limit && at.character != 0
                                          ? layout::TextAffinity::Upstream
                                          : layout::TextAffinity::Downstream;
                if (at.character < n)
                    return Placed{paragraphs[p].index, runs[r].offsets[at.character], affinity};
                return Placed{paragraphs[p + 1].index, 0, affinity};
            }
        }
        return std::nullopt;
    };
    const auto anchor = place(request.anchor);
    if (!anchor) return std::nullopt;
    const auto focus = place(request.focus);
    if (!focus) return std::nullopt;
    return EditorSelection{anchor->paragraph, anchor->offset,   focus->paragraph,
                           focus->offset,     anchor->affinity, focus->affinity};
}

}  // namespace canvas::interaction::accessibility
