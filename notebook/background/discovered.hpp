#pragma once

// Between the background thread and a notebook's files: `list` lists folders for the schedule, and
// `Discovered` lets a sync step reuse the bytes the folder scan read while the file is unchanged.

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "notebook/background/watched.hpp"
#include "notebook/discover/source.hpp"
#include "notebook/sync/remote.hpp"

namespace notebook::background {

// The file's stamp as its bytes give it; the bytes hold 1024 at least.
Stamp stamp_of(std::span<const std::uint8_t> bytes);

using ListFolder =
    std::function<discover::IoResult<std::vector<discover::Entry>>(std::string_view folder)>;

// Lists the folders one after another, in order; a folder that fails is listed as empty, so its
// files count as changed, and the error goes no further.
Listing list(std::set<std::string> folders, const ListFolder& list_folder);

// A section's remote that answers the first `read` from the scan's bytes when they are still the
// file's (their stamp equals the stamp last known); everything else goes to the remote.
class Discovered final : public sync::Remote {
  public:
    using CommitError = sync::CommitError;
    using ExGuid = sync::ExGuid;

    // An image shorter than the 1024-byte header is not kept.
    Discovered(sync::Remote& remote, Stamp stamp, std::optional<Bytes> image);

    // The stamp last known: the one given, then the last one `stamp` read.
    const Stamp& known() const { return stamp_; }

    // Takes the image (gone afterwards, whatever happens).
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, IoError> read() override;
    // The remote's stamp, kept on success; a failure leaves the known stamp as it was.
    [[nodiscard]] std::expected<Stamp, IoError> stamp() override;

    // The rest is the wrapped remote's, unchanged.
    [[nodiscard]] bool accepts_edits() override { return remote_.accepts_edits(); }
    [[nodiscard]] bool commits_here() const override { return remote_.commits_here(); }
    [[nodiscard]] std::expected<void, CommitError> publish(
        const onestore::commit::Transaction& transaction) override {
        return remote_.publish(transaction);
    }
    [[nodiscard]] std::expected<void, CommitError> publish_edits(
        const onestore::commit::Transaction& transaction, const std::vector<PendingEdit>& edits,
        const std::map<ExGuid, ExGuid>& revisions) override {
        return remote_.publish_edits(transaction, edits, revisions);
    }
    [[nodiscard]] std::expected<onestore::commit::HeaderBytes, CommitError> confirm(
        const Stamp& stamp, std::span<const onestore::commit::Patch> again = {}) override {
        return remote_.confirm(stamp, again);
    }

  private:
    Stamp stamp_;
    sync::Remote& remote_;
    std::optional<std::pair<Stamp, Bytes>> image_;
};

}  // namespace notebook::background
