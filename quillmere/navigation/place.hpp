#pragma once

// A place the user was: a page of a section of a notebook, as recent places and saved panes keep
// it. Its JSON form is {"notebook": ..., "section": ..., "page": the page's identity text}.

#include <expected>
#include <string>

#include "onestore/exguid/exguid.hpp"
#include "onestore/json/reader.hpp"
#include "onestore/json/writer.hpp"

namespace quillmere::navigation {

struct Place {
    std::string notebook;
    std::string section;
    onestore::revisions::ExGuid page;

    friend bool operator==(const Place&, const Place&) = default;
};

// Every key is required; other keys are passed over; a page text that is no identity fails.
[[nodiscard]] std::expected<Place, onestore::json::Error> read_place(onestore::json::Reader& in);
void write_place(onestore::json::Writer& out, const Place& place);

}  // namespace quillmere::navigation
