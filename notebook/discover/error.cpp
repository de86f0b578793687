#include "notebook/discover/error.hpp"

namespace notebook::discover {

std::string Error::debug() const {
    std::string text = "Error { message: \"" + sentence_ + "\", cause: ";
    if (!cause_) {
        text += "None";
    } else {
        text += std::visit([](const auto& inner) { return inner.debug(); }, *cause_);
    }
    return text + " }";
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace notebook::discover
