// The recycle bin emptied of what lay there more than 60 days, once each time a notebook opens.

#include <chrono>
#include <iostream>

#include "notebook/now.hpp"
#include "notebook/session/notebook.hpp"
#include "quillmere/jobs.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::library {

void Library::purge_recycle_bin(const std::shared_ptr<const Library>& library) {
    if (!library || library->session() == nullptr) return;
    // The job holds its own share of the library, which therefore lives until the lines are
    // written, even if the caller lets go of it first.
    spawn([library] {
        const auto since_1970 = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
        // Counted in steps of 100 ns on top of UNIX_EPOCH: one second after 1970 is 1,000,000,000
        // ns, so 10,000,000 steps. A system clock set before 1970 counts as 1970, because a
        // negative count cast to unsigned would become a huge one.
        const std::uint64_t clock =
            since_1970 <= 0 ? notebook::UNIX_EPOCH
                            : notebook::UNIX_EPOCH + static_cast<std::uint64_t>(since_1970) / 100;
        for (const std::string& line : library->purge(clock)) std::cerr << line << '\n';
    });
}

std::vector<std::string> Library::purge(std::uint64_t clock) const {
    std::vector<std::string> lines;
    const std::string failed = address_ + ": emptying the recycle bin failed: ";
    auto fresh = reopen();
    if (!fresh) {
        lines.push_back(failed + fresh.error().to_string());
        return lines;
    }
    auto purged = fresh->purge_bin(notebook::session::bin_clock(clock));
    if (!purged) {
        lines.push_back(failed + purged.error().to_string());
        return lines;
    }
    // Skipped paths do not fail the purge; each gets its own line, and an empty result means
    // nothing to report.
    for (const auto& [path, why] : purged->skipped) {
        lines.push_back(address_ + ": emptying the recycle bin passed over " + path + ": " +
                        why.to_string());
    }
    return lines;
}

}  // namespace quillmere::library
