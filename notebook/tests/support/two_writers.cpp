/*
 * Plans edits for two sides of one section, produces them, and checks the file they end up in.
 * `plan_for` picks pages from the image, `local_edits` and `remote_edits` turn the same Plan into
 * numbered markers and section operations, and `judge` takes that Plan with both edit lists and
 * looks for the markers, the page order and the restored texts in the resulting image. Spots hold
 * text lengths measured in the planned image, so each side's edits must start from that image and
 * be applied in their order.
 */
#include "notebook/tests/support/two_writers.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "notebook/now.hpp"
#include "notebook/tests/support/page_texts.hpp"
#include "onestore/page/page.hpp"
#include "onestore/page/text/text.hpp"
#include "onestore/pages/edit.hpp"
#include "onestore/section/section.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/verify.hpp"

namespace notebook::testing {

namespace {

namespace page = onestore::page;
using onestore::op::Edit;
using onestore::op::Op;
using onestore::op::PageOp;
using onestore::op::SectionOp;

// The text objects of a list of paragraphs, tables' cells walked into; `in_table` tells which.
void walk(const std::vector<page::PageParagraph>& paragraphs, bool in_table,
          std::vector<std::pair<const page::TextObject*, bool>>& out) {
    // The pointers go into `paragraphs`, so the page must outlive `out`. A table inside a cell is
    // reached by the recursion, and its texts stay marked as in a table because `true` is passed
    // down.
    for (const auto& paragraph : paragraphs) {
        if (const auto* text = paragraph.content.get_if<page::TextObject>()) {
            out.emplace_back(text, in_table);
        } else if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows) {
                for (const auto& cell : row.cells) walk(cell.paragraphs, true, out);
            }
        }
    }
}

// Every text object of a page's outlines (titles included), in page order.
std::vector<std::pair<const page::TextObject*, bool>> text_objects(const page::Page& page,
                                                                   bool titles) {
    std::vector<std::pair<const page::TextObject*, bool>> out;
    for (const auto& object : page.objects) {
        const auto* outline = std::get_if<page::Outline>(&object.value);
        // Objects that are not outlines are passed over. A title outline counts only when the
        // caller asks for it, as the marker count does and the search for typing places does not.
        if (outline == nullptr || (outline->title && !titles)) continue;
        walk(outline->paragraphs, false, out);
    }
    return out;
}

// The length is the insertion point of the first marker, so it must be in UTF-16 units. A byte
// count would land too far right after any non-ASCII character: "é" takes two bytes in UTF-8 but
// one unit.
Spot spot_of(const ExGuid& space, const page::TextObject& text) {
    return Spot{space, text.id,
                static_cast<std::uint32_t>(page::text::utf16_length(text.text.text))};
}

// Where typing goes on a page: text objects outside titles that hold no date field.
struct Typable {
    std::vector<Spot> plain;
    std::vector<Spot> cells;
};
Typable typable(const ExGuid& space, const page::Page& page) {
    Typable out;
    // `text` points into `page`, but a Spot copies the id and the length, so the result may
    // outlive the page it came from.
    for (const auto& [text, in_table] : text_objects(page, false)) {
        if (text->date_field) continue;
        (in_table ? out.cells : out.plain).push_back(spot_of(space, *text));
    }
    return out;
}

// Each "[L12]" or "[R3]" in `text`, counted into `found`.
void count_markers(std::string_view text, std::map<std::string, int>& found) {
    // The search resumes one character after each bracket, so a broken opening does not hide a
    // marker: in "[L[L1]" the bracket at 0 fails for want of a digit, and the one at 2 gives
    // "[L1]".
    for (std::size_t open = text.find('['); open != std::string_view::npos;
         open = text.find('[', open + 1)) {
        if (open + 2 >= text.size() || (text[open + 1] != 'L' && text[open + 1] != 'R')) continue;
        // For "[L12]" at 0, `at` runs from 2 to 4, finds the closing bracket there, and the key is
        // the 5 characters from 0. "[L]" leaves `at` at 2 and is dropped.
        std::size_t at = open + 2;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
        if (at == open + 2 || at >= text.size() || text[at] != ']') continue;
        ++found[std::string(text.substr(open, at - open + 1))];
    }
}

std::map<std::string, int> markers_on(const page::Page& page) {
    // Not `page.title`: a page without a title outline takes it from its first text.
    std::map<std::string, int> found;
    for (const auto& [text, in_table] : text_objects(page, true)) {
        count_markers(text->text.text, found);
    }
    return found;
}

Edit section_edit(SectionOp op) {
    return Edit{notebook::now(), {Op{Op::Section{std::move(op)}}}};
}

// `per_spot` markers typed one after another at the end of each spot.
void type_at(const std::vector<Spot>& spots, char side, int per_spot, std::vector<Marked>& out) {
    // The number runs on over all spots, so a marker names one edit of its side: with 3 per spot,
    // the second spot starts at 4.
    int number = 0;
    for (const auto& spot : spots) {
        std::uint32_t length = spot.length;
        for (int i = 0; i < per_spot; ++i) {
            std::string marker = "[";
            marker += side;
            marker += std::to_string(++number);
            marker += ']';
            Edit edit{notebook::now(),
                      {Op{Op::Page{spot.space,
                                   PageOp{PageOp::Text{spot.text, {length, length}, marker}}}}}};
            // A marker is plain ASCII, so its byte count is also its UTF-16 length. In a text of
            // length 10 the first three markers go in at 10, 14 and 18, and each range is right
            // only once the edits before it are applied.
            length += static_cast<std::uint32_t>(marker.size());
            out.push_back(Marked{spot.space, std::move(marker), std::move(edit)});
        }
    }
}

template <class T>
void add(std::vector<T>& to, const std::optional<T>& value) {
    if (value) to.push_back(*value);
}

}  // namespace

std::vector<std::string> Plan::cases() const {
    std::vector<std::string> out;
    // Cases with a field for each side are tested by this side's field alone, since `plan_for`
    // sets both halves together.
    if (local_other) out.emplace_back("other paragraphs");
    if (same) out.emplace_back("the same paragraph");
    if (local_cell) out.emplace_back("a table cell");
    if (deleted_under) out.emplace_back("a page deleted under an edit");
    if (local_deletes) out.emplace_back("deleted pages");
    if (local_moves) out.emplace_back("moved pages");
    if (restore) out.emplace_back("a restored version");
    return out;
}

std::optional<Plan> plan_for(const std::vector<std::uint8_t>& image) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return std::nullopt;
    auto entries = section->pages();
    if (!entries) return std::nullopt;
    Plan plan;
    // A section without pages has no case.
    if (entries->empty()) return plan;
    plan.first_page = entries->front().space;
    std::vector<std::pair<onestore::section::PageEntry, Typable>> pages;
    for (const auto& entry : *entries) {
        plan.pages.push_back(entry.space);
        auto read = section->page(entry.space);
        // A page that does not read keeps its place with no typing spots: the text cases pass it
        // by, but a move or a delete can still pick it.
        pages.emplace_back(entry, read ? typable(entry.space, *read) : Typable{});
    }
    std::set<ExGuid> used;
    // Gives the first page in list order that fits and is not used yet, and marks it used, which
    // keeps the cases on separate pages. The pointer goes into `pages`, which must not grow from
    // here on.
    const auto take = [&](auto fits) -> const std::pair<onestore::section::PageEntry, Typable>* {
        for (const auto& candidate : pages) {
            if (!used.contains(candidate.first.space) && fits(candidate)) {
                used.insert(candidate.first.space);
                return &candidate;
            }
        }
        return nullptr;
    };

    // The scarcest pages first: one with versions, then one with a table.
    if (auto versions = section->versions()) {
        for (const auto& [space, listed] : *versions) {
            if (listed.empty()) continue;
            const auto* found = take(
                [&](const auto& c) { return c.first.space == space && !c.second.plain.empty(); });
            if (found == nullptr) continue;
            auto version = section->version(space, listed.front().version);
            // The version has to read, because its texts are what `judge` looks for later. If it
            // does not, the page is released for the other cases and the next page with versions
            // is tried.
            if (!version) {
                used.erase(space);
                continue;
            }
            Plan::Restore restore{space, listed.front().version, found->second.plain.front(), {}};
            for (const auto& [id, text] : texts(*version)) restore.texts.push_back(text);
            plan.restore = std::move(restore);
            break;
        }
    }
    if (const auto* c = take([](const auto& page) { return !page.second.cells.empty(); })) {
        plan.local_cell = c->second.cells.front();
        plan.remote_cell = c->second.cells.back();
    }
    // At least two texts, so that front and back differ and the two sides type in separate
    // paragraphs.
    if (const auto* c = take([](const auto& page) { return page.second.plain.size() >= 2; })) {
        plan.local_other = c->second.plain.front();
        plan.remote_other = c->second.plain.back();
    }
    if (const auto* c = take([](const auto& page) { return !page.second.plain.empty(); })) {
        plan.same = c->second.plain.front();
    }
    // The first page stays, as the anchor of the move to the front: it is neither deleted nor
    // moved itself.
    used.insert(plan.first_page);
    if (const auto* c = take([](const auto& page) { return !page.second.plain.empty(); })) {
        plan.deleted_under = c->second.plain.front();
    }
    const auto any = [](const auto&) { return true; };
    const auto* to_front = take(any);
    // Moving the last page to the end would leave the order as it was, so that page is left out.
    // Addresses can be compared because `take` hands the elements of `pages` themselves to the
    // test.
    const auto* to_end = take([&](const auto& c) { return &c != &pages.back(); });
    // Both moves are planned or neither. When only one page was found it stays marked as used, so
    // the deletes below cannot take it.
    if (to_front != nullptr && to_end != nullptr) {
        plan.local_moves = to_front->first.space;
        // The first page of a section stands at level 1.
        plan.local_moves_level = 1;
        plan.remote_moves = to_end->first.space;
        plan.remote_moves_level = to_end->first.level;
    }
    // The deletes come last because any free page will do for them, and they too are planned for
    // both sides or not at all.
    const auto* local_deletes = take(any);
    const auto* remote_deletes = take(any);
    if (local_deletes != nullptr && remote_deletes != nullptr) {
        plan.local_deletes = local_deletes->first.space;
        plan.remote_deletes = remote_deletes->first.space;
    }
    return plan;
}

// Typing comes first, then the delete, the move and the restore. The order of the spots fixes the
// numbering: with every text case planned and 3 markers per spot, the separate paragraph gets L1
// to L3, the shared one L4 to L6, the cell L7 to L9 and the page the other side deletes L10 to
// L12. A case left out shifts the later numbers down.
std::vector<Marked> local_edits(const Plan& plan, int per_spot) {
    std::vector<Spot> spots;
    add(spots, plan.local_other);
    add(spots, plan.same);
    add(spots, plan.local_cell);
    add(spots, plan.deleted_under);
    std::vector<Marked> out;
    type_at(spots, 'L', per_spot, out);
    if (plan.local_deletes) {
        // The empty marker tells `judge` that there is no typed text to look for.
        out.push_back(Marked{*plan.local_deletes,
                             {},
                             section_edit(SectionOp{SectionOp::Delete{{*plan.local_deletes}}})});
    }
    if (plan.local_moves) {
        auto move = onestore::pages::PageEdit::move_to(
            *plan.local_moves,
            onestore::pages::PagePosition{onestore::pages::PagePosition::Before{plan.first_page}},
            *plan.local_moves_level);
        if (move) {
            out.push_back(
                Marked{*plan.local_moves, {}, section_edit(SectionOp{SectionOp::Pages{{*move}}})});
        }
    }
    if (plan.restore) {
        // A fresh guid goes into the operation at each call, so two calls with one plan do not
        // give equal edits.
        auto guid = onestore::write::fresh_guid();
        if (guid) {
            out.push_back(Marked{plan.restore->page,
                                 {},
                                 section_edit(SectionOp{SectionOp::RestoreVersion{
                                     plan.restore->page, plan.restore->version, *guid}})});
        }
    }
    return out;
}

std::vector<Marked> remote_edits(const Plan& plan, int per_spot) {
    std::vector<Spot> spots;
    add(spots, plan.remote_other);
    add(spots, plan.same);
    add(spots, plan.remote_cell);
    // The other side types into the very page whose version this side restores, so the restore
    // meets a changed page.
    if (plan.restore) spots.push_back(plan.restore->spot);
    std::vector<Marked> out;
    type_at(spots, 'R', per_spot, out);
    // Two deletes: one of a page this side leaves alone, one of the page it types in. The
    // conversion is spelled out because both elements of the braced list must have the same type.
    for (const auto& gone :
         {plan.remote_deletes,
          plan.deleted_under ? std::optional<ExGuid>(plan.deleted_under->space) : std::nullopt}) {
        if (gone)
            out.push_back(Marked{*gone, {}, section_edit(SectionOp{SectionOp::Delete{{*gone}}})});
    }
    if (plan.remote_moves) {
        // With no page named to stand before, the page goes to the end. It keeps the level it had
        // in the planned image.
        auto move = onestore::pages::PageEdit::move_to(
            *plan.remote_moves,
            onestore::pages::PagePosition{onestore::pages::PagePosition::Before{std::nullopt}},
            *plan.remote_moves_level);
        if (move) {
            out.push_back(
                Marked{*plan.remote_moves, {}, section_edit(SectionOp{SectionOp::Pages{{*move}}})});
        }
    }
    return out;
}

std::optional<std::map<ExGuid, std::map<std::string, int>>> markers_by_page(
    const std::vector<std::uint8_t>& image) {
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) return std::nullopt;
    auto entries = section->pages();
    auto conflicts = section->conflicts();
    if (!entries || !conflicts) return std::nullopt;
    std::vector<ExGuid> spaces;
    for (const auto& entry : *entries) spaces.push_back(entry.space);
    // Conflict copies are keyed by their own space, not by the page they copy. A page without
    // markers still gets an entry, with an empty map.
    for (const auto& [of, copies] : *conflicts) {
        for (const auto& copy : copies) spaces.push_back(copy.space);
    }
    std::map<ExGuid, std::map<std::string, int>> out;
    for (const auto& space : spaces) {
        auto page = section->page(space);
        // One page that does not read voids the whole count, whereas `judge` notes such a page and
        // goes on.
        if (!page) return std::nullopt;
        out[space] = markers_on(*page);
    }
    return out;
}

std::vector<std::string> judge(const std::vector<std::uint8_t>& image, const Plan& plan,
                               const std::vector<Marked>& local,
                               const std::vector<Marked>& remote) {
    std::vector<std::string> faults;
    // A failed validation is noted and the judging goes on, as the file may still open. Without a
    // section or its page lists there is nothing more to compare, so those cases return early.
    if (auto checked = onestore::write::check(image); !checked) {
        faults.push_back("the file does not validate: " + checked.error().to_string());
    }
    onestore::section::Arena arena;
    auto section = onestore::section::Section::open(arena, image);
    if (!section) {
        faults.push_back("the file does not open: " + section.error().to_string());
        return faults;
    }
    auto entries = section->pages();
    auto conflicts = section->conflicts();
    if (!entries || !conflicts) {
        faults.emplace_back("the file lists no pages or conflicts");
        return faults;
    }
    // Markers by page, and by the page a conflict page copies.
    std::map<ExGuid, std::map<std::string, int>> on_page;
    std::map<ExGuid, std::vector<std::map<std::string, int>>> on_conflicts;
    std::map<std::string, int> anywhere;
    std::map<ExGuid, std::vector<page::Page>> conflict_pages;
    // Adds one page's markers to `anywhere` and reports repeats. Repeats are judged page by page:
    // a marker that stands once on a page and once on its conflict copy is no fault, though
    // `anywhere` then holds 2 for it.
    const auto read = [&](const ExGuid& space) -> std::optional<std::map<std::string, int>> {
        auto page = section->page(space);
        if (!page) {
            faults.push_back("page " + space.to_string() + " does not read");
            return std::nullopt;
        }
        auto found = markers_on(*page);
        for (const auto& [marker, count] : found) {
            if (count > 1) {
                faults.push_back(marker + " stands " + std::to_string(count) + " times in page " +
                                 space.to_string());
            }
            anywhere[marker] += count;
        }
        return found;
    };
    std::vector<ExGuid> order;
    for (const auto& entry : *entries) {
        order.push_back(entry.space);
        if (auto found = read(entry.space)) on_page[entry.space] = std::move(*found);
    }
    for (const auto& [of, copies] : *conflicts) {
        for (const auto& copy : copies) {
            if (auto found = read(copy.space)) on_conflicts[of].push_back(std::move(*found));
            // Read once more for its content, which the restore check needs. A failure is already
            // reported by `read`, so it is passed over here.
            if (auto page = section->page(copy.space)) conflict_pages[of].push_back(*page);
        }
    }
    const auto has = [](const std::map<std::string, int>& found, const std::string& marker) {
        return found.contains(marker);
    };
    // The other side's text must stand in the page itself; finding it on a conflict copy is not
    // enough.
    for (const auto& edit : remote) {
        if (edit.marker.empty()) continue;
        const auto page = on_page.find(edit.page);
        if (page == on_page.end() || !has(page->second, edit.marker)) {
            faults.push_back("the other side's " + edit.marker + " is not in its page");
        }
    }
    const bool deleted_under_local = plan.deleted_under.has_value();
    for (const auto& edit : local) {
        if (edit.marker.empty()) continue;
        bool kept = on_page.contains(edit.page) && has(on_page[edit.page], edit.marker);
        // This side's text may stand on a conflict copy instead. For a page without copies the
        // lookup adds an empty list, and the loop does not run.
        for (const auto& copy : on_conflicts[edit.page]) kept = kept || has(copy, edit.marker);
        // The page the other side deleted: the edit comes back on a page of its own.
        if (deleted_under_local && edit.page == plan.deleted_under->space) {
            // The id of that new page is not known here, so the marker may stand on any page or
            // conflict copy that was read.
            kept = kept || anywhere.contains(edit.marker);
        }
        if (!kept) faults.push_back("this side's " + edit.marker + " is lost");
    }
    const auto listed = [&](const ExGuid& space) {
        return std::find(order.begin(), order.end(), space) != order.end();
    };
    // `order` holds each listed page, even one that did not read, so an unreadable page that
    // should be gone is still found.
    for (const auto& gone : {plan.local_deletes, plan.remote_deletes}) {
        if (gone && listed(*gone))
            faults.push_back("deleted page " + gone->to_string() + " is back");
    }
    for (const auto& [of, copies] : *conflicts) {
        if (copies.size() > 1) {
            faults.push_back("page " + of.to_string() + " has " + std::to_string(copies.size()) +
                             " conflict pages");
        }
    }
    if (plan.local_moves && (order.empty() || order.front() != *plan.local_moves)) {
        faults.emplace_back("the page this side moved to the front is not first");
    }
    if (plan.remote_moves) {
        const auto at = std::find(order.begin(), order.end(), *plan.remote_moves);
        if (at == order.end()) {
            faults.emplace_back("the page the other side moved to the end is gone");
        } else {
            // With planned pages A, B, C and B moved to the end, the order A, C, B, X passes when
            // X is new, while A, B, C is a fault because C follows B.
            for (auto after = at + 1; after != order.end(); ++after) {
                // Pages the merge added (conflict pages made plain) may follow it.
                if (std::find(plan.pages.begin(), plan.pages.end(), *after) != plan.pages.end()) {
                    faults.emplace_back(
                        "a page of the section follows the page the other side moved to the end");
                    break;
                }
            }
        }
    }
    if (plan.restore) {
        // The restored content is the page's or, when the other side changed it, a conflict
        // page's.
        std::vector<page::Page> candidates;
        if (auto page = section->page(plan.restore->page)) candidates.push_back(*page);
        for (const auto& copy : conflict_pages[plan.restore->page]) candidates.push_back(copy);
        const auto holds_version = [&](const page::Page& page) {
            // Each text of the version uses up one equal text of the page, so repeats must occur
            // as often: a version with "a" twice does not fit a page with "a" once. Further texts
            // on the page do not matter. Texts are compared whole, so one with a marker typed at
            // its end no longer matches.
            std::multiset<std::string> have;
            for (const auto& [id, text] : texts(page)) have.insert(text);
            for (const auto& text : plan.restore->texts) {
                const auto found = have.find(text);
                if (found == have.end()) return false;
                have.erase(found);
            }
            return true;
        };
        // Also a fault when no candidate could be read, since `none_of` is true for an empty list.
        if (std::none_of(candidates.begin(), candidates.end(), holds_version)) {
            faults.emplace_back("the restored version is in neither its page nor a conflict page");
        }
    }
    return faults;
}

}  // namespace notebook::testing
