// A writer killed with SIGKILL at random moments: the kill tests, run on Release builds too.

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <random>
#include <thread>

#include "base/os/clock.hpp"
#include "base/os/file.hpp"
#include "base/tests/support/fixtures.hpp"
#include "base/tests/support/processes.hpp"

namespace base::os {
namespace {

using base::testing::Child;
using base::testing::ScratchFolder;
using ByteVector = std::vector<std::uint8_t>;

// A writer killed at any moment leaves the final name absent or whole, never torn; what it leaves
// besides is a hidden temporary.
TEST(WriteNewFile, AKilledWriterNeverShowsATornFile) {
    ByteVector bytes(3 << 20);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(9 + i * 13);
    std::mt19937 random(12);
    int kills = 0;
    int whole = 0;
    const auto deadline = monotonic_time() + std::chrono::seconds(8);
    for (int round = 0; round < 24 && monotonic_time() < deadline; ++round) {
        ScratchFolder folder;
        const auto target = folder / "Section.one";
        {
            Child child([&](const auto& channel) {
                channel.report("started");
                // Many small writes, so that a kill lands inside the file's writing.
                const auto ok = write_new_file(target, [&](File& file) -> Result<void> {
                    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
                        const auto piece = std::span(bytes).subspan(
                            at, std::min<std::size_t>(4096, bytes.size() - at));
                        if (auto put = write_all_at(file, at, piece); !put) return put;
                    }
                    return {};
                });
                return ok ? 0 : 1;
            });
            ASSERT_EQ(child.read_line(), "started");
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
            child.kill_now();
            if (child.wait() == 128 + SIGKILL) ++kills;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            const auto name = entry.path().filename().string();
            if (name == "Section.one") {
                EXPECT_EQ(base::testing::read_file(target), bytes) << "the final name is whole";
                ++whole;
            } else {
                EXPECT_EQ(name.rfind(".Section.one.", 0), 0u) << name;
            }
        }
    }
    std::cout << "killed the writer " << kills << " times; " << whole
              << " times the file was already whole\n";
    EXPECT_GT(kills, 0);
}

}  // namespace
}  // namespace base::os
