// The first structural stage: a stored paragraph cut in two at a text position becomes a `Split`,
// two neighbouring stored paragraphs merged into one a `Join`. What is not recognised here is
// left to placement, deletion and the text stages.

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "onestore/op/lower/attributes.hpp"
#include "onestore/op/lower/common.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/format.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/op/model/structure.hpp"
#include "onestore/page/text/identity.hpp"

namespace onestore::op::lower {
namespace {

constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
// U+FFFC, the object replacement character.
constexpr std::string_view OBJECT_MARK = "\xEF\xBF\xBC";

// Same bytes, and for a text that is not empty the same spans with equal formats.
bool same_rich(const page::text::Paragraph& a, const page::text::Paragraph& b) {
    if (a.text != b.text) return false;
    if (a.text.empty()) return true;
    return a.spans == b.spans;
}

const page::TextObject* text_in(const View& view, const ExGuid& id) {
    const auto found = view.paragraphs.find(id);
    if (found == view.paragraphs.end()) return nullptr;
    return found->second->content.get_if<page::TextObject>();
}

// Text that a split or join must leave whole: date fields, embedded objects and equations.
bool fixed_text(const page::TextObject& text) {
    if (text.date_field || text.text.text.find(OBJECT_MARK) != std::string::npos) return true;
    return std::ranges::any_of(text.text.spans, [](const page::text::Span& span) {
        return span.format->math.value_or(false) || span.format->embedded_object.value_or(false);
    });
}

// The outline or cell `id` stands in at the top, following `parents`.
ExGuid root_of(const View& view, ExGuid id) {
    for (auto up = view.parents.find(id); up != view.parents.end(); up = view.parents.find(id)) {
        id = up->second;
    }
    return id;
}

bool contains(const std::vector<ExGuid>& ids, const ExGuid& id) {
    return std::ranges::find(ids, id) != ids.end();
}

// Whether turning `merged`, a left text of `left` UTF-16 units with the right one appended,
// into `now` keeps a character of the right text where the join put it.
bool keeps_right(std::string_view merged, std::string_view now, std::uint64_t left) {
    const auto change = text_change(merged, now);
    if (!change) return true;
    const std::uint64_t total = page::text::utf16_length(merged);
    return left < total && (change->start > left || change->start + change->removed < total);
}

// Whether the page model takes every operation of `batch`, in order, on a copy of `page`.
bool model_takes(const page::Page& page, const std::vector<PageOp>& batch) {
    page::Page trial = page;
    return std::ranges::all_of(
        batch, [&](const PageOp& op) { return model::apply(trial, op).has_value(); });
}

struct Candidate {
    ExGuid parent;
    std::optional<std::size_t> position;
    ExGuid left;
    ExGuid fresh;
    friend auto operator<=>(const Candidate&, const Candidate&) = default;
};

}  // namespace

std::expected<std::optional<std::vector<PageOp>>, OpError> Lowering::formatted_before_join(
    const page::TextObject& left, const page::TextObject& right, const page::TextObject& joined,
    const JoinStyles& styles) {
    const auto units = page::text::utf16_length(left.text.text);
    if (units > LIMIT) return std::nullopt;
    const auto part = joined.text.slice(0, static_cast<std::uint32_t>(units));
    if (!part) return std::nullopt;
    auto fields = paragraph_changes(
        std::span<const page::text::Span>(left.text.spans.begin(), left.text.spans.end()), *part);
    if (!fields) return refuse(fields.error().message());
    const auto& left_before = styles.left_before;
    const auto style_op = [&](const ExGuid& paragraph) -> std::optional<PageOp> {
        if (!styles.left_after || styles.definitions == nullptr) return std::nullopt;
        const auto found = styles.definitions->find(*styles.left_after);
        if (found == styles.definitions->end()) return std::nullopt;
        return PageOp{PageOp::Style{paragraph, *styles.left_after, found->second}};
    };
    // The left paragraph takes its own style first, as the join formats the right text by the
    // styles both hold at that moment.
    std::vector<PageOp> restyled;
    if (styles.left_after != left_before.style) {
        auto op = styles.left_after ? style_op(left_before.id)
                                    : std::optional{PageOp{PageOp::Unstyle{left_before.id}}};
        if (!op) return std::nullopt;
        restyled.push_back(std::move(*op));
    }
    // The right paragraph is gone from the page that is wanted, so what its style was last is
    // not known: kept, removed or the left one's, whichever gives the joined text.
    const auto& right_before = styles.right_before;
    std::vector<std::optional<PageOp>> rights{std::nullopt};
    if (right_before.style) rights.emplace_back(PageOp{PageOp::Unstyle{right_before.id}});
    if (styles.left_after && right_before.style != styles.left_after) {
        if (auto op = style_op(right_before.id)) rights.emplace_back(std::move(*op));
    }
    if (fields->empty() && restyled.empty() && rights.size() == 1) return std::nullopt;
    for (const auto& right_style : rights) {
        std::vector<PageOp> batch = restyled;
        if (right_style) batch.push_back(*right_style);
        if (!fields->empty()) {
            batch.push_back(PageOp{PageOp::Paragraph{left_before.id, fields->alignment, fields->rtl,
                                                     fields->space_before, fields->space_after,
                                                     fields->line_spacing, fields->language}});
        }
        // Sent only when the join then gives the joined text exactly.
        page::Page trial = working_page;
        const bool taken = std::ranges::all_of(
            batch, [&](const PageOp& op) { return model::apply(trial, op).has_value(); });
        if (!taken || !model::apply(trial, PageOp{PageOp::Join{left.id, right.id}})) continue;
        const auto text = model::text_mut(trial.objects, left.id);
        if (text && **text == joined.text) return batch;
    }
    return std::nullopt;
}

bool Lowering::holds(const std::vector<page::PageObject>& objects, const ExGuid& id) {
    for (const auto& object : objects) {
        bool found = false;
        std::visit(
            [&](const auto& value) {
                using T = std::decay_t<decltype(value)>;
                if (value.id == id) {
                    found = true;
                } else if constexpr (std::is_same_v<T, page::Outline>) {
                    found = contains(model::identities(value.paragraphs), id);
                } else if constexpr (std::is_same_v<T, page::Title>) {
                    for (const auto& o : value.outlines) {
                        found =
                            found || o.id == id || contains(model::identities(o.paragraphs), id);
                    }
                } else if constexpr (std::is_same_v<T, page::ink::Ink>) {
                    found = std::ranges::any_of(value.strokes,
                                                [&](const auto& s) { return s.id == id; });
                }
            },
            object.value);
        if (found) return true;
    }
    return false;
}

std::expected<SplitJoin, OpError> Lowering::split_and_join(const View& before_view,
                                                           const View& after_view) {
    SplitJoin out{before_view.children, {}};
    // Candidates: every new paragraph after a stored text paragraph, in a stored container.
    std::vector<Candidate> candidates;
    for (const auto& [outline_id, outline] : after_view.outlines) {
        std::optional<ExGuid> left;
        for (const auto* p : View::documents(outline->paragraphs)) {
            if (before_view.paragraphs.contains(p->id)) {
                left = p->content.holds<page::TextObject>() ? std::optional{p->id} : std::nullopt;
                continue;
            }
            if (!left || !before_view.children.contains(root_of(after_view, p->id))) continue;
            const auto parent = after_view.parents.find(p->id);
            quillmere_invariant(parent != after_view.parents.end(),
                                "every indexed paragraph has a parent");
            std::optional<std::size_t> position;
            if (const auto siblings = after_view.children.find(parent->second);
                siblings != after_view.children.end()) {
                const auto at = std::ranges::find(siblings->second, p->id);
                if (at != siblings->second.end()) {
                    position = static_cast<std::size_t>(at - siblings->second.begin());
                }
            }
            candidates.push_back(Candidate{parent->second, position, *left, p->id});
        }
    }
    std::ranges::stable_sort(candidates);

    std::set<ExGuid> consumed;
    for (const auto& c : candidates) {
        if (consumed.contains(c.left)) continue;
        const auto* was = text_in(before_view, c.left);
        const auto* now = text_in(after_view, c.left);
        const auto* fresh = text_in(after_view, c.fresh);
        if (was == nullptr || now == nullptr || fresh == nullptr || was->id != now->id) continue;
        const auto& left_before = *before_view.paragraphs.at(c.left);
        const auto& right_after = *after_view.paragraphs.at(c.fresh);
        if (right_after.style != left_before.style || fixed_text(*was)) continue;
        if (before_view.titles.contains(root_of(before_view, c.left))) continue;
        const std::uint64_t at = page::text::utf16_length(now->text.text);
        if (at > LIMIT) continue;
        const std::uint64_t total = page::text::utf16_length(was->text.text);
        if (total > LIMIT) return refuse("Text exceeds the UTF-16 offset range");
        // A cut at the end is an insertion, unless the new text is one an insertion would not
        // give as it is (a text without a language, say), which only the cut does.
        if (at == total && !right_after.style && model::inserted_text(fresh->text) == fresh->text) {
            continue;
        }
        const auto cut = static_cast<std::uint32_t>(at);
        const auto left_part = was->text.slice(0, cut);
        const auto right_part = was->text.slice(cut, static_cast<std::uint32_t>(total));
        if (!left_part || !right_part || !same_rich(*left_part, now->text) ||
            !same_rich(*right_part, fresh->text)) {
            continue;
        }
        ASSIGN_OR_RETURN(auto link, divides_link(was->text, cut));
        if (link || left_before.lists.size() > 251) continue;
        const auto fresh_id = []() -> std::expected<ExGuid, OpError> {
            auto drawn = page::text::new_id();
            if (!drawn) return refuse("System random source failed");
            return *drawn;
        };
        // A wanted identity the working page already uses would name two objects.
        const auto draw = [&](const ExGuid& wanted) -> std::expected<ExGuid, OpError> {
            if (!holds(working_page.objects, wanted)) return wanted;
            return fresh_id();
        };
        ASSIGN_OR_RETURN(auto right, draw(fresh->id));
        std::vector<ExGuid> lists;
        const std::size_t n = left_before.lists.size();
        for (std::size_t i = 0; i < n; ++i) {
            ASSIGN_OR_RETURN(
                auto list, right_after.lists.size() == n ? draw(right_after.lists[i]) : fresh_id());
            lists.push_back(list);
        }
        RETURN_IF_ERROR(
            emit(PageOp{PageOp::Split{was->id, cut, c.fresh, right, std::move(lists)}}));
        created.insert(c.fresh);
        created.insert(right);
        consumed.insert(c.left);
        // The new paragraph follows the left one, and takes over its indented children.
        for (auto& [key, list] : out.working_children) {
            const auto here = std::ranges::find(list, c.left);
            if (here == list.end()) continue;
            list.insert(here + 1, c.fresh);
            break;
        }
        auto& left_children = out.working_children[c.left];
        out.working_children[c.fresh] = std::exchange(left_children, {});
    }

    // Whether a join gave the right paragraph's children to another.
    bool regrouped = false;
    for (const auto& [key, list] : before_view.children) {
        if (!after_view.children.contains(key) || list.size() < 2) continue;
        if (before_view.titles.contains(root_of(before_view, key))) continue;
        for (std::size_t i = 0; i + 1 < list.size(); ++i) {
            const ExGuid& left = list[i];
            const ExGuid& right = list[i + 1];
            const auto* left_was = text_in(before_view, left);
            const auto* left_now = text_in(after_view, left);
            const auto* right_was = text_in(before_view, right);
            if (left_was == nullptr || left_now == nullptr || right_was == nullptr ||
                after_view.paragraphs.contains(right)) {
                continue;
            }
            const auto childless = [&](const ExGuid& id) {
                const auto found = before_view.children.find(id);
                return found == before_view.children.end() || found->second.empty();
            };
            // A join onto an empty text keeps the right one's text object: the left text was
            // emptied first, and later stages bring the text to its after form. The identity
            // tells it apart from a deletion, so the right text may be empty and hold children.
            const bool onto_emptied = left_now->id == right_was->id;
            if (!childless(left) || (!onto_emptied && (!childless(right) ||
                                                       right_was->text.text.empty())) ||
                fixed_text(*left_was) || fixed_text(*right_was)) {
                continue;
            }
            if (page::text::utf16_length(left_was->text.text) +
                    page::text::utf16_length(right_was->text.text) >
                LIMIT) {
                continue;
            }
            std::vector<PageOp> batch;
            if (!onto_emptied) {
                if (left_was->text.text.empty() || left_now->id != left_was->id) continue;
                auto merged = left_was->text;
                if (!merged.append(right_was->text)) continue;
                if (merged.text != left_now->text.text) {
                    // Typed into after the join (a link put in, say): the text stage restates
                    // the typing. Taken on the second pass only, as it may read a deletion and
                    // retyping as a join.
                    if (!keeps_right(merged.text, left_now->text.text,
                                     page::text::utf16_length(left_was->text.text))) {
                        continue;
                    }
                    if (!typed_after_joins) {
                        typed_after_join_seen = true;
                        continue;
                    }
                } else if (!(merged == left_now->text)) {
                    // The left paragraph given its formatting first, which a join spreads over
                    // the right one's characters as far as they keep no reading order of their
                    // own.
                    const JoinStyles styles{
                        *before_view.paragraphs.at(left), after_view.paragraphs.at(left)->style,
                        *before_view.paragraphs.at(right),
                        after_view.page_model != nullptr ? &after_view.page_model->definitions
                                                         : nullptr};
                    ASSIGN_OR_RETURN(auto formatted, formatted_before_join(*left_was, *right_was,
                                                                           *left_now, styles));
                    if (!formatted) continue;
                    batch = std::move(*formatted);
                }
            }
            if (onto_emptied && !left_was->text.text.empty()) {
                const auto units = page::text::utf16_length(left_was->text.text);
                if (units > LIMIT) continue;
                batch.push_back(PageOp{
                    PageOp::Text{left_was->id, Range{0, static_cast<std::uint32_t>(units)}, ""}});
            }
            batch.push_back(PageOp{PageOp::Join{left_was->id, right_was->id}});
            RETURN_IF_ERROR(emit_all(std::move(batch)));
            out.joined.insert(right);
            regrouped = regrouped || !childless(right);
            std::erase(out.working_children[key], right);
            out.working_children.erase(right);
        }
    }
    // A text identity now held by another paragraph: a join onto an emptied left text (the left
    // takes the right one's text object) of a right paragraph that did not stand beside it. A new
    // one: a cut at the very start joined back, which leaves the left with the new text's
    // identity. Each is sent as those operations, tried on a copy first: one the page model
    // refuses is left to the text stage, which refuses it as before.
    std::map<ExGuid, ExGuid> holder;
    for (const auto& [id, paragraph] : before_view.paragraphs) {
        if (const auto* text = paragraph->content.get_if<page::TextObject>()) {
            holder.emplace(text->id, id);
        }
    }
    for (const auto& [id, paragraph] : after_view.paragraphs) {
        const auto* wanted = paragraph->content.get_if<page::TextObject>();
        if (wanted == nullptr || !before_view.paragraphs.contains(id)) continue;
        if (before_view.titles.contains(root_of(before_view, id))) continue;
        ASSIGN_OR_RETURN(const auto working, working_view(after_view.partial));
        const auto* now = text_in(*working, id);
        if (now == nullptr || now->id == wanted->id || fixed_text(*now)) continue;
        const auto source = holder.find(wanted->id);
        if (source == holder.end()) {
            // An identity the page gives another object would name two.
            if (holds(working_page.objects, wanted->id)) continue;
            // The cut paragraph lives only between the two operations.
            const auto& left = *(working)->paragraphs.at(id);
            std::vector<ExGuid> ids;
            for (std::size_t i = 0; i <= left.lists.size(); ++i) {
                auto drawn = page::text::new_id();
                if (!drawn) return refuse("System random source failed");
                ids.push_back(*drawn);
            }
            const ExGuid cut = ids.back();
            ids.pop_back();
            std::vector<PageOp> batch{
                PageOp{PageOp::Split{now->id, 0, cut, wanted->id, std::move(ids)}},
                PageOp{PageOp::Join{now->id, wanted->id}}};
            if (!model_takes(working_page, batch)) continue;
            RETURN_IF_ERROR(emit_all(std::move(batch)));
            regrouped = true;
            continue;
        }
        const ExGuid right = source->second;
        if (after_view.paragraphs.contains(right) || out.joined.contains(right)) continue;
        const auto* right_now = text_in(*working, right);
        if (right_now == nullptr || fixed_text(*right_now)) continue;
        const auto parent = (working)->parents.find(id);
        if (parent == (working)->parents.end()) continue;
        std::vector<PageOp> batch;
        // The right paragraph is brought to stand after the left one unless it already follows
        // it in its list, as a join takes it.
        const auto at = model::find(working_page.objects, id);
        const auto there = model::find(working_page.objects, right);
        if (!at || !there || !(at->first.list == there->first.list) ||
            there->second < at->second) {
            std::optional<ExGuid> next;
            const auto& siblings = (working)->children.at(parent->second);
            const auto here = std::ranges::find(siblings, id);
            if (here != siblings.end() && here + 1 != siblings.end()) next = *(here + 1);
            batch.push_back(PageOp{PageOp::Move{right, parent->second, next}});
        }
        if (!now->text.text.empty()) {
            const auto units = page::text::utf16_length(now->text.text);
            if (units > LIMIT) continue;
            batch.push_back(
                PageOp{PageOp::Text{now->id, Range{0, static_cast<std::uint32_t>(units)}, ""}});
        }
        batch.push_back(PageOp{PageOp::Join{now->id, right_now->id}});
        if (!model_takes(working_page, batch)) continue;
        RETURN_IF_ERROR(emit_all(std::move(batch)));
        out.joined.insert(right);
        regrouped = true;
    }
    if (regrouped) {
        ASSIGN_OR_RETURN(const auto working, working_view(after_view.partial));
        out.working_children = (working)->children;
    }
    return out;
}

}  // namespace onestore::op::lower
