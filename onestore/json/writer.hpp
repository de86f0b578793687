#pragma once

// Writing JSON into the three carriers: a byte vector (compact or pretty text), a capped sink
// (compact text with a limit on its length) and a value tree. Record writers take a `Writer&` and
// write the same shape into any of them.
//
// A writer refuses what its readers could not take back, rather than queue it: a float that is not
// finite where a number is required, and text nested deeper than the readers' limit. The first
// refusal (or the sink's "file too large") is kept, every later call does nothing, and `result`
// returns it; what was appended before it stays, unfinished.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/crypto/crypto.hpp"
#include "base/result/try.hpp"
#include "onestore/json/error.hpp"

namespace onestore::json {

using Tree = nlohmann::json;

// A growable byte array with a limit on its length: an append that would pass the limit is
// refused whole with "file too large"; a text of exactly the limit's length is accepted.
class CappedSink {
  public:
    // The limit of a live-share edit batch.
    static constexpr std::size_t BATCH_LIMIT = 0x10000000;

    explicit CappedSink(std::size_t limit = BATCH_LIMIT) : limit_(limit) {}

    [[nodiscard]] std::expected<void, Error> push(std::uint8_t byte);
    [[nodiscard]] std::expected<void, Error> append(std::span<const std::uint8_t> bytes);

    std::size_t limit() const { return limit_; }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

  private:
    friend class TextWriter;
    std::vector<std::uint8_t> bytes_;
    std::size_t limit_;
};

class Writer {
  public:
    virtual ~Writer() = default;

    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void unsigned_integer(std::uint64_t value) = 0;
    virtual void signed_integer(std::int64_t value) = 0;
    // A float where the readers take only a number: NaN and the infinities are refused.
    void f32(float value);
    // An optional float: none, NaN and the infinities are null, which reads back as none.
    void optional_f32(std::optional<float> value);
    // A double of a tree that holds other numbers than 32-bit floats; refused like `f32`.
    void f64(double value);
    virtual void string(std::string_view value) = 0;
    // The bytes as a Base64 string, encoded in chunks straight into the carrier.
    virtual void base64(std::span<const std::uint8_t> bytes) = 0;
    virtual void begin_array() = 0;
    virtual void end_array() = 0;
    virtual void begin_object() = 0;
    // The next member's key; its value follows.
    virtual void key(std::string_view name) = 0;
    virtual void end_object() = 0;

    bool ok() const { return !error_; }
    [[nodiscard]] std::expected<void, Error> result() const;

  protected:
    virtual void finite_f32(float value) = 0;
    virtual void finite_f64(double value) = 0;
    void fail(Error error) {
        if (!error_) error_ = std::move(error);
    }

    std::optional<Error> error_;
};

enum class Style : std::uint8_t { Compact, Pretty };

class TextWriter final : public Writer {
  public:
    // Levels of arrays and objects the readers take.
    static constexpr int MAX_DEPTH = 127;

    // Appends to the vector; only a refused value can fail.
    explicit TextWriter(std::vector<std::uint8_t>& out, Style style = Style::Compact);
    // Appends to the sink, within its limit.
    explicit TextWriter(CappedSink& out, Style style = Style::Compact);
    // Appends to a buffer that zeroes every block it lets go, for text as secret as what it holds:
    // growing a plain vector would leave copies of the text behind in freed memory.
    using Secret = std::vector<std::uint8_t, base::crypto::CleansingAllocator<std::uint8_t>>;
    explicit TextWriter(Secret& out, Style style = Style::Compact);

    void null() override;
    void boolean(bool value) override;
    void unsigned_integer(std::uint64_t value) override;
    void signed_integer(std::int64_t value) override;
    void string(std::string_view value) override;
    void base64(std::span<const std::uint8_t> bytes) override;
    void begin_array() override;
    void end_array() override;
    void begin_object() override;
    void key(std::string_view name) override;
    void end_object() override;

  private:
    void finite_f32(float value) override;
    void finite_f64(double value) override;
    bool put(const char* bytes, std::size_t count);
    bool put(std::string_view text) { return put(text.data(), text.size()); }
    // Before a value: the separator of an array element, or nothing after a key.
    bool before_value();
    // Before an element or key of a pretty container: the line break and indent.
    bool pretty_break(int depth);
    void open(char bracket);
    void close(char bracket);
    void quoted(std::string_view text);

    // Exactly one of the two is set.
    std::vector<std::uint8_t>* out_ = nullptr;
    Secret* secret_ = nullptr;
    std::size_t limit_;
    Style style_;
    int depth_ = 0;
    bool after_key_ = false;
    // Whether the container at each level has an element yet.
    bool has_items_[MAX_DEPTH + 1] = {};
};

class TreeWriter final : public Writer {
  public:
    TreeWriter() = default;

    void null() override;
    void boolean(bool value) override;
    void unsigned_integer(std::uint64_t value) override;
    void signed_integer(std::int64_t value) override;
    void string(std::string_view value) override;
    void base64(std::span<const std::uint8_t> bytes) override;
    void begin_array() override;
    void end_array() override;
    void begin_object() override;
    void key(std::string_view name) override;
    void end_object() override;

    // The tree written; call once the outermost value is closed.
    Tree take() { return std::move(root_); }

  private:
    void finite_f32(float value) override;
    void finite_f64(double value) override;
    Tree* place(Tree value);

    Tree root_;
    std::vector<Tree*> open_;
    std::string key_;
};

// Any tree value: numbers as the tree holds them, doubles by `f64`.
void write_value(Writer& out, const Tree& value);

// Convenience for a whole document: the bytes `write(writer)` gives, or the writer's refusal.
template <class F>
[[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> write_text(
    F&& write, Style style = Style::Compact) {
    std::vector<std::uint8_t> out;
    TextWriter writer(out, style);
    write(static_cast<Writer&>(writer));
    RETURN_IF_ERROR(writer.result());
    return out;
}

template <class F>
[[nodiscard]] std::expected<Tree, Error> write_tree(F&& write) {
    TreeWriter writer;
    write(static_cast<Writer&>(writer));
    RETURN_IF_ERROR(writer.result());
    return writer.take();
}

}  // namespace onestore::json
