#pragma once

// The two formats the reader refuses with sentences of their own, which the real-file tests meet
// as named outcomes: files in the alternative packaging that servers hand out, and sections in the
// older store encoding. Any other refusal of a real file fails the test that reads it.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace onestore::testing {

// The name of the known refusal that a file with these bytes meets, or none: the file's header is
// read, and only a header of one of the two formats names one.
std::optional<std::string_view> known_refusal(std::span<const std::uint8_t> bytes);

// Files with an extension (of `every_store_file` unless given), parted: those a real-file test
// reads, and those a known refusal leaves out, by the refusal's name.
struct StoreFiles {
    std::vector<std::filesystem::path> read;
    std::map<std::string_view, std::vector<std::filesystem::path>> refused;

    // "N files refused as <name>: <paths>" on standard output, one line per refusal.
    void print() const;
};
StoreFiles part_files(const std::vector<std::filesystem::path>& paths,
                      std::string_view extension = {});
StoreFiles part_store_files(std::string_view extension = {});

// Whether the file holds the descriptor of a password-protected section: what a test that holds
// no key may not read further.
bool is_protected(std::span<const std::uint8_t> bytes);

// The files a real-file test reads, every refusal left out printed with its name.
std::vector<std::filesystem::path> store_files(std::string_view extension = {});

}  // namespace onestore::testing
