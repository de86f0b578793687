/*
 * Turns every kind of application error into the text shown for it. Fixed sentences come from a
 * table indexed by the Sentence value, while the other kinds use either the text stored in the
 * error or the wording of the wrapped cause. Printing to a stream goes through to_string, so both
 * give the same words.
 */
#include "quillmere/error.hpp"

#include <array>
#include <system_error>

namespace quillmere {

namespace {

// Entries stand in the order of the enumerators; swapping two compiles but shows the wrong
// sentence.
constexpr std::array SENTENCES = {
    std::string_view{
        "Usage: quillmere [NOTEBOOK_FOLDER | SECTION.one | TOC.onetoc2]... [TEXT_FILE] "
        "[WIDTH_POINTS] [--reference SECTION PAGE_TITLE | --page SECTION PAGE_TITLE | --section "
        "SECTION PAGE_TITLE | --notebook FOLDER] [--cache DIR] [--settings FILE] [--renderer "
        "NAME] [--screenshot PNG_PREFIX] [--substitute-font FONT_FILE]..."},
    std::string_view{"Provide a section file and page title after the page option."},
    std::string_view{"Provide a page title after the section file."},
    std::string_view{"Provide a section file and page title after --section."},
    std::string_view{"Provide a page title after the section file."},
    std::string_view{"Provide a notebook folder after --notebook."},
    std::string_view{"Provide a directory after --cache."},
    std::string_view{"Provide a settings file after --settings."},
    std::string_view{"Provide a renderer after --renderer."},
    std::string_view{"Provide a PNG path prefix after --screenshot."},
    std::string_view{"Provide a font file after --substitute-font."},
    std::string_view{"The page title must be valid Unicode."},
    std::string_view{"Only one page can be opened."},
    std::string_view{"Use one of --notebook, --page or --section, without a text file or width."},
    std::string_view{"HOME is not set."},
    std::string_view{"More than one active page has the requested title at byte 0x0"},
    std::string_view{"No active page has the requested title at byte 0x0"},
    std::string_view{"QUILLMERE_SCREENSHOT_SIZE must be WIDTHxHEIGHT in points."},
    std::string_view{"No section is open"},
    std::string_view{"This date is outside the notebook's supported range."},
};
// Catches a missing or surplus entry. An enumerator added at the end is noticed only if
// LAST_SENTENCE moves with it.
static_assert(SENTENCES.size() == static_cast<std::size_t>(LAST_SENTENCE) + 1,
              "every sentence has its text");

}  // namespace

std::string_view text(Sentence sentence) {
    // A value past the table throws std::out_of_range. The view points at string literals, so it
    // stays valid for the whole run.
    return SENTENCES.at(static_cast<std::size_t>(sentence));
}

std::string system_text(const base::os::Error& error) {
    if (!error.message.empty()) return error.message;
    // Code 0 means there is no system text to look up, so the kind's name is used.
    if (error.code != 0) {
        return std::generic_category().message(error.code) + " (os error " +
               std::to_string(error.code) + ")";
    }
    return std::string(base::os::name(error.kind));
}

std::string Error::to_string() const {
    // Dereferencing the causes below relies on the private constructor: each factory pairs its
    // kind with the matching cause.
    switch (kind_) {
        case Kind::Plain:
        case Kind::Window:
        case Kind::Graphics:
            return text_;
        case Kind::Io: {
            std::string out = text_;
            // Without a context the separator is left out too.
            if (!out.empty()) out += ": ";
            return out + system_text(*io_error());
        }
        case Kind::Store:
            return store_error()->to_string();
        case Kind::Notebook:
            return notebook_error()->to_string();
    }
    return text_;
}

std::ostream& operator<<(std::ostream& out, const Error& error) {
    return out << error.to_string();
}

}  // namespace quillmere
