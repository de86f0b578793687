#include "notebook/tests/support/evidence.hpp"

namespace notebook::testing {

sync::ExGuid filled(std::uint8_t fill, std::uint32_t n) {
    sync::ExGuid made;
    made.guid.fill(fill);
    made.n = n;
    return made;
}

std::string revisions_text(const sync::Revisions& map) {
    std::string text = "{";
    for (const auto& [space, revision] : map) {
        if (text.size() > 1) text += ",";
        // Appended piece by piece: GCC 12 warns falsely on the concatenated temporaries.
        text += '"';
        text += space.to_string();
        text += "\":\"";
        text += revision.to_string();
        text += '"';
    }
    return text + "}";
}

}  // namespace notebook::testing
