#pragma once

// The stored forms of a paragraph's list entries and of an element's note tags: what a list
// definition and a note tag become as properties of their objects.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "onestore/document/element.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/error/error.hpp"
#include "onestore/op/op.hpp"
#include "onestore/vocabulary/object_kinds.hpp"
#include "onestore/write/properties.hpp"

namespace onestore::op::apply {

inline constexpr std::uint32_t LIST_NODE_JCID = store::object_kind::NUMBER_LIST;
inline constexpr std::uint32_t TAG_DEFINITION_JCID = store::object_kind::TAG_DEFINITION;

// The properties of a list node that hold `definition`, in the order they are written.
[[nodiscard]] std::expected<create::PropertyList, OpError> list_values(
    const page::Definition& definition);

// An element's note tags as they are written: the tag definitions to create, each with its
// values, and per tag the definition it references (none for a task tag) and its state values.
struct TagPlan {
    struct State {
        std::optional<revisions::ExGuid> definition;
        create::PropertyList values;
    };
    std::vector<std::pair<revisions::ExGuid, create::PropertyList>> created;
    std::vector<State> states;
};

// The plan for `tags`, each paired with the first of `definitions` under its definition's
// identity; `stored` tells whether the page already holds an object, and its JCID.
[[nodiscard]] std::expected<TagPlan, OpError> tag_plan(
    std::span<const document::Tag> tags, const Definitions& definitions,
    const std::function<std::optional<std::uint32_t>(const revisions::ExGuid&)>& stored);

}  // namespace onestore::op::apply
