#pragma once

// Whole stores described object by object, for the tests of the document model: each object has a
// JCID and properties whose references are written as extended GUIDs. The builder lays out the
// global ID table, the reference streams and the reference counts.

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "onestore/document/document.hpp"
#include "onestore/exguid/exguid.hpp"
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
    // Reference-count overrides (object, count), after the roots, with their checksum.
    std::vector<std::pair<ExGuid, std::uint32_t>> overrides = {};
};

struct Space {
    ExGuid id;
    std::vector<Revision> revisions = {};
};

// The store holding `spaces`; the first one is the root space unless `root` is given.
ByteVector store_of(const std::vector<Space>& spaces,
                    store::FileKind kind = store::FileKind::Section,
                    std::optional<ExGuid> root = std::nullopt);

// ---- parsed revisions made element by element ----

// The JCID the store gives objects of `kind` (0 for kinds read from file data or unknown ones).
std::uint32_t jcid_of(const document::Kind& kind);

// A parsed document revision whose elements are made by hand, for the readers above the document
// model. Raw byte fields live as long as the revision or any copy of it.
class ElementRevision {
  public:
    ElementRevision();

    // Adds or replaces the element `id`; its JCID is the store's for the kind unless given.
    document::Element& add(const ExGuid& id, document::Kind kind,
                           std::optional<std::uint32_t> jcid = std::nullopt);
    document::Element& at(const ExGuid& id);
    void root(std::uint32_t role, const ExGuid& id);

    // Raw properties in the element's first property set, after those it holds.
    void bytes(const ExGuid& id, std::uint32_t property, ByteVector data);
    void u32(const ExGuid& id, std::uint32_t property, std::uint32_t value);
    void f32(const ExGuid& id, std::uint32_t property, float value);
    // A Boolean stored as its identifier alone.
    void mark(const ExGuid& id, std::uint32_t property);

    // The shapes of a page, each an element with its element children.
    document::Element& page(const ExGuid& id, std::vector<ExGuid> children,
                            std::vector<ExGuid> structure = {});
    document::Element& title(const ExGuid& id, std::vector<ExGuid> outlines);
    document::Element& outline(const ExGuid& id, std::vector<ExGuid> children);
    document::Element& paragraph(const ExGuid& id, std::vector<ExGuid> contents,
                                 std::vector<ExGuid> children = {});
    // Rich text holding `utf8` as one run without a style of its own.
    document::Element& text(const ExGuid& id, const std::string& utf8);
    // A table of `widths.size()` columns over `rows`.
    document::Element& table(const ExGuid& id, std::vector<float> widths, std::vector<ExGuid> rows);
    document::Element& row(const ExGuid& id, std::vector<ExGuid> cells);
    document::Element& cell(const ExGuid& id, std::vector<ExGuid> paragraphs);

    const document::Revision& revision() const { return revision_; }

  private:
    document::VectorBox<document::Field>& first_set(const ExGuid& id);

    document::Revision revision_;
    std::shared_ptr<std::list<ByteVector>> kept_;
};

}  // namespace onestore::testing::doc
