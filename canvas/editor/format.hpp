#pragma once
// The fixed looks the editor offers and how they are stored on a page: the 34 bullets and 19
// number formats of lists, the note tags the user applies with their stored definitions and
// references, the default font of new text, and the tags' time stamp; and the formatting
// vocabulary commands name: character toggles, alignments and a selection's format state.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"

namespace canvas::document {
class TextDocument;
}
namespace canvas::editor {
struct Selection;
}

namespace canvas::editor::format {

using onestore::page::text::EditError;

enum class Toggle : std::uint8_t { Bold, Italic, Underline, Strikethrough, Subscript, Superscript };
enum class Alignment : std::uint8_t { Left, Center, Right };

// One row of the bullet table: the face that draws the character, the character (UTF-8), and the
// bullet's identifier in the file.
struct BulletRow {
    std::string_view face;
    char32_t character = 0;
    std::uint16_t id = 0;
};

// The built-in bullets and number formats, in menu order. A number format is the file's
// list-number notation: U+FFFD marks the number, the control character after it (U+0000
// included) is its format code.
std::span<const BulletRow> bullet_rows();
std::span<const std::string_view> number_formats();

// One built-in list look: a row of the bullet or of the number-format table.
class ListStyle {
  public:
    enum class Variant : std::uint8_t { Bullet, Number };
    static constexpr std::size_t BULLETS = 34;
    static constexpr std::size_t NUMBERS = 19;

    static ListStyle Bullet(std::size_t index) { return {Variant::Bullet, index}; }
    static ListStyle Number(std::size_t index) { return {Variant::Number, index}; }

    // Which built-in look a stored definition kind is; none for other kinds and unknown looks.
    // Bullets compare face, character and identifier byte for byte; numbers only the format.
    static std::optional<ListStyle> of(const onestore::document::Kind& kind);

    Variant variant() const { return variant_; }
    std::size_t index() const { return index_; }

    friend bool operator==(const ListStyle&, const ListStyle&) = default;

  private:
    ListStyle(Variant variant, std::size_t index) : variant_(variant), index_(index) {}

    Variant variant_;
    std::size_t index_;
};

// The bullet character of a row as stored: UTF-8.
std::string bullet_character(const BulletRow& row);

// The stored list definition of `style` for text formatted as `base` (a paragraph's first span):
// the size follows the text (11 points when it has none); a number also takes the text's face and
// language but is never bold or italic; the colour is automatic. An index outside its table is a
// broken invariant.
onestore::page::Definition list_definition(ListStyle style,
                                           const onestore::document::Format& base);

// A tag the user can apply. Colours are 0x00BBGGRR.
struct NoteTag {
    std::string label;
    // The file's note-tag shape; 0 draws no icon.
    std::uint16_t shape = 0;
    std::optional<std::uint32_t> color;
    std::optional<std::uint32_t> highlight;
    // A picture file of the application's that replaces the icon; never stored in a page.
    std::optional<std::string> art;

    // The 29 built-in tags, in menu order.
    static std::vector<NoteTag> defaults();
    // The page definition of `tag` when it is the `action_type`th of the configured list.
    static onestore::page::Definition definition(const NoteTag& tag, std::uint16_t action_type);
    // The tag as it reads back from a page: without art.
    static NoteTag stored(NoteTag tag);

    friend bool operator==(const NoteTag&, const NoteTag&) = default;
};

// The font of new text.
struct DefaultFont {
    std::string face = "Calibri";
    float size = 11.0f;
    std::optional<std::uint32_t> color;

    friend bool operator==(const DefaultFont&, const DefaultFont&) = default;
};

// What a selection's text has in common, as toolbars, menus and command status show it. A field
// is empty (or false) as soon as the covered text disagrees.
struct FormatState {
    // Set in every covered run format, in `Toggle` order.
    std::vector<Toggle> toggles;
    // A run without a font counts as "Arial", without a size as 11 points.
    std::optional<std::string> font;
    std::optional<float> size;
    // What the covered paragraphs' styles give, else the font of new text.
    std::optional<std::string> base_font;
    std::optional<float> base_size;
    // The paragraph style's name ("h1", "p").
    std::optional<std::string> style;
    std::optional<ListStyle> list;
    bool bulleted = false;
    bool numbered = false;
    bool listed = false;
    std::optional<Alignment> alignment;
    // The tags every covered paragraph carries, with their action types, by action type.
    std::vector<std::pair<NoteTag, std::uint16_t>> tags;

    friend bool operator==(const FormatState&, const FormatState&) = default;
};

// One formatting command, as the toolbar, the command table and the format painter issue it.
struct Formatting {
    struct Toggle {
        format::Toggle toggle = format::Toggle::Bold;
        friend bool operator==(const Toggle&, const Toggle&) = default;
    };
    struct Font {
        std::string face;
        friend bool operator==(const Font&, const Font&) = default;
    };
    struct Size {
        float points = 11.0F;
        friend bool operator==(const Size&, const Size&) = default;
    };
    // No colour: back to automatic.
    struct Color {
        std::optional<std::uint32_t> color;
        friend bool operator==(const Color&, const Color&) = default;
    };
    struct Highlight {
        std::optional<std::uint32_t> color;
        friend bool operator==(const Highlight&, const Highlight&) = default;
    };
    struct Clear {
        friend bool operator==(const Clear&, const Clear&) = default;
    };
    struct Bullets {
        friend bool operator==(const Bullets&, const Bullets&) = default;
    };
    struct Numbering {
        friend bool operator==(const Numbering&, const Numbering&) = default;
    };
    // No style: out of every list.
    struct List {
        std::optional<ListStyle> style;
        friend bool operator==(const List&, const List&) = default;
    };
    struct Indent {
        friend bool operator==(const Indent&, const Indent&) = default;
    };
    struct Outdent {
        friend bool operator==(const Outdent&, const Outdent&) = default;
    };
    struct Align {
        Alignment alignment = Alignment::Left;
        friend bool operator==(const Align&, const Align&) = default;
    };
    // A note tag with its place in the configured tag list.
    struct Tag {
        NoteTag tag;
        std::uint16_t action_type = 0;
        friend bool operator==(const Tag&, const Tag&) = default;
    };
    struct RemoveTags {
        friend bool operator==(const RemoveTags&, const RemoveTags&) = default;
    };
    struct Check {
        friend bool operator==(const Check&, const Check&) = default;
    };
    // From a bulleted or numbered list to a to-do list of `tag`.
    struct ToDoList {
        NoteTag tag;
        std::uint16_t action_type = 0;
        friend bool operator==(const ToDoList&, const ToDoList&) = default;
    };
    // From a to-do list of `tag` to a bulleted list.
    struct BulletedList {
        NoteTag tag;
        std::uint16_t action_type = 0;
        friend bool operator==(const BulletedList&, const BulletedList&) = default;
    };
    // The format painter's format.
    struct Painted {
        onestore::document::Format format;
        friend bool operator==(const Painted&, const Painted&) = default;
    };
    // A paragraph style: its format and its `Kind::Style` kind.
    struct Style {
        onestore::document::Format format;
        onestore::document::Kind kind;
        friend bool operator==(const Style&, const Style&) = default;
    };

    std::variant<Toggle, Font, Size, Color, Highlight, Clear, Bullets, Numbering, List, Indent,
                 Outdent, Align, Tag, RemoveTags, Check, ToDoList, BulletedList, Painted, Style>
        value;

    friend bool operator==(const Formatting&, const Formatting&) = default;
};

// The text a selection covers in one paragraph: bytes [start, end) of `text`.
struct CoveredText {
    const onestore::page::text::Paragraph* text = nullptr;
    std::size_t start = 0;
    std::size_t end = 0;
};
// The run formats a selection covers: the visible spans overlapping each covered range; when
// there are none, the format of each empty covered paragraph.
std::vector<onestore::document::Format> character_formats(std::span<const CoveredText> covered);

// Whether a tag of `shape` shows a check box that can be ticked (a to-do tag).
bool is_check_box(std::uint16_t shape);

// Draws a fresh object identity (the process's generator in the program).
using IdentitySource = std::function<std::expected<onestore::revisions::ExGuid, EditError>()>;

// The identity of the page's definition of kind `definition.kind` (the first in identity order;
// formats are not compared), else `definition` added under a fresh identity. Fails with
// EditError::Identity, adding nothing, when no identity can be drawn.
[[nodiscard]] std::expected<onestore::revisions::ExGuid, EditError> define_tag(
    onestore::page::Definitions& definitions, onestore::page::Definition definition,
    const IdentitySource& draw);

// A tag put on a paragraph: its page definition, its shape and when it was made.
struct NewTag {
    onestore::revisions::ExGuid definition;
    std::uint16_t shape = 0;
    std::optional<std::uint32_t> created;
};
// Takes the tag of a kind off a paragraph.
struct RemoveTag {};
using TagRequest = std::variant<NewTag, RemoveTag>;

// Puts a tag on or takes it off one paragraph (its own tags and its content's). A new tag
// replaces every tag of the same action type and goes first among the content tags: a to-do
// unticked, any other completed when made. Removal takes every reference to a definition of
// exactly `kind`. A kind that is no tag definition changes nothing.
void retag(const onestore::page::Definitions& definitions,
           onestore::document::VectorBox<onestore::document::Tag>& own,
           onestore::document::VectorBox<onestore::document::Tag>& content,
           const onestore::document::Kind& kind, const TagRequest& request);

// Now as the store's 32-bit seconds since 1980; none when the clock is outside what they hold.
std::optional<std::uint32_t> time32();
// The same for a system time (since 1970).
std::optional<std::uint32_t> time32_of(std::chrono::nanoseconds since_unix_epoch);

// `paragraph` restyled from style format `old` to `made`: plain runs take the new style's look;
// equations and embedded objects keep theirs where it was not the old style's.
onestore::page::text::Paragraph styled(const onestore::page::text::Paragraph& paragraph,
                                       const onestore::document::Format& old,
                                       const onestore::document::Format& made);

// A selection as the formatting commands address it: the container holding both ends, the
// container's nodes from the start's to the end's, each end as paragraph and byte offset.
struct Selected {
    struct End {
        onestore::revisions::ExGuid paragraph;
        std::size_t byte = 0;
        friend bool operator==(const End&, const End&) = default;
    };
    bool in_one_cell = false;
    std::optional<onestore::revisions::ExGuid> container;
    std::size_t first = 0;  // nodes, end included
    std::size_t last = 0;
    End start;
    End end;
    friend bool operator==(const Selected&, const Selected&) = default;
};
// A selection ending at offset 0 of a later paragraph ends at the end of the one before.
[[nodiscard]] std::expected<Selected, EditError> selected(const document::TextDocument& document,
                                                          const Selection& selection);

// The text paragraphs of `paragraphs` in document order, those of table cells included.
std::vector<onestore::page::PageParagraph*> leaves_mut(
    std::span<onestore::page::PageParagraph> paragraphs);

}  // namespace canvas::editor::format
