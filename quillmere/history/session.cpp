// The page versions a section session lists, and the reading of one of them with its changes
// banded.

#include <algorithm>
#include <utility>

#include "base/invariant/invariant.hpp"
#include "canvas/conflict/banded.hpp"
#include "canvas/conflict/changes.hpp"
#include "quillmere/session/session.hpp"

namespace quillmere {

namespace {

using onestore::revisions::ExGuid;

// A version's band: light green.
constexpr std::uint32_t VERSION_BAND = 0xD6FFD6;

}  // namespace

// When the read fails, both `versions` and `listed` keep their earlier values.
std::expected<void, Error> Session::refresh_history(std::optional<ExGuid>& listed) {
    auto read = section.versions();
    if (!read) return std::unexpected(Error::notebook(std::move(read.error())));
    keep_history(std::move(*read), listed);
    return {};
}

// Replaces the whole list, then checks `listed`, the page whose versions are shown. It is reset
// when that page is gone from the new list or has no versions left, so it does not name a page
// with nothing to list.
void Session::keep_history(notebook::session::Versions list, std::optional<ExGuid>& listed) {
    versions = std::move(list);
    if (!listed) return;
    const auto pair = std::ranges::find(versions, *listed, [](const auto& p) { return p.first; });
    if (pair == versions.end() || pair->second.empty()) listed.reset();
}

PageReader Session::version_reader(ExGuid page, ExGuid version) const {
    quillmere_invariant(replica != nullptr, "a session holds its section's cache");
    // The version is compared with the one that follows it in the list. With a, b, c listed, b is
    // compared with c, while c, being last, has no neighbour and leaves `next` empty. So does a
    // page or version that is not listed.
    std::optional<ExGuid> next;
    const auto pair = std::ranges::find(versions, page, [](const auto& p) { return p.first; });
    if (pair != versions.end()) {
        const auto& list = pair->second;
        const auto at = std::ranges::find(list, version, [](const auto& v) { return v.version; });
        if (at != list.end() && at + 1 != list.end()) next = (at + 1)->version;
    }
    // Captures copies and a share of the replica but not the session, so the reader can run later
    // without touching session state. The neighbour is therefore the one found when the reader was
    // made.
    return PageReader([replica = replica, page, version, next]() -> library::Result<ReadPage> {
        auto listed = replica->pages();
        if (!listed) return std::unexpected(Error::notebook(std::move(listed.error())));
        auto model = replica->version(page, version);
        if (!model) return std::unexpected(Error::notebook(std::move(model.error())));
        std::optional<onestore::page::Page> after;
        if (next) {
            auto read = replica->version(page, *next);
            if (!read) return std::unexpected(Error::notebook(std::move(read.error())));
            after = std::move(*read);
        }
        // A null second page means there is no neighbour to compare with. The bands are written
        // into `model` itself, so this must come before it is moved into the result.
        const auto changed = canvas::conflict::changes(*model, after ? &*after : nullptr);
        (void)canvas::conflict::banded::mark(*model, changed, VERSION_BAND);
        return ReadPage{page, std::move(*model), std::move(*listed), version};
    });
}

}  // namespace quillmere
