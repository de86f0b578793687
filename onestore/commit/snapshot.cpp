/*
 * Reads a whole file into memory and gives up the image if the header changed on the way. The
 * first header read states the expected length, the body is filled up to it, and bytes beyond it
 * are taken until a read returns nothing. A last read of the header is then compared with the
 * first. An empty optional stands for a file that changed, while errors report failed reads and
 * lengths out of range.
 */
#include "onestore/commit/snapshot.hpp"

#include <algorithm>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/commit/commit_io.hpp"
#include "onestore/store/header.hpp"

namespace onestore::commit {

namespace {

constexpr std::size_t PIECE = 65536;
constexpr std::size_t EXPECTED_LENGTH_AT = 196;

// One read, retried while interrupted; a count above what was asked is refused.
[[nodiscard]] std::expected<std::size_t, base::os::Error> read_some(
    const ReadAt& read, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    while (true) {
        auto got = read(offset, buffer);
        if (!got) {
            if (got.error().kind == base::os::Kind::Interrupted) continue;
            return got;
        }
        if (*got > buffer.size()) {
            return std::unexpected(io_error(base::os::Kind::InvalidData, Sentence::ExcessiveRead));
        }
        return got;
    }
}

}  // namespace

std::expected<void, base::os::Error> read_exact(const ReadAt& read, std::uint64_t offset,
                                                std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        ASSIGN_OR_RETURN(auto got, read_some(read, offset, buffer));
        if (got == 0)
            return std::unexpected(base::os::Error{base::os::Kind::UnexpectedEof, 0, {}});
        offset += got;
        buffer = buffer.subspan(got);
    }
    return {};
}

std::expected<std::optional<std::vector<std::uint8_t>>, base::os::Error> snapshot(
    const ReadAt& read, std::uint64_t limit) {
    using Image = std::optional<std::vector<std::uint8_t>>;
    std::vector<std::uint8_t> bytes(store::HEADER_SIZE);
    RETURN_IF_ERROR(read_exact(read, 0, bytes));
    const std::uint64_t expected = bytes::load_u64(bytes.data() + EXPECTED_LENGTH_AT);
    // Tested before the resize: a smaller value would cut the buffer below the header already
    // read, and a larger one would let a number from the file decide the allocation.
    if (expected < store::HEADER_SIZE || expected > limit) {
        return std::unexpected(base::os::Error{base::os::Kind::InvalidData, 0, {}});
    }
    bytes.resize(static_cast<std::size_t>(expected));
    if (auto ok =
            read_exact(read, store::HEADER_SIZE, std::span(bytes).subspan(store::HEADER_SIZE));
        !ok) {
        // The file ends before the length its own header gives, which counts as a change in
        // progress and not as an error.
        if (ok.error().kind == base::os::Kind::UnexpectedEof) return Image{};
        return std::unexpected(ok.error());
    }
    while (true) {
        const std::uint64_t room = limit - bytes.size();
        // At the limit one byte is still asked for, to tell a file of exactly that size from a
        // longer one. With limit 5000 and 5000 bytes held, a read of 0 ends the loop and a read of
        // 1 makes 5001, which is refused.
        const std::size_t ask =
            room == 0 ? 1 : static_cast<std::size_t>(std::min<std::uint64_t>(PIECE, room));
        const std::size_t at = bytes.size();
        bytes.resize(at + ask);
        ASSIGN_OR_RETURN(auto got, read_some(read, at, std::span(bytes).subspan(at)));
        bytes.resize(at + got);
        if (got == 0) break;
        if (bytes.size() > limit)
            return std::unexpected(base::os::Error{base::os::Kind::InvalidData, 0, {}});
    }
    std::array<std::uint8_t, store::HEADER_SIZE> again{};
    RETURN_IF_ERROR(read_exact(read, 0, again));
    if (!std::equal(again.begin(), again.end(), bytes.begin())) return Image{};
    return Image(std::move(bytes));
}

}  // namespace onestore::commit
