/*
 * Turns a window's accessibility trees into indented text. window_forest gathers the toolkit's
 * tree and, if there is one, the page's tree into a Forest that owns both. dump_text indexes their
 * nodes by tree and id, settles which node has the focus, then walks depth first from the main
 * root with a stack of its own, crossing into a hosted tree where a node names one. write_dump
 * builds that text and puts it in a file.
 */
#include "quillmere/access/dump.hpp"

#include <span>
#include <unordered_map>
#include <unordered_set>

#include "base/os/file.hpp"
#include "base/unicode/unicode.hpp"
#include "quillmere/access/update.hpp"
#include "ui/access/access.hpp"

namespace quillmere::access {

namespace {

using ui::access::Node;
using ui::access::Role;
using ui::access::TreeUpdate;

// A node of one of the trees: 0 is the main tree, others are the hosted trees' places + 1.
struct Where {
    std::size_t tree = 0;
    std::uint64_t id = 0;
    friend bool operator==(const Where&, const Where&) = default;
};

// The same id can occur in several trees, so the tree's place is mixed in: node 0 of tree 1 hashes
// differently from node 0 of the main tree, whose ids keep their plain hash.
struct WhereHash {
    std::size_t operator()(const Where& w) const {
        return std::hash<std::uint64_t>{}(w.id) ^ (w.tree * 0x9E3779B97F4A7C15ull);
    }
};

// The adapter presents these through their children alone.
bool passed_through(Role role) {
    return role == Role::GenericContainer || role == Role::TextRun;
}

void flag(std::string& out, std::string_view word) {
    out += " [";
    out += word;
    out += ']';
}

void line(std::string& out, const Node& node, std::size_t depth, bool focused) {
    out.append(depth * 2, ' ');
    out += ui::access::role_name(node.role);
    const auto piece = [&](std::string_view before, const std::optional<std::string>& text) {
        if (!text) return;
        out += before;
        base::unicode::append_quoted(out, *text);
    };
    piece(" ", node.label);
    piece(" = ", node.value);
    piece(" keys ", node.shortcut);
    piece(" -- ", node.description);
    // A toggle that is off gives [toggled] alone and one that is on gives [toggled] [on]; a node
    // that cannot be toggled has no value here and gives neither.
    if (node.toggled) {
        flag(out, "toggled");
        if (*node.toggled) flag(out, "on");
    }
    if (node.expanded.value_or(false)) flag(out, "expanded");
    if (node.selected.value_or(false)) flag(out, "selected");
    if (node.disabled) flag(out, "disabled");
    if (focused) flag(out, "focused");
    out += '\n';
}

// An update may carry no tree record; the walk then starts at node 0.
std::uint64_t root_of(const TreeUpdate& tree) {
    return tree.tree ? tree.tree->root.value : 0;
}

}  // namespace

Forest window_forest(const ui::Ui& toolkit, std::string_view title, double scale, ui::Id page_area,
                     std::optional<TreeUpdate> page) {
    Forest forest{toolkit.accessibility_tree(title, scale), {}};
    if (page) {
        // The key has to equal the subtree number in the hosting node, or dump_text does not find
        // the tree.
        forest.hosted.emplace_back(PAGE_SUBTREE, std::move(*page));
    } else if (forest.main.focus == page_area) {
        forest.main.focus = ui::Id{0};
    }
    return forest;
}

std::string dump_text(const Forest& forest) {
    std::vector<const TreeUpdate*> trees{&forest.main};
    std::unordered_map<std::uint64_t, std::size_t> hosted;
    for (const auto& [id, tree] : forest.hosted) {
        // The size is read before the push, so the first hosted tree gets place 1.
        hosted.emplace(id, trees.size());
        trees.push_back(&tree);
    }
    std::unordered_map<Where, const Node*, WhereHash> nodes;
    for (std::size_t t = 0; t < trees.size(); ++t) {
        for (const auto& [id, node] : trees[t]->nodes) nodes.emplace(Where{t, id.value}, &node);
    }
    // A node naming a tree the forest does not hold counts as hosting nothing; its own children
    // are still walked.
    const auto hosted_tree = [&](const Node& node) -> std::optional<std::size_t> {
        if (!node.subtree) return std::nullopt;
        const auto found = hosted.find(*node.subtree);
        if (found == hosted.end()) return std::nullopt;
        return found->second;
    };

    // The focus is followed one level down. If the main focus hosts tree 1 and that tree's focus
    // is node 7, the focus becomes {1, 7} and the host's own line goes without the flag.
    Where focus{0, forest.main.focus.value};
    if (const auto node = nodes.find(focus); node != nodes.end()) {
        if (const auto inner = hosted_tree(*node->second)) {
            focus = Where{*inner, trees[*inner]->focus.value};
        }
    }

    std::string out;
    std::vector<std::pair<Where, std::size_t>> pending{{Where{0, root_of(forest.main)}, 0}};
    std::unordered_set<Where, WhereHash> shown;
    while (!pending.empty()) {
        const auto [at, depth] = pending.back();
        pending.pop_back();
        const auto found = nodes.find(at);
        // A node listed twice is written once, which also ends a cycle.
        if (found == nodes.end() || !shown.insert(at).second) continue;
        const Node& node = *found->second;
        const bool focused = at == focus;
        const bool written = focused || !passed_through(node.role);
        if (written) line(out, node, depth, focused);
        // A node left out passes its own depth on: under a container at depth 2 the children also
        // stand at 2, under a button at depth 2 they stand at 3.
        const std::size_t below = written ? depth + 1 : depth;
        // Pushed last to first, so the first child comes off first; a hosted tree follows them.
        if (const auto inner = hosted_tree(node)) {
            pending.emplace_back(Where{*inner, root_of(*trees[*inner])}, below);
        }
        for (auto child = node.children.rbegin(); child != node.children.rend(); ++child) {
            pending.emplace_back(Where{at.tree, child->value}, below);
        }
    }
    return out;
}

std::expected<void, Error> write_dump(const std::filesystem::path& path, const Forest& forest) {
    const std::string text = dump_text(forest);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    if (auto written = base::os::replace_file(path, std::span(bytes, text.size())); !written) {
        return std::unexpected(Error::io(written.error(), path.string()));
    }
    return {};
}

}  // namespace quillmere::access
