// libFuzzer target: the two forms of a commit transaction, as a live-share guest or a damaged cache
// hands them in. The first byte chooses the byte form or the JSON form. What reads must hold the
// transaction invariants, apply to an image of its base without running off it, and read back
// from its own forms unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include "onestore/commit/transaction.hpp"

namespace {

void exercise(const onestore::commit::Transaction& transaction) {
    if (!transaction.check()) std::abort();
    // An image of the base: its header, then zeros; the length is capped to keep runs fast.
    if (transaction.base.length > (std::uint64_t{1} << 20)) return;
    std::vector<std::uint8_t> image(static_cast<std::size_t>(transaction.base.length));
    std::copy(transaction.base.header.begin(), transaction.base.header.end(), image.begin());
    if (!transaction.apply(image)) std::abort();
    if (image.size() != transaction.length()) std::abort();
    if (onestore::commit::Transaction::from_bytes(transaction.to_bytes()) != transaction)
        std::abort();
    const auto json = onestore::commit::from_json(onestore::commit::to_json(transaction));
    if (!json || *json != transaction) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    if (data[0] & 1) {
        const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());
        if (const auto read = onestore::commit::from_json(text); read && *read) exercise(**read);
    } else if (const auto read = onestore::commit::Transaction::from_bytes(rest)) {
        exercise(*read);
    }
    return 0;
}
