#pragma once

// The element reader for callers that read many objects: it keeps the room for an object's
// property sets from one object to the next, where `Element::parse_with` makes it anew each time
// (on the stack; only objects with many properties or nested sets need more).

#include <cstdint>
#include <expected>

#include "onestore/document/element.hpp"
#include "onestore/document/fields.hpp"
#include "onestore/objects/object.hpp"
#include "onestore/vocabulary/error.hpp"

namespace onestore::document {

// Reads exactly as `Element::parse_with`. One object at a time: the scratch serves one read. It
// stays where it is made, since its Fields points at its scratch.
class ElementReader {
  public:
    [[nodiscard]] std::expected<Element, store::Error> read(const objects::Object& object,
                                                            bool table_of_contents,
                                                            const PayloadAccess& payloads);

  private:
    [[nodiscard]] std::expected<Element, store::Error> read_properties(
        const objects::Object& object, bool table_of_contents);

    Fields::Scratch scratch_;
    Fields fields_{scratch_};
};

}  // namespace onestore::document
