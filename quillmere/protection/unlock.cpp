#include "quillmere/protection/unlock.hpp"

#include <string>
#include <utility>

#include "onestore/section/read_only.hpp"
#include "onestore/store/store.hpp"

namespace quillmere::protection {

std::expected<library::Key, Error> open_key(const library::Library& library,
                                            std::string_view path, std::string_view password) {
    const auto* notebook = library.session();
    if (notebook == nullptr) {
        return std::unexpected(Error::io(base::os::Error::with(
            base::os::Kind::NotFound, "The section is not in an open notebook")));
    }
    auto bytes = notebook->storage().read(path);
    if (!bytes) return std::unexpected(Error::notebook(std::move(bytes.error())));
    auto section = onestore::section::ReadOnly::parse(onestore::store::make_image(std::move(*bytes)));
    if (!section) return std::unexpected(Error::store(section.error()));
    auto key = section->key(password);
    if (!key) {
        return std::unexpected(Error::notebook(notebook::Error::protected_(key.error())));
    }
    return std::move(*key);
}

bool incorrect(const Error& error) {
    const auto* failed = error.notebook_error();
    if (failed == nullptr) return false;
    const auto* why = failed->protected_error();
    return why != nullptr && why->kind() == onestore::protected_::Error::Kind::PasswordMismatch;
}

std::expected<void, Error> unlock(const std::shared_ptr<library::Library>& library,
                                  std::string_view path, std::string_view password,
                                  const std::shared_ptr<library::Wake>& wake) {
    auto key = open_key(*library, path, password);
    if (!key) return std::unexpected(std::move(key.error()));
    library->keep_key(path, std::move(*key));
    auto opened = library::Library::open_by(library, path, wake,
                                            library::Clock::now() + std::chrono::seconds(30));
    if (!opened) return std::unexpected(std::move(opened.error()));
    library->keep(std::string(path), std::move(*opened));
    return {};
}

}  // namespace quillmere::protection
