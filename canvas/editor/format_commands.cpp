// The formatting commands: character formats over the selection or at the caret, alignment,
// lists, indent, note tags, to-do conversions and paragraph styles, each one recorded change, and
// the whole page as one undo step.

#include <algorithm>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/editor/editor.hpp"
#include "canvas/editor/format_rules.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/page/text/identity.hpp"

namespace canvas::editor {

namespace {

using EditKind = EditError::Kind;
using format::Formatting;
using onestore::document::Format;
using onestore::document::Kind;
using onestore::page::PageParagraph;
using onestore::page::TextObject;
using onestore::page::text::Paragraph;
using onestore::page::text::Run;

// Stands for "no colour of its own" where a style has a colour. Its high byte is set, so it can't
// be mistaken for a 0x00BBGGRR colour.
constexpr std::uint32_t AUTOMATIC = 0xFF000000U;

// Gives the toggle as a member pointer, so that testing a format, resetting a field and setting it
// all go through the same choice of field.
std::optional<bool> Format::*field_of(format::Toggle t) {
    switch (t) {
        case format::Toggle::Bold:
            return &Format::bold;
        case format::Toggle::Italic:
            return &Format::italic;
        case format::Toggle::Underline:
            return &Format::underline;
        case format::Toggle::Strikethrough:
            return &Format::strike;
        case format::Toggle::Subscript:
            return &Format::subscript;
        case format::Toggle::Superscript:
            return &Format::superscript;
    }
    // Reached only by a value that is none of the enumerators.
    return &Format::bold;
}

// The character fields that Clear and the format painter take from the style or the painted
// format.
template <class F>
void each_character_field(F&& f) {
    // Language, alignment and the hidden mark are not in this list, so Clear and the painter's
    // character pass leave them as the run has them.
    f(&Format::bold);
    f(&Format::italic);
    f(&Format::underline);
    f(&Format::strike);
    f(&Format::subscript);
    f(&Format::superscript);
    f(&Format::font);
    f(&Format::font_size);
    f(&Format::color);
    f(&Format::highlight);
}

// Chooses the path in `format`: these commands change run formats, work in the page title and can
// wait at a caret. Keep the list in step with the branches of `apply_to`; a kind named here
// without a branch there would be accepted and change nothing.
bool is_character(const Formatting& c) {
    return std::holds_alternative<Formatting::Toggle>(c.value) ||
           std::holds_alternative<Formatting::Font>(c.value) ||
           std::holds_alternative<Formatting::Size>(c.value) ||
           std::holds_alternative<Formatting::Color>(c.value) ||
           std::holds_alternative<Formatting::Highlight>(c.value) ||
           std::holds_alternative<Formatting::Clear>(c.value) ||
           std::holds_alternative<Formatting::Painted>(c.value);
}

// Colour and highlight without a value: automatic over a style's colour, else nothing.
template <class Field>
void automatic_or(Field& field, const Field& base, const std::optional<std::uint32_t>& value) {
    // With no value asked for, a run under a style that has a colour stores AUTOMATIC, and a run
    // under a style without one stores nothing.
    if (value)
        field = *value;
    else if (base.has_value())
        field = AUTOMATIC;
    else
        field.reset();
}

// The command applied to one run format; `on` decides a toggle.
void apply_to(Format& f, const Formatting& command, bool on, const Format& base) {
    // Works on one format at a time, with `base` the style format of the run's paragraph. A
    // command without a branch here leaves `f` as it is.
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Formatting::Toggle>) {
                // Off is stored as false only where the style says something about the field.
                // Under a bold style, bold off becomes false; under a style silent about bold it
                // becomes empty.
                const auto reset = [&](std::optional<bool> Format::*m) {
                    f.*m = (base.*m).has_value() ? std::optional<bool>(false) : std::nullopt;
                };
                reset(field_of(c.toggle));
                // Subscript and superscript exclude each other, so switching either one also
                // resets the other. The resets come before the line that sets true, which
                // therefore has the last word on the toggled field.
                if (c.toggle == format::Toggle::Subscript) reset(&Format::superscript);
                if (c.toggle == format::Toggle::Superscript) reset(&Format::subscript);
                if (on) f.*field_of(c.toggle) = true;
            } else if constexpr (std::is_same_v<C, Formatting::Font>) {
                f.font = c.face;
            } else if constexpr (std::is_same_v<C, Formatting::Size>) {
                f.font_size = c.points;
            } else if constexpr (std::is_same_v<C, Formatting::Color>) {
                automatic_or(f.color, base.color, c.color);
            } else if constexpr (std::is_same_v<C, Formatting::Highlight>) {
                automatic_or(f.highlight, base.highlight, c.color);
            } else if constexpr (std::is_same_v<C, Formatting::Painted>) {
                // A field the painted format leaves empty falls back to this paragraph's style,
                // not to what the run had before.
                each_character_field([&](auto m) {
                    f.*m = (c.format.*m).has_value() ? c.format.*m : base.*m;
                });
            } else if constexpr (std::is_same_v<C, Formatting::Clear>) {
                // Copies the style's value even when it is empty, so the run ends with the style's
                // own character fields.
                each_character_field([&](auto m) { f.*m = base.*m; });
            }
        },
        command.value);
}

// `change` applied to `f`; a run whose format changes is stored with a language, United States
// English where it names none, so the page shows what the section keeps.
template <class Change>
void change_run(Format& f, Change& change) {
    // The old format is kept to tell a real change from none. A run left equal gets no language
    // either, so a command without effect yields equal paragraphs and `format` records nothing.
    const Format was = f;
    change(f);
    if (!(f == was) && !f.language) f.language = onestore::op::model::DEFAULT_LANGUAGE;
}

// `text` with `change` applied to the formats of bytes [start, end); an empty text's one format
// changes whatever the range.
template <class Change>
Paragraph reformatted(const Paragraph& text, std::size_t start, std::size_t end, Change&& change) {
    quillmere_invariant(!text.spans.empty(), "a text paragraph has spans");
    // Handled apart because the loop below drops pieces of zero length, and an empty paragraph
    // would lose its format with them.
    if (text.text.empty()) {
        Format f = *text.spans.front().format;
        change_run(f, change);
        return Paragraph::create("", std::move(f));
    }
    std::vector<Run> runs;
    std::size_t at = 0;
    for (const auto& span : text.spans) {
        // Span ends must not run backwards: `std::clamp` below needs its low bound at or under its
        // high bound.
        quillmere_invariant(span.end >= at && span.end <= text.text.size(),
                            "spans cover the text in order");
        const std::size_t lo = at;
        const std::size_t hi = span.end;
        // Cuts the span into before, inside and after. With spans ending at 4 and 10 and the range
        // [2, 6), the first gives [0, 2) kept and [2, 4) changed, the second [4, 6) changed and
        // [6, 10) kept. Taking the larger of `end` and `start` makes a reversed range change
        // nothing.
        const std::size_t s = std::clamp(start, lo, hi);
        const std::size_t e = std::clamp(std::max(end, start), lo, hi);
        const auto piece = [&](std::size_t a, std::size_t b, bool inside) {
            if (a >= b) return;
            // The format is copied out of the span, so the change touches this piece and not the
            // text being read.
            Format f = *span.format;
            if (inside) change_run(f, change);
            runs.push_back({text.text.substr(a, b - a), std::move(f)});
        };
        piece(lo, s, false);
        piece(s, e, true);
        piece(e, hi, false);
        at = hi;
    }
    return Paragraph::from_runs(std::move(runs));
}

// The reference points into the paragraph itself, so writing through it edits the copy being
// prepared. Call it only for covered paragraphs, which hold text.
TextObject& text_of(PageParagraph& p) {
    auto* text = p.content.get_if<TextObject>();
    quillmere_invariant(text != nullptr, "a covered paragraph holds text");
    return *text;
}

// What one command works on: the container's covered node range copied, the covered paragraphs
// in it, and their style formats read before anything changes.
struct Work {
    format::Selected range;
    // The half-open range of container nodes that `copies` will replace. It starts as the
    // selection's nodes, and `paragraph_format` may widen it together with `copies`.
    std::size_t first = 0;
    std::size_t end = 0;
    // All edits are made here; the container keeps its old nodes until `commit`, so an error on
    // the way leaves them as they were.
    std::vector<PageParagraph> copies;
    // Refers to paragraphs inside `copies`, so it has to be rebuilt whenever `copies` is assigned
    // anew.
    std::vector<format::CoveredParagraph<PageParagraph>> covered;
    // Parallel to `covered`: entry i is the style format of covered paragraph i.
    std::vector<Format> bases;
};

}  // namespace

std::vector<Format> format::character_formats(std::span<const CoveredText> covered) {
    std::vector<Format> out;
    for (const auto& c : covered) {
        std::size_t at = 0;
        for (const auto& span : c.text->spans) {
            const std::size_t lo = at;
            at = span.end;
            // Touching is not overlapping: a range [4, 6) skips a span that ends at 4. An empty
            // range strictly inside a span still counts, as 2 does in [0, 4), but one on a span's
            // edge matches nothing.
            if (!(lo < c.end && c.start < span.end)) continue;
            if (span.format->hidden.value_or(false)) continue;
            out.push_back(*span.format);
        }
    }
    // Empty paragraphs have a say only when no visible text is covered, so a blank line within
    // bold text does not alter the answer. If the selection covers hidden text alone, the result
    // is empty.
    if (!out.empty()) return out;
    for (const auto& c : covered)
        if (c.text->text.empty() && !c.text->spans.empty())
            out.push_back(*c.text->spans.front().format);
    return out;
}

// Picks up the format for the painter: the first visible covered format for a real selection, the
// typing format for a caret or when no format was found.
std::expected<Format, EditError> CanvasEditor::painted_format() const {
    const auto& outline = active_outline();
    ASSIGN_OR_RETURN(const auto range, format::selected(outline.document, outline.selection));
    ASSIGN_OR_RETURN(const auto container, outline.document.nested_container(range.container));
    // `range.last` names the last node itself, hence the added one.
    const auto nodes = container.paragraphs.subspan(range.first, range.last + 1 - range.first);
    const auto covered = format::covered(nodes, range);
    const auto formats = format::character_formats(format::texts_of(covered));
    const auto& s = outline.selection.positions;
    if (s[0] != s[1] && !formats.empty()) return formats.front();
    const auto at = std::min(s[0], s[1]);
    return typing_format(at.paragraph, at.offset);
}

std::expected<void, EditorError> CanvasEditor::format(layout::TextEngine& engine,
                                                      Formatting command) {
    // A whole-page selection goes to `format_page`, which calls back here once per outline it
    // formats, with that outline selected. This test has to come before anything reads the active
    // selection.
    if (whole_kind() == WholeKind::Page) return format_page(engine, command);
    if (std::holds_alternative<Formatting::Indent>(command.value) ||
        std::holds_alternative<Formatting::Outdent>(command.value)) {
        RETURN_IF_ERROR(indent(engine, std::holds_alternative<Formatting::Outdent>(command.value)));
        return {};
    }
    const auto& outline = active_outline();
    const bool character = is_character(command);
    // Alignment, lists, tags and styles leave the page title as it is.
    if (outline.title && !character) return {};
    // Copied now and handed to `commit` at the end, as the selection the change started from.
    const Selection before = outline.selection;

    Work w;
    {
        auto range = format::selected(outline.document, before);
        if (!range) return std::unexpected(EditorError::of(range.error()));
        w.range = *range;
    }
    const auto container = outline.document.nested_container(w.range.container);
    if (!container) return std::unexpected(EditorError::of(container.error()));
    w.first = w.range.first;
    w.end = w.range.last + 1;
    // Copies the nodes first and then finds the covered paragraphs in the copies, so that edits
    // through `covered` land in what is committed.
    const auto recopy = [&] {
        w.copies.assign(container->paragraphs.begin() + static_cast<std::ptrdiff_t>(w.first),
                        container->paragraphs.begin() + static_cast<std::ptrdiff_t>(w.end));
        w.covered = format::covered(std::span<PageParagraph>(w.copies), w.range);
    };
    recopy();
    // Every base format first: a style that does not resolve refuses before anything changes.
    for (const auto& c : w.covered) {
        auto style = style_format(definitions, c.paragraph->style);
        if (!style) return std::unexpected(EditorError::of(style.error()));
        w.bases.push_back(std::move(*style));
    }

    if (character) {
        // Both ends equal means there is no text to change, only the format of what is typed next.
        const bool caret = before.positions[0] == before.positions[1];
        bool on = false;
        if (const auto* t = std::get_if<Formatting::Toggle>(&command.value)) {
            std::vector<Format> looked;
            if (caret) {
                auto typed = typing_format(before.positions[0].paragraph, before.positions[0].offset);
                if (!typed) return std::unexpected(EditorError::of(typed.error()));
                looked.push_back(std::move(*typed));
            } else {
                looked = format::character_formats(format::texts_of(w.covered));
            }
            const auto m = field_of(t->toggle);
            // A toggle switches on unless all formats looked at have it already: bold and plain
            // together turn bold, all bold turns plain. An empty field counts as off. With no
            // formats at all the test holds trivially and the command switches off.
            on = !std::ranges::all_of(looked, [&](const Format& f) { return (f.*m).value_or(false); });
        }
        // At a caret the page stays untouched and nothing is recorded. The changed typing format
        // is kept with its position and outline in `pending_format`.
        if (caret) {
            const auto at = before.positions[0];
            auto typed = typing_format(at.paragraph, at.offset);
            if (!typed) return std::unexpected(EditorError::of(typed.error()));
            quillmere_invariant(!w.bases.empty(), "a caret covers its paragraph");
            apply_to(*typed, command, on, w.bases.front());
            pending_format = PendingFormat{at, outline.id, std::move(*typed)};
            return {};
        }
        const auto* painted = std::get_if<Formatting::Painted>(&command.value);
        // Each paragraph is changed against its own style, so one command may store false in a
        // heading and nothing in plain text. `on` was settled once for the whole selection, so the
        // paragraphs don't flip separately.
        for (std::size_t i = 0; i < w.covered.size(); ++i) {
            auto& c = w.covered[i];
            auto& text = text_of(*c.paragraph).text;
            text = reformatted(text, c.start, c.end,
                               [&](Format& f) { apply_to(f, command, on, w.bases[i]); });
            // The painter also carries alignment, which belongs to the paragraph: it goes on the
            // whole text even if a few bytes are covered. An empty painted alignment clears the
            // paragraph's. The title takes just the character fields.
            if (painted != nullptr && !outline.title)
                text = reformatted(text, 0, text.text.size(),
                                   [&](Format& f) { f.alignment = painted->format.alignment; });
        }
    } else if (const auto* a = std::get_if<Formatting::Align>(&command.value)) {
        // Left is stored as nothing unless the style sets an alignment; then an explicit 0
        // overrides it. Center is stored as 1 and right as 2, the enumerators' own values.
        for (std::size_t i = 0; i < w.covered.size(); ++i) {
            std::optional<std::uint8_t> value;
            if (a->alignment != format::Alignment::Left)
                value = static_cast<std::uint8_t>(a->alignment);
            else if (w.bases[i].alignment)
                value = std::uint8_t{0};
            auto& text = text_of(*w.covered[i].paragraph).text;
            // Alignment is kept in the run formats, so all runs of the paragraph get it, whatever
            // part is covered.
            text = reformatted(text, 0, text.text.size(), [&](Format& f) { f.alignment = value; });
        }
    } else {
        // May replace `copies` and widen `first` and `end`, so neither `covered` nor `bases` may
        // be used after this call.
        RETURN_IF_ERROR(paragraph_format(command, w.range, *container, w.first, w.end, w.copies));
    }

    // Compared over the range as it stands now, possibly widened. Equal nodes mean the command had
    // no effect, and no change is recorded.
    const auto current = container->paragraphs.subspan(w.first, w.end - w.first);
    if (std::ranges::equal(current, w.copies)) return {};
    return commit(engine, {w.range.container, w.first, w.end, std::move(w.copies), {}}, before);
}

std::expected<void, EditorError> CanvasEditor::format_page(layout::TextEngine& engine,
                                                           const Formatting& command) {
    // Must come first: `format` is called below for single outlines and would otherwise see a page
    // selection and come straight back here.
    whole.reset();
    // The length of the history before the first change; `group` uses it at the end to join what
    // was added after it.
    const std::size_t mark = history.size();
    std::vector<ExGuid> ids;
    // Parallel to `ids`: whether that outline already has what the command would switch on. Titles
    // are in neither list.
    std::vector<bool> on;
    for (const auto& o : outlines) {
        if (o.title) continue;
        // States are read for all outlines before the first one is formatted, so the decision
        // below does not depend on changes made by this same command.
        ASSIGN_OR_RETURN(auto state, format_state_of(o, o.whole()));
        const bool flag = std::visit(
            [&](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                // Just these four kinds can switch something off again. The others answer false
                // and so run on each outline.
                if constexpr (std::is_same_v<C, Formatting::Toggle>)
                    return std::ranges::find(state.toggles, c.toggle) != state.toggles.end();
                else if constexpr (std::is_same_v<C, Formatting::Bullets>)
                    return state.bulleted;
                else if constexpr (std::is_same_v<C, Formatting::Numbering>)
                    return state.numbered;
                else if constexpr (std::is_same_v<C, Formatting::Tag>)
                    return std::ranges::any_of(state.tags, [&](const auto& t) {
                        // Compared field by field without `art`, which a tag read back from a page
                        // does not have.
                        return t.first.label == c.tag.label && t.first.shape == c.tag.shape &&
                               t.first.color == c.tag.color &&
                               t.first.highlight == c.tag.highlight && t.second == c.action_type;
                    });
                else
                    return false;
            },
            command.value);
        ids.push_back(o.id);
        on.push_back(flag);
    }
    // Makes the outlines act as one. If bold is on, off, on, only the second is formatted and all
    // end bold; running the command on the others would switch them off. If all are bold, each is
    // run and each turns plain.
    const bool all = std::ranges::all_of(on, [](bool b) { return b; });
    // `format` works on the active outline's selection, so an outline has to be focused and fully
    // selected before the command is run on it.
    const auto select_whole = [&](const ExGuid& id) -> std::expected<void, EditorError> {
        if (auto focused = focus_outline(id); !focused)
            return std::unexpected(EditorError::of(focused.error()));
        if (auto selected = select(active_outline().whole()); !selected)
            return std::unexpected(EditorError::of(selected.error()));
        return {};
    };
    // Run on the spot as a lambda so that an early return still reaches `group` below; outlines
    // changed before a failure are then one step too.
    auto out = [&]() -> std::expected<void, EditorError> {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            if (!all && on[i]) continue;
            if (auto selected = select_whole(ids[i]); !selected) return selected;
            if (auto done = format(engine, command); !done) return done;
        }
        if (ids.empty()) return {};
        if (auto selected = select_whole(ids.back()); !selected) return selected;
        // Brings back the page selection dropped at the top, so that the next command again
        // applies to the whole page. After a failure it stays dropped.
        whole = Whole{active_outline().id, active_outline().selection, WholeKind::Page};
        return {};
    }();
    (void)group(mark, true);
    return out;
}

std::expected<void, EditorError> CanvasEditor::paragraph_format(
    const Formatting& command, const format::Selected& range,
    const document::TextDocument::Container& container, std::size_t& first, std::size_t& end,
    std::vector<PageParagraph>& copies) {
    // Edits `copies` in place and leaves comparing and committing to `format`. New list, tag and
    // style definitions go straight into the page's definitions, since paragraphs refer to them by
    // identity.
    auto covered = format::covered(std::span<PageParagraph>(copies), range);
    // Each call makes a separate definition under a fresh identity, because size, face and
    // language follow the first span of that one paragraph.
    const auto new_list = [&](format::ListStyle style,
                              const PageParagraph& p) -> std::expected<ExGuid, EditorError> {
        // The cast only gets past the signature of `text_of`; the text is read and not changed.
        const auto& text = text_of(const_cast<PageParagraph&>(p)).text;
        quillmere_invariant(!text.spans.empty(), "a text paragraph has spans");
        auto id = onestore::page::text::new_id();
        if (!id) return std::unexpected(EditorError::of(id.error()));
        definitions.insert_or_assign(*id, format::list_definition(style, *text.spans.front().format));
        return *id;
    };
    const auto define = [&](const format::NoteTag& tag, std::uint16_t action)
        -> std::expected<std::pair<ExGuid, Kind>, EditorError> {
        auto definition = format::NoteTag::definition(tag, action);
        // Copied before the definition is moved away, as callers need the kind to find and replace
        // tags.
        Kind kind = definition.kind;
        auto id = define_tag(std::move(definition));
        if (!id) return std::unexpected(EditorError::of(id.error()));
        return std::pair{*id, std::move(kind)};
    };
    const auto add_tag = [&](PageParagraph& p, const ExGuid& id, const Kind& kind,
                             std::uint16_t shape) {
        retag(p.tags, text_of(p).tags, kind, format::NewTag{id, shape, format::time32()});
    };
    const auto remove_tag = [&](PageParagraph& p, const Kind& kind) {
        retag(p.tags, text_of(p).tags, kind, format::RemoveTag{});
    };

    return std::visit(
        [&](const auto& c) -> std::expected<void, EditorError> {
            using C = std::decay_t<decltype(c)>;
            constexpr bool list_command = std::is_same_v<C, Formatting::Bullets> ||
                                          std::is_same_v<C, Formatting::Numbering> ||
                                          std::is_same_v<C, Formatting::List>;
            if constexpr (list_command) {
                using format::ListKind;
                // `wanted` is set for the two toggle commands, which care about the kind of list;
                // the List command leaves it empty and is matched on the exact look.
                std::optional<format::ListStyle> style;
                std::optional<ListKind> wanted;
                if constexpr (std::is_same_v<C, Formatting::Bullets>) {
                    style = format::ListStyle::Bullet(2);
                    wanted = ListKind::Bulleted;
                } else if constexpr (std::is_same_v<C, Formatting::Numbering>) {
                    style = format::ListStyle::Number(0);
                    wanted = ListKind::Numbered;
                } else {
                    style = c.style;
                }
                bool remove = !style;
                // Switches the list off when all covered paragraphs are of that kind already. One
                // that isn't makes the command put the list on.
                if (wanted)
                    remove = std::ranges::all_of(covered, [&](const auto& p) {
                        return format::list_kind(definitions, *p.paragraph) == *wanted;
                    });
                // Applies when the selection starts in the first copied node itself, not in a
                // paragraph nested inside it, and that node has no list yet.
                if (!remove && !covered.empty() && copies.front().id == range.start.paragraph &&
                    format::list_kind(definitions, copies.front()) == ListKind::None) {
                    // A list begun under a plain paragraph goes one level under it.
                    const auto sibling = document::previous_sibling(container.paragraphs, first);
                    if (sibling && container.paragraphs[*sibling].lists.empty()) {
                        // If the indent is not possible, the list is simply started at the present
                        // level.
                        if (auto edit = document::indent(container.paragraphs, range.container,
                                                         first, end, false)) {
                            // Joins two node ranges into one replacement. With copies of [3, 6)
                            // and an indent that rewrites [4, 5), the result is node 3 from the
                            // copies, the rewritten nodes, then node 5 from the copies. Nodes
                            // outside the copies come from the container. Nothing has been edited
                            // yet, so taking the indent's nodes loses no change.
                            const std::size_t lo = std::min(first, edit->start);
                            const std::size_t hi = std::max(end, edit->end);
                            std::vector<PageParagraph> merged;
                            for (std::size_t i = lo; i < edit->start; ++i)
                                merged.push_back(i >= first && i < end ? copies[i - first]
                                                                       : container.paragraphs[i]);
                            std::ranges::move(edit->paragraphs, std::back_inserter(merged));
                            for (std::size_t i = edit->end; i < hi; ++i)
                                merged.push_back(i >= first && i < end ? copies[i - first]
                                                                       : container.paragraphs[i]);
                            copies = std::move(merged);
                            first = lo;
                            end = hi;
                            // The old entries referred to the replaced `copies`.
                            covered = format::covered(std::span<PageParagraph>(copies), range);
                        }
                    }
                }
                if (remove) {
                    for (auto& p : covered) p.paragraph->lists.clear();
                    return {};
                }
                // Definitions for all paragraphs are made first and put on afterwards, so a failed
                // identity leaves every list as it was.
                std::vector<std::optional<ExGuid>> made(covered.size());
                for (std::size_t i = 0; i < covered.size(); ++i) {
                    const auto& p = *covered[i].paragraph;
                    // A paragraph that already fits keeps its list: the Bullets command does not
                    // replace a different bullet the user chose.
                    const bool matches =
                        wanted ? format::list_kind(definitions, p) == *wanted
                               : format::list_style(definitions, p) == style;
                    if (matches) continue;
                    ASSIGN_OR_RETURN(auto id, new_list(*style, p));
                    made[i] = id;
                }
                for (std::size_t i = 0; i < covered.size(); ++i) {
                    if (!made[i]) continue;
                    covered[i].paragraph->lists.clear();
                    covered[i].paragraph->lists.push_back(*made[i]);
                }
                return {};
            } else if constexpr (std::is_same_v<C, Formatting::Tag>) {
                ASSIGN_OR_RETURN(auto defined, define(c.tag, c.action_type));
                const auto& [id, kind] = defined;
                // If all carry the tag it is taken off, otherwise it is added where missing.
                // Paragraphs that have it already are skipped, which keeps their creation time and
                // tick.
                const bool all = std::ranges::all_of(covered, [&](const auto& p) {
                    return format::carries(definitions, *p.paragraph, kind);
                });
                for (auto& p : covered) {
                    if (all)
                        remove_tag(*p.paragraph, kind);
                    else if (!format::carries(definitions, *p.paragraph, kind))
                        add_tag(*p.paragraph, id, kind, c.tag.shape);
                }
                return {};
            } else if constexpr (std::is_same_v<C, Formatting::RemoveTags>) {
                // Tags sit both on the paragraph and on its text content, so both lists are
                // emptied.
                for (auto& p : covered) {
                    p.paragraph->tags.clear();
                    text_of(*p.paragraph).tags.clear();
                }
                return {};
            } else if constexpr (std::is_same_v<C, Formatting::Check>) {
                std::map<ExGuid, std::pair<std::size_t, std::size_t>> map;
                // Keyed by identity because `check` is given all copied nodes, not the covered
                // list.
                for (const auto& p : covered) map[p.paragraph->id] = {p.start, p.end};
                check(definitions, copies, map);
                return {};
            } else if constexpr (std::is_same_v<C, Formatting::ToDoList>) {
                ASSIGN_OR_RETURN(auto defined, define(c.tag, c.action_type));
                const auto& [id, kind] = defined;
                for (auto& p : covered) {
                    // Paragraphs outside any list are left alone. One that already carries the tag
                    // loses its list and keeps the tag as it is.
                    if (format::list_kind(definitions, *p.paragraph) == format::ListKind::None)
                        continue;
                    p.paragraph->lists.clear();
                    if (!format::carries(definitions, *p.paragraph, kind))
                        add_tag(*p.paragraph, id, kind, c.tag.shape);
                }
                return {};
            } else if constexpr (std::is_same_v<C, Formatting::BulletedList>) {
                // Only the kind is needed to recognise the tag, so no definition is added to the
                // page.
                const Kind kind = format::NoteTag::definition(c.tag, c.action_type).kind;
                for (auto& p : covered) {
                    if (!format::carries(definitions, *p.paragraph, kind)) continue;
                    // A paragraph that is both tagged and bulleted keeps its bullet and just loses
                    // the tag.
                    if (format::list_kind(definitions, *p.paragraph) != format::ListKind::Bulleted) {
                        ASSIGN_OR_RETURN(auto id,
                                         new_list(format::ListStyle::Bullet(2), *p.paragraph));
                        p.paragraph->lists.clear();
                        p.paragraph->lists.push_back(id);
                    }
                    remove_tag(*p.paragraph, kind);
                }
                return {};
            } else if constexpr (std::is_same_v<C, Formatting::Style>) {
                // The old style formats are read before any paragraph is given the new style,
                // because `styled` has to tell the old style's look from formatting of the text's
                // own.
                std::vector<Format> bases;
                for (const auto& p : covered) {
                    auto old = style_format(definitions, p.paragraph->style);
                    if (!old) return std::unexpected(EditorError::of(old.error()));
                    bases.push_back(std::move(*old));
                }
                // Defined once; all covered paragraphs share the one identity.
                auto id = define_style({c.kind, onestore::page::SharedFormat{c.format}});
                if (!id) return std::unexpected(EditorError::of(id.error()));
                for (std::size_t i = 0; i < covered.size(); ++i) {
                    auto& p = *covered[i].paragraph;
                    p.style = *id;
                    auto& text = text_of(p).text;
                    text = format::styled(text, bases[i], c.format);
                }
                return {};
            } else {
                // Kinds handled elsewhere leave `copies` unchanged, so the caller finds nothing to
                // commit.
                return {};
            }
        },
        command.value);
}

}  // namespace canvas::editor
