/*
 * Turns revisions described object by object into the bytes of a whole store and, separately,
 * builds parsed revisions by hand. For each revision store_of has counts_of work out the reference
 * counts, an Encoder per object write the properties and send their references to the streams, and
 * one IdTable shared by the revision turn identities into compact IDs. The table fills as a side
 * effect of that encoding, so its nodes are made last, yet placed ahead of the declarations and
 * roots that use it. ElementRevision skips the byte form: it fills a document::Revision directly
 * and keeps the raw property bytes alive beside it.
 */
#include "onestore/tests/support/document_builder.hpp"

#include <bit>
#include <iterator>
#include <set>
#include <utility>

#include "onestore/tests/support/property_builder.hpp"
#include "onestore/vocabulary/object_kinds.hpp"

namespace onestore::testing::doc {

namespace {

// Reference types come in pairs, a single ID and an array of IDs; only the array form writes a
// count into the property's own data.
constexpr std::uint32_t TYPE_OBJECT_ID = 0x8;
constexpr std::uint32_t TYPE_OBJECT_IDS = 0x9;
constexpr std::uint32_t TYPE_SPACE_ID = 0xA;
constexpr std::uint32_t TYPE_SPACE_IDS = 0xB;
constexpr std::uint32_t TYPE_CONTEXT_ID = 0xC;
constexpr std::uint32_t TYPE_CONTEXT_IDS = 0xD;
constexpr std::uint32_t TYPE_SET_ARRAY = 0x10;
constexpr std::uint32_t TYPE_SET = 0x11;
namespace object_kind = store::object_kind;
// An object whose JCID has this bit is declared with an MD5 digest of its data.
constexpr std::uint32_t READ_ONLY_JCID = 0x00100000;

// The type sits in bits 26 to 30. The mask drops bit 31, which holds a Boolean's value: 0x24000000
// and 0xA4000000 both give 9.
std::uint32_t type_of(std::uint32_t id) {
    return (id >> 26) & 0x1F;
}

// Space and context references are left out, so they never add to a reference count.
bool is_object_reference(std::uint32_t id) {
    const auto type = type_of(id);
    return type == TYPE_OBJECT_ID || type == TYPE_OBJECT_IDS;
}

// One global ID table for a revision; every GUID gets the next index when first met.
class IdTable {
  public:
    // Identities that share a GUID share its index and differ only in `n`, which must fit in one
    // byte. With GUIDs A, B, A met in turn, the indices are 0, 1, 0 and the table has two entries.
    std::uint32_t compact(const ExGuid& id) {
        auto [at, added] = indices_.try_emplace(id.guid, static_cast<std::uint32_t>(order_.size()));
        if (added) order_.emplace_back(at->second, id.guid);
        return cid(at->second, static_cast<std::uint8_t>(id.n));
    }
    const std::vector<std::pair<std::uint32_t, Guid>>& entries() const { return order_; }

  private:
    std::map<Guid, std::uint32_t> indices_;
    // Holds the entries in the order of their indices; walking the map would give them in GUID
    // order instead.
    std::vector<std::pair<std::uint32_t, Guid>> order_;
};

// Made anew for each object, because the streams belong to one object; the table is borrowed from
// the revision and must outlive the encoder.
struct Encoder {
    IdTable& table;
    Streams streams;

    testing::Prop encode(const Prop& prop) {
        const auto type = type_of(prop.id);
        // A plain property leaves with its data as given, since no branch below matches its type.
        testing::Prop out{prop.id, prop.data};
        std::vector<std::uint32_t>* stream = nullptr;
        if (type == TYPE_OBJECT_ID || type == TYPE_OBJECT_IDS) stream = &streams.objects;
        if (type == TYPE_SPACE_ID || type == TYPE_SPACE_IDS) {
            if (!streams.spaces) streams.spaces.emplace();
            stream = &*streams.spaces;
        }
        if (type == TYPE_CONTEXT_ID || type == TYPE_CONTEXT_IDS) {
            // A contexts stream never stands without a spaces stream: an object with context
            // references alone still gets an empty spaces stream.
            if (!streams.spaces) streams.spaces.emplace();
            if (!streams.contexts) streams.contexts.emplace();
            stream = &*streams.contexts;
        }
        if (stream != nullptr) {
            // An array stores how many IDs to take from its stream. A single ID stores nothing
            // here, so its property should carry exactly one reference.
            if (type == TYPE_OBJECT_IDS || type == TYPE_SPACE_IDS || type == TYPE_CONTEXT_IDS) {
                append_u32(out.data, static_cast<std::uint32_t>(prop.refs.size()));
            }
            for (const auto& id : prop.refs) stream->push_back(table.compact(id));
        } else if (type == TYPE_SET) {
            // Only the first entry is written; with no entry the property still holds an encoded
            // empty set.
            out.data = encode_all(prop.sets.empty() ? std::vector<Prop>{} : prop.sets.front());
        } else if (type == TYPE_SET_ARRAY) {
            append_u32(out.data, static_cast<std::uint32_t>(prop.sets.size()));
            // The element type follows the count only when there are elements: two sets give 2,
            // the type, set, set, while an empty array is the count 0 alone.
            if (!prop.sets.empty()) append_u32(out.data, prid(TYPE_SET));
            for (const auto& set : prop.sets) {
                const auto encoded = encode_all(set);
                out.data.insert(out.data.end(), encoded.begin(), encoded.end());
            }
        }
        return out;
    }

    // Nested sets are read where they stand, so their references come at that point of the
    // streams.
    PropertyBytes encode_all(const std::vector<Prop>& props) {
        std::vector<testing::Prop> encoded;
        for (const auto& prop : props) encoded.push_back(encode(prop));
        return encode_set(encoded);
    }

    // Leaves the properties as a list, because property_blob takes them together with the streams
    // that this call fills.
    std::vector<testing::Prop> encode_top(const std::vector<Prop>& props) {
        std::vector<testing::Prop> encoded;
        for (const auto& prop : props) encoded.push_back(encode(prop));
        return encoded;
    }
};

// Repeated references are kept, since each one counts, and nested sets are searched to any depth.
void object_references(const std::vector<Prop>& props, std::vector<ExGuid>& out) {
    for (const auto& prop : props) {
        if (is_object_reference(prop.id)) out.insert(out.end(), prop.refs.begin(), prop.refs.end());
        for (const auto& set : prop.sets) object_references(set, out);
    }
}

// The reference count each object of `revision` must store: its roles as a root plus the
// references to it from the objects the roots reach.
std::map<ExGuid, std::uint32_t> counts_of(const Revision& revision) {
    std::map<ExGuid, const Object*> declared;
    for (const auto& object : revision.objects) declared[object.id] = &object;
    std::map<ExGuid, std::uint32_t> counts;
    std::vector<ExGuid> stack;
    for (const auto& [role, id] : revision.roots) {
        // An object that is the root in two roles starts with a count of 2.
        ++counts[id];
        stack.push_back(id);
    }
    std::set<ExGuid> visited;
    while (!stack.empty()) {
        const ExGuid id = stack.back();
        stack.pop_back();
        // Each object's references are counted once, which also ends cycles. If root A refers to B
        // twice and B refers back to A, both end at 2: A from its role and B, B from the two
        // references.
        if (!visited.insert(id).second) continue;
        const auto found = declared.find(id);
        // A target that this revision does not declare keeps its count but leads no further.
        if (found == declared.end()) continue;
        std::vector<ExGuid> targets;
        object_references(found->second->props, targets);
        for (const auto& target : targets) {
            ++counts[target];
            stack.push_back(target);
        }
    }
    return counts;
}

}  // namespace

// The value lives in the top bit of the identifier and no data is written: 0x08000001 set to true
// becomes 0x88000001.
Prop boolean(std::uint32_t id, bool value) {
    return Prop{value ? (id | 0x80000000u) : (id & 0x7FFFFFFFu), {}, {}, {}};
}

Prop u8(std::uint32_t id, std::uint8_t value) {
    return Prop{id, {value}, {}, {}};
}

Prop u16(std::uint32_t id, std::uint16_t value) {
    Prop prop{id, {}, {}, {}};
    push_u16(prop.data, value);
    return prop;
}

Prop u32(std::uint32_t id, std::uint32_t value) {
    Prop prop{id, {}, {}, {}};
    push_u32(prop.data, value);
    return prop;
}

// The prefix counts bytes, not characters: through text(), "ab" has the length 4, then 61 00 62
// 00.
Prop bytes(std::uint32_t id, const ByteVector& data) {
    Prop prop{id, {}, {}, {}};
    push_u32(prop.data, static_cast<std::uint32_t>(data.size()));
    prop.data.insert(prop.data.end(), data.begin(), data.end());
    return prop;
}

Prop text(std::uint32_t id, const std::string& utf8) {
    return bytes(id, utf16le(utf8));
}

Prop refs(std::uint32_t id, std::vector<ExGuid> ids) {
    return Prop{id, {}, std::move(ids), {}};
}

Prop sets(std::uint32_t id, std::vector<std::vector<Prop>> elements) {
    return Prop{id, {}, {}, std::move(elements)};
}

// Expects well-formed UTF-8; continuation bytes are masked without being checked.
ByteVector utf16le(const std::string& utf8) {
    ByteVector out;
    const auto unit = [&out](std::uint32_t value) {
        out.push_back(static_cast<std::uint8_t>(value));
        out.push_back(static_cast<std::uint8_t>(value >> 8));
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t size = 1;
        std::uint32_t code = lead;
        if (lead >= 0xF0) {
            size = 4;
            code = lead & 0x07;
        } else if (lead >= 0xE0) {
            size = 3;
            code = lead & 0x0F;
        } else if (lead >= 0xC0) {
            size = 2;
            code = lead & 0x1F;
        }
        // Each continuation byte adds six bits: C3 A9 gives 3 << 6 | 0x29 = 0xE9. The second bound
        // stops a sequence cut short at the end from reading past the string.
        for (std::size_t k = 1; k < size && i + k < utf8.size(); ++k) {
            code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        }
        i += size;
        // Code points above 0xFFFF become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, which
        // gives D83D and DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            unit(0xD800 | code >> 10);
            unit(0xDC00 | (code & 0x3FF));
        } else {
            unit(code);
        }
    }
    return out;
}

ByteVector store_of(const std::vector<Space>& spaces, store::FileKind kind,
                    std::optional<ExGuid> root) {
    RevisionStoreBuilder builder(kind);
    const bool toc = kind == store::FileKind::TableOfContents;
    for (const auto& space : spaces) {
        SpaceSpec spec{space.id, {}};
        for (const auto& revision : space.revisions) {
            // Compact IDs mean something only with the table of their own revision, so each
            // revision starts an empty one.
            IdTable table;
            std::vector<NodeSpec> declarations;
            const auto counts = counts_of(revision);
            for (const auto& object : revision.objects) {
                Encoder encoder{table, {}};
                // Has to run before property_blob, which needs the streams already filled.
                const auto top = encoder.encode_top(object.props);
                const auto data = property_blob(encoder.streams, top);
                const auto blob = builder.add_data(data);
                const auto id = table.compact(object.id);
                const auto counted = counts.find(object.id);
                // A count given by the test wins, even one that disagrees with the references; an
                // object that no root reaches gets 0.
                const std::uint32_t count = object.ref_count
                                                ? *object.ref_count
                                                : (counted == counts.end() ? 0 : counted->second);
                // Tested before the read-only bit, and only in a table of contents; in a section
                // the same JCID takes one of the other two forms.
                if (toc && object.jcid == object_kind::TOC_CONTAINER) {
                    declarations.push_back(toc_declaration(id, 1, count, blob));
                } else if ((object.jcid & READ_ONLY_JCID) != 0) {
                    declarations.push_back(
                        read_only_declaration(id, object.jcid, count, blob, md5_of(data)));
                } else {
                    declarations.push_back(declaration(id, object.jcid, count, blob));
                }
            }
            std::vector<NodeSpec> roots;
            for (const auto& [role, id] : revision.roots) {
                roots.push_back(root_compact(table.compact(id), role));
            }
            if (!revision.overrides.empty()) {
                Overrides overrides;
                for (const auto& [id, count] : revision.overrides) {
                    overrides.large.emplace_back(table.compact(id), count);
                }
                // Outside object groups only a table of contents covers the declared counts.
                std::vector<std::uint32_t> covered;
                if (toc) {
                    for (const auto& object : revision.objects) {
                        const auto counted = counts.find(object.id);
                        // Must follow the same rule as the declarations above, or the covered
                        // counts would differ from the stored ones.
                        covered.push_back(object.ref_count
                                              ? *object.ref_count
                                              : (counted == counts.end() ? 0 : counted->second));
                    }
                }
                roots.push_back(overrides_inline(overrides.encode_checked(kind, covered)));
            }

            ManifestSpec manifest;
            manifest.rid = revision.id;
            manifest.role = revision.role;
            manifest.context = revision.context;
            if (revision.encrypted) {
                manifest.odcs = 2;
                // Filler bytes; the node that refers to them goes in first, ahead of the ID table.
                const ByteVector descriptor(16, 0x5A);
                manifest.nodes.push_back(
                    data_reference(0x07C, builder.add_data(key_container(descriptor))));
            }
            // Read only now, because objects, roots and overrides may all have added GUIDs. The
            // nodes are then joined in the order table, declarations, roots.
            const auto ids = id_table(table.entries());
            manifest.nodes.insert(manifest.nodes.end(), ids.begin(), ids.end());
            manifest.nodes.insert(manifest.nodes.end(), declarations.begin(), declarations.end());
            manifest.nodes.insert(manifest.nodes.end(), roots.begin(), roots.end());
            spec.entries.emplace_back(std::move(manifest));
            for (const auto& context : revision.more_contexts) {
                // These labels follow the manifest of the revision they name, and use role 1
                // whatever role the revision itself has.
                spec.entries.emplace_back(LabelSpec{revision.id, 1, context});
            }
        }
        builder.add_space(std::move(spec));
    }
    if (root) builder.set_root(*root);
    return builder.finish();
}

std::uint32_t jcid_of(const document::Kind& kind) {
    using K = document::Kind;
    // In the order of Kind::Value.
    static constexpr std::uint32_t BY_INDEX[] = {
        0x00060007, 0x00060008, 0x00060037, 0x0006003C, 0x0006003D, 0x00020046, 0x0002003E,
        0x0006000B, 0x00020030, 0x00020038, 0x00020044, 0x00020031, 0x0006002C, 0x0006000C,
        0x0006000D, 0x00060019, 0x00060014, 0x0002003B, 0x00020047, 0x00120048, 0x0006000E,
        0x0012004D, 0x00060012, 0x00060022, 0x00060023, 0x00060024, 0x00060011, 0x00060035,
        0,          0x00120001, 0x00120043, 0x00020001, 0,          0};
    // Catches a kind added or removed, but not two kinds swapped: a change of order in Kind::Value
    // must be repeated in the table by hand.
    static_assert(std::size(BY_INDEX) == std::variant_size_v<K::Value>);
    return BY_INDEX[kind.index()];
}

// The revision shares ownership of the buffers, so a copy of it keeps them alive after this
// builder is gone. A std::list does not move its elements as it grows, so references to earlier
// buffers stay valid.
ElementRevision::ElementRevision() : kept_(std::make_shared<std::list<ByteVector>>()) {
    revision_.backing = kept_;
}

// Replacing starts from a blank element: children and raw properties set earlier under this `id`
// are lost, so add the element first and fill it afterwards.
document::Element& ElementRevision::add(const ExGuid& id, document::Kind kind,
                                        std::optional<std::uint32_t> jcid) {
    document::Element& element = revision_.elements[id];
    element = document::Element{};
    // Comes before `kind` is moved from on the next line.
    element.jcid = jcid.value_or(jcid_of(kind));
    element.kind = std::move(kind);
    return element;
}

document::Element& ElementRevision::at(const ExGuid& id) {
    return revision_.elements.at(id);
}

void ElementRevision::root(std::uint32_t role, const ExGuid& id) {
    revision_.roots[role] = id;
}

// Makes the set when the element has none. The element itself must have been added already, which
// holds for all the raw property methods.
document::VectorBox<document::Field>& ElementRevision::first_set(const ExGuid& id) {
    auto& extra = at(id).extra;
    if (extra.empty()) extra.emplace_back();
    return extra.front();
}

void ElementRevision::bytes(const ExGuid& id, std::uint32_t property, ByteVector data) {
    const ByteVector& kept = kept_->emplace_back(std::move(data));
    first_set(id).push_back(document::Field{property, document::Field::Bytes{kept}});
}

void ElementRevision::u32(const ExGuid& id, std::uint32_t property, std::uint32_t value) {
    ByteVector data;
    push_u32(data, value);
    bytes(id, property, std::move(data));
}

// Stores the bit pattern, not a converted number: 1.0f becomes 0x3F800000.
void ElementRevision::f32(const ExGuid& id, std::uint32_t property, float value) {
    u32(id, property, std::bit_cast<std::uint32_t>(value));
}

void ElementRevision::mark(const ExGuid& id, std::uint32_t property) {
    first_set(id).push_back(document::Field{property, document::Field::Flag{}});
}

// Like the other shapes, this records child identities without making or checking the children, so
// parents and children can be added in either order.
document::Element& ElementRevision::page(const ExGuid& id, std::vector<ExGuid> children,
                                         std::vector<ExGuid> structure) {
    auto& element = add(id, document::Kind::Page{});
    element.children = std::move(children);
    element.structure = std::move(structure);
    return element;
}

document::Element& ElementRevision::title(const ExGuid& id, std::vector<ExGuid> outlines) {
    auto& element = add(id, document::Kind::Title{});
    element.children = std::move(outlines);
    return element;
}

document::Element& ElementRevision::outline(const ExGuid& id, std::vector<ExGuid> children) {
    auto& element = add(id, document::Kind::Outline{});
    element.children = std::move(children);
    return element;
}

document::Element& ElementRevision::paragraph(const ExGuid& id, std::vector<ExGuid> contents,
                                              std::vector<ExGuid> children) {
    auto& element = add(id, document::Kind::Paragraph{});
    element.contents = std::move(contents);
    element.children = std::move(children);
    return element;
}

document::Element& ElementRevision::text(const ExGuid& id, const std::string& utf8) {
    document::Kind::RichText rich;
    rich.text = utf8;
    // Runs are measured in UTF-16 code units, two bytes each: "é" is two bytes of UTF-8 but one
    // unit. Empty text gets no run at all.
    const auto units = static_cast<std::uint32_t>(utf16le(utf8).size() / 2);
    if (units > 0) rich.runs.push_back(document::TextRun{0, units, std::nullopt, std::nullopt});
    return add(id, std::move(rich));
}

document::Element& ElementRevision::table(const ExGuid& id, std::vector<float> widths,
                                          std::vector<ExGuid> rows) {
    document::Kind::Table table;
    // Both sizes are taken before the vectors are moved away.
    table.rows = static_cast<std::uint32_t>(rows.size());
    table.columns = static_cast<std::uint32_t>(widths.size());
    table.widths = std::move(widths);
    auto& element = add(id, std::move(table));
    element.children = std::move(rows);
    return element;
}

document::Element& ElementRevision::row(const ExGuid& id, std::vector<ExGuid> cells) {
    auto& element = add(id, document::Kind::Row{});
    element.children = std::move(cells);
    return element;
}

document::Element& ElementRevision::cell(const ExGuid& id, std::vector<ExGuid> paragraphs) {
    auto& element = add(id, document::Kind::Cell{});
    element.children = std::move(paragraphs);
    return element;
}

}  // namespace onestore::testing::doc
