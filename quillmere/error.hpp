#pragma once

// The application's one error value. Start-up refuses with plain sentences (all of them in one
// table, error.cpp); the other kinds wrap the error of the layer that failed and show its text
// unchanged, so that `plain` can still find an I/O kind inside.

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "base/os/error.hpp"
#include "notebook/error.hpp"
#include "onestore/vocabulary/error.hpp"

namespace quillmere {

// The application's fixed sentences.
enum class Sentence : std::uint8_t {
    // command line
    Usage,
    PageOptionWithoutSection,
    PageOptionWithoutTitle,
    SectionOptionWithoutSection,
    SectionOptionWithoutTitle,
    NotebookOptionWithoutFolder,
    CacheOptionWithoutFolder,
    SettingsOptionWithoutFile,
    RendererOptionWithoutName,
    ScreenshotOptionWithoutPrefix,
    SubstituteFontOptionWithoutFile,
    TitleNotUnicode,
    OnlyOnePage,
    OneOfNotebookPageOrSection,
    HomeNotSet,
    // a page looked up by its title, worded as the store words its refusals (at byte 0x0)
    MoreThanOnePageHasTitle,
    NoPageHasTitle,
    // the environment
    ScreenshotSizeNotPoints,
    // commands that need the focused pane's section
    NoSectionOpen,
    // a page date picked beyond what a file time holds
    DateOutOfRange,
};

inline constexpr Sentence LAST_SENTENCE = Sentence::DateOutOfRange;

std::string_view text(Sentence sentence);

class Error {
  public:
    enum class Kind : std::uint8_t {
        // A sentence of the application's own, fixed or built (an option's message).
        Plain,
        // A platform call failed: the system's text, after the application's context if any.
        Io,
        // The store format refused a section file.
        Store,
        // The notebook layer failed.
        Notebook,
        // The window system refused: its own text.
        Window,
        // Nothing could draw the window, or a frame could not be drawn or captured: its text.
        Graphics,
    };

    [[nodiscard]] static Error plain(Sentence sentence) {
        return Error(Kind::Plain, std::string(text(sentence)), std::monostate{});
    }
    [[nodiscard]] static Error plain(std::string text) {
        return Error(Kind::Plain, std::move(text), std::monostate{});
    }
    [[nodiscard]] static Error io(base::os::Error error, std::string context = {}) {
        return Error(Kind::Io, std::move(context), std::move(error));
    }
    [[nodiscard]] static Error store(onestore::store::Error error) {
        return Error(Kind::Store, {}, error);
    }
    [[nodiscard]] static Error notebook(notebook::Error error) {
        return Error(Kind::Notebook, {}, std::move(error));
    }
    [[nodiscard]] static Error window(std::string text) {
        return Error(Kind::Window, std::move(text), std::monostate{});
    }
    [[nodiscard]] static Error graphics(std::string text) {
        return Error(Kind::Graphics, std::move(text), std::monostate{});
    }

    Kind kind() const { return kind_; }
    const base::os::Error* io_error() const { return std::get_if<base::os::Error>(&cause_); }
    const onestore::store::Error* store_error() const {
        return std::get_if<onestore::store::Error>(&cause_);
    }
    const notebook::Error* notebook_error() const { return std::get_if<notebook::Error>(&cause_); }

    // The sentence for the user: a plain sentence as it is; an I/O failure as the system words it
    // ("No such file or directory (os error 2)"), after the context and ": " when there is one;
    // a store error with its offset; a notebook error's sentence.
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;

  private:
    using Cause =
        std::variant<std::monostate, base::os::Error, onestore::store::Error, notebook::Error>;
    Error(Kind kind, std::string text, Cause cause)
        : kind_(kind), text_(std::move(text)), cause_(std::move(cause)) {}

    Kind kind_;
    std::string text_;
    Cause cause_;
};

// What the system says about an I/O error: its message when it has one, else the text of its
// code with "(os error N)", else the kind's name.
std::string system_text(const base::os::Error& error);

std::ostream& operator<<(std::ostream& out, const Error& error);

}  // namespace quillmere
