/*
 * Turns a Place into its JSON object and back. Reading is driven by a table of keys whose order
 * numbers the fields, while writing emits the same three keys by hand, so a change to a key has to
 * be made in both.
 */
#include "quillmere/navigation/place.hpp"

#include <array>

#include "base/result/try.hpp"
#include "onestore/json/identity.hpp"
#include "onestore/json/read.hpp"

namespace quillmere::navigation {

namespace json = onestore::json;

namespace {

// A row's position is the number read_place's callback gets: 0 notebook, 1 section, 2 page.
// Reordering the rows without changing the callback would put values in the wrong members.
constexpr std::array PLACE_FIELDS = {
    json::Field{"notebook", json::Presence::Required},
    json::Field{"section", json::Presence::Required},
    json::Field{"page", json::Presence::Required},
};
constexpr json::Record PLACE{"Place", PLACE_FIELDS};

}  // namespace

std::expected<Place, json::Error> read_place(json::Reader& in) {
    Place place;
    auto done = json::read_record(
        in, PLACE, [&](std::size_t field, json::Reader& value) -> std::expected<void, json::Error> {
            if (field == 2) {
                ASSIGN_OR_RETURN(auto page, json::read_identity(value));
                place.page = page;
                return {};
            }
            ASSIGN_OR_RETURN(auto text, json::read_string(value));
            (field == 0 ? place.notebook : place.section) = std::move(text);
            return {};
        });
    if (!done) return std::unexpected(done.error());
    return place;
}

void write_place(json::Writer& out, const Place& place) {
    out.begin_object();
    out.key("notebook");
    out.string(place.notebook);
    out.key("section");
    out.string(place.section);
    out.key("page");
    json::write_identity(out, place.page);
    out.end_object();
}

}  // namespace quillmere::navigation
