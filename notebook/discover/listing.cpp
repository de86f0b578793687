/*
 * Turns the listing cache into JSON text and back. Reading goes down through one function per
 * record, from the map of paths to a file's record and then to its listing facts and held content;
 * a failure at any depth is handed straight up and ends the whole read. The constant tables name
 * the fields each record accepts, and the callbacks receive a field's position in its table, not
 * its name. Writing does not use those tables: it spells the keys out by hand, so a renamed or
 * added field must be changed in both halves.
 */
#include "notebook/discover/listing.hpp"

#include <array>

#include "base/result/try.hpp"
#include "onestore/json/read.hpp"
#include "onestore/json/writer.hpp"

namespace notebook::discover {

namespace json = onestore::json;
using json::Presence;

namespace {

using Result = std::expected<void, json::Error>;

// The position in this array is the number the callback in read_listed tests, so the order here
// and the code there must change together. The same holds for the other field tables and their
// switches.
constexpr std::array LISTED_FIELDS = {json::Field{"size"}, json::Field{"modified"}};
constexpr json::Record LISTED{"Listed", LISTED_FIELDS};

// An optional field may be missing from the text; its member then keeps the empty optional it
// started with.
constexpr std::array REFERENCE_FIELDS = {json::Field{"filename", Presence::Optional},
                                         json::Field{"file"}, json::Field{"order"}};
constexpr json::Record REFERENCE{"TocReference", REFERENCE_FIELDS};

constexpr std::array SECTION_FIELDS = {json::Field{"name", Presence::Optional},
                                       json::Field{"color", Presence::Optional},
                                       json::Field{"document"}};
constexpr json::Record SECTION{"Held::Section", SECTION_FIELDS, false, true};

constexpr std::array TOC_FIELDS = {json::Field{"unresolved"},
                                   json::Field{"color", Presence::Optional}};
constexpr json::Record TOC{"Held::Toc", TOC_FIELDS, false, true};

// The order gives the variant numbers that read_held switches on: 0 for Section, 1 for Locked, 2
// for Toc. Locked carries no data, the other two a record.
constexpr std::array HELD_VARIANTS = {json::Variant{"Section", json::Data::Struct},
                                      json::Variant{"Locked", json::Data::Unit},
                                      json::Variant{"Toc", json::Data::Struct}};
constexpr json::Enumeration HELD{HELD_VARIANTS};

constexpr std::array READ_FIELDS = {json::Field{"listed"}, json::Field{"header"},
                                    json::Field{"length"}, json::Field{"held"}};
constexpr json::Record READ{"Read", READ_FIELDS};

// Bridges a reader that returns a value and a callback that may only report success or failure:
// the value is moved into `out`, the error is passed on. On failure `out` is left untouched.
template <class T>
[[nodiscard]] Result into(std::expected<T, json::Error> value, T& out) {
    if (!value) return std::unexpected(value.error());
    out = std::move(*value);
    return {};
}

// An identity is a list of exactly 16 numbers, each of which must fit in a byte, the form
// write_identity produces.
[[nodiscard]] std::expected<Identity, json::Error> read_identity(json::Reader& in) {
    return json::read_fixed<16>(
        in, [](json::Reader& v) { return json::read_integer<std::uint8_t>(v); });
}

[[nodiscard]] std::expected<std::optional<std::string>, json::Error> read_optional_string(
    json::Reader& in) {
    return json::read_optional(in, [](json::Reader& v) { return json::read_string(v); });
}

[[nodiscard]] std::expected<std::optional<std::uint32_t>, json::Error> read_optional_u32(
    json::Reader& in) {
    return json::read_optional(
        in, [](json::Reader& v) { return json::read_integer<std::uint32_t>(v); });
}

[[nodiscard]] std::expected<TocReference, json::Error> read_reference(json::Reader& in) {
    TocReference out;
    auto done = json::read_record(in, REFERENCE, [&](std::size_t field, json::Reader& v) {
        switch (field) {
            case 0:
                return into(read_optional_string(v), out.filename);
            case 1:
                return into(read_identity(v), out.file);
            default:
                return into(json::read_integer<std::uint32_t>(v), out.order);
        }
    });
    if (!done) return std::unexpected(done.error());
    return out;
}

// Both candidate records are declared outside the callback, which fills one of them while the enum
// is being parsed. The variant number returned afterwards decides which is moved into the result,
// and the other is dropped.
[[nodiscard]] std::expected<Held, json::Error> read_held(json::Reader& in) {
    Held::Section section;
    Held::Toc toc;
    auto index = json::read_enum(in, HELD, [&](std::size_t variant, json::Reader& v) -> Result {
        if (variant == 0) {
            return json::read_record(v, SECTION, [&](std::size_t field, json::Reader& f) {
                switch (field) {
                    case 0:
                        return into(read_optional_string(f), section.name);
                    case 1:
                        return into(read_optional_u32(f), section.color);
                    default:
                        return into(read_identity(f), section.document);
                }
            });
        }
        // Reached for any variant but Section that carries data, which by the HELD table can only
        // be Toc.
        return json::read_record(v, TOC, [&](std::size_t field, json::Reader& f) {
            if (field == 0) return into(json::read_list(f, read_reference), toc.unresolved);
            return into(read_optional_u32(f), toc.color);
        });
    });
    if (!index) return std::unexpected(index.error());
    switch (*index) {
        case 0:
            return Held{std::move(section)};
        case 1:
            return Held{Held::Locked{}};
        default:
            return Held{std::move(toc)};
    }
}

[[nodiscard]] std::expected<Listed, json::Error> read_listed(json::Reader& in) {
    Listed out;
    auto done = json::read_record(in, LISTED, [&](std::size_t field, json::Reader& v) {
        // Both members are 64-bit integers, so one call serves both and the field number merely
        // selects the destination.
        return into(json::read_integer<std::uint64_t>(v), field == 0 ? out.size : out.modified);
    });
    if (!done) return std::unexpected(done.error());
    return out;
}

[[nodiscard]] std::expected<Read, json::Error> read_read(json::Reader& in) {
    Read out;
    auto done = json::read_record(in, READ, [&](std::size_t field, json::Reader& v) {
        switch (field) {
            case 0:
                return into(read_listed(v), out.listed);
            case 1:
                return into(json::read_string(v), out.header);
            case 2:
                return into(json::read_integer<std::uint64_t>(v), out.length);
            default:
                return into(read_held(v), out.held);
        }
    });
    if (!done) return std::unexpected(done.error());
    return out;
}

[[nodiscard]] std::expected<Cache, json::Error> read_reads(json::Reader& in) {
    Cache cache;
    RETURN_IF_ERROR(in.open('{', "a map"));
    for (;;) {
        ASSIGN_OR_RETURN(auto key, in.key());
        // No further key means the map has closed, which is the only successful way out of the
        // loop; an empty object gives an empty cache.
        if (!key) return cache;
        // An owned copy of the key, because the reader moves on through the whole record before
        // the path is used.
        std::string path(*key);
        RETURN_IF_ERROR(in.colon());
        ASSIGN_OR_RETURN(auto read, read_read(in));
        // A path given twice keeps its later record.
        cache.reads.insert_or_assign(std::move(path), std::move(read));
    }
}

void write_identity(json::Writer& out, const Identity& identity) {
    out.begin_array();
    for (const auto byte : identity) out.unsigned_integer(byte);
    out.end_array();
}

// An absent value is written as null rather than left out, so every record has the same keys.
void write_optional_u32(json::Writer& out, const std::optional<std::uint32_t>& value) {
    if (value) {
        out.unsigned_integer(*value);
    } else {
        out.null();
    }
}

// Locked becomes the bare string "Locked". The other variants become an object with a single key
// naming the variant, as in {"Toc":{"unresolved":[],"color":null}}, which is how read_held tells
// them apart.
void write_held(json::Writer& out, const Held& held) {
    if (std::holds_alternative<Held::Locked>(held.value)) {
        out.string("Locked");
        return;
    }
    out.begin_object();
    if (const auto* section = std::get_if<Held::Section>(&held.value)) {
        out.key("Section");
        out.begin_object();
        out.key("name");
        if (section->name) {
            out.string(*section->name);
        } else {
            out.null();
        }
        out.key("color");
        write_optional_u32(out, section->color);
        out.key("document");
        write_identity(out, section->document);
        out.end_object();
    } else {
        // Locked and Section are ruled out by now, so this get cannot throw. A new alternative in
        // Held would need its own branch before this one.
        const auto& toc = std::get<Held::Toc>(held.value);
        out.key("Toc");
        out.begin_object();
        out.key("unresolved");
        out.begin_array();
        for (const auto& reference : toc.unresolved) {
            out.begin_object();
            out.key("filename");
            if (reference.filename) {
                out.string(*reference.filename);
            } else {
                out.null();
            }
            out.key("file");
            write_identity(out, reference.file);
            out.key("order");
            out.unsigned_integer(reference.order);
            out.end_object();
        }
        out.end_array();
        out.key("color");
        write_optional_u32(out, toc.color);
        out.end_object();
    }
    out.end_object();
}

}  // namespace

std::expected<Cache, json::Error> read_cache(std::span<const std::uint8_t> bytes) {
    return json::read_bytes(bytes, read_reads);
}

// The map iterates in path order, so equal reads give identical bytes. One locked file might come
// out as {"a.one":{"listed":{"size":5,"modified":7},"header":"","length":5,"held":"Locked"}}.
std::vector<std::uint8_t> write_cache(const Cache& cache) {
    std::vector<std::uint8_t> text;
    text.reserve(128);
    // The writer appends to `text`, which therefore has to be declared first and outlive it.
    json::TextWriter out(text);
    out.begin_object();
    for (const auto& [path, read] : cache.reads) {
        out.key(path);
        out.begin_object();
        out.key("listed");
        out.begin_object();
        out.key("size");
        out.unsigned_integer(read.listed.size);
        out.key("modified");
        out.unsigned_integer(read.listed.modified);
        out.end_object();
        out.key("header");
        out.string(read.header);
        out.key("length");
        out.unsigned_integer(read.length);
        out.key("held");
        write_held(out, read.held);
        out.end_object();
    }
    out.end_object();
    return text;
}

}  // namespace notebook::discover
