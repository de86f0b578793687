#include "quillmere/watch/watch.hpp"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <system_error>

namespace quillmere::watch {

namespace fs = std::filesystem;

// The system's watch, reachable from the handler until the holder lets it go: the handler adds
// the folders that appear, and must never touch a watch that is being taken down.
struct Watch::Tree {
    std::mutex lock;
    std::optional<base::os::Watch> watch;
};

namespace {

// The folders at and below `folder` (links not followed), `folder` first; what cannot be listed
// is passed over.
std::vector<fs::path> folders_below(const fs::path& folder) {
    std::vector<fs::path> out{folder};
    std::error_code failed;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        failed);
    for (; !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
        std::error_code kind;
        if (it->is_directory(kind) && !it->is_symlink(kind)) out.push_back(it->path());
    }
    return out;
}

// The entries below a folder that appeared: what was made in it before its watch began.
void entries_below(const fs::path& folder, std::vector<fs::path>& out) {
    std::error_code failed;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        failed);
    for (; !failed && it != fs::recursive_directory_iterator(); it.increment(failed)) {
        out.push_back(it->path());
    }
}

}  // namespace

std::vector<fs::path> batch(const fs::path& folder, const std::vector<base::os::Change>& changes) {
    const bool dropped = std::ranges::any_of(changes, [](const base::os::Change& change) {
        return change.kind == base::os::ChangeKind::Overflowed;
    });
    if (dropped) return {folder};
    std::vector<fs::path> out;
    for (const base::os::Change& change : changes) {
        if (std::ranges::find(out, change.path) == out.end()) out.push_back(change.path);
    }
    return out;
}

Watch::Watch(fs::path folder, std::shared_ptr<Tree> tree)
    : folder_(std::move(folder)), tree_(std::move(tree)) {}

Watch::~Watch() {
    std::optional<base::os::Watch> going;
    {
        std::lock_guard hold(tree_->lock);
        going = std::move(tree_->watch);
        tree_->watch.reset();
    }
    // Joined outside the lock: the handler may be waiting for it to add a folder.
    going.reset();
}

std::vector<fs::path> Watch::folders() const {
    std::lock_guard hold(tree_->lock);
    if (!tree_->watch) return {};
    return tree_->watch->watched();
}

std::expected<std::shared_ptr<Watch>, Error> watch(const fs::path& folder, Handler handler) {
    std::error_code failed;
    const fs::path root = fs::absolute(folder, failed).lexically_normal();
    if (failed) return std::unexpected(Error::io(base::os::Error::from_code(failed.value())));
    if (!fs::is_directory(root, failed)) {
        return std::unexpected(Error::io(base::os::Error::from_code(failed ? failed.value() : ENOENT)));
    }
    auto tree = std::make_shared<Watch::Tree>();
    std::weak_ptr<Watch::Tree> weak = tree;
    auto started = base::os::Watch::start([weak, root, handler = std::move(handler)](
                                              std::vector<base::os::Change> changes) {
        std::vector<fs::path> paths = batch(root, changes);
        if (const auto held = weak.lock()) {
            std::lock_guard hold(held->lock);
            for (const base::os::Change& change : changes) {
                std::error_code kind;
                if (change.kind != base::os::ChangeKind::Appeared || !held->watch ||
                    !fs::is_directory(fs::symlink_status(change.path, kind))) {
                    continue;
                }
                // A folder that cannot be watched is still reported; what is made in it later
                // is not.
                for (const fs::path& below : folders_below(change.path)) {
                    (void)held->watch->add(below);
                }
                entries_below(change.path, paths);
            }
        }
        handler(std::move(paths));
    });
    if (!started) return std::unexpected(Error::io(started.error()));
    std::optional<base::os::Watch> refused;
    std::optional<Error> error;
    {
        std::lock_guard hold(tree->lock);
        tree->watch.emplace(std::move(*started));
        for (const fs::path& each : folders_below(root)) {
            if (auto added = tree->watch->add(each); !added) {
                error = Error::io(added.error());
                refused = std::move(tree->watch);
                tree->watch.reset();
                break;
            }
        }
    }
    if (error) {
        refused.reset();
        return std::unexpected(std::move(*error));
    }
    return std::make_shared<Watch>(root, std::move(tree));
}

}  // namespace quillmere::watch
