/*
 * Parses the stored reference text of a file-data object, after checking that it consists of whole
 * UTF-16 units and converting it to UTF-8.
 */
#include "onestore/objects/object.hpp"

#include "base/result/try.hpp"
#include "onestore/vocabulary/kinds/format.hpp"

#include "base/unicode/unicode.hpp"

namespace onestore::objects {

std::expected<std::optional<files::FileDataReference>, store::Error> Object::file_reference()
    const {
    const auto* file = std::get_if<File>(&data);
    if (file == nullptr) return std::nullopt;
    // A code unit takes two bytes, so a text of 7 bytes would end inside its fourth unit.
    if (file->reference.size() % 2 != 0) {
        return std::unexpected(store::Error{store::FormatKind::OddFileReference, 0});
    }
    const auto text = base::unicode::utf16le_to_utf8(file->reference);
    if (!text)
        return std::unexpected(store::Error{store::FormatKind::InvalidUtf16FileReference, 0});
    ASSIGN_OR_RETURN(auto reference, files::parse_reference(*text));
    return std::optional<files::FileDataReference>(std::move(reference));
}

}  // namespace onestore::objects
