// libFuzzer target: a page of the real sections changed at random, as anyone may change a page
// model, then lowered against the page it came from. Each change must refuse with a sentence or
// lower to operations that give the changed page exactly; a refusal never claims a failed store.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "onestore/fuzz/page_mutation.hpp"
#include "onestore/fuzz/real_pages.hpp"
#include "onestore/op/lower/lower.hpp"
#include "onestore/op/model/model.hpp"

namespace {

namespace page = onestore::page;
namespace op = onestore::op;

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "lower fuzz: %s\n", what);
    std::abort();
}

using onestore::fuzz::real_pages;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    onestore::fuzz::read_sections(QUILLMERE_FIXTURES_DIR, "lower fuzz");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> in(data, size);
    std::size_t at = 0;
    const auto byte = [&]() -> std::uint32_t { return at < in.size() ? in[at++] : 0U; };
    const auto below = [&](std::size_t n) { return (byte() << 8 | byte()) % n; };
    const auto any = [&] { return byte() << 24 | byte() << 16 | byte() << 8 | byte(); };
    const page::Page& before = real_pages()[below(real_pages().size())];
    page::Page after = before;
    for (int count = 0; count < 8 && at < in.size(); ++count) {
        onestore::fuzz::mutate(after, below, any);
    }
    const auto ops = op::lower::lower_page(before, after);
    if (!ops) {
        require(ops.error().is_refusal(), "a lowering claimed a failed store");
        require(!ops.error().to_string().empty(), "a refusal without a sentence");
        return 0;
    }
    page::Page applied = before;
    for (const auto& operation : *ops) {
        require(op::model::apply(applied, operation).has_value(), "a lowered operation refused");
    }
    require(applied == after, "the lowered operations do not give the changed page");
    return 0;
}
