#pragma once
// The pages of real sections, read as the benchmarks of the page and edit JSON measure them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/json/writer.hpp"
#include "onestore/op/model/model.hpp"
#include "onestore/page/copy.hpp"
#include "onestore/page/page_json.hpp"
#include "onestore/revisions/index.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/support/long_page.hpp"

namespace onestore::bench {

inline const std::filesystem::path FIXTURES(QUILLMERE_FIXTURES_DIR);

inline std::vector<std::uint8_t> file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

using onestore::testing::held_identities;
using onestore::testing::pages_of;

// Every paragraph of the outlines of sections/long-text.one joined into one page (see
// `onestore::testing::joined_page`).
inline page::Page long_text_page() {
    return onestore::testing::joined_page(FIXTURES / "sections" / "long-text.one");
}

// The long text page, read once per program.
inline const page::Page& long_page() {
    static const page::Page page = long_text_page();
    return page;
}

// One deep copy of the long page: what a change to it is measured beside.
inline void page_copy(benchmark::State& state) {
    for (auto _ : state) {
        page::Page copy = long_page();
        benchmark::DoNotOptimize(copy);
    }
}

// The page's compact JSON text; empty when it does not serialize.
inline std::vector<std::uint8_t> text_of(const page::Page& page) {
    std::vector<std::uint8_t> out;
    json::TextWriter writer(out);
    page.serialize(writer);
    return writer.ok() ? out : std::vector<std::uint8_t>{};
}

// The largest page of every real section by the length of its JSON text; with `copyable`, the
// largest that `copy_with` takes (the largest of all may hold what a copy refuses).
inline page::Page largest_of(bool copyable) {
    page::Page best;
    std::size_t size = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(FIXTURES)) {
        if (entry.path().extension() != ".one") continue;
        for (auto& p : pages_of(entry.path())) {
            const auto n = text_of(p).size();
            if (n <= size) continue;
            std::vector<revisions::ExGuid> ids;
            if (copyable && !p.copy_with(ids)) continue;
            size = n;
            best = std::move(p);
        }
    }
    return best;
}

}  // namespace onestore::bench
