/*
 * Reads the tree of split panes from JSON, writes it back and prunes it. read_tree looks at the
 * tag and passes on to read_pane or read_split, and read_split comes back to read_tree for each
 * child, so nesting is followed by recursion. lenient is the way in for a settings file and turns
 * a value that is no tree into none. Neither reading nor keep sees to the focus, so focus_one is
 * what leaves exactly one leaf focused afterwards.
 */
#include "quillmere/settings/panes.hpp"

#include <array>

#include "base/result/try.hpp"
#include "onestore/json/read.hpp"

namespace quillmere::settings {

namespace json = onestore::json;

namespace {

// The position in this array is the `field` number read_pane is given: 0 is the place, 1 the
// focus.
constexpr std::array PANE_FIELDS = {
    json::Field{"place", json::Presence::Required},
    json::Field{"focused", json::Presence::Defaulted},
};
constexpr json::Record PANE{"Pane", PANE_FIELDS};

constexpr std::array SPLIT_FIELDS = {
    json::Field{"down", json::Presence::Required},
    json::Field{"ratio", json::Presence::Required},
    json::Field{"a", json::Presence::Required},
    json::Field{"b", json::Presence::Required},
};
constexpr json::Record SPLIT{"Split", SPLIT_FIELDS};

using Read = std::expected<Panes, json::Error>;

[[nodiscard]] Read read_tree(json::Reader& in);

// Objects only: the array form of records is not a tree.
[[nodiscard]] std::expected<void, json::Error> object_here(json::Reader& in,
                                                           std::string_view expected) {
    if (in.peek() != '{') return std::unexpected(in.invalid_type(expected));
    return {};
}

[[nodiscard]] Read read_pane(json::Reader& in) {
    RETURN_IF_ERROR(object_here(in, "a pane"));
    Panes::Pane pane;
    auto done = json::read_record(
        in, PANE, [&](std::size_t field, json::Reader& value) -> std::expected<void, json::Error> {
            if (field == 0) {
                if (auto object = object_here(value, "a place"); !object) return object;
                ASSIGN_OR_RETURN(auto place, navigation::read_place(value));
                pane.place = std::move(place);
                return {};
            }
            ASSIGN_OR_RETURN(auto focused, json::read_bool(value));
            pane.focused = focused;
            return {};
        });
    if (!done) return std::unexpected(done.error());
    return Panes{std::move(pane)};
}

[[nodiscard]] Read read_split(json::Reader& in) {
    RETURN_IF_ERROR(object_here(in, "a split"));
    bool down = false;
    float ratio = 0;
    std::optional<Panes> a, b;
    auto done = json::read_record(
        in, SPLIT, [&](std::size_t field, json::Reader& value) -> std::expected<void, json::Error> {
            switch (field) {
                case 0: {
                    ASSIGN_OR_RETURN(auto read, json::read_bool(value));
                    down = read;
                    return {};
                }
                case 1: {
                    ASSIGN_OR_RETURN(auto read, json::read_f32(value));
                    ratio = read;
                    return {};
                }
                default: {
                    ASSIGN_OR_RETURN(auto read, read_tree(value));
                    (field == 2 ? a : b) = std::move(read);
                    return {};
                }
            }
        });
    if (!done) return std::unexpected(done.error());
    // Both children are set here because SPLIT marks them Required; a Defaulted child could leave
    // an empty optional to dereference.
    return Panes{Panes::Split(down, ratio, std::move(*a), std::move(*b))};
}

[[nodiscard]] Read read_tree(json::Reader& in) {
    RETURN_IF_ERROR(object_here(in, "a pane tree"));
    RETURN_IF_ERROR(in.open('{', "a pane tree"));
    ASSIGN_OR_RETURN(auto key, in.key());
    if (!key) return std::unexpected(in.at_last(json::Error::check("An empty pane tree")));
    const bool pane = *key == "pane";
    if (!pane && *key != "split") {
        return std::unexpected(
            in.at_last(json::Error::unknown_variant(*key, "`pane` or `split`")));
    }
    RETURN_IF_ERROR(in.colon());
    Read tree = pane ? read_pane(in) : read_split(in);
    if (!tree) return tree;
    // Takes the end of the tag's outer object; read_pane and read_split took only the inner one.
    RETURN_IF_ERROR(in.close_variant());
    return tree;
}

// `any` says whether a leaf was focused before the pass, and `taken` is shared by the whole walk.
// With leaves off, on, on, the first stays off, the second sets `taken` and the third is cleared;
// with all off, the first is switched on and the others stay off.
void focus_pass(Panes& tree, bool any, bool& taken) {
    if (auto* pane = std::get_if<Panes::Pane>(&tree.node)) {
        if (taken) {
            pane->focused = false;
        } else if (!pane->focused && !any) {
            pane->focused = true;
        }
        if (pane->focused) taken = true;
        return;
    }
    auto& split = std::get<Panes::Split>(tree.node);
    focus_pass(*split.a, any, taken);
    focus_pass(*split.b, any, taken);
}

}  // namespace

Panes::Split::Split(bool down_, float ratio_, Panes a_, Panes b_)
    : down(down_),
      ratio(ratio_),
      a(std::make_unique<Panes>(std::move(a_))),
      b(std::make_unique<Panes>(std::move(b_))) {}

// Copies the whole subtree. A child can be null in a default-made or moved-from split, and stays
// null in the copy.
Panes::Split::Split(const Split& other)
    : down(other.down),
      ratio(other.ratio),
      a(other.a ? std::make_unique<Panes>(*other.a) : nullptr),
      b(other.b ? std::make_unique<Panes>(*other.b) : nullptr) {}

Panes::Split& Panes::Split::operator=(const Split& other) {
    // The temporary selects the move assignment. It is complete before the old children go, so
    // `other` may lie inside this split's own subtree.
    if (this != &other) *this = Split(other);
    return *this;
}

bool operator==(const Panes::Split& x, const Panes::Split& y) {
    // Compares the trees behind the pointers, where a defaulted comparison would compare
    // addresses; two null children are equal.
    const auto same = [](const std::unique_ptr<Panes>& p, const std::unique_ptr<Panes>& q) {
        return p && q ? *p == *q : !p && !q;
    };
    return x.down == y.down && x.ratio == y.ratio && same(x.a, y.a) && same(x.b, y.b);
}

std::optional<Panes> Panes::keep(Panes tree,
                                 const std::function<bool(const navigation::Place&)>& keep) {
    if (auto* pane = std::get_if<Pane>(&tree.node)) {
        if (keep(pane->place)) return tree;
        return std::nullopt;
    }
    auto& split = std::get<Split>(tree.node);
    std::optional<Panes> a = Panes::keep(std::move(*split.a), keep);
    std::optional<Panes> b = Panes::keep(std::move(*split.b), keep);
    // With x and y in an inner split and z beside it, dropping x turns the inner split into just
    // y, and the outer one keeps its own direction and ratio over y and z.
    if (a && b) return Panes{Split(split.down, split.ratio, std::move(*a), std::move(*b))};
    if (a) return a;
    return b;
}

void Panes::focus_one() {
    // Asked before the walk, since at the first leaf it is not yet known whether a later one is
    // focused.
    const bool any = focused() != nullptr;
    bool taken = false;
    focus_pass(*this, any, taken);
}

const Panes::Pane* Panes::focused() const {
    if (const auto* pane = std::get_if<Pane>(&node)) return pane->focused ? pane : nullptr;
    const auto& split = std::get<Split>(node);
    if (const Pane* found = split.a->focused()) return found;
    return split.b->focused();
}

std::expected<std::optional<Panes>, json::Error> lenient(json::Reader& in) {
    // Called for its effect on the position, its result being unused; `begin` is taken after it so
    // that the span starts at the value.
    in.peek();
    const std::size_t begin = in.offset();
    const int depth = in.depth();
    // Any well-formed value passes; only now is it read as a tree, from the same bytes.
    RETURN_IF_ERROR(json::read_value(in));
    json::Reader again = in.held(begin, in.offset(), depth);
    auto tree = read_tree(again);
    // `in` already stands past the value, so the settings around it read on.
    if (!tree) return std::optional<Panes>{};
    return std::optional<Panes>{std::move(*tree)};
}

void write_panes(json::Writer& out, const Panes& tree) {
    out.begin_object();
    if (const auto* pane = std::get_if<Panes::Pane>(&tree.node)) {
        out.key("pane");
        out.begin_object();
        out.key("place");
        navigation::write_place(out, pane->place);
        if (pane->focused) {
            out.key("focused");
            out.boolean(true);
        }
        out.end_object();
    } else {
        const auto& split = std::get<Panes::Split>(tree.node);
        out.key("split");
        out.begin_object();
        out.key("down");
        out.boolean(split.down);
        out.key("ratio");
        out.f32(split.ratio);
        out.key("a");
        // Needs both children: a default-made split has none and cannot be written.
        write_panes(out, *split.a);
        out.key("b");
        write_panes(out, *split.b);
        out.end_object();
    }
    out.end_object();
}

}  // namespace quillmere::settings
