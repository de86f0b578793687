// The page record in JSON: nine keys, none ever left out, and the rule lines it holds.

#include "onestore/page/page_json.hpp"

#include "base/result/try.hpp"
#include "onestore/document/format_json.hpp"
#include "onestore/document/json_values.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/page/content_json.hpp"
#include "onestore/page/definition_json.hpp"
#include "onestore/page/optional_json.hpp"

namespace onestore::page {

using json::Error;
using json::Presence;
using namespace document::json_values;

namespace {

// Order matters here: page_of receives a field's position in this table and picks the member by
// it, so index 3 is margin_origin and index 8, definitions, lands in its default branch. Moving or
// inserting an entry means renumbering that switch. Page::serialize spells the same keys by hand,
// in the same order.
constexpr json::Field PAGE_FIELDS[] = {
    {"title"},
    {"identity", Presence::Optional},
    {"created", Presence::Optional},
    {"margin_origin"},
    {"rtl", Presence::Defaulted},
    {"color", Presence::Defaulted},
    {"rule_lines", Presence::Defaulted},
    {"objects"},
    {"definitions"},
};
constexpr json::Record PAGE{"Page", PAGE_FIELDS};

// rule_lines_of switches on these positions, with vertical at index 2 taken by its default branch;
// write_rule_lines must use the same three names.
constexpr json::Field RULE_LINES_FIELDS[] = {{"spacing"}, {"color"}, {"vertical"}};
constexpr json::Record RULE_LINES{"RuleLines", RULE_LINES_FIELDS};

constexpr json::Field GRID_FIELDS[] = {{"spacing"}, {"color"}};
constexpr json::Record GRID{"VerticalRule::Grid", GRID_FIELDS, false, true};

// The position here is the index that vertical_of tests, 0 for Margin and 1 for Grid. Margin
// carries a bare number, hence Newtype, while Grid carries an object with named keys, hence
// Struct.
constexpr json::Variant VERTICAL_VARIANTS[] = {{"Margin", json::Data::Newtype},
                                               {"Grid", json::Data::Struct}};
constexpr json::Enumeration VERTICAL{VERTICAL_VARIANTS};

// One body serves both input kinds: the public overloads instantiate it with a json::Reader and
// with a const json::Tree, so the two cannot drift apart in what they accept.
template <class In>
[[nodiscard]] std::expected<VerticalRule, Error> vertical_of(In& in) {
    VerticalRule rule;
    // The value leaves through the captured rule; the returned index is looked at only for its
    // error.
    auto index = json::read_enum(in, VERTICAL, [&](std::size_t i, auto& v) {
        if (i == 0) {
            MarginLine margin;
            auto done = into(margin.color, INTEGER<std::uint32_t>(v));
            // Assigned before done is checked, which is fine because done carries a failure out
            // and rule is then dropped.
            rule = margin;
            return done;
        }
        Grid grid;
        auto done = json::read_record(v, GRID, [&](std::size_t f, auto& e) {
            return f == 0 ? into(grid.spacing, F32(e)) : into(grid.color, INTEGER<Color>(e));
        });
        rule = grid;
        return done;
    });
    if (!index) return std::unexpected(index.error());
    return rule;
}

template <class In>
[[nodiscard]] std::expected<RuleLines, Error> rule_lines_of(In& in) {
    RuleLines lines;
    auto done = json::read_record(in, RULE_LINES, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(lines.spacing, F32(v));
            case 1:
                return into(lines.color, INTEGER<Color>(v));
            default:
                return into(lines.vertical, vertical_of(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return lines;
}

// A generic lambda rather than a template function, so the page record and both
// RuleLines::deserialize overloads share one definition of "null or a record".
constexpr auto OPTIONAL_RULE_LINES = [](auto& in) {
    return json::read_optional(in, [](auto& e) { return rule_lines_of(e); });
};

// The point travels as an array of exactly two floats, x first: [36, 14.5] becomes x = 36 and y =
// 14.5. Page::serialize writes the same order.
template <class In>
[[nodiscard]] std::expected<Point, Error> origin_of(In& in) {
    ASSIGN_OR_RETURN(auto xy, json::read_fixed<2>(in, F32));
    return Point{(xy)[0], (xy)[1]};
}

template <class In>
[[nodiscard]] std::expected<Page, Error> page_of(In& in) {
    Page page;
    auto done = json::read_record(in, PAGE, [&](std::size_t i, auto& v) {
        switch (i) {
            case 0:
                return into(page.title, STRING(v));
            case 1:
                // The lambda lets the call to read_guid_bytes be resolved for whatever input type
                // optional hands it.
                return into(page.identity,
                            optional([](auto& e) { return document::read_guid_bytes(e); })(v));
            case 2:
                return into(page.created, optional(INTEGER<std::uint64_t>)(v));
            case 3:
                return into(page.margin_origin, origin_of(v));
            case 4:
                return into(page.rtl, BOOL(v));
            case 5:
                return into(page.color, optional(INTEGER<std::uint32_t>)(v));
            case 6:
                return into(page.rule_lines, OPTIONAL_RULE_LINES(v));
            case 7:
                return into(page.objects, read_page_objects(v));
            default:
                return into(page.definitions, read_definitions(v));
        }
    });
    if (!done) return std::unexpected(done.error());
    return page;
}

}  // namespace

void write_vertical_rule(json::Writer& out, const VerticalRule& rule) {
    out.begin_object();
    if (const auto* margin = std::get_if<MarginLine>(&rule)) {
        out.key("Margin");
        out.unsigned_integer(margin->color);
    } else {
        // std::get throws if the variant holds neither alternative tested here, so a third kind of
        // rule needs its own branch, an entry in VERTICAL_VARIANTS and a case in vertical_of.
        const auto& grid = std::get<Grid>(rule);
        out.key("Grid");
        out.begin_object();
        out.key("spacing");
        out.f32(grid.spacing);
        out.key("color");
        out.unsigned_integer(grid.color);
        out.end_object();
    }
    out.end_object();
}

std::expected<VerticalRule, Error> read_vertical_rule(json::Reader& in) {
    return vertical_of(in);
}
std::expected<VerticalRule, Error> read_vertical_rule(const json::Tree& value) {
    return vertical_of(value);
}

// The caller has already written the key when this runs inside a page, so an absent value still
// has to produce something: null, which OPTIONAL_RULE_LINES reads back as empty.
void write_rule_lines(json::Writer& out, const std::optional<RuleLines>& rule_lines) {
    if (!rule_lines) {
        out.null();
        return;
    }
    out.begin_object();
    out.key("spacing");
    out.f32(rule_lines->spacing);
    out.key("color");
    out.unsigned_integer(rule_lines->color);
    out.key("vertical");
    write_vertical_rule(out, rule_lines->vertical);
    out.end_object();
}

// Returns an optional inside an expected: an error means malformed input, while success with an
// empty optional means the page has no rule lines.
std::expected<std::optional<RuleLines>, Error> RuleLines::deserialize(json::Reader& in) {
    return OPTIONAL_RULE_LINES(in);
}
std::expected<std::optional<RuleLines>, Error> RuleLines::deserialize(const json::Tree& value) {
    return OPTIONAL_RULE_LINES(value);
}

// Each key is followed by exactly one value, whichever branch or helper writes it. A new member
// needs a key here, an entry in PAGE_FIELDS and a case in page_of.
void Page::serialize(json::Writer& out) const {
    out.begin_object();
    out.key("title");
    out.string(title);
    out.key("identity");
    if (identity) {
        document::write_guid_bytes(out, *identity);
    } else {
        out.null();
    }
    out.key("created");
    write_optional_unsigned(out, created);
    out.key("margin_origin");
    out.begin_array();
    out.f32(margin_origin.x);
    out.f32(margin_origin.y);
    out.end_array();
    out.key("rtl");
    out.boolean(rtl);
    out.key("color");
    write_optional_unsigned(out, color);
    out.key("rule_lines");
    write_rule_lines(out, rule_lines);
    out.key("objects");
    write_page_objects(out, objects);
    out.key("definitions");
    write_definitions(out, definitions);
    out.end_object();
}

std::expected<Page, Error> Page::deserialize(json::Reader& in) {
    return page_of(in);
}
std::expected<Page, Error> Page::deserialize(const json::Tree& value) {
    return page_of(value);
}

}  // namespace onestore::page
