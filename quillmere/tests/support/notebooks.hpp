#pragma once

// Notebooks the tests open: writable copies of the fixtures' real ones, and what a section of one
// lists, read through the library as the window reads it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "base/tests/support/fixtures.hpp"
#include "base/unicode/unicode.hpp"
#include "quillmere/library/library.hpp"
#include "quillmere/session/session.hpp"

namespace quillmere::testing {

// The first text of the first page with one, as the program's editor would type into it: the
// page and the text object.
inline std::optional<std::pair<onestore::revisions::ExGuid, onestore::revisions::ExGuid>>
first_text(const notebook::session::Section& section) {
    auto replica = section.replica();
    if (!replica) return std::nullopt;
    auto listed = (*replica)->pages();
    if (!listed) return std::nullopt;
    for (const auto& entry : *listed) {
        auto page = (*replica)->page(entry.space);
        if (!page) continue;
        for (const auto& object : page->objects) {
            const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
            if (outline == nullptr) continue;
            for (const auto& paragraph : outline->paragraphs) {
                const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
                if (text != nullptr && !text->date_field) return std::pair{entry.space, text->id};
            }
        }
    }
    return std::nullopt;
}

// The text of the text object `id` on the page `space`, as the section reads it now.
inline std::optional<std::string> text_of(const notebook::session::Section& section,
                                          const onestore::revisions::ExGuid& space,
                                          const onestore::revisions::ExGuid& id) {
    auto replica = section.replica();
    if (!replica) return std::nullopt;
    auto page = (*replica)->page(space);
    if (!page) return std::nullopt;
    for (const auto& object : page->objects) {
        const auto* outline = std::get_if<onestore::page::Outline>(&object.value);
        if (outline == nullptr) continue;
        for (const auto& paragraph : outline->paragraphs) {
            const auto* text = paragraph.content.get_if<onestore::page::TextObject>();
            if (text != nullptr && text->id == id) return text->text.text;
        }
    }
    return std::nullopt;
}

// A writable copy of the folder `from` at `to`.
inline std::filesystem::path writable_copy(const std::filesystem::path& from,
                                           const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::copy(from, to, fs::copy_options::recursive);
    fs::permissions(to, fs::perms::owner_write, fs::perm_options::add);
    for (const auto& entry : fs::recursive_directory_iterator(to))
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add);
    return to;
}

// A writable copy of the study notes at `under`/"Study Notes".
inline std::filesystem::path study_notes(const std::filesystem::path& under) {
    return writable_copy(base::testing::real_fixtures().parent_path() / "notebooks" / "study-notes",
                         under / "Study Notes");
}

// Every notebook folder of the fixtures, then each folder holding "Open Notebook.onetoc2" under
// QUILLMERE_NOTEBOOKS when it is set.
inline std::vector<std::filesystem::path> notebook_folders() {
    namespace fs = std::filesystem;
    std::vector<fs::path> notebooks;
    for (const auto& entry :
         fs::directory_iterator(base::testing::real_fixtures().parent_path() / "notebooks"))
        notebooks.push_back(entry.path());
    if (const char* more = std::getenv("QUILLMERE_NOTEBOOKS"); more != nullptr && *more) {
        // A folder with a table of contents is a notebook; the section groups inside it have
        // their own and are not notebooks of their own.
        const auto notebook = [](const fs::path& folder) {
            std::error_code missing;
            return fs::is_regular_file(folder / "Open Notebook.onetoc2", missing);
        };
        std::error_code error;
        if (notebook(more)) {
            notebooks.emplace_back(more);
        } else {
            for (auto entry = fs::recursive_directory_iterator(more, error);
                 entry != fs::recursive_directory_iterator(); entry.increment(error)) {
                if (!entry->is_directory() || !notebook(entry->path())) continue;
                notebooks.push_back(entry->path());
                entry.disable_recursion_pending();
            }
        }
    }
    return notebooks;
}

// One real section: of a notebook (its folder and the section's path in it), or a lone section
// file (no notebook). One test each, so that they run side by side.
struct RealSection {
    std::filesystem::path notebook;
    std::filesystem::path file;
};

inline void PrintTo(const RealSection& where, std::ostream* out) {
    *out << (where.notebook.empty() ? where.file : where.notebook / where.file).string();
}

// The sections of every notebook of `notebook_folders` but its recycle bin's, then the lone
// sections of the fixtures but the protected one, sorted.
inline std::vector<RealSection> real_sections() {
    namespace fs = std::filesystem;
    std::vector<RealSection> found;
    if (!::base::testing::have_real_fixtures()) return found;
    std::error_code error;
    for (const auto& notebook : notebook_folders()) {
        for (auto entry = fs::recursive_directory_iterator(notebook, error);
             entry != fs::recursive_directory_iterator(); entry.increment(error)) {
            const auto path = entry->path().lexically_relative(notebook);
            if (entry->path().extension() != ".one" || *path.begin() == "OneNote_RecycleBin") {
                continue;
            }
            found.push_back({notebook, path});
        }
    }
    for (const auto& dir : {base::testing::real_fixtures(),
                            base::testing::real_fixtures().parent_path() / "sections"}) {
        for (auto entry = fs::directory_iterator(dir, error); entry != fs::directory_iterator();
             entry.increment(error)) {
            // The protected section opens only with its password.
            if (entry->path().extension() == ".one" &&
                entry->path().filename() != "protected.one") {
                found.push_back({{}, entry->path()});
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.notebook, a.file) < std::tie(b.notebook, b.file);
    });
    return found;
}

// A case's name: the notebook folder's name and the section's path in it, or the lone file's name.
inline std::string real_section_name(const ::testing::TestParamInfo<RealSection>& info) {
    const auto& where = info.param;
    return base::testing::test_name(
        (where.notebook.empty() ? where.file.filename() : where.notebook.filename() / where.file)
            .string());
}

// A section's pages as its replica lists them, and its first page's model.
struct ReadSection {
    std::vector<onestore::section::PageEntry> pages;
    onestore::page::Page first;
};

// Reads `section` of `library` (whose cache the program may have seeded); none, with the failure
// recorded, when it cannot be read.
inline std::optional<ReadSection> read_section(const std::shared_ptr<library::Library>& library,
                                               const std::string& section) {
    auto opened = library::Library::open_by(library, section, std::make_shared<library::Wake>(),
                                            library::Clock::now() + std::chrono::minutes(2));
    if (!opened) {
        ADD_FAILURE() << section << ": " << opened.error().to_string();
        return std::nullopt;
    }
    ReadSection read;
    const auto replica = opened->replica();
    if (!replica) {
        ADD_FAILURE() << section << ": " << replica.error().to_string();
        return std::nullopt;
    }
    auto listed = (*replica)->pages();
    if (!listed) {
        ADD_FAILURE() << section << ": " << listed.error().to_string();
        return std::nullopt;
    }
    read.pages = std::move(*listed);
    std::optional<onestore::revisions::ExGuid> wanted;
    auto session = read_session(std::move(*opened), library, section, wanted);
    if (!session) {
        ADD_FAILURE() << section << ": " << session.error().to_string();
        return std::nullopt;
    }
    read.first = std::move(session->model);
    release(std::move(session->session), {}, true);
    return read;
}

// The texts of a page's outlines' text paragraphs, those in table cells too, in order.
inline void add_paragraph_texts(const std::vector<onestore::page::PageParagraph>& paragraphs,
                                std::vector<std::string>& out) {
    for (const auto& paragraph : paragraphs) {
        if (const auto* text = paragraph.content.get_if<onestore::page::TextObject>()) {
            out.push_back(text->text.text);
        } else if (const auto* table = paragraph.content.table()) {
            for (const auto& row : table->rows)
                for (const auto& cell : row.cells) add_paragraph_texts(cell.paragraphs, out);
        }
    }
}

inline std::vector<std::string> outline_texts(const onestore::page::Page& page) {
    std::vector<std::string> out;
    for (const auto& object : page.objects) {
        if (const auto* outline = std::get_if<onestore::page::Outline>(&object.value))
            add_paragraph_texts(outline->paragraphs, out);
    }
    return out;
}

// A dump line of `role` named `name`, `[selected]` when it is.
inline std::string named_line(std::string_view role, std::string_view name, bool selected) {
    std::string line(role);
    line += ' ';
    base::unicode::append_quoted(line, name);
    if (selected) line += " [selected]";
    return line;
}

// The lines one level under the first line of `dump` that equals `head` (indent stripped).
inline std::vector<std::string> lines_under(const std::string& dump, const std::string& head) {
    std::vector<std::string> out;
    std::size_t depth = std::string::npos;
    std::size_t at = 0;
    while (at < dump.size()) {
        std::size_t end = dump.find('\n', at);
        if (end == std::string::npos) end = dump.size();
        const std::string_view line(dump.data() + at, end - at);
        at = end + 1;
        const std::size_t indent = line.find_first_not_of(' ');
        if (indent == std::string_view::npos) continue;
        if (depth == std::string::npos) {
            if (line.substr(indent) == head) depth = indent;
            continue;
        }
        if (indent <= depth) break;
        if (indent == depth + 2) out.emplace_back(line.substr(indent));
    }
    return out;
}

}  // namespace quillmere::testing
