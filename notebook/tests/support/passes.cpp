/*
 * Runs real sync passes against a section file, using the cache's count of batches to decide when
 * to stop.
 */
#include "notebook/tests/support/passes.hpp"

#include "notebook/sync/engine.hpp"
#include "notebook/sync/file_remote.hpp"

namespace notebook::testing {

std::int64_t count_of(const Replica& replica, const std::string& sql) {
    auto lent = replica.lock();
    if (!lent) return -1;
    return lent->connection().query_integer(sql).value_or(-1);
}

Result<sync::SyncReport> pass_file(Replica& replica, const std::filesystem::path& file,
                                   const std::filesystem::path& cache) {
    sync::FileRemote remote(file, cache);
    return sync::sync_once_inner(replica, remote);
}

Result<int> drain_file(Replica& replica, const std::filesystem::path& file,
                       const std::filesystem::path& cache, int most) {
    int passes = 0;
    // An unreadable count is -1, not 0, so the loop goes on until a pass fails or `most` is
    // reached. A result equal to `most` can therefore leave batches behind.
    while (count_of(replica, "SELECT count(*) FROM batches") != 0 && passes < most) {
        auto passed = pass_file(replica, file, cache);
        if (!passed) return std::unexpected(std::move(passed.error()));
        ++passes;
    }
    return passes;
}

}  // namespace notebook::testing
