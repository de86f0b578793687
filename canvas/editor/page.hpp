#pragma once

// The content of a stored page as the program draws it: one entry per page object in page
// order (the drawing order), pictures, files and ink kept as they are, and a read-only
// placeholder box for whatever cannot be shown. Static (page scenes, exports): every outline is
// laid out once for drawing. Editable (the page editor): outlines become text outlines, the
// title's date outline the page date, and an outline the editor cannot edit is drawn as in the
// static form, with the sentence saying why.

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/date/page_date.hpp"
#include "canvas/editor/error.hpp"
#include "canvas/editor/text_outline.hpp"
#include "canvas/layout/engine.hpp"
#include "canvas/layout/text_layout.hpp"
#include "canvas/outline/outline.hpp"
#include "onestore/page/page.hpp"

namespace canvas::editor::page {

using onestore::page::ExGuid;
// Left, top, right, bottom, in page points.
using Rect = std::array<float, 4>;

inline constexpr std::string_view UNSUPPORTED_MESSAGE = "Unsupported content\nRead-only";
inline constexpr std::string_view IMAGE_UNAVAILABLE_MESSAGE = "Image unavailable\nRead-only";

// A box standing in for an object that cannot be shown or edited; the object is kept whole so
// that it is written back unchanged.
struct ReadOnlyObject {
    // The narrowest and lowest box, and the room around the message.
    static constexpr float MIN_WIDTH = 160.0F;
    static constexpr float MIN_HEIGHT = 42.0F;
    static constexpr float MESSAGE_ROOM = 16.0F;

    layout::TextLayout label;
    onestore::page::PageObject object;
    std::string_view message;
    // Added to the object's position: a title's placeholder sits at the page's margin origin.
    onestore::page::Point offset;

    [[nodiscard]] static std::expected<std::unique_ptr<ReadOnlyObject>, EditorError> create(
        onestore::page::PageObject object, onestore::page::Point offset, std::string_view message,
        layout::TextEngine& engine);

    Rect rect() const;
};

// The note tags of a picture or file, with the rectangle they are placed beside.
struct Tagged {
    std::span<const onestore::document::Tag> tags;
    ExGuid id;
    Rect rect{};
};

struct Content {
    // The title's date outline of an editor; the date itself is `Built::date`.
    struct Date {
        std::optional<ExGuid> anchor;
    };
    // An outline laid out once, for drawing only.
    struct Outline {
        onestore::page::Outline outline;
        outline::OutlineLayout layout;
        std::optional<ExGuid> anchor;
    };
    struct Picture {
        onestore::page::Image image;
    };
    struct File {
        onestore::page::Attachment attachment;
        outline::ObjectLayout layout;
    };
    // A drawing with what is measured of it once per change: whatever changes `ink`'s strokes,
    // groups or shape calls `renew`, so that a revision names one content for as long as it
    // stands (its position, `ink.layout`, is not part of it).
    class Ink {
      public:
        explicit Ink(onestore::page::ink::Ink drawing);
        onestore::page::ink::Ink ink;
        void renew();
        // Takes `earlier`'s revision when it holds the same drawing (where it stands aside), as a
        // page read again does: what was made of it stands.
        void adopt(const Ink& earlier);
        // Copies share it; no two different contents ever do.
        std::uint64_t revision() const { return revision_; }
        // `ink.bounds()`, in the drawing's own coordinates.
        const std::optional<onestore::page::ink::Rect>& bounds() const { return bounds_; }
        // `ink::reach_box(ink)`: what the eraser rules the drawing out by on every move.
        const std::optional<std::array<float, 4>>& reach() const { return reach_; }

      private:
        std::uint64_t revision_ = 0;
        std::optional<onestore::page::ink::Rect> bounds_;
        std::optional<std::array<float, 4>> reach_;
    };
    // An outline an editor edits: the text outline of that identity.
    struct Text {
        ExGuid id;
    };
    struct ReadOnly {
        std::unique_ptr<ReadOnlyObject> object;
    };

    // The order is part of the type.
    std::variant<Date, Outline, Picture, File, Ink, Text, ReadOnly> value;

    // Pictures and files with at least one tag.
    std::optional<Tagged> tagged() const;
    // A file and its box, from its position to below its caption.
    std::optional<std::pair<const onestore::page::Attachment*, Rect>> file() const;
};

// Where a picture stands: its position and its size limits, else its natural size; none when no
// positive size can be formed.
std::optional<Rect> picture_rect(const onestore::page::Image& image);

// A file's box on the page: the icon column from 6 points above the icon to below the caption.
Rect file_rect(const onestore::document::Layout& position, const outline::ObjectLayout& layout);

// The box every stroke point covers with its pen, grown by its pressure, groups included; none
// without points. A NaN never replaces a number.
std::optional<Rect> stroke_bounds(const onestore::page::ink::Ink& ink);

// What writing a title object back needs.
struct TitleArea {
    ExGuid id;
    std::optional<ExGuid> date;
    onestore::document::Layout layout;
    // Each title outline's stored x and y; the later of two equal ids wins.
    std::map<ExGuid, std::pair<std::optional<float>, std::optional<float>>> positions;
};

// An outline shown read-only in an editable build, and why.
struct ReadOnlyOutline {
    ExGuid id;
    std::string sentence;
    friend bool operator==(const ReadOnlyOutline&, const ReadOnlyOutline&) = default;
};

inline constexpr std::string_view OUTLINE_GROUPS_MESSAGE = "Outline groups cannot be edited";

struct Built {
    std::vector<Content> content;
    // One per `Content::Text`, in order; editable builds only.
    std::vector<TextOutline> outlines;
    std::vector<TitleArea> title_areas;
    std::optional<date::PageDate> date;
    // The empty paragraph added to each outline that had no text, by outline.
    std::map<ExGuid, onestore::page::PageParagraph> provisional;
    // Editable builds only: the outlines drawn as in the static form, in page order.
    std::vector<ReadOnlyOutline> read_only;
};

// The content of `page`, whose objects are moved out. Nothing of a failed build is kept; in an
// editable build only page-level faults fail it.
[[nodiscard]] std::expected<Built, EditorError> build(onestore::page::Page& page,
                                                      layout::TextEngine& engine,
                                                      bool editable = false);

}  // namespace canvas::editor::page
