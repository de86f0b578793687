#pragma once

// Whole stores described object by object, for the tests of the document model: each object has a
// JCID and properties whose references are written as extended GUIDs. The builder lays out the
// global ID table, the reference streams and the reference counts.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "onestore/revisions/exguid.hpp"
#include "onestore/store/header.hpp"
#include "onestore/tests/support/revision_builder.hpp"

namespace onestore::testing::doc {

// One property of an object. `id` is the full PropertyID, type bits included.
struct Prop {
    std::uint32_t id = 0;
    // The property's bytes in rgData (plain properties; the length of a prefixed one included).
    ByteVector data;
    // Reference properties: the identities, taken from the stream that the type names.
    std::vector<ExGuid> refs;
    // A set (one entry) or an array of sets.
    std::vector<std::vector<Prop>> sets;
};

Prop boolean(std::uint32_t id, bool value);
Prop u8(std::uint32_t id, std::uint8_t value);
Prop u16(std::uint32_t id, std::uint16_t value);
Prop u32(std::uint32_t id, std::uint32_t value);
// A length-prefixed property holding `data`.
Prop bytes(std::uint32_t id, const ByteVector& data);
// UTF-8 text stored as UTF-16LE, without terminator.
Prop text(std::uint32_t id, const std::string& utf8);
Prop refs(std::uint32_t id, std::vector<ExGuid> ids);
Prop sets(std::uint32_t id, std::vector<std::vector<Prop>> elements);

// The UTF-16LE code units of UTF-8 text.
ByteVector utf16le(const std::string& utf8);

struct Object {
    ExGuid id;
    std::uint32_t jcid = 0;
    std::vector<Prop> props = {};
    // Counted from the roots and the references of the objects they reach, when absent.
    std::optional<std::uint32_t> ref_count = std::nullopt;
};

struct Revision {
    ExGuid id;
    std::vector<Object> objects = {};
    // Role to object.
    std::map<std::uint32_t, ExGuid> roots = {};
    // Labelled role 1 in this context; the default context when absent.
    std::optional<ExGuid> context = std::nullopt;
    // Further contexts labelled role 1 with this revision.
    std::vector<ExGuid> more_contexts = {};
    std::uint32_t role = 1;
    // The objects' data is stored as given, marked encrypted.
    bool encrypted = false;
};

struct Space {
    ExGuid id;
    std::vector<Revision> revisions = {};
};

// The store holding `spaces`; the first one is the root space unless `root` is given.
ByteVector store_of(const std::vector<Space>& spaces,
                    store::FileKind kind = store::FileKind::Section,
                    std::optional<ExGuid> root = std::nullopt);

}  // namespace onestore::testing::doc
