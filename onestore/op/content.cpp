#include "onestore/op/content.hpp"

namespace onestore::op::content {

std::string payload_reference(const revisions::Guid& guid) {
    // The display form is "{...},0"; the reference holds the braced GUID alone.
    const std::string text = revisions::ExGuid{guid, 0}.to_string();
    return "<ifndf>" + text.substr(0, text.find(','));
}

}  // namespace onestore::op::content
