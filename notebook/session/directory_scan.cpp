// Directory's listing and discovery, through the scan's local source.
#include "base/result/try.hpp"
#include "notebook/discover/scan.hpp"
#include "notebook/discover/set_aside.hpp"
#include "notebook/discover/source.hpp"
#include "notebook/session/directory.hpp"

namespace notebook::session {

// The root is checked again on each call, so one that has become a link or is no longer a folder
// ends the scan here as an Io error.
Result<discover::Folder> Directory::discover(discover::Cache& listing,
                                             const discover::Limits& limits) {
    auto root = checked_root();
    if (!root) return std::unexpected(Error::io(root.error()));
    discover::source::Local source(*root);
    // The scan gets `listing` as the previous state and collects the new one here; `listing` is
    // assigned only after success, so an error return skips that step.
    discover::Cache fresh;
    auto found = discover::discover(source, limits, listing, fresh);
    if (!found) return std::unexpected(Error::discovery(found.error()));
    listing = std::move(fresh);
    return std::move(*found);
}

IoResult<std::vector<discover::Entry>> Directory::entries(std::string_view folder) {
    ASSIGN_OR_RETURN(auto root, checked_root());
    discover::source::Local source(root);
    return source.entries(folder, 100'000);
}

}  // namespace notebook::session
