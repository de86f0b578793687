/*
 * Edits a start's input in place, and only while it holds the library; with another alternative
 * both methods succeed and change nothing. The path is made absolute and turned into UTF-8 text
 * before anything is stored, so a failure leaves the input as it was.
 */
#include "quillmere/input.hpp"

#include <algorithm>

#include "base/unicode/unicode.hpp"

namespace quillmere {

namespace {

[[nodiscard]] std::expected<std::string, Error> absolute_text(const std::filesystem::path& path) {
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    if (failed) {
        return std::unexpected(
            Error::io(base::os::Error::from_code(failed.value()), path.string()));
    }
    return base::unicode::lossy_utf8(absolute.native());
}

}  // namespace

std::expected<void, Error> Input::show(const std::filesystem::path& folder,
                                       std::optional<std::string> section) {
    auto* library = std::get_if<Library>(&value);
    if (library == nullptr) return {};
    if (folder.empty()) return std::unexpected(Error::plain(Sentence::NotebookOptionWithoutFolder));
    auto text = absolute_text(folder);
    if (!text) return std::unexpected(std::move(text.error()));
    // Texts are compared, not folders: "/a/b" and "/a/b/" count as two notebooks.
    if (std::ranges::find(library->notebooks, *text) == library->notebooks.end()) {
        library->notebooks.push_back(*text);
    }
    library->current = std::move(*text);
    library->section = std::move(section);
    // A lone section left here would still be shown instead of the folder just made current.
    library->lone.reset();
    return {};
}

std::expected<void, Error> Input::show_lone(const std::filesystem::path& file) {
    auto* library = std::get_if<Library>(&value);
    if (library == nullptr) return {};
    auto text = absolute_text(file);
    if (!text) return std::unexpected(std::move(text.error()));
    library->lone = std::move(*text);
    library->section.reset();
    return {};
}

}  // namespace quillmere
