/*
 * Starts background sync for a local notebook and feeds it the file changes a folder watcher sees.
 * `local_background` starts the watcher on an empty slot, then the sync, and fills the slot last,
 * so the watcher's callback must cope with a slot that has no target yet. Changes travel as paths
 * relative to the canonical folder. News from the sync goes the other way, through one callback
 * shared by the whole process.
 */
#include "quillmere/library/background.hpp"

#include <iostream>

#include "base/os/file.hpp"
#include "base/os/volume.hpp"
#include "base/unicode/unicode.hpp"
#include "quillmere/library/library.hpp"

namespace quillmere::library {

namespace fs = std::filesystem;

namespace {

std::mutex NOTICE_LOCK;
std::function<void()> NOTICE;

}  // namespace

void Slot::fill(const std::shared_ptr<notebook::background::Shared>& shared) {
    std::lock_guard hold(lock_);
    // A slot whose target is still alive keeps it; a second fill is then ignored.
    if (shared_.expired()) shared_ = shared;
}

std::shared_ptr<notebook::background::Shared> Slot::get() const {
    std::lock_guard hold(lock_);
    return shared_.lock();
}

std::string relative(const fs::path& folder, const fs::path& path) {
    auto in = path.begin();
    for (auto part = folder.begin(); part != folder.end(); ++part, ++in) {
        // A trailing separator is an empty last part of the folder.
        if (part->empty() && std::next(part) == folder.end()) break;
        // Whole parts are compared, not characters: under "/n/work", "/n/work/a/b.one" gives
        // "a/b.one", while "/n/workshop/b.one" fails at the second name and gives "".
        if (in == path.end() || *in != *part) return {};
    }
    std::string out;
    for (; in != path.end(); ++in) {
        if (in->empty()) continue;
        if (!out.empty()) out += '/';
        out += base::unicode::lossy_utf8(in->native());
    }
    return out;
}

std::shared_ptr<watch::Watch> watcher(std::string_view folder, std::shared_ptr<Slot> slot) {
    auto canonical = base::os::canonical(fs::path(std::string(folder)));
    if (!canonical) return nullptr;
    const fs::path root = *canonical;
    auto started = watch::watch(root, [root, slot](std::vector<fs::path> paths) {
        // Owned for the length of this call, so the target cannot go away between the test and the
        // use.
        const auto shared = slot->get();
        if (!shared) return;
        std::vector<std::string> touched;
        touched.reserve(paths.size());
        for (const fs::path& path : paths) touched.push_back(library::relative(root, path));
        shared->touched(touched);
    });
    if (!started) {
        std::cerr << base::unicode::lossy_utf8(root.native())
                  << ": changes go unwatched: " << started.error().to_string() << '\n';
        return nullptr;
    }
    return std::move(*started);
}

Synced local_background(notebook::session::Notebook& session, std::string_view folder) {
    auto slot = std::make_shared<Slot>();
    std::shared_ptr<watch::Watch> watched = watcher(folder, slot);
    // Others' changes on a network drive do not reach this computer's watcher: background sync
    // lists such a folder itself.
    const auto volume = base::os::volume_kind(fs::path(std::string(folder)));
    // A volume whose kind cannot be told counts as local.
    const bool remote = volume && *volume == base::os::VolumeKind::Network;
    notebook::background::Options options;
    options.suspended = OFFLINE.load();
    options.notify = [] { notify_background(); };
    auto started = session.background_with(watched != nullptr && !remote, std::move(options));
    if (!started) {
        std::cerr << "Background sync did not start: " << started.error() << '\n';
        return {};
    }
    std::shared_ptr<notebook::background::Background> background = std::move(*started);
    background->wake();
    background->watch(session.replicas());
    slot->fill(background->shared());
    return Synced{std::move(background), std::move(watched)};
}

void notify_background() {
    std::function<void()> call;
    {
        std::lock_guard hold(NOTICE_LOCK);
        // Copied out and called unlocked, so the callback may itself call `on_background`; a
        // callback replaced meanwhile can still run once.
        call = NOTICE;
    }
    if (call) call();
}

void on_background(std::function<void()> call) {
    std::lock_guard hold(NOTICE_LOCK);
    NOTICE = std::move(call);
}

}  // namespace quillmere::library
