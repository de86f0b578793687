#pragma once

// A typed password: one buffer that a field edits in place and that is zeroed (its used length,
// then its whole capacity) before its memory goes back, whenever the secret is emptied, replaced
// or dropped. It has no printed form.

#include <cstddef>
#include <string>
#include <string_view>

namespace quillmere::protection {

class Secret {
  public:
    // The longest password kept (the format's own limit): more typed or pasted is cut there.
    static constexpr std::size_t LIMIT = 65536;
    // What one frame's edit may add past `LIMIT` without the buffer moving: only a paste larger
    // than this would make the string copy itself.
    static constexpr std::size_t ROOM = LIMIT + 4096;

    Secret();
    explicit Secret(std::string_view text);
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret();

    // The buffer a field edits this frame: its capacity never runs out while the field edits it
    // (`ROOM` is reserved), so the text is never copied into a new one.
    std::string& edited();
    // After a field edited it: a text grown past `LIMIT` is cut back, the cut bytes zeroed.
    void settle();

    std::string_view view() const { return text_; }
    std::size_t size() const { return text_.size(); }
    bool empty() const { return text_.empty(); }
    // The text zeroed and emptied; the buffer stays for the next typing.
    void clear();

    // Byte for byte, as typed.
    friend bool operator==(const Secret& a, const Secret& b) { return a.text_ == b.text_; }

    // Where the bytes live and how many there are room for, for tests of the zeroing.
    const char* data() const { return text_.data(); }
    std::size_t capacity() const { return text_.capacity(); }

  private:
    void wipe();

    std::string text_;
};

}  // namespace quillmere::protection
