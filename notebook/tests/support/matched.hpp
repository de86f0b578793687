#pragma once

// A page's tree as the page model writes it, with every identity renamed by first appearance and
// the page's own GUID left out: two pages that differ only in their identities give the same.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "onestore/json/writer.hpp"
#include "onestore/page/page.hpp"

namespace notebook::testing {

// "{8-4-4-4-12 upper-case hex digits},n": an identity as the page's tree writes it.
inline bool is_identity(std::string_view text) {
    const auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); };
    constexpr std::string_view SHAPE = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX},";
    if (text.size() <= SHAPE.size()) return false;
    for (std::size_t i = 0; i < SHAPE.size(); ++i) {
        if (SHAPE[i] == 'X' ? !hex(text[i]) : text[i] != SHAPE[i]) return false;
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(SHAPE.size()), text.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
}

inline onestore::json::Tree tree_of(const onestore::page::Page& page) {
    auto tree =
        onestore::json::write_tree([&](onestore::json::Writer& out) { page.serialize(out); });
    EXPECT_TRUE(tree.has_value());
    return tree.value_or(onestore::json::Tree());
}

// The page's tree with every identity renamed by first appearance and the page's own GUID left
// out: two pages that differ only in their identities give the same. The definitions are keyed by
// identity, in the identities' order: they take the names their uses gave them (one never used
// is named by what it holds).
inline onestore::json::Tree matched(const onestore::page::Page& page,
                                    std::set<std::string>* identities = nullptr) {
    auto tree = tree_of(page);
    tree.erase("identity");
    onestore::json::Tree definitions =
        tree.contains("definitions") ? tree["definitions"] : onestore::json::Tree();
    tree.erase("definitions");
    std::map<std::string, std::string> names;
    std::function<void(onestore::json::Tree&)> walk = [&](onestore::json::Tree& value) {
        if (value.is_string()) {
            const auto& text = value.get_ref<const std::string&>();
            if (!is_identity(text)) return;
            if (identities) identities->insert(text);
            auto [at, fresh] = names.try_emplace(text, "#" + std::to_string(names.size()));
            value = at->second;
        } else if (value.is_array() || value.is_object()) {
            for (auto& element : value) walk(element);
        }
    };
    walk(tree);
    onestore::json::Tree renamed = onestore::json::Tree::object();
    for (auto& [key, definition] : definitions.items()) {
        if (identities) identities->insert(key);
        walk(definition);
        const auto named = names.find(key);
        renamed[named != names.end() ? named->second : "unused " + definition.dump()] = definition;
    }
    tree["definitions"] = std::move(renamed);
    return tree;
}

}  // namespace notebook::testing
