/*
 * Turns a refusal into text in two ways, a sentence for the user and a diagnostic form that also
 * names the variant. Both switch on the kind and read only the member that kind fills, so the
 * other members may stay at their defaults.
 */
#include "onestore/op/error/error.hpp"

namespace onestore::op {

std::string OpError::to_string() const {
    switch (kind) {
        case Kind::TargetUnavailable:
            return identity.to_string() + " is not on the page";
        case Kind::DuplicateIdentity:
            return identity.to_string() + " already exists";
        case Kind::StructureChanged:
        case Kind::Unsupported:
            return std::string(sentence);
        case Kind::Failed:
            return store.to_string();
    }
    // Reached only when the kind holds a value outside the enumeration, as each enumerator returns
    // above.
    return {};
}

std::string OpError::debug() const {
    const auto quoted = [](std::string_view text) {
        std::string out = "\"";
        // Only quotes and backslashes are escaped; a line break passes through as it is.
        for (char c : text) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    };
    switch (kind) {
        case Kind::TargetUnavailable:
            return "TargetUnavailable(" + identity.debug() + ")";
        case Kind::DuplicateIdentity:
            return "DuplicateIdentity(" + identity.debug() + ")";
        case Kind::StructureChanged:
            return "StructureChanged(" + quoted(sentence) + ")";
        case Kind::Unsupported:
            return "Unsupported(" + quoted(sentence) + ")";
        case Kind::Failed:
            return "Failed(" + store.debug() + ")";
    }
    return {};
}

std::ostream& operator<<(std::ostream& out, const OpError& error) {
    return out << error.to_string();
}

}  // namespace onestore::op
