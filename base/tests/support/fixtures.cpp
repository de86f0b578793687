/*
 * Lists and reads the notebook files that tests run over. The listings share one recursive walk
 * that appends to the caller's vector, and each sorts its result so that the order does not depend
 * on the file system. A missing folder gives an empty list instead of an error.
 */
#include "base/tests/support/fixtures.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace base::testing {

std::filesystem::path real_fixtures() {
    return std::filesystem::path(QUILLMERE_FIXTURES_DIR) / "real";
}

bool have_real_fixtures() {
    return std::filesystem::is_directory(real_fixtures());
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string test_name(std::string_view text) {
    std::string name;
    // The cast matters because isalnum is undefined for negative char values. "file-data.one"
    // becomes "file_data_one".
    for (const char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

namespace {

bool is_store_file(const std::filesystem::path& path) {
    const auto ext = path.extension().string();
    return ext == ".one" || ext == ".onetoc2";
}

void collect(const std::filesystem::path& folder, std::vector<std::filesystem::path>& out) {
    std::error_code ec;
    // With the error_code forms, a failure to open or advance ends the walk without an exception,
    // and the files found so far stay in the list.
    for (std::filesystem::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->is_regular_file(ec) && is_store_file(it->path())) out.push_back(it->path());
    }
}

}  // namespace

std::vector<std::filesystem::path> every_fixture_file() {
    std::vector<std::filesystem::path> files;
    // The walk starts one level above real/, so its sibling folders are covered too, but only when
    // real/ itself exists.
    if (have_real_fixtures()) collect(real_fixtures().parent_path(), files);
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::filesystem::path> own_store_files() {
    std::vector<std::filesystem::path> files;
    if (const char* own = std::getenv("QUILLMERE_NOTEBOOKS"); own != nullptr && *own != '\0') {
        collect(own, files);
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::filesystem::path> every_store_file() {
    std::vector<std::filesystem::path> files = every_fixture_file();
    const auto own = own_store_files();
    files.insert(files.end(), own.begin(), own.end());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace base::testing
