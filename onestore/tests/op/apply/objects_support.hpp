#pragma once

// What the tests of new pictures and attached files share: payloads made from bytes, a random
// source whose draws are known, stored values spelled out, the own properties and file-data texts
// of live objects, and the section sealed, checked and reopened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "onestore/page/page.hpp"
#include "onestore/tests/support/edit_page.hpp"
#include "onestore/tests/support/op_apply.hpp"
#include "onestore/write/fresh.hpp"
#include "onestore/write/verify.hpp"

namespace onestore::op::apply::objects_support {

using Bytes = std::vector<std::uint8_t>;
using Listed = std::vector<std::pair<std::uint32_t, Bytes>>;

// A minute after the tests' edit time, for changes of what was written at that time.
inline constexpr std::uint64_t LATER = testing::op_apply::AT + 600'000'000;
inline constexpr std::uint32_t LATER_TIME32 = testing::op_apply::AT_TIME32 + 60;

inline page::Payload payload(Bytes bytes) {
    auto owner = std::make_shared<const Bytes>(std::move(bytes));
    return page::share_payload(owner, *owner);
}
inline Bytes bytes_of(const page::Payload& p) {
    return p ? Bytes(p->begin(), p->end()) : Bytes{};
}

// Draws 0x10, 0x11, ... into every byte of each GUID in turn.
inline write::RandomSource counting() {
    return [n = std::uint8_t{0x10}](std::span<std::uint8_t, 16> out) mutable {
        std::ranges::fill(out, n++);
        return true;
    };
}
// The GUID a counting source gives its k-th draw (from 0), version and variant marked.
inline revisions::Guid drawn(std::uint8_t k) {
    revisions::Guid guid;
    guid.fill(static_cast<std::uint8_t>(0x10 + k));
    guid[7] = static_cast<std::uint8_t>((guid[7] & 0x0F) | 0x40);
    guid[8] = static_cast<std::uint8_t>((guid[8] & 0x3F) | 0x80);
    return guid;
}

// Stored values: a terminated UTF-16LE string, a u32, an f32.
inline Bytes utf16z(const std::string& text) {
    Bytes out = testing::doc::utf16le(text);
    out.push_back(0);
    out.push_back(0);
    return out;
}
inline Bytes le32(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
inline Bytes f32(float v) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, 4);
    return le32(bits);
}

// Every own property of the live object, in stored order: its identifier (Boolean bit included)
// and, for plain values, its bytes.
inline Listed properties_of(section::Section& section, const revisions::ExGuid& object) {
    Listed out;
    const auto& stored = testing::op_apply::view_of(section).revision.objects.at(object);
    const auto* plain = std::get_if<objects::Properties>(&stored.data);
    if (plain == nullptr) return out;
    auto sets = properties::PropertySets::parse(plain->bytes);
    if (!sets) return out;
    for (const auto& property : sets->sets.front()) {
        Bytes bytes;
        if (const auto* value = std::get_if<properties::ByteValue>(&property.value)) {
            bytes.assign(value->bytes.begin(), value->bytes.end());
        }
        out.emplace_back(property.id, std::move(bytes));
    }
    return out;
}
inline std::vector<std::uint32_t> ids_of(const Listed& list) {
    std::vector<std::uint32_t> out;
    for (const auto& [id, bytes] : list) out.push_back(id);
    return out;
}
inline std::optional<Bytes> value_of(const Listed& list, std::uint32_t id) {
    const auto found = std::ranges::find(list, id, &Listed::value_type::first);
    if (found == list.end()) return std::nullopt;
    return found->second;
}

// The reference text and extension of a live file-data object, ASCII read from UTF-16LE.
inline std::pair<std::string, std::string> file_texts(section::Section& section,
                                                      const revisions::ExGuid& object) {
    const auto& stored = testing::op_apply::view_of(section).revision.objects.at(object);
    const auto* file = std::get_if<objects::File>(&stored.data);
    if (file == nullptr) return {};
    const auto narrow = [](std::span<const std::uint8_t> units) {
        std::string out;
        for (std::size_t i = 0; i + 1 < units.size(); i += 2) out += static_cast<char>(units[i]);
        return out;
    };
    return {narrow(file->reference), narrow(file->extension)};
}

// The section sealed, checked and reopened; its page as read.
inline std::optional<page::Page> reopened_page(section::Section& section) {
    auto transaction = section.seal_as({});
    EXPECT_TRUE(transaction.has_value()) << transaction.error();
    if (!transaction || !transaction->has_value()) return std::nullopt;
    auto valid = write::check(section.image());
    EXPECT_TRUE(valid.has_value()) << valid.error();
    section::Arena arena;
    auto reopened = section::Section::open(arena, section.image());
    EXPECT_TRUE(reopened.has_value()) << reopened.error();
    if (!reopened) return std::nullopt;
    auto page = reopened->page(testing::edit_page::SPACE);
    EXPECT_TRUE(page.has_value()) << page.error();
    if (!page) return std::nullopt;
    return std::move(*page);
}

// The page-level object of kind T with identity `id`.
template <class T>
const T* on_page(const page::Page& page, const revisions::ExGuid& id) {
    for (const auto& object : page.objects) {
        if (const auto* held = std::get_if<T>(&object.value); held && held->id == id) return held;
    }
    return nullptr;
}

}  // namespace onestore::op::apply::objects_support
