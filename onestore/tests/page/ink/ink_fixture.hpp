#pragma once

// Stored ink made by hand: packet streams, dimension tables and revisions holding drawings.

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "base/invariant/invariant.hpp"
#include "onestore/document/document.hpp"
#include "onestore/page/ink/ink.hpp"
#include "onestore/tests/support/revision_builder.hpp"

namespace onestore::page::ink::fixture {

using Bytes = std::vector<std::uint8_t>;
using document::Kind;

// The published packet-property GUIDs, written out here independently of the reader.
inline const revisions::Guid X = {0x8F, 0x6A, 0x8A, 0x59, 0xC0, 0x52, 0xA0, 0x4B,
                                  0x93, 0xAF, 0xAF, 0x35, 0x74, 0x11, 0xA5, 0x61};
inline const revisions::Guid Y = {0x75, 0x9F, 0x3F, 0xB5, 0xE0, 0x04, 0x98, 0x44,
                                  0xA7, 0xEE, 0xC3, 0x0D, 0xBB, 0x5A, 0x90, 0x11};
inline const revisions::Guid PRESSURE = {0x2D, 0x50, 0x07, 0x73, 0xF4, 0xF9, 0x18, 0x4E,
                                         0xB3, 0xF2, 0x2C, 0xE1, 0xB1, 0xA3, 0x61, 0x0C};
inline const revisions::Guid TILT = testing::guid_of(0xA7);

// Seven bits a byte, low group first.
inline Bytes number(std::uint64_t value) {
    Bytes out;
    do {
        std::uint8_t byte = value & 0x7F;
        value >>= 7;
        if (value != 0) byte |= 0x80;
        out.push_back(byte);
    } while (value != 0);
    return out;
}

// The magnitude shifted up, the sign in the low bit.
inline std::uint64_t signed_number(std::int64_t value) {
    if (value >= 0) return static_cast<std::uint64_t>(value) << 1;
    return ((0 - static_cast<std::uint64_t>(value)) << 1) | 1;
}

// A header counting the values, then the values, grouped by dimension.
inline Bytes path(const std::vector<std::int64_t>& values) {
    Bytes out = number(values.size() << 1);
    for (std::int64_t value : values) {
        const Bytes encoded = number(signed_number(value));
        out.insert(out.end(), encoded.begin(), encoded.end());
    }
    return out;
}

inline void put_u32(Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

struct Dimension {
    revisions::Guid guid;
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
};

inline Bytes dimensions(const std::vector<Dimension>& entries) {
    Bytes out;
    for (const Dimension& entry : entries) {
        out.insert(out.end(), entry.guid.begin(), entry.guid.end());
        put_u32(out, static_cast<std::uint32_t>(entry.minimum));
        put_u32(out, static_cast<std::uint32_t>(entry.maximum));
        // Units and resolution, which the reader passes over.
        put_u32(out, 0xDEADBEEF);
        put_u32(out, 0x01020304);
    }
    return out;
}

inline document::Element element(Kind kind) {
    document::Element out;
    out.kind = std::move(kind);
    return out;
}

inline Kind::InkStyle style_of(Bytes table) {
    Kind::InkStyle style;
    style.dimensions = std::move(table);
    return style;
}

inline Kind::Ink ink_of(std::optional<ExGuid> data) {
    Kind::Ink ink;
    ink.data = data;
    return ink;
}

inline const std::vector<Dimension> XY = {{X, 0, 1000}, {Y, 0, 1000}};

// A revision with one drawing (INK) whose data (DATA) lists strokes in one style (STYLE).
struct Drawing {
    document::Revision revision;

    static inline const ExGuid INK = testing::exguid_of(1);
    static inline const ExGuid DATA = testing::exguid_of(2);
    static inline const ExGuid STYLE = testing::exguid_of(3);

    // Stroke number `n` has the identity exguid_of(10, n).
    static ExGuid stroke_id(std::uint32_t n) { return testing::exguid_of(10, n); }

    explicit Drawing(std::vector<Bytes> paths = {path({2, 2, 3, 3})},
                     Kind::InkStyle style = style_of(dimensions(XY))) {
        Kind::InkData data;
        for (std::uint32_t n = 0; n < paths.size(); ++n) {
            data.strokes.push_back(stroke_id(n));
            Kind::InkStroke stroke;
            stroke.path = std::move(paths[n]);
            stroke.style = STYLE;
            revision.elements[stroke_id(n)] = element(std::move(stroke));
        }
        revision.elements[DATA] = element(std::move(data));
        revision.elements[STYLE] = element(std::move(style));
        revision.elements[INK] = element(ink_of(DATA));
    }

    document::Element& ink_element() { return revision.elements.at(INK); }
    Kind::Ink& ink() { return *ink_element().kind.get<Kind::Ink>(); }
    Kind::InkStyle& style() { return *revision.elements.at(STYLE).kind.get<Kind::InkStyle>(); }
    Kind::InkStroke& stroke(std::uint32_t n) {
        // Boxed: the check tells the compiler that a write through it has a stroke to reach.
        Kind::InkStroke* stroke = revision.elements.at(stroke_id(n)).kind.get<Kind::InkStroke>();
        quillmere_invariant(stroke != nullptr, "the fixture's strokes are strokes");
        return *stroke;
    }

    [[nodiscard]] std::expected<Ink, store::Error> read() const {
        return Ink::read(revision, INK, revision.elements.at(INK));
    }
};

}  // namespace onestore::page::ink::fixture
