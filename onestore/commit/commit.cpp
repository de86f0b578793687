// Committing a transaction into an open store file.
//
// A commit never rewrites the file. It appends, patches bytes that no committed structure reads
// yet, and rewrites the header in four pieces around a one-byte commit point. What it rests on:
// 1. Appended and patched bytes are flushed before any header byte is written, so a header that
//    names them never reaches the disk without them.
// 2. Header bytes 100-211 and 252-1023 are written and flushed before the count: while the count is
//    old the reader stops at the old transaction and ignores everything the new header added.
// 3. The commit point is one byte: the highest count byte that changes. Once it is durable the file
//    carries the transaction; a count that carries across bytes is written top byte first, and the
//    transaction's log holds a sentinel for every count the file can show meanwhile.
// 4. The file-version fields (212-251) come last; a crash before them leaves the new content with
//    the old version fields, which `confirm` renews.
// 5. After the last flush the file must still be the one its name names; else the result is
//    Unknown, since the commit may have gone into a file the notebook no longer sees.
// Before the first write the transaction is checked again, so a damaged one (a patch over the
// header, bytes below 96 changed) is refused while the file is untouched.

#include <algorithm>
#include <array>
#include <limits>

#include "base/crypto/crypto.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/commit/commit_io.hpp"
#include "onestore/commit/snapshot.hpp"
#include "onestore/store/header.hpp"
#include "onestore/vocabulary/header_fields.hpp"

namespace onestore::commit {

namespace {

constexpr std::size_t COUNT_AT = store::header_at::TRANSACTIONS;
constexpr std::size_t COUNT_SIZE = 4;
constexpr std::size_t FIELDS_AT = 100;
constexpr std::size_t VERSION_AT = store::header_at::FILE_VERSION;
constexpr std::size_t VERSION_SIZE = 40;
constexpr std::size_t TAIL_AT = 252;

constexpr std::array SENTENCES = {
    std::string_view{"The file header changed after the edit snapshot"},
    std::string_view{"The file length changed after the edit snapshot"},
    std::string_view{"Storage returned an excessive write count"},
    std::string_view{"Storage returned an excessive read count"},
    std::string_view{"System random source failed"},
    std::string_view{"The file was moved or replaced during the commit"},
    std::string_view{"The file is shorter than its header says and does not change"},
};
static_assert(SENTENCES.size() == static_cast<std::size_t>(Sentence::FileDamaged) + 1,
              "every sentence is in the table");

[[nodiscard]] std::unexpected<CommitError> stop(CommitState state, base::os::Error error) {
    return std::unexpected(CommitError{state, std::move(error)});
}

std::span<const std::uint8_t> header_range(const HeaderBytes& header, std::size_t from,
                                           std::size_t to) {
    return std::span<const std::uint8_t>(header).subspan(from, to - from);
}

ReadAt reader_of(CommitIo& io) {
    return [&io](std::uint64_t offset, std::span<std::uint8_t> buffer) {
        return io.read_at(offset, buffer);
    };
}

// A random version-4 GUID in the stored byte order.
std::optional<revisions::Guid> fresh_guid() {
    revisions::Guid guid{};
    if (!base::crypto::random_bytes(guid)) return std::nullopt;
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
    return guid;
}

// The highest count byte that differs: the commit point. None when the count is unchanged.
std::optional<std::size_t> commit_point(const HeaderBytes& from, const HeaderBytes& to) {
    for (std::size_t at = COUNT_AT + COUNT_SIZE; at-- > COUNT_AT;) {
        if (from[at] != to[at]) return at;
    }
    return std::nullopt;
}

// Writes the new version fields behind a checked stamp; every failure is `state`.
[[nodiscard]] std::expected<void, CommitError> renew_versions(CommitIo& io, const Stamp& stamp,
                                                              CommitState state) {
    auto header = store::Header::parse(stamp.header);
    if (!header)
        return stop(state,
                    base::os::Error::with(base::os::Kind::Other, header.error().to_string()));
    if (header->generation == std::numeric_limits<std::uint64_t>::max()) {
        return stop(state, base::os::Error{base::os::Kind::InvalidData, 0, {}});
    }
    const auto version = fresh_guid();
    const auto deny_read = fresh_guid();
    if (!version || !deny_read)
        return stop(state, io_error(base::os::Kind::Other, Sentence::RandomFailed));
    if (auto ok = stamp.check(io); !ok) return stop(state, ok.error());
    if (auto ok = io.flush(); !ok) return stop(CommitState::Unknown, ok.error());
    std::array<std::uint8_t, VERSION_SIZE> fields{};
    std::copy(version->begin(), version->end(), fields.begin());
    const std::uint64_t generation = header->generation + 1;
    for (std::size_t i = 0; i < 8; ++i)
        fields[16 + i] = static_cast<std::uint8_t>(generation >> (8 * i));
    std::copy(deny_read->begin(), deny_read->end(), fields.begin() + 24);
    if (auto ok = write_all(io, VERSION_AT, fields); !ok)
        return stop(CommitState::Unknown, ok.error());
    if (auto ok = io.flush(); !ok) return stop(CommitState::Unknown, ok.error());
    if (auto ok = io.check_identity(); !ok) return stop(CommitState::Unknown, ok.error());
    return {};
}

}  // namespace

std::string_view sentence(Sentence which) {
    return SENTENCES.at(static_cast<std::size_t>(which));
}

base::os::Error io_error(base::os::Kind kind, Sentence which) {
    return base::os::Error::with(kind, sentence(which));
}

std::expected<void, base::os::Error> write_all(CommitIo& io, std::uint64_t offset,
                                               std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        auto put = io.write(offset, bytes);
        if (!put) {
            if (put.error().kind == base::os::Kind::Interrupted) continue;
            return std::unexpected(put.error());
        }
        if (*put == 0) return std::unexpected(base::os::Error{base::os::Kind::WriteZero, 0, {}});
        if (*put > bytes.size()) {
            return std::unexpected(io_error(base::os::Kind::InvalidData, Sentence::ExcessiveWrite));
        }
        offset += *put;
        bytes = bytes.subspan(*put);
    }
    return {};
}

std::expected<void, base::os::Error> Stamp::check(CommitIo& io) const {
    HeaderBytes now{};
    if (auto ok = read_exact(reader_of(io), 0, now); !ok) return ok;
    if (now != header)
        return std::unexpected(io_error(base::os::Kind::ResourceBusy, Sentence::HeaderChanged));
    if (length == 0) return std::unexpected(base::os::Error{base::os::Kind::InvalidInput, 0, {}});
    // One byte at length - 1 and none behind it: exactly this long.
    std::array<std::uint8_t, 2> probe{};
    while (true) {
        auto got = io.read_at(length - 1, probe);
        if (!got) {
            if (got.error().kind == base::os::Kind::Interrupted) continue;
            return std::unexpected(got.error());
        }
        if (*got == 1) return {};
        return std::unexpected(io_error(base::os::Kind::ResourceBusy, Sentence::LengthChanged));
    }
}

std::expected<void, CommitError> Transaction::commit(CommitIo& io) const {
    using enum CommitState;
    if (auto ok = check(); !ok) {
        return stop(NotCommitted,
                    base::os::Error::with(base::os::Kind::InvalidInput, ok.error().message()));
    }
    if (auto ok = base.check(io); !ok) return stop(NotCommitted, ok.error());
    if (!append.empty()) {
        if (auto ok = write_all(io, base.length, append); !ok)
            return stop(NotCommitted, ok.error());
    }
    for (const auto& patch : patches) {
        if (auto ok = write_all(io, patch.offset, patch.bytes); !ok) {
            return stop(NotCommitted, ok.error());
        }
    }
    if (is_empty()) {
        if (auto ok = io.flush(); !ok) return stop(Unknown, ok.error());
        return {};
    }
    if (auto ok = io.flush(); !ok) return stop(NotCommitted, ok.error());
    if (auto ok = write_all(io, FIELDS_AT, header_range(header, FIELDS_AT, VERSION_AT)); !ok) {
        return stop(NotCommitted, ok.error());
    }
    if (auto ok = write_all(io, TAIL_AT, header_range(header, TAIL_AT, store::HEADER_SIZE)); !ok) {
        return stop(NotCommitted, ok.error());
    }
    if (auto ok = io.flush(); !ok) return stop(NotCommitted, ok.error());
    if (const auto point = commit_point(base.header, header)) {
        if (auto ok = write_all(io, *point, header_range(header, *point, *point + 1)); !ok) {
            return stop(Unknown, ok.error());
        }
        if (auto ok = io.flush(); !ok) return stop(Unknown, ok.error());
        if (*point > COUNT_AT) {
            if (auto ok = write_all(io, COUNT_AT, header_range(header, COUNT_AT, *point)); !ok) {
                return stop(Unknown, ok.error());
            }
            if (auto ok = io.flush(); !ok) return stop(Unknown, ok.error());
        }
    }
    if (auto ok = write_all(io, VERSION_AT, header_range(header, VERSION_AT, TAIL_AT)); !ok) {
        return stop(Unknown, ok.error());
    }
    if (auto ok = io.flush(); !ok) return stop(Unknown, ok.error());
    if (auto ok = io.check_identity(); !ok) return stop(Unknown, ok.error());
    return {};
}

std::expected<void, CommitError> confirm(CommitIo& io, const Stamp& stamp) {
    return renew_versions(io, stamp, CommitState::NotCommitted);
}

std::vector<std::uint32_t> Transaction::counts() const {
    std::vector<std::uint32_t> seen;
    const auto point = commit_point(base.header, header);
    if (!point) return seen;
    for (std::size_t low = *point + 1; low-- > COUNT_AT;) {
        std::array<std::uint8_t, COUNT_SIZE> count{};
        for (std::size_t at = COUNT_AT; at < COUNT_AT + COUNT_SIZE; ++at) {
            count[at - COUNT_AT] = at >= low ? header[at] : base.header[at];
        }
        seen.push_back(bytes::load_u32(count.data()));
    }
    return seen;
}

std::expected<void, CommitError> confirm(CommitIo& io, const Transaction& transaction) {
    // The commit it follows ended Unknown, and nothing here can tell more than that on failure.
    using enum CommitState;
    Stamp now{{}, transaction.length()};
    if (auto ok = read_exact(reader_of(io), 0, now.header); !ok) {
        return stop(Unknown, ok.error());
    }
    const auto counts = transaction.counts();
    const std::uint32_t count = bytes::load_u32(now.header.data() + COUNT_AT);
    // The version fields and, after a crash inside the count's writes, the low count bytes may be
    // stale; everything else the commit wrote must be there. The length is checked with the stamp.
    const bool carries =
        std::equal(transaction.header.begin() + FIELDS_AT, transaction.header.begin() + VERSION_AT,
                   now.header.begin() + FIELDS_AT) &&
        std::equal(transaction.header.begin() + TAIL_AT, transaction.header.end(),
                   now.header.begin() + TAIL_AT) &&
        std::find(counts.begin(), counts.end(), count) != counts.end();
    if (!carries)
        return stop(Unknown, io_error(base::os::Kind::ResourceBusy, Sentence::HeaderChanged));
    return renew_versions(io, now, Unknown);
}

}  // namespace onestore::commit
