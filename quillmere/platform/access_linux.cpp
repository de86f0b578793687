#include "quillmere/platform/access.hpp"

namespace quillmere::platform {

namespace {

// No assistive technology reaches the window here yet.
class Unreached final : public AccessAdapter {
  public:
    bool active() const override { return false; }
    void update(const ui::access::TreeUpdate&) override {}
};

}  // namespace

std::unique_ptr<AccessAdapter> access_adapter(const Window&, Proxy) {
    return std::make_unique<Unreached>();
}

}  // namespace quillmere::platform
