// The stages of what is not paragraph text: page colour, rule lines and the page date first, the
// collapsed state of paragraphs and the position and width of outlines last.

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result/try.hpp"
#include "onestore/op/lower/common.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/text.hpp"

namespace onestore::op::lower {
namespace {

// Searches top-level objects only, so an outline inside a title is not found. The pointer leads
// into `page` and is good only until that page changes.
const page::Outline* outline_on(const page::Page& page, const ExGuid& id) {
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        if (outline != nullptr && outline->id == id) return outline;
    }
    return nullptr;
}

}  // namespace

std::expected<void, OpError> Lowering::date(const page::Page& before, const page::Page& after) {
    // Only the fields whose text changes: writing a field again gives it the format of its first
    // character, and the per-character formats some stored fields carry are read-only.
    std::vector<std::pair<ExGuid, std::string>> fields;
    {
        // Compared with the working page, not `before`, because earlier stages may already have
        // changed these fields. A field the working page does not hold counts as changed.
        const auto now = model::date_fields(working_page.objects);
        for (const auto* field : model::date_fields(after.objects)) {
            const bool same = std::ranges::any_of(now, [&](const page::TextObject* stored) {
                return stored->id == field->id && stored->text.text == field->text.text;
            });
            if (!same) fields.emplace_back(field->id, field->text.text);
        }
    }
    const bool matched = fields.empty();
    if (before.color != after.color) {
        if (auto done = emit(PageOp{PageOp::Color{after.color}}); !done) return done;
    }
    if (before.rule_lines != after.rule_lines) {
        if (auto done = emit(PageOp{PageOp::RuleLines{after.rule_lines}}); !done) return done;
    }
    if (before.created && !after.created) return refuse("A page date cannot be removed");
    // Changed field text alone is enough to go on: with an equal date and one differing field, the
    // operation repeats the date and carries that one field.
    if (matched && before.created == after.created) return {};
    // Also reached when neither page has a date but a field's text differs, since the operation
    // cannot be built without a date.
    if (!after.created) return refuse("A page date cannot be removed");
    return emit(PageOp{PageOp::Date{*after.created, std::move(fields)}});
}

// Runs as the last stage, so it measures against the working page that the earlier operations
// produced. Collapsed states go first, then each outline's position and width.
std::expected<void, OpError> Lowering::layout(const View& before_view, const View& after_view) {
    // Collected first and emitted after the loop, because `emit` discards the cached view that
    // `working` may point to.
    std::vector<PageOp> found;
    {
        ASSIGN_OR_RETURN(const auto working_result, working_view(after_view.partial));
        const View* working = working_result;
        for (const auto& [id, paragraph] : after_view.paragraphs) {
            const auto here = working->paragraphs.find(id);
            if (here == working->paragraphs.end()) {
                return refuse("A paragraph is missing after text edits");
            }
            if (here->second->collapsed != paragraph->collapsed) {
                found.push_back(PageOp{PageOp::Outline{
                    id,
                    outline::OutlineEdit{outline::OutlineEdit::Collapsed{paragraph->collapsed}}}});
            }
        }
    }
    if (auto emitted = emit_all(std::move(found)); !emitted) return emitted;
    for (const auto& [id, outline] : after_view.outlines) {
        // Title outlines and newly added ones are passed over. A difference left in them is caught
        // when `run_stages` compares the finished working page with `after`.
        if (after_view.titles.contains(id) || !before_view.outlines.contains(id)) continue;
        // Looked up again for each outline, since an operation emitted for the previous one may
        // have changed the working page.
        const page::Outline* now = outline_on(working_page, id);
        if (now == nullptr) return refuse("An outline is missing after text edits");
        const auto& want = outline->layout;
        const auto& have = now->layout;
        // Copies: emitting changes the working outline.
        const auto width = want.max_width;
        const bool user_set = want.width_set_by_user.value_or(false);
        // Decided before the position is emitted, as `have` refers to the working outline, which
        // that operation changes.
        const bool width_moved = !same(have.max_width, want.max_width) ||
                                 have.width_set_by_user != want.width_set_by_user;
        if (!same(have.x, want.x) || !same(have.y, want.y)) {
            if (!want.x || !want.y) return refuse("An outline position needs both coordinates");
            const outline::OutlineEdit edit{outline::OutlineEdit::Position{*want.x, *want.y}};
            if (auto done = emit(PageOp{PageOp::Outline{id, edit}}); !done) return done;
        }
        if (!width_moved) continue;
        // A changed user flag also leads here, so an outline with no wanted width is refused even
        // if only the flag differs.
        if (!width) return refuse("An outline width cannot be removed");
        const outline::OutlineEdit edit{outline::OutlineEdit::Width{*width, user_set}};
        if (auto done = emit(PageOp{PageOp::Outline{id, edit}}); !done) return done;
    }
    return {};
}

}  // namespace onestore::op::lower
