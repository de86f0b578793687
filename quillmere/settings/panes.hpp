#pragma once

// The split panes as the settings keep them: a tree whose leaves are places and whose inner nodes
// split their room in two. Its JSON form is externally tagged: {"pane": {"place": ...,
// "focused": true}} (focused written only when set) or {"split": {"down": ..., "ratio": ...,
// "a": tree, "b": tree}}. A split always has its two children.

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "onestore/json/reader.hpp"
#include "onestore/json/writer.hpp"
#include "quillmere/navigation/place.hpp"

namespace quillmere::settings {

struct Panes {
    struct Pane {
        navigation::Place place;
        bool focused = false;
        friend bool operator==(const Pane&, const Pane&) = default;
    };
    // "a" above "b" when `down`, else "a" left of "b"; `ratio` is a's share of the length.
    struct Split {
        bool down = false;
        float ratio = 0.5f;
        std::unique_ptr<Panes> a;
        std::unique_ptr<Panes> b;

        Split() = default;
        Split(bool down_, float ratio_, Panes a_, Panes b_);
        Split(const Split& other);
        Split& operator=(const Split& other);
        Split(Split&&) noexcept = default;
        Split& operator=(Split&&) noexcept = default;
        friend bool operator==(const Split& x, const Split& y);
    };

    std::variant<Pane, Split> node;

    // The tree without the leaves whose place fails `keep`: a split that loses one child becomes
    // the other; none when every leaf fails.
    static std::optional<Panes> keep(Panes tree,
                                     const std::function<bool(const navigation::Place&)>& keep);
    // Leaves exactly one leaf focused: the first focused one in depth-first order ("a" before
    // "b"), or the leftmost when none was.
    void focus_one();
    // The first focused leaf in depth-first order.
    const Pane* focused() const;

    friend bool operator==(const Panes&, const Panes&) = default;
};

// The "panes" value of a settings file: any well-formed value is taken (a syntax error is the
// file's); one that is not a tree, null included, gives none, with no message.
[[nodiscard]] std::expected<std::optional<Panes>, onestore::json::Error> lenient(
    onestore::json::Reader& in);
void write_panes(onestore::json::Writer& out, const Panes& tree);

}  // namespace quillmere::settings
