#pragma once

// What the window shows at start, as the command line asked: a temporary page of a text file (with
// a reference page beside it), a page read by the launcher, a section at a page, or the notebooks
// of the library.

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "onestore/page/page.hpp"
#include "onestore/section/section.hpp"
#include "quillmere/error.hpp"

namespace quillmere {

// The variants of `Input`, at namespace scope so that they are complete (with their member
// initialisers) where the variant needs them.
namespace input {
// The lines of the text file stand for its text document until the document editor exists:
// one paragraph each, with default formatting.
struct Text {
    std::optional<onestore::page::Page> reference;
    // Where the reference page's bytes live.
    std::shared_ptr<const onestore::section::Arena> arena;
    std::vector<std::string> paragraphs;
    float width = 480.0f;
};
struct Page {
    onestore::page::Page page;
    std::shared_ptr<const onestore::section::Arena> arena;
};
// The section path exactly as typed.
struct Section {
    std::string section;
    std::string title;
};
struct Library {
    std::vector<std::string> notebooks;
    std::optional<std::string> current;
    // The section of the current notebook to show first, when a section file inside it was
    // chosen (its path in the notebook).
    std::optional<std::string> section;
    // A section file that lies in no notebook, shown alone instead of the current notebook.
    std::optional<std::string> lone;
};

}  // namespace input

struct Input {
    using Text = input::Text;
    using Page = input::Page;
    using Section = input::Section;
    using Library = input::Library;

    std::variant<Text, Page, Section, Library> value;

    // Adds a notebook folder to a `Library` input and makes it the current one (any other input is
    // left alone): the folder is made absolute, and its text goes to the end of the notebooks
    // unless the same text is there already. An empty folder text is refused.
    // `section` is the notebook's section to show first (none: the notebook's own choice).
    [[nodiscard]] std::expected<void, Error> show(const std::filesystem::path& folder,
                                                  std::optional<std::string> section = {});
    // Makes a section file of no notebook the one a `Library` input shows alone, its path made
    // absolute (any other input is left alone).
    [[nodiscard]] std::expected<void, Error> show_lone(const std::filesystem::path& file);
};

}  // namespace quillmere
