/*
 * Makes valid transactions against a store image and judges the images an interrupted commit can
 * leave behind. next_transaction parses the image, lays out sentinels that continue its log
 * checksum, and fills in a new header. store_with_count repeats that and applies each result to
 * reach a wanted transaction count. crash_state_fault uses the count in an image to decide whether
 * it must match the base or the finished transaction. The header offsets used when building and
 * when checking have to agree.
 */
#include "onestore/tests/support/commit_builder.hpp"

#include <algorithm>

#include "base/result/try.hpp"
#include "onestore/bytes/cursor.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/revision_builder.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::testing {

namespace {

constexpr std::size_t ENTRY = 8;
constexpr std::size_t LINK = 12;
constexpr std::size_t NEW_FRAGMENT_ROOM = 600;

std::uint32_t count_of(std::span<const std::uint8_t> header) {
    return bytes::load_u32(header.data() + 96);
}

// Compares the half-open range from `from` to `to`; both spans must hold at least `to` bytes, as
// nothing is checked here.
bool same(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, std::size_t from,
          std::size_t to) {
    return std::equal(a.begin() + static_cast<std::ptrdiff_t>(from),
                      a.begin() + static_cast<std::ptrdiff_t>(to),
                      b.begin() + static_cast<std::ptrdiff_t>(from));
}

}  // namespace

std::vector<std::uint8_t> small_store(store::FileKind kind) {
    RevisionStoreBuilder builder(kind);
    return single_revision_store(builder, exguid_of(9), exguid_of(10), {});
}

std::expected<void, store::Error> validates(std::span<const std::uint8_t> image) {
    ASSIGN_OR_RETURN(auto parsed,
                     store::Store::parse(store::make_image({image.begin(), image.end()})));
    // Parsing can succeed and still record mismatches, so they are turned into an error here, with
    // the first one as its detail.
    if (!parsed.mismatches().empty()) {
        return std::unexpected(
            store::Error{store::FormatKind::BadLogNodeCount, parsed.mismatches()[0]});
    }
    ASSIGN_OR_RETURN(auto index, revisions::RevisionIndex::parse(parsed));
    return index.validate_current();
}

std::expected<commit::Transaction, store::Error> next_transaction(
    std::span<const std::uint8_t> image, std::size_t appended, std::uint8_t seed) {
    ASSIGN_OR_RETURN(auto parsed,
                     store::Store::parse(store::make_image({image.begin(), image.end()})));
    ASSIGN_OR_RETURN(auto state, parsed.state());
    const bool toc = state.kind == store::FileKind::TableOfContents;

    commit::Transaction t;
    std::copy_n(image.begin(), store::HEADER_SIZE, t.base.header.begin());
    t.base.length = image.size();
    t.header = t.base.header;
    const std::uint32_t old_count = count_of(t.base.header);
    // Stores the new count in little-endian order, the lowest byte at offset 96.
    for (int i = 0; i < 4; ++i) {
        t.header[96 + i] = static_cast<std::uint8_t>((old_count + 1) >> (8 * i));
    }
    const auto counts = t.counts();
    const std::uint32_t most = *std::max_element(counts.begin(), counts.end());
    // The log needs a sentinel for each count up to the largest one the commit writes. With an old
    // count of 5 and a largest of 7, two are laid out.
    const std::size_t sentinels = most - old_count;

    // Data first, then (if needed) the new log fragment, so the data is the transaction's content.
    for (std::size_t i = 0; i < appended; ++i) {
        // The bytes depend on seed and position, wrapping at 256, so different seeds give
        // different content: seed 2 starts 63, 70, 77.
        t.append.push_back(static_cast<std::uint8_t>(seed * 31 + i * 7 + 1));
    }

    const std::uint64_t fragment_end = state.log_fragment.offset + state.log_fragment.size;
    const std::uint64_t free_at = state.log_fragment.offset + state.log_used;
    const std::uint64_t left = fragment_end - free_at;
    // Counts the entries that fit while 12 bytes stay free for the link. With 36 bytes left this
    // is (36 - 8 - 12) / 8 + 1 = 3, and 3 * 8 + 12 uses all 36. Below 20 bytes nothing fits, and
    // the test also keeps the unsigned subtraction from wrapping.
    const std::size_t slots = left >= ENTRY + LINK ? (left - ENTRY - LINK) / ENTRY + 1 : 0;

    std::vector<std::uint8_t> entries;
    std::uint32_t reg = state.crc_register;
    const std::uint32_t start = toc ? 0 : 0xFFFFFFFFu;
    // Lays the sentinels out from `at` in a fragment ending at `end`, checksummed as the reader
    // does (a table of contents leaves out the last entry of a full fragment).
    const auto lay = [&](std::uint64_t at, std::uint64_t end, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i, at += ENTRY) {
            std::vector<std::uint8_t> entry(ENTRY);
            put_u32(entry, 0, 1);
            // Each entry holds the checksum of the log before it, and is then fed into the
            // register itself, so entries must be laid out in log order.
            put_u32(entry, 4, reg ^ start);
            // An entry is the last when the space after it cannot hold another entry and the link.
            // In the 36-byte case, 20 bytes remain after the second entry and 12 after the third,
            // so only the third counts as last.
            const bool last_of_fragment = end - (at + ENTRY) < ENTRY + LINK;
            if (!(toc && last_of_fragment)) reg = store::crc(reg, entry, toc);
            entries.insert(entries.end(), entry.begin(), entry.end());
        }
    };
    if (sentinels <= slots) {
        lay(free_at, fragment_end, sentinels);
        t.patches.push_back(commit::Patch{free_at, entries});
    } else {
        // The entries that fit fill the fragment; its link, read right after its last entry,
        // names a new one holding the rest. A long-running committer reaches this split.
        lay(free_at, fragment_end, slots);
        std::vector<std::uint8_t> patch = std::move(entries);
        // A moved-from vector has no promised content, so it is cleared before the second call to
        // lay appends to it. The register is not reset, and the checksum runs on into the new
        // fragment.
        entries.clear();
        const std::size_t rest = sentinels - slots;
        // The fragment lands behind the data already in append, so its file offset is the base
        // length plus the bytes appended so far.
        const std::uint64_t fragment_at = t.base.length + t.append.size();
        // Leaves room for 600 further entries: with rest at 1 the size is 601 * 8 + 12 = 4820
        // bytes.
        const std::uint64_t size = (rest + NEW_FRAGMENT_ROOM) * ENTRY + LINK;
        lay(fragment_at, fragment_at + size, rest);
        std::vector<std::uint8_t> fragment = entries;
        fragment.resize(size, 0);
        // The nil link in the last 12 bytes ends the chain of log fragments; the unused entries
        // before it stay zero.
        put_u64(fragment, fragment.size() - LINK, store::Chunk::NIL_OFFSET);
        t.append.insert(t.append.end(), fragment.begin(), fragment.end());
        std::vector<std::uint8_t> link(LINK);
        put_u64(link, 0, fragment_at);
        put_u32(link, 8, static_cast<std::uint32_t>(size));
        patch.insert(patch.end(), link.begin(), link.end());
        t.patches.push_back(commit::Patch{free_at, patch});
    }

    std::vector<std::uint8_t> header(t.header.begin(), t.header.end());
    // The length is read only after the last append, since crash_state_fault expects an image with
    // the new count to be exactly this long.
    put_u64(header, 196, t.length());
    // These two 16-byte fields and the 64-bit counter between them fill bytes 212 to 251, the
    // range crash_state_fault treats as the version fields.
    for (std::size_t i = 0; i < 16; ++i) {
        header[212 + i] = static_cast<std::uint8_t>(seed + i);
        header[236 + i] = static_cast<std::uint8_t>(seed * 3 + i);
    }
    put_u64(header, 228, bytes::load_u64(header.data() + 228) + 1);
    std::copy(header.begin(), header.end(), t.header.begin());
    return t;
}

// Each round parses the image left by the one before, so the log and checksum carry on. A count at
// or below the small store's own returns that store unchanged, and a failed step returns an empty
// vector.
std::vector<std::uint8_t> store_with_count(std::uint32_t count, store::FileKind kind) {
    auto image = small_store(kind);
    for (std::uint32_t now = count_of(image); now < count; ++now) {
        auto t = next_transaction(image, 16, static_cast<std::uint8_t>(now));
        if (!t || !t->apply(image)) return {};
    }
    return image;
}

// Returns an empty string when the image is an acceptable state, otherwise the first fault found.
// base_image must be the image the transaction was built on.
std::string crash_state_fault(std::span<const std::uint8_t> image,
                              std::span<const std::uint8_t> base_image,
                              const commit::Transaction& transaction) {
    if (auto ok = validates(image); !ok) return "does not validate: " + ok.error().to_string();
    const auto& base = transaction.base;
    const auto& next = transaction.header;
    if (image.size() < base.length) return "shorter than the base";
    // A reader takes a header naming a longer file for one caught in the middle of a commit.
    if (bytes::load_u64(image.data() + 196) > image.size()) return "shorter than its header says";
    // A header piece must be wholly old or wholly new; a mixture of both matches neither and is
    // reported as torn.
    const auto either = [&](std::size_t from, std::size_t to) {
        return same(image, base.header, from, to) || same(image, next, from, to);
    };
    if (!same(image, base.header, 0, 96)) return "header bytes 0-95 changed";
    const std::uint32_t count = count_of(image);
    // With the old count the commit has not taken effect, so the version fields must be old,
    // though other header pieces and patches may already be written.
    if (count == count_of(base.header)) {
        if (!same(image, base.header, 212, 252)) return "old count with new version fields";
        if (!either(100, 212) || !either(252, 1024)) return "old count with a torn header piece";
        // The base's data as it was, each patch's range holding the old bytes or the patch's.
        std::vector<std::uint8_t> expected(base_image.begin(), base_image.end());
        for (const auto& patch : transaction.patches) {
            const auto at = static_cast<std::ptrdiff_t>(patch.offset);
            // A patch found complete is copied into the expectation. One that is absent or half
            // written leaves the old bytes there, so a half-written patch fails the comparison
            // below.
            if (std::equal(patch.bytes.begin(), patch.bytes.end(), image.begin() + at)) {
                std::copy(patch.bytes.begin(), patch.bytes.end(), expected.begin() + at);
            }
        }
        // Only the base's length is compared, so bytes already appended beyond it are accepted
        // whatever they hold. The header was judged above and is skipped.
        if (!std::equal(expected.begin() + 1024, expected.end(), image.begin() + 1024)) {
            return "old count with the base's data changed";
        }
        return {};
    }
    const auto counts = transaction.counts();
    if (std::find(counts.begin(), counts.end(), count) == counts.end()) {
        return "a count the commit never writes: " + std::to_string(count);
    }
    if (image.size() != transaction.length()) return "new count with the wrong length";
    if (!same(image, next, 100, 212) || !same(image, next, 252, 1024)) {
        return "new count without the new header pieces";
    }
    // The version fields may still be the old ones after the count has changed, but not partly
    // replaced.
    if (!either(212, 252)) return "torn version fields";
    std::vector<std::uint8_t> applied(base_image.begin(), base_image.end());
    if (!transaction.apply(applied)) return "the transaction does not apply to its base";
    if (!std::equal(applied.begin() + 1024, applied.end(), image.begin() + 1024)) {
        return "new count with data other than the transaction's";
    }
    return {};
}

}  // namespace onestore::testing
