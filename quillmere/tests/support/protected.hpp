#pragma once

// Sections the tests protect with a password of their own, and whether a file on disk is
// protected.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

#include "notebook/discover/held.hpp"
#include "onestore/protected_/rekey.hpp"
#include "onestore/section/read_only.hpp"
#include "onestore/store/store.hpp"
#include "onestore/tests/protected_/protection_fixture.hpp"

namespace quillmere::testing {

// Rewrites the section `file` protected by `key`.
inline void protect_with(const std::filesystem::path& file,
                         const onestore::protected_::Key& key) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    in.close();
    auto locked = onestore::protected_::rekey(bytes, nullptr, &key);
    ASSERT_TRUE(locked) << locked.error();
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(locked->data()),
               static_cast<std::streamsize>(locked->size()));
}

// The same with a new key of `password` at the program's own rounds.
inline void protect(const std::filesystem::path& file, std::string_view password) {
    auto key = onestore::protected_::Key::create(password);
    ASSERT_TRUE(key) << key.error();
    protect_with(file, *key);
}

// A key of `password` whose check runs the most rounds a descriptor may ask for.
inline onestore::protected_::Key slowest_key(std::string_view password) {
    namespace fixture = onestore::protected_::fixture;
    onestore::protected_::Key key;
    key.descriptor = std::make_shared<const std::vector<std::uint8_t>>(fixture::container(
        fixture::descriptor_xml(password, onestore::protected_::crypto::MAX_SPIN_COUNT)));
    key.crypto_key = fixture::fixed_key();
    return key;
}

inline bool file_protected(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    auto parsed = onestore::section::ReadOnly::parse(onestore::store::make_image(std::move(bytes)));
    EXPECT_TRUE(parsed) << parsed.error();
    return parsed && notebook::discover::locked(*parsed);
}

}  // namespace quillmere::testing
