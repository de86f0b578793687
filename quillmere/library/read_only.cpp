/*
 * Reports each sync pass as done with a default result, touching neither the replica nor the
 * remote.
 */
#include "quillmere/library/read_only.hpp"

#include "quillmere/library/library.hpp"

namespace quillmere::library {

notebook::Result<notebook::sync::Passed> ReadOnlyPass::run(notebook::Replica&,
                                                           notebook::sync::Remote&) {
    return notebook::sync::Passed{};
}

}  // namespace quillmere::library
