#pragma once

// What a parsed section file or table of contents holds, as discovery keeps it: a section's name,
// colour and document identity, or that it is password-protected; a table of contents' entries
// and colour. Never stops on a damaged file: every problem is a returned format error.

#include <expected>

#include "notebook/discover/records.hpp"
#include "onestore/document/document.hpp"
#include "onestore/store/store.hpp"

namespace notebook::discover {

// `toc`: the file is a table of contents.
[[nodiscard]] std::expected<Held, onestore::store::Error> held(const onestore::store::Store& store,
                                                               bool toc);

// Whether the section is password-protected; doubt answers false.
bool locked(const onestore::store::Store& store);

// Whether the content of a revision is encrypted: its default content root is an encrypted
// object.
bool encrypted(const onestore::document::Revision& revision);

}  // namespace notebook::discover
