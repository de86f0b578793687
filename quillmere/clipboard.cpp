/*
 * Both setters replace text and clip together, so no clip outlives the text it matches.
 */
#include "quillmere/clipboard.hpp"

namespace quillmere {

std::expected<void, Error> Clipboard::set(Clip clip) {
    text_ = clip.text;
    clip_ = std::move(clip);
    return {};
}

std::expected<void, Error> Clipboard::set_text(std::string text) {
    text_ = std::move(text);
    clip_.reset();
    return {};
}

}  // namespace quillmere
