// Checking a password: one open of a container with 100,000 spins, beside the bare cost of
// 100,000 SHA-1 hashes of 24 bytes that bounds it from below.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "base/crypto/crypto.hpp"
#include "onestore/protected_/crypto.hpp"

namespace {

void password_check(benchmark::State& state) {
    const auto made = onestore::protected_::Key::create("Password01!");
    if (!made) {
        state.SkipWithError(made.error().to_string().c_str());
        return;
    }
    for (auto _ : state) {
        auto key = onestore::protected_::crypto::Key::open(*made->descriptor, "Password01!");
        if (!key) {
            state.SkipWithError(key.error().to_string().c_str());
            return;
        }
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(password_check)->Unit(benchmark::kMillisecond);

void sha1_100000_of_24_bytes(benchmark::State& state) {
    std::array<std::uint8_t, 24> buffer{};
    base::crypto::Sha1 sha1;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < 100000; ++i) {
            buffer[0] = static_cast<std::uint8_t>(i);
            sha1.update(buffer);
            sha1.finish(std::span<std::uint8_t, 20>(buffer.data() + 4, 20));
        }
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(sha1_100000_of_24_bytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
