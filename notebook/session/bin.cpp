#include "notebook/session/bin.hpp"

namespace notebook::session {

std::string bin_name(std::string_view name, std::size_t k) {
    if (k < 2) return std::string(name);
    const std::string counter = " (" + std::to_string(k) + ")";
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return std::string(name) + counter;
    return std::string(name.substr(0, dot)) + counter + std::string(name.substr(dot));
}

}  // namespace notebook::session
