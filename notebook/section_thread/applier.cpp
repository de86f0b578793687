/*
 * Forwards each edit to the store's own operation writer, and makes one shared instance of that
 * forwarding object what a default-constructed Writer points to.
 */
#include "notebook/section_thread/applier.hpp"

#include "onestore/op/apply/apply.hpp"

namespace notebook::section_thread {

std::expected<void, onestore::op::OpError> OperationWriter::apply(
    onestore::section::Section& section, std::string_view author,
    const onestore::op::Edit& edit) const {
    return onestore::op::apply::apply(section, author, edit);
}

Writer::Writer() {
    // Holds no state, so every section shares one.
    static const auto shared = std::make_shared<const OperationWriter>();
    applier_ = shared;
}

}  // namespace notebook::section_thread
