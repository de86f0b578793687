/*
 * Checks transactions, turns them into bytes and back, and applies them to an image in memory. The
 * byte form is the base header, the base length, the new header, the length of the appended bytes,
 * those bytes, and then patches up to the end of the buffer. Both from_bytes and apply go through
 * check, so the bounds it enforces hold before a transaction is handed out or an image is touched.
 */
#include "onestore/commit/transaction.hpp"

#include <algorithm>
#include <limits>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/vocabulary/fail.hpp"
#include "onestore/vocabulary/header_fields.hpp"
#include "onestore/vocabulary/kinds/write.hpp"

namespace onestore::commit {

namespace {

using store::WriteKind;

constexpr std::size_t COUNT_AT = store::header_at::TRANSACTIONS;
// The bytes below the count, which no commit writes.
constexpr std::size_t FIXED_HEADER = 96;
// Two headers and two 64-bit lengths: with a header of 1024 bytes, 2064 bytes come before the
// appended data.
constexpr std::size_t BYTE_FORM_HEAD = 2 * store::HEADER_SIZE + 16;
// A 64-bit offset followed by a 32-bit size.
constexpr std::size_t PATCH_HEAD = 12;
// The byte form stores a patch size in 32 bits, so this is the first size it cannot express.
constexpr std::uint64_t PATCH_LIMIT = std::uint64_t{1} << 32;

using store::fail;

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 0; shift < 64; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

bool patch_inside(std::uint64_t offset, std::uint64_t size, std::uint64_t base_length) {
    // A sum that would wrap is held at the largest value, so a huge offset cannot come out as a
    // small end. For a base of 5000 bytes, offset 4000 with size 1000 ends at 5000 and fits; size
    // 1001 does not.
    const std::uint64_t end = offset > std::numeric_limits<std::uint64_t>::max() - size
                                  ? std::numeric_limits<std::uint64_t>::max()
                                  : offset + size;
    return offset >= store::HEADER_SIZE && end <= base_length;
}

}  // namespace

std::string_view name(CommitState state) {
    switch (state) {
        case CommitState::NotCommitted:
            return "NotCommitted";
        case CommitState::Unknown:
            return "Unknown";
        case CommitState::Committed:
            return "Committed";
    }
    return "NotCommitted";
}

std::string CommitError::debug() const {
    std::string text = "CommitError { state: ";
    text += name(state);
    text += ", error: " + error.debug() + " }";
    return text;
}

std::expected<void, store::Error> Transaction::check() const {
    if (base.length < store::HEADER_SIZE) return fail(WriteKind::TruncatedHeader);
    for (const auto& patch : patches) {
        if (patch.bytes.size() >= PATCH_LIMIT) return fail(WriteKind::PatchTooLong);
        if (!patch_inside(patch.offset, patch.bytes.size(), base.length)) {
            return fail(WriteKind::PatchOutsideBase);
        }
    }
    if (!std::equal(header.begin(), header.begin() + FIXED_HEADER, base.header.begin())) {
        return fail(WriteKind::TransactionChangesFixedHeader);
    }
    // An empty transaction keeps the old count and is exempt. Otherwise a base count of 7 demands
    // 8 in the new header; the largest count is refused because adding one would wrap to 0.
    if (!is_empty()) {
        const std::uint32_t count = bytes::load_u32(base.header.data() + COUNT_AT);
        if (count == std::numeric_limits<std::uint32_t>::max() ||
            bytes::load_u32(header.data() + COUNT_AT) != count + 1) {
            return fail(WriteKind::TransactionCountNotNext);
        }
    }
    return {};
}

std::expected<Transaction, store::Error> Transaction::from_bytes(
    std::span<const std::uint8_t> bytes) {
    if (bytes.size() < BYTE_FORM_HEAD) return fail(WriteKind::TruncatedTransaction);
    Transaction transaction;
    const std::uint8_t* at = bytes.data();
    std::copy_n(at, store::HEADER_SIZE, transaction.base.header.begin());
    transaction.base.length = bytes::load_u64(at + store::HEADER_SIZE);
    std::copy_n(at + store::HEADER_SIZE + 8, store::HEADER_SIZE, transaction.header.begin());
    const std::uint64_t appended = bytes::load_u64(at + 2 * store::HEADER_SIZE + 8);
    auto rest = bytes.subspan(BYTE_FORM_HEAD);
    // Compared as 64-bit values before any cast or iterator arithmetic, so an oversized length
    // cannot reach either.
    if (appended > rest.size()) return fail(WriteKind::TruncatedTransaction);
    transaction.append.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(appended));
    rest = rest.subspan(static_cast<std::size_t>(appended));
    // The byte form has no patch count: patches simply follow each other until the buffer is used
    // up, and a remainder shorter than a patch head is refused as truncated.
    while (!rest.empty()) {
        if (rest.size() < PATCH_HEAD) return fail(WriteKind::TruncatedTransaction);
        const std::uint64_t offset = bytes::load_u64(rest.data());
        const std::uint32_t size = bytes::load_u32(rest.data() + 8);
        rest = rest.subspan(PATCH_HEAD);
        if (size > rest.size()) return fail(WriteKind::TruncatedTransaction);
        if (!patch_inside(offset, size, transaction.base.length))
            return fail(WriteKind::PatchOutsideBase);
        transaction.patches.push_back(Patch{offset, {rest.begin(), rest.begin() + size}});
        rest = rest.subspan(size);
    }
    RETURN_IF_ERROR(transaction.check());
    return transaction;
}

// Expects patches that pass check, because their sizes are narrowed to 32 bits here without
// another test.
std::vector<std::uint8_t> Transaction::to_bytes() const {
    std::vector<std::uint8_t> out;
    out.reserve(BYTE_FORM_HEAD + append.size());
    out.insert(out.end(), base.header.begin(), base.header.end());
    put_u64(out, base.length);
    out.insert(out.end(), header.begin(), header.end());
    put_u64(out, append.size());
    out.insert(out.end(), append.begin(), append.end());
    for (const auto& patch : patches) {
        put_u64(out, patch.offset);
        put_u32(out, static_cast<std::uint32_t>(patch.bytes.size()));
        out.insert(out.end(), patch.bytes.begin(), patch.bytes.end());
    }
    return out;
}

std::expected<void, store::Error> Transaction::apply(std::vector<std::uint8_t>& image) const {
    if (image.size() < store::HEADER_SIZE) return fail(WriteKind::TruncatedHeader);
    // Once the image is known to have the base's length, the patch bounds that check tests against
    // that length hold for the image too. All refusals come before the first write.
    if (image.size() != base.length ||
        !std::equal(base.header.begin(), base.header.end(), image.begin())) {
        return fail(WriteKind::ImageIsNotTheBase);
    }
    if (auto ok = check(); !ok) return ok;
    // Appending may move the buffer, so the patches take fresh iterators after it. Patches end
    // within the base and start behind the header, so they overlap neither the appended bytes nor
    // the header copied last.
    image.insert(image.end(), append.begin(), append.end());
    for (const auto& patch : patches) {
        std::copy(patch.bytes.begin(), patch.bytes.end(),
                  image.begin() + static_cast<std::ptrdiff_t>(patch.offset));
    }
    std::copy(header.begin(), header.end(), image.begin());
    return {};
}

}  // namespace onestore::commit
