#pragma once

// What a parsed section file or table of contents holds, as discovery keeps it: a section's name,
// colour and document identity, or that it is password-protected; a table of contents' entries
// and colour. Never stops on a damaged file: every problem is a returned format error.

#include <expected>

#include "notebook/discover/records.hpp"
#include "onestore/section/read_only.hpp"

namespace notebook::discover {

// `toc`: the file is a table of contents.
[[nodiscard]] std::expected<Held, onestore::store::Error> held(
    const onestore::section::ReadOnly& file, bool toc);

// Whether the section is password-protected; doubt answers false.
bool locked(const onestore::section::ReadOnly& file);

}  // namespace notebook::discover
