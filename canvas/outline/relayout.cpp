// Incremental relayout and commit. After an edit only the top-level paragraphs it touches are laid
// out again: the outline walk itself restarts from the block before them, with a paragraph shaper
// that hands back a clone of every unchanged paragraph layout, and widens the range where the
// edit reaches beyond it (a collapse, list numbers that follow). The blocks below only move; what
// moves and the outline's new measures are worked out here and written by `commit`, the one step
// that changes a layout.
//
// Invariants that make a relayout and commit equal a full layout of the edited outline:
//   1. A block records the walk's whole state after it (running y, pending space, the number at
//      its level, the spacing and height hidden blocks repeat), so a walk restarted from it goes
//      on as the full walk would.
//   2. A reused layout is one the shaper would make again: same paragraph, same width for its
//      text and markers, same number; the clone gets the origin shaping gives it.
//   3. Blocks below move by the same arithmetic the walk places them with (shared code), and
//      only while the running state differs from the one they were laid out after.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "base/result/try.hpp"
#include "canvas/outline/measure.hpp"
#include "canvas/outline/outline.hpp"
#include "canvas/outline/walk.hpp"

namespace canvas::outline {

namespace {

using Kind = layout::LayoutError::Kind;
using onestore::page::PageParagraph;

constexpr float NO_EDGE = -std::numeric_limits<float>::infinity();

// A flat map by id: collected, then sorted once.
template <class V>
using ById = std::vector<std::pair<ExGuid, V>>;

// Sorts by id and drops every id met more than once: a repeated id cannot tell whose layout is
// whose, so such paragraphs are shaped again.
template <class V>
void seal(ById<V>& map) {
    std::stable_sort(map.begin(), map.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t kept = 0;
    for (std::size_t i = 0; i < map.size();) {
        std::size_t j = i + 1;
        while (j < map.size() && map[j].first == map[i].first) ++j;
        if (j == i + 1) map[kept++] = std::move(map[i]);
        i = j;
    }
    map.resize(kept);
}

template <class V>
const V* find(const ById<V>& map, const ExGuid& id) {
    const auto at =
        std::lower_bound(map.begin(), map.end(), id,
                         [](const auto& entry, const ExGuid& key) { return entry.first < key; });
    return at != map.end() && at->first == id ? &at->second : nullptr;
}

// Every paragraph of `p`, `p` first, then the paragraphs of its table's cells at any depth.
template <class Visit>
void descend(const PageParagraph& p, Visit&& visit) {
    visit(p);
    if (const auto* table = p.content.table())
        for (const auto& row : table->rows)
            for (const auto& cell : row.cells)
                for (const auto& inner : cell.paragraphs) descend(inner, visit);
}

// Where blocks `start` to `end` begin and end in the layout's three lists.
struct Share {
    std::size_t paragraphs = 0, paragraphs_end = 0;
    std::size_t tables = 0, tables_end = 0;
    std::size_t objects = 0, objects_end = 0;
};

Share share_of(const OutlineLayout& layout, std::size_t start, std::size_t end) {
    const auto& blocks = layout.blocks;
    const auto at = [&](std::size_t i, Share& out, bool first) {
        const bool past = i >= blocks.size();
        (first ? out.paragraphs : out.paragraphs_end) =
            past ? layout.paragraphs.size() : blocks[i].first_paragraph;
        (first ? out.tables : out.tables_end) = past ? layout.tables.size() : blocks[i].first_table;
        (first ? out.objects : out.objects_end) =
            past ? layout.objects.size() : blocks[i].first_object;
    };
    Share out;
    at(start, out, true);
    at(end, out, false);
    // An end before its start holds nothing.
    out.paragraphs_end = std::max(out.paragraphs, out.paragraphs_end);
    out.tables_end = std::max(out.tables, out.tables_end);
    out.objects_end = std::max(out.objects, out.objects_end);
    quillmere_invariant(out.paragraphs_end <= layout.paragraphs.size() &&
                            out.tables_end <= layout.tables.size() &&
                            out.objects_end <= layout.objects.size(),
                        "block indices lie within the layout");
    return out;
}

bool hides_children(const Block& block, const PageParagraph& p) {
    return !block.visible || p.collapsed;
}

bool same_number(const std::optional<ListNumber>& a, const std::optional<ListNumber>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    const std::string_view fa = a->format ? std::string_view(*a->format) : std::string_view();
    const std::string_view fb = b->format ? std::string_view(*b->format) : std::string_view();
    return fa == fb && a->value == b->value && a->restarted == b->restarted;
}

// The value a paragraph with `number` shows after `context`.
std::uint32_t shown_value(const ListNumber& number, const ListNumber* context) {
    if (number.restarted) return number.value;
    return next(context, number.format ? std::string_view(*number.format) : std::string_view());
}

// Old text paragraphs of the range with their old layouts.
using ReuseIndex = ById<std::pair<const PageParagraph*, const ParagraphLayout*>>;

// The reuse rule: the paragraph shaper of every walk of a relayout, cells included.
struct Reuse {
    const ReuseIndex& index;
    const ShapeParagraph& fallback;
    const document::DocumentEdit* pending;

    [[nodiscard]] std::expected<ParagraphLayout, layout::LayoutError> shape(
        const PageParagraph& p, const ListNumber* context, float width,
        std::span<const float> indents) {
        ASSIGN_OR_RETURN(const auto x, level_indent(p.level, indents, width, true));
        if (const auto* old = find(index, p.id);
            old != nullptr && *old->first == p && reusable(*old->second, context, width, x)) {
            ParagraphLayout out = old->second->clone();
            out.reset_origin(x);
            // The cell the old layout stood in had adopted it; shaping gives the own parent.
            out.parent = p.parent;
            return out;
        }
        return fallback(p, context, width, indents);
    }
    const document::DocumentEdit* edit() const { return pending; }

    static bool reusable(const ParagraphLayout& old, const ListNumber* context, float width,
                         float x) {
        if (old.number && shown_value(*old.number, context) != old.number->value) return false;
        if (old.text_layout.layout == nullptr || old.text_layout.layout->width() != width - x)
            return false;
        for (const auto& marker : old.markers)
            if (marker.layout.layout == nullptr || marker.layout.layout->width() != width)
                return false;
        return true;
    }
};

static_assert(Strategy<Reuse>);

// The walk's state before top-level paragraph `s`, rebuilt from the blocks before it.
WalkState state_before(const OutlineLayout& layout, std::span<const PageParagraph> paragraphs,
                       std::size_t s) {
    WalkState state;
    if (s == 0) return state;
    const Block& last = layout.blocks[s - 1];
    state.y = last.bottom;
    state.pending_space = last.pending_space;
    state.space_before = last.space_before;
    state.space_after = last.space_after;
    state.height = last.height;
    // The number stack holds the latest paragraph of each level below every later one.
    std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
    for (std::size_t j = s; j-- > 0;) {
        const std::uint32_t level = paragraphs[j].level;
        if (level >= lowest) continue;
        lowest = level;
        state.numbers.emplace_back(level, layout.blocks[j].number);
        if (level < 2) break;
    }
    std::reverse(state.numbers.begin(), state.numbers.end());
    return state;
}

// Where a block's share of the lists ends: the next block's start, or the lists' ends.
Share block_share(const OutlineLayout& layout, std::size_t u) {
    return share_of(layout, u, u + 1);
}

bool state_differs(double y, const std::optional<float>& p, const std::array<float, 3>& last,
                   double y_old, const std::optional<float>& p_old,
                   const std::array<float, 3>& last_old) {
    return y != y_old || p != p_old || last != last_old;
}

std::array<float, 3> repeated(const Block& block) {
    return {block.space_before, block.space_after, block.height};
}

}  // namespace

std::expected<Relayout, layout::LayoutError> OutlineLayout::relayout_with(
    std::span<const PageParagraph> source, const document::DocumentEdit& edit, std::size_t start,
    std::size_t end, std::span<const float> indents, float at_width, bool width_set_by_user,
    const ShapeParagraph& fallback) const {
    const std::size_t len = source.size();
    quillmere_invariant(start <= end && end <= len,
                        "the relaid-out range lies within the paragraphs");
    quillmere_invariant(blocks.size() == len, "a layout has one block per top-level paragraph");
    const bool top_level = !edit.container.has_value();
    quillmere_invariant(
        !top_level || (start <= edit.start && edit.start <= edit.end && edit.end <= end),
        "a top-level edit lies within the relaid-out range");

    // Swaps of a table outside the range change it too: then everything is laid out again.
    std::size_t s = start;
    std::size_t e = end;
    if (!edit.column_swaps.empty()) {
        std::size_t named = 0;
        for (std::size_t i = start; i < end; ++i)
            descend(source[i], [&](const PageParagraph& p) {
                if (const auto* table = p.content.table();
                    table != nullptr && edit.column_swaps.contains(table->id))
                    ++named;
            });
        if (named != edit.column_swaps.size()) {
            s = 0;
            e = len;
        }
    }

    const std::size_t added = top_level ? edit.paragraphs.size() : 0;
    const std::size_t removed = top_level ? edit.end - edit.start : 0;
    for (;;) {
        const Share old = share_of(*this, s, e);

        // Reuse index: old text paragraphs of the range, at any depth, with their layouts.
        ById<const PageParagraph*> texts;
        for (std::size_t i = s; i < e; ++i)
            descend(source[i], [&](const PageParagraph& p) {
                if (p.content.get_if<onestore::page::TextObject>() != nullptr)
                    texts.emplace_back(p.id, &p);
            });
        seal(texts);
        ReuseIndex index;
        for (std::size_t k = old.paragraphs; k < old.paragraphs_end; ++k) {
            const ParagraphLayout& laid = paragraphs[k];
            if (const auto* text = find(texts, laid.id))
                index.emplace_back(laid.id, std::make_pair(*text, &laid));
        }
        seal(index);

        // The range's paragraphs after the edit.
        const std::size_t n = (e - s) + added - removed;
        std::vector<const PageParagraph*> range;
        range.reserve(n);
        for (std::size_t i = s; i < s + n; ++i) {
            if (!top_level || i < edit.start)
                range.push_back(&source[i]);
            else if (i < edit.start + added)
                range.push_back(&edit.paragraphs[i - edit.start]);
            else
                range.push_back(&source[i - added + removed]);
        }
        std::vector<ExGuid> ids;
        ids.reserve(n);
        for (const auto* p : range) ids.push_back(p->id);
        std::sort(ids.begin(), ids.end());

        // Parents before the range that hide their children hide them in the range too.
        std::set<ExGuid> hidden;
        std::vector<ExGuid> looked;
        for (const auto* p : range) {
            if (!p->parent || std::binary_search(ids.begin(), ids.end(), *p->parent)) continue;
            if (std::find(looked.begin(), looked.end(), *p->parent) != looked.end()) continue;
            looked.push_back(*p->parent);
            for (std::size_t j = s; j-- > 0;) {
                if (source[j].id != *p->parent) continue;
                if (hides_children(blocks[j], source[j])) hidden.insert(source[j].id);
                break;
            }
        }

        if (!std::isfinite(at_width) || !(at_width > 0))
            return std::unexpected(layout::LayoutError{Kind::InvalidWidth});

        WalkState state = state_before(*this, source, s);
        state.hidden = std::move(hidden);
        Reuse reuse{index, fallback, &edit};
        ASSIGN_OR_RETURN(auto part, walk_on(range, indents, at_width, shaper_of(reuse),
                                            pending_edit(reuse), state));

        if (e < len) {
            // A paragraph that now hides its children, or no longer does (gone counts as no
            // longer), changes what shows below the range.
            ById<bool> now;
            now.reserve(n);
            for (std::size_t i = 0; i < n; ++i)
                now.emplace_back(range[i]->id, hides_children(part.blocks[i], *range[i]));
            seal(now);
            bool changed = false;
            for (std::size_t j = s; j < e && !changed; ++j) {
                const bool* after = find(now, source[j].id);
                changed = (after != nullptr && *after) != hides_children(blocks[j], source[j]);
            }
            if (changed) {
                s = 0;
                e = len;
                continue;
            }

            // List numbers below the range: go on with the walk's number stack over the old
            // paragraphs until a level-1 paragraph past every changed one.
            auto numbers = state.numbers;
            std::size_t candidate = e;
            for (std::size_t i = e; i < len; ++i) {
                const std::uint32_t level = source[i].level;
                while (!numbers.empty() && numbers.back().first > level) numbers.pop_back();
                std::optional<ListNumber> context;
                if (!numbers.empty() && numbers.back().first == level) {
                    context = std::move(numbers.back().second);
                    numbers.pop_back();
                }
                const Block& block = blocks[i];
                // What a numbered paragraph hands on, predicted so that a run of renumbered
                // siblings is found in one scan; every other paragraph hands on its context.
                std::optional<ListNumber> own;
                bool differs = false;
                const auto* text = source[i].content.get_if<onestore::page::TextObject>();
                if (block.visible && text != nullptr) {
                    const auto& number = paragraphs[block.first_paragraph].number;
                    if (number) {
                        const std::uint32_t value =
                            shown_value(*number, context ? &*context : nullptr);
                        differs = value != number->value;
                        if (!(text->text.text.empty() && context))
                            own = ListNumber{number->format, value, number->restarted};
                    }
                }
                const std::optional<ListNumber>& pushed = own ? own : context;
                if (differs || !same_number(pushed, block.number)) candidate = i + 1;
                numbers.emplace_back(level, pushed);
                if (level < 2 && i >= candidate) break;
            }
            if (candidate > e) {
                e = candidate;
                continue;
            }
        }

        // Blocks below move while the running state differs from the one they followed.
        Relayout out;
        double y = state.y;
        std::optional<float> pending = state.pending_space;
        std::array<float, 3> last = {state.space_before, state.space_after, state.height};
        double y_old = -0.0;
        std::optional<float> pending_old;
        std::array<float, 3> last_old = {0, 0, 0};
        if (e > 0) {
            y_old = blocks[e - 1].bottom;
            pending_old = blocks[e - 1].pending_space;
            last_old = repeated(blocks[e - 1]);
        }
        std::size_t u = e;
        for (; u < len && state_differs(y, pending, last, y_old, pending_old, last_old); ++u) {
            const Block& block = blocks[u];
            y_old = block.bottom;
            pending_old = block.pending_space;
            last_old = repeated(block);
            float top = 0;
            if (block.visible) {
                if (pending) y += std::max(*pending, block.space_before);
                top = static_cast<float>(y);
                const Share own = block_share(*this, u);
                const bool object = own.tables == own.tables_end && own.objects < own.objects_end;
                y += object ? object_advance(objects[own.objects], y, block.height) : block.height;
                if (!std::isfinite(static_cast<float>(y)))
                    return std::unexpected(layout::LayoutError{Kind::InvalidSpacing});
                pending = block.space_after;
                last = repeated(block);
            }
            out.moved.push_back(BlockMove{top, y, pending});
        }
        out.height = u == len ? static_cast<float>(y) : height;

        // Measures: the largest right edges, recounted over every block only when the replaced
        // blocks held the largest and the new ones are narrower.
        const auto widest = [&](float floor, float old_value, float Block::*edge) {
            float replaced = NO_EDGE;
            for (std::size_t j = s; j < e; ++j) replaced = larger(replaced, blocks[j].*edge);
            float fresh = NO_EDGE;
            for (const auto& block : part.blocks) fresh = larger(fresh, block.*edge);
            if (fresh >= replaced || old_value > replaced) return larger(old_value, fresh);
            float all = floor;
            for (std::size_t j = 0; j < s; ++j) all = larger(all, blocks[j].*edge);
            all = larger(all, fresh);
            for (std::size_t j = e; j < len; ++j) all = larger(all, blocks[j].*edge);
            return all;
        };
        out.content_width = widest(MIN_OUTLINE_WIDTH, content_width, &Block::right);
        out.text_right = widest(NO_EDGE, text_right, &Block::text_right);
        const std::span<const TableLayout> all_tables = tables;
        const float tabled = larger(
            larger(table_width(all_tables.subspan(0, old.tables)), table_width(part.tables)),
            table_width(all_tables.subspan(old.tables_end)));
        out.width = larger(width_set_by_user ? at_width : out.content_width, tabled);

        out.layout = std::move(part);
        out.start = s;
        out.end = e;
        return out;
    }
}

void OutlineLayout::commit(Relayout relayout) {
    quillmere_invariant(relayout.start <= relayout.end && relayout.end <= blocks.size(),
                        "a relayout replaces blocks of its layout");
    const Share old = share_of(*this, relayout.start, relayout.end);
    OutlineLayout& part = relayout.layout;

    for (auto& table : part.tables)
        for (auto& cell : table.cells) {
            cell.first_paragraph += old.paragraphs;
            cell.end_paragraph += old.paragraphs;
        }
    for (auto& block : part.blocks) {
        block.first_paragraph += old.paragraphs;
        block.first_table += old.tables;
        block.first_object += old.objects;
    }
    const std::size_t new_paragraphs = part.paragraphs.size();
    const std::size_t new_tables = part.tables.size();
    const std::size_t new_objects = part.objects.size();
    const std::size_t new_blocks = part.blocks.size();
    // Differences as sizes: unsigned arithmetic wraps back to the right index.
    const std::size_t dp = new_paragraphs - (old.paragraphs_end - old.paragraphs);
    const std::size_t dt = new_tables - (old.tables_end - old.tables);
    const std::size_t d_o = new_objects - (old.objects_end - old.objects);

    const auto splice = [](auto& into, std::size_t from, std::size_t to, auto&& with) {
        const std::size_t kept = std::min(to - from, with.size());
        std::move(with.begin(), with.begin() + static_cast<std::ptrdiff_t>(kept),
                  into.begin() + static_cast<std::ptrdiff_t>(from));
        const auto at = into.begin() + static_cast<std::ptrdiff_t>(from + kept);
        if (kept < with.size())
            into.insert(at,
                        std::make_move_iterator(with.begin() + static_cast<std::ptrdiff_t>(kept)),
                        std::make_move_iterator(with.end()));
        else
            into.erase(at, into.begin() + static_cast<std::ptrdiff_t>(to));
    };
    splice(paragraphs, old.paragraphs, old.paragraphs_end, part.paragraphs);
    splice(tables, old.tables, old.tables_end, part.tables);
    splice(objects, old.objects, old.objects_end, part.objects);
    splice(blocks, relayout.start, relayout.end, part.blocks);

    const std::size_t after = relayout.start + new_blocks;
    if (dp != 0 || dt != 0 || d_o != 0) {
        for (std::size_t u = after; u < blocks.size(); ++u) {
            blocks[u].first_paragraph += dp;
            blocks[u].first_table += dt;
            blocks[u].first_object += d_o;
        }
        if (dp != 0)
            for (std::size_t t = old.tables + new_tables; t < tables.size(); ++t)
                for (auto& cell : tables[t].cells) {
                    cell.first_paragraph += dp;
                    cell.end_paragraph += dp;
                }
    }

    std::size_t u = after;
    for (const auto& move : relayout.moved) {
        quillmere_invariant(u < blocks.size(), "moved blocks lie within the layout");
        Block& block = blocks[u];
        block.bottom = move.bottom;
        block.pending_space = move.pending_space;
        if (!block.visible) {
            // A hidden block repeats the last laid-out block, which may have changed.
            const Block before = u > 0 ? blocks[u - 1] : Block{};
            block.space_before = before.space_before;
            block.space_after = before.space_after;
            block.height = before.height;
            ++u;
            continue;
        }
        const Share own = block_share(*this, u);
        if (own.tables < own.tables_end) {
            std::size_t rank = 0;
            verticals(
                std::span(paragraphs).subspan(own.paragraphs, own.paragraphs_end - own.paragraphs),
                std::span(tables).subspan(own.tables, own.tables_end - own.tables),
                std::span(objects).subspan(own.objects, own.objects_end - own.objects),
                [&](float& v) {
                    quillmere_invariant(rank < block.relative_verticals.size(),
                                        "a table block records its verticals");
                    v = move.top + block.relative_verticals[rank++];
                });
            quillmere_invariant(rank == block.relative_verticals.size(),
                                "a table block records its verticals");
        } else if (own.objects < own.objects_end) {
            place_object(objects[own.objects], move.top, block.height);
        } else {
            quillmere_invariant(own.paragraphs < own.paragraphs_end,
                                "a text block has its paragraph");
            paragraphs[own.paragraphs].origin[1] = move.top;
        }
        ++u;
    }

    width = relayout.width;
    height = relayout.height;
    content_width = relayout.content_width;
    text_right = relayout.text_right;
    place_tags();
}

}  // namespace canvas::outline
