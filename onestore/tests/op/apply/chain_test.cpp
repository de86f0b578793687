// Long runs of edits on real sections, as a user makes them: seeded mixed operations of every kind,
// each aimed at what the page holds at that moment, go to the page model and to the writer; every
// 20 operations the section is sealed, committed to a copy, checked and reopened, and every page
// the run touched must read back as the page model holds it. An operation one half takes and the
// other refuses is a difference, listed by kind and sentence.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "onestore/op/apply/apply.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/text.hpp"
#include "onestore/section/live.hpp"
#include "onestore/tests/op/apply/tag_sets.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/tests/support/op_samples.hpp"
#include "onestore/tests/support/open_sections.hpp"
#include "onestore/tests/support/real_cases.hpp"
#include "onestore/tests/support/real_page_edits.hpp"
#include "onestore/tests/support/section_edits.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::op::apply {
namespace {

using formatting::TextAttribute;
using outline::OutlineEdit;
using revisions::ExGuid;

// Each edit's time counts up from this value: run_chain adds 10'000 before every edit it builds,
// for the chain and for the differenced copies alike, so no two edits of one chain carry the same
// time.
constexpr std::uint64_t AT = 133'485'408'000'000'000;

// These are steps, not operations: a step whose draws find nothing to aim at passes without one.
// With 200 steps and a checkpoint at each multiple of 20, the regular checkpoints fall on steps
// 20, 40 and so on up to 200.
constexpr std::size_t OPS = 200;
constexpr std::size_t CHECKPOINT = 20;
// The pages a chain edits: the first few of the section, so that a section of many pages stays
// quick.
constexpr std::size_t PAGES = 4;

// The seed of a section's chain: its file name, hashed the same way on every run.
std::uint64_t seed_of(const std::filesystem::path& path) {
    // This is 64-bit FNV-1a written out, since std::hash promises no particular value from one
    // library to another. Just the file name goes in, so the same section in another directory
    // gets the same seed.
    std::uint64_t hash = 14'695'981'039'346'656'037ULL;
    for (const char c : path.filename().string()) {
        // The cast matters for names outside ASCII: where char is signed, such a byte would be
        // sign-extended and flip the upper 56 bits of the hash as well.
        hash = (hash ^ static_cast<std::uint8_t>(c)) * 1'099'511'628'211ULL;
    }
    return hash;
}

// The UTF-16 offsets between whole characters of `text`, 0 and its length included.
std::vector<std::uint32_t> boundaries(const std::string& text) {
    // One pass over the UTF-8 bytes, recording the offset after each character as its lead byte is
    // met. An empty text gives {0}, so the result always has at least one entry to pick from.
    std::vector<std::uint32_t> out{0};
    std::uint32_t at = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        // Continuation bytes (10xxxxxx) belong to a character already counted at its lead byte.
        if ((byte & 0xC0) == 0x80) continue;
        // Four-byte characters take a surrogate pair in UTF-16. "aé" gives {0, 1, 2}, while "a"
        // followed by an emoji of four bytes gives {0, 1, 3}: offset 2 is left out because it
        // would cut the pair in half.
        at += byte >= 0xF0 ? 2 : 1;
        out.push_back(at);
    }
    return out;
}

// Where a paragraph lies: its list's location and the paragraph itself, valid while the page is
// unchanged.
struct Held {
    const model::ListLocation* location;
    const page::PageParagraph* paragraph;
    bool title() const { return location->owner == model::ListLocation::Owner::TitleOutline; }
};

// What the chain's next operation is made from.
class Chooser {
public:
    // Every choice of a chain comes from this one engine, so adding, dropping or reordering a draw
    // changes all operations after it. The engine's numbers are fixed by the standard but
    // uniform_int_distribution's use of them is not, so a seed repeats its chain only under the
    // same standard library.
    Chooser(std::uint64_t seed, std::uint32_t first_id) : random_(seed), next_(first_id) {}

    // Zero is answered without a draw, because n - 1 would wrap to the largest size_t. The 0
    // returned then is no valid index, so callers that index with it check for emptiness first.
    std::size_t below(std::size_t n) {
        return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    bool coin() { return below(2) == 0; }
    // `from` must not be empty. The result refers into `from`, so a pick from a temporary vector
    // has to be copied within the same expression.
    template <class T>
    const T& pick(const std::vector<T>& from) {
        return from[below(from.size())];
    }
    // Numbers are never handed back: those drawn for an operation that ends up refused stay used,
    // so a later operation cannot meet an id that one of the halves might have kept.
    ExGuid fresh() { return testing::sample_id(next_++); }

    // An operation of the kind `kind` on `page`, or none when the page holds nothing it could
    // aim at.
    std::optional<PageOp> make(std::size_t kind, const page::Page& page);

private:
    std::mt19937_64 random_;
    std::uint32_t next_;
    std::vector<model::ListLocation> locations_;
    std::vector<Held> held_;
    std::vector<Held> texts_;

    // Run at the start of each make, because the pointers it gathers lead into the page as it was
    // then, and the page changes between operations. `held_` gets every paragraph of every list,
    // `texts_` those of them that hold ordinary text.
    void survey(const page::Page& page) {
        // The locations are complete before the loop takes their addresses; adding to `locations_`
        // afterwards could move its elements and leave each Held pointing at freed memory.
        locations_ = model::lists(page.objects);
        held_.clear();
        texts_.clear();
        for (const auto& location : locations_) {
            for (const auto& p : *location.list) {
                held_.push_back(Held{&location, &p});
                const auto* text = p.content.get_if<page::TextObject>();
                // Date fields stay out of the text operations drawn from `texts_`; the Date case
                // reaches them through model::date_fields. They remain in `held_`, so paragraph
                // operations can still hit them.
                if (text != nullptr && !text->date_field) texts_.push_back(Held{&location, &p});
            }
        }
    }

    // A range of whole characters of the text; `empty` allows an empty one.
    Range range_in(const page::TextObject& text, bool empty) {
        // Both ends come from the boundaries, so a range never starts or ends inside a surrogate
        // pair.
        const auto at = boundaries(text.text.text);
        auto a = pick(at);
        auto b = pick(at);
        if (a > b) std::swap(a, b);
        // Two equal draws are widened to one whole character. For "abc" the boundaries are {0, 1,
        // 2, 3}; should both draws give 2, an index i from 0 to 2 is drawn instead, and i = 1
        // yields {1, 2}.
        if (!empty && a == b) {
            // An empty text has the single boundary 0 and no character to widen to, so {0, 0}
            // comes back even where `empty` is false.
            if (at.size() < 2) return {0, 0};
            const auto i = below(at.size() - 1);
            return {at[i], at[i + 1]};
        }
        return {a, b};
    }

    // The caller is responsible for a level and parent that suit the place: a sibling copies both
    // from its neighbour, a child takes the neighbour's level plus one and its id, and the first
    // paragraph of a new cell or outline has level 2 and no parent.
    page::PageParagraph new_paragraph(std::uint32_t level, std::optional<ExGuid> parent) {
        page::PageParagraph made;
        made.id = fresh();
        made.parent = parent;
        made.level = level;
        static const std::vector<std::string> WORDS{"chained", "a line", "", "naïve café"};
        // Braces fix the order of evaluation from left to right, so the text's id is drawn before
        // its words. In a call with parentheses the order would be up to the compiler, and the
        // chain with it.
        made.content.value =
            page::TextObject{fresh(), std::nullopt, page::text::Paragraph::create(pick(WORDS), {}),
                             {}};
        return made;
    }

    // The cell comes with a paragraph from the start, in keeping with the writer's rule, quoted in
    // EMPTY_CELL, that a table cell keeps one.
    page::TableCell new_cell() {
        page::TableCell cell;
        cell.id = fresh();
        cell.paragraphs.push_back(new_paragraph(2, std::nullopt));
        return cell;
    }

    // The page's definitions of one kind, by key.
    template <class Kind>
    std::vector<std::pair<ExGuid, page::Definition>> defined(const page::Page& page) const {
        // The pairs are copies, so what a case binds from them depends on this vector and not on
        // the page's own definitions.
        std::vector<std::pair<ExGuid, page::Definition>> out;
        for (const auto& [key, definition] : page.definitions) {
            if (std::holds_alternative<Kind>(definition.kind.value)) out.emplace_back(key, definition);
        }
        return out;
    }

    // Move, Delete and Add leave the title out, both as the object acted on and as the one to
    // place before. Outline lets it in, so a title can be given a place or width.
    std::vector<ExGuid> page_objects(const page::Page& page, bool with_title) const {
        std::vector<ExGuid> out;
        for (const auto& object : page.objects) {
            if (!with_title && std::holds_alternative<page::Title>(object.value)) continue;
            out.push_back(std::visit([](const auto& held) { return held.id; }, object.value));
        }
        return out;
    }

    // The pointers lead into `page` and hold just as long as the page is unchanged.
    template <class T>
    std::vector<const T*> all_of(const page::Page& page) const {
        std::vector<const T*> out;
        testing::real_edits::each<T>(page, [&](const T& held) { out.push_back(&held); });
        return out;
    }
};

// Kinds 0 to 24 have their own case and any higher number becomes a table edit, so a further kind
// of operation needs a case of its own to be tried. Nothing here asks whether an edit is allowed,
// beyond finding a target: many cases offer edits that may be refused, since the test is whether
// both halves answer alike.
std::optional<PageOp> Chooser::make(std::size_t kind, const page::Page& page) {
    survey(page);
    // The pointer is null just when the page has no ordinary text; get_if cannot fail on an entry
    // of `texts_`, as survey let in nothing else.
    const auto text_target = [&]() -> const page::TextObject* {
        if (texts_.empty()) return nullptr;
        return pick(texts_).paragraph->content.get_if<page::TextObject>();
    };
    // Each call draws anew, so two calls may well give the same paragraph; Move has to check for
    // that.
    const auto paragraph_target = [&]() -> const Held* {
        return held_.empty() ? nullptr : &held_[below(held_.size())];
    };
    switch (kind) {
        case 0: {  // Text
            const auto* text = text_target();
            if (text == nullptr) return std::nullopt;
            static const std::vector<std::string> WITH{"", "a", "typed ", "x y", "é", "\n"};
            // Range and replacement may each be empty, which makes this one case cover typing,
            // erasing, replacing and an edit that changes nothing.
            return PageOp{PageOp::Text{text->id, range_in(*text, true), pick(WITH)}};
        }
        case 1: {  // Format
            const auto* text = text_target();
            if (text == nullptr) return std::nullopt;
            const std::vector<TextAttribute> ATTRIBUTES{
                TextAttribute{TextAttribute::Bold{true}},
                TextAttribute{TextAttribute::Italic{true}},
                TextAttribute{TextAttribute::Font{"Cambria"}},
                TextAttribute{TextAttribute::FontSize{13.5F}},
                TextAttribute{TextAttribute::Color{formatting::Channels{0x10, 0x20, 0x30}}},
            };
            PageOp::Format format{text->id, range_in(*text, false), {}, {}};
            // One attribute is set or one property cleared, never both in the same operation.
            // Underline is not among the attributes set above, so clearing it works on what the
            // page already had or on nothing.
            if (coin()) {
                format.set.push_back(pick(ATTRIBUTES));
            } else {
                format.clear.push_back(coin() ? TextProperty::Bold : TextProperty::Underline);
            }
            return PageOp{std::move(format)};
        }
        case 2: {  // Link
            const auto* text = text_target();
            if (text == nullptr) return std::nullopt;
            std::optional<std::string> target;
            if (coin()) target = "https://example.com/" + std::to_string(below(100));
            return PageOp{PageOp::Link{text->id, range_in(*text, false), std::move(target)}};
        }
        case 3: {  // Equation
            const auto* text = text_target();
            if (text == nullptr) return std::nullopt;
            return PageOp{PageOp::Equation{text->id, page::text::Paragraph::create("x+1", {})}};
        }
        case 4: {  // Date
            // A page without a creation time has nothing to count from. The new time is always
            // later than the old one, by 10'000'000 times a number from 1 to 50.
            if (!page.created) return std::nullopt;
            std::vector<std::pair<ExGuid, std::string>> fields;
            // Half the time the date goes out with no field texts; otherwise every date field of
            // the page gets a new one, made by lengthening the text it has, so that it surely
            // differs.
            if (coin()) {
                for (const auto* field : model::date_fields(page.objects)) {
                    fields.emplace_back(field->id, field->text.text + " later");
                }
            }
            return PageOp{PageOp::Date{*page.created + 10'000'000 * (1 + below(50)), fields}};
        }
        case 5:  // Color
            // The page's present state decides: a colour is taken away if there is one and set if
            // there is none. Each draw is therefore a real change, and repeated draws go back and
            // forth. RuleLines works the same way.
            return PageOp{PageOp::Color{page.color ? std::nullopt : std::optional{0x00F0E0D0U}}};
        case 6: {  // RuleLines
            page::RuleLines lines;
            lines.spacing = 0.25F;
            lines.color = 0x00ABCDEFU;
            return PageOp{PageOp::RuleLines{page.rule_lines ? std::nullopt : std::optional{lines}}};
        }
        case 7: {  // Insert: before a paragraph as its sibling, or as its last child
            const auto* at = paragraph_target();
            if (at == nullptr) return std::nullopt;
            const auto& p = *at->paragraph;
            // The two forms differ in what the container is. A sibling goes into the list that
            // holds p, before p and at its level; a child names p itself as the container, has no
            // paragraph to go before, and lies one level deeper. For p at level 2 these are levels
            // 2 and 3.
            if (coin()) {
                return PageOp{PageOp::Insert{
                    at->location->container, p.id, {new_paragraph(p.level, p.parent)}}};
            }
            return PageOp{
                PageOp::Insert{p.id, std::nullopt, {new_paragraph(p.level + 1, p.id)}}};
        }
        case 8: {  // Split
            if (texts_.empty()) return std::nullopt;
            const auto& at = pick(texts_);
            const auto* text = at.paragraph->content.get_if<page::TextObject>();
            std::vector<ExGuid> lists;
            // The operation carries one fresh id for each list entry the paragraph has: three
            // entries, three ids. A paragraph without entries sends none.
            for (std::size_t i = 0; i < at.paragraph->lists.size(); ++i) lists.push_back(fresh());
            // The cut may fall at 0 or at the end of the text, leaving one side empty. `auto`
            // copies the offset before the temporary vector goes; a reference here would dangle.
            const auto cut = pick(boundaries(text->text.text));
            const ExGuid paragraph = fresh();
            return PageOp{PageOp::Split{text->id, cut, paragraph, fresh(), std::move(lists)}};
        }
        case 9: {  // Join: a text paragraph onto the text paragraph before it in its list
            std::vector<std::pair<ExGuid, ExGuid>> pairs;
            for (const auto& location : locations_) {
                const auto& list = *location.list;
                // Written as i + 1 < size because size - 1 would wrap for an empty list.
                // Neighbours are paired whatever their levels, and date fields are not left out as
                // they are from `texts_`, so some joins offered here may be refused.
                for (std::size_t i = 0; i + 1 < list.size(); ++i) {
                    const auto* left = list[i].content.get_if<page::TextObject>();
                    const auto* right = list[i + 1].content.get_if<page::TextObject>();
                    if (left != nullptr && right != nullptr) pairs.emplace_back(left->id, right->id);
                }
            }
            if (pairs.empty()) return std::nullopt;
            const auto& [left, right] = pick(pairs);
            return PageOp{PageOp::Join{left, right}};
        }
        case 10: {  // Move: a paragraph before another or to the end of a list; or a page object
            // The coin is tossed first and so costs a draw either way. With fewer than two
            // paragraphs there is no other one to move to, and a page object is tried instead.
            if (coin() || held_.size() < 2) {
                const auto objects = page_objects(page, false);
                if (objects.size() < 2) return std::nullopt;
                const auto& moved = pick(objects);
                std::optional<ExGuid> before;
                if (coin()) before = pick(objects);
                // An object cannot go before itself; such a draw becomes a move with nothing to go
                // before.
                if (before == moved) before.reset();
                // The empty container is what tells a page object's move from a paragraph's, which
                // names the list it goes to.
                return PageOp{PageOp::Move{moved, std::nullopt, before}};
            }
            const auto& moved = *paragraph_target();
            const auto& to = *paragraph_target();
            // Only the very same paragraph is ruled out. The destination may still lie beneath the
            // paragraph that moves, and then the two halves have to agree on the answer.
            if (to.paragraph == moved.paragraph) return std::nullopt;
            std::optional<ExGuid> before;
            if (coin()) before = to.paragraph->id;
            return PageOp{PageOp::Move{moved.paragraph->id, to.location->container, before}};
        }
        case 11: {  // Delete
            // A page with no paragraphs left still offers its objects. Deleting can take the last
            // paragraph of a cell, the situation has_empty_cell looks for when the writer refuses.
            if (coin() || held_.empty()) {
                const auto objects = page_objects(page, false);
                if (objects.empty()) return std::nullopt;
                return PageOp{PageOp::Delete{pick(objects)}};
            }
            return PageOp{PageOp::Delete{paragraph_target()->paragraph->id}};
        }
        case 12: {  // Level
            const auto* at = paragraph_target();
            if (at == nullptr) return std::nullopt;
            const auto level = at->paragraph->level;
            // The condition groups as (coin() || level <= 1). Level 2 goes to 3 or 1, but level 1
            // goes only to 2, so no operation asks for level 0 and the unsigned level cannot wrap
            // below it.
            return PageOp{PageOp::Level{at->paragraph->id,
                                        coin() || level <= 1 ? level + 1 : level - 1}};
        }
        case 13: {  // Outline: a collapse, or a page object's place or an outline's width
            const auto* at = paragraph_target();
            if (at != nullptr && coin()) {
                // Turning the present state over makes every collapse a change, never a repeat of
                // what the paragraph already is.
                return PageOp{PageOp::Outline{
                    at->paragraph->id, OutlineEdit{OutlineEdit::Collapsed{!at->paragraph->collapsed}}}};
            }
            const auto objects = page_objects(page, true);
            if (objects.empty()) return std::nullopt;
            const auto& object = pick(objects);
            // The object may be of any type, so a width is also offered to objects that are not
            // outlines. Positions run from 36 to 435 across and 72 to 671 down, widths from 200 to
            // 499.
            if (coin()) {
                return PageOp{PageOp::Outline{
                    object, OutlineEdit{OutlineEdit::Position{36.0F + static_cast<float>(below(400)),
                                                             72.0F + static_cast<float>(below(600))}}}};
            }
            return PageOp{PageOp::Outline{object, OutlineEdit{OutlineEdit::Width{
                                                      200.0F + static_cast<float>(below(300)), coin()}}}};
        }
        case 14: {  // Paragraph
            const auto* at = paragraph_target();
            if (at == nullptr) return std::nullopt;
            // All properties start unset and one branch fills in one of them, or the two spacings
            // together, so the rest of the paragraph's properties are not part of the request.
            PageOp::Paragraph paragraph{at->paragraph->id, {}, {}, {}, {}, {}, {}};
            switch (below(4)) {
                case 0: paragraph.alignment = static_cast<std::uint8_t>(below(3)); break;
                case 1: paragraph.rtl = coin(); break;
                case 2: paragraph.space_before = 3.0F; paragraph.space_after = 6.0F; break;
                default: paragraph.line_spacing = 1.5F; break;
            }
            return PageOp{std::move(paragraph)};
        }
        case 15: {  // Style: one the page defines, or a new one
            const auto* at = paragraph_target();
            if (at == nullptr) return std::nullopt;
            const auto styles = defined<document::Kind::Style>(page);
            // A style already on the page goes out under its own key with its own definition; a
            // new one needs a fresh key. Without any defined style the coin is not tossed.
            if (!styles.empty() && coin()) {
                const auto& [key, definition] = pick(styles);
                return PageOp{PageOp::Style{at->paragraph->id, key, definition}};
            }
            return PageOp{PageOp::Style{at->paragraph->id, fresh(),
                                        testing::sample_style_definition(coin() ? "h2" : "p")}};
        }
        case 16: {  // Unstyle
            const auto* at = paragraph_target();
            if (at == nullptr) return std::nullopt;
            return PageOp{PageOp::Unstyle{at->paragraph->id}};
        }
        case 17: {  // Restyle: into a new definition, or into one equal to another on the page
            const auto styles = defined<document::Kind::Style>(page);
            if (styles.empty()) return std::nullopt;
            const auto& [key, definition] = pick(styles);
            const auto& [other, like] = pick(styles);
            // `like` is useful only when it comes from a different style, hence the comparison of
            // keys. A page with a single style always draws that style twice and so gets one of
            // the sample definitions.
            if (coin() && other != key) return PageOp{PageOp::Restyle{key, fresh(), like}};
            return PageOp{PageOp::Restyle{key, fresh(),
                                          testing::sample_style_definition(coin() ? "h3" : "h1")}};
        }
        case 18: {  // Media
            const auto* at = paragraph_target();
            if (at == nullptr) return std::nullopt;
            return PageOp{PageOp::Media{at->paragraph->id, page::MediaIndex{}}};
        }
        case 19: {  // List: a new list entry, or none
            const auto* at = paragraph_target();
            if (at == nullptr) return std::nullopt;
            Definitions lists;
            // A paragraph without a list always gets one, so an empty set of lists goes only to a
            // paragraph that has something to lose.
            if (at->paragraph->lists.empty() || coin()) {
                lists.emplace_back(fresh(), testing::sample_list_definition());
            }
            return PageOp{PageOp::List{at->paragraph->id, std::move(lists)}};
        }
        case 20: {  // Tags: of a paragraph, text, picture or file; a defined tag, a new one, none
            std::vector<ExGuid> targets;
            // At most one paragraph and its text stand against all pictures and files of the page,
            // so on a page with many of those the tags go mostly to them.
            if (const auto* at = paragraph_target()) {
                targets.push_back(at->paragraph->id);
                if (const auto* text = at->paragraph->content.get_if<page::TextObject>()) {
                    targets.push_back(text->id);
                }
            }
            for (const auto* image : all_of<page::Image>(page)) targets.push_back(image->id);
            for (const auto* file : all_of<page::Attachment>(page)) targets.push_back(file->id);
            if (targets.empty()) return std::nullopt;
            const auto& target = pick(targets);
            const auto tags = defined<document::Kind::TagDefinition>(page);
            switch (below(3)) {
                case 0: return PageOp{PageOp::Tags{target, {}, {}}};
                case 1:
                    // When the page defines no tag, this case falls through to the new one; the
                    // odds are then one in three for no tags and two in three for a new tag.
                    if (!tags.empty()) {
                        const auto& [key, definition] = pick(tags);
                        document::Tag tag;
                        tag.definition = key;
                        return PageOp{PageOp::Tags{target, {tag}, {{key, definition}}}};
                    }
                    [[fallthrough]];
                default: {
                    const ExGuid key = fresh();
                    document::Tag tag = testing::sample_tag(7);
                    // The tag has to name the key its definition is sent under, so the sample's
                    // own reference is replaced.
                    tag.definition = key;
                    return PageOp{
                        PageOp::Tags{target, {tag}, {{key, testing::sample_tag_definition()}}}};
                }
            }
        }
        case 21: {  // Add: a new outline of one paragraph
            page::Outline outline;
            outline.id = fresh();
            outline.layout.x = 72.0F;
            outline.layout.y = 360.0F + static_cast<float>(below(200));
            outline.paragraphs.push_back(new_paragraph(2, std::nullopt));
            std::optional<ExGuid> before;
            if (const auto objects = page_objects(page, false); !objects.empty() && coin()) {
                before = pick(objects);
            }
            return PageOp{PageOp::Add{page::PageObject{std::move(outline)}, before}};
        }
        case 22: {  // Picture
            auto changes = testing::real_edits::picture_changes(page);
            if (changes.empty()) return std::nullopt;
            return pick(changes);
        }
        case 23: {  // Attachment
            auto changes = testing::real_edits::file_changes(page);
            if (changes.empty()) return std::nullopt;
            return pick(changes);
        }
        case 24: {  // Strokes: one erased, one drawn as a copy of another
            const auto inks = all_of<page::ink::Ink>(page);
            std::vector<const page::ink::Ink*> drawn;
            for (const auto* ink : inks) {
                // An ink without strokes has nothing to copy or erase, and indexing its empty list
                // would be undefined.
                if (!ink->strokes.empty()) drawn.push_back(ink);
            }
            if (drawn.empty()) return std::nullopt;
            const auto* ink = pick(drawn);
            auto stroke = ink->strokes[below(ink->strokes.size())];
            // The original's id is kept before the copy gets its own. With the coin the original
            // goes in the same operation and the number of strokes stays the same; without it the
            // ink gains one.
            const ExGuid erased = stroke.id;
            stroke.id = fresh();
            std::vector<ExGuid> remove;
            if (coin()) remove.push_back(erased);
            return PageOp{PageOp::Strokes{ink->id, {stroke}, std::move(remove)}};
        }
        default: {  // Table
            std::vector<const page::Table*> tables;
            for (const auto& h : held_) {
                if (const auto* table = h.paragraph->content.table()) tables.push_back(table);
            }
            if (tables.empty()) return std::nullopt;
            const auto* table = pick(tables);
            // A row is picked before the kind of edit is drawn, since most of the edits below name
            // one, so a table without rows gives no operation at all.
            if (table->rows.empty()) return std::nullopt;
            const auto& row = table->rows[below(table->rows.size())];
            switch (below(5)) {
                case 0: {
                    page::TableRow added{fresh(), {}};
                    // The row gets one new cell per column of the table: three columns, three
                    // cells.
                    for (std::size_t i = 0; i < table->columns.size(); ++i)
                        added.cells.push_back(new_cell());
                    return PageOp{PageOp::Table{table->id, TableEdit{TableEdit::Rows{row.id, {added}}}}};
                }
                case 1: {
                    std::vector<page::TableCell> column;
                    // Here it is one cell per row, the counterpart of the new row above.
                    for (std::size_t i = 0; i < table->rows.size(); ++i) column.push_back(new_cell());
                    // One more than the number of columns, so the new column can also go after the
                    // last: a table of three columns draws 0 to 3.
                    const auto at = static_cast<std::uint32_t>(below(table->columns.size() + 1));
                    return PageOp{PageOp::Table{
                        table->id, TableEdit{TableEdit::Column{at, 90.0F, std::move(column)}}}};
                }
                case 2:
                    return PageOp{PageOp::Table{table->id, TableEdit{TableEdit::DeleteRow{row.id}}}};
                // Nothing keeps the last column or row from being chosen; whether it may go is for
                // the two halves to decide alike.
                case 3:
                    return PageOp{PageOp::Table{
                        table->id,
                        TableEdit{TableEdit::DeleteColumn{
                            static_cast<std::uint32_t>(below(table->columns.size()))}}}};
                default: {
                    if (row.cells.empty()) return std::nullopt;
                    const auto& cell = row.cells[below(row.cells.size())];
                    return PageOp{PageOp::Table{
                        table->id, TableEdit{TableEdit::Cell{cell.id, 0x00C0FFEEU, {}}}}};
                }
            }
        }
    }
}

// The writer's refusals the page model cannot make, by sentence: the read-only mark the desktop
// program puts on content such as a page's title (the page model does not carry it); a rule of
// the whole edit, which a later insertion into the emptied cell would meet; and a join whose left
// paragraph's own character format the right one's text would take on, which the page model does
// not hold apart from its runs.
constexpr std::string_view READ_ONLY = "This page or its content is read-only";
// These sentences are compared whole with what the writer says. If its wording changes, the
// constants must follow, or an expected refusal will be reported as a difference.
constexpr std::string_view EMPTY_CELL = "A table cell keeps a paragraph; insert its replacement first";
constexpr std::string_view IMPLICIT_FORMAT =
    "The right paragraph's implicit font or language cannot be preserved under the left style";

// Asked of the model's page after the operation: the writer's demand for a paragraph in each cell
// excuses a refusal only if the operation truly left a cell with none.
bool has_empty_cell(const page::Page& page) {
    return std::ranges::any_of(model::lists(page.objects), [](const auto& location) {
        return location.in_cell() && location.list->empty();
    });
}

// A refusal's sentence without where it was made.
std::string sentence(const OpError& error) {
    // Findings are grouped by this text, so leaving out the place lets the same refusal from many
    // pages fall under one key. Errors other than a failure of the store give their whole text.
    return error.kind == OpError::Kind::Failed ? std::string(error.store.message())
                                               : error.to_string();
}

// The page as the page model's operations leave what the store alone records: the reader's outline
// groups and where each tag's unread properties lie.
page::Page comparable(page::Page page) {
    // A lambda cannot name itself, so it is handed itself as `self`. The recursion is needed
    // because a cell's paragraphs may hold tables with cells of their own.
    const auto ungroup = [](const auto& self, std::vector<page::PageParagraph>& list) -> void {
        for (auto& p : list) {
            if (page::Table* table = p.content.table()) {
                for (auto& row : table->rows) {
                    for (auto& cell : row.cells) {
                        cell.grouped = {};
                        self(self, cell.paragraphs);
                    }
                }
            }
        }
    };
    for (auto& object : page.objects) {
        if (auto* outline = std::get_if<page::Outline>(&object.value)) {
            outline->grouped = {};
            ungroup(ungroup, outline->paragraphs);
        }
    }
    // The page came in by value, so the caller's page keeps its groups and tag sets. Both sides of
    // a comparison have to pass through here, or these parts would show up as differences.
    return without_tag_sets(std::move(page));
}

// What one chain found, by operation kind.
struct Findings {
    // One Findings adds up over all sections of a test case. The counts and `not_yet` are only
    // printed; each entry in the other maps and in `lowered_otherwise` fails the test in
    // expect_clean.
    std::size_t taken = 0;
    std::size_t refused = 0;
    std::size_t checkpoints = 0;
    std::size_t pages_compared = 0;
    std::map<std::string, std::size_t> taken_by_kind;
    // Taken by the model alone, refused by the writer for what the model does not know.
    std::map<std::string, std::size_t> not_yet;
    // Kind and sentence of what one half took and the other refused.
    std::map<std::string, std::vector<std::string>> model_only;
    std::map<std::string, std::vector<std::string>> writer_only;
    std::map<std::string, std::vector<std::string>> reread;
    // The page at the last checkpoint differenced against the page model's page now, as an editor
    // that saves by differencing writes it: what the differencing refused, what the writer refused
    // of it, and what it wrote otherwise than the page model holds.
    std::size_t lowered = 0;
    std::map<std::string, std::vector<std::string>> not_lowered;
    std::map<std::string, std::vector<std::string>> lowered_refused;
    std::vector<std::string> lowered_otherwise;
};

// The section a chain writes to: reopened from the bytes each checkpoint commits.
struct Reopened {
    // Members are destroyed in reverse order, so the section goes before the arena and the bytes
    // it was opened on. Keep it declared last.
    std::vector<std::uint8_t> bytes;
    std::unique_ptr<section::Arena> arena;
    std::optional<section::Section> section;

    [[nodiscard]] bool open(std::vector<std::uint8_t> image) {
        // The old section is dropped before its arena and bytes are replaced, for the same reason.
        // If the open fails, `section` stays empty and must not be used.
        section.reset();
        arena = std::make_unique<section::Arena>();
        bytes = std::move(image);
        auto opened = section::Section::open(*arena, bytes);
        if (!opened) {
            ADD_FAILURE() << "the section does not reopen: " << opened.error();
            return false;
        }
        section.emplace(std::move(*opened));
        return true;
    }
};

// Returns void because the ASSERT macros leave a function with a plain return. They leave just the
// function or lambda they stand in, which is why callers ask HasFatalFailure afterwards.
void run_chain(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
               Findings& found) {
    SCOPED_TRACE(path.string());
    Reopened at;
    ASSERT_TRUE(at.open(bytes));
    auto listed = at.section->pages();
    ASSERT_TRUE(listed.has_value()) << listed.error();
    // The page model's pages, by space: what each page must read back as.
    std::map<ExGuid, page::Page> modelled;
    std::vector<ExGuid> spaces;
    for (const auto& entry : *listed) {
        if (spaces.size() == PAGES) break;
        auto read = at.section->page(entry.space);
        // A page that cannot be read is passed over and does not count towards PAGES, so a later
        // page takes its place.
        if (!read) continue;
        modelled.emplace(entry.space, std::move(*read));
        spaces.push_back(entry.space);
    }
    if (spaces.empty()) return;
    Chooser choose(seed_of(path), 600'000);
    std::uint64_t when = AT;
    std::set<ExGuid> touched;
    // The kinds each page took since the last checkpoint, for the messages.
    std::map<ExGuid, std::string> since;
    // Each page as the last checkpoint read it back.
    std::map<ExGuid, page::Page> base = modelled;
    // Works on a second section opened from `at.bytes`, which are still those of the last
    // checkpoint and so match `base`; the chain's own section is not touched. For each touched
    // page the difference from `base` to the model's page is applied there as one edit and the
    // result compared with the model.
    const auto lowered = [&](std::size_t step) {
        Reopened before;
        ASSERT_TRUE(before.open(at.bytes));
        for (const auto& space : touched) {
            std::ostringstream named;
            named << path.filename().string() << " page " << space << " after operation " << step
                  << " (" << since[space] << ")";
            const std::string where = named.str();
            auto ops = lower::lower_page(base.at(space), modelled.at(space));
            if (!ops) {
                found.not_lowered[sentence(ops.error())].push_back(where);
                continue;
            }
            Edit edit{when += 10'000, {}};
            for (auto& op : *ops) edit.ops.push_back(Op{Op::Page{space, std::move(op)}});
            const auto written = apply(*before.section, "Quillmere Tester", edit);
            if (!written) {
                found.lowered_refused[sentence(written.error())].push_back(where);
                // The remaining pages are written to this same section, so a refused edit must
                // leave it usable.
                ASSERT_FALSE(before.section->needs_reopen());
                continue;
            }
            ++found.lowered;
            // Read from the open section without sealing it; the way through the bytes is left to
            // the checkpoint.
            auto live = before.section->page(space);
            ASSERT_TRUE(live.has_value()) << live.error();
            const auto got = comparable(*live);
            const auto expected = comparable(modelled.at(space));
            if (!(got == expected)) {
                found.lowered_otherwise.push_back(
                    where + ": " + testing::op_apply::difference(testing::op_apply::json_of(expected),
                                                                 testing::op_apply::json_of(got)));
            }
        }
    };
    const auto checkpoint = [&](std::size_t step) {
        ++found.checkpoints;
        // This has to come first: further down `at` is reopened on the new bytes and `base` moves
        // forward, and then there would be no older page left to difference against.
        lowered(step);
        if (::testing::Test::HasFatalFailure()) return;
        auto sealed = at.section->seal_as({});
        ASSERT_TRUE(sealed.has_value()) << sealed.error();
        // An empty result means there is nothing to commit. `touched`, `since` and `base` stay as
        // they are, so those pages carry over to the next checkpoint.
        if (!sealed->has_value()) return;
        auto on_disk = testing::commit_to_copy(at.bytes, **sealed);
        ASSERT_TRUE(on_disk.has_value()) << on_disk.error();
        // The bytes are checked before they are opened, so a malformed file is reported as such
        // and not as a page that reads back differently.
        const auto valid = write::check(*on_disk);
        ASSERT_TRUE(valid.has_value()) << "after operation " << step << ": " << valid.error();
        // From here the chain goes on in the reopened section, so later operations meet pages as
        // loaded from bytes and not as left in memory.
        ASSERT_TRUE(at.open(std::move(*on_disk)));
        for (const auto& space : touched) {
            auto read = at.section->page(space);
            ASSERT_TRUE(read.has_value()) << read.error();
            ++found.pages_compared;
            auto& wanted = modelled.at(space);
            const auto got = comparable(*read);
            const auto expected = comparable(wanted);
            if (!(got == expected)) {
                std::ostringstream named;
                named << "page " << space << " after operation " << step << ": ";
                found.reread[path.filename().string()].push_back(
                    named.str() +
                    testing::op_apply::difference(testing::op_apply::json_of(expected),
                                                  testing::op_apply::json_of(got)));
                // The chain goes on from what the file holds, so that one difference is told once.
                wanted = std::move(*read);
            }
            // `wanted` is the file's page if the two differed, otherwise still the model's, equal
            // to the file's under `comparable`. Either way it is the state the next differencing
            // starts from.
            base.insert_or_assign(space, wanted);
        }
        touched.clear();
        since.clear();
    };
    for (std::size_t step = 1; step <= OPS; ++step) {
        const ExGuid space = spaces[choose.below(spaces.size())];
        auto& page = modelled.at(space);
        std::optional<PageOp> op;
        // A kind may find no target, for instance a table edit on a page without tables, so up to
        // eight kinds are tried before the step is given up.
        for (int tries = 0; tries < 8 && !op; ++tries) {
            op = choose.make(choose.below(PageOp::COUNT), page);
        }
        // This also passes over the checkpoint test below. If it happens at step 40, the changes
        // since step 20 wait for the next checkpoint.
        if (!op) continue;
        // The model works on a copy, so whatever it does to the page before refusing is dropped,
        // and the chain's page changes only once the writer has taken the operation too.
        page::Page next = page;
        const auto model_result = model::apply(next, *op);
        const auto written = apply(*at.section, "Quillmere Tester",
                                   Edit{when += 10'000, {Op{Op::Page{space, *op}}}});
        const std::string kind{op->name()};
        std::ostringstream where;
        where << path.filename().string() << " page " << space << ", operation " << step;
        if (model_result && written) {
            ++found.taken;
            ++found.taken_by_kind[kind];
            page = std::move(next);
            touched.insert(space);
            since[space] += (since[space].empty() ? "" : " ") + kind;
        } else if (!model_result && !written) {
            ++found.refused;
        } else if (model_result &&
                   (sentence(written.error()) == READ_ONLY ||
                    sentence(written.error()) == IMPLICIT_FORMAT ||
                    (sentence(written.error()) == EMPTY_CELL && has_empty_cell(next)))) {
            // An excused refusal: the writer left its section as it was, and `next` is dropped, so
            // both halves stand where they stood before the operation.
            ++found.not_yet[kind + ": \"" + sentence(written.error()) + "\""];
        } else if (model_result) {
            found.model_only[kind + ": \"" + sentence(written.error()) + "\""].push_back(where.str());
        } else {
            // Here the writer changed the section although the model refused, so the model's page
            // is out of date. It is replaced by the section's live page; otherwise every later
            // comparison of this page would repeat the same difference.
            found.writer_only[kind + ": \"" + std::string(model_result.error().message()) + "\""]
                .push_back(where.str());
            // The chain follows the file.
            auto live = at.section->page(space);
            ASSERT_TRUE(live.has_value()) << live.error();
            page = std::move(*live);
            touched.insert(space);
        }
        // Asked after every operation, taken or refused, because the next step writes to the same
        // section.
        ASSERT_FALSE(at.section->needs_reopen()) << where.str() << ": a refusal left the section half-changed";
        if (step % CHECKPOINT == 0) {
            checkpoint(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
    }
    // Picks up pages still waiting because step 200 made no operation and so had no checkpoint. It
    // counts like the others: a chain that misses none reports 200 / 20 + 1 = 11.
    checkpoint(OPS);
}

// Differences are reported here, after all sections have run, so one of them does not stop the
// chain that found it. Each map entry is made by a push_back, so its list is never empty and
// front() is valid.
void expect_clean(const Findings& found) {
    std::cout << found.taken << " operations taken by both, " << found.refused
              << " refused by both; " << found.checkpoints << " checkpoints, "
              << found.pages_compared << " pages read back\n";
    for (const auto& [kind, n] : found.taken_by_kind) std::cout << "  " << kind << ": " << n << "\n";
    for (const auto& [said, n] : found.not_yet) {
        std::cout << "  " << n << " refused by the writer, not yet by the model: " << said << "\n";
    }
    for (const auto& [said, where] : found.model_only) {
        ADD_FAILURE() << where.size() << " taken by the model, refused by the writer: " << said
                      << " (first: " << where.front() << ")";
    }
    for (const auto& [said, where] : found.writer_only) {
        ADD_FAILURE() << where.size() << " taken by the writer, refused by the model: " << said
                      << " (first: " << where.front() << ")";
    }
    std::cout << found.lowered << " checkpoint pages differenced and written\n";
    for (const auto& [said, where] : found.not_lowered) {
        ADD_FAILURE() << where.size() << " not differenced: \"" << said << "\" (first: "
                      << where.front() << ")";
    }
    for (const auto& [said, where] : found.lowered_refused) {
        ADD_FAILURE() << where.size() << " differenced, refused by the writer: \"" << said
                      << "\" (first: " << where.front() << ")";
    }
    for (const auto& each : found.lowered_otherwise) {
        ADD_FAILURE() << "differenced and written otherwise, " << each;
    }
    for (const auto& [file, where] : found.reread) {
        for (const auto& each : where) ADD_FAILURE() << file << " read back otherwise, " << each;
    }
}

class OpApplyChain : public ::testing::TestWithParam<std::filesystem::path> {};

TEST_P(OpApplyChain, SeededEditsReadBackAsThePageModelHoldsThemAtEveryCheckpoint) {
    QUILLMERE_REQUIRE_REAL_FIXTURES();
    const auto opened = testing::open_sections(GetParam());
    if (opened.sections.empty()) GTEST_SKIP() << opened.none;
    Findings found;
    for (const auto& [path, bytes] : opened.sections) {
        run_chain(path, bytes, found);
        // A fatal failure inside run_chain ends only that function, so it is asked for here. The
        // summary is then left out, as its counts would cover just part of the sections.
        if (HasFatalFailure()) return;
    }
    expect_clean(found);
}

QUILLMERE_INSTANTIATE_SECTION_CASES(OpApplyChain);

}  // namespace
}  // namespace onestore::op::apply
