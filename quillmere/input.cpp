#include "quillmere/input.hpp"

#include <algorithm>

#include "base/unicode/unicode.hpp"

namespace quillmere {

std::expected<void, Error> Input::show(const std::filesystem::path& folder) {
    auto* library = std::get_if<Library>(&value);
    if (library == nullptr) return {};
    if (folder.empty()) return std::unexpected(Error::plain(Sentence::NotebookOptionWithoutFolder));
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(folder, failed);
    if (failed) {
        return std::unexpected(
            Error::io(base::os::Error::from_code(failed.value()), folder.string()));
    }
    std::string text = base::unicode::lossy_utf8(absolute.native());
    if (std::ranges::find(library->notebooks, text) == library->notebooks.end()) {
        library->notebooks.push_back(text);
    }
    library->current = std::move(text);
    return {};
}

}  // namespace quillmere
