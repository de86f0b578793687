// A section file opened on its own, outside any notebook: the same replica folders and adoption
// rule as a notebook's sections (notebook.cpp), for one file.

#include "base/os/file.hpp"
#include "base/os/folder.hpp"
#include "base/unicode/unicode.hpp"
#include "notebook/location/location.hpp"
#include "notebook/session/notebook.hpp"
#include "notebook/sync/file_remote.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/header.hpp"

namespace notebook::session {

namespace fs = std::filesystem;

// The file is read and parsed before a cache folder is claimed, so one that cannot be read or
// parsed returns its error without claiming anything. The identity found in it then names the
// replica file, which adoption may fill before it is opened.
Result<Section> open_lone(const fs::path& file, const fs::path& cache, const Opening& how) {
    auto canonical = base::os::canonical(file);
    if (!canonical) return std::unexpected(Error::io(canonical.error()));
    // Taken from the canonical path, so different spellings of one file's path lead to the same
    // cache folder.
    const std::string location = base::unicode::lossy_utf8(canonical->native());

    sync::FileRemote reader(*canonical, {});
    auto bytes = reader.read();
    if (!bytes) return std::unexpected(Error::io(std::move(bytes.error())));
    // Identity, header and seeding all use this one image, so a change to the file during the
    // opening cannot mix two states of it.
    auto image = std::make_shared<const std::vector<std::uint8_t>>(std::move(*bytes));
    auto read = onestore::section::ReadOnly::parse(image);
    if (!read) return std::unexpected(Error::document(read.error()));
    auto identity = read->identity();
    if (!identity) return std::unexpected(Error::document(identity.error()));
    auto header = onestore::store::Header::parse(*image);
    if (!header) return std::unexpected(Error::document(header.error()));

    auto folder = location::claimed(cache, location);
    if (!folder) return std::unexpected(Error::io(folder.error()));
    const fs::path target = replica_file(*folder, *identity);
    // A replica already at the target is used as it is; orphans are searched only when there is
    // none.
    if (!base::os::attributes(target, true)) {
        // Opened before from a place that is gone: its cache, and its queued edits, follow it.
        std::vector<std::pair<fs::path, Candidate>> candidates;
        // Each orphan folder offers the path this identity would have in it, without a check here
        // that the file exists.
        for (const auto& orphan : location::orphans(cache)) {
            candidates.emplace_back(replica_file(orphan, *identity), Candidate::Compared);
        }
        auto adopted = adopt_missing(target, header->file, candidates, {},
                                     [&]() -> std::optional<Stamp> {
                                         auto stamp = reader.stamp();
                                         // A stamp that cannot be taken is passed on as none, not
                                         // as an error of its own.
                                         if (!stamp) return std::nullopt;
                                         return std::move(*stamp);
                                     });
        // Stopping here keeps a failed adoption from being followed by a newly seeded replica at
        // the target, which would make the next opening skip the orphans and their queued edits.
        if (!adopted) return std::unexpected(std::move(adopted.error()));
    }
    auto replica = opened_or_seeded(target, *image, how);
    if (!replica) return std::unexpected(std::move(replica.error()));
    return Section::start(*canonical, std::move(*replica),
                          sync_thread::folder(*canonical, target), how.pass, how.paused, how.notify);
}

}  // namespace notebook::session
