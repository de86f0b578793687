#include "notebook/published.hpp"

#include "notebook/connection.hpp"
#include "onestore/os/dir.hpp"

namespace notebook::published {

bool keeps(const std::filesystem::path& cache) {
    // One entry is enough to know; a second one shows as FileTooLarge.
    auto listed = onestore::os::list_folder(published_path(cache), 1);
    if (listed) return !listed->empty();
    return listed.error().kind == onestore::os::Kind::FileTooLarge;
}

}  // namespace notebook::published
