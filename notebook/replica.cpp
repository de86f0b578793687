// The replica handle: starting and stopping the section thread, posting and asking, and the
// direct reads of the cache that bypass the thread.

#include "notebook/replica.hpp"

#include <sqlite3.h>

#include "notebook/task/thread.hpp"
#include "onestore/protected_/crypto.hpp"

namespace notebook {

namespace {

[[nodiscard]] Error stopped() {
    return Error::io(Sentence::ThreadStopped);
}

}  // namespace

// SQLite reports an empty name for an in-memory or temporary database, so these have no path. The
// name's storage belongs to SQLite, hence the copy.
std::optional<std::string> database_path(Connection& connection) {
    if (!connection.is_open()) return std::nullopt;
    const char* name = ::sqlite3_db_filename(connection.native(), "main");
    if (name == nullptr || *name == '\0') return std::nullopt;
    std::string path(name);
    if (!onestore::protected_::crypto::is_utf8(path)) return std::nullopt;
    return path;
}

Result<std::shared_ptr<Replica>> Replica::start(Connection cache, std::optional<Key> key,
                                                Services services) {
    // Autocommit means that no transaction is open on the connection the section thread is about
    // to take over.
    quillmere_invariant(cache.is_open() && cache.autocommit(),
                        "a starting replica's cache is not in use");
    // The section thread reads every queued row through the codec: without it it could only
    // crash. (A section always has its operation writer.)
    if (!services.codec) {
        return std::unexpected(Error::io(Sentence::NoEditServices));
    }
    // Read before the next statement moves the cache away.
    auto path = database_path(cache);
    auto [sender, receiver] = task::make_channel<section_thread::Request>();
    auto thread = std::make_shared<section_thread::Thread>(std::move(path), std::move(cache),
                                                    std::move(key), std::move(services),
                                                    std::move(sender));
    auto [started, starts] = task::make_channel<section_thread::Started>(1);
    // The closure shares ownership of the Thread, so the shared state does not depend on this
    // call's own pointer.
    auto spawned = task::spawn(
        "notebook-section",
        [thread, receiver = std::move(receiver), started = std::move(started)]() mutable {
            try {
                section_thread::life(std::move(thread), std::move(receiver), std::move(started), {});
            } catch (...) {
                // The start channel closed with the unwinding: the starter reports a panic, and
                // every waiting request closes unanswered.
            }
        });
    // No Replica exists yet whose destructor could stop the thread, so each failure path from here
    // on stops it itself.
    if (!spawned) {
        thread->stop();
        return std::unexpected(Error::io(std::move(spawned.error())));
    }
    // Handed over before the wait, so that a stop after a failed start finds the spawned thread
    // already adopted.
    thread->adopt(std::move(*spawned));
    // The answer has two layers: an empty outcome means the channel closed without a report, while
    // a present one holds either the error of opening the section or the section's identity.
    auto outcome = starts.receive();
    if (!outcome) {
        thread->stop();
        return std::unexpected(Error::io(Sentence::ThreadPanicked));
    }
    if (!*outcome) {
        thread->stop();
        return std::unexpected(std::move(outcome->error()));
    }
    // The constructor is private, out of reach of make_shared. Handing the object to a shared_ptr
    // at once also sets up shared_from_this, which ask_async relies on.
    return std::shared_ptr<Replica>(new Replica(std::move(thread), **outcome));
}

Replica::~Replica() {
    if (thread_) thread_->stop();
}

// Success means posted, not answered. A missing sender and a sender that hands the request back
// both end in the same error.
Result<void> Replica::send(section_thread::Request request) const {
    std::optional<section_thread::Request> refused;
    {
        // The lock covers the test and the send together, so the sender cannot be dropped between
        // them by anyone who takes this lock.
        std::lock_guard guard(thread_->sender_lock);
        if (!thread_->sender) {
            refused.emplace(std::move(request));
        } else {
            refused = thread_->sender->send(std::move(request));
        }
    }
    // Dropped outside the lock: what the reply holds may stop this very replica.
    if (refused) {
        refused.reset();
        return std::unexpected(stopped());
    }
    return {};
}

// ask runs the builder before it returns, so the builder may capture the caller's id by reference;
// the builders given to ask_async may not.
Result<onestore::page::Page> Replica::page(const ExGuid& id) const {
    return ask<onestore::page::Page>([&](auto reply) {
        return section_thread::Request::Page{id, std::move(reply)};
    });
}

Result<section_thread::MarkedPage> Replica::marked_page(const ExGuid& id) const {
    return ask<section_thread::MarkedPage>([&](auto reply) {
        return section_thread::Request::Marked{id, std::move(reply)};
    });
}

// This does not queue behind posted requests, so the number may already be newer than the section
// that gave an earlier answer.
std::uint64_t Replica::generation() const {
    return thread_->generation.load();
}

Result<std::vector<onestore::section::PageEntry>> Replica::pages() const {
    return ask<std::vector<onestore::section::PageEntry>>(
        [](auto reply) { return section_thread::Request::Pages{std::move(reply)}; });
}

Result<std::vector<std::pair<ExGuid, section_thread::Identity>>> Replica::identities() const {
    return ask<std::vector<std::pair<ExGuid, section_thread::Identity>>>(
        [](auto reply) { return section_thread::Request::Identities{std::move(reply)}; });
}

Result<std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>>>
Replica::conflicts() const {
    return ask<std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>>>(
        [](auto reply) { return section_thread::Request::Conflicts{std::move(reply)}; });
}

Result<std::vector<std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>>>
Replica::versions() const {
    return ask<
        std::vector<std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>>>(
        [](auto reply) { return section_thread::Request::Versions{std::move(reply)}; });
}

// Both identities have the same type, so a swapped pair would still compile: the page goes first,
// then the version.
Result<onestore::page::Page> Replica::version(const ExGuid& id, const ExGuid& version) const {
    return ask<onestore::page::Page>([&](auto reply) {
        return section_thread::Request::Version{id, version, std::move(reply)};
    });
}

Result<Moving> Replica::moving(const ExGuid& id) const {
    return ask<Moving>([&](auto reply) { return section_thread::Request::Moving{id, std::move(reply)}; });
}

// The error kind stays that of NoAnswer even when the text grows. With a last failure of "disk
// full" the sentence goes on with ": its cache cannot be written (disk full); edits it accepted
// stay in memory until the cache takes them".
Error Replica::late() const {
    std::string sentence(text(Sentence::NoAnswer));
    if (auto failure = thread_->last_failure()) {
        sentence += ": its cache cannot be written (" + *failure +
                    "); edits it accepted stay in memory until the cache takes them";
    }
    return Error::io(io_kind(Sentence::NoAnswer), std::move(sentence));
}

// Running out of time is not a refusal: the edit may still be applied afterwards, so a caller must
// not treat it as undone.
Result<std::int64_t> Replica::apply(std::string_view author, onestore::op::Edit edit,
                                    std::chrono::milliseconds within) const {
    return ask<std::int64_t>(
        [&](auto reply) {
            // The author is copied because the request can outlive this call, and with it the text
            // the view points to. The fifth field, empty here, is the one retire_async fills.
            return section_thread::Accepted{
                std::string(author), std::move(edit), std::move(reply), {}, {}};
        },
        within);
}

task::Task<Result<std::int64_t>> Replica::apply_async(std::string_view author,
                                                      onestore::op::Edit edit,
                                                      std::chrono::milliseconds within) const {
    // The author is copied while capturing, not in the builder, because the builder runs on
    // another thread when the caller's text may be gone. It moves its captures out, so it can
    // build one request only.
    return ask_async<std::int64_t>(
        [author = std::string(author), edit = std::move(edit)](auto reply) mutable {
            return section_thread::Accepted{std::move(author), std::move(edit), std::move(reply), {}, {}};
        },
        within);
}

task::Task<Result<std::int64_t>> Replica::retire_async(std::string_view author,
                                                       onestore::op::Edit edit, Moving moving,
                                                       std::chrono::milliseconds within) const {
    return ask_async<std::int64_t>(
        [author = std::string(author), edit = std::move(edit),
         moving = std::move(moving)](auto reply) mutable {
            // The fields go by position: the fourth stays empty as in apply, and the fifth carries
            // the state the page must still match.
            return section_thread::Accepted{
                std::move(author), std::move(edit), std::move(reply), {}, std::move(moving)};
        },
        within);
}

Result<void> Replica::written(std::chrono::milliseconds within) const {
    return ask<void>([](auto reply) { return section_thread::Request::Written{std::move(reply)}; },
                     within);
}

task::Task<Result<void>> Replica::written_async(std::chrono::milliseconds within) const {
    return ask_async<void>(
        [](auto reply) { return section_thread::Request::Written{std::move(reply)}; }, within);
}

// Edits still only in memory are missing here; call written first when they matter, as snapshot
// does. The codec can be dereferenced because start refuses services without one.
Result<std::vector<PendingEdit>> Replica::pending() const {
    auto lent = lock();
    if (!lent) return std::unexpected(std::move(lent.error()));
    return queue::load(**lent, *thread_->services.codec, thread_->key_pointer(), std::nullopt);
}

// The wait comes before the lock, since holding the cache while waiting could hold up the very
// write being waited for. An edit accepted between the two steps may or may not be in the image.
Result<std::vector<std::uint8_t>> Replica::snapshot() const {
    auto written = this->written();
    if (!written) return std::unexpected(std::move(written.error()));
    auto lent = lock();
    if (!lent) return std::unexpected(std::move(lent.error()));
    // The replay is given the connection, key and services, not the section being served, so the
    // image comes from what the cache holds.
    auto replayed = section_thread::replay(**lent, thread_->key_pointer(), thread_->services);
    if (!replayed) return std::unexpected(std::move(replayed.error()));
    onestore::section::Section& section = replayed->opened.section;
    // The transaction is not needed: sealing only turns the replayed edits into stored revisions.
    auto sealed = section.seal_as({});
    if (!sealed) return std::unexpected(Error::document(sealed.error()));
    return section.image();
}

// Takes the slot lock directly instead of calling lock(), so that a closed cache gives no path
// where lock() would have to give an error.
std::optional<std::string> Replica::path() const {
    std::lock_guard guard(thread_->slot.lock);
    Connection* connection = thread_->slot.cache.connection();
    if (connection == nullptr) return std::nullopt;
    return database_path(*connection);
}

Result<Lent> Replica::lock() const {
    // The qualification is needed: inside the class a plain lock would find this member, which
    // takes no argument, and hide the namespace's function.
    return notebook::lock(thread_->slot);
}

}  // namespace notebook
