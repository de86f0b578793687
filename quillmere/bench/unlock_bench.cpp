// Unlocking a protected section whose cache is warm: the file read, its key opened from the
// password (100,000 spins) and the section opened with it, beside the key derivation alone at the
// same spin count on the known-answer inputs, which bounds it from below.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "onestore/protected_/crypto.hpp"
#include "onestore/protected_/rekey.hpp"
#include "quillmere/library/names.hpp"
#include "quillmere/protection/unlock.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::library::Library;

// The known-answer inputs of the key derivation: password, salt and spin count.
constexpr std::string_view PASSWORD = "P\u00E4ssw\u00F6rd \U0001F511";
constexpr onestore::protected_::crypto::Salt SALT = {0, 1, 2,  3,  4,  5,  6,  7,
                                                     8, 9, 10, 11, 12, 13, 14, 15};
constexpr std::uint32_t SPINS = 100000;
constexpr std::string_view SECTION = "Quick Notes.one";

std::vector<std::uint8_t> bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void unlock_warm(benchmark::State& state) {
    const fs::path scratch = fs::temp_directory_path() /
                             ("quillmere-unlock-bench-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    const fs::path folder = scratch / "Study Notes";
    fs::copy(fs::path(QUILLMERE_FIXTURES_DIR) / "notebooks" / "study-notes", folder,
             fs::copy_options::recursive);
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    }
    auto key = onestore::protected_::Key::create(PASSWORD);
    auto locked = key ? onestore::protected_::rekey(bytes_of(folder / SECTION), nullptr, &*key)
                      : std::unexpected(key.error());
    if (!locked) {
        state.SkipWithError(locked.error().to_string().c_str());
        return;
    }
    std::ofstream(folder / SECTION, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(locked->data()),
               static_cast<std::streamsize>(locked->size()));
    auto library =
        std::make_shared<Library>(Library::notebook(folder.string(), scratch / "cache"));
    auto wake = std::make_shared<quillmere::library::Wake>();
    const auto once = [&]() -> bool {
        library->forget_key(SECTION);
        auto done = quillmere::protection::unlock(library, SECTION, PASSWORD, wake);
        if (!done) {
            state.SkipWithError(done.error().to_string().c_str());
            return false;
        }
        return true;
    };
    // The first unlock seeds the cache: every measured one finds it warm.
    if (!once()) return;
    library->close_kept();
    for (auto _ : state) {
        if (!once()) break;
        state.PauseTiming();
        library->close_kept();
        state.ResumeTiming();
    }
    library.reset();
    fs::remove_all(scratch);
}
BENCHMARK(unlock_warm)->Unit(benchmark::kMillisecond)->UseRealTime();

void key_derivation(benchmark::State& state) {
    for (auto _ : state) {
        auto hash = onestore::protected_::crypto::seed(SALT, PASSWORD, SPINS);
        benchmark::DoNotOptimize(hash);
    }
}
BENCHMARK(key_derivation)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
