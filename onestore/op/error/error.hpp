#pragma once

// The refusal of one operation: what the operation writer and the section-level edits return.
// Callers treat the first four kinds alike, as a refusal of that one operation; `Failed` is a
// failure of the store underneath.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "onestore/exguid/exguid.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::op {

struct OpError {
    enum class Kind : std::uint8_t {
        TargetUnavailable,  // identity: "{} is not on the page"
        DuplicateIdentity,  // identity: "{} already exists"
        StructureChanged,   // a fixed sentence
        Unsupported,        // a fixed sentence
        Failed,             // a store error
    };

    Kind kind = Kind::Unsupported;
    revisions::ExGuid identity{};
    // Static text chosen where the refusal is made; never built at run time.
    std::string_view sentence;
    store::Error store{};

    [[nodiscard]] static OpError target_unavailable(const revisions::ExGuid& id) {
        return {Kind::TargetUnavailable, id, {}, {}};
    }
    [[nodiscard]] static OpError duplicate_identity(const revisions::ExGuid& id) {
        return {Kind::DuplicateIdentity, id, {}, {}};
    }
    [[nodiscard]] static OpError structure_changed(std::string_view fixed) {
        return {Kind::StructureChanged, {}, fixed, {}};
    }
    [[nodiscard]] static OpError unsupported(std::string_view fixed) {
        return {Kind::Unsupported, {}, fixed, {}};
    }
    [[nodiscard]] static OpError failed(const store::Error& error) {
        return {Kind::Failed, {}, {}, error};
    }

    // Variants 0 to 3: the operation alone is refused.
    bool is_refusal() const { return kind != Kind::Failed; }

    // The sentence shown to the user.
    std::string to_string() const;
    // The variant's name and its content, for diagnostics: "StructureChanged(\"...\")".
    std::string debug() const;

    friend bool operator==(const OpError& a, const OpError& b) {
        if (a.kind != b.kind) return false;
        switch (a.kind) {
            case Kind::TargetUnavailable:
            case Kind::DuplicateIdentity:
                return a.identity == b.identity;
            case Kind::StructureChanged:
            case Kind::Unsupported:
                return a.sentence == b.sentence;
            case Kind::Failed:
                return a.store == b.store;
        }
        return false;
    }
};

std::ostream& operator<<(std::ostream& out, const OpError& error);

}  // namespace onestore::op
