#pragma once

// What the sync pass's tests stand on: a copy of a real section in a scratch folder with its
// seeded cache and replica, typed edits through the section thread, and a remote over the copy
// whose outcomes a test can script: the real commit, a commit that lands and then reports a
// failure, a refusal that writes nothing.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result/try.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"
#include "notebook/images/images.hpp"
#include "notebook/replica.hpp"
#include "notebook/sync/engine.hpp"
#include "notebook/sync/file_remote.hpp"
#include "notebook/sync/pass.hpp"
#include "notebook/tests/support/typing.hpp"
#include "onestore/commit/file_io.hpp"
#include "onestore/section/section.hpp"

namespace notebook::testing {

using Bytes = std::vector<std::uint8_t>;
using onestore::commit::CommitError;
using onestore::commit::CommitState;
using onestore::commit::Stamp;
using onestore::commit::Transaction;

inline void write_bytes(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// A remote over a section file whose calls a test counts and may script.
class Scripted final : public sync::Remote {
  public:
    using Publishing = std::function<std::expected<void, CommitError>(const Transaction&)>;

    explicit Scripted(std::filesystem::path file) : file_(std::move(file), {}) {}

    [[nodiscard]] std::expected<Bytes, IoError> read() override {
        ++reads;
        if (read_fails) return std::unexpected(IoError{IoKind::PermissionDenied, 0, "denied"});
        return file_.read();
    }
    [[nodiscard]] std::expected<Stamp, IoError> stamp() override {
        ++stamps;
        if (during_stamp) std::exchange(during_stamp, nullptr)();
        if (stamp_fails) return std::unexpected(IoError{IoKind::NotFound, 0, "gone"});
        return file_.stamp();
    }
    bool accepts_edits() override { return edits; }
    bool commits_here() const override { return here; }
    [[nodiscard]] std::expected<void, CommitError> publish(
        const Transaction& transaction) override {
        ++publishes;
        if (next) return std::exchange(next, nullptr)(transaction);
        return file_.publish(transaction);
    }
    [[nodiscard]] std::expected<void, CommitError> publish_edits(
        const Transaction& transaction, const std::vector<PendingEdit>& sent,
        const std::map<ExGuid, ExGuid>&) override {
        ++edit_batches;
        edits_sent = sent.size();
        if (next) return std::exchange(next, nullptr)(transaction);
        return file_.publish(transaction);
    }
    [[nodiscard]] std::expected<onestore::commit::HeaderBytes, CommitError> confirm(
        const Stamp& at, std::span<const onestore::commit::Patch> pieces) override {
        ++confirms;
        again.emplace_back(pieces.begin(), pieces.end());
        return file_.confirm(at, pieces);
    }

    const std::filesystem::path& path() const { return file_.path(); }

    // The next publish, once.
    Publishing next;
    bool edits = false;
    bool here = true;
    bool stamp_fails = false;
    bool read_fails = false;
    // Runs inside the next stamp, once.
    std::function<void()> during_stamp;
    int reads = 0;
    int stamps = 0;
    int publishes = 0;
    int edit_batches = 0;
    int confirms = 0;
    std::size_t edits_sent = 0;
    std::vector<std::vector<onestore::commit::Patch>> again;

  private:
    sync::FileRemote file_;
};

// A publish that commits for real and then reports `state` with `kind`, as a failure after the
// commit point (or a lost answer) does.
inline Scripted::Publishing lands_then(const std::filesystem::path& file, CommitState state,
                                       IoKind kind) {
    return [file, state, kind](const Transaction& transaction) -> std::expected<void, CommitError> {
        RETURN_IF_ERROR(onestore::commit::commit_file(file, transaction));
        return std::unexpected(CommitError{state, IoError{kind, 0, "scripted"}});
    };
}
// A publish that writes nothing and reports `state` with `kind`.
inline Scripted::Publishing refused(CommitState state, IoKind kind) {
    return [state, kind](const Transaction&) -> std::expected<void, CommitError> {
        return std::unexpected(CommitError{state, IoError{kind, 0, "scripted"}});
    };
}

// A copy of a section file, its seeded cache and its replica, and a remote over the copy.
struct Bench {
    base::testing::ScratchFolder folder;
    std::filesystem::path file;
    std::filesystem::path cache;
    std::shared_ptr<Replica> replica;
    std::unique_ptr<Scripted> remote;
    // Where typing goes, and the text it holds so far.
    std::optional<Typed> at;
    std::string typed;

    Replica& r() const { return *replica; }

    // The paragraphs left to type into should the first refuse (a field at its end).
    std::vector<Typed> others;

    // Types `words` at the end of the paragraph; the edit's row id. Before anything is typed, a
    // paragraph that refuses the typing gives way to the next one.
    std::int64_t type(const std::string& words) {
        while (true) {
            auto edit = page_edit(at->space, {typing(*at, at->length, at->length, words)});
            auto id = replica->apply("Tester", std::move(edit));
            if (!id && id.error().kind() == Error::Kind::Rejected && typed.empty() &&
                !others.empty()) {
                at = others.front();
                others.erase(others.begin());
                continue;
            }
            EXPECT_TRUE(id.has_value()) << id.error();
            at->length += static_cast<std::uint32_t>(words.size());
            typed += words;
            return id.value_or(-1);
        }
    }

    // One integer the cache answers.
    std::int64_t count(const std::string& sql) const {
        auto lent = replica->lock();
        EXPECT_TRUE(lent.has_value()) << lent.error();
        if (!lent) return -1;
        auto value = (**lent).query_integer(sql);
        EXPECT_TRUE(value.has_value()) << value.error().message;
        return value.value_or(-1);
    }
    std::int64_t batches() const { return count("SELECT count(*) FROM batches"); }
    std::int64_t attempted() const {
        return count("SELECT count(*) FROM batches WHERE attempted=1");
    }
    std::int64_t receipts() const { return count("SELECT count(*) FROM receipts"); }
    std::int64_t receipts_of(std::int64_t id) const {
        return count("SELECT count(*) FROM receipts WHERE edit_id=" + std::to_string(id));
    }
    std::int64_t remote_chunks() const { return count("SELECT count(*) FROM remote"); }

    Bytes file_bytes() const { return base::testing::read_file(file); }
    Stamp base_stamp() const {
        auto lent = replica->lock();
        EXPECT_TRUE(lent.has_value());
        auto stamp = images::base_stamp(**lent);
        EXPECT_TRUE(stamp.has_value());
        return stamp.value_or(Stamp{});
    }
    Stamp file_stamp() const {
        sync::FileRemote look(file, {});
        return look.stamp().value_or(Stamp{});
    }
    // The typed paragraph's text as the file holds it; none when the file does not open.
    std::optional<std::string> file_text() const {
        onestore::section::Arena arena;
        auto section = onestore::section::Section::open(arena, file_bytes());
        if (!section) return std::nullopt;
        auto page = section->page(at->space);
        if (!page) return std::nullopt;
        return text_on(*page, at->text);
    }
    // Seals the open batch now, as a pass does; the sealed batch.
    std::optional<section_thread::Sealed> seal() {
        auto sealed = replica->ask<std::optional<section_thread::Sealed>>(
            [](section_thread::Reply<std::optional<section_thread::Sealed>> reply) {
                return section_thread::Request::Seal{std::move(reply)};
            });
        EXPECT_TRUE(sealed.has_value()) << sealed.error();
        return sealed.value_or(std::nullopt);
    }
};

inline std::unique_ptr<Bench> bench(const Bytes& section, section_thread::Services services = {}) {
    auto made = std::make_unique<Bench>();
    made->file = made->folder / "section.one";
    made->cache = made->folder / "section.sqlite";
    write_bytes(made->file, section);
    if (auto seeded = Replica::seed(made->cache, section, std::nullopt); !seeded) {
        ADD_FAILURE() << seeded.error();
        return nullptr;
    }
    auto replica = Replica::open_with(made->cache, std::nullopt, std::move(services));
    if (!replica) {
        ADD_FAILURE() << replica.error();
        return nullptr;
    }
    made->replica = std::move(*replica);
    made->remote = std::make_unique<Scripted>(made->file);
    auto typed = typed_pages(section);
    if (!typed.empty()) {
        made->at = typed.front();
        made->others.assign(typed.begin() + 1, typed.end());
    }
    return made;
}

// Passes until one ends with nothing queued or `limit` passes ran; the last result.
[[nodiscard]] inline Result<sync::SyncReport> drain(Bench& b, int limit = 6) {
    Result<sync::SyncReport> last = sync::SyncReport{};
    for (int n = 0; n < limit; ++n) {
        last = sync::sync_once_inner(b.r(), *b.remote);
        if (last && b.batches() == 0) return last;
    }
    return last;
}

}  // namespace notebook::testing
