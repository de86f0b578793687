// The look between passes: whether a pass would find anything to do now, from the cache's state
// and the remote's stamp alone. It writes nothing and decides no attempt; it takes no sync lock,
// so it may answer while another thread's pass works on the replica.

#include "notebook/replica.hpp"
#include "notebook/sync/steps.hpp"

namespace notebook {

Result<bool> Replica::settled(sync::Remote& remote) const {
    auto state = sync::steps::cached(*this, [](Connection& c) { return sync::state(c); });
    if (!state) return std::unexpected(std::move(state.error()));
    // Queued edits without an attempt always want a pass; the remote is not asked.
    if (!state->attempted && state->queued) return false;
    // An open attempt was last examined at the cached remote image, if one is stored.
    const auto& expected = state->attempted && state->remote ? *state->remote : state->base;
    auto stamp = remote.stamp();
    if (!stamp) return std::unexpected(Error::remote_io(std::move(stamp.error())));
    return *stamp == expected;
}

}  // namespace notebook
