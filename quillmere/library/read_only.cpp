#include "quillmere/library/read_only.hpp"

#include "quillmere/library/library.hpp"

namespace quillmere::library {

std::expected<void, onestore::op::OpError> ReadOnlyApplier::apply(onestore::section::Section&,
                                                                  std::string_view,
                                                                  const onestore::op::Edit&) const {
    return std::unexpected(onestore::op::OpError::unsupported(text(Sentence::ReadOnly)));
}

notebook::Result<notebook::sync::Passed> ReadOnlyPass::run(notebook::Replica&,
                                                           notebook::sync::Remote&) {
    return notebook::sync::Passed{};
}

}  // namespace quillmere::library
