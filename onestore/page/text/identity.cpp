#include "onestore/page/text/identity.hpp"

namespace onestore::page::text {

std::expected<revisions::ExGuid, EditError> new_id_with(IdentityState&, const RandomSource&) {
    return std::unexpected(EditError{EditError::Kind::Identity});
}
std::expected<revisions::ExGuid, EditError> new_id() {
    return std::unexpected(EditError{EditError::Kind::Identity});
}

}  // namespace onestore::page::text
