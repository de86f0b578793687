// libFuzzer target: any bytes through the store parser and the lookups built on a parsed store.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "onestore/store/store.hpp"

namespace {

constexpr std::uint16_t ENCRYPTION_KEY_NODE = 0x07C;

void exercise(const onestore::store::Store& store) {
    for (const auto& [id, list] : store.lists()) {
        for (const auto& node : list.nodes) {
            (void)node.referenced_list(store);
            if (node.id == ENCRYPTION_KEY_NODE) (void)store.encryption_key(node.reference.chunk);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto image = onestore::store::make_image(std::vector<std::uint8_t>(data, data + size));
    (void)onestore::store::Header::parse(*image);
    if (auto store = onestore::store::Store::parse(image)) exercise(*store);
    return 0;
}
