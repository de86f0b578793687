#include "notebook/published.hpp"

#include "base/os/dir.hpp"
#include "notebook/connection.hpp"

namespace notebook::published {

bool keeps(const std::filesystem::path& cache) {
    // One entry is enough to know; a second one shows as FileTooLarge.
    auto listed = base::os::list_folder(published_path(cache), 1);
    if (listed) return !listed->empty();
    return listed.error().kind == base::os::Kind::FileTooLarge;
}

}  // namespace notebook::published
