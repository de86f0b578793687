/*
 * Turns raw bytes into operations on a page, many of which won't fit it. A caller gathers
 * identities with identities_of, hands them to Maker together with a Bytes, and calls page_op for
 * each operation it wants, asking more() whether input is left. page_op picks a kind and fills it
 * through smaller makers, which share one read position and one growing list of identities, so a
 * later operation can name what an earlier one made up. Reading one byte more or less in a maker
 * shifts the choices after it and changes what a saved input means.
 */
#pragma once

// Page operations made from fuzz input: the input read as a stream of choices, every identity a
// page model holds, and operations that name those identities or made-up ones, with any range,
// level, index and float, paragraphs whose parents point anywhere and tables of any shape.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"

namespace onestore::fuzz {

namespace page_ops_detail {
namespace page = onestore::page;
namespace op = onestore::op;
using onestore::revisions::ExGuid;

// The input as a stream of choices; past its end every choice is 0.
class Bytes {
  public:
    // The span is a view, so the input has to outlive this object and the Maker that reads from
    // it.
    explicit Bytes(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    bool more() const { return at_ < bytes_.size(); }
    // The position stops at the size, so reading on after the end is harmless and leaves more()
    // false.
    std::uint8_t byte() { return at_ < bytes_.size() ? bytes_[at_++] : 0; }
    // The first byte read is the highest: 01 02 03 04 gives 0x01020304. If the input ends midway,
    // zeros fill the low bytes, so a lone last byte 0x12 gives 0x12000000.
    std::uint32_t u32() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = v << 8 | byte();
        return v;
    }
    bool flag() { return (byte() & 1) != 0; }
    // A value from 0 to n - 1, taken from two bytes: with n = 10 a drawn 258 gives 8. For n = 0 it
    // returns 0 and reads nothing, and that 0 is no valid index, so a caller that indexes has to
    // rule out an empty list first.
    std::size_t below(std::size_t n) {
        return n == 0 ? 0 : (std::size_t{byte()} << 8 | byte()) % n;
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t at_ = 0;
};

// Every identity the page holds, for the operations to name.
inline void collect(const std::vector<page::PageParagraph>& list, std::vector<ExGuid>& out);

// identities_of has already added the drawing's own id when it calls this, so that id is in the
// list twice. A repeat only makes an identity likelier to be picked.
inline void collect_ink(const page::ink::Ink& ink, std::vector<ExGuid>& out) {
    out.push_back(ink.id);
    for (const auto& s : ink.strokes) out.push_back(s.id);
}

inline void collect(const std::vector<page::PageParagraph>& list, std::vector<ExGuid>& out) {
    const auto found = op::model::identities(list);
    out.insert(out.end(), found.begin(), found.end());
}

// Objects come first and definitions last. The order matters because Maker picks by index, and a
// spent input picks index 0. The result is a snapshot: identities the page gains later aren't in
// it.
inline std::vector<ExGuid> identities_of(const page::Page& p) {
    std::vector<ExGuid> out;
    for (const auto& object : p.objects) {
        // The lambda is built for each type an object can hold, so every one of them needs an
        // `id`. The type tests must be `if constexpr`, since a plain `if` would still compile
        // `held.paragraphs` for types without that member.
        std::visit(
            [&](const auto& held) {
                using T = std::decay_t<decltype(held)>;
                out.push_back(held.id);
                if constexpr (std::is_same_v<T, page::Outline>) collect(held.paragraphs, out);
                if constexpr (std::is_same_v<T, page::Title>) {
                    for (const auto& o : held.outlines) {
                        out.push_back(o.id);
                        collect(o.paragraphs, out);
                    }
                }
                if constexpr (std::is_same_v<T, page::ink::Ink>) collect_ink(held, out);
            },
            object.value);
    }
    // Definitions join the same list as objects and paragraphs, so an operation on a paragraph may
    // be given the identity of a style, and the other way round.
    for (const auto& [id, definition] : p.definitions) out.push_back(id);
    return out;
}

// Makes random values from the shared input, one method for each shape of value. The methods check
// nothing against the page: an identity may be of the wrong sort, and the same one may be drawn
// twice.
class Maker {
  public:
    // `outside`: also what another device's data may hold, which a page model never makes: the
    // all-zero GUID, lone surrogates and broken UTF-8 in texts.
    Maker(Bytes& in, std::vector<ExGuid> ids, bool outside = false)
        : in_(in), ids_(std::move(ids)), outside_(outside) {}

    ExGuid id() {
        const auto pick = in_.byte();
        // Mostly what is on the page; sometimes an identity nothing bears.
        if (pick < 224 && !ids_.empty()) return ids_[in_.below(ids_.size())];
        // Picks 224 to 231, or 0 to 231 while the list is empty. This identity isn't added to the
        // list, so an empty list stays empty until a pick of 232 or more.
        if (outside_ && pick < 232) return ExGuid{{}, in_.byte()};
        ExGuid made;
        made.guid[0] = in_.byte();
        // A fixed last byte keeps a made-up GUID from being all zero even when the byte drawn for
        // the first place is 0.
        made.guid[15] = 0x77;
        made.n = in_.byte();
        // Remembering it lets later picks return it, so an operation can act on what an earlier
        // one added. Only two bytes vary, so the same identity can also be made twice.
        ids_.push_back(made);
        return made;
    }
    std::optional<ExGuid> maybe_id() {
        // An odd byte means none. A spent input reads as 0 and so gives an identity, not an empty
        // value.
        if (in_.flag()) return std::nullopt;
        return id();
    }
    // Mixes small offsets, which often fall inside a short text, with ones at the top of the
    // range, where adding a length wraps around. Case 0 gives 0 to 7, case 1 gives 0 to 255, case
    // 2 the four largest values, and the default any value. A spent input gives 0.
    std::uint32_t offset() {
        switch (in_.byte() % 4) {
            case 0:
                return in_.byte() % 8;
            case 1:
                return in_.byte();
            case 2:
                return std::numeric_limits<std::uint32_t>::max() - in_.byte() % 4;
            default:
                return in_.u32();
        }
    }
    float number() {
        // Values at the edges of float arithmetic: both zeros, a subnormal (1e-40), magnitudes
        // whose doubling overflows to infinity (3.0e38), NaNs and infinities. Code that converts,
        // compares or sums floats has to cope with each.
        static const float special[] = {0.0F,
                                        -0.0F,
                                        0.7F,
                                        36.0F,
                                        468.0F,
                                        -1.0F,
                                        1e-40F,
                                        3.0e38F,
                                        -3.0e38F,
                                        9.3e18F,
                                        std::numeric_limits<float>::quiet_NaN(),
                                        std::numeric_limits<float>::signaling_NaN(),
                                        std::numeric_limits<float>::infinity(),
                                        -std::numeric_limits<float>::infinity()};
        const auto pick = in_.byte();
        // Half of the picks use the table; a pick of 20 gives entry 20 % 14 = 6, which is 1e-40.
        // Taking the size from the array keeps the index right when entries are added.
        if (pick < 128) return special[pick % std::size(special)];
        const std::uint32_t raw = in_.u32();
        float value;
        // Copies the bit pattern, so any float can come out: the bytes 3F 80 00 00 give 1.0. A
        // cast of the number would never give NaN, and reading it through a float pointer is
        // undefined.
        std::memcpy(&value, &raw, sizeof value);
        return value;
    }
    // Valid UTF-8 of a few characters, surrogate pairs' characters and the marks of field codes
    // and equations among them.
    std::string text() {
        static const char32_t special[] = {U'a',   U' ',    U'\r',  U'\n',  U'"',  0xFDDF,
                                           0xFDD0, 0x1F600, 0x05D0, 0x0000, 0x3000};
        std::string out;
        // Counts picks, 0 to 11, not bytes: one pick can add up to four bytes, or a whole field
        // prefix. The text may also hold a zero character, so its length has to come from the
        // string's size.
        const std::size_t count = in_.byte() % 12;
        for (std::size_t i = 0; i < count; ++i) {
            const auto pick = in_.byte();
            // Takes ten picks away from the table below. Without `outside_` these same picks give
            // ordinary characters, 150 for instance giving entry 150 % 11 = 7, so one input makes
            // different texts in the two modes.
            if (outside_ && pick >= 150 && pick < 160) {
                broken(out, pick);
                continue;
            }
            char32_t c = pick < 160 ? special[pick % std::size(special)] : U'A' + pick % 26;
            // The prefix comes in one piece because single picks would hardly ever spell it. The
            // letter for 255 follows it: 255 % 26 = 21, a V.
            if (pick == 255) out += "HYPERLINK \"";
            append(out, c);
        }
        return out;
    }
    onestore::document::Format format() {
        onestore::document::Format f;
        // One bit for each field, and a field's value is read only if its bit is set: 0x21 sets
        // bold and space_before and leaves the rest as a new Format has them. A set bit can still
        // store false, which differs from not touching the field.
        const auto bits = in_.byte();
        if (bits & 1) f.bold = in_.flag();
        if (bits & 2) f.hidden = in_.flag();
        if (bits & 4) f.hyperlink = in_.flag();
        if (bits & 8) f.math = in_.flag();
        if (bits & 16) f.alignment = in_.byte();
        if (bits & 32) f.space_before = number();
        if (bits & 64) f.language = in_.u32();
        if (bits & 128) f.color = in_.u32();
        return f;
    }
    page::text::Paragraph rich() {
        std::vector<page::text::Run> runs;
        const std::size_t count = in_.byte() % 4;
        // A run's text may be empty, and neighbouring runs may have the same format. The braces
        // fix the order of reading: text first, then format.
        for (std::size_t i = 0; i < count; ++i) runs.push_back({text(), format()});
        return page::text::Paragraph::from_runs(std::move(runs));
    }
    page::TableCell cell(int depth) {
        page::TableCell c;
        c.id = id();
        const std::size_t n = in_.byte() % 3;
        for (std::size_t i = 0; i < n; ++i) c.indents.push_back(number());
        // The only place where depth grows. paragraphs, row and cell call each other in a ring, so
        // without the + 1 the limit in paragraphs would never be reached.
        c.paragraphs = paragraphs(depth + 1);
        return c;
    }
    page::TableRow row(int depth) {
        page::TableRow r;
        r.id = id();
        const std::size_t n = in_.byte() % 4;
        // Each row draws its own number of cells, so the rows of one table can differ in length,
        // and none has to match the table's columns.
        for (std::size_t i = 0; i < n; ++i) r.cells.push_back(cell(depth));
        return r;
    }
    page::ink::InkStroke stroke() {
        page::ink::InkStroke s;
        s.id = id();
        const std::size_t n = in_.byte() % 4;
        for (std::size_t i = 0; i < n; ++i) s.points.push_back({number(), number()});
        // Drawn apart from the number of points, so a stroke may have more or fewer pressures than
        // points, or no points at all.
        const std::size_t m = in_.byte() % 4;
        for (std::size_t i = 0; i < m; ++i) s.pressure.push_back(number());
        s.width = number();
        s.height = number();
        return s;
    }
    page::ink::Ink ink() {
        page::ink::Ink drawing;
        drawing.id = id();
        const std::size_t n = in_.byte() % 3;
        for (std::size_t i = 0; i < n; ++i) drawing.strokes.push_back(stroke());
        // The shape is independent of the strokes: a drawing may have both, either or neither.
        if (in_.flag()) {
            drawing.shape = page::ink::InkShape{
                page::ink::InkShape::Line{{number(), number()}, {number(), number()}}};
        }
        return drawing;
    }
    // Paragraphs whose parents name anything, at any level; tables nest a few deep.
    std::vector<page::PageParagraph> paragraphs(int depth) {
        std::vector<page::PageParagraph> out;
        const std::size_t count = in_.byte() % (depth > 2 ? 2 : 4);
        for (std::size_t i = 0; i < count; ++i) {
            page::PageParagraph p;
            p.id = id();
            // The paragraph's own identity is drawn first and may already be in the list, so a
            // paragraph can be its own parent, and several can form a loop.
            p.parent = maybe_id();
            p.level = in_.flag() ? in_.u32() : in_.byte() % 4;
            // Two draws have to agree, so about one paragraph in four has a style. The identity
            // may belong to something that is no style.
            p.style = in_.flag() ? maybe_id() : std::nullopt;
            if (in_.flag()) p.lists.push_back(id());
            switch (in_.byte() % 4) {
                case 0:
                    if (depth < 3) {
                        page::Table table;
                        table.id = id();
                        const std::size_t rows = in_.byte() % 3;
                        for (std::size_t r = 0; r < rows; ++r) table.rows.push_back(row(depth));
                        // One width is drawn for all the columns, and it is read even when their
                        // number is 0.
                        table.columns.assign(in_.byte() % 4, page::TableColumn{number(), false});
                        p.content.value = page::ParagraphContent::TableBox(std::move(table));
                        break;
                    }
                    // At depth 3 a table isn't allowed, so this choice makes a drawing instead.
                    [[fallthrough]];
                case 1:
                    p.content.value = onestore::document::Box<page::ink::Ink>(ink());
                    break;
                default:
                    p.content.value = page::TextObject{id(), std::nullopt, rich(), {}};
                    break;
            }
            out.push_back(std::move(p));
        }
        return out;
    }
    // The kind is chosen without regard to the caller, so an operation about styles may carry a
    // list or a tag definition. A spent input gives a style without a name.
    page::Definition definition() {
        onestore::document::Kind kind;
        switch (in_.byte() % 3) {
            case 0: {
                onestore::document::Kind::Style style;
                if (in_.flag()) style.name = std::string(in_.flag() ? "Heading 1" : "Normal");
                kind = onestore::document::Kind{style};
                break;
            }
            case 1:
                kind = onestore::document::Kind{onestore::document::Kind::List{}};
                break;
            default:
                kind = onestore::document::Kind{onestore::document::Kind::TagDefinition{}};
                break;
        }
        return page::Definition{kind, page::SharedFormat{format()}};
    }
    op::Definitions definitions() {
        op::Definitions out;
        const std::size_t n = in_.byte() % 3;
        // The keys come from the common list, so two entries may share one, and a key may be the
        // identity of a paragraph or object.
        for (std::size_t i = 0; i < n; ++i) out.emplace_back(id(), definition());
        return out;
    }
    onestore::document::Layout layout() {
        onestore::document::Layout l;
        if (in_.flag()) l.x = number();
        if (in_.flag()) l.y = number();
        if (in_.flag()) l.max_width = number();
        // Two flags are read here: the first decides whether the field is set, the second gives
        // its value.
        if (in_.flag()) l.width_set_by_user = in_.flag();
        if (in_.flag()) l.reserved_width = number();
        return l;
    }
    std::vector<onestore::document::Tag> tags() {
        std::vector<onestore::document::Tag> out;
        const std::size_t n = in_.byte() % 3;
        for (std::size_t i = 0; i < n; ++i) {
            onestore::document::Tag tag;
            // May be absent or name something that is no tag definition. Nothing ties it to the
            // definitions sent with the same operation.
            tag.definition = maybe_id();
            out.push_back(tag);
        }
        return out;
    }
    op::TableEdit table_edit() {
        switch (in_.byte() % 7) {
            case 0: {
                std::vector<page::TableRow> rows;
                const std::size_t n = in_.byte() % 3;
                // Starting at depth 1 leaves room for one more level of tables less than a new
                // table on the page has: the cells' paragraphs are at depth 2, and a table there
                // holds paragraphs at depth 3, where nesting stops. The rows are made before
                // maybe_id is called, so it can name one of them.
                for (std::size_t i = 0; i < n; ++i) rows.push_back(row(1));
                return {op::TableEdit::Rows{maybe_id(), rows}};
            }
            case 1: {
                std::vector<page::TableCell> cells;
                const std::size_t n = in_.byte() % 4;
                for (std::size_t i = 0; i < n; ++i) cells.push_back(cell(1));
                // The index can be far past the last column, and the number of cells needn't match
                // the table's rows.
                return {op::TableEdit::Column{offset(), number(), cells}};
            }
            case 2:
                return {op::TableEdit::DeleteRow{id()}};
            case 3:
                return {op::TableEdit::DeleteColumn{offset()}};
            case 4: {
                std::vector<page::TableColumn> columns;
                const std::size_t n = in_.byte() % 4;
                for (std::size_t i = 0; i < n; ++i) columns.push_back({number(), in_.flag()});
                return {op::TableEdit::Columns{columns}};
            }
            case 5:
                return {op::TableEdit::Borders{in_.flag()}};
            default: {
                std::vector<float> indents;
                const std::size_t n = in_.byte() % 4;
                for (std::size_t i = 0; i < n; ++i) indents.push_back(number());
                std::optional<std::uint32_t> shading;
                if (in_.flag()) shading = in_.u32();
                return {op::TableEdit::Cell{id(), shading, indents}};
            }
        }
    }

    op::PageOp page_op() {
        using P = op::PageOp;
        using onestore::formatting::TextAttribute;
        // Cases 0 to 24 have their own kinds and the default makes a table edit, so a kind added
        // to COUNT comes out as a table edit until it gets its own case. With a spent input and a
        // list that isn't empty, the result is a text operation on the first identity, with both
        // offsets 0 and an empty text.
        switch (in_.byte() % op::PageOp::COUNT) {
            case 0:
                // Both offsets are drawn separately, so the second may be smaller than the first.
                // This holds for the other ranges below too.
                return {P::Text{id(), {offset(), offset()}, text()}};
            case 1: {
                std::vector<TextAttribute> set;
                if (in_.flag())
                    set.push_back(TextAttribute{TextAttribute::Superscript{in_.flag()}});
                if (in_.flag()) set.push_back(TextAttribute{TextAttribute::FontSize{number()}});
                if (in_.flag()) set.push_back(TextAttribute{TextAttribute::Color{std::nullopt}});
                // Drawn apart from `set`, so one operation may set and clear the same property.
                std::vector<op::TextProperty> clear;
                if (in_.flag())
                    clear.push_back(
                        static_cast<op::TextProperty>(in_.byte() % op::TEXT_PROPERTY_COUNT));
                return {P::Format{id(), {offset(), offset()}, set, clear}};
            }
            case 2: {
                // No target and an empty target are different values, and both can come out.
                std::optional<std::string> target;
                if (in_.flag()) target = text();
                return {P::Link{id(), {offset(), offset()}, target}};
            }
            case 3:
                return {P::Equation{id(), rich()}};
            case 4: {
                std::vector<std::pair<ExGuid, std::string>> fields;
                if (in_.flag()) fields.emplace_back(id(), text());
                return {P::Date{in_.u32(), fields}};
            }
            case 5:
                return {
                    P::Color{in_.flag() ? std::optional<std::uint32_t>{in_.u32()} : std::nullopt}};
            case 6:
                return {P::RuleLines{std::nullopt}};
            case 7:
                return {P::Insert{id(), maybe_id(), paragraphs(0)}};
            case 8: {
                std::vector<ExGuid> lists;
                const std::size_t n = in_.byte() % 3;
                for (std::size_t i = 0; i < n; ++i) lists.push_back(id());
                // The three identities may be equal or already in use, so a split may be told to
                // give a new part an identity the page already has.
                return {P::Split{id(), offset(), id(), id(), lists}};
            }
            case 9:
                return {P::Join{id(), id()}};
            case 10:
                // The paragraph may be named as its own destination or parent, or moved under its
                // own descendant.
                return {P::Move{id(), maybe_id(), maybe_id()}};
            case 11:
                return {P::Delete{id()}};
            case 12:
                // Any 32-bit level, whereas paragraphs() keeps half of its levels between 0 and 3.
                return {P::Level{id(), in_.u32()}};
            case 13: {
                using onestore::outline::OutlineEdit;
                switch (in_.byte() % 3) {
                    case 0:
                        return {P::Outline{id(),
                                           OutlineEdit{OutlineEdit::Position{number(), number()}}}};
                    case 1:
                        return {P::Outline{id(),
                                           OutlineEdit{OutlineEdit::Width{number(), in_.flag()}}}};
                    default:
                        return {P::Outline{id(), OutlineEdit{OutlineEdit::Collapsed{in_.flag()}}}};
                }
            }
            case 14: {
                P::Paragraph p;
                p.paragraph = id();
                if (in_.flag()) p.alignment = in_.byte();
                if (in_.flag()) p.rtl = in_.flag();
                if (in_.flag()) p.space_before = number();
                if (in_.flag()) p.line_spacing = number();
                if (in_.flag()) p.language = in_.u32();
                return {p};
            }
            case 15:
                return {P::Style{id(), id(), definition()}};
            case 16:
                return {P::Unstyle{id()}};
            case 17:
                return {P::Restyle{id(), id(), definition()}};
            case 18: {
                page::MediaIndex media;
                if (in_.flag()) media.recordings.push_back(onestore::revisions::Guid{in_.byte()});
                if (in_.flag()) media.time_ms = in_.u32();
                return {P::Media{id(), media}};
            }
            case 19:
                return {P::List{id(), definitions()}};
            case 20:
                return {P::Tags{id(), tags(), definitions()}};
            case 21: {
                page::PageObject object;
                switch (in_.byte() % 4) {
                    case 0: {
                        page::Outline outline;
                        outline.id = id();
                        outline.layout = layout();
                        outline.paragraphs = paragraphs(0);
                        object.value = std::move(outline);
                        break;
                    }
                    case 1: {
                        page::Attachment file;
                        file.id = id();
                        file.layout = layout();
                        object.value = std::move(file);
                        break;
                    }
                    case 2:
                        object.value = ink();
                        break;
                    default: {
                        page::Image image;
                        image.id = id();
                        object.value = std::move(image);
                        break;
                    }
                }
                // The object is made first, so the optional identity after it can be the object's
                // own or that of something inside it.
                return {P::Add{std::move(object), maybe_id()}};
            }
            case 22: {
                std::optional<std::string> alt;
                if (in_.flag()) alt = text();
                return {P::Picture{id(), layout(), alt}};
            }
            case 23: {
                std::optional<page::Size> size;
                if (in_.flag()) size = page::Size{number(), number()};
                return {P::Attachment{id(), text(), std::nullopt, size}};
            }
            case 24: {
                std::vector<page::ink::InkStroke> add;
                const std::size_t n = in_.byte() % 3;
                for (std::size_t i = 0; i < n; ++i) add.push_back(stroke());
                // The strokes are made before these identities are drawn, so the one in the last
                // list may belong to a stroke in `add`.
                return {P::Strokes{id(), add, {id()}}};
            }
            default:
                return {P::Table{id(), table_edit()}};
        }
    }

  private:
    // A lone high or low surrogate in the three-byte form UTF-8 forbids, a byte no UTF-8 holds,
    // or a sequence cut short.
    void broken(std::string& out, std::uint8_t pick) {
        // `pick` is 150 to 159 here, so 152 and 156 give a high surrogate, 153 and 157 a low one,
        // 150, 154 and 158 the byte FF, and the rest a cut sequence. Only the surrogates read
        // another byte.
        switch (pick % 4) {
            case 0:
                append(out, 0xD800 + in_.byte());
                break;
            case 1:
                append(out, 0xDC00 + in_.byte());
                break;
            case 2:
                out += '\xFF';
                break;
            default:
                // C3 needs a continuation byte after it. Nothing text() adds begins with one, so
                // the sequence stays cut short wherever it stands.
                out += '\xC3';
                break;
        }
    }

    // Writes one to four bytes by the size of `c`: U+05D0 gives D7 90 and U+1F600 gives F0 9F 98
    // 80. It doesn't refuse surrogates, and broken() relies on that: D800 comes out as ED A0 80. A
    // check added here would take those texts away.
    static void append(std::string& out, char32_t c) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    // A reference, so drawing here moves the caller's own position. That is how the caller's
    // more() knows when to stop, and the Bytes must outlive this object.
    Bytes& in_;
    // Grows with each made-up identity and never shrinks, so identities of deleted things can
    // still be named.
    std::vector<ExGuid> ids_;
    bool outside_ = false;
};

}  // namespace page_ops_detail

using page_ops_detail::Bytes;
using page_ops_detail::identities_of;
using page_ops_detail::Maker;

}  // namespace onestore::fuzz
