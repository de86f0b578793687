#pragma once

// A store file in memory that knows which writes reached the disk, and fails on request.

#include <optional>
#include <random>
#include <vector>

#include "onestore/commit/commit_io.hpp"

namespace onestore::commit::testing {

using ByteVector = std::vector<std::uint8_t>;

struct Op {
    enum class Type : std::uint8_t { Write, Flush };
    Type type = Type::Write;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;

    friend bool operator==(const Op&, const Op&) = default;
};

inline Op write_op(std::uint64_t offset, std::uint64_t size) {
    return Op{Op::Type::Write, offset, size};
}
inline Op flush_op() {
    return Op{Op::Type::Flush, 0, 0};
}

enum class Fault : std::uint8_t {
    Error,        // the call fails and changes nothing
    Excessive,    // a write that reports one byte more than it was given
    Zero,         // a write that writes nothing
    Interrupted,  // the call is interrupted once, then goes through
    PowerCut,     // the call and every one after it never reach the disk
};

class Disk final : public CommitIo {
  public:
    explicit Disk(ByteVector bytes) : durable_(bytes), live_(std::move(bytes)) {}

    // Fails the call (write or flush, counted from 0) at `index` in the way given.
    void fail(std::size_t index, Fault fault) {
        fail_at_ = index;
        fault_ = fault;
    }
    // The flush at call `index` reports success and makes nothing durable, as if it were missing.
    void lie_at(std::size_t index) { lie_at_ = index; }
    // Every write takes at most this many bytes.
    void short_writes(std::size_t most) { short_ = most; }

    const std::vector<Op>& ops() const { return ops_; }
    // The file as this process sees it.
    const ByteVector& live() const { return live_; }

    // The images a power loss now may leave: what was flushed, plus each prefix of the writes not
    // flushed yet, plus a sample of their subsets (all of them for up to eight writes).
    std::vector<ByteVector> survivors() const {
        std::vector<ByteVector> images;
        const auto with = [&](const std::vector<bool>& keep) {
            ByteVector image = durable_;
            for (std::size_t i = 0; i < pending_.size(); ++i) {
                if (keep[i]) put(image, pending_[i].first, pending_[i].second);
            }
            images.push_back(std::move(image));
        };
        const std::size_t n = pending_.size();
        for (std::size_t prefix = 0; prefix <= n; ++prefix) {
            std::vector<bool> keep(n, false);
            std::fill(keep.begin(), keep.begin() + static_cast<std::ptrdiff_t>(prefix), true);
            with(keep);
        }
        if (n <= 8) {
            for (std::uint32_t mask = 0; mask < (1u << n); ++mask) {
                std::vector<bool> keep(n);
                for (std::size_t i = 0; i < n; ++i) keep[i] = (mask >> i) & 1;
                with(keep);
            }
        } else {
            std::mt19937 random(static_cast<std::uint32_t>(n));
            for (int sample = 0; sample < 64; ++sample) {
                std::vector<bool> keep(n);
                for (std::size_t i = 0; i < n; ++i) keep[i] = random() & 1;
                with(keep);
            }
        }
        return images;
    }

    [[nodiscard]] std::expected<std::size_t, base::os::Error> read_at(
        std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        if (offset >= live_.size()) return 0;
        const std::size_t count =
            std::min<std::size_t>(buffer.size(), live_.size() - static_cast<std::size_t>(offset));
        std::copy_n(live_.begin() + static_cast<std::ptrdiff_t>(offset), count, buffer.begin());
        return count;
    }

    [[nodiscard]] std::expected<std::size_t, base::os::Error> write(
        std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        if (short_) bytes = bytes.first(std::min(bytes.size(), *short_));
        if (auto failure = call(write_op(offset, bytes.size()))) {
            switch (*failure) {
                case Fault::Excessive:
                    take(offset, bytes);
                    return bytes.size() + 1;
                case Fault::Zero:
                    return 0;
                default:
                    return std::unexpected(error_of(*failure));
            }
        }
        take(offset, bytes);
        return bytes.size();
    }

    [[nodiscard]] std::expected<void, base::os::Error> flush() override {
        if (auto failure = call(flush_op())) return std::unexpected(error_of(*failure));
        if (lie_at_ && ops_.size() - 1 == *lie_at_) return {};
        durable_ = live_;
        pending_.clear();
        return {};
    }

  private:
    static void put(ByteVector& image, std::uint64_t offset, const ByteVector& bytes) {
        if (image.size() < offset + bytes.size()) image.resize(offset + bytes.size(), 0);
        std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<std::ptrdiff_t>(offset));
    }

    void take(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
        ByteVector copy(bytes.begin(), bytes.end());
        put(live_, offset, copy);
        pending_.emplace_back(offset, std::move(copy));
    }

    [[nodiscard]] static base::os::Error error_of(Fault fault) {
        return base::os::Error{
            fault == Fault::Interrupted ? base::os::Kind::Interrupted : base::os::Kind::Other,
            5,
            {}};
    }

    // Records the call; the fault to play, if any.
    std::optional<Fault> call(Op op) {
        const std::size_t index = ops_.size();
        ops_.push_back(op);
        if (cut_) return Fault::PowerCut;
        if (!fail_at_ || index != *fail_at_) return std::nullopt;
        if (fault_ == Fault::PowerCut) cut_ = true;
        if (fault_ == Fault::Interrupted) fail_at_.reset();
        // A fault meant for the other kind of call passes it by.
        const bool for_writes = fault_ == Fault::Excessive || fault_ == Fault::Zero;
        if (for_writes && op.type != Op::Type::Write) return std::nullopt;
        return fault_;
    }

    ByteVector durable_;
    ByteVector live_;
    std::vector<std::pair<std::uint64_t, ByteVector>> pending_;
    std::vector<Op> ops_;
    std::optional<std::size_t> fail_at_;
    Fault fault_ = Fault::Error;
    std::optional<std::size_t> short_;
    std::optional<std::size_t> lie_at_;
    bool cut_ = false;
};

}  // namespace onestore::commit::testing
