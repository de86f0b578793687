#pragma once

// The section thread ("notebook-section"): the one owner of a section's in-memory document and
// the only writer of its cache. It answers questions from memory, accepts edits into memory and has
// them written behind into the cache before their requesters hear their row ids, seals the open
// batch for the sync engine, and hands its channel over to a rebuilt thread. Invariants it keeps:
// 1. an edit's reply is called exactly once: with its row id once the row is committed, or with
//    the reason it was given up; an edit not yet written keeps its reply waiting;
// 2. the in-memory section is the cache replayed plus the accepted list, in acceptance order;
//    whenever that cannot be trusted (a half-applied edit, a failed seal) the thread reopens
//    from the cache and applies the unwritten edits again;
// 3. `Written` and `Seal` are answered only once every edit accepted before them is in the cache;
// 4. replies, notices and the sync signal are called with the slot lock released.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "notebook/section_thread/thread.hpp"
#include "onestore/section/section.hpp"

namespace notebook::section_thread {

// A section image opened with its arena (which outlives the section).
struct Opened {
    std::unique_ptr<onestore::section::Arena> arena;
    onestore::section::Section section;
};

// Opens one section image as the document's current state, with the key when it is protected.
[[nodiscard]] Result<Opened> open(std::vector<std::uint8_t> image,
                                  const std::optional<queue::Key>& key);

// The cache as a section: the base image with every queued batch replayed, the open batch and the
// page spaces its edits touch.
struct Replayed {
    Opened opened;
    std::optional<std::int64_t> open_batch;
    std::set<ExGuid> changed;
};

// Replays the cache on `connection` (held by the caller under the slot lock).
[[nodiscard]] Result<Replayed> replay(Connection& connection, const queue::Key* key,
                                      const Services& services);

// Moves the accepted edits into the cache in one transaction and answers their replies with their
// row ids; without `force` it only settles an unsettled earlier write. Edits not written stay in
// the list in order. The failure returned gave up at least one edit and has reached the
// requesters already; `dropped`, when given, receives the given-up edits.
[[nodiscard]] Result<void> write(Thread& thread, std::optional<std::int64_t>& open_batch,
                                 std::vector<Accepted>& accepted, bool force,
                                 std::vector<onestore::op::Edit>* dropped = nullptr);

// Settles a reopening slot (the caller holds its lock): the ids confirmed as written, possibly
// none; an open slot confirms none. `presence` is the section's lock on the cache's "-lock" file,
// which the reopen guard upgrades.
[[nodiscard]] Result<std::vector<std::int64_t>> reopen(Cache& slot,
                                                       const std::optional<std::string>& path,
                                                       std::optional<std::int64_t>& open_batch,
                                                       base::os::File& presence);

// Hands the edits a stopping section thread could not write to a detached thread
// ("notebook-unwritten") that keeps trying once a second; `reapply` accepts them again on a
// replayed section first.
void orphan(std::shared_ptr<Thread> thread, std::optional<std::int64_t> open_batch,
            std::vector<Accepted> accepted, bool reapply);

// How serving ended.
struct Outcome {
    enum class Kind : std::uint8_t {
        // Every sender is gone; unwritten edits were passed on.
        Stopped,
        // Open the section again from the cache and serve the backlog first.
        Reopen,
        // Send the receiver and `requests` on `sender`, then end.
        Handover,
    };
    Kind kind = Kind::Stopped;
    std::optional<task::Sender<Handed>> sender;
    Backlog requests;
};

class Working {
  public:
    Working(Replayed replayed, Services services);
    Working(Working&&) noexcept = default;
    Working& operator=(Working&&) noexcept = default;

    // Replays the cache under the slot lock. A reopening slot gives would block "The cache reopens
    // once it can", a failed one its text.
    [[nodiscard]] static Result<Working> open(Thread& thread);

    // Answers `Page`, `Pages`, `Identities`, `Conflicts`, `Versions`, `Version` and `Moving` from
    // the in-memory section and hands every other request back unchanged.
    std::optional<Request> answer(Request request);
    // The moving record of a page as the section holds it now.
    [[nodiscard]] Result<Moving> moving(const ExGuid& page);

    // Applies an accepted edit to the section and puts it on the accepted list, or answers its
    // refusal. True when the section must be reopened from the cache.
    bool accept(Accepted edit);
    // Turns the open batch into the sealed batch.
    [[nodiscard]] Result<std::optional<Sealed>> seal(Slot& slot);
    // Notes the pages of an edit that left memory unwritten.
    void forget(const onestore::op::Edit& edit);

    // The serve loop; every wait in it blocks the thread.
    Outcome serve(const std::shared_ptr<Thread>& thread, task::Receiver<Request>& receiver,
                  Backlog& backlog);

    // The section's own identity.
    const ExGuid& id() const { return section.root(); }

    std::unique_ptr<onestore::section::Arena> arena;
    onestore::section::Section section;
    std::optional<std::int64_t> open_batch;
    std::vector<Accepted> accepted;
    std::set<ExGuid> changed;
    // The spaces of edits applied in memory and lost since (given up, or half-written): what a
    // reopen from the cache changes.
    std::set<ExGuid> dropped;
    Services services;
    // The highest edit mark taken in: held and waiting edits are not, until they are applied.
    std::uint64_t marked = 0;
    // The section state this is (one more with every rebuild), and the one before the last
    // rebuild with every edit made on it applied as sent: edits made there are carried past the
    // rebuild's changes from it. None when there was no rebuild, or an edit did not apply there.
    std::uint64_t generation = 0;
    std::shared_ptr<Working> superseded;
};


// The oldest sealed batch of a cache, for the sync engine on a lent connection.
[[nodiscard]] Result<std::optional<Sealed>> sealed(Connection& connection);

// Failing mode: answers the backlog and then every request received with the error's text
// (kind other), until every sender is gone.
void fail(Thread& thread, const Error& error, Backlog backlog, task::Receiver<Request>& receiver);

// What a starting section thread reports: the section's identity, or why it could not open it.
using Started = Result<ExGuid>;

// A section thread's life: open, serve, and reopen or hand over as serving ends. `starter`, when
// given, hears the first opening's outcome; a failed first opening then ends the thread.
void life(std::shared_ptr<Thread> thread, task::Receiver<Request> receiver,
          std::optional<task::Sender<Started>> starter, Backlog backlog);

// The rest of a rebuilt thread's life once the old thread handed over: serve `opened` (failing
// mode when it did not open), then go on as an ordinary section thread. `taken`, when given, runs
// once the handed requests are carried and before any later request is served.
void take_over(std::shared_ptr<Thread> thread, Result<Working> opened, Handed handed,
               const std::function<void()>& taken = {});

}  // namespace notebook::section_thread
