#pragma once

// Where copied content goes. The memory form keeps a text and an optional clip inside the program
// and reaches no other application: replay and screenshot runs use it so that they neither read
// nor change the user's clipboard, and so does every run until the system form exists here.

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "quillmere/error.hpp"

namespace quillmere {

// Copied paragraphs with the list and tag definitions they use. The page editor's paragraphs do
// not exist in this build, so a clip is held as its plain text.
struct Clip {
    std::string text;
    friend bool operator==(const Clip&, const Clip&) = default;
};

class Clipboard {
  public:
    // Empty: no text, no clip.
    static Clipboard memory() { return Clipboard(); }

    // The clip and its plain text, replacing both.
    [[nodiscard]] std::expected<void, Error> set(Clip clip);
    // The text alone: a clip copied before is forgotten.
    [[nodiscard]] std::expected<void, Error> set_text(std::string text);

    const std::string& text() const { return text_; }
    const std::optional<Clip>& clip() const { return clip_; }

  private:
    Clipboard() = default;
    std::string text_;
    std::optional<Clip> clip_;
};

}  // namespace quillmere
