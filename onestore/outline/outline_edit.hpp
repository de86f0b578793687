#pragma once

// One layout change of an object on a page: where an outline, drawing or file sits, how wide an
// outline is, or whether a paragraph's children are shown collapsed. A plain value that travels
// inside page operations.

#include <array>
#include <expected>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

// The value travels inside operations that many readers include; what its changes are built from
// is only named here.
namespace onestore::active {
class ActivePage;
}
namespace onestore::write {
class PropertyObject;
}

namespace onestore::outline {

struct OutlineEdit {
    // In points from the page origin.
    struct Position {
        float x = 0;
        float y = 0;
        friend bool operator==(const Position&, const Position&) = default;
    };
    // An outline's width in points, and whether the user chose it.
    struct Width {
        float points = 0;
        bool user_set = false;
        friend bool operator==(const Width&, const Width&) = default;
    };
    // True when the paragraph's children are shown collapsed.
    struct Collapsed {
        bool value = false;
        friend bool operator==(const Collapsed&, const Collapsed&) = default;
    };

    using Value = std::variant<Position, Width, Collapsed>;
    Value value;

    static constexpr std::array<std::string_view, 3> NAMES{"Position", "Width", "Collapsed"};
    std::string_view name() const { return NAMES[value.index()]; }
    // Position { x: 1.5, y: 2 }, Width { points: 300, user_set: true }, Collapsed(false)
    std::string debug() const;

    // The changes that give `target` this layout, stamping it and its ancestors; empty when its
    // stored data would stay as it is.
    [[nodiscard]] std::expected<std::map<revisions::ExGuid, write::PropertyObject>, store::Error>
    changes(const active::ActivePage& view, const revisions::ExGuid& target) const;

    // Floats compare as numbers: a NaN never equals, 0 equals -0.
    friend bool operator==(const OutlineEdit&, const OutlineEdit&) = default;
};

std::ostream& operator<<(std::ostream& out, const OutlineEdit& edit);

}  // namespace onestore::outline
