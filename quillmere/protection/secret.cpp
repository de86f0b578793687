#include "quillmere/protection/secret.hpp"

#include <utility>

#include "base/crypto/crypto.hpp"

namespace quillmere::protection {

Secret::Secret() { text_.reserve(ROOM); }

Secret::Secret(std::string_view text) : Secret() {
    text_.assign(text.substr(0, LIMIT));
}

// A moved string hands its heap buffer over: the buffer is never short (`ROOM` is past any
// in-place capacity), so no byte stays behind in the moved-from object.
Secret::Secret(Secret&& other) noexcept : text_(std::move(other.text_)) { other.text_.clear(); }

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        wipe();
        text_ = std::string();
        text_.swap(other.text_);
    }
    return *this;
}

Secret::~Secret() { wipe(); }

void Secret::wipe() {
    // The used length, then every byte the buffer could have held.
    if (!text_.empty()) base::crypto::cleanse(text_.data(), text_.size());
    if (text_.capacity() != 0) base::crypto::cleanse(text_.data(), text_.capacity());
}

std::string& Secret::edited() {
    // A moved-from secret has lost its buffer: it takes a fresh one before anything is typed.
    if (text_.capacity() < ROOM) {
        std::string fresh;
        fresh.reserve(ROOM);
        fresh.assign(text_);
        wipe();
        text_.swap(fresh);
    }
    return text_;
}

void Secret::settle() {
    if (text_.size() <= LIMIT) return;
    base::crypto::cleanse(text_.data() + LIMIT, text_.size() - LIMIT);
    text_.resize(LIMIT);
}

void Secret::clear() {
    wipe();
    text_.clear();
}

}  // namespace quillmere::protection
