#pragma once

// Shared by the element reader's source files only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "onestore/bytes/cursor.hpp"
#include "onestore/document/element.hpp"
#include "onestore/document/fields.hpp"
#include "onestore/properties/property_sets.hpp"
#include "onestore/vocabulary/error.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

namespace onestore::document::reader {

using properties::ReferenceStream;

// Half-inch units to points.
inline constexpr float HALF_INCH_POINTS = 36.0f;

// Reads properties into fields until the first refusal, which it keeps; every read after it is
// skipped, so a refused element consumes nothing more and reports the first fault. The
// destinations start absent and take a value only when the property is there, whatever optional
// type they are.
class Reader {
  public:
    explicit Reader(Fields& fields) : fields_(fields), slots_(fields.slots()) {}

    bool ok() const { return !error_; }
    const store::Error& error() const { return *error_; }
    Fields& fields() { return fields_; }

    void fail(store::Kind kind) {
        if (!error_) error_ = store::Error{kind, 0};
    }
    void fail(const store::Error& error) {
        if (!error_) error_ = error;
    }

    // Runs one accessor of Fields and stores its value, unless an earlier read failed.
    template <class Into, class Read>
    void read(Into& into, Read&& accessor) {
        if (error_) return;
        auto value = std::forward<Read>(accessor)(fields_);
        if (!value) {
            error_ = value.error();
            return;
        }
        assign(into, std::move(*value));
    }

    // The scalar reads convert the claimed property here, as the Fields accessors of the same
    // names do and with their refusals: most elements hold a few dozen of them, and the values
    // go straight into place.
    template <class Into>
    void boolean(std::uint32_t id, Into& into) {
        const properties::FlatProperty p = claim(id);
        if (p.id == Fields::ABSENT) return;
        if (const auto refused = Fields::flag_refusal(p)) return fail(*refused);
        into = (p.id >> 31) != 0;
    }
    template <class Into>
    void peek_boolean(std::uint32_t id, Into& into) {
        lookup(id, into, [id](Fields& f) { return f.peek_boolean(id); });
    }
    template <class Into>
    void u8(std::uint32_t id, Into& into) {
        if (const std::uint8_t* b = sized(id, 1)) into = b[0];
    }
    template <class Into>
    void u16(std::uint32_t id, Into& into) {
        if (const std::uint8_t* b = sized(id, 2)) into = static_cast<std::uint16_t>(b[0] | b[1] << 8);
    }
    template <class Into>
    void u32(std::uint32_t id, Into& into) {
        if (const std::uint8_t* b = sized(id, 4)) into = bytes::load_u32(b);
    }
    template <class Into>
    void real(std::uint32_t id, float scale, Into& into) {
        const std::uint8_t* b = sized(id, 4);
        if (b == nullptr) return;
        const float product = Fields::real_at(b, scale);
        if (const auto refused = Fields::real_refusal(product)) return fail(*refused);
        into = product;
    }
    template <class Into>
    void points(std::uint32_t id, Into& into) {
        real(id, HALF_INCH_POINTS, into);
    }
    template <std::size_t N, class Into>
    void fixed(std::uint32_t id, Into& into) {
        const std::uint8_t* b = sized(id, N);
        if (b == nullptr) return;
        std::array<std::uint8_t, N> out;
        std::memcpy(out.data(), b, N);
        into = out;
    }
    template <class Into>
    void bytes(std::uint32_t id, Into& into) {
        const properties::FlatProperty p = claim(id);
        if (p.id == Fields::ABSENT) return;
        if (const auto refused = Fields::bytes_refusal(p)) return fail(*refused);
        into = std::span<const std::uint8_t>(p.data, p.count);
    }
    template <class Into>
    void text(std::uint32_t id, Into& into) {
        const properties::FlatProperty p = claim(id);
        if (p.id == Fields::ABSENT) return;
        if (const auto refused = Fields::bytes_refusal(p)) return fail(*refused);
        auto decoded = unicode(std::span<const std::uint8_t>(p.data, p.count));
        if (!decoded) return fail(decoded.error());
        into = std::move(*decoded);
    }
    template <class Into>
    void guids(std::uint32_t id, Into& into) {
        lookup(id, into, [id](Fields& f) { return f.guids(id); });
    }
    template <class Into>
    void refs(std::uint32_t id, ReferenceStream stream, Into& into) {
        lookup(id, into, [id, stream](Fields& f) { return f.refs(id, stream); });
    }
    // The same straight into a box: the list takes one allocation, not a vector's and a box's.
    // The test for an absent list stays here, where it is a load and a branch.
    void refs(std::uint32_t id, ReferenceStream stream, VectorBox<ExGuid>& into) {
        if (slots_[Fields::slot_of(id)] != 0 && !error_) refs_into(id, stream, into);
    }
    template <class Into>
    void compact_ids(std::uint32_t id, ReferenceStream stream, Into& into) {
        const properties::FlatProperty p = claim(id);
        if (p.id == Fields::ABSENT) return;
        if (const auto refused = Fields::references_refusal(p, stream)) return fail(*refused);
        into = std::span<const std::uint8_t>(p.data, std::size_t{p.count} * 4);
    }
    // An object reference list of at most one entry, as Fields::one reads it.
    template <class Into>
    void one(std::uint32_t id, Into& into) {
        const properties::FlatProperty p = claim(id);
        if (p.id == Fields::ABSENT) return;
        if (const auto refused = Fields::references_refusal(p, ReferenceStream::Objects)) {
            return fail(*refused);
        }
        if (p.count == 0) return;
        if (p.count != 1) {
            return read(into, [&p](Fields& f) {
                return f.one_of(std::span<const std::uint8_t>(p.data, std::size_t{p.count} * 4));
            });
        }
        const std::uint32_t compact = bytes::load_u32(p.data);
        const Guid* guid = fields_.resolver().find(compact >> 8);
        if (guid == nullptr) return fail(store::FormatKind::MissingGlobalId);
        into = ExGuid{*guid, compact & 0xFF};
    }
    // `read` of a property that may be there; the rest are absent and read nothing.
    template <class Into, class Read>
    void lookup(std::uint32_t id, Into& into, Read&& accessor) {
        if (slots_[Fields::slot_of(id)] != 0) read(into, std::forward<Read>(accessor));
    }

    // A counted float array, in points, starting at byte `start`; absent gives an empty list.
    void measurements(std::uint32_t id, std::size_t start, VectorBox<float>& into,
                      FirstEntry first = FirstEntry::Measured);

  private:
    void refs_into(std::uint32_t id, ReferenceStream stream, VectorBox<ExGuid>& into);

    // Fields::claim, unless the set surely lacks `id` or an earlier read failed. The slot is
    // tested first: most properties asked for are absent, and that test is a load and a branch.
    properties::FlatProperty claim(std::uint32_t id) {
        if (slots_[Fields::slot_of(id)] == 0 || error_) {
            return properties::FlatProperty{Fields::ABSENT, 0, nullptr, 0};
        }
        return fields_.claim(id);
    }
    // The bytes of a claimed property of exactly `size` bytes, or null: absent or refused.
    const std::uint8_t* sized(std::uint32_t id, std::size_t size) {
        const properties::FlatProperty p = claim(id);
        if (p.id == Fields::ABSENT) return nullptr;
        if (const auto refused = Fields::sized_refusal(p, size)) {
            fail(*refused);
            return nullptr;
        }
        return p.data;
    }

    template <class Into, class T>
    static void assign(Into& into, std::optional<T>&& value) {
        if (value) into = std::move(*value);
    }
    template <class Into, class T>
    static void assign(Into& into, T&& value) {
        into = std::move(value);
    }

    Fields& fields_;
    // Of `fields_`, held here so that a test of an absent property is a load and a branch.
    const std::uint8_t* slots_;
    std::optional<store::Error> error_;
};

// The kinds' own properties. Each returns the kind's value; when the reader has failed the value
// is meaningless and the caller drops it.
Kind::Paragraph paragraph(Reader& r);
Kind::RichText rich_text(Reader& r);
Kind::List list(Reader& r);
Kind::Style style(Reader& r);
Kind::TagDefinition tag_definition(Reader& r);

Kind::Table table(Reader& r);
Kind::Cell cell(Reader& r);
Kind::Image image(Reader& r);
Kind::Attachment attachment(Reader& r);
Kind::Ink ink(Reader& r);
Kind::InkData ink_data(Reader& r);
Kind::InkStroke ink_stroke(Reader& r);
Kind::InkStyle ink_style(Reader& r);

}  // namespace onestore::document::reader
