// Page objects, recording links, pictures, attached files and ink strokes. Every measure that
// comes onto the page passes through the stored half-inch form, and every refusal comes before
// the first change.

#include <algorithm>
#include <iterator>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/op/model/arms.hpp"
#include "onestore/op/model/ink.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/op/model/titles.hpp"
#include "onestore/vocabulary/kinds/edit.hpp"

namespace onestore::op::model::arms {

using revisions::ExGuid;
using store::EditKind;

namespace {

// An outline's width when it is added without one, in points.
constexpr float DEFAULT_OUTLINE_WIDTH = 468.0F;
// The height an added outline starts with, in points.
constexpr float ADDED_OUTLINE_HEIGHT = 21.6F;

// An absent measure stays absent and does not become zero.
document::Compact<float> rounded(const document::Compact<float>& value) {
    if (!value) return std::nullopt;
    return half_inch(*value);
}

[[nodiscard]] Result prepare_outline(page::Outline& outline) {
    // The only step here that can refuse, so it comes before the outline is touched.
    ASSIGN_OR_RETURN(auto prepared, insertion(outline.paragraphs));
    outline.paragraphs = std::move(prepared);
    if (outline.indents.empty()) {
        outline.indents.assign(std::begin(DEFAULT_CELL_INDENTS), std::end(DEFAULT_CELL_INDENTS));
    }
    auto& layout = outline.layout;
    layout.x = rounded(layout.x);
    layout.y = rounded(layout.y);
    // Three cases: no width gives 468 with the flag cleared; 468 without a flag is that same
    // default and is kept; any other width is rounded and gets an explicit flag. A width of 300
    // without a flag thus becomes half_inch(300) with the flag false, while a flag already set to
    // true stays true.
    if (!layout.max_width) {
        layout.max_width = DEFAULT_OUTLINE_WIDTH;
        layout.width_set_by_user.reset();
    } else if (!(*layout.max_width == DEFAULT_OUTLINE_WIDTH && !layout.width_set_by_user)) {
        layout.max_width = half_inch(*layout.max_width);
        if (!layout.width_set_by_user) layout.width_set_by_user = false;
    }
    layout.reserved_width.reset();
    // Any height or reserved width the caller gave is discarded.
    layout.max_height = ADDED_OUTLINE_HEIGHT;
    return {};
}

void prepare_file(page::Attachment& file) {
    auto& layout = file.layout;
    layout.x = rounded(layout.x);
    layout.y = rounded(layout.y);
    layout.max_width = rounded(layout.max_width);
    layout.max_height = rounded(layout.max_height);
    // The flag describes the width, so it is cleared when there is none and is otherwise made
    // explicit, false when not given.
    if (!layout.max_width) {
        layout.width_set_by_user.reset();
    } else {
        layout.width_set_by_user = layout.width_set_by_user.value_or(false);
    }
}

const ExGuid& id_of(const page::PageObject& object) {
    // The spelled-out return type keeps the lambda from returning a copy, which would leave the
    // reference dangling.
    return std::visit([](const auto& held) -> const ExGuid& { return held.id; }, object.value);
}

}  // namespace

Result run(page::Page& page, const PageOp::Media& op) {
    ASSIGN_OR_RETURN(auto p, paragraph_mut(page.objects, op.paragraph));
    const auto& content = (p)->content;
    if (!content.holds<page::TextObject>() && !content.holds<page::Attachment>()) {
        return refuse(EditKind::LinkAParagraphToARecording);
    }
    // Equal sides mean a mismatch: no recordings but a moment, or recordings without one.
    // Recordings with a moment pass, and so does neither, which puts an empty link on the
    // paragraph.
    if (op.media.recordings.empty() == op.media.time_ms.has_value()) {
        return refuse(EditKind::RecordingLinkNamesRecordingsAndAMoment);
    }
    (p)->media = op.media;
    return {};
}

}  // namespace onestore::op::model::arms

namespace onestore::op::model {

// Rewrites the object in place into the form it will have on the page, or refuses. Pass a copy if
// the original must survive. Kinds without a branch, pictures among them, stay as given.
std::expected<void, store::Error> added_form(page::PageObject& object) {
    using arms::prepare_file;
    using arms::prepare_outline;
    using arms::refuse;
    using store::EditKind;
    return std::visit(
        [](auto& held) -> std::expected<void, store::Error> {
            using T = std::decay_t<decltype(held)>;
            // The choice is made at compile time because each branch uses members that only its
            // own kind has.
            if constexpr (std::is_same_v<T, page::Outline>) {
                return prepare_outline(held);
            } else if constexpr (std::is_same_v<T, page::Title>) {
                // A title's texts are kept as given, but they must hold together all the same.
                const bool whole = std::ranges::all_of(
                    held.outlines, [](const auto& o) { return partitioned(o.paragraphs); });
                if (!whole) return refuse(EditKind::NewTextFormattingDoesNotCoverIt);
            } else if constexpr (std::is_same_v<T, page::Attachment>) {
                prepare_file(held);
            } else if constexpr (std::is_same_v<T, page::ink::Ink>) {
                held = inked(held);
            }
            return {};
        },
        object.value);
}

}  // namespace onestore::op::model

namespace onestore::op::model::arms {

Result run(page::Page& page, const PageOp::Add& op) {
    // What the new object brings must be new to the page, and an outline or a picture standing
    // on the page has its place there.
    std::vector<ExGuid> incoming{id_of(op.object)};
    // An outline brings the identities of everything nested in its paragraphs, and a drawing those
    // of its strokes, so checking the object's own identity would not be enough.
    if (const auto* outline = std::get_if<page::Outline>(&op.object.value)) {
        const auto held = identities(outline->paragraphs);
        incoming.insert(incoming.end(), held.begin(), held.end());
    } else if (const auto* drawing = std::get_if<page::ink::Ink>(&op.object.value)) {
        for (const auto& stroke : drawing->strokes) incoming.push_back(stroke.id);
    }
    if (auto unused = unused_identities(page, incoming); !unused) return unused;
    if (const auto* outline = std::get_if<page::Outline>(&op.object.value);
        outline != nullptr && (!outline->layout.x || !outline->layout.y)) {
        return refuse(EditKind::NewOutlineNeedsAPosition);
    }
    if (const auto* image = std::get_if<page::Image>(&op.object.value);
        image != nullptr && (!image->layout.x || !image->layout.y)) {
        return refuse(EditKind::NewPictureNeedsAPosition);
    }
    // The operation is const and may be applied again to another page, so the preparation works on
    // a copy.
    page::PageObject object = op.object;
    if (auto prepared = added_form(object); !prepared) return prepared;
    // The last step that can refuse, placed before the insert so that a bad `before` leaves the
    // page as it was.
    ASSIGN_OR_RETURN(const auto at, page_position(page.objects, op.before));
    const bool outline = std::holds_alternative<page::Outline>(object.value);
    page.objects.insert(page.objects.begin() + static_cast<std::ptrdiff_t>(at), std::move(object));
    // An added outline, or anything put before another object, can affect the title; another kind
    // of object added without `before` skips this step.
    if (outline || op.before) retitle(page, std::nullopt);
    return {};
}

// The operation carries the picture's whole placement and not a difference: a measure or
// alternative text it leaves out is cleared on the page. The lookup is the only step that can
// refuse.
Result run(page::Page& page, const PageOp::Picture& op) {
    ASSIGN_OR_RETURN(auto image, image_mut(page.objects, op.picture));
    auto& layout = (image)->layout;
    layout.x = rounded(op.layout.x);
    layout.y = rounded(op.layout.y);
    layout.max_width = rounded(op.layout.max_width);
    layout.max_height = rounded(op.layout.max_height);
    if (!op.layout.max_width) {
        layout.width_set_by_user.reset();
    } else {
        layout.width_set_by_user = op.layout.width_set_by_user.value_or(false);
    }
    if (op.alt) {
        (image)->alt = *op.alt;
    } else {
        (image)->alt.reset();
    }
    return {};
}

// Sets the name, path and size together; a path or size left out is removed from the file and does
// not keep its old value.
Result run(page::Page& page, const PageOp::Attachment& op) {
    ASSIGN_OR_RETURN(auto file, attachment_mut(page.objects, op.attachment));
    (file)->filename = op.filename;
    if (op.source_path) {
        (file)->source_path = *op.source_path;
    } else {
        (file)->source_path.reset();
    }
    if (op.size) {
        (file)->size = page::Size{half_inch(op.size->width), half_inch(op.size->height)};
    } else {
        (file)->size.reset();
    }
    return {};
}

Result run(page::Page& page, const PageOp::Strokes& op) {
    if (page.objects.empty()) return refuse(EditKind::InkIsNotOnThePage);
    page::ink::Ink* ink = nullptr;
    // Page-level objects come first, and there a matching identity of another kind refuses at
    // once. Only when no object has the identity are the paragraphs searched.
    const auto object =
        std::ranges::find_if(page.objects, [&](const auto& o) { return id_of(o) == op.ink; });
    if (object != page.objects.end()) {
        ink = std::get_if<page::ink::Ink>(&object->value);
        if (ink == nullptr) return refuse(EditKind::SelectInk);
    } else {
        for (const auto& location : lists(page.objects)) {
            const auto& list = *location.list;
            const auto found = std::ranges::find_if(list, [&](const auto& p) {
                const auto* held = p.content.template get_if<page::ink::Ink>();
                return held != nullptr && held->id == op.ink;
            });
            if (found == list.end()) continue;
            const auto at = static_cast<std::size_t>(found - list.begin());
            // `list` is a const view, so the address is resolved again to get a drawing that can
            // be changed.
            ink = list_at(page.objects, location)[at].content.get_if<page::ink::Ink>();
            break;
        }
        if (ink == nullptr) return refuse(EditKind::InkIsNotOnThePage);
    }
    // Removal comes before adding, so a new stroke may reuse the identity of one removed in the
    // same operation; the other way round it would be erased too. Identities that no stroke has
    // are passed over.
    std::erase_if(ink->strokes, [&](const page::ink::InkStroke& stroke) {
        return std::ranges::find(op.remove, stroke.id) != op.remove.end();
    });
    ink->strokes.reserve(ink->strokes.size() + op.add.size());
    // New strokes go at the end in the order given, each quantised as it is added; the strokes
    // already there are not touched.
    for (const auto& stroke : op.add) ink->strokes.push_back(stroked(stroke));
    return {};
}

}  // namespace onestore::op::model::arms
