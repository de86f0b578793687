// Opening a section: its cache checked and converted, then its section thread started over it.
// Kept apart from the checks, which need no thread.

#include <utility>

#include "notebook/open.hpp"
#include "notebook/replica.hpp"

namespace notebook {

Result<std::shared_ptr<Replica>> Replica::open_with(const std::filesystem::path& path,
                                                    std::optional<Key> key, Services services) {
    auto connection = checked(path);
    if (!connection) return std::unexpected(std::move(connection.error()));
    return start(std::move(*connection), std::move(key), std::move(services));
}

}  // namespace notebook
