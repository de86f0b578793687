#pragma once

// The messages a section thread receives. Every request that expects an answer carries its own
// one-shot reply; the section thread calls it exactly once. A request dropped without its reply
// called means no answer will come, which the asker reads as "The section thread stopped".

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "notebook/connection.hpp"
#include "notebook/task/channel.hpp"
#include "onestore/commit/transaction.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/op/op.hpp"
#include "onestore/page/page.hpp"
#include "onestore/pages/conflict.hpp"
#include "onestore/section/section.hpp"

namespace notebook {

using onestore::revisions::ExGuid;

// Everything about one page that travels with it to another section, taken before the move and
// compared field by field before the page is removed here.
struct Moving {
    onestore::page::Page page;
    std::vector<onestore::pages::ConflictPage> conflicts;
    std::vector<onestore::section::versions::PageVersion> versions;
    ExGuid id;

    friend bool operator==(const Moving&, const Moving&) = default;
};

}  // namespace notebook

namespace notebook::section_thread {

// A one-shot answer. Calling it spends it; dropping it unanswered closes it.
template <class T>
class Reply {
  public:
    using Value = Result<T>;

    Reply() = default;
    explicit Reply(std::move_only_function<void(Value)> call) : call_(std::move(call)) {}
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;

    void operator()(Value value) {
        quillmere_invariant(static_cast<bool>(call_), "a reply is answered once");
        auto call = std::exchange(call_, nullptr);
        call(std::move(value));
    }

    // Whether it has not been answered (or dropped) yet.
    explicit operator bool() const { return static_cast<bool>(call_); }

    // A reply that sends its answer on a channel of one message, with the channel's receiving end.
    // An answer for an asker that has gone is ignored.
    static std::pair<Reply, task::Receiver<Value>> channel() {
        auto [sender, receiver] = task::make_channel<Value>(1);
        Reply reply([sender = std::move(sender)](Value value) mutable {
            (void)sender.try_send(std::move(value));
        });
        return {std::move(reply), std::move(receiver)};
    }

  private:
    std::move_only_function<void(Value)> call_;
};

// Told a sentence while its edit waits (the application shows it); may be told more than once.
using Notice = std::move_only_function<void(std::string_view)>;

// One accepted edit, as an `Apply` request carries it.
struct Accepted {
    std::string author;
    onestore::op::Edit edit;
    // The edit's row id in the cache's queue, or why it was given up.
    Reply<std::int64_t> reply;
    // Empty: none.
    Notice notice;
    // The page the edit removes after it moved, as the requester saw it.
    std::optional<Moving> moving;
    // The sender's count of its edits, this one included (0: not counted). A page read says up to
    // which count its edits are in it, so that the sender knows which of its later ones to replay.
    std::uint64_t mark = 0;
    // The section state the edit was made on, as a page read told it (0: not told). One made
    // before the section was rebuilt is carried past the rebuild's changes.
    std::uint64_t generation = 0;
};

// A page as the section holds it, and the highest mark of the edits taken in by then (applied or
// refused): edits with a higher mark are not in it yet.
struct MarkedPage {
    onestore::page::Page page;
    std::uint64_t mark = 0;
    // The section state read: one more with every rebuild.
    std::uint64_t generation = 0;
};

// The sealed batch handed to the sync engine.
struct Sealed {
    // None when the seal had nothing to commit.
    std::optional<onestore::commit::Transaction> transaction;
    std::int64_t id = 0;

    friend bool operator==(const Sealed&, const Sealed&) = default;
};

// A page's optional 16-byte identity.
using Identity = std::optional<onestore::revisions::Guid>;

struct Handed;
class Working;

struct Request {
    using Apply = Accepted;
    struct Page {
        ExGuid page;
        Reply<onestore::page::Page> reply;
    };
    struct Marked {
        ExGuid page;
        Reply<MarkedPage> reply;
    };
    struct Pages {
        Reply<std::vector<onestore::section::PageEntry>> reply;
    };
    struct Identities {
        Reply<std::vector<std::pair<ExGuid, Identity>>> reply;
    };
    struct Conflicts {
        Reply<std::vector<std::pair<ExGuid, std::vector<onestore::pages::ConflictPage>>>> reply;
    };
    struct Versions {
        Reply<std::vector<std::pair<ExGuid, std::vector<onestore::section::versions::PageVersion>>>>
            reply;
    };
    struct Version {
        ExGuid page;
        ExGuid version;
        Reply<onestore::page::Page> reply;
    };
    struct Moving {
        ExGuid page;
        Reply<::notebook::Moving> reply;
    };
    struct Written {
        Reply<void> reply;
    };
    struct Seal {
        Reply<std::optional<Sealed>> reply;
    };
    struct Rebase {
        // None: the images the cache holds.
        std::optional<std::vector<std::uint8_t>> snapshot;
        // The pages whose content changed.
        Reply<std::vector<ExGuid>> reply;
    };
    // The rebuilt thread asks for the channel: the section thread sends its receiver and its
    // queued requests on `sender`.
    struct Handover {
        task::Sender<Handed> sender;
    };
    struct RebuildFailed {};

    using Value = std::variant<Apply, Page, Marked, Pages, Identities, Conflicts, Versions, Version, Moving,
                               Written, Seal, Rebase, Handover, RebuildFailed>;

    template <class Alternative>
        requires std::is_constructible_v<Value, Alternative&&>
    Request(Alternative&& alternative) : value(std::forward<Alternative>(alternative)) {}

    Value value;

    template <class Alternative>
    Alternative* get() {
        return std::get_if<Alternative>(&value);
    }
    template <class Alternative>
    bool is() const {
        return std::holds_alternative<Alternative>(value);
    }

    // Answers through whatever reply the request carries with an `Io` error of `kind` and
    // `sentence`; `Handover` and `RebuildFailed` have none and are dropped.
    void fail(IoKind kind, std::string_view sentence) &&;
    void fail(const Error& error) &&;
};

// The requests a section thread processes before it receives anything new.
using Backlog = std::deque<Request>;

// What a section thread hands over: its receiver and the requests it had not processed, in order,
// and the section those requests' edits were made on (none: the same section as the next thread's).
struct Handed {
    task::Receiver<Request> receiver;
    Backlog requests;
    std::shared_ptr<Working> before;
};

}  // namespace notebook::section_thread
