/*
 * Sorts real store files for the tests into those a test can read and those that meet one of two
 * expected refusals. part_files reads just the header of each path through head_of and asks
 * known_refusal to name the outcome. store_files runs the same split over the shared fixtures,
 * prints what was left out and returns the rest. is_protected stands apart, since it parses the
 * whole store.
 */
#include "onestore/tests/support/refusals.hpp"

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <utility>

#include "base/tests/support/fixtures.hpp"
#include "onestore/exguid/exguid.hpp"
#include "onestore/protected_/opened.hpp"
#include "onestore/store/header.hpp"
#include "onestore/store/store.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::testing {

namespace {

// {638DE92F-A6D4-4BC1-9A36-B3FC2511A5B7} at the format field: the packaging servers hand out.
constexpr std::size_t FORMAT_AT = 48;
const revisions::Guid ALTERNATIVE_PACKAGING = {0x2F, 0xE9, 0x8D, 0x63, 0xD4, 0xA6, 0xC1, 0x4B,
                                               0x9A, 0x36, 0xB3, 0xFC, 0x25, 0x11, 0xA5, 0xB7};

// The header's bytes, or the whole file when it is shorter.
std::vector<std::uint8_t> head_of(const std::filesystem::path& path) {
    // A short read sets the stream's fail bit, but gcount still tells how many bytes arrived. A
    // file that can't be opened gives an empty vector.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> out(store::HEADER_SIZE);
    in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<std::size_t>(in.gcount()));
    return out;
}

}  // namespace

std::optional<std::string_view> known_refusal(std::span<const std::uint8_t> bytes) {
    const auto header = store::Header::parse(bytes);
    if (header) return std::nullopt;
    // Both kind and offset must match before the GUID is compared, so an unknown value in any
    // other header field isn't taken for the packaging.
    if (header.error() == store::Error{store::FormatKind::UnrecognizedFormat, FORMAT_AT} &&
        std::equal(ALTERNATIVE_PACKAGING.begin(), ALTERNATIVE_PACKAGING.end(),
                   bytes.begin() + FORMAT_AT)) {
        return "the alternative packaging";
    }
    if (header.error().kind == store::FormatKind::OlderSectionFormat)
        return "the older store encoding";
    return std::nullopt;
}

bool is_protected(std::span<const std::uint8_t> bytes) {
    const auto store = store::Store::parse(
        store::make_image(std::vector<std::uint8_t>(bytes.begin(), bytes.end())));
    if (!store) return false;
    // A store or metadata that fails to parse counts as unprotected, as does metadata with no
    // descriptor.
    const auto container = protected_::metadata(*store);
    return container && container->has_value();
}

StoreFiles part_store_files(std::string_view extension) {
    return part_files(base::testing::every_store_file(), extension);
}

StoreFiles part_files(const std::vector<std::filesystem::path>& paths, std::string_view extension) {
    StoreFiles out;
    for (const auto& path : paths) {
        // path.extension() keeps its dot, so pass ".one" rather than "one".
        if (!extension.empty() && path.extension() != extension) continue;
        if (const auto known = known_refusal(head_of(path))) {
            // The keys are views of string literals, so they outlive the map.
            out.refused[*known].push_back(path);
            continue;
        }
        out.read.push_back(path);
    }
    return out;
}

void StoreFiles::print() const {
    for (const auto& [name, files] : refused) {
        std::cout << files.size() << (files.size() == 1 ? " file" : " files") << " refused as "
                  << name << ":";
        for (const auto& file : files) std::cout << " " << file.string();
        std::cout << "\n";
    }
}

std::vector<std::filesystem::path> store_files(std::string_view extension) {
    StoreFiles parted = part_store_files(extension);
    parted.print();
    // A member isn't moved implicitly on return, hence the explicit move.
    return std::move(parted.read);
}

}  // namespace onestore::testing
